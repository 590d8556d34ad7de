#pragma once
// A picked-up star flying to the bonus gauge; when it arrives the gauge rises.

#include "platform/behaviour.h"

class StaAdd : public hop::Behaviour {
public:
    hop::Object mveTarg; // the marker at the gauge, found at start-up
    float mveTme = 0;    // flight time
    hop::Object SFX_StaAdd;
    hop::Object Sta; // the gauge's star icon, found at start-up

    void plySFX();

    void start() override;
    void describe(hop::Fields& f) override;
};
