// The leaderboard file reader, and the round trip: boards read from a file, written and
// read back, are the same.

#include "services/score_board.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions*/ false);
    std::optional<hop::ScoreBoards> boards = hop::boardsFromJson(document);
    if (!boards) return 0;
    std::string written;
    hop::writeBoardsText(*boards, written);
    // The text is the JSON library's own indented layout, and reads back as the same boards.
    nlohmann::json reread = nlohmann::json::parse(written);
    if (reread.dump(2) + "\n" != written) std::abort();
    std::optional<hop::ScoreBoards> back = hop::boardsFromJson(reread);
    std::string again;
    if (back) hop::writeBoardsText(*back, again);
    if (!back || again != written) std::abort();
    return 0;
}
