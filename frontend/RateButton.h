#pragma once
// The rate button: pulses until pressed once, and a press opens the store page.

#include "platform/behaviour.h"

class RateButton : public hop::Behaviour {
public:
    hop::Object Audio_Button;

    void start() override;
    void describe(hop::Fields& f) override;

    void buttonPress(); // the button's press

private:
    void Ratnow();
};
