#pragma once
// Drifts back and forth along x for good, resting a random moment before every leg.

#include "platform/behaviour.h"

class FX_LoopMve : public hop::Behaviour {
public:
    float amnt = 0; // x travel of one sweep
    float tme = 0;  // seconds a sweep takes

    void start() override;
    void describe(hop::Fields& f) override;

private:
    float dly = 0; // drawn rest before the first sweep, 0 to 0.5 s
};
