#pragma once
// Files that survive a crash or a power cut in the middle of a write.

#include <string>

namespace hop {

// Puts `text` in `path` through a temporary file that is flushed to disk and renamed over
// the old one, so the file on disk is always the old or the new, whole. Creates the
// directory. Throws std::runtime_error naming the file.
void writeFileDurably(const std::string& path, const std::string& text);

// Renames a damaged file to PATH.damaged-SECONDS so that nothing in it is lost. `report`
// receives a line for the user naming both files, or why the rename failed.
bool moveAside(const std::string& path, std::string& report);

} // namespace hop
