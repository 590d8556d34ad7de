#pragma once
// The scores of the local leaderboards: plain data, ordering and the file's JSON form.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hop {

struct ScoreEntry {
    long long score = 0;
    std::string date;  // YYYY-MM-DD, local time of the report
    long long run = 0; // 1 for the first score reported to the board, and so on
};

struct ScoreBoard {
    std::vector<ScoreEntry> best; // best first; equal scores in the order they came
    long long runs = 0;           // scores ever reported, also those no longer kept
};

// By leaderboard identifier.
using ScoreBoards = std::map<std::string, ScoreBoard, std::less<>>;

// A board keeps this many of its best scores; the rest only count in `runs`.
constexpr std::size_t kKeptScores = 1000;

// Scores a board can count: every run number is exact in any reader's JSON numbers.
constexpr long long kMaxRuns = 1LL << 53;

// False, with the board unchanged, once it has counted kMaxRuns scores.
bool addScore(ScoreBoard& board, long long score, std::string date);

// The place of the latest score among every score kept, from 1; none before the first
// score, or when the latest fell below the kept ones.
std::optional<std::size_t> rankOfLatest(const ScoreBoard& board);

// The file's text, written straight into `text` (its old content replaced, its capacity
// kept). A JSON tree of a thousand kept scores took about 0.6 MB, several times the text,
// and each save's tree outgrew the last one's until the board was full, so a long series
// left ever larger holes in the heap. The layout is the JSON library's dump with an indent
// of 2, ending in a line break. Throws the library's error for a text that is not UTF-8.
void writeBoardsText(const ScoreBoards& boards, std::string& text);

// The boards of a leaderboard file; throws LoadError naming `file` and the place of the
// first fault (also for a count of runs below 0 or above kMaxRuns).
ScoreBoards readBoards(const nlohmann::json& document, const std::string& file);

// Nothing when the document is not a leaderboard file (also for a count of runs below 0
// or above kMaxRuns).
std::optional<ScoreBoards> boardsFromJson(const nlohmann::json& document);

} // namespace hop
