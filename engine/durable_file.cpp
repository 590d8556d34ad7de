#include "engine/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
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
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void writeFileDurably(const std::string& path, const std::string& text) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    std::filesystem::create_directories(dir);
    // A new name of its own: nothing already there (a link, a file, a pipe) is followed or
    // truncated, and writers never share a temporary file.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw fileError(path + ".tmp-XXXXXX");
    try {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw fileError(temp);
        writeAll(fd, text, temp);
        if (::fsync(fd) != 0) throw fileError(temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        std::runtime_error failed = fileError(temp);
        ::unlink(temp.c_str());
        throw failed;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::runtime_error failed = fileError(path);
        ::unlink(temp.c_str());
        throw failed;
    }
    syncDirectory(dir);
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
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        syncDirectory(parent.empty() ? "." : parent.string());
        report = path + " moved aside to " + aside;
        return true;
    }
    report = path + " could not be moved aside: every name " + base + "-N is taken";
    return false;
}

} // namespace hop
