#pragma once
// An entrance: shows up displaced, holds for `dly`, slides home, then shakes.

#include "platform/behaviour.h"

class MenuObjectMve : public hop::Behaviour {
public:
    float xMveAmount = 0; // it starts this far off its place and slides back
    float yMveAmount = 0;
    float mveTime = 0; // seconds of the slide
    float xShk = 0;    // the shake after it
    float yShk = 0;
    float dly = 0; // seconds before the slide

    void start() override;
    void describe(hop::Fields& f) override;

private:
    void StatAnim();
};
