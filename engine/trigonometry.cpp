#include "engine/trigonometry.h"

#include <cstdint>
#include <cstring>

namespace hop {

namespace {

// An angle as a quarter turn count (0..3) and a remainder in [-45, 45] degrees.
struct Reduced {
    int quarter;
    double degrees;
};

bool finite(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// Below 2^24 a float's value and every step of this reduction are exact in double: the
// quotient is an integer under 2^18 and the remainder needs at most 53 bits.
Reduced reduceSmall(double x) {
    double q = x / 90.0;
    auto n = static_cast<std::int64_t>(q < 0 ? q - 0.5 : q + 0.5);
    double r = x - static_cast<double>(n) * 90.0;
    // The rounded quotient can be one off; the remainder says so exactly.
    if (r > 45.0) {
        r -= 90.0;
        ++n;
    } else if (r < -45.0) {
        r += 90.0;
        --n;
    }
    return {static_cast<int>(((n % 4) + 4) % 4), r};
}

// From 2^24 up every float is an integer, mantissa * 2^exponent: reduced modulo 360 in
// integers.
Reduced reduceLarge(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bool negative = bits >> 31;
    int exponent = static_cast<int>((bits >> 23) & 0xff) - 150;
    std::uint64_t mantissa = (bits & 0x7fffffu) | 0x800000u;
    std::uint64_t rest = mantissa % 360;
    for (int i = 0; i < exponent; ++i) rest = (rest * 2) % 360;
    double r = static_cast<double>(rest);
    return reduceSmall(negative ? -r : r);
}

Reduced reduce(float x) {
    constexpr float kExactInDouble = 16777216.0f; // 2^24
    if (x < kExactInDouble && x > -kExactInDouble) return reduceSmall(x);
    return reduceLarge(x);
}

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Taylor polynomials for |y| <= pi/4: the first dropped term is below 1e-11 of the result,
// far under half a float's last place.
double sinKernel(double degrees) {
    double y = degrees * kRadiansPerDegree;
    double y2 = y * y;
    double p = 1.0 / 39916800.0;
    p = p * y2 - 1.0 / 362880.0;
    p = p * y2 + 1.0 / 5040.0;
    p = p * y2 - 1.0 / 120.0;
    p = p * y2 + 1.0 / 6.0;
    return y - y * y2 * p;
}

double cosKernel(double degrees) {
    double y = degrees * kRadiansPerDegree;
    double y2 = y * y;
    double p = 1.0 / 479001600.0;
    p = p * y2 - 1.0 / 3628800.0;
    p = p * y2 + 1.0 / 40320.0;
    p = p * y2 - 1.0 / 720.0;
    p = p * y2 + 1.0 / 24.0;
    p = p * y2 - 0.5;
    return 1.0 + y2 * p;
}

float quarterSine(const Reduced& r) {
    switch (r.quarter) {
    case 0:
        return static_cast<float>(sinKernel(r.degrees));
    case 1:
        return static_cast<float>(cosKernel(r.degrees));
    case 2:
        return static_cast<float>(-sinKernel(r.degrees));
    default:
        return static_cast<float>(-cosKernel(r.degrees));
    }
}

} // namespace

float sinDegrees(float degrees) {
    if (!finite(degrees)) return degrees - degrees; // NaN for infinities and NaN
    return quarterSine(reduce(degrees));
}

float cosDegrees(float degrees) {
    if (!finite(degrees)) return degrees - degrees;
    Reduced r = reduce(degrees);
    r.quarter = (r.quarter + 1) % 4; // cos x = sin(x + 90)
    return quarterSine(r);
}

} // namespace hop
