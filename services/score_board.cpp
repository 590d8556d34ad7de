#include "services/score_board.h"

#include "engine/json_read.h"

#include <algorithm>

namespace hop {

namespace {

bool ranksBefore(const ScoreEntry& a, const ScoreEntry& b) {
    return a.score != b.score ? a.score > b.score : a.run < b.run;
}

void keepBest(ScoreBoard& board) {
    std::stable_sort(board.best.begin(), board.best.end(), ranksBefore);
    if (board.best.size() > kKeptScores) board.best.resize(kKeptScores);
}

std::optional<ScoreEntry> entryFromJson(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("score") || !j.contains("date") || !j.contains("run"))
        return std::nullopt;
    auto score = exactInteger(j["score"]), run = exactInteger(j["run"]);
    if (!score || !run || !j["date"].is_string()) return std::nullopt;
    return ScoreEntry{*score, j["date"].get<std::string>(), *run};
}

std::optional<ScoreBoard> boardFromJson(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("runs") || !j.contains("best")) return std::nullopt;
    auto runs = exactInteger(j["runs"]);
    if (!runs || *runs < 0 || *runs > kMaxRuns || !j["best"].is_array()) return std::nullopt;
    ScoreBoard board;
    board.runs = *runs;
    for (const auto& e : j["best"]) {
        auto entry = entryFromJson(e);
        if (!entry || entry->run < 1 || entry->run > board.runs) return std::nullopt;
        board.best.push_back(*entry);
    }
    keepBest(board);
    return board;
}

} // namespace

bool addScore(ScoreBoard& board, long long score, std::string date) {
    if (board.runs >= kMaxRuns) return false;
    board.best.push_back({score, std::move(date), ++board.runs});
    keepBest(board);
    return true;
}

std::optional<std::size_t> rankOfLatest(const ScoreBoard& board) {
    for (std::size_t i = 0; i < board.best.size(); ++i)
        if (board.best[i].run == board.runs) return i + 1;
    return std::nullopt;
}

void writeBoardsText(const ScoreBoards& boards, std::string& text) {
    // Escaped as the reader expects, one short string at a time.
    auto quoted = [&text](const std::string& value) { text += nlohmann::json(value).dump(); };
    text.assign("{\n  \"boards\": {");
    const char* boardSeparator = "\n";
    for (const auto& [id, board] : boards) {
        text += boardSeparator;
        boardSeparator = ",\n";
        text += "    ";
        quoted(id);
        text += ": {\n      \"best\": [";
        const char* entrySeparator = "\n";
        for (const ScoreEntry& e : board.best) {
            text += entrySeparator;
            entrySeparator = ",\n";
            text += "        {\n          \"date\": ";
            quoted(e.date);
            text += ",\n          \"run\": ";
            text += std::to_string(e.run);
            text += ",\n          \"score\": ";
            text += std::to_string(e.score);
            text += "\n        }";
        }
        if (!board.best.empty()) text += "\n      ";
        text += "],\n      \"runs\": ";
        text += std::to_string(board.runs);
        text += "\n    }";
    }
    if (!boards.empty()) text += "\n  ";
    text += "}\n}\n";
}

std::optional<ScoreBoards> boardsFromJson(const nlohmann::json& document) {
    if (!document.is_object() || !document.contains("boards")) return std::nullopt;
    const nlohmann::json& all = document["boards"];
    if (!all.is_object()) return std::nullopt;
    ScoreBoards boards;
    for (auto it = all.begin(); it != all.end(); ++it) {
        auto board = boardFromJson(it.value());
        if (!board) return std::nullopt;
        boards[it.key()] = std::move(*board);
    }
    return boards;
}

} // namespace hop
