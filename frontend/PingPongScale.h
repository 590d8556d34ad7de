#pragma once
// Pulses its scale for good, starting after `delay`.

#include "platform/behaviour.h"

class PingPongScale : public hop::Behaviour {
public:
    float xScale = 0;
    float yScale = 0;
    float speed = 0; // seconds per leg
    float delay = 0;

    void start() override;
    void describe(hop::Fields& f) override;

private:
    void startScaling();
};
