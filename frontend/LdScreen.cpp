/*
 * Turns a press into a delayed scene change: `loadScene` queues `LoadNow` by its operation name,
 * then starts the sound and tweens that fill the wait.
 */
#include "frontend/LdScreen.h"

void LdScreen::loadScene() {
    invoke("LoadNow", 1.25f);
    if (SFX_PressedButton) scene().copy(SFX_PressedButton);
    // Squash, then stretch from wherever the squash has got to.
    tweens().scaleBy(object(), {{"x", 0.8}, {"y", 0.8}, {"time", 0.2}});
    // Begins 0.11 s in, before the 0.2 s squash is over, and ends at 0.31 s, well within the 1.25
    // s wait.
    tweens().scaleBy(object(), {{"x", 1.2}, {"y", 1.2}, {"time", 0.2}, {"delay", 0.11}});
}

void LdScreen::LoadNow() { scene().load(sceneName); }

void LdScreen::describe(hop::Fields& f) {
    f.field("sceneName", sceneName);
    f.field("SFX_PressedButton", SFX_PressedButton);
    f.operation("loadScene", [this] { loadScene(); });
    f.operation("LoadNow", [this] { LoadNow(); });
}

HOPLARK_BEHAVIOUR(LdScreen);
