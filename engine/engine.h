#pragma once
// The engine: owns the world and every system, and runs one frame per call to `step`.
// The host (the desktop loop, the headless runner, a test, later a browser callback)
// decides when frames run; the engine never owns a loop or a thread.

#include "engine/physics.h"
#include "engine/project_settings.h"
#include "engine/recording_services.h"
#include "engine/scene_loader.h"
#include "engine/scheduler.h"
#include "engine/sound_tracker.h"
#include "engine/tweens.h"
#include "engine/world.h"
#include "platform/services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hop {

class AudioSystem; // desktop sound; headless records instead

// Sees what a replay must reproduce of each frame: its time step, the touches and keys the
// game read (only what was read can change the game), and the buttons pressed before it.
class FrameWatcher {
public:
    virtual ~FrameWatcher() = default;
    virtual void frameStep(std::int64_t frame, float seconds) = 0;
    virtual void touchesRead(std::int64_t frame, const std::vector<Touch>& touches) = 0;
    virtual void keyDownRead(std::int64_t frame, std::string_view name) = 0; // answered yes
    virtual void buttonPressed(std::int64_t frame, const std::string& objectName) = 0;
};

struct EngineConfig {
    // Holds scenes/, assets/ and settings/. No default: an installed game, a board and a test
    // each find theirs, and none should fall back on the tree the build came from.
    std::string contentDir;
    std::uint64_t seed = 1;
    Preferences* prefs = nullptr; // the engine keeps an in-memory store when none is given
    DeploymentSettings deployment;
};

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads a scene by name (scenes/NAME.json) or path, at once. Throws LoadError and
    // leaves the current scene as it was when the file is bad.
    void loadScene(const std::string& nameOrPath);
    // The file that loadScene(nameOrPath) reads.
    std::string scenePath(const std::string& nameOrPath) const {
        return loader_->scenePath(nameOrPath);
    }
    // An asset whose file comes after the start (the page's music): no scene waits for it.
    void expectAssetLater(const std::string& name) { loader_->expectLater(name); }

    // One frame of `seconds` (clamped to 0.1 after a stall).
    void step(float seconds);

    // A frame-time source for the host: 1 / target frame rate.
    float targetFrameSeconds() const;
    // How far the time since the last physics step goes towards the next (0..1); the host
    // draws bodies that far between their last two states.
    float physicsFraction() const {
        return static_cast<float>(physicsAccumulator_ / settings_.physicsStep);
    }

    World& world() { return world_; }
    Physics& physics() { return *physics_; }
    TweenSystem& tweens() { return *tweens_; }
    Scheduler& scheduler() { return *scheduler_; }
    RecordingServices& recorders() { return recorders_; }
    ScriptedInput& input() { return input_; }
    const Services& services() const { return services_; }
    const ProjectSettings& projectSettings() const { return settings_; }
    const std::string& contentDir() const { return config_.contentDir; }
    const std::string& sceneName() const { return sceneName_; }

    // Replaces a service with a host's own (desktop input, real ads, ...).
    void setInput(Input* input) { watchedInput_.source = input ? input : &input_; }
    Input* inputSource() const { return watchedInput_.source; }
    // A recorder of the frames' input and time steps; null for none.
    void setWatcher(FrameWatcher* watcher) { watcher_ = watcher; }
    void setRandom(Random* random) { services_.random = random ? random : &recorders_.random; }
    // Stored values for a while (a watched run keeps its own); null: the configured ones.
    void setPrefs(Preferences* prefs) {
        services_.prefs = prefs ? prefs : config_.prefs ? config_.prefs : &recorders_.memoryPrefs;
    }
    Ads* ads() const { return services_.ads; }

    // Overlays: screens a service puts over the game (a leaderboard, an ad). While one is
    // open the game sees no touches or keys, and only the overlay's buttons can be pressed.
    // Overlays outlive scene loads; the service closes them.
    void openOverlay(Object root);
    void closeOverlay(Object root);
    bool overlayOpen() const { return !overlays_.empty(); }
    const std::vector<Object>& overlays() const { return overlays_; }
    // The host's own input, which overlays read while the game's is held back.
    Input& hostInput() { return watchedInput_; }
    void setAds(Ads* ads) { services_.ads = ads; }
    void setGames(GameService* games) { services_.games = games; }
    void setWeb(WebOpener* web) { services_.web = web; }
    void setHaptics(Haptics* haptics) { services_.haptics = haptics; }
    void setAudio(AudioSystem* audio) { audio_ = audio; }
    // Called at the end of every frame, before the frame's input is forgotten: services
    // that time themselves or read hostInput() for their overlays.
    void addFrameListener(std::function<void()> listener) {
        frameListeners_.push_back(std::move(listener));
    }
    // Called as a scene goes live, after the old one has ended and before the new one's
    // objects wake: a service that starts something with each scene (a run's recording on a
    // seed of its own) starts it here.
    void addSceneListener(std::function<void(const std::string& scene)> listener) {
        sceneListeners_.push_back(std::move(listener));
    }
    // The host's word that the content's files are all in place (the page brings most of them
    // after its first picture): a scene asked for meanwhile loads in the first frame after.
    void setFilesReady(std::function<bool()> ready) { filesReady_ = std::move(ready); }

    SoundTracker& sounds() { return *sounds_; }
    std::int64_t frame() const { return frame_; }
    double time() const { return time_; }
    bool quitRequested() const { return quit_; }

    // Presses the button on the named object, as a tap on it would.
    bool pressButton(const std::string& objectName);
    bool pressButton(Object object);

    // Builds a scene file's objects into the live scene beside what is there (a service's
    // banner); they end with the scene. Throws LoadError as loadScene does.
    std::vector<Object> addSceneObjects(const std::string& nameOrPath);

    // Whether the last frame's scene load failed, and why; the old scene stays.
    const std::string& loadFailure() const { return loadFailure_; }

