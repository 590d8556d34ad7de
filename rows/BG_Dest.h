#pragma once
// Removes its object once the player has climbed far enough above it.

#include "platform/behaviour.h"

class BG_Dest : public hop::Behaviour {
public:
    hop::Object plyr;

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;
};
