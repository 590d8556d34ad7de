#include "app/run_watch.h"

#include "run/run_report.h"
#include "services/overlay_parts.h"

namespace hop {

namespace {

// The stored values a run reads; the watched one starts from the player's own (the music
// stays off when it is off) and writes only to its copy.
constexpr const char* kStoredKeys[] = {"TpScre", "AdCntr", "Mus_Status", "PlayCounter"};

// The banner's objects: a scene file of the content, so its look is the scenes' to set.
constexpr const char* kBannerScene = "watching";
constexpr const char* kBannerLine = "Txt_Watching";

Object findNamed(Object root, const std::string& name) {
    if (!root) return {};
    if (root.name() == name) return root;
    for (Object child : root.children())
        if (Object found = findNamed(child, name)) return found;
    return {};
}

} // namespace

std::string watchingLine(const std::string& player, long long score) {
    return "watching " + player + " \u00b7 " + std::to_string(score) + " m";
}

RunWatch::RunWatch(Engine& engine, RunWatchHooks hooks)
    : engine_(engine), hooks_(std::move(hooks)) {
    engine_.addSceneListener([this](const std::string&) { sceneStarted(); });
    engine_.addFrameListener([this] { endOfFrame(); });
}

RunWatch::~RunWatch() {
    if (active_) restore();
}

void RunWatch::start(WatchedRun run) {
    if (active_) restore();
    run_ = std::move(run);
    realPrefs_ = engine_.services().prefs;
    realGames_ = engine_.services().games;
    realAds_ = engine_.ads();
    realInput_ = engine_.inputSource();
    scratch_ = MemoryPreferences();
    for (const char* key : kStoredKeys)
        if (realPrefs_->hasKey(key)) scratch_.setInt(key, realPrefs_->getInt(key));
    engine_.setPrefs(&scratch_);
    engine_.setGames(&unposted_);
    engine_.setAds(&noAds_);
    input_ = std::make_unique<ReplayInput>(run_.replay, engine_);
    active_ = playing_ = true;
    endScore_.reset();
    endFrame_ = 0;
    seenFrame_ = false;
    loading_ = true;
    if (hooks_.quietNextScene) hooks_.quietNextScene();
    try {
        engine_.loadScene(run_.replay.scene);
        std::vector<Object> roots = engine_.addSceneObjects(kBannerScene);
        banner_ = roots.empty() ? Object{} : roots.front();
        if (Object line = findNamed(banner_, kBannerLine); line && line.text())
            line.text()->setText(watchingLine(run_.player, run_.score));
    } catch (...) {
        loading_ = false;
        restore();
        throw;
    }
    engine_.setInput(input_.get());
    say("watching " + run_.player + "'s run of " + std::to_string(run_.score) + " m, " +
        std::to_string(run_.replay.frames()) + " frames");
}

void RunWatch::sceneStarted() {
    if (loading_) {
        loading_ = false;
        // As the board's fresh engine plays it: the run's seed from the scene's first draw.
        engine_.recorders().random.reseed(run_.replay.seed);
        firstFrame_ = engine_.frame();
        input_ = std::make_unique<ReplayInput>(run_.replay, engine_, firstFrame_);
        return;
    }
    if (active_) restore(); // the player went on to a scene of their own
}

float RunWatch::stepSeconds(float hostSeconds) const {
    const std::int64_t next = engine_.frame() + 1 - firstFrame_;
    return playing_ && next <= run_.replay.frames() ? run_.replay.steps.at(next) : hostSeconds;
}

void RunWatch::beforeFrame() {
    if (!playing_) return;
    for (const std::string& fault : input_->beforeFrame(engine_, engine_.frame() + 1 - firstFrame_))
        say("warning: the watched run: " + fault);
}

bool RunWatch::endedAsRecorded() const {
    return endScore_ && *endScore_ == run_.score && endFrame_ == run_.replay.frames();
}

void RunWatch::endOfFrame() {
    if (!active_) return;
    const std::int64_t frame = engine_.frame() - firstFrame_;
    // Until the run's first frame the class-wide fields still tell of the run before it.
    if (playing_ && !endScore_ && frame >= 1) {
        RunReport report = readRunReport();
        if (report.over) {
            endScore_ = report.score;
            endFrame_ = frame;
            say("watched: " + run_.player + "'s run ended at frame " + std::to_string(frame) +
                " with " + std::to_string(report.score) + " m" +
                (endedAsRecorded()
                     ? ", as recorded"
                     : "; it was recorded ending at frame " + std::to_string(run_.replay.frames()) +
                           " with " + std::to_string(run_.score) + " m"));
        }
    }
    if (playing_ && frame >= run_.replay.frames()) {
        playing_ = false;
        engine_.setInput(&noInput_);
    }
    // The tap that chose the run does not leave it; the rankings hold the input while open.
    if (seenFrame_ && banner_ && !engine_.overlayOpen() && tappedOrEscape(*realInput_)) leave();
    seenFrame_ = true;
}

void RunWatch::leave() {
    if (playing_)
        say("left " + run_.player + "'s run at frame " +
            std::to_string(engine_.frame() - firstFrame_) + " of " +
            std::to_string(run_.replay.frames()));
    playing_ = false;
    engine_.setInput(&noInput_);
    if (banner_) banner_.destroy();
    banner_ = {};
    if (hooks_.left) hooks_.left();
}

void RunWatch::restore() {
    active_ = playing_ = false;
    engine_.setPrefs(realPrefs_);
    engine_.setGames(realGames_);
    engine_.setAds(realAds_);
    engine_.setInput(realInput_);
    banner_ = {};
}

} // namespace hop
