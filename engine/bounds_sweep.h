#pragma once
// The broad phase of the trigger overlaps: a sweep over boxes along the axis they spread out
// most on, listing each pair whose boxes meet. Boxes barely move between physics steps, so
// while a step lists the same objects as the last one, the sweep starts from the last
// step's order and sorting it again costs about one pass.

#include "platform/math.h"
#include "platform/object.h"

#include <cstdint>
#include <vector>

namespace hop {

struct SweepBox {
    Vec2 low, high;
};

class BoundsSweep {
public:
    // A new step's boxes, each of one object; a box's number is its place in the list.
    void clear() { boxes_.clear(); }
    void add(Object o, SweepBox box) { boxes_.push_back({o, box}); }

    // Calls `visit(i, j)` for the numbers of every two boxes that meet (edges touching
    // count), in sweep order: by the lower end along the axis, ties by number.
    template <class Visit> void forEachMeeting(Visit&& visit) {
        sort();
        for (std::size_t i = 0; i < sweep_.size(); ++i) {
            const Entry& a = sweep_[i];
            for (std::size_t j = i + 1; j < sweep_.size(); ++j) {
                const Entry& b = sweep_[j];
                if (b.lowAlong > a.highAlong) break;
                if (b.lowAcross > a.highAcross || a.lowAcross > b.highAcross) continue;
                visit(a.box, b.box);
            }
        }
    }

    // Forgets the last step's order (a new scene).
    void forget();

private:
    struct Boxed {
        Object object;
        SweepBox box;
    };
    // A box's extent along the sweep's axis and across it.
    struct Entry {
        float lowAlong, highAlong, lowAcross, highAcross;
        std::uint32_t box; // its number
    };

    void sort();
    bool sameObjectsAsLastStep() const;

    std::vector<Boxed> boxes_;
    std::vector<Entry> sweep_;        // sorted, after `sort`
    std::vector<Object> lastObjects_; // the last step's boxes' objects, by number
};

} // namespace hop
