#pragma once
// 2D physics: integrates the bodies of the world (with Box2D's arithmetic) and finds trigger
// overlaps (with Box2D's shapes).
// Contact calls are collected during a step and delivered by the engine after it.

#include "platform/object.h"

#include <memory>
#include <string>
#include <vector>

namespace hop {

class World;
struct ProjectSettings;

struct TriggerContact {
    enum class Kind { Enter, Stay };
    Kind kind;
    Object a; // the object that carries the volume
    Object b;
};

class Physics {
public:
    Physics(World& world, const ProjectSettings& settings);
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    // One fixed step: picks up bodies and moves made by code or tweens, steps Box2D,
    // writes positions and velocities back, and lists the trigger contacts of the step.
    void step(float seconds);
    const std::vector<TriggerContact>& contacts() const;

    // The body positions of the last two steps, for drawing between them.
    bool previousPosition(Object o, Vec3& out) const;

    void removeObject(Object o); // the world is about to release it
    void clear();                // a new scene

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hop
