#pragma once
// Paths and directories through POSIX calls: std::filesystem costs the page 16 K of code for
// the few things the game asks of it. Paths are '/'-separated, as the game's always are.

#include <functional>
#include <string>

namespace hop {

// What std::filesystem::path gives for parent_path(), filename() and stem().
std::string parentPath(const std::string& path);
std::string fileName(const std::string& path);
std::string fileStem(const std::string& path);

// Whether anything is at the path (links followed). `unreadable` is set when that cannot be
// told: any failure but the path's absence.
bool pathExists(const std::string& path, bool& unreadable);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

// The directory and the missing ones above it; an existing directory is no error. On failure
// false, with errno's value in `error`.
bool makeDirectories(const std::string& path, int& error);

// The names in a directory, without "." and ".."; false when it cannot be opened.
bool forEachEntry(const std::string& dir, const std::function<void(const std::string&)>& visit);

// A file, or a directory with everything in it (links removed, never followed); what cannot
// be removed is left.
void removeTree(const std::string& path);

} // namespace hop
