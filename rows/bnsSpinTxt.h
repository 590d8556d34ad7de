#pragma once
// Scrolls its text from the top marker down to the bottom marker, over and over.

#include "platform/behaviour.h"

class bnsSpinTxt : public hop::Behaviour {
public:
    hop::Object topPosit;
    hop::Object btmPosit;

    void update() override;
    void describe(hop::Fields& f) override;
};
