#pragma once
// Drawing between physics states. The physics step is longer than a frame, so an object
// drawn where physics left it would move in steps; it is drawn instead between its last
// two states, by how far the frame stands into the next step. Only what is drawn changes.

#include "platform/math.h"

namespace hop::desktop {

// Farther than a body can travel in one step (Box2D caps it at 2 units): a teleport, drawn
// where it landed rather than swept across the screen.
constexpr float kTeleportDistance = 2.0f;

Vec3 interpolate(Vec3 previous, Vec3 current, float fraction);

// The number of physics steps a frame ran, from the step fraction before and after it.
int physicsStepsTaken(double fractionBefore, double fractionAfter, double frameSeconds,
                      double stepSeconds);

// The last two physics states of an object that physics does not own but that moves in
// fixed steps (the camera follows the player there).
class SteppedTrack {
public:
    // After a frame: the object's position now and how many steps the frame ran.
    void record(Vec3 position, int stepsTaken);
    Vec3 at(float fraction) const { return interpolate(previous_, current_, fraction); }
    void reset() { known_ = false; }

private:
    Vec3 previous_{};
    Vec3 current_{};
    bool known_ = false;
};

} // namespace hop::desktop
