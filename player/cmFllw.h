#pragma once
// The camera: once switched on, it closes a tenth of the vertical gap to the player each
// physics step.

#include "platform/behaviour.h"
#include "run/rules.h"

class cmFllw : public hop::Behaviour {
public:
    static constexpr float smthFctr = rules::cameraCatchUp; // of the gap closed per step

    hop::Object targ;                 // the player, found at start-up
    static inline bool cnFll = false; // the camera follows while true
    hop::Vec3 targPos; // where this step aims: the player's height, the camera's x and z

    void start() override;
    void fixedUpdate() override;

    void describe(hop::Fields& f) override;
    static void describeStatics(hop::Fields& f);
};