private:
    class SceneAccess;
    class FrameClock;
    void runPhysics(float seconds);
    void finishFrame();
    void goLive(PreparedScene scene);
    void deliverContacts();

    EngineConfig config_;
    ProjectSettings settings_;
    World world_;
    std::unique_ptr<Physics> physics_;
    std::unique_ptr<TweenSystem> tweens_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<SceneLoader> loader_;
    std::unique_ptr<SceneAccess> sceneAccess_;
    std::unique_ptr<FrameClock> clock_;
    std::unique_ptr<SoundTracker> sounds_;
    RecordingServices recorders_;
    ScriptedInput input_;
    // Hands the host's input to the game unless an overlay holds it back.
    class InputGate final : public Input {
    public:
        const std::vector<Touch>& touches() const override {
            return blocked() ? none : source->touches();
        }
        bool keyDown(std::string_view name) const override {
            return !blocked() && source->keyDown(name);
        }
        bool blocked() const { return !overlays->empty(); }
        Input* source = nullptr;
        const std::vector<Object>* overlays = nullptr;
        std::vector<Touch> none;
    };
    InputGate inputGate_;
    // Tells the watcher what the game and the overlays read of the host's input.
    class WatchedInput final : public Input {
    public:
        const std::vector<Touch>& touches() const override {
            const std::vector<Touch>& all = source->touches();
            if (engine->watcher_ && !all.empty())
                engine->watcher_->touchesRead(engine->frame_, all);
            return all;
        }
        bool keyDown(std::string_view name) const override {
            bool down = source->keyDown(name);
            if (down && engine->watcher_) engine->watcher_->keyDownRead(engine->frame_, name);
            return down;
        }
        Input* source = nullptr;
        const Engine* engine = nullptr;
    };
    WatchedInput watchedInput_;
    FrameWatcher* watcher_ = nullptr;
    std::vector<Object> overlays_;
    std::vector<std::function<void()>> frameListeners_;
    std::vector<std::function<void(const std::string&)>> sceneListeners_;
    Services services_;
    AudioSystem* audio_ = nullptr;
    std::string sceneName_;
    std::string pendingScene_;
    std::function<bool()> filesReady_;
    std::string loadFailure_;
    std::int64_t frame_ = 0;
    double time_ = 0;
    double physicsAccumulator_ = 0;
    bool quit_ = false;
};

} // namespace hop
