#pragma once
// The easing curves of tweens, by their published names (linear, easeInQuad, easeOutExpo, ...).
// Each maps progress 0 to exactly 0 and progress 1 to exactly 1, so a tween ends on its target.

#include <span>
#include <string_view>

namespace hop {

using EasingCurve = float (*)(float progress);

struct NamedEasingCurve {
    std::string_view name;
    EasingCurve curve;
};

std::span<const NamedEasingCurve> easingCurves();

// The curve of that name, case ignored; null when there is none.
EasingCurve findEasingCurve(std::string_view name);

// The curve a request gets when it names none.
float easeOutExpo(float progress);

} // namespace hop
