// The leaderboard file reader, and the round trip: boards read from a file, written and
// read back, are the same.

#include "services/score_board.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions*/ false);
    std::optional<hop::ScoreBoards> boards = hop::boardsFromJson(document);
    if (!boards) return 0;
    std::string written = hop::boardsToJson(*boards).dump();
    std::optional<hop::ScoreBoards> back = hop::boardsFromJson(nlohmann::json::parse(written));
    if (!back || hop::boardsToJson(*back).dump() != written) std::abort();
    return 0;
}
