#pragma once
// The music switch: stores the choice in "Mus_Status" and shows the matching label.

#include "platform/behaviour.h"

class MusicTitleBtn_Steam : public hop::Behaviour {
public:
    hop::Object thisMus; // replaced by the object tagged "GameMusic" shortly after start
    hop::Object txt_On;
    hop::Object txt_Off;
    hop::Object SFX_Btnprs;

    void start() override;
    void describe(hop::Fields& f) override;

    void switched(); // the button's press

private:
    void userCouldChange();
    void lookMusic();
    void setMusicOn(bool on);

    bool couldAdjustVal = false;
};
