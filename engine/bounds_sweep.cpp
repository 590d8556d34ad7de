/*
 * Prepares the ordered list that forEachMeeting scans: it picks an axis, refills each entry's
 * extents from its box and sorts. The order and the object list carry over between steps until
 * `forget` drops them.
 */
#include "engine/bounds_sweep.h"

#include "engine/nearly_sorted.h"

namespace hop {

namespace {

// Box2D's b2Min and b2Max, term for term: which of two equal zeros or a NaN comes out
// decides the axis exactly as before.
float lesser(float a, float b) { return a < b ? a : b; }
float greater(float a, float b) { return a > b ? a : b; }

} // namespace

void BoundsSweep::forget() {
    boxes_.clear();
    sweep_.clear();
    lastObjects_.clear();
}

// Order matters too: entries refer to boxes by number, so the same objects listed differently
// count as a change.
bool BoundsSweep::sameObjectsAsLastStep() const {
    if (boxes_.size() != lastObjects_.size()) return false;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (!(boxes_[i].object == lastObjects_[i])) return false;
    return true;
}

void BoundsSweep::sort() {
    Vec2 low, high; // of the lower corners
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const Vec2 at = boxes_[i].box.low;
        if (i == 0) low = high = at;
        low = {lesser(low.x, at.x), lesser(low.y, at.y)};
        high = {greater(high.x, at.x), greater(high.y, at.y)};
    }
    // Lower corners spread over 10 in x and 4 in y give a sweep along x; equal spreads also choose
    // x.
    const bool upward = high.y - low.y > high.x - low.x;
    auto fill = [&](Entry& e) {
        const SweepBox& b = boxes_[e.box].box;
        e.lowAlong = upward ? b.low.y : b.low.x;
        e.highAlong = upward ? b.high.y : b.high.x;
        e.lowAcross = upward ? b.low.x : b.low.y;
        e.highAcross = upward ? b.high.x : b.high.y;
    };
    if (sameObjectsAsLastStep()) {
        for (Entry& e : sweep_) fill(e); // in the last step's order
    } else {
        sweep_.resize(boxes_.size());
        for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
            sweep_[i].box = i;
            fill(sweep_[i]);
        }
        lastObjects_.resize(boxes_.size());
        for (std::size_t i = 0; i < boxes_.size(); ++i) lastObjects_[i] = boxes_[i].object;
    }
    // Breaking ties by number keeps the visiting order independent of the order the sort started
    // from.
    sortNearlySorted(sweep_, [](const Entry& a, const Entry& b) {
        if (a.lowAlong != b.lowAlong) return a.lowAlong < b.lowAlong;
        return a.box < b.box;
    });
}

} // namespace hop
