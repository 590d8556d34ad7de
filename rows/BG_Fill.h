#pragma once
// Draws the background on up to the top of the view. The run adds one section per section
// climbed, and the view can reach past the newest one: an upside-down section's volume sits
// at its top, the bonus climb outruns the signals, and a tall screen sees further up. The
// fill shows the next sections' art above the newest, turned as they will be, without
// volumes, so the rules' sections and their count stay as they are.

#include "platform/behaviour.h"

#include <vector>

class BG_Fill : public hop::Behaviour {
public:
    hop::Object appMngr;            // the run manager's object: the newest section
    hop::Object cam;                // the camera whose view is filled
    std::vector<hop::Object> fills; // section art without volumes, placed from the bottom up
    int shwn = 0;                   // how many fills the last frame placed

    void update() override;
    void describe(hop::Fields& f) override;
};
