#pragma once
// A player's best run as the stores keep it: the replay's text deflated with zlib. Runs are
// mostly runs of equal frame steps and a few taps, so the text shrinks to a fraction.

#include <cstddef>
#include <string>

namespace hop {

// Far above any replay a board takes (--max-replay-bytes): only a damaged row reaches it.
constexpr std::size_t kMostStoredReplayBytes = 64 * 1024 * 1024;

std::string packReplay(const std::string& text);
// Throws StoreError for bytes that are not a zlib stream, or that unpack past `most` bytes:
// a damaged row costs no more memory than the largest replay the board takes.
std::string unpackReplay(const std::string& packed, std::size_t most);

} // namespace hop
