#pragma once
// Files that survive a crash or a power cut in the middle of a write.

#include <string>
#include <sys/types.h>

namespace hop {

// Which directory a file lives in, by its device and inode, so that a save can tell the
// directory it started with from another one put at the same path.
struct DirectoryIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Puts `text` in `path` through a temporary file that is flushed to disk and renamed over
// the old one, so the file on disk is always the old or the new, whole. The temporary file
// gets a new unique name (PATH.tmp-XXXXXX) each time. The directory must be there: one that
// is gone is not made again. With `directory`, a save into another directory than the one
// it names (moved away, replaced) is refused; an unknown identity is learnt from the first
// save. Throws std::runtime_error naming the file or the directory.
void writeFileDurably(const std::string& path, const std::string& text,
                      DirectoryIdentity* directory = nullptr);

// The identity of the directory that holds `path`, when there is one.
DirectoryIdentity directoryOf(const std::string& path);

// Renames a damaged file to PATH.damaged-SECONDS (PATH.damaged-SECONDS-N when that name is
// taken) so that nothing in it is lost and no earlier copy is replaced. `report`
// receives a line for the user naming both files, or why the rename failed.
bool moveAside(const std::string& path, std::string& report);

} // namespace hop
