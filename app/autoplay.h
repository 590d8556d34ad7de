#pragma once
// The built-in player: taps when a platform of the next row will be under the character
// when it comes down, and misses on purpose as often as its skill says.

#include <cstdint>
#include <string>
#include <vector>

namespace hop {

class Engine;

struct RunResult {
    int score = 0;
    int perfect = 0;
    int stars = 0;
    int bonuses = 0;
    long long frames = 0;
};

class Autoplayer {
public:
    Autoplayer(double skill, std::uint64_t seed);
    void beforeFrame(Engine& engine); // taps when it judges a hop lands
    // Watches the run; true once the run has ended, with its figures in `result`.
    bool runEnded(Engine& engine, RunResult& result);
    void startRun(); // forget the counters of the last run
    // The figures of the run being played, for one stopped before its end.
    RunResult soFar() const {
        RunResult r = current_;
        r.score = lastScore_;
        return r;
    }

private:
    double skill_;
    std::uint64_t state_;
    RunResult current_{};
    int lastScore_ = 0;
    int coolDown_ = 0;
    bool decided_ = false; // a decision per hop: hop well, or hurry
    bool hurry_ = false;
    int waitFrames_ = 0;
    double tapTime_ = -1; // when the last hop started, to learn how long hops take
    float hopSeconds_ = 0.46f;
    bool ended_ = false;
    bool inBonus_ = false;
    bool starFlag_ = false;
    double nextRandom();
};

} // namespace hop
