#pragma once
// Swings its colour to `col1` and back, 5 s each way, for as long as it exists.

#include "platform/behaviour.h"

class ColorLp : public hop::Behaviour {
public:
    hop::Color col1;

    void update() override;
    void describe(hop::Fields& f) override;
};
