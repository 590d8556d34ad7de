#pragma once
// Removes its object `deleteTime` seconds after it starts.

#include "platform/behaviour.h"

class AutoDelete : public hop::Behaviour {
public:
    float deleteTime = 0;

    void start() override;
    void describe(hop::Fields& f) override;
};
