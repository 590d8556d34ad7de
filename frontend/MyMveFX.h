#pragma once
// Moves its object by an offset once, at start.

#include "platform/behaviour.h"

class MyMveFX : public hop::Behaviour {
public:
    float xMveAmnt = 0; // one move by this much
    float yMveAmnt = 0;
    float tme = 0; // over this many seconds

    void start() override;
    void describe(hop::Fields& f) override;
};
