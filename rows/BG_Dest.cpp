#include "rows/BG_Dest.h"
#include "run/tags.h"

namespace {
constexpr float kDistanceBelowPlayer = 13.0f;
} // namespace

void BG_Dest::start() { plyr = scene().findWithTag(tags::player); }

void BG_Dest::update() {
    // Once the player is gone nothing is removed any more.
    if (!plyr) return;
    if (plyr.position().y - object().position().y > kDistanceBelowPlayer) object().destroy();
}

void BG_Dest::describe(hop::Fields& f) { f.field("plyr", plyr, hop::Access::Private); }

HOPLARK_BEHAVIOUR(BG_Dest);
