#pragma once
// Watching a run: a run's replay (the world board's best of a player, say) played in the game
// itself, frame by frame and tap by tap, under a banner that names whose run it is. Nothing
// it plays is kept: its stored values go to a scratch copy, its game over reaches no game
// service, no ad is shown, and no seed or recording of the board's is taken for it.

#include "app/replay.h"
#include "engine/engine.h"
#include "engine/recording_services.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hop {

struct WatchedRun {
    Replay replay; // of one run, as the board keeps it: from the game scene's start
    std::string player;
    long long score = 0; // the score the run was ranked with
};

// "watching PLAYER · 617 m"
std::string watchingLine(const std::string& player, long long score);

struct RunWatchHooks {
    // The next scene load is the watched run's own: a service that starts something with
    // each run (a seed, a recording) leaves this one alone.
    std::function<void()> quietNextScene;
    std::function<void()> left; // the player tapped to leave (the rankings open again)
    std::function<void(const std::string&)> log;
};

class RunWatch {
public:
    // Hooks itself into the engine's scenes and frames; must outlive the frames it sees.
    RunWatch(Engine& engine, RunWatchHooks hooks);
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // Loads the run's scene and plays the run from its first frame. Throws LoadError when
    // the scene or the banner cannot be loaded, with the game as it was.
    void start(WatchedRun run);

    // From start to the next scene the player loads.
    bool active() const { return active_; }
    // The replay's frames are still being played.
    bool playing() const { return playing_; }
    // The played run's game over, once it came: its score and the frame of the run it came in.
    std::optional<long long> endScore() const { return endScore_; }
    std::int64_t endFrame() const { return endFrame_; }
    // The run ended as it was recorded: at its last frame, with the score it was ranked with.
    bool endedAsRecorded() const;
    // Shown at the top while watching; none after leaving.
    Object banner() const { return banner_; }

    // The next frame's time step: the recorded one while the replay plays.
    float stepSeconds(float hostSeconds) const;
    // Before each frame: presses the buttons the run pressed.
    void beforeFrame();

private:
    void sceneStarted();
    void endOfFrame();
    void leave();
    void restore();
    void say(const std::string& line) const {
        if (hooks_.log) hooks_.log(line);
    }

    // Never ready: a watched run's game over shows no ad.
    class NoAds final : public Ads {
    public:
        void initialize(std::string_view) override {}
        bool isReady() override { return false; }
        void show() override {}
    };
    // Not signed in to anything: the watched game over posts nowhere. The rank button still
    // shows the real service's screen.
    class Unposted final : public GameService {
    public:
        explicit Unposted(GameService*& real) : real_(real) {}
        void initializeDefault() override {}
        void activate() override {}
        void authenticate(std::function<void(bool)> done) override {
            if (done) done(false);
        }
        bool isAuthenticated() const override { return false; }
        void reportScore(long long, std::string_view, std::function<void(bool)> done) override {
            if (done) done(false);
        }
        void showLeaderboard() override {
            if (real_) real_->showLeaderboard();
        }

    private:
        GameService*& real_;
    };
    // No touches, no keys: the rest of a run left mid-way plays itself out untouched.
    class NoInput final : public Input {
    public:
        const std::vector<Touch>& touches() const override { return none_; }
        bool keyDown(std::string_view) const override { return false; }

    private:
        std::vector<Touch> none_;
    };

    Engine& engine_;
    RunWatchHooks hooks_;
    WatchedRun run_;
    std::unique_ptr<ReplayInput> input_;
    NoInput noInput_;
    NoAds noAds_;
    GameService* realGames_ = nullptr;
    Unposted unposted_{realGames_};
    MemoryPreferences scratch_;
    Preferences* realPrefs_ = nullptr;
    Ads* realAds_ = nullptr;
    Input* realInput_ = nullptr;
    Object banner_;
    std::int64_t firstFrame_ = 0; // the engine's frame before the run's first
    bool loading_ = false, active_ = false, playing_ = false, seenFrame_ = false;
    std::optional<long long> endScore_;
    std::int64_t endFrame_ = 0;
};

} // namespace hop
