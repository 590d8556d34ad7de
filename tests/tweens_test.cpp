/*
 * Checks the easing curves and the tween system by advancing a bare world in fixed steps and
 * comparing positions, scales, angles and colours with worked values. Curve tests call the
 * looked-up functions directly. The rest share a fixture with a world, a tween system and one
 * object at (1, 2, 3): a test makes requests, advances frames, then reads the object. The first
 * advance after an undelayed request only starts the tween and later ones move it, so a duration
 * of n frames takes 1 + n advances. Single requests run from a table of cases, while loops,
 * takeovers and endings have tests of their own.
 */
#include "engine/easing.h"
#include "engine/tweens.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace hop {

// GoogleTest finds PrintTo by argument-dependent lookup when it reports a value, so both overloads
// must stay outside the unnamed namespace below.
void PrintTo(const Vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
void PrintTo(const Color& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

namespace {

// At 300 frames a second the durations used here are whole numbers of frames: 0.1 s is 30, 0.2 s
// is 60 and 0.5 s is 150. The frame counts in the tests rest on this.
constexpr float kFrame = 1.0f / 300;
// The three coordinates differ, so a value written to the wrong axis shows up.
constexpr Vec3 kStart{1, 2, 3};

void expectNear(Vec3 actual, Vec3 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- Easing curves ---------------------------------------------------------------------------

const char* const kPublishedNames[] = {
    "linear",          "easeInQuad",     "easeOutQuad",      "easeInOutQuad", "easeInCubic",
    "easeOutCubic",    "easeInOutCubic", "easeInQuart",      "easeOutQuart",  "easeInOutQuart",
    "easeInQuint",     "easeOutQuint",   "easeInOutQuint",   "easeInSine",    "easeOutSine",
    "easeInOutSine",   "easeInExpo",     "easeOutExpo",      "easeInOutExpo", "easeInCirc",
    "easeOutCirc",     "easeInOutCirc",  "easeInBack",       "easeOutBack",   "easeInOutBack",
    "easeInElastic",   "easeOutElastic", "easeInOutElastic", "easeInBounce",  "easeOutBounce",
    "easeInOutBounce", "spring"};

TEST(Easing, EveryPublishedCurveIsKnownAndExactAtBothEnds) {
    for (const char* name : kPublishedNames) {
        SCOPED_TRACE(name);
        EasingCurve curve = findEasingCurve(name);
        // ASSERT leaves the test here, so a missing curve is reported and not called through a
        // null pointer.
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve(0.0f), 0.0f);
        EXPECT_EQ(curve(1.0f), 1.0f);
    }
    // With every listed name found above, the equal count also catches a curve added to the table
    // but not to this list.
    EXPECT_EQ(easingCurves().size(), std::size(kPublishedNames));
}

TEST(Easing, NamesIgnoreCaseAndUnknownNamesFindNothing) {
    EXPECT_EQ(findEasingCurve("EASEOUTEXPO"), findEasingCurve("easeOutExpo"));
    EXPECT_EQ(findEasingCurve("easeOutWobble"), nullptr);
}

struct CurvePoint {
    const char* name;
    float progress;
    float expected;
};

class EasingMidpoints : public ::testing::TestWithParam<CurvePoint> {};

TEST_P(EasingMidpoints, FollowThePublishedFormula) {
    const CurvePoint& p = GetParam();
    EasingCurve curve = findEasingCurve(p.name);
    ASSERT_NE(curve, nullptr);
    EXPECT_NEAR(curve(p.progress), p.expected, 1e-5f);
}

// Values worked out by hand from the formulas: easeInOutQuad at 0.25 is 2 * 0.25^2 = 0.125, and
// easeInOutCubic at 0.75 is 1 - 4 * 0.25^3 = 0.9375. An in curve and its out curve mirror each
// other, so at 0.5 their values add up to 1, as 0.25 and 0.75 do for the quads. The back and
// elastic curves leave the range 0 to 1 on the way.
INSTANTIATE_TEST_SUITE_P(
    Curves, EasingMidpoints,
    ::testing::Values(
        CurvePoint{"linear", 0.3f, 0.3f}, CurvePoint{"easeInQuad", 0.5f, 0.25f},
        CurvePoint{"easeOutQuad", 0.5f, 0.75f}, CurvePoint{"easeInOutQuad", 0.25f, 0.125f},
        CurvePoint{"easeInCubic", 0.5f, 0.125f}, CurvePoint{"easeOutCubic", 0.5f, 0.875f},
        CurvePoint{"easeInOutCubic", 0.75f, 0.9375f}, CurvePoint{"easeInQuart", 0.5f, 0.0625f},
        CurvePoint{"easeOutQuart", 0.5f, 0.9375f}, CurvePoint{"easeInOutQuart", 0.25f, 0.03125f},
        CurvePoint{"easeInQuint", 0.5f, 0.03125f}, CurvePoint{"easeOutQuint", 0.5f, 0.96875f},
        CurvePoint{"easeInOutQuint", 0.5f, 0.5f}, CurvePoint{"easeInSine", 0.5f, 0.29289322f},
        CurvePoint{"easeOutSine", 0.5f, 0.70710678f},
        CurvePoint{"easeInOutSine", 0.25f, 0.14644661f}, CurvePoint{"easeInExpo", 0.5f, 0.03125f},
        CurvePoint{"easeOutExpo", 0.5f, 0.96875f}, CurvePoint{"easeInOutExpo", 0.25f, 0.015625f},
        CurvePoint{"easeInCirc", 0.5f, 0.13397460f}, CurvePoint{"easeOutCirc", 0.5f, 0.86602540f},
        CurvePoint{"easeInOutCirc", 0.5f, 0.5f}, CurvePoint{"easeInBack", 0.5f, -0.0876975f},
        CurvePoint{"easeOutBack", 0.5f, 1.0876975f}, CurvePoint{"easeInOutBack", 0.5f, 0.5f},
        CurvePoint{"easeInElastic", 0.5f, -0.015625f},
        CurvePoint{"easeOutElastic", 0.5f, 1.015625f}, CurvePoint{"easeInOutElastic", 0.5f, 0.5f},
        CurvePoint{"easeInBounce", 0.5f, 0.234375f}, CurvePoint{"easeOutBounce", 0.5f, 0.765625f},
        CurvePoint{"easeInOutBounce", 0.25f, 0.1171875f}));

// ---- Requests --------------------------------------------------------------------------------

class TweenTest : public ::testing::Test {
protected:
    TweenTest() { object.setPosition(kStart); }

    // Tween phases of frames; the first is the phase of the frame the requests were made in.
    void frames(int count) {
        for (int i = 0; i < count; ++i) tweens.advance(kFrame);
    }

    World world;
    // Built from `world`, so it must be declared after it. Members are destroyed in reverse order,
    // so the tween system also goes before the world it refers to.
    TweenSystem tweens{world};
    Object object = world.create("o");
};

// One request on an object standing at (1, 2, 3), and what a part of it reads some frames on.
struct RuleCase {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    void (*prepare)(World&, Object);
    void (*request)(Tweens&, Object);
    // Counts the starting frame as well: 151 means the start plus 150 steps, which is 0.5 s of
    // tween time.
    int frames;
    Vec3 (*read)(Object);
    Vec3 expected;
    float tolerance; // 0 when the value must be exact
};

void asItStands(World&, Object) {}
Vec3 position(Object o) { return o.position(); }
Vec3 scale(Object o) { return o.localScale(); }
Vec3 angles(Object o) { return o.localEulerAngles(); }

// TweenTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class TweenRules : public TweenTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(TweenRules, ReachTheirState) {
    const RuleCase& c = GetParam();
    // Preparation must come before the request, since the cases expect the tween to work from the
    // prepared rotation, scale or parent.
    c.prepare(world, object);
    c.request(tweens, object);
    frames(c.frames);
    if (c.tolerance == 0)
        EXPECT_EQ(c.read(object), c.expected);
    else
        expectNear(c.read(object), c.expected, c.tolerance);
}

const RuleCase kRuleCases[] = {
    {"DefaultTimeIsOneSecond",
     asItStands,
     [](Tweens& t, Object o) {
         t.moveBy(o, {{"y", 2}});
     },
     301,
     position,
     {1, 4, 3},
     0},
    {"DefaultCurveIsEaseOutExpo",
     asItStands,
     [](Tweens& t, Object o) {
         // No time and no easetype are given. After 150 of the 300 steps progress is 0.5, where
         // easeOutExpo gives 0.96875, so y reads 2 + 2 * 0.96875 = 3.9375.
         t.moveBy(o, {{"y", 2}});
     },
     151,
     position,
     {1, 2 + 2 * 0.96875f, 3},
     1e-5f},
    {"MoveByFollowsTheObjectsRotation",
     [](World&, Object o) {
         // Turned by 90 degrees about z, the object's own x axis points along world y, so a move
         // of 1 in x raises y from 2 to 3.
         o.setLocalEulerAngles({0, 0, 90});
     },
     [](Tweens& t, Object o) {
         t.moveBy(o, {{"x", 1}, {"time", 0.5}});
     },
     151,
     position,
     {1, 3, 3},
     1e-5f},
    {"MoveByCountsWorldUnitsUnderAScaledParent",
     [](World& w, Object o) {
         // Parenting is expected to leave the world position at (1, 2, 3). The move then ends at x
         // = 2; counted in the parent's doubled units it would end at 3.
         Object parent = w.create("parent");
         parent.setLocalScale({2, 2, 2});
         parent.setPosition({10, 0, 0});
         o.setParent(parent);
     },
     [](Tweens& t, Object o) {
         t.moveBy(o, {{"x", 1}, {"time", 0.5}});
     },
     151,
     position,
     {2, 2, 3},
     1e-5f},
    {"ScaleByMultipliesNamedAxes",
     [](World&, Object o) {
         o.setLocalScale({2, 3, 4});
     },
     [](Tweens& t, Object o) {
         // Factors apply to the current scale: 2 * 2 = 4 and 3 * 0.5 = 1.5, while z is not named
         // and stays 4.
         t.scaleBy(o, {{"x", 2}, {"y", 0.5}, {"time", 0.1}});
     },
     31,
     scale,
     {4, 1.5f, 4},
     0},
    // Exactly the target, though 1.3 + (0.42 - 1.3) rounds to 0.41999996 in floats.
    {"ScaleToKeepsAbsentAxes",
     [](World&, Object o) {
         o.setLocalScale({1.3f, 3, 4});
     },
     [](Tweens& t, Object o) {
         t.scaleTo(o, {{"x", 0.42}, {"time", 0.1}});
     },
     31,
     scale,
     {0.42f, 3, 4},
     0},
    {"RotateByCountsFullTurns",
     [](World&, Object o) {
         o.setLocalEulerAngles({0, 0, 10});
     },
     [](Tweens& t, Object o) {
         // The amount is in turns of 360 degrees: 10 + 2 * 360 = 730. The angle is read back
         // unwrapped, so both turns stay visible.
         t.rotateBy(o, {{"z", 2}, {"time", 0.1}});
     },
     31,
     angles,
     {0, 0, 730},
     0},
    {"RotateToTakesDegrees",
     [](World&, Object o) {
         o.setLocalEulerAngles({5, 0, 10});
     },
     [](Tweens& t, Object o) {
         // Unlike rotateBy, the value is an absolute angle in degrees, and the x angle of 5 is
         // kept because only z is named.
         t.rotateTo(o, {{"z", 45}, {"time", 0.1}});
     },
     31,
     angles,
     {5, 0, 45},
     0},
    {"MoveToReachesAWorldPointUnderAParent",
     [](World& w, Object o) {
         Object parent = w.create("parent");
         parent.setPosition({10, 0, 0});
         // With the parent both shifted and turned, local and world coordinates differ on more
         // than one axis, so the target is reached only if it is taken as a world point. The
         // conversion rounds, hence the tolerance.
         parent.setLocalEulerAngles({0, 0, 30});
         o.setParent(parent);
     },
     [](Tweens& t, Object o) {
         t.moveTo(o, {{"position", Vec3{3, 4, 5}}, {"time", 0.1}});
     },
     31,
     position,
     {3, 4, 5},
     1e-5f},
    {"MoveToKeepsAbsentAxes",
     asItStands,
     [](Tweens& t, Object o) {
         t.moveTo(o, {{"x", 7}, {"time", 0.1}});
     },
     31,
     position,
     {7, 2, 3},
     0},
    {"TimeZeroShowsTheStartOnItsFirstFrame", asItStands,
     [](Tweens& t, Object o) {
         // Even a tween without duration spends its first frame at the start. The next case runs
         // one frame more and finds it at the end.
         t.moveTo(o, {{"y", 9}, {"time", 0}});
     },
     1, position, kStart, 0},
    {"TimeZeroShowsTheEndOnTheNextFrame",
     asItStands,
     [](Tweens& t, Object o) {
         t.moveTo(o, {{"y", 9}, {"time", 0}});
     },
     2,
     position,
     {1, 9, 3},
     0},
    {"DelayHoldsTheStart", asItStands,
     [](Tweens& t, Object o) {
         // The delay takes 150 steps after the frame of the request, so frame 151 is the one the
         // tween starts in and nothing has moved yet.
         t.moveBy(o, {{"x", 1}, {"time", 0.5}, {"delay", 0.5}, {"easetype", "linear"}});
     },
     151, position, kStart, 0},
    {"DelayThenRuns",
     asItStands,
     [](Tweens& t, Object o) {
         // 151 frames reach the start of the tween, and the other 75 are half of its 150 steps: x
         // = 1 + 0.5.
         t.moveBy(o, {{"x", 1}, {"time", 0.5}, {"delay", 0.5}, {"easetype", "linear"}});
     },
     226,
     position,
     {1.5f, 2, 3},
     1e-5f},
};

INSTANTIATE_TEST_SUITE_P(Rules, TweenRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Timing ----------------------------------------------------------------------------------

// Frame times summed in floats fall short of a second at some rates and overshoot at others.
class TweenTiming : public TweenTest, public ::testing::WithParamInterface<int> {
protected:
    void framesAtRate(int count) {
        for (int i = 0; i < count; ++i) tweens.advance(1.0f / GetParam());
    }
};

TEST_P(TweenTiming, ASecondOfDurationEndsOnTheSecondsLastFrame) {
    const int rate = GetParam();
    tweens.moveBy(object, {{"x", 1}, {"easetype", "linear"}});
    // One starting frame and rate - 1 steps, a single step short of the second. At 50 frames a
    // second the linear tween stands at 49/50, x = 1.98, and must still be running.
    framesAtRate(1 + rate - 1);
    EXPECT_LT(object.position().x, 2.0f);
    EXPECT_EQ(tweens.runningCount(), 1u);
    framesAtRate(1);
    EXPECT_EQ(object.position(), (Vec3{2, 2, 3}));
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_P(TweenTiming, ASecondOfDelayEndsOnTheSecondsLastFrame) {
    const int rate = GetParam();
    tweens.moveTo(object, {{"x", 5}, {"time", 0}, {"delay", 1}});
    // A tween that ended its delay a frame early would already show x = 5 here, and one that ended
    // it a frame late would still show 1 after the next frame.
    framesAtRate(1 + rate); // the tween starts in the last of these
    EXPECT_EQ(object.position(), kStart);
    framesAtRate(1);
    EXPECT_EQ(object.position(), (Vec3{5, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, TweenTiming, ::testing::Values(50, 60, 100, 300, 600));

// ---- Loops -----------------------------------------------------------------------------------

TEST_F(TweenTest, PingPongGoesOutAndBackForever) {
    tweens.moveBy(object,
                  {{"x", 1}, {"time", 0.5}, {"easetype", "linear"}, {"looptype", "pingPong"}});
    frames(1 + 150);
    EXPECT_EQ(object.position().x, 2.0f);
    // The way back begins with no idle frame at the far end: 30 of 150 steps give 2 - 0.2 = 1.8.
    frames(30);
    EXPECT_NEAR(object.position().x, 1.8f, 1e-5f);
    frames(120);
    EXPECT_EQ(object.position().x, 1.0f);
    frames(150);
    EXPECT_EQ(object.position().x, 2.0f);
    EXPECT_EQ(tweens.runningCount(), 1u);
}

TEST_F(TweenTest, PingPongWaitsItsDelayBeforeEveryLeg) {
    tweens.moveBy(object, {{"x", 1},
                           {"time", 0.5},
                           {"delay", 0.2},
                           {"easetype", "linear"},
                           {"looptype", "pingPong"}});
    frames(1 + 60); // waits 0.2 s, starts
    EXPECT_EQ(object.position().x, 1.0f);
    frames(150); // out
    EXPECT_EQ(object.position().x, 2.0f);
    frames(60); // rests 0.2 s at the far end
    EXPECT_EQ(object.position().x, 2.0f);
    // Half of the 150 steps back, so x is midway between 2 and 1.
    frames(75);
    EXPECT_NEAR(object.position().x, 1.5f, 1e-5f);
    frames(75);
    EXPECT_EQ(object.position().x, 1.0f);
    frames(60); // rests again before going out
    EXPECT_EQ(object.position().x, 1.0f);
    // The rest is over after exactly 60 frames, so one more must already move the object.
    frames(1);
    EXPECT_GT(object.position().x, 1.0f);
}

TEST_F(TweenTest, LoopRestartsFromTheStart) {
    tweens.moveBy(object, {{"x", 1}, {"time", 0.5}, {"easetype", "linear"}, {"looptype", "loop"}});
    frames(1 + 150);
    EXPECT_EQ(object.position().x, 2.0f);
    // The jump back to the start takes no frame of its own: the first frame after the end already
    // shows step 1 of 150. That leaves 149 steps to the next end.
    frames(1);
    EXPECT_NEAR(object.position().x, 1.0f + 1.0f / 150, 1e-5f);
    frames(149);
    EXPECT_EQ(object.position().x, 2.0f);
}

// ---- Like tweens on one object ---------------------------------------------------------------

TEST_F(TweenTest, IdenticalRequestIsDroppedAndTheRunningOneGoesOn) {
    tweens.moveBy(object, {{"y", 1}, {"time", 1}, {"easetype", "linear"}});
    frames(1 + 150);
    // Same keys and values in another order, the time as a double: still the same request.
    tweens.moveBy(object, {{"easetype", "linear"}, {"time", 1.0}, {"y", 1}});
    // The first tween ends here, 300 steps after its start. Had the repeat restarted it, it would
    // still be running after these frames, short of its goal.
    frames(150);
    EXPECT_EQ(object.position().y, 3.0f);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_F(TweenTest, DifferentRequestTakesOverFromTheCurrentState) {
    tweens.moveBy(object, {{"y", 1}, {"time", 1}, {"easetype", "linear"}});
    frames(1 + 149);
    // The running one makes one more step, to 2.5, in the phase the new one starts in.
    tweens.moveBy(object, {{"y", 1}, {"time", 0.5}, {"easetype", "linear"}});
    // The extra frame starts the new tween from 2.5, and its 150 steps add 1 to that, giving 3.5.
    // The replaced tween adds nothing more; otherwise y would go further.
    frames(1 + 150);
    EXPECT_NEAR(object.position().y, 3.5f, 1e-5f);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_F(TweenTest, TheLaterOfTwoRequestsInOneFrameRuns) {
    tweens.moveBy(object, {{"y", 2}, {"time", 1.5}, {"easetype", "linear"}});
    tweens.moveBy(object, {{"y", -2}, {"time", 1.5}, {"easetype", "linear"}});
    // Only the second request counts: 2 - 2 = 0. The first alone would end at 4, and both together
    // at 2.
    frames(1 + 450);
    EXPECT_EQ(object.position().y, 0.0f);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_F(TweenTest, ADelayedRequestTakesOverOnlyWhenItStarts) {
    tweens.scaleBy(object, {{"x", 0.5}, {"time", 0.2}, {"easetype", "linear"}});
    tweens.scaleBy(object, {{"x", 2}, {"time", 0.2}, {"delay", 0.1}, {"easetype", "linear"}});
    // The first tween is halfway from 1 to 0.5, at 0.75. The second one's delay of 30 frames ends
    // in this same frame, so 0.75 is the scale it doubles: 1.125 halfway and 1.5 at its end.
    frames(1 + 30);
    EXPECT_NEAR(object.localScale().x, 0.75f, 1e-5f);
    frames(30);
    EXPECT_NEAR(object.localScale().x, 1.125f, 1e-5f);
    frames(30);
    EXPECT_NEAR(object.localScale().x, 1.5f, 1e-5f);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_F(TweenTest, DifferentKindsAndFormsRunSideBySide) {
    // The two tweens of each pair name different axes, so both results survive only if a tween
    // leaves alone the axes it was not given.
    tweens.scaleBy(object, {{"x", 2}, {"time", 0.5}});
    tweens.scaleTo(object, {{"y", 3}, {"time", 0.5}});
    tweens.moveBy(object, {{"x", 1}, {"time", 0.5}});
    tweens.moveTo(object, {{"z", 7}, {"time", 0.5}});
    frames(1 + 150);
    EXPECT_EQ(object.localScale(), (Vec3{2, 3, 1}));
    EXPECT_EQ(object.position(), (Vec3{2, 2, 7}));
    tweens.rotateBy(object, {{"z", 1}, {"time", 0.5}});
    tweens.rotateTo(object, {{"x", 45}, {"time", 0.5}});
    frames(1 + 150);
    EXPECT_EQ(object.localEulerAngles(), (Vec3{45, 0, 360}));
}

TEST_F(TweenTest, IdenticalRepeatsOfAPingPongKeepTheFirstSwing) {
    // The object's data owns the sprite; the assignment yields that pointer, and the reference
    // stays good while the data keeps it.
    Sprite& sprite = *(world.data(object)->sprite = std::make_unique<Sprite>());
    sprite.color = {1, 1, 1, 1};
    const Color target{0, 0, 1, 1};
    auto ask = [&] {
        tweens.colorTo(
            object,
            {{"color", target}, {"looptype", "pingPong"}, {"time", 5}, {"easetype", "linear"}});
    };
    // The request is repeated before every frame of the 5 s swing. If a repeat restarted the
    // tween, the colour would never get as far as the target.
    for (int i = 0; i < 1 + 1500; ++i) {
        ask();
        tweens.advance(kFrame);
    }
    EXPECT_EQ(sprite.color, target);
    // The way back takes another 1500 frames under the same repeats and must end on the first
    // colour, not on one picked up midway.
    for (int i = 0; i < 1500; ++i) {
        ask();
        tweens.advance(kFrame);
    }
    EXPECT_EQ(sprite.color, (Color{1, 1, 1, 1}));
}

// ---- Moves that share the object -------------------------------------------------------------

TEST_F(TweenTest, MoveByAddsToWhatOtherMoversDo) {
    tweens.moveBy(object, {{"x", 1}, {"time", 1}, {"easetype", "linear"}});
    frames(1 + 150);
    // Shifts y halfway through. The tween must add its steps to the current position: one that
    // wrote start plus progress would put y back to 2.
    object.setPosition(object.position() + Vec3{0, 5, 0}); // a body carrying it, say
    frames(150);
    EXPECT_EQ(object.position(), (Vec3{2, 7, 3}));
}

TEST_F(TweenTest, MoveByTurnsWithAnObjectThatTurnsWhileMoving) {
    tweens.moveBy(object, {{"x", 2}, {"time", 1}, {"easetype", "linear"}});
    frames(1 + 150);
    // The first half moved 1 unit along world x, to (2, 2, 3). After the turn the object's x axis
    // points along world y, so the remaining unit goes there and the end is (2, 3, 3), not (3, 2,
    // 3).
    object.setLocalEulerAngles({0, 0, 90});
    frames(150);
    expectNear(object.position(), {2, 3, 3}, 1e-5f);
}

TEST_F(TweenTest, ShakeMovesTheObjectAndEndsWhereItBegan) {
    tweens.shakePosition(object, {{"x", 0.5}, {"y", 0.25}, {"time", 0.3}, {"easetype", "linear"}});
    frames(1);
    float farthest = 0;
    // The shake lasts 90 steps. These 89 are checked one by one against the amounts asked for, and
    // the 90th, after the loop, must put the object back exactly.
    for (int i = 0; i < 89; ++i) {
        frames(1);
        Vec3 d = object.position() - kStart;
        EXPECT_LE(std::fabs(d.x), 0.5f);
        EXPECT_LE(std::fabs(d.y), 0.25f);
        EXPECT_EQ(d.z, 0.0f);
        farthest = std::max(farthest, d.length());
    }
    // Without this a shake that never moved the object would pass the bounds above.
    EXPECT_GT(farthest, 0.1f);
    frames(1);
    EXPECT_EQ(object.position(), kStart);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

// ---- Colours ---------------------------------------------------------------------------------

TEST_F(TweenTest, FadeChangesOnlyTheSpritesAlpha) {
    Sprite& sprite = *(world.data(object)->sprite = std::make_unique<Sprite>());
    sprite.color = {0.2f, 0.4f, 0.6f, 1};
    tweens.fadeTo(object, {{"a", 0}, {"time", 0.5}, {"easetype", "linear"}});
    // 75 of 150 steps is half of the fade, so alpha is 0.5.
    frames(1 + 75);
    EXPECT_NEAR(sprite.color.a, 0.5f, 1e-5f);
    frames(75);
    EXPECT_EQ(sprite.color, (Color{0.2f, 0.4f, 0.6f, 0}));
}

TEST_F(TweenTest, ColourOfAnObjectWithoutRendererPaintsItsDescendants) {
    Object child = world.create("child", object);
    Object grandchild = world.create("grandchild", child);
    Sprite& sprite = *(world.data(child)->sprite = std::make_unique<Sprite>());
    // The grandchild hangs below a child that has a sprite of its own, so this also shows that the
    // painting does not stop at the first renderer it meets. Sprites and texts are both covered.
    Text& text = *(world.data(grandchild)->text = std::make_unique<Text>());
    text.color = {0, 0, 0, 1};
    const Color target{1, 0, 0, 0.5f};
    tweens.colorTo(object, {{"color", target}, {"time", 0.5}});
    frames(1 + 150);
    EXPECT_EQ(sprite.color, target);
    EXPECT_EQ(text.color, target);
}

TEST_F(TweenTest, ColourOfAnObjectWithItsOwnRendererLeavesItsChildrenAlone) {
    Sprite& own = *(world.data(object)->sprite = std::make_unique<Sprite>());
    Object spark = world.create("spark", object);
    Sprite& sparkSprite = *(world.data(spark)->sprite = std::make_unique<Sprite>());
    const Color sparkColour{0.3f, 0.9f, 0.4f, 1};
    sparkSprite.color = sparkColour;
    tweens.colorTo(object, {{"color", Color{1, 0, 0, 0.5f}}, {"time", 0.5}});
    frames(1 + 150);
    // Here the colour goes to the object's own sprite, and the child below it must keep the colour
    // it had.
    EXPECT_EQ(own.color, (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(sparkSprite.color, sparkColour);
}

// ---- Ends of tweens --------------------------------------------------------------------------

TEST_F(TweenTest, TweensOfADeadObjectAreDroppedSilently) {
    Object other = world.create("other");
    tweens.moveBy(object, {{"x", 1}});
    // Still waiting out its delay when the object dies, while the tween above is already moving,
    // so both states are covered.
    tweens.moveBy(other, {{"x", 1}, {"delay", 0.5}});
    frames(2);
    object.destroy();
    other.destroy();
    world.removeDestroyed(world.time());
    // `object` is now a handle to something already removed. A request made through it must
    // neither fail nor stay behind as a running tween.
    tweens.moveBy(object, {{"x", 1}});
    frames(1);
    EXPECT_EQ(tweens.runningCount(), 0u);
}

TEST_F(TweenTest, ClearDropsEveryTween) {
    tweens.moveBy(object, {{"x", 1}, {"time", 0.1}});
    frames(1);
    // The delay lasts 15 frames, so this tween is still waiting when clear() comes, with the move
    // already running and the rotation requested but not yet started.
    tweens.scaleBy(object, {{"x", 2}, {"time", 0.1}, {"delay", 0.05}});
    frames(1);
    tweens.rotateBy(object, {{"z", 1}});
    tweens.clear();
    EXPECT_EQ(tweens.runningCount(), 0u);
    Vec3 before = object.position();
    // Long enough for the move, and for the scaling with its delay, to have finished had either
    // survived: the scaling would need about 46 frames.
    frames(60);
    EXPECT_EQ(object.position(), before);
    EXPECT_EQ(object.localScale(), (Vec3{1, 1, 1}));
}

} // namespace
} // namespace hop
