/*
 * Scales a new bubble evenly by 1 to 6 and pushes it once if it has a body.
 */
#include "rows/BubbleCtrl.h"

void BubbleCtrl::start() {
    const float s = random().range(1.0f, 6.0f);
    object().setLocalScale({s, s, s});
    const float f = random().range(0.001f, 0.005f);
    if (hop::Body* body = object().body()) body->addForce({0, f});
}

void BubbleCtrl::describe(hop::Fields&) {}

HOPLARK_BEHAVIOUR(BubbleCtrl);
