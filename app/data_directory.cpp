#include "app/data_directory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace hop {

namespace {

// About the size of a full leaderboard file: a directory that cannot take this much cannot
// keep the game's scores.
constexpr std::size_t kProbeBytes = 64 * 1024;

std::runtime_error unusable(const std::string& dir, const std::string& what) {
    return std::runtime_error(dir + ": the data directory cannot be used: " + what);
}

// Writes, flushes and removes a file the size of a full leaderboard.
void probeWrite(const std::string& dir) {
    std::string probe = dir + "/write-check.tmp-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) throw unusable(dir, std::string("cannot create a file: ") + std::strerror(errno));
    std::string block(kProbeBytes, '\n');
    const char* p = block.data();
    std::size_t left = block.size();
    int error = 0;
    while (left > 0 && error == 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (error != 0)
        throw unusable(dir, std::string("cannot write a file: ") + std::strerror(error));
}

// Temporary files of a game killed in the middle of a write: PATH.tmp-XXXXXX.
void removeLeftTemporaries(const std::string& dir) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
        std::string name = entry.path().filename().string();
        auto at = name.rfind(".tmp-");
        if (at != std::string::npos && name.size() == at + 5 + 6)
            ::unlink(entry.path().c_str()); // a link is removed, never followed
    }
}

} // namespace

DataDirectory::DataDirectory(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw std::runtime_error("the data directory has an empty name");
    std::error_code failed;
    std::filesystem::create_directories(path_, failed);
    if (failed) throw unusable(path_, failed.message());
    if (!std::filesystem::is_directory(path_, failed)) throw unusable(path_, "not a directory");
    std::string lockFile = path_ + "/" + kDataLockName;
    lock_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_ < 0) throw unusable(path_, "cannot create " + lockFile + ": " + std::strerror(errno));
    // Held by the open file, so the lock goes with the process however it ends.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(lock_);
        lock_ = -1;
        if (error == EWOULDBLOCK)
            throw std::runtime_error(path_ +
                                     ": another game is using this data directory; close it or "
                                     "give this one another --data-dir");
        throw unusable(path_, "cannot lock " + lockFile + ": " + std::strerror(error));
    }
    try {
        removeLeftTemporaries(path_);
        probeWrite(path_);
    } catch (...) {
        ::close(lock_);
        lock_ = -1;
        throw;
    }
}

DataDirectory::~DataDirectory() {
    if (lock_ >= 0) ::close(lock_);
}

} // namespace hop
