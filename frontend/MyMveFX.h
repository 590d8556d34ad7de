#pragma once
// Moves its object by an offset once, at start.

#include "platform/behaviour.h"

class MyMveFX : public hop::Behaviour {
public:
    float xMveAmnt = 0;
    float yMveAmnt = 0;
    float tme = 0;

    void start() override;
    void describe(hop::Fields& f) override;
};
