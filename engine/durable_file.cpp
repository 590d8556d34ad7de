#include "engine/durable_file.h"

#include "engine/descriptor.h"
#include "engine/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace hop {

namespace {

std::runtime_error fileError(const std::string& path) {
    return std::runtime_error(path + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError(path);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The rename itself is only durable once the directory is flushed too.
void syncDirectory(const std::string& dir) {
    Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

std::string parentOf(const std::string& path) {
    std::string parent = parentPath(path);
    return parent.empty() ? "." : parent;
}

// PATH.tmp-XXXXXX, with six letters or digits that no other writer is likely to draw.
std::string temporaryName(const std::string& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::random_device device;
    std::string out = name + ".tmp-";
    for (int i = 0; i < 6; ++i) out += letters[device() % (sizeof letters - 1)];
    return out;
}

} // namespace

DirectoryIdentity directoryOf(const std::string& path) {
    struct stat status {};
    DirectoryIdentity id;
    if (::stat(parentOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        id = {true, status.st_dev, status.st_ino};
    return id;
}

void writeFileDurably(const std::string& path, const std::string& text,
                      DirectoryIdentity* directory) {
    const std::string dir = parentOf(path);
    const std::string name = fileName(path);
    // Everything below goes through this one directory, so a directory swapped in at the
    // same path halfway through a save is never written into.
    Descriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) {
        if (errno == ENOENT)
            throw std::runtime_error(dir + ": the directory is gone; it is not made again");
        throw fileError(dir);
    }
    struct stat status {};
    if (::fstat(dirFd.get(), &status) != 0) throw fileError(dir);
    if (directory && directory->known &&
        (status.st_dev != directory->device || status.st_ino != directory->inode))
        throw std::runtime_error(dir + ": another directory is at this path than the one the "
                                       "game started with (moved or replaced); nothing is "
                                       "written into it");
    // A new name of its own: nothing already there (a link, a file, a pipe) is followed or
    // truncated, and writers never share a temporary file.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryName(name);
        fd = ::openat(dirFd.get(), temp.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    const std::string tempPath = dir + "/" + temp;
    if (fd < 0) throw fileError(tempPath);
    try {
        writeAll(fd, text, tempPath);
        if (::fsync(fd) != 0) throw fileError(tempPath);
    } catch (...) {
        ::close(fd);
        ::unlinkat(dirFd.get(), temp.c_str(), 0);
        throw;
    }
    if (::close(fd) != 0) {
        std::runtime_error failed = fileError(tempPath);
        ::unlinkat(dirFd.get(), temp.c_str(), 0);
        throw failed;
    }
    if (::renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) != 0) {
        std::runtime_error failed = fileError(path);
        ::unlinkat(dirFd.get(), temp.c_str(), 0);
        throw failed;
    }
    // The rename itself is only durable once the directory is flushed too.
    ::fsync(dirFd.get());
    if (directory && !directory->known) *directory = {true, status.st_dev, status.st_ino};
}

bool moveAside(const std::string& path, std::string& report) {
    const std::string base = path + ".damaged-" + std::to_string(std::time(nullptr));
    // A second damaged file in the same second gets the next free name: no copy is replaced.
    for (int n = 0; n < 1000; ++n) {
        std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        // A hard link fails when the name is taken, so a copy is never replaced even by a
        // race; file systems without hard links fall back to a checked rename.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (::unlink(path.c_str()) != 0) {
                int error = errno;
                ::unlink(aside.c_str());
                errno = error;
                report =
                    path + " could not be moved aside to " + aside + ": " + std::strerror(errno);
                return false;
            }
        } else if (errno == EEXIST) {
            continue;
        } else {
            struct stat existing {};
            if (::lstat(aside.c_str(), &existing) == 0) continue;
            if (std::rename(path.c_str(), aside.c_str()) != 0) {
                report =
                    path + " could not be moved aside to " + aside + ": " + std::strerror(errno);
                return false;
            }
        }
        syncDirectory(parentOf(path));
        report = path + " moved aside to " + aside;
        return true;
    }
    report = path + " could not be moved aside: every name " + base + "-N is taken";
    return false;
}

} // namespace hop
