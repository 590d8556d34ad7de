#pragma once
// A game run headless inside a test: a scene, a seed, frames, taps and button presses.

#include "engine/engine.h"

#include <string>

namespace hop::test {

class HeadlessGame {
public:
    // `scene` is a scene name under scenes/ or a path (tests/scenes/x.json, from the
    // repository root). Class-wide fields are reset first, as in a fresh process.
    explicit HeadlessGame(const std::string& scene, std::uint64_t seed = 1);
    HeadlessGame(const std::string& scene, std::uint64_t seed, const DeploymentSettings& settings);

    Engine& engine() { return *engine_; }
    World& world() { return engine_->world(); }
    RecordingServices& recorders() { return engine_->recorders(); }
    MemoryPreferences& prefs() { return engine_->recorders().memoryPrefs; }

    void frames(int count); // each of 1 / target frame rate
    void setFrameRate(int fps) { engine_->services().clock->setTargetFrameRate(fps); }
    void frame() { frames(1); }
    void tap();                                // a touch begins in the next frame
    void key(const std::string& name);         // in the next frame
    bool press(const std::string& objectName); // the button of that object, now

    Object find(const std::string& name) const; // first in hierarchy order, or none
    Object findTag(const std::string& tag) { return engine_->world().findWithTag(tag); }
    template <class T> T* behaviour(const std::string& objectName) const {
        return find(objectName).template behaviour<T>();
    }
    // Frames until `done` holds or `limit` frames have run; returns whether it held.
    template <class Done> bool runUntil(Done done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }

    // Calls recorded for a service ("ads", "games", "web", "sound"), as "call argument".
    std::vector<std::string> calls(const std::string& service) const;

private:
    std::unique_ptr<Engine> engine_;
};

DeploymentSettings testDeployment();

} // namespace hop::test
