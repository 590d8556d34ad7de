/*
 * Eases the camera's height towards the player while the static cnFll is set; start() clears it,
 * so a new camera stands still.
 */
#include "player/cmFllw.h"
#include "run/tags.h"

#include <algorithm>

using hop::Access;

void cmFllw::describe(hop::Fields& f) {
    f.field("targ", targ);
    f.field("targPos", targPos, Access::Private);
}

void cmFllw::describeStatics(hop::Fields& f) { f.field("cnFll", cnFll, Access::Private); }

void cmFllw::start() {
    cnFll = false;
    targ = scene().findWithTag(tags::player);
}

void cmFllw::fixedUpdate() {
    if (!cnFll || !targ) return;
    hop::Vec3 at = object().position();
    // Keeping the camera's own x and z leaves a purely vertical gap.
    targPos = {at.x, targ.position().y, at.z};
    float factor = std::clamp(smthFctr, 0.0f, 1.0f);
    object().setPosition(at + (targPos - at) * factor);
}

HOPLARK_BEHAVIOUR(cmFllw);
