#pragma once
// Files that survive a crash or a power cut in the middle of a write.

#include <string>

namespace hop {

// Puts `text` in `path` through a temporary file that is flushed to disk and renamed over
// the old one, so the file on disk is always the old or the new, whole. The temporary file
// gets a new unique name (PATH.tmp-XXXXXX) each time. Creates the directory. Throws
// std::runtime_error naming the file.
void writeFileDurably(const std::string& path, const std::string& text);

// Renames a damaged file to PATH.damaged-SECONDS (PATH.damaged-SECONDS-N when that name is
// taken) so that nothing in it is lost and no earlier copy is replaced. `report`
// receives a line for the user naming both files, or why the rename failed.
bool moveAside(const std::string& path, std::string& report);

} // namespace hop
