// The golden replays played in this process on the engine's own stand-in services must end
// in the final state each one recorded (its "end" digest, taken by the native g++ build) in
// every build: the native ones and the WebAssembly one under node. Arithmetic that differs
// between the builds (libm's sines, fused multiply-adds, the order of unordered containers)
// fails here. tools/record_replays.py records them again after an intended change.
#include "app/replay.h"
#include "app/run_replay.h"
#include "engine/engine.h"
#include "engine/file_read.h"
#include "engine/registry.h"
#include "engine/snapshot.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const char* const kGoldens[] = {"short", "bonus", "side_death", "perfect_landing"};

std::string replayDirectory() { return std::string(HOPLARK_SOURCE_DIR) + "/tests/replays/"; }

// The final snapshot's digest of a replay played to its end.
std::string playedDigest(const hop::Replay& replay) {
    hop::resetAllStatics();
    hop::EngineConfig config;
    config.contentDir = HOPLARK_SOURCE_DIR;
    config.seed = replay.seed;
    config.deployment = hop::test::testDeployment();
    hop::Engine engine(config);
    engine.recorders().log.echo = false;
    hop::ReplayInput input(replay, engine);
    engine.setInput(&input);
    engine.loadScene(replay.scene.empty() ? config.deployment.splashScene : replay.scene);
    for (std::int64_t frame = 1; frame <= replay.frames(); ++frame) {
        std::vector<std::string> faults = input.beforeFrame(engine, frame);
        if (!faults.empty()) return "fault at frame " + std::to_string(frame) + ": " + faults[0];
        engine.step(input.stepSeconds(frame));
    }
    std::map<std::string, int> prefs;
    for (const auto& [key, value] : engine.recorders().memoryPrefs.values()) prefs[key] = value;
    return hop::textDigest(hop::snapshot(engine, prefs).dump(2));
}

TEST(GoldenReplays, ReachTheRecordedFinalStateInEveryBuild) {
    for (const char* name : kGoldens) {
        hop::Replay replay = hop::readReplay(replayDirectory() + name + ".replay");
        ASSERT_TRUE(replay.files.empty()) << name << ": played here from nothing stored";
        EXPECT_EQ(playedDigest(replay), replay.finalDigest) << name;
    }
}

// The goldens were written by earlier builds: what this one writes must be the same text, the
// settings line included (the board compares it with its own).
TEST(GoldenReplays, WrittenAgainAreTheSameText) {
    for (const char* name : kGoldens) {
        const std::string path = replayDirectory() + name + ".replay";
        hop::Replay replay = hop::readReplay(path);
        EXPECT_EQ(hop::formatReplay(replay), hop::readWholeFile(path)) << name;
        EXPECT_EQ(replay.settings, hop::settingsText(hop::test::testDeployment())) << name;
    }
}

} // namespace
