/*
 * Displaces the object with a zero-time move, then lets `StatAnim` move it by the exact opposite
 * offset, so the slide ends where the object stood before `start`.
 */
#include "frontend/MenuObjectMve.h"

void MenuObjectMve::start() {
    tweens().moveBy(object(),
                    {{"x", xMveAmount}, {"y", yMveAmount}, {"time", 0}, {"easetype", "linear"}});
    // The name must match the operation given in `describe`.
    invoke("StatAnim", dly);
}

// Both tweens are queued at once and kept apart by the delay: with `mveTime` 0.5 the slide ends at
// 0.5 s and the shake runs from 0.6 to 0.9 s.
void MenuObjectMve::StatAnim() {
    tweens().moveBy(
        object(),
        {{"x", -xMveAmount}, {"y", -yMveAmount}, {"time", mveTime}, {"easetype", "linear"}});
    // The shake waits for the slide to settle.
    tweens().shakePosition(object(), {{"x", xShk},
                                      {"y", yShk},
                                      {"time", 0.3},
                                      {"easetype", "linear"},
                                      {"delay", mveTime + 0.1f}});
}

void MenuObjectMve::describe(hop::Fields& f) {
    f.field("xMveAmount", xMveAmount);
    f.field("yMveAmount", yMveAmount);
    f.field("mveTime", mveTime);
    f.field("xShk", xShk);
    f.field("yShk", yShk);
    f.field("dly", dly);
    f.operation("StatAnim", [this] { StatAnim(); });
}

HOPLARK_BEHAVIOUR(MenuObjectMve);
