#pragma once
// Raises its canvas group's alpha a step per frame, after `dly`, until it reaches `fdeAmnt`.

#include "platform/behaviour.h"

class UI_FdeIn : public hop::Behaviour {
public:
    float dly = 0;     // seconds before the fade starts
    float fdeAmnt = 0; // the alpha it fades up to
    float fdeRat = 0;  // alpha per frame

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    void AllwFde();

    bool canFde = false;
};
