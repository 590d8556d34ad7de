#pragma once
// Sine and cosine of angles in degrees, the same to the bit in every build: the standard
// libraries' sinf and cosf differ in the last place between glibc and musl, and the
// simulation's state (transforms, easing curves, trigger volumes) depends on them. The
// angle is reduced exactly in degrees, then a fixed polynomial is evaluated in double with
// only + - * /, and the result rounded once to float.

namespace hop {

float sinDegrees(float degrees);
float cosDegrees(float degrees);

} // namespace hop
