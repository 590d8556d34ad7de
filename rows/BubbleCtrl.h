#pragma once
// Gives a new bubble a random size and a gentle push upward.

#include "platform/behaviour.h"

class BubbleCtrl : public hop::Behaviour {
public:
    void start() override;
    void describe(hop::Fields& f) override;
};
