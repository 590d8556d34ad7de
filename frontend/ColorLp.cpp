#include "frontend/ColorLp.h"

// Asked every frame; the tween service keeps the first and drops the identical repeats.
void ColorLp::update() {
    tweens().colorTo(
        object(), {{"color", col1}, {"looptype", "pingPong"}, {"time", 5}, {"easetype", "linear"}});
}

void ColorLp::describe(hop::Fields& f) { f.field("col1", col1); }

HOPLARK_BEHAVIOUR(ColorLp);
