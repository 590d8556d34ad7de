#pragma once
// Cues around a run: a hint until the first hop, then, once the run is over, a game-over or a
// new-best label on the title panel, and the run's HUD put away so that the panel's scores
// never slide over it. It only shows and hides objects.

#include "platform/behaviour.h"

#include <vector>

class RnCueTxt : public hop::Behaviour {
public:
    hop::Object txt_Hnt;          // "Tap to hop"
    hop::Object txt_GmeOvr;       // shown after a run that did not beat the best
    hop::Object txt_NewBst;       // shown after a run that beat it
    std::vector<hop::Object> hud; // the run's score, best and gauge: hidden once it is over

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    int bstAtStrt = 0;  // the best score when the run began
    hop::Object plyr;   // the object tagged "Player", found in the first frame
    float strtY = 0;    // where it stood then: a hop lifts it off
    bool hsHpd = false; // the first hop has been made
    bool hsShwnEnd = false;
};
