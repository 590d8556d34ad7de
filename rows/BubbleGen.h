#pragma once
// Releases a bubble every few whole seconds from a random point across the view.

#include "platform/behaviour.h"

class BubbleGen : public hop::Behaviour {
public:
    hop::Object prf_Bubble;
    float tmr = 0;    // seconds since the last bubble
    float nxtGen = 0; // seconds until the next

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    void Span();
};
