#pragma once
// Fades its object out after `dely`; the object stays.

#include "platform/behaviour.h"

class MyFaScript : public hop::Behaviour {
public:
    float disappearTime = 0;
    float dely = 0;

    void start() override;
    void describe(hop::Fields& f) override;
};
