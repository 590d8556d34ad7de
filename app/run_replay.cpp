/*
 * Fingerprints the game's content, writes the settings text a replay carries, and records single
 * runs as replays. A recording goes from begin, through the engine's watcher callbacks as frames
 * run, to finish, which seals the replay and hands it over. The callbacks fill one shared replay
 * and number frames from the run's start, not the engine's. playRecordedRun drives that whole
 * cycle on a fresh engine with the built-in player.
 */
#include "app/run_replay.h"

#include "app/autoplay.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "engine/paths.h"
#include "engine/registry.h"
#include "run/run_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>

namespace hop {

std::string contentVersion(const std::string& contentDir) {
    // Sorted relative paths, so the digest does not follow the directory's order.
    std::vector<std::string> files;
    const std::string root = contentDir + "/scenes";
    // Every .json file below, through directories but not through links to them.
    std::function<void(const std::string&)> walk = [&](const std::string& under) {
        const std::string dir = under.empty() ? root : root + "/" + under;
        bool opened = forEachEntry(dir, [&](const std::string& name) {
            const std::string relative = under.empty() ? name : under + "/" + name;
            struct stat status {};
            if (::lstat((root + "/" + relative).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                walk(relative);
            else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 &&
                     isRegularFile(root + "/" + relative))
                files.push_back(relative);
        });
        // A directory that cannot be opened stops the digest, rather than giving a version that
        // silently lacks its files.
        if (!opened) throw std::runtime_error(dir + ": " + std::strerror(errno));
    };
    walk("");
    std::sort(files.begin(), files.end());
    std::string all;
    for (const std::string& name : files) {
        const std::string text = readFileIfReadable(root + "/" + name).value_or("");
        // The name and length mark where each file begins: a.json holding {} adds "a.json", 2 and
        // {}. Without them, text moved from one file to the next could give the same digest.
        all += name + '\n' + std::to_string(text.size()) + '\n' + text;
    }
    return textDigest(all);
}

std::string settingsText(const DeploymentSettings& d) {
    // Filled one member at a time: json's initializer lists cost the page several times the
    // code.
    nlohmann::json j = emptyObject();
    // boardUrl is not written, so a replay names no board. The json object sorts its keys, so the
    // order of these lines does not change the text.
    j["adsGameId"] = d.adsGameId;
    j["leaderboardId"] = d.leaderboardId;
    j["splashScene"] = d.splashScene;
    j["gameScene"] = d.gameScene;
    j["storeHost"] = d.storeHost;
    j["storePackage"] = d.storePackage;
    return j.dump();
}

std::string runEndDigest(long long score) { return textDigest("score " + std::to_string(score)); }

Replay playRecordedRun(const std::string& contentDir, const DeploymentSettings& settings,
                       std::uint64_t seed, double skill, long long& score,
                       std::int64_t frameLimit) {
    // Class-wide fields outlive an engine, so this comes before the new one is made.
    resetAllStatics();
    EngineConfig config;
    config.contentDir = contentDir;
    config.seed = seed;
    config.deployment = settings;
    Engine engine(config);
    engine.recorders().log.echo = false;
    // Given no engine, the recorder sees no overlay and keeps all the input read.
    RunRecorder recorder;
    engine.setWatcher(&recorder);
    recorder.begin(seed, settings.gameScene, settingsText(settings), engine.frame());
    engine.loadScene(settings.gameScene);
    Autoplayer player(skill, seed);
    player.startRun();
    RunResult result;
    for (std::int64_t frame = 1;; ++frame) {
        // With a limit of 3, frames 1 to 3 are played and the fourth pass throws before stepping;
        // score is then left unset.
        if (frame > frameLimit)
            throw std::runtime_error("the run did not end within " + std::to_string(frameLimit) +
                                     " frames");
        player.beforeFrame(engine);
        engine.step(engine.targetFrameSeconds());
        if (player.runEnded(engine, result)) break;
    }
    // Declared after the engine, the recorder is destroyed first, so the engine must let go of it.
    engine.setWatcher(nullptr);
    score = result.score;
    return recorder.finish(score);
}

void RunRecorder::begin(std::uint64_t seed, const std::string& scene, const std::string& settings,
                        std::int64_t currentFrame) {
    replay_ = Replay{};
    replay_.seed = seed;
    replay_.scene = scene;
    replay_.settings = settings;
    // Begun at engine frame 500, the run has 501 as its frame 1; the callbacks drop 500 and
    // earlier.
    startFrame_ = currentFrame;
    recording_ = true;
}

Replay RunRecorder::finish(long long score) {
    recording_ = false;
    replay_.finalDigest = runEndDigest(score);
    // Input noted for a frame that has not run yet (a press before it) is not part of it.
    std::erase_if(replay_.input, [&](const auto& entry) { return entry.first > replay_.frames(); });
    // Moved, not copied: replay_ holds nothing to rely on until begin assigns a new one.
    return std::move(replay_);
}

void RunRecorder::frameStep(std::int64_t frame, float seconds) {
    if (!recording_ || relative(frame) < 1) return;
    replay_.steps.set(relative(frame), seconds);
}

void RunRecorder::touchesRead(std::int64_t frame, const std::vector<Touch>& touches) {
    if (!recording_ || relative(frame) < 1 || overlayRead()) return;
    std::vector<TouchPhase>& phases = replay_.input[relative(frame)].touches;
    // A second read in the same frame replaces the first instead of adding its touches twice.
    phases.clear();
    for (const Touch& t : touches) phases.push_back(t.phase);
}

void RunRecorder::keyDownRead(std::int64_t frame, std::string_view name) {
    if (!recording_ || relative(frame) < 1 || overlayRead()) return;
    std::vector<std::string>& keys = replay_.input[relative(frame)].keys;
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.emplace_back(name);
}

void RunRecorder::buttonPressed(std::int64_t frame, const std::string& objectName) {
    if (!recording_ || relative(frame) < 1 || overlayRead()) return;
    // Unlike keys, repeated presses are all kept, in order, since each is played again.
    replay_.input[relative(frame)].presses.push_back(objectName);
}

} // namespace hop
