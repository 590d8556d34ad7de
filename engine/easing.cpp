/*
 * Computes easing curves as stateless functions and lists them in one table by name. Each entry
 * wraps its formula in `exactEnds`, which answers 0 or 1 itself at and beyond the ends. Many Out
 * curves are the In curve turned round, and the InOut curves join two halves that meet at 0.5.
 * Lookups return plain function pointers into this set.
 */
#include "engine/easing.h"

#include "engine/trigonometry.h"

#include <array>
#include <cctype>
#include <cmath>

namespace hop {

namespace {

// The curves as published, for progress strictly between 0 and 1. Several of them only come
// close to 0 or 1 at the ends in float arithmetic, so `exactEnds` pins the ends.

float linear(float t) { return t; }

// Power is a template argument so that each exponent is a function of its own, fit for the table.
// For example, powerIn<3>(0.5) is 0.125.
template <int Power> float powerIn(float t) {
    float r = 1;
    for (int i = 0; i < Power; ++i) r *= t;
    return r;
}
template <int Power> float powerOut(float t) { return 1 - powerIn<Power>(1 - t); }
// Each half is powerIn at double speed and half height: with Power 2, 0.25 gives 0.5 squared over
// 2, or 0.125, and 0.75 gives 0.875.
template <int Power> float powerInOut(float t) {
    if (t < 0.5f) return powerIn<Power>(2 * t) / 2;
    return 1 - powerIn<Power>(2 - 2 * t) / 2;
}

float sineIn(float t) { return 1 - cosDegrees(90 * t); }
float sineOut(float t) { return sinDegrees(90 * t); }
float sineInOut(float t) { return (1 - cosDegrees(180 * t)) / 2; }

// Just above 0 this is about 2^-10, or 0.001, rather than 0, one of the gaps that `exactEnds`
// closes.
float expoIn(float t) { return std::exp2(10 * t - 10); }
float expoOut(float t) { return 1 - std::exp2(-10 * t); }
float expoInOut(float t) {
    if (t < 0.5f) return std::exp2(20 * t - 10) / 2;
    return (2 - std::exp2(10 - 20 * t)) / 2;
}

// The root needs t within -1 to 1, and `exactEnds` keeps it there. At 0.6 the result is 1 - 0.8,
// or 0.2.
float circIn(float t) { return 1 - std::sqrt(1 - t * t); }
float circOut(float t) { return std::sqrt(1 - (t - 1) * (t - 1)); }
float circInOut(float t) {
    if (t < 0.5f) return (1 - std::sqrt(1 - 4 * t * t)) / 2;
    float u = 2 - 2 * t;
    return (1 + std::sqrt(1 - u * u)) / 2;
}

constexpr float kBackOvershoot = 1.70158f;
// Negative until t passes about 0.63, where the bracket changes sign: 0.5 gives about -0.088.
// Users of the back curves must accept values outside 0 to 1.
float backIn(float t) { return t * t * ((kBackOvershoot + 1) * t - kBackOvershoot); }
float backOut(float t) { return 1 - backIn(1 - t); }
float backInOut(float t) {
    constexpr float s = kBackOvershoot * 1.525f;
    if (t < 0.5f) {
        float u = 2 * t;
        return u * u * ((s + 1) * u - s) / 2;
    }
    // u runs from -1 to 0 here. At -1 the bracket is -1, giving (-1 + 2) / 2 = 0.5, where the
    // first half ends.
    float u = 2 * t - 2;
    return (u * u * ((s + 1) * u + s) + 2) / 2;
}

// Period 0.3 (0.45 for the two-sided curve) and amplitude 1, as published.
float elasticOut(float t) {
    // The quarter-period shift starts the wave at -90 degrees, so the curve begins at -1 + 1 = 0.
    // At 0.15 the wave peaks and the result is about 1.35.
    constexpr float period = 0.3f;
    return std::exp2(-10 * t) * sinDegrees((t - period / 4) * 360 / period) + 1;
}
float elasticIn(float t) { return 1 - elasticOut(1 - t); }
float elasticInOut(float t) {
    constexpr float period = 0.45f;
    // u goes from -1 to 1 so that both halves share one wave. At u = 0 the wave is -1, and both
    // formulas give 0.5.
    float u = 2 * t - 1;
    float wave = sinDegrees((u - period / 4) * 360 / period);
    if (u < 0) return -0.5f * std::exp2(10 * u) * wave;
    return 0.5f * std::exp2(-10 * u) * wave + 1;
}

float bounceOut(float t) {
    // k is 2.75 squared, so the first arc reaches 1 at t = 1 / 2.75. Each later arc is centred by
    // its subtraction and raised to touch 1 at its edges: the second spans 0.5 / 2.75 either side,
    // giving 0.25 + 0.75.
    constexpr float k = 7.5625f;
    if (t < 1 / 2.75f) return k * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return k * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return k * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return k * t * t + 0.984375f;
}
float bounceIn(float t) { return 1 - bounceOut(1 - t); }
float bounceInOut(float t) {
    if (t < 0.5f) return (1 - bounceOut(1 - 2 * t)) / 2;
    return (1 + bounceOut(2 * t - 1)) / 2;
}

// Overshoots and settles like a damped spring; the (1 - t) factor lands it on 1.
float spring(float t) { return 1 - cosDegrees(450 * t) * std::exp(-4 * t) * (1 - t); }

// The curve is a template argument, so the wrapped version is still a plain function pointer.
template <EasingCurve Curve> float exactEnds(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return Curve(t);
}

// Every new entry needs the `exactEnds` wrapper to land on its target, and a name that differs by
// more than case, since the search stops at the first match.
constexpr std::array kCurves{
    NamedEasingCurve{"linear", exactEnds<linear>},
    NamedEasingCurve{"easeInQuad", exactEnds<powerIn<2>>},
    NamedEasingCurve{"easeOutQuad", exactEnds<powerOut<2>>},
    NamedEasingCurve{"easeInOutQuad", exactEnds<powerInOut<2>>},
    NamedEasingCurve{"easeInCubic", exactEnds<powerIn<3>>},
    NamedEasingCurve{"easeOutCubic", exactEnds<powerOut<3>>},
    NamedEasingCurve{"easeInOutCubic", exactEnds<powerInOut<3>>},
    NamedEasingCurve{"easeInQuart", exactEnds<powerIn<4>>},
    NamedEasingCurve{"easeOutQuart", exactEnds<powerOut<4>>},
    NamedEasingCurve{"easeInOutQuart", exactEnds<powerInOut<4>>},
    NamedEasingCurve{"easeInQuint", exactEnds<powerIn<5>>},
    NamedEasingCurve{"easeOutQuint", exactEnds<powerOut<5>>},
    NamedEasingCurve{"easeInOutQuint", exactEnds<powerInOut<5>>},
    NamedEasingCurve{"easeInSine", exactEnds<sineIn>},
    NamedEasingCurve{"easeOutSine", exactEnds<sineOut>},
    NamedEasingCurve{"easeInOutSine", exactEnds<sineInOut>},
    NamedEasingCurve{"easeInExpo", exactEnds<expoIn>},
    NamedEasingCurve{"easeOutExpo", exactEnds<expoOut>},
    NamedEasingCurve{"easeInOutExpo", exactEnds<expoInOut>},
    NamedEasingCurve{"easeInCirc", exactEnds<circIn>},
    NamedEasingCurve{"easeOutCirc", exactEnds<circOut>},
    NamedEasingCurve{"easeInOutCirc", exactEnds<circInOut>},
    NamedEasingCurve{"easeInBack", exactEnds<backIn>},
    NamedEasingCurve{"easeOutBack", exactEnds<backOut>},
    NamedEasingCurve{"easeInOutBack", exactEnds<backInOut>},
    NamedEasingCurve{"easeInElastic", exactEnds<elasticIn>},
    NamedEasingCurve{"easeOutElastic", exactEnds<elasticOut>},
    NamedEasingCurve{"easeInOutElastic", exactEnds<elasticInOut>},
    NamedEasingCurve{"easeInBounce", exactEnds<bounceIn>},
    NamedEasingCurve{"easeOutBounce", exactEnds<bounceOut>},
    NamedEasingCurve{"easeInOutBounce", exactEnds<bounceInOut>},
    NamedEasingCurve{"spring", exactEnds<spring>},
};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // hold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// The span views a table that lives as long as the program, so callers may keep it.
std::span<const NamedEasingCurve> easingCurves() { return kCurves; }

EasingCurve findEasingCurve(std::string_view name) {
    for (const NamedEasingCurve& c : kCurves)
        if (sameIgnoringCase(c.name, name)) return c.curve;
    return nullptr;
}

float easeOutExpo(float progress) { return exactEnds<expoOut>(progress); }

} // namespace hop
