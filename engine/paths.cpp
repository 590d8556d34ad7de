/*
 * Splits '/'-separated paths and tests, creates, lists and removes what they name on disk. The
 * splitting is plain string work, while the other functions ask the system afresh on each call and
 * cache nothing. Creation climbs through parentPath to an ancestor that exists, then makes
 * directories on the way back down. Removal works the other way, emptying a directory through
 * forEachEntry before removing it.
 */
#include "engine/paths.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hop {

namespace {

bool onlySlashes(const std::string& path) {
    return path.find_first_not_of('/') == std::string::npos;
}

} // namespace

std::string parentPath(const std::string& path) {
    // A root alone, or nothing, is its own parent.
    if (onlySlashes(path)) return path;
    // In "a//b" this finds index 2 and the search below ends at index 0, giving "a". "a/b/" gives
    // "a/b", since its last name is empty.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // The separators before the last name are not part of the parent, but a root is.
    std::size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

std::string fileName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fileStem(const std::string& path) {
    std::string name = fileName(path);
    if (name == "." || name == "..") return name;
    std::size_t dot = name.rfind('.');
    // Only the last dot counts, so "a.tar.gz" gives "a.tar", and a leading dot starts the name:
    // ".profile" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool pathExists(const std::string& path, bool& unreadable) {
    struct stat status {};
    unreadable = false;
    if (::stat(path.c_str(), &status) == 0) return true;
    // ENOTDIR means a file stands where a directory is needed, so nothing can exist below it.
    // errno must stay untouched until the return, because makeDirectories reads it.
    unreadable = errno != ENOENT && errno != ENOTDIR;
    return false;
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool makeDirectories(const std::string& path, int& error) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        error = EEXIST;
        return false;
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        error = errno;
        return false;
    }
    std::string parent = parentPath(path);
    // Ends the climb: a bare relative name has an empty parent, and a root is its own parent,
    // which would recurse forever.
    if (!parent.empty() && parent != path) {
        bool unreadable = false;
        if (!pathExists(parent, unreadable)) {
            if (unreadable) {
                error = errno;
                return false;
            }
            if (!makeDirectories(parent, error)) return false;
        }
    }
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    error = errno;
    // Another process may have made the directory since the first stat. A trailing slash also
    // leads here: for "a/b/" the parent "a/b" was just made.
    if (error == EEXIST && isDirectory(path)) return true;
    return false;
}

bool forEachEntry(const std::string& dir, const std::function<void(const std::string&)>& visit) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    // The directory stays open while `visit` runs, so removeTree holds one open for each level it
    // descends.
    while (const dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") visit(name);
    }
    ::closedir(d);
    return true;
}

void removeTree(const std::string& path) {
    struct stat status {};
    // lstat describes a link itself, so a link to a directory is unlinked like a file.
    if (::lstat(path.c_str(), &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    // Contents go first because rmdir refuses a directory that is not empty; one entry left behind
    // therefore keeps its parents too.
    forEachEntry(path, [&path](const std::string& name) { removeTree(path + "/" + name); });
    ::rmdir(path.c_str());
}

} // namespace hop
