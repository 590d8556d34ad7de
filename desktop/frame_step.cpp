/*
 * Wraps one engine step in the hooks and the input snapshot, then counts its physics steps from
 * the physics fraction before and after.
 */
#include "desktop/frame_step.h"

#include "desktop/interpolation.h"
#include "engine/engine.h"

namespace hop::desktop {

int stepFrame(Engine& engine, const DesktopHooks& hooks, DesktopInput& input) {
    float seconds = engine.targetFrameSeconds();
    if (hooks.frameSeconds) seconds = hooks.frameSeconds(engine, seconds);
    double fractionBefore = engine.physicsFraction();
    if (hooks.beforeFrame) hooks.beforeFrame(engine, engine.frame() + 1);
    // Copies the scripted touches, so it follows beforeFrame.
    input.beginFrame();
    engine.step(seconds);
    input.endFrame();
    return physicsStepsTaken(fractionBefore, engine.physicsFraction(), seconds,
                             engine.projectSettings().physicsStep);
}

} // namespace hop::desktop
