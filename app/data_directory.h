#pragma once
// The data directory of a running game (preferences and leaderboard), checked once at start
// and held for as long as the game runs. A second game started on the same directory is
// refused: each game keeps its stored state in memory and writes it whole, so two at once
// would lose each other's scores.

#include <string>

namespace hop {

// The name of the lock file inside the data directory.
constexpr const char* kDataLockName = "instance.lock";

class DataDirectory {
public:
    // Creates the directory when it is missing, takes its lock, removes temporary files that
    // a killed game left, and checks that a file can be written and flushed there. Throws
    // std::runtime_error with one line for the user, naming the directory and the fault,
    // when the directory cannot be used or another game holds it.
    explicit DataDirectory(std::string path);
    ~DataDirectory(); // gives the lock back
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;
};

} // namespace hop
