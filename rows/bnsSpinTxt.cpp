#include "rows/bnsSpinTxt.h"

namespace {
// Per frame, not per second: the scroll speed follows the frame rate.
constexpr float kStepPerFrame = 0.2f;
} // namespace

void bnsSpinTxt::update() {
    const hop::Vec3 bottom = btmPosit.position();
    const hop::Vec3 next = hop::moveTowards(object().position(), bottom, kStepPerFrame);
    object().setPosition(next);
    if (next == bottom) object().setPosition(topPosit.position());
}

void bnsSpinTxt::describe(hop::Fields& f) {
    f.field("topPosit", topPosit, hop::Access::Public);
    f.field("btmPosit", btmPosit, hop::Access::Public);
}

HOPLARK_BEHAVIOUR(bnsSpinTxt);
