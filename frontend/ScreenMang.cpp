#include "frontend/ScreenMang.h"

void ScreenMang::start() {
    clock().setTargetFrameRate(600);
    invoke("loadScene", time);
    TEXT_Loading.setActive(false);
    invoke("loadingText", 5);
}

void ScreenMang::update() {
    const auto& touches = input().touches();
    if (!touches.empty() && touches.front().phase == hop::TouchPhase::Began) isDue = true;
    if (input().keyDown("q")) isDue = true;
    if (isDue) loadWhenReady();
}

void ScreenMang::loadScene() {
    isDue = true;
    loadWhenReady();
}

// A skipped splash still waits for the seed: a run begun without one would stay on this
// device while the board is answering.
void ScreenMang::loadWhenReady() {
    if (isLdng || games().startPending()) return;
    isLdng = true;
    scene().load(sceneString);
}

void ScreenMang::loadingText() { TEXT_Loading.setActive(true); }

void ScreenMang::describe(hop::Fields& f) {
    f.field("time", time);
    f.field("sceneString", sceneString);
    f.field("TEXT_Loading", TEXT_Loading, hop::Access::Required);
    f.field("isDue", isDue, hop::Access::Private);
    f.field("isLdng", isLdng, hop::Access::Private);
    f.operation("loadScene", [this] { loadScene(); });
    f.operation("loadingText", [this] { loadingText(); });
}

HOPLARK_BEHAVIOUR(ScreenMang);
