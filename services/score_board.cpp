/*
 * Keeps the local leaderboards in rank order and turns them into the file's JSON text and back.
 * Adding and reading both end in the same sort and cut, so a board in memory is ordered whatever
 * the order in the file was. The run number breaks ties between equal scores and identifies the
 * latest report. Reading stops at the first fault with a LoadError, which boardsFromJson turns
 * into an empty result.
 */
#include "services/score_board.h"

#include "engine/json_read.h"

#include <algorithm>

namespace hop {

namespace {

// The higher score comes first, and of equal scores the earlier run: 50 from run 3 stands before
// 50 from run 7.
bool ranksBefore(const ScoreEntry& a, const ScoreEntry& b) {
    return a.score != b.score ? a.score > b.score : a.run < b.run;
}

void keepBest(ScoreBoard& board) {
    std::stable_sort(board.best.begin(), board.best.end(), ranksBefore);
    // Cuts after sorting, so the entries lost are the lowest, and of equal ones at the edge the
    // later.
    if (board.best.size() > kKeptScores) board.best.resize(kKeptScores);
}

ScoreEntry entryFromJson(const nlohmann::json& j, const JsonPlace& at, long long runs) {
    at.requireObject(j);
    // Checked first because the [] of a const JSON object needs the key to exist.
    for (const char* key : {"score", "date", "run"})
        if (!j.contains(key)) at.fail(std::string("no \"") + key + "\"");
    auto score = exactInteger(j["score"]), run = exactInteger(j["run"]);
    if (!score) (at / "score").fail("expected an integer, found " + excerpt(j["score"]));
    if (!j["date"].is_string())
        (at / "date").fail("expected a string, found " + excerpt(j["date"]));
    // The board's own count is the upper limit: with runs at 5 an entry of run 6 is refused, as
    // the next score added would take that number again.
    if (!run || *run < 1 || *run > runs)
        (at / "run")
            .fail("expected a run from 1 to " + std::to_string(runs) + ", found " +
                  excerpt(j["run"]));
    return ScoreEntry{*score, j["date"].get<std::string>(), *run};
}

ScoreBoard boardFromJson(const nlohmann::json& j, const JsonPlace& at) {
    at.requireObject(j);
    for (const char* key : {"runs", "best"})
        if (!j.contains(key)) at.fail(std::string("no \"") + key + "\"");
    auto runs = exactInteger(j["runs"]);
    if (!runs || *runs < 0 || *runs > kMaxRuns)
        (at / "runs")
            .fail("expected a count from 0 to " + std::to_string(kMaxRuns) + ", found " +
                  excerpt(j["runs"]));
    (at / "best").requireArray(j["best"]);
    ScoreBoard board;
    board.runs = *runs;
    std::size_t index = 0;
    for (const auto& e : j["best"])
        board.best.push_back(entryFromJson(e, at / "best" / index++, *runs));
    keepBest(board);
    return board;
}

} // namespace

bool addScore(ScoreBoard& board, long long score, std::string date) {
    if (board.runs >= kMaxRuns) return false;
    // Counts the score before the cut, so a score too low to be kept still uses up its run number.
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
    // The first item gets a bare line break and later ones a comma before it, so no comma trails
    // the last.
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
        // An empty list stays closed on one line as [], without a line break inside.
        if (!board.best.empty()) text += "\n      ";
        text += "],\n      \"runs\": ";
        text += std::to_string(board.runs);
        text += "\n    }";
    }
    if (!boards.empty()) text += "\n  ";
    text += "}\n}\n";
}

ScoreBoards readBoards(const nlohmann::json& document, const std::string& file) {
    JsonPlace root(file, "");
    root.requireObject(document);
    if (!document.contains("boards")) root.fail("no \"boards\"");
    JsonPlace at = root / "boards";
    const nlohmann::json& all = document["boards"];
    at.requireObject(all);
    ScoreBoards boards;
    for (auto it = all.begin(); it != all.end(); ++it)
        boards[it.key()] = boardFromJson(it.value(), at / it.key());
    return boards;
}

std::optional<ScoreBoards> boardsFromJson(const nlohmann::json& document) {
    try {
        return readBoards(document, "");
    } catch (const LoadError&) {
        return std::nullopt;
    }
}

} // namespace hop
