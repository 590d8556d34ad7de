/*
 * Joins the world, physics, tweens, scheduler, sounds and scene loader into one frame loop. `step`
 * sets the clocks, then runs starts, updates, physics with its contacts, scheduled work and
 * tweens, and `finishFrame` removes destroyed objects before any scene change. Behaviours reach
 * these systems through `services_`. Overlay roots outlive scene changes and, while one is open,
 * only buttons under an overlay can be pressed.
 */
#include "engine/engine.h"

#include "engine/audio_system.h"
#include "engine/load_error.h"

#include <algorithm>
#include <cmath>

namespace hop {
namespace {

std::string projectFile(const std::string& contentDir) {
    if (contentDir.empty()) throw LoadError("engine: no content folder given");
    return contentDir + "/scenes/project.json";
}

} // namespace

class Engine::SceneAccess final : public Scene {
public:
    explicit SceneAccess(Engine& engine) : engine_(engine) {}
    Object findWithTag(std::string_view tag) override { return engine_.world_.findWithTag(tag); }
    std::vector<Object> findAllWithTag(std::string_view tag) override {
        return engine_.world_.findAllWithTag(tag);
    }
    Object copy(Object templateObject) override {
        return engine_.world_.copyTemplate(templateObject, nullptr);
    }
    Object copy(Object templateObject, Vec3 position) override {
        return engine_.world_.copyTemplate(templateObject, &position);
    }
    void load(std::string_view sceneName) override {
        // Only noted here, since switching at once would release the scene whose behaviour is
        // calling. The last name asked for in a frame wins.
        engine_.pendingScene_ = std::string(sceneName);
    }
    void quit() override { engine_.quit_ = true; }

private:
    Engine& engine_;
};

// `step` writes the delta and the time before behaviours run, so they read the same values
// throughout a frame.
class Engine::FrameClock final : public Clock {
public:
    float deltaTime() const override { return delta; }
    double time() const override { return now; }
    int targetFrameRate() const override { return target; }
    void setTargetFrameRate(int fps) override { target = fps; }
    float delta = 0;
    double now = 0;
    int target = 60;
};

// `settings_` is loaded from `config_`, not from the emptied parameter, so `config_` must be
// declared first in the class.
Engine::Engine(EngineConfig config)
    : config_(std::move(config)), settings_(loadProjectSettings(projectFile(config_.contentDir))) {
    physics_ = std::make_unique<Physics>(world_, settings_);
    tweens_ = std::make_unique<TweenSystem>(world_);
    scheduler_ = std::make_unique<Scheduler>(world_);
    loader_ =
        std::make_unique<SceneLoader>(world_, settings_, config_.contentDir, &config_.deployment);
    sceneAccess_ = std::make_unique<SceneAccess>(*this);
    clock_ = std::make_unique<FrameClock>();
    sounds_ =
        std::make_unique<SoundTracker>(world_, recorders_.record, config_.contentDir + "/assets");
    recorders_.random.reseed(config_.seed);
    world_.setRemovalListener([this](Object o) { physics_->removeObject(o); });

    services_.scene = sceneAccess_.get();
    services_.clock = clock_.get();
    services_.random = &recorders_.random;
    // Input passes through a chain: behaviours ask the gate, the gate asks the watched input, and
    // that asks `input_`. The links point at members of this engine, so it must stay at one
    // address.
    watchedInput_.source = &input_;
    watchedInput_.engine = this;
    inputGate_.source = &watchedInput_;
    inputGate_.overlays = &overlays_;
    services_.input = &inputGate_;
    services_.prefs = config_.prefs ? config_.prefs : &recorders_.memoryPrefs;
    services_.tweens = tweens_.get();
    services_.timers = scheduler_.get();
    services_.ads = &recorders_.ads;
    services_.games = &recorders_.games;
    services_.web = &recorders_.web;
    services_.haptics = &recorders_.haptics;
    services_.log = &recorders_.log;
    services_.settings = &config_.deployment;
    world_.setServices(&services_);
}

// The listener calls into `physics_`, so it is taken off before the members are destroyed in turn.
Engine::~Engine() { world_.setRemovalListener({}); }

void Engine::loadScene(const std::string& nameOrPath) {
    PreparedScene scene = loader_->prepare(nameOrPath); // throws, leaving the old scene
    goLive(std::move(scene));
}

void Engine::goLive(PreparedScene scene) {
    // The old scene ends with its scheduled operations, sequences, tweens and sounds.
    scheduler_->clear();
    tweens_->clear();
    if (audio_) audio_->clear();
    sounds_->clear();
    // Overlays destroyed without closeOverlay are dropped first, so they are not put on the list
    // of objects to keep.
    std::erase_if(overlays_, [this](Object o) { return !world_.alive(o); });
    // The new scene's objects are already in the world after `prepare`, so they must be listed
    // here or they would be released with the old ones.
    std::vector<Object> keep = scene.all();
    keep.insert(keep.end(), overlays_.begin(), overlays_.end());
    world_.releaseAllExcept(keep);
    physics_->clear();
    // Time left over from the old scene must not bring the new scene's first physics step forward.
    physicsAccumulator_ = 0;
    sceneName_ = scene.name;
    for (std::size_t i = 0; i < sceneListeners_.size(); ++i) sceneListeners_[i](sceneName_);
    // Two passes, so a behaviour that wakes under one root finds the other roots already live.
    for (Object root : scene.sceneRoots) world_.makeLive(root);
    for (Object root : scene.sceneRoots) world_.awaken(root);
}

// Adds to the running scene: its name, tweens, timers and physics time are left as they are.
std::vector<Object> Engine::addSceneObjects(const std::string& nameOrPath) {
    PreparedScene added = loader_->prepare(nameOrPath);
    for (Object root : added.sceneRoots) world_.makeLive(root);
    for (Object root : added.sceneRoots) world_.awaken(root);
    return added.sceneRoots;
}

float Engine::targetFrameSeconds() const {
    // A target of 60 gives about 0.0167 seconds; zero or less counts as 1, which avoids dividing
    // by zero.
    return 1.0f / static_cast<float>(std::max(1, clock_->target));
}

void Engine::step(float seconds) {
    // After a two-second stall the game moves on by 0.1 seconds, which bounds the physics steps
    // one frame can need. A negative time counts as 0.
    seconds = std::clamp(seconds, 0.0f, 0.1f);
    ++frame_;
    time_ += seconds;
    recorders_.record.setFrame(frame_);
    clock_->delta = seconds;
    clock_->now = time_;
    world_.setTime(time_);
    scheduler_->setTime(time_);
    if (watcher_) watcher_->frameStep(frame_, seconds);

    world_.runPendingStarts();
    world_.runUpdates();
    runPhysics(seconds);
    scheduler_->runDueOperations();
    scheduler_->runDueSequences();
    tweens_->advance(seconds);
    finishFrame();
}

void Engine::runPhysics(float seconds) {
    const double fixed = settings_.physicsStep;
    physicsAccumulator_ += seconds;
    // With a fixed step of 0.02, a frame of 0.05 runs two steps and carries 0.01 over. The epsilon
    // lets a step run when rounding leaves the sum a hair short. The step must be above zero for
    // the loop to end.
    while (physicsAccumulator_ + kTimeEpsilon >= fixed) {
        physicsAccumulator_ -= fixed;
        world_.runPendingStarts(); // objects made by the last step's contacts
        world_.runFixedUpdates();
        physics_->step(static_cast<float>(fixed));
        deliverContacts();
    }
    // A step taken within the epsilon can leave a tiny negative rest.
    if (physicsAccumulator_ < 0) physicsAccumulator_ = 0;
}

void Engine::deliverContacts() {
    // Copied: a behaviour may create, move or destroy objects in these calls.
    std::vector<TriggerContact> contacts = physics_->contacts();
    for (const TriggerContact& c : contacts) {
        auto tell = [&](Object self, Object other) {
            world_.forEachBehaviour(self, [&](Behaviour& b) {
                if (c.kind == TriggerContact::Kind::Enter)
                    b.onTriggerEnter(other);
                else
                    b.onTriggerStay(other);
            });
        };
        // Both sides hear of the contact, `a` first, so `b` may already have been changed by the
        // behaviours of `a`.
        tell(c.a, c.b);
        tell(c.b, c.a);
    }
}

void Engine::finishFrame() {
    sounds_->update(audio_);
    world_.removeDestroyed(time_);
    // While the files are not ready the name stays pending and is tried again next frame; without
    // a check set, they count as ready.
    if (!pendingScene_.empty() && (!filesReady_ || filesReady_())) {
        std::string next = std::move(pendingScene_);
        // Cleared before loading, so a scene asked for while the new one wakes is kept for the
        // next frame.
        pendingScene_.clear();
        try {
            loadScene(next);
            loadFailure_.clear();
        } catch (const LoadError& e) {
            loadFailure_ = e.what();
            recorders_.log.line(std::string("scene load failed: ") + e.what());
        }
    }
    for (std::size_t i = 0; i < frameListeners_.size(); ++i) frameListeners_[i]();
    input_.beginFrame();
}

bool Engine::pressButton(const std::string& objectName) {
    Object found;
    world_.forEachInHierarchy([&](Object o, const ObjectData& d) {
        // The first object with this name and a button is the one pressed, even if it turns out
        // not to be interactable and a later namesake is.
        if (!found && d.name == objectName && d.button) found = o;
    });
    return pressButton(found);
}

// Pass a topmost object: presses are matched against the root of the button's parents, so a child
// listed here would match none. Repeats are ignored.
void Engine::openOverlay(Object root) {
    if (world_.alive(root) &&
        std::find(overlays_.begin(), overlays_.end(), root) == overlays_.end())
        overlays_.push_back(root);
}

void Engine::closeOverlay(Object root) {
    std::erase(overlays_, root);
    root.destroy();
}

bool Engine::pressButton(Object object) {
    Button* button = object.button();
    if (!button || !button->interactable || !object.activeInHierarchy()) return false;
    // A destroyed overlay still on the list would block every button outside it.
    std::erase_if(overlays_, [this](Object o) { return !world_.alive(o); });
    if (!overlays_.empty()) {
        Object root = object;
        while (root.parent()) root = root.parent();
        if (std::find(overlays_.begin(), overlays_.end(), root) == overlays_.end()) return false;
    }
    ObjectData* target = world_.data(button->target);
    if (!target) return false;
    for (auto& b : target->behaviours) {
        // The first behaviour of the named type takes the call, and its answer is final even when
        // false.
        if (b->type().name != button->behaviour) continue;
        // Hosts press buttons between frames, so a press belongs to the frame that follows.
        if (watcher_) watcher_->buttonPressed(frame_ + 1, object.name());
        return Scheduler::call(*b, button->operation);
    }
    return false;
}

} // namespace hop
