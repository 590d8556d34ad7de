#include "frontend/ScreenMang.h"

void ScreenMang::start() {
    clock().setTargetFrameRate(600);
    invoke("loadScene", time);
    TEXT_Loading.setActive(false);
    invoke("loadingText", 5);
}

void ScreenMang::loadScene() { scene().load(sceneString); }

void ScreenMang::loadingText() { TEXT_Loading.setActive(true); }

void ScreenMang::describe(hop::Fields& f) {
    f.field("time", time);
    f.field("sceneString", sceneString);
    f.field("TEXT_Loading", TEXT_Loading, hop::Access::Required);
    f.operation("loadScene", [this] { loadScene(); });
    f.operation("loadingText", [this] { loadingText(); });
}

HOPLARK_BEHAVIOUR(ScreenMang);
