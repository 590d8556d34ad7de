#pragma once
// Drifts back and forth along x for good, resting a random moment before every leg.

#include "platform/behaviour.h"

class FX_LoopMve : public hop::Behaviour {
public:
    float amnt = 0;
    float tme = 0;

    void start() override;
    void describe(hop::Fields& f) override;

private:
    float dly = 0;
};
