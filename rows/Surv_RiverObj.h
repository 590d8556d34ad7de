#pragma once
// A platform of a row: glides at the speed its row gave it, jumps back to the opposite edge,
// stands still during a bonus and lights the effects of a landing.

#include "platform/behaviour.h"

class Surv_RiverObj : public hop::Behaviour {
public:
    hop::Object L_HorizReset; // the wrap markers: past one, a platform jumps to the other
    hop::Object R_HorizReset;
    bool lft = false;       // glides to the left (its row's direction)
    hop::Object flsh_Purp;  // the flash of a plain landing
    hop::Object flsh_Green; // the flashes of a perfect one
    hop::Object flsh_Crc;
    hop::Object staObj;       // its star, shown on rules::starLastDraw's share of platforms
    hop::Vec3 sped{};         // its velocity, kept while the bonus holds it still
    hop::Object brikTarg;     // where the star sits on it
    hop::Object PerfBrderObj; // the border that grows off a perfect landing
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
    // Asked every frame; an object's components come with it and go only with it.
    hop::Body* body_ = nullptr;
};
