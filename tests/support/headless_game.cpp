/*
 * Runs a game without a window for tests: the constructor builds an engine from the repository's
 * content, a seed and deployment settings, then loads a scene. Tests then drive it by stepping
 * frames and queueing input, and read results back from the world or from the recorded service
 * calls.
 */
#include "support/headless_game.h"

#include "app/deployment.h"
#include "engine/registry.h"

namespace hop::test {

DeploymentSettings testDeployment() {
    return loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
}

HeadlessGame::HeadlessGame(const std::string& scene, std::uint64_t seed)
    : HeadlessGame(scene, seed, testDeployment()) {}

HeadlessGame::HeadlessGame(const std::string& scene, std::uint64_t seed,
                           const DeploymentSettings& settings) {
    resetAllStatics();
    EngineConfig config;
    config.contentDir = HOPLARK_SOURCE_DIR;
    config.seed = seed;
    config.deployment = settings;
    engine_ = std::make_unique<Engine>(config);
    engine_->recorders().log.echo = false;
    std::string path = scene;
    // A relative path gets the repository root in front: tests/scenes/x.json becomes
    // <root>/tests/scenes/x.json. A bare scene name or an absolute path goes to the engine as
    // given.
    if (scene.find('/') != std::string::npos && scene.front() != '/')
        path = std::string(HOPLARK_SOURCE_DIR) + "/" + scene;
    engine_->loadScene(path);
}

void HeadlessGame::frames(int count) {
    for (int i = 0; i < count; ++i) engine_->step(engine_->targetFrameSeconds());
}

void HeadlessGame::tap() { engine_->input().tap(); }

void HeadlessGame::key(const std::string& name) { engine_->input().key(name); }

bool HeadlessGame::press(const std::string& objectName) { return engine_->pressButton(objectName); }

Object HeadlessGame::find(const std::string& name) const {
    Object found;
    engine_->world().forEachInHierarchy([&](Object o, const ObjectData& d) {
        // The walk goes on after a match, so the check on `found` keeps the first one.
        if (!found && d.name == name) found = o;
    });
    return found;
}

std::vector<std::string> HeadlessGame::calls(const std::string& service) const {
    std::vector<std::string> out;
    engine_->recorders().record.forEach([&](const ServiceCall& c) {
        if (c.service != service) return;
        std::string text(c.call);
        if (!c.argument.empty()) text.append(" ").append(c.argument);
        out.push_back(text);
    });
    return out;
}

} // namespace hop::test
