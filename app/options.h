#pragma once
// The command line of build/hoplark.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hop {

struct Options {
    bool headless = false;
    bool help = false;
    std::string scene; // empty: the splash scene
    std::uint64_t seed = 1;
    bool seedGiven = false;
    long long frames = -1; // -1: run until quit
    double atSeconds = -1; // stop once the game's clock reaches this; -1: no such moment
    std::string dataDir;
    std::string inputScript;
    std::string dumpFile;
    std::string traceFile;
    int traceEvery = 0;
    std::string screenshot;
    int windowWidth = 540, windowHeight = 960;
    bool fullscreen = false;
    bool autoplay = false;
    double autoplaySkill = 1.0;
    int runs = 0;             // 0: one run, no summary
    std::string settingsFile; // deployment settings; empty: settings/deployment.json
    std::string boardUrl;     // the global board; empty: the settings' boardUrl, if any
    bool signedOut = false;
    bool signInPending = false; // the game service never answers a sign-in
    bool figures = false;       // print frame pacing figures at exit
    bool verbose = false;       // the game's log lines also go to standard error
    std::string recordFile;     // write a replay of the game played
    std::string replayFile;     // play a replay back
    std::string watchBest;      // a player whose best run on the board is watched
};

// Throws std::invalid_argument with a message for the user.
Options parseOptions(const std::vector<std::string>& args);
std::string usage();

} // namespace hop
