#pragma once
// A platform of a row: glides at the speed its row gave it, jumps back to the opposite edge,
// stands still during a bonus and lights the effects of a landing.

#include "platform/behaviour.h"

class Surv_RiverObj : public hop::Behaviour {
public:
    hop::Object L_HorizReset;
    hop::Object R_HorizReset;
    bool lft = false;
    hop::Object flsh_Purp;
    hop::Object flsh_Green;
    hop::Object flsh_Crc;
    hop::Object staObj;
    hop::Vec3 sped{};
    hop::Object brikTarg;
    hop::Object PerfBrderObj;
    // The platform's art: the landing squash plays on it, not on the platform, so the
    // trigger volume keeps its size.
    hop::Object brikSpr;
    // Raised by the player's landing, consumed here: the flash follows the landing the player
    // scored, not a second judgement that would depend on which contact hook ran first.
    bool isLndd = false;
    bool isPerf = false; // that landing was centred

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;

private:
    void hideEffects();
    void placeStar();
    void wrap();
    [[gnu::noinline]] void jumpTo(float x);
    void freezeOrResume();
    void showLanding(bool centred);

    hop::KeptPosition leftEdge_, rightEdge_; // the reset markers, read every frame
};
