#pragma once
// Reading the files the game is handed: scenes, settings, stored preferences and scores,
// input scripts. Only a regular file of bounded size is read, so a directory, a device such
// as /dev/zero or a pipe is refused at once instead of hanging or filling memory.

#include <cstddef>
#include <optional>
#include <string>

namespace hop {

// Far above any file the game reads (its largest scene is about 15 KB), and far below what
// would strain memory.
constexpr std::size_t kMaxReadBytes = std::size_t{16} << 20;

// The whole file, or nothing when there is no such file. Every other failure (no
// permission, not a regular file, too large, a read error) throws LoadError naming the file.
std::optional<std::string> readFileIfPresent(const std::string& path,
                                             std::size_t maxBytes = kMaxReadBytes);

// The same, with every failure nothing: for the files the game keeps for itself, where an
// unreadable one counts as none.
std::optional<std::string> readFileIfReadable(const std::string& path,
                                              std::size_t maxBytes = kMaxReadBytes);

// The same, with a missing file an error too.
std::string readWholeFile(const std::string& path, std::size_t maxBytes = kMaxReadBytes);

} // namespace hop
