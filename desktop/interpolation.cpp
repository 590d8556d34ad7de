/*
 * Draws a position part way between its last two physics states, and keeps those two states for a
 * mover by counting the steps each frame ran.
 */
#include "desktop/interpolation.h"

#include <algorithm>
#include <cmath>

namespace hop::desktop {

Vec3 interpolate(Vec3 previous, Vec3 current, float fraction) {
    Vec3 travel = current - previous;
    if (travel.length() > kTeleportDistance) return current;
    return previous + travel * std::clamp(fraction, 0.0f, 1.0f);
}

int physicsStepsTaken(double fractionBefore, double fractionAfter, double frameSeconds,
                      double stepSeconds) {
    if (stepSeconds <= 0) return 0;
    // Elapsed steps plus the change in fraction is near a whole number, which rounding settles:
    // 0.8 before, 0.75 of a step elapsed and 0.55 after give 1.
    double steps = fractionBefore + frameSeconds / stepSeconds - fractionAfter;
    return std::max(0, static_cast<int>(std::lround(steps)));
}

void SteppedTrack::record(Vec3 position, int stepsTaken) {
    if (!known_) {
        previous_ = current_ = position;
        known_ = true;
        return;
    }
    if (stepsTaken > 0) {
        previous_ = current_;
        current_ = position;
    } else if (!(position == current_)) {
        // Moved outside a step (code or a tween): shift both states, keeping the motion.
        previous_ += position - current_;
        current_ = position;
    }
}

} // namespace hop::desktop
