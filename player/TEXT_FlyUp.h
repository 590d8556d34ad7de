#pragma once
// A floating text that drifts for 1.5 s and then removes itself.

#include "platform/behaviour.h"

class TEXT_FlyUp : public hop::Behaviour {
public:
    bool flyUp = false;
    bool flyDown = false;

    void start() override;
    void describe(hop::Fields& f) override;
};
