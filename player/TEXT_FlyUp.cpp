#include "player/TEXT_FlyUp.h"

namespace {

constexpr float flyTme = 1.5f;

hop::TweenArgs drift(float x, float y) {
    return {{"x", x}, {"y", y}, {"time", flyTme}, {"easetype", "linear"}};
}

} // namespace

void TEXT_FlyUp::describe(hop::Fields& f) {
    f.field("flyUp", flyUp);
    f.field("flyDown", flyDown);
}

void TEXT_FlyUp::start() {
    hop::Object self = object();
    if (!flyUp && !flyDown) tweens().moveBy(self, drift(-1.5f, 1.5f));
    if (flyUp) tweens().moveBy(self, drift(0, 2));
    // With both set the later request replaces the first: the text drifts down.
    if (flyDown) tweens().moveBy(self, drift(0, -2));
    self.destroy(flyTme);
}

HOPLARK_BEHAVIOUR(TEXT_FlyUp);
