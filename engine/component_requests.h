#pragma once
// What was asked of a component that an engine system carries out later, taken by that
// system once: a body's forces by the physics step, a sound's start by the sound tracker.

#include "platform/components.h"

namespace hop {

struct ComponentRequests {
    // The forces added since the last step; the body holds none after.
    static Vec2 takeForces(Body& body) {
        Vec2 forces = body.force_;
        body.force_ = {};
        return forces;
    }
    // Whether `play` was called since the last look.
    static bool takeStart(AudioSource& source) {
        bool asked = source.startAsked_;
        source.startAsked_ = false;
        return asked;
    }
};

} // namespace hop
