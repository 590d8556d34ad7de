#include "app/data_directory.h"

#include "engine/paths.h"
#include "engine/preference_file.h"
#include "services/local_leaderboard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hop {

namespace {

// The largest preferences file the game writes: the known keys and the unknown ones it
// keeps, each at its longest name.
constexpr std::size_t kFullPreferencesBytes =
    (kMaxUnknownPreferenceKeys + 8) * (kMaxPreferenceKeyBytes + 24);

std::size_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<std::size_t>(status.st_size)
               : 0;
}

// A save writes a whole new copy beside the old file, which may grow to its largest: the
// room both need at their largest, less what the files already take.
std::size_t roomForSaves(const std::string& dir) {
    std::size_t need = 0;
    for (auto [name, largest] : {std::pair{"leaderboard.json", fullLeaderboardBytes()},
                                 std::pair{"preferences.json", kFullPreferencesBytes}}) {
        std::size_t now = sizeOf(dir + "/" + name);
        std::size_t then = std::max(now, largest);
        need += 2 * then - now;
    }
    return need;
}

std::runtime_error unusable(const std::string& dir, const std::string& what) {
    return std::runtime_error(dir + ": the data directory cannot be used: " + what);
}

// Writes, flushes and removes a file of the room saves need.
void probeWrite(const std::string& dir) {
    std::string probe = dir + "/write-check.tmp-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) throw unusable(dir, std::string("cannot create a file: ") + std::strerror(errno));
    std::string block(roomForSaves(dir), '\n');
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
    forEachEntry(dir, [&dir](const std::string& name) {
        auto at = name.rfind(".tmp-");
        if (at != std::string::npos && name.size() == at + 5 + 6)
            ::unlink((dir + "/" + name).c_str()); // a link is removed, never followed
    });
}

} // namespace

DataDirectory::DataDirectory(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw std::runtime_error("the data directory has an empty name");
    if (int error = 0; !makeDirectories(path_, error)) throw unusable(path_, std::strerror(error));
    if (!isDirectory(path_)) throw unusable(path_, "not a directory");
    // A write past a file size limit fails with EFBIG and says so, instead of ending the
    // game with no word.
    std::signal(SIGXFSZ, SIG_IGN);
    // The directory itself is locked, not a file at its path: a directory moved away mid-game
    // takes the lock along, so a new one at the path is a new directory, and the game's saves
    // (see DirectoryIdentity) refuse it.
    lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0) throw unusable(path_, std::string("cannot open it: ") + std::strerror(errno));
    // Held by the open directory, so the lock goes with the process however it ends.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(lock_);
        lock_ = -1;
        if (error == EWOULDBLOCK)
            throw std::runtime_error(path_ +
                                     ": another game is using this data directory; close it or "
                                     "give this one another --data-dir");
        throw unusable(path_, std::string("cannot lock it: ") + std::strerror(error));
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
