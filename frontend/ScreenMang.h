#pragma once
// Runs the splash scene: waits `time` seconds, then loads `sceneString`; the loading text only
// shows up if the wait is long.

#include "platform/behaviour.h"

#include <string>

class ScreenMang : public hop::Behaviour {
public:
    float time = 0;
    std::string sceneString;
    hop::Object TEXT_Loading;

    void start() override;
    void describe(hop::Fields& f) override;

private:
    void loadScene();
    void loadingText();
};
