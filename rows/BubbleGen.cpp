/*
 * Adds up frame time in tmr; once that passes nxtGen, update() draws a new wait and Span() copies
 * a bubble at this object's height.
 */
#include "rows/BubbleGen.h"

namespace {
constexpr float kHalfWidth = 1.6f;
} // namespace

void BubbleGen::start() { nxtGen = static_cast<float>(random().range(0, 2)); }

void BubbleGen::update() {
    tmr += clock().deltaTime();
    if (tmr > nxtGen) {
        tmr = 0;
        // A draw of 0 releases another bubble on the next frame that takes any time.
        nxtGen = static_cast<float>(random().range(0, 4));
        Span();
    }
}

void BubbleGen::Span() {
    const float x = random().range(-kHalfWidth, kHalfWidth);
    scene().copy(prf_Bubble, {x, object().position().y, 0});
}

void BubbleGen::describe(hop::Fields& f) {
    using hop::Access;
    f.field("prf_Bubble", prf_Bubble, Access::Public);
    f.field("tmr", tmr, Access::Private);
    f.field("nxtGen", nxtGen, Access::Private);
}

HOPLARK_BEHAVIOUR(BubbleGen);
