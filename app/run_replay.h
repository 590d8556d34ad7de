#pragma once
// Replays of single runs, for the global leaderboard: a run starts when the game scene goes
// live on a seed of its own and ends at its game over. The board plays each one again on a
// fresh engine, so what a run's replay holds is what a fresh start of the game scene needs.

#include "app/replay.h"
#include "engine/engine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hop {

// A digest of every scene, template and project file the simulation reads; two builds with
// the same content version play a replay the same.
std::string contentVersion(const std::string& contentDir);

// The settings as a replay keeps them.
std::string settingsText(const DeploymentSettings& settings);

// Records one run at a time: the frames after `begin`, numbered from 1. Input read while an
// overlay (an ad, a leaderboard) is open is the overlay's, never the game's: the board's
// engine has no overlay, so it is left out.
class RunRecorder final : public FrameWatcher {
public:
    explicit RunRecorder(const Engine* engine = nullptr) : engine_(engine) {}
    // Call as the game scene goes live, before its objects wake.
    void begin(std::uint64_t seed, const std::string& scene, const std::string& settings,
               std::int64_t currentFrame);
    bool recording() const { return recording_; }
    std::uint64_t seed() const { return replay_.seed; }
    // The run's replay up to now; the recorder then waits for the next run.
    Replay finish(long long score);
    void abandon() { recording_ = false; }

    void frameStep(std::int64_t frame, float seconds) override;
    void touchesRead(std::int64_t frame, const std::vector<Touch>& touches) override;
    void keyDownRead(std::int64_t frame, std::string_view name) override;
    void buttonPressed(std::int64_t frame, const std::string& objectName) override;

private:
    std::int64_t relative(std::int64_t frame) const { return frame - startFrame_; }
    bool overlayRead() const { return engine_ && engine_->overlayOpen(); }
    const Engine* engine_;
    Replay replay_;
    std::int64_t startFrame_ = 0;
    bool recording_ = false;
};

// One run of the built-in player on a fresh engine, recorded as a game that starts on the
// game scene records it: for the board's tests and its measurements. `score` receives the
// run's score; a run that has not ended after `frameLimit` frames throws std::runtime_error.
Replay playRecordedRun(const std::string& contentDir, const DeploymentSettings& settings,
                       std::uint64_t seed, double skill, long long& score,
                       std::int64_t frameLimit = 2'000'000);

// Hands the engine's frames to two watchers: a whole game's recording and a run's.
class FrameWatcherPair final : public FrameWatcher {
public:
    FrameWatcherPair(FrameWatcher& first, FrameWatcher& second) : first_(first), second_(second) {}
    void frameStep(std::int64_t frame, float seconds) override {
        first_.frameStep(frame, seconds);
        second_.frameStep(frame, seconds);
    }
    void touchesRead(std::int64_t frame, const std::vector<Touch>& touches) override {
        first_.touchesRead(frame, touches);
        second_.touchesRead(frame, touches);
    }
    void keyDownRead(std::int64_t frame, std::string_view name) override {
        first_.keyDownRead(frame, name);
        second_.keyDownRead(frame, name);
    }
    void buttonPressed(std::int64_t frame, const std::string& objectName) override {
        first_.buttonPressed(frame, objectName);
        second_.buttonPressed(frame, objectName);
    }

private:
    FrameWatcher& first_;
    FrameWatcher& second_;
};

// The end line of a run's replay: a digest of its score, as the board checks the score and
// not the whole final state of the recording game.
std::string runEndDigest(long long score);

} // namespace hop
