#pragma once
// The project settings file: tags, physics layers and which of them meet, gravity, step.

#include "platform/math.h"

#include <string>
#include <vector>

namespace hop {

// The shortest physics step in seconds: a frame of 0.1 s, the longest the engine runs, then
// takes at most 100 steps. Shorter steps would stall the game (1e-9 s never ends a frame).
constexpr float kMinPhysicsStep = 0.001f;

struct ProjectSettings {
    std::vector<std::string> tags;
    std::vector<std::string> layers; // "Default" first
    // meets[i][j]: volumes on layers i and j overlap and report contacts.
    std::vector<std::vector<bool>> meets;
    Vec2 gravity{0, -9.81f};
    float physicsStep = 0.02f; // seconds, kMinPhysicsStep or more

    int layerIndex(const std::string& name) const; // -1 when unknown
    bool layersMeet(const std::string& a, const std::string& b) const;
    bool hasTag(const std::string& tag) const;
};

// Reads scenes/project.json; throws LoadError naming the file, JSON path and fault.
ProjectSettings loadProjectSettings(const std::string& path);

} // namespace hop
