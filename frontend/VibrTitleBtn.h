#pragma once
// The vibration switch beside the music switch: stores the choice under prefKeys::vibration
// and shows the matching label. Off until switched on.

#include "platform/behaviour.h"

class VibrTitleBtn : public hop::Behaviour {
public:
    hop::Object txt_On;
    hop::Object txt_Off;
    hop::Object SFX_Btnprs;

    void start() override;
    void describe(hop::Fields& f) override;

    void switched(); // the button's press

private:
    void userCouldChange();
    void lookVibration();
    void show(bool on);

    bool couldAdjustVal = false;
};
