#pragma once
// The data directory of a running game (preferences and leaderboard), checked once at start
// and held for as long as the game runs. A second game started on the same directory is
// refused: each game keeps its stored state in memory and writes it whole, so two at once
// would lose each other's scores.

#include "engine/preference_file.h"

#include <string>

namespace hop {

// The game's stored preferences: its five keys are kept whatever else the file holds, and
// the ad counter, which every game over moves, writes the file through, so a finished run
// and its best are on disk before the title panel shows them.
inline PreferenceRules gamePreferenceRules() {
    return {{"TpScre", "AdCntr", "Mus_Status", "Vib_Status", "PlayCounter"}, {"AdCntr"}};
}

class DataDirectory {
public:
    // Creates the directory when it is missing, locks the directory itself, removes
    // temporary files that a killed game left, and checks that the directory has room for
    // the stored files at their largest, each beside its new copy. Throws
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
