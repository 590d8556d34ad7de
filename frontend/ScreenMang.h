#pragma once
// Runs the splash scene: waits `time` seconds, or until a tap, then loads `sceneString`; the
// loading text only shows up if the wait is long. While the game service is still bringing
// the first run's seed, the load waits for it (the service bounds that wait).

#include "platform/behaviour.h"

#include <string>

class ScreenMang : public hop::Behaviour {
public:
    float time = 0;
    std::string sceneString;
    hop::Object TEXT_Loading;
    bool isDue = false;  // the splash's time is up, or a tap cut it short
    bool isLdng = false; // the next scene is on its way

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    void loadScene();
    void loadingText();
    void loadWhenReady();
};
