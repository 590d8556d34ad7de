#pragma once
// An entrance: shows up displaced, holds for `dly`, slides home, then shakes.

#include "platform/behaviour.h"

class MenuObjectMve : public hop::Behaviour {
public:
    float xMveAmount = 0;
    float yMveAmount = 0;
    float mveTime = 0;
    float xShk = 0;
    float yShk = 0;
    float dly = 0;

    void start() override;
    void describe(hop::Fields& f) override;

private:
    void StatAnim();
};
