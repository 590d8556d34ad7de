// The player character, the camera follow and the score effects, run headless on a small
// field (one platform, one hazard, a star, a background volume, the gauge marker) and on
// the real game scene.

#include "player/DethSwp.h"
#include "player/FrgContr.h"
#include "player/cmFllw.h"
#include "rows/Surv_RiverObj.h"
#include "run/AppManager.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using hop::Object;
using hop::Touch;
using hop::TouchPhase;
using hop::Vec2;
using hop::Vec3;
using hop::test::HeadlessGame;

namespace {

constexpr const char* fieldFixture = "tests/scenes/player_field.json";
// Seconds from a hop until the next tap is accepted. Tests that hop twice wait at least this long
// in between, or the second tap would be dropped.
constexpr float hopLock = 0.5f; // jmpTme 0.4 + 0.1 in the fixture and the game
// The sound strings are compared whole with entries of the game's call log, so they must match the
// verb, the path and the spacing exactly.
constexpr const char* hopSound = "play sounds/hop.ogg";
constexpr const char* landSound = "play sounds/land.ogg";
constexpr const char* deathSound = "play sounds/death.ogg";
constexpr const char* starSound = "play sounds/star.ogg";

// Advances whole frames until the given time has passed. The small slack absorbs rounding in the
// summed frame times: 0.3 s at 300 frames a second is 90 frames, and a sum of 0.2999999 must not
// add a 91st.
void runFor(HeadlessGame& game, double seconds) {
    const double until = game.engine().time() + seconds - 1e-6;
    while (game.engine().time() < until) game.frame();
}

// Counts by exact name, so a test can tell one spawned effect from two. A lookup by name would
// hide a duplicate.
int countNamed(HeadlessGame& game, const std::string& name) {
    int n = 0;
    game.world().forEachInHierarchy([&](Object, const hop::ObjectData& d) { n += d.name == name; });
    return n;
}

// The log is held in a local so that both iterators come from the same list.
long soundCount(const HeadlessGame& game, const std::string& call) {
    auto calls = game.calls("sound");
    return std::count(calls.begin(), calls.end(), call);
}

// The field: the player floats at (0, 10) without gravity until a test places it.
class PlayerField : public ::testing::Test {
protected:
    // Frames are much shorter than a physics step here, so a wait that ends on a condition stops
    // close to the moment it came true.
    PlayerField() : game(fieldFixture) { game.setFrameRate(300); }

    Object obj(const char* name) { return game.find(name); }
    Object player() { return obj("Player"); }
    // This and body() dereference what they find without a check, so call them only while the
    // player exists. After a death, test player() first.
    FrgContr& frog() { return *game.behaviour<FrgContr>("Player"); }
    hop::Body& body() { return *player().body(); }

    // Sets the velocity as well as the position: without a third argument the object is brought to
    // rest. Gravity is left as it was, so a test that wants a fall sets gravityScale itself. An
    // object without a body is just moved.
    void place(const char* name, Vec3 at, Vec2 velocity = {}) {
        Object o = obj(name);
        o.setPosition(at);
        if (hop::Body* b = o.body()) b->setVelocity(velocity);
    }
    void touches(std::vector<Touch> list) { game.engine().input().setTouches(std::move(list)); }
    // Waits on a static flag, so it tells of a landing only when the flag was still false before
    // the call. Returns false if none came within the limit.
    bool runUntilLanded() {
        return game.runUntil([] { return AppManager::chkScre; }, 300);
    }

    HeadlessGame game;
};

// ---- Landing ------------------------------------------------------------------------------

struct LandingCase {
    const char* name;
    float offset; // player x - platform x as it falls
    int score;
    bool perfect;
};

// GoogleTest prints a parameter through this operator when a case fails. Without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LandingCase& c) { return out << c.name; }

class PlayerLanding : public PlayerField, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(PlayerLanding, ScoresSnapsAndShowsTexts) {
    const LandingCase& c = GetParam();
    // The platform stands at x 0, so the offset is also the player's x. The start at z 0.4 lets
    // the check of z 0 further down prove that a landing sets the depth too.
    place("Player", {c.offset, 0.6f, 0.4f});
    body().gravityScale = 1;
    ASSERT_TRUE(runUntilLanded());

    EXPECT_EQ(AppManager::curScre, c.score);
    // The distance is kept without its sign, so a landing 0.05 to the left and one 0.05 to the
    // right are judged alike.
    EXPECT_FLOAT_EQ(frog().hitXpositDiff, std::fabs(c.offset));
    // One number per landing: the perfect text alone, or the one-point text alone.
    EXPECT_EQ(countNamed(game, "Txt_1pt"), c.perfect ? 0 : 1);
    EXPECT_EQ(countNamed(game, "Txt_Perf"), c.perfect ? 1 : 0);
    if (!c.perfect) {
        // The one-point text appears 0.3 to the right of where the player came down: x 0.6 for an
        // offset of 0.3, x 0.25 for -0.05.
        EXPECT_FLOAT_EQ(obj("Txt_1pt").position().x, c.offset + 0.3f);
    }
    EXPECT_EQ(soundCount(game, landSound), 1);

    Vec3 at = player().position();
    // A perfect landing pulls the player onto the platform's centre, so -0.049 becomes 0. At -0.05
    // it stays where it came down.
    EXPECT_FLOAT_EQ(at.x, c.perfect ? 0.0f : c.offset);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_FLOAT_EQ(at.z, 0.0f);
    // Gravity is off while it rests, and the platform has moved to another layer. A platform that
    // was not landed on keeps the layer "Default", as the rising test checks.
    EXPECT_EQ(body().gravityScale, 0.0f);
    EXPECT_EQ(obj("Platform").layer(), "BrickIgnore");
}

// The "+N" figures in every text of an object and its children; `numbers` counts them.
int shownPoints(HeadlessGame& game, std::uint32_t index, int& numbers) {
    hop::World& world = game.world();
    // An index without live data counts as no points, which also ends the walk down that branch.
    const hop::ObjectData* d = world.data(world.handle(index));
    if (!d) return 0;
    int sum = 0;
    if (d->text) {
        const std::string& t = d->text->text;
        // Reads the digits after a plus sign and then searches on from the next character. "+3"
        // adds 3 and counts one number; "+1 +2" also adds 3 but counts two.
        for (std::size_t at = t.find('+'); at != std::string::npos; at = t.find('+', at + 1)) {
            sum += std::atoi(t.c_str() + at + 1);
            ++numbers;
        }
    }
    for (std::uint32_t child : d->children) sum += shownPoints(game, child, numbers);
    return sum;
}

// Checks the sum and the count together. A "+1" beside a "+2" would show the right total for a
// perfect landing, and the count of one rules that out.
TEST_P(PlayerLanding, ItsOneFeedbackNumberIsThePointsScoredAndAPerfectOneChimes) {
    const LandingCase& c = GetParam();
    place("Player", {c.offset, 0.6f, 0.4f});
    body().gravityScale = 1;
    ASSERT_TRUE(runUntilLanded());
    int shown = 0, numbers = 0;
    // Starts from the root objects, because shownPoints goes down into the children itself.
    // Looking at children here as well would count their numbers twice.
    for (std::uint32_t root : game.world().roots()) {
        Object o = game.world().handle(root);
        if (o.name() == "Txt_1pt" || o.name() == "Txt_Perf")
            shown += shownPoints(game, root, numbers);
    }
    EXPECT_EQ(shown, c.score);
    EXPECT_EQ(numbers, 1); // one landing, one number
    EXPECT_EQ(soundCount(game, "play sounds/perfect.ogg"), c.perfect ? 1 : 0);
}

// The cases sit on both sides of the limit of 0.05, which is itself outside: 0.049 scores 3 and
// snaps, while exactly 0.05 scores 1.
INSTANTIATE_TEST_SUITE_P(Offsets, PlayerLanding,
                         ::testing::Values(LandingCase{"Centre", 0.0f, 3, true},
                                           LandingCase{"JustInsideLeft", -0.049f, 3, true},
                                           LandingCase{"EdgeRight", 0.05f, 1, false},
                                           LandingCase{"EdgeLeft", -0.05f, 1, false},
                                           LandingCase{"OffCentre", 0.3f, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A landing buzzes briefly and a death for longer, only once the player has switched it on:
// absent (a first start), off, or a value of a later version is no vibration.
TEST_F(PlayerField, VibratesOnALandingAndLongerOnADeathOnlyWhenSwitchedOn) {
    // An empty value leaves the key unset, which is not the same as storing 0. The 7 shows that
    // the setting is compared with 1 and not just taken as true when it isn't zero.
    const std::optional<int> stored[] = {std::nullopt, 0, 1, 7};
    for (std::optional<int> value : stored) {
        SCOPED_TRACE(value ? std::to_string(*value) : "absent");
        // Every value gets a game of its own, so one run's vibrations can't show up in the next.
        // The fixture's own game is not advanced in this test.
        HeadlessGame one(fieldFixture);
        one.setFrameRate(300);
        // Stored before the first frame of this game, so that the landing and the death both
        // happen with the setting in place.
        if (value) one.prefs().setInt("Vib_Status", *value);
        Object frogObject = one.find("Player");
        frogObject.setPosition({0.3f, 0.6f, 0.4f});
        frogObject.body()->gravityScale = 1;
        ASSERT_TRUE(one.runUntil([] { return AppManager::chkScre; }, 300));
        // Puts the landed player just inside the right bound at 3 with a speed of 1, so it crosses
        // after about a tenth of a second and dies at the side.
        frogObject.setPosition({2.9f, 0.6f, 0});
        frogObject.body()->setVelocity({1, 0});
        ASSERT_TRUE(one.runUntil([] { return AppManager::hsDied; }, 150));
        one.frame();
        // The list is compared in order and in full: the landing's 15 comes before the death's
        // 200, and a third call would fail the test.
        const std::vector<std::string> expected =
            value == 1 ? std::vector<std::string>{"vibrate 15", "vibrate 200"}
                       : std::vector<std::string>{};
        EXPECT_EQ(one.calls("haptics"), expected);
    }
}

TEST_F(PlayerField, RidesAMovingPlatformSquashesAndHopsStraightUp) {
    place("Platform", {0, 0}, {1, 0});
    // Starts to the right of the platform because the platform moves right at speed 1 during the
    // fall and has to be underneath when the player arrives.
    place("Player", {0.6f, 0.6f});
    body().gravityScale = 1;
    ASSERT_TRUE(runUntilLanded());
    EXPECT_EQ(body().velocity(), (Vec2{1, 0}));

    // Measured after the landing, so a snap to the centre can't disturb it. From here on the gap
    // stays the same only if both move at the same speed.
    const float gap = player().position().x - obj("Platform").position().x;
    runFor(game, 0.3);
    EXPECT_NEAR(player().position().x - obj("Platform").position().x, gap, 1e-4);
    // By 0.3 s after the landing the squash must be over, with the player back at its resting
    // scale of 0.63 and the platform at 1.
    EXPECT_NEAR(player().localScale().x, 0.63f, 1e-4);
    EXPECT_NEAR(player().localScale().y, 0.63f, 1e-4);
    EXPECT_NEAR(obj("Platform").localScale().x, 1.0f, 1e-4);
    EXPECT_NEAR(obj("Platform").localScale().y, 1.0f, 1e-4);

    runFor(game, hopLock);
    game.tap();
    game.frame();
    // The push takes effect in a physics step and not in the frame of the tap, so the test waits
    // for upward speed before it reads the sideways one. The platform's speed of 1 must be gone by
    // then.
    ASSERT_TRUE(game.runUntil([&] { return body().velocity().y > 0; }, 20));
    EXPECT_EQ(body().velocity().x, 0.0f);
}

// Landing depends on how the platform was entered. A rule that looked only for overlap with a
// player at rest would score here, since the player ends up still and inside the volume.
TEST_F(PlayerField, APlatformEnteredWhileRisingIsNotLandedOn) {
    place("Player", {0, -0.6f}, {0, 2});
    ASSERT_TRUE(game.runUntil([&] { return player().position().y > 0; }, 300));
    body().setVelocity({0, 0}); // stops inside the volume: the contact stays, no new entry
    runFor(game, 0.3);
    EXPECT_FALSE(AppManager::chkScre);
    EXPECT_EQ(AppManager::curScre, 0);
    EXPECT_EQ(obj("Platform").layer(), "Default");
}

// The riding rule runs during the bonus too, which keeps the entry rules out of the way here.
struct RidingCase {
    const char* name;
    Vec2 platform;
    Vec2 playerBefore;
    Vec2 playerAfter;
};

std::ostream& operator<<(std::ostream& out, const RidingCase& c) { return out << c.name; }

class PlayerRiding : public PlayerField, public ::testing::WithParamInterface<RidingCase> {};

TEST_P(PlayerRiding, TakesThePlatformsVelocityOnlyFromRest) {
    const RidingCase& c = GetParam();
    // Runs one frame before the state is set by hand, so that the first frame's work is done and
    // can't overwrite it.
    game.frame();
    frog().cnLnd = false; // it has landed on this platform already and rides it
    place("Platform", {0, 0}, c.platform);
    place("Player", {0, 0}, c.playerBefore);
    runFor(game, 0.05);
    // The speed is taken over as a whole or not at all. A player drifting at 0.2 keeps its 0.2 on
    // a platform moving at 1, and a platform that only rises at 0.3 passes nothing on.
    EXPECT_EQ(body().velocity(), c.playerAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, PlayerRiding,
    ::testing::Values(RidingCase{"RestOnMovingPlatform", {-1, 0}, {0, 0}, {-1, 0}},
                      RidingCase{"PlatformWithoutSidewaysSpeed", {0, 0.3f}, {0, 0}, {0, 0}},
                      RidingCase{"PlayerAlreadyMoving", {1, 0}, {0.2f, 0}, {0.2f, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Hazards and side bounds --------------------------------------------------------------

struct HazardCase {
    const char* name;
    float playerY;
    Vec2 playerVelocity;
    Vec2 hazardVelocity; // the hazard stands at y -5
    bool dies;
};

std::ostream& operator<<(std::ostream& out, const HazardCase& c) { return out << c.name; }

class PlayerHazard : public PlayerField, public ::testing::WithParamInterface<HazardCase> {};

TEST_P(PlayerHazard, KillsOnlyWhenFallenOntoFromAbove) {
    const HazardCase& c = GetParam();
    place("Player", {0, c.playerY}, c.playerVelocity);
    place("Hazard", {0, -5}, c.hazardVelocity);
    game.frame();
    // Makes sure the hop flag is up beforehand. Otherwise finding it down after the death would
    // prove nothing.
    ASSERT_TRUE(FrgContr::cnJmp);
    bool died = game.runUntil([] { return AppManager::hsDied; }, 300);
    EXPECT_EQ(died, c.dies);
    // In the cases that survive, the wait simply runs out, and the player must still be there at
    // the end of it.
    if (!c.dies) {
        EXPECT_TRUE(player());
        return;
    }
    // A hazard death takes the hop flag down. The scene tests below read the same flag to tell
    // this death from one at a side.
    EXPECT_FALSE(FrgContr::cnJmp);
    EXPECT_EQ(soundCount(game, deathSound), 1);
    EXPECT_EQ(body().velocity(), (Vec2{0, 0}));
    EXPECT_EQ(body().gravityScale, 0.0f);
    // The two waits add up to 0.23 s and so bracket the shrink of 0.21 s: still there at 0.19 s,
    // gone by the end.
    runFor(game, 0.19);
    EXPECT_TRUE(player()) << "shrinks for 0.21 s before it goes";
    runFor(game, 0.04);
    EXPECT_FALSE(player());
}

// What counts is the motion relative to the hazard. A player falling at 2 onto a still hazard and
// a still player above one rising at 2 both close in at 2 from above and die. In the other three
// the player moves up at 2 relative to the hazard, even when it starts above its centre.
INSTANTIATE_TEST_SUITE_P(
    Entries, PlayerHazard,
    ::testing::Values(HazardCase{"FallingOntoIt", -3.9f, {0, -2}, {0, 0}, true},
                      HazardCase{"StillWhileItRisesUnder", -3.9f, {0, 0}, {0, 2}, true},
                      HazardCase{"RisingThroughIt", -6.5f, {0, 2}, {0, 0}, false},
                      HazardCase{"RisingAboveItsCentre", -4.7f, {0, 2}, {0, 0}, false},
                      HazardCase{"ItComesDownFromAbove", -6.5f, {0, 0}, {0, -2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SideCase {
    const char* name;
    float x;
    float velocityX;
    bool dies;
};

std::ostream& operator<<(std::ostream& out, const SideCase& c) { return out << c.name; }

class PlayerSide : public PlayerField, public ::testing::WithParamInterface<SideCase> {};

TEST_P(PlayerSide, DiesOnlyBeyondABound) {
    const SideCase& c = GetParam(); // bounds at x -3 and 3
    // The height of 10 keeps the player away from the platform and the hazard, so a death here can
    // only come from a side bound.
    place("Player", {c.x, 10}, {c.velocityX, 0});
    bool died = game.runUntil([] { return AppManager::hsDied; }, 150);
    EXPECT_EQ(died, c.dies);
    // A survivor sits exactly on the bound at 3 or -3, so the comparison has to be strict: on the
    // line is still inside.
    if (!c.dies) return;
    EXPECT_FALSE(player()) << "gone at the end of the frame of its death";
    EXPECT_EQ(soundCount(game, deathSound), 1);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PlayerSide,
                         ::testing::Values(SideCase{"CarriedPastRight", 2.9f, 1, true},
                                           SideCase{"CarriedPastLeft", -2.9f, -1, true},
                                           SideCase{"ExactlyOnRight", 3, 0, false},
                                           SideCase{"ExactlyOnLeft", -3, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rule keeps its frame: the player object goes at once. What shows is a copy of the bird
// carried on past the edge and down over 0.3 s, with the ring of a star it had just taken.
TEST_F(PlayerField, ASideDeathSweepsACopyOfTheBirdOffWithTheRingOfAStarJustTaken) {
    // Moves the player by position from y 2 to 3.8 in steps of 0.03, small enough that it can't
    // jump over the star at y 3.
    for (int i = 0; i <= 60; ++i) { // up through the star at (-1.5, 3)
        place("Player", {-1.5f, 2 + 0.03f * static_cast<float>(i)});
        game.frame();
    }
    ASSERT_EQ(countNamed(game, "Prf_StrObj"), 1);
    Object ring = game.find("Prf_StrObj");
    // Goes on at the same height, 0.1 inside the left bound and at speed 1, so the death follows
    // while the star's ring is still in the scene.
    place("Player", {-2.9f, 3.8f}, {-1, 0});
    ASSERT_TRUE(game.runUntil([] { return AppManager::hsDied; }, 150));
    ASSERT_EQ(countNamed(game, "Part_DethSwp"), 1);
    Object sweep = game.find("Part_DethSwp");
    const Vec3 start = sweep.position();
    EXPECT_NEAR(start.x, -3.0f, 0.05f); // where it crossed the bound
    // The ring becomes a child of the copy, and that is what makes it travel and disappear with
    // it.
    EXPECT_TRUE(ring.parent() == sweep);
    const Vec3 ringStart = ring.position();
    game.frame();
    EXPECT_FALSE(player());

    runFor(game, 0.2);
    ASSERT_TRUE(sweep);
    EXPECT_LT(sweep.position().x, start.x - 0.05f); // on past the left edge
    EXPECT_LT(sweep.position().y, start.y - 0.5f);  // and down the rapids
    // Compares distances travelled and not positions, because the ring keeps its own offset from
    // the bird.
    EXPECT_NEAR(ring.position().x - ringStart.x, sweep.position().x - start.x, 1e-4f);
    EXPECT_LT(game.behaviour<DethSwp>("Part_DethSwp")->art.sprite()->color.a, 1.0f);
    // Brings the total just past the 0.3 s of the sweep. An object handle turns false once its
    // object is destroyed, so the handles taken earlier can be tested directly.
    runFor(game, 0.12);
    EXPECT_FALSE(sweep);
    EXPECT_FALSE(ring) << "the ring goes with the bird";
}

// ---- The hop ------------------------------------------------------------------------------

TEST_F(PlayerField, AHopIsOneForcePushFromRest) {
    // Starts with a speed of (1.5, -0.5) so that the hop has something to cancel. If it were
    // merely added to, the sideways check below would find 1.5.
    place("Player", {0, 10}, {1.5f, -0.5f});
    game.frame();
    game.tap();
    game.frame();
    // These effects belong to the frame of the tap itself. The speed follows with the next physics
    // step.
    EXPECT_FALSE(FrgContr::cnJmp);
    EXPECT_TRUE(AppManager::addRw);
    EXPECT_EQ(frog().jmpCntr, 1);
    EXPECT_EQ(body().gravityScale, 2.5f);
    EXPECT_EQ(soundCount(game, hopSound), 1);

    // One step of force * step / mass, less one step of gravity; an impulse would be 50 x.
    ASSERT_TRUE(game.runUntil([&] { return body().velocity().y > 0; }, 20));
    const float step = game.engine().projectSettings().physicsStep;
    const float gravity = -game.engine().projectSettings().gravity.y;
    // The speed after one step is step * (force / mass - 2.5 * gravity), where 2.5 is the gravity
    // scale the hop has just set. Both terms act in the same step, so leaving out gravity would
    // give a slightly higher figure.
    EXPECT_NEAR(body().velocity().y, step * (FrgContr::jmpFrce.y / body().mass - 2.5f * gravity),
                1e-3);
    EXPECT_EQ(body().velocity().x, 0.0f);

    runFor(game, 0.3);
    // In the air the bird settles at a stretched shape that differs from its resting 0.63 in width
    // and height, while its depth is left alone.
    EXPECT_NEAR(player().localScale().x, 0.86f, 1e-4);
    EXPECT_NEAR(player().localScale().y, 0.81f, 1e-4);
    EXPECT_NEAR(player().localScale().z, 0.63f, 1e-4);
}

TEST_F(PlayerField, TheLockDropsTapsUntilJmpTmePlusATenth) {
    game.tap();
    game.frame();
    ASSERT_EQ(frog().jmpCntr, 1);
    frog().isStndng = true; // as if it had landed at once: only the lock holds it back
    // Stops 0.02 s before the lock opens. The tap made here must be dropped and not saved up: the
    // flag is up again once the lock ends, and the count is still 1.
    runFor(game, hopLock - 0.02);
    game.tap();
    game.frame();
    EXPECT_EQ(frog().jmpCntr, 1);
    EXPECT_FALSE(FrgContr::cnJmp);
    runFor(game, 0.02);
    EXPECT_TRUE(FrgContr::cnJmp);
    game.tap();
    game.frame();
    EXPECT_EQ(frog().jmpCntr, 2);
    EXPECT_EQ(soundCount(game, hopSound), 2);
}

// A hop needs two things, an open lock and a player that stands. Here the lock is open and only
// the standing is missing.
TEST_F(PlayerField, AHopStartsOnlyFromAStandingPlayer) {
    game.tap();
    game.frame();
    ASSERT_EQ(frog().jmpCntr, 1);
    runFor(game, hopLock + 0.02);
    ASSERT_TRUE(FrgContr::cnJmp) << "the lock is open, but the player is still in the air";
    game.tap();
    game.frame();
    EXPECT_EQ(frog().jmpCntr, 1);
    EXPECT_EQ(soundCount(game, hopSound), 1);

    // Down onto the platform: standing again, it hops.
    place("Player", {0, 0.6f});
    // No gravity is set for this fall, because the hop has left it on and place() doesn't change
    // it.
    ASSERT_TRUE(runUntilLanded());
    game.tap();
    game.frame();
    EXPECT_EQ(frog().jmpCntr, 2);
}

TEST_F(PlayerField, OneHopEndsInOneLanding) {
    place("Player", {0.3f, 0.6f});
    body().gravityScale = 1;
    ASSERT_TRUE(runUntilLanded());
    game.frame();
    // An offset of 0.3 is worth one point, so each new landing in this test shows as a step of one
    // in the score.
    ASSERT_EQ(AppManager::curScre, 1);
    // Parted from the platform and back on it without a hop: not a new landing.
    for (int i = 0; i < 3; ++i) {
        place("Player", {0.3f, 0.6f});
        body().gravityScale = 1;
        runFor(game, 0.4);
    }
    EXPECT_EQ(AppManager::curScre, 1);
    EXPECT_EQ(soundCount(game, landSound), 1);

    place("Player", {0.3f, 0.0f});
    body().gravityScale = 0; // back at rest on it
    // Waits at rest on the platform before the tap, so that the hop is not held back by the lock.
    runFor(game, hopLock);
    game.tap();
    // Onto the row above: a landing anew.
    bool raised = false;
    EXPECT_TRUE(game.runUntil(
        [&] {
            // Falling speed first appears just past the top of the hop. The platform is then moved
            // once to 0.3 below the player, so it is entered from above. Without the raised flag
            // it would follow the player down in every later frame.
            if (!raised && body().velocity().y < 0) { // at the top of the hop
                raised = true;
                place("Platform", {0.0f, player().position().y - 0.3f});
            }
            return AppManager::curScre == 2;
        },
        600))
        << "a hop lands anew";
    // Back down onto the row it left: it falls past.
    runFor(game, hopLock);
    game.tap();
    // Ends on the first sign of either outcome, the player's death or a change of score. The check
    // after it then tells which of the two it was.
    game.runUntil([&] { return !player() || AppManager::curScre != 2; }, 600);
    EXPECT_EQ(AppManager::curScre, 2) << "the row it left scored again";
}

TEST_F(PlayerField, ADyingPlayerNeitherLandsNorPicksStarsNorDiesTwice) {
    place("Player", {0, -3.9f}, {0, -2});
    ASSERT_TRUE(game.runUntil([] { return AppManager::hsDied; }, 300));
    // With the flag taken down, a second death would show as the flag going up again.
    AppManager::hsDied = false; // taken up, as the run manager would
    const Vec3 at = player().position();
    place("Platform", at); // a platform glides into it while it shrinks
    place("Star", {at.x, at.y + 0.1f, 0});
    game.frame();
    // Both frames fall within the 0.21 s of the shrink, so the player is still in the scene and
    // could still meet the platform, the star and the bound at 3.
    place("Player", {3.5f, at.y, 0}); // and carries it past the side
    game.frame();
    EXPECT_EQ(AppManager::curScre, 0);
    EXPECT_TRUE(obj("Star"));
    EXPECT_FALSE(AppManager::hsDied);
    EXPECT_EQ(soundCount(game, deathSound), 1);
}

struct InputCase {
    const char* name;
    std::vector<TouchPhase> touches;
    bool keyQ;
    int hops;
};

std::ostream& operator<<(std::ostream& out, const InputCase& c) { return out << c.name; }

class PlayerInput : public PlayerField, public ::testing::WithParamInterface<InputCase> {};

TEST_P(PlayerInput, OnlyANewFirstTouchOrQHops) {
    const InputCase& c = GetParam();
    std::vector<Touch> list;
    // The touch ids follow the order of the list, 0 and then 1, so the first phase of a case
    // belongs to the first finger.
    for (TouchPhase phase : c.touches) list.push_back({static_cast<int>(list.size()), phase, {}});
    touches(list);
    if (c.keyQ) game.key("q");
    game.frame();
    EXPECT_EQ(frog().jmpCntr, c.hops);
    EXPECT_EQ(soundCount(game, hopSound), c.hops);
}

// A key and a touch in the same frame make one hop, not two. A new second finger does nothing
// while the first one is held.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PlayerInput,
    ::testing::Values(InputCase{"NewTouch", {TouchPhase::Began}, false, 1},
                      InputCase{"KeyQ", {}, true, 1},
                      InputCase{"KeyAndTouchTogether", {TouchPhase::Began}, true, 1},
                      InputCase{"HeldTouch", {TouchPhase::Stationary}, false, 0},
                      InputCase{"MovedTouch", {TouchPhase::Moved}, false, 0},
                      InputCase{
                          "NewSecondTouch", {TouchPhase::Stationary, TouchPhase::Began}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerField, AHeldFingerHopsOnceWhenItTouchesDown) {
    touches({{0, TouchPhase::Began, {}}});
    game.frame();
    for (int i = 0; i < 300; ++i) { // a second, past the lock
        // The finger is reported again for each frame as staying down. The 300 frames last a
        // second, twice the length of the lock.
        touches({{0, TouchPhase::Stationary, {}}});
        game.frame();
    }
    EXPECT_TRUE(FrgContr::cnJmp);
    EXPECT_EQ(frog().jmpCntr, 1);
}

TEST_F(PlayerField, TheBonusShowsTheTrailAndIgnoresTapsAndBounds) {
    game.frame();
    EXPECT_FALSE(player().trail()->enabled);

    AppManager::bnsIsActv = true;
    // Two units past the bound, where the player would die at once outside the bonus.
    place("Player", {5, 10}); // past the right bound
    game.tap();
    runFor(game, 0.1);
    EXPECT_TRUE(player().trail()->enabled);
    EXPECT_EQ(frog().jmpCntr, 0);
    EXPECT_FALSE(AppManager::addRw);
    EXPECT_FALSE(AppManager::hsDied);

    AppManager::bnsIsActv = false;
    // The player has to be back inside before the next frame. With the bonus off, the bounds apply
    // again and x 5 would kill it.
    place("Player", {0, 10});
    game.frame();
    EXPECT_FALSE(player().trail()->enabled);
}

// ---- Contacts that do not score -----------------------------------------------------------

struct PassCase {
    const char* name;
    float x; // the star stands at (-1.5, 3), the background volume at (1.5, 3)
    bool bonus;
    bool starTaken;
    bool addBG;
};

std::ostream& operator<<(std::ostream& out, const PassCase& c) { return out << c.name; }

class PlayerPass : public PlayerField, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PlayerPass, StarsOutsideTheBonusAndSectionsAlways) {
    const PassCase& c = GetParam();
    // Set before the first frame, so that the whole climb through the volumes falls inside the
    // bonus or outside it.
    AppManager::bnsIsActv = c.bonus;
    // Carried up through the volumes by its position, as the bonus climb carries it.
    for (int i = 0; i <= 60; ++i) {
        place("Player", {c.x, 2 + 0.03f * static_cast<float>(i)});
        game.frame();
    }
    runFor(game, 0.4);
    EXPECT_EQ(!obj("Star"), c.starTaken);
    // The ring is tied to the taking: exactly one when the star is gone, none when the bonus let
    // the player pass through it.
    EXPECT_EQ(countNamed(game, "Prf_StrObj"), c.starTaken ? 1 : 0);
    EXPECT_EQ(AppManager::addBG, c.addBG);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PlayerPass,
                         ::testing::Values(PassCase{"Star", -1.5f, false, true, false},
                                           PassCase{"StarInBonus", -1.5f, true, false, false},
                                           PassCase{"Section", 1.5f, false, false, true},
                                           PassCase{"SectionInBonus", 1.5f, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerField, LandingHazardAndStarAreIgnoredInTheBonus) {
    AppManager::bnsIsActv = true;
    // Carried down through the platform and into the hazard, as only the climb moves it.
    for (float y = 0.6f; y > -4.9f; y -= 0.05f) {
        place("Player", {0, y});
        game.frame();
    }
    EXPECT_EQ(AppManager::curScre, 0);
    EXPECT_FALSE(AppManager::hsDied);
    EXPECT_TRUE(player());
}

// ---- The flying star ----------------------------------------------------------------------

TEST_F(PlayerField, ACollectedStarRaisesTheGaugeAfterItsFlight) {
    // Flies up into the star at speed 3 with no gravity on it, a real approach and not a placement
    // on top of the star.
    place("Player", {-1.5f, 2}, {0, 3});
    ASSERT_TRUE(game.runUntil([&] { return !obj("Star"); }, 300));
    Object flying = obj("Prf_StaAdd");
    ASSERT_TRUE(flying);
    EXPECT_FLOAT_EQ(flying.position().x, -1.5f);
    // The ring appears at the star's own height of 3 and not at the player's, which is still lower
    // when the two first touch.
    EXPECT_FLOAT_EQ(obj("Prf_StrObj").position().y, 3.0f);

    // The waits add up to 0.37 s and bracket the arrival: at 0.33 s the star still flies and the
    // gauge flag is down, and by 0.37 s both have changed.
    runFor(game, 0.33);
    EXPECT_FALSE(AppManager::addSlid);
    EXPECT_TRUE(flying);
    runFor(game, 0.04);
    EXPECT_TRUE(AppManager::addSlid);
    EXPECT_FALSE(flying);
    EXPECT_EQ(soundCount(game, starSound), 1);

    Object icon = obj("GaugeIcon"); // pulses to twice its size, then rests at (0.78, 1)
    // Reads the pulse near its top, hence the wide tolerance. The next reading, 0.2 s later, finds
    // the icon at rest and is exact.
    runFor(game, 0.08);
    EXPECT_NEAR(icon.localScale().y, 2.0f, 0.05f);
    runFor(game, 0.2);
    EXPECT_NEAR(icon.localScale().x, 0.78f, 1e-4);
    EXPECT_NEAR(icon.localScale().y, 1.0f, 1e-4);
}

struct DriftCase {
    const char* name; // a text of the field, starting at (0, 20)
    Vec2 drift;
};

std::ostream& operator<<(std::ostream& out, const DriftCase& c) { return out << c.name; }

class PlayerTextDrift : public PlayerField, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(PlayerTextDrift, DriftsForOneAndAHalfSecondsThenGoes) {
    const DriftCase& c = GetParam();
    game.frame();
    // Half of the 1.5 s lifetime, so half of the drift is expected: TextPlain stands at (-0.75,
    // 20.75). The second wait ends just past the full time.
    runFor(game, 0.75);
    Object text = obj(c.name);
    EXPECT_NEAR(text.position().x, c.drift.x / 2, 0.02f);
    EXPECT_NEAR(text.position().y, 20 + c.drift.y / 2, 0.02f);
    runFor(game, 0.76);
    EXPECT_FALSE(text);
}

// TextBoth moves like TextDown, so when both flags are set the downward one wins.
INSTANTIATE_TEST_SUITE_P(Flags, PlayerTextDrift,
                         ::testing::Values(DriftCase{"TextPlain", {-1.5f, 1.5f}},
                                           DriftCase{"TextUp", {0, 2}},
                                           DriftCase{"TextDown", {0, -2}},
                                           DriftCase{"TextBoth", {0, -2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerField, ThePerfectCircleShrinksToHalfThenGoes) {
    game.frame();
    runFor(game, 0.52);
    Object circle = obj("Shrinker");
    EXPECT_NEAR(circle.localScale().x, 0.5f, 1e-4);
    EXPECT_NEAR(circle.localScale().y, 0.5f, 1e-4);
    // The shrink works on width and height alone, and the depth keeps its 2.
    EXPECT_NEAR(circle.localScale().z, 2.0f, 1e-4);
    runFor(game, 0.1);
    EXPECT_FALSE(circle);
}

// ---- Camera -------------------------------------------------------------------------------

float cameraY(HeadlessGame& game) { return game.find("Camera").position().y; }

TEST_F(PlayerField, TheCameraFollowsFromTheThirdHop) {
    for (int hop = 1; hop <= 2; ++hop) {
        game.tap();
        runFor(game, hopLock + 0.01);
        // Set by hand, since a hop needs a standing player. Without it the second and third taps
        // would be ignored and the camera would never start.
        frog().isStndng = true; // landed somewhere: the field has nothing to land on up here
    }
    EXPECT_FALSE(cmFllw::cnFll);
    EXPECT_EQ(cameraY(game), 0.0f);

    game.tap();
    runFor(game, 0.1);
    EXPECT_TRUE(cmFllw::cnFll);
    EXPECT_GT(cameraY(game), 1.0f);

    runFor(game, hopLock);
    frog().isStndng = true;
    game.tap();
    game.frame();
    // A fourth hop leaves the counter at 3, so it works as a threshold for the camera and not as a
    // total of hops.
    EXPECT_EQ(frog().jmpCntr, 3);
}

TEST_F(PlayerField, TheCameraClosesATenthOfTheGapEachPhysicsStep) {
    game.frame();
    // Switches the follow on directly, without three hops, so the player stays still and only the
    // camera changes the gap.
    cmFllw::cnFll = true;
    const float step = game.engine().projectSettings().physicsStep;
    const Vec3 start = game.find("Camera").position();
    const float gap = player().position().y - start.y;
    for (int k = 1; k <= 5; ++k) {
        // Advances by exactly one physics step per turn. From a gap of 10 the camera leaves 9,
        // then 8.1, then 7.29.
        game.engine().step(step);
        EXPECT_NEAR(player().position().y - cameraY(game), gap * std::pow(0.9f, k), 1e-4)
            << "step " << k;
    }
    EXPECT_EQ(game.find("Camera").position().x, start.x);
    EXPECT_EQ(game.find("Camera").position().z, start.z);
}

TEST_F(PlayerField, TheCameraStaysPutOnceThePlayerIsGone) {
    game.frame();
    cmFllw::cnFll = true;
    runFor(game, 0.1);
    player().destroy();
    // One more frame lets the removal take effect before the camera's height is read as the
    // reference. After that it must not move at all, so the comparison is exact.
    game.frame();
    const float y = cameraY(game);
    runFor(game, 0.2);
    EXPECT_EQ(cameraY(game), y);
}

// The hop's figures docs/tuning.md gives, from its text.
struct HopNotes {
    float peak = 0, peakTime = 0, landing = 0;
    int landingSteps = 0;
};

HopNotes hopNotes() {
    // The path is relative to the working directory. If the file can't be opened the text is
    // empty, nothing matches, and the tests stop with a message about the notes.
    std::ifstream in("docs/tuning.md");
    std::ostringstream text;
    text << in.rdbuf();
    // Kept in a named string because the match results point into it. A temporary would be gone
    // before they are read.
    const std::string doc = text.str();
    HopNotes notes;
    std::smatch m;
    // Ties the test to the wording of the notes. A line break is accepted only between the comma
    // and the time, so rephrasing or rewrapping the sentence elsewhere makes the figures read as
    // missing.
    if (std::regex_search(doc, m,
                          std::regex(R"(hop peaks ([0-9.]+) above its start,\s+([0-9.]+) s)"))) {
        notes.peak = std::stof(m[1]);
        notes.peakTime = std::stof(m[2]);
    }
    if (std::regex_search(doc, m,
                          std::regex(R"(landing comes on the ([0-9]+)[a-z]+ physics step)")))
        notes.landingSteps = std::stoi(m[1]);
    return notes;
}

TEST_F(PlayerField, TheHopPeaksWhereTheTuningNotesSay) {
    const HopNotes notes = hopNotes();
    ASSERT_GT(notes.peak, 0) << "docs/tuning.md gives no peak";
    place("Player", {0, 10});
    game.frame();
    game.tap();
    game.frame();
    // The clock starts after the frame that takes the tap, and the peak time is counted from
    // there.
    const double tapped = game.engine().time();
    float peak = 10;
    double peakTime = 0;
    while (game.engine().time() < tapped + 1) {
        game.frame();
        // Strictly higher, so the time kept is that of the first frame at the greatest height and
        // not of a later one level with it.
        if (player().position().y > peak) {
            peak = player().position().y;
            peakTime = game.engine().time() - tapped;
        }
    }
    EXPECT_NEAR(peak - 10, notes.peak, 0.005);
    EXPECT_NEAR(peakTime, notes.peakTime, 0.02); // to a physics step
}

// ---- The real game scene ------------------------------------------------------------------

// Plays the real scene: taps when a platform of the next row will be under the player as it
// comes down, and waits for the landing.
class PlayerInGame : public ::testing::Test {
protected:
    PlayerInGame() : game("game", 7) {}

    Object player() { return game.findTag("Player"); }

    // The platform of the row above that is under the player `flight` seconds from now.
    bool platformAheadArrives(float flight, float tolerance) {
        const Vec3 at = player().position();
        for (Object p : game.world().findAllWithTag("RvrObj_1pt")) {
            if (std::fabs(p.position().y - (at.y + 1)) > 0.2f) continue;
            const hop::Body* b = p.body();
            // A platform without a body counts as standing still.
            const float vx = b ? b->velocity().x : 0;
            if (std::fabs(p.position().x + vx * flight - at.x) < tolerance) return true;
        }
        return false;
    }

    // Hops onto the next row; false when no landing came.
    bool hopOntoNextRow() {
        if (!game.runUntil([&] { return FrgContr::cnJmp && platformAheadArrives(0.46f, 0.2f); },
                           3000))
            return false;
        // The score before the tap is kept because a landing adds 1 or 3. Any rise above it means
        // the player has landed.
        const int before = AppManager::curScre;
        game.tap();
        game.frame();
        return game.runUntil([&] { return AppManager::curScre > before; }, 300);
    }

    HeadlessGame game;
};

TEST_F(PlayerInGame, HopsLandWhenTheTuningNotesSayBeforeTheLockOpens) {
    const HopNotes notes = hopNotes();
    ASSERT_GT(notes.landingSteps, 0) << "docs/tuning.md gives no landing step";
    const double step = game.engine().projectSettings().physicsStep;
    // Physics steps fall on whole multiples of the step; those in (tapped, landed] count.
    auto stepsTo = [&](double t) { return static_cast<int>(std::floor(t / step + 1e-6)); };
    for (int hop = 0; hop < 3; ++hop) {
        // Waits as hopOntoNextRow does but is written out here, since the time of the tap has to
        // be read between the wait and the landing.
        ASSERT_TRUE(game.runUntil(
            [&] { return FrgContr::cnJmp && platformAheadArrives(0.46f, 0.2f); }, 3000));
        const int before = AppManager::curScre;
        // Read before the frame of the tap, so a physics step inside that frame is counted as part
        // of the flight.
        const double tapped = game.engine().time();
        game.tap();
        game.frame();
        ASSERT_TRUE(game.runUntil([&] { return AppManager::curScre > before; }, 300));
        const double landed = game.engine().time();
        EXPECT_EQ(stepsTo(landed) - stepsTo(tapped), notes.landingSteps) << "hop " << hop;
        EXPECT_LT(landed - tapped, hopLock);
    }
}

TEST_F(PlayerInGame, HopsLandOnTheNextRowAndTheCameraStartsAtTheThird) {
    game.frames(30);
    // Taken after the first frames, when the player is at its place on the start row. The rows are
    // one unit apart, so hop 2 must end at this height plus 2.
    const float startY = player().position().y;
    const float camera0 = game.findTag("MainCamera").position().y;
    for (int hop = 1; hop <= 3; ++hop) {
        ASSERT_TRUE(hopOntoNextRow()) << "hop " << hop;
        EXPECT_NEAR(player().position().y, startY + hop, 0.05f);
        // Exact equality: during the first two hops the camera must not move at all, not even
        // slightly.
        if (hop < 3) {
            EXPECT_EQ(game.findTag("MainCamera").position().y, camera0);
        }
    }
    // At least 3 and not exactly 3, because a perfect landing in the real scene is worth more than
    // one point.
    EXPECT_GE(AppManager::curScre, 3);
    EXPECT_FALSE(AppManager::hsDied);
    runFor(game, 0.3);
    EXPECT_GT(game.findTag("MainCamera").position().y, camera0 + 1);
}

TEST_F(PlayerInGame, ALandingSquashesThePlatformsArtAndLightsItsFlash) {
    game.frames(30);
    for (int hop = 1; hop <= 3; ++hop) {
        ASSERT_TRUE(hopOntoNextRow()) << "hop " << hop;
        const Vec3 at = player().position();
        Object platform;
        // Finds the platform just landed on: of those level with the player, the one nearest in x.
        // A row holds several, so the height alone would not settle it.
        for (Object p : game.world().findAllWithTag("RvrObj_1pt"))
            if (std::fabs(p.position().y - at.y) < 1e-3f &&
                (!platform ||
                 std::fabs(p.position().x - at.x) < std::fabs(platform.position().x - at.x)))
                platform = p;
        ASSERT_TRUE(platform);
        const Surv_RiverObj& river = *platform.behaviour<Surv_RiverObj>();
        game.frames(20); // mid-squash
        EXPECT_EQ(platform.localScale(), (Vec3{1, 1, 1})) << "the volume keeps its size";
        EXPECT_LT(river.brikSpr.localScale().y, 0.95f) << "the art squashes";
        // The same strict limit of 0.05 that decides a perfect landing. One flash must be lit and
        // the other dark, whichever way the hop came down.
        const bool centred = game.behaviour<FrgContr>("Player")->hitXpositDiff < 0.05f;
        EXPECT_EQ(river.flsh_Green.activeSelf(), centred) << "hop " << hop;
        EXPECT_EQ(river.flsh_Purp.activeSelf(), !centred) << "hop " << hop;
        runFor(game, 0.3);
        EXPECT_NEAR(river.brikSpr.localScale().x, 1, 1e-4) << "and springs back whole";
    }
}

TEST_F(PlayerInGame, AHopWithNothingToLandOnEndsOnTheHazardAndTheCameraStops) {
    game.frames(30);
    for (int hop = 1; hop <= 3; ++hop) ASSERT_TRUE(hopOntoNextRow()) << "hop " << hop;
    // Longer than the lock, so the tap below is sure to be accepted.
    runFor(game, 0.6);
    // Clear the player's row and the next one, so the hop comes down below both.
    const float y = player().position().y;
    for (Object p : game.world().findAllWithTag("RvrObj_1pt"))
        if (p.position().y > y - 0.5f && p.position().y < y + 1.5f) p.destroy();
    game.tap();
    ASSERT_TRUE(game.runUntil([] { return AppManager::hsDied; }, 600));
    EXPECT_FALSE(FrgContr::cnJmp) << "a hazard death, not one at a side";
    EXPECT_TRUE(game.runUntil([&] { return !player(); }, 300));
    EXPECT_FALSE(cmFllw::cnFll);
    // Read once the player is gone. From then on the camera must stay exactly where it is.
    const float cameraAtDeath = game.findTag("MainCamera").position().y;
    runFor(game, 0.3);
    EXPECT_EQ(game.findTag("MainCamera").position().y, cameraAtDeath);
}

// Before the camera follows, the hazard waits below the start: a hop that misses row 2 comes
// back down through row 1. Meeting a platform of the row it left scores nothing there.
TEST_F(PlayerInGame, AMissedSecondHopFallsPastTheRowItLeftIntoTheHazard) {
    game.frames(30);
    ASSERT_TRUE(hopOntoNextRow());
    runFor(game, 0.6);
    const int scored = AppManager::curScre;
    const float row = player().position().y;
    Object back; // a platform of the row left, other than the one ridden
    for (Object p : game.world().findAllWithTag("RvrObj_1pt")) {
        // Removes the whole row above, so the second hop finds nothing to land on and has to come
        // back down.
        if (p.position().y > row + 0.5f && p.position().y < row + 1.5f) p.destroy();
        // Picks a platform of the same row more than 0.6 to the side of the player, which rules
        // out the one it is riding.
        if (std::fabs(p.position().y - row) < 1e-3f &&
            std::fabs(p.position().x - player().position().x) > 0.6f)
            back = p;
    }
    ASSERT_TRUE(back);
    game.tap();
    bool cleared = false;
    ASSERT_TRUE(game.runUntil(
        [&] {
            // Checked first, because a death ends the run and the player may be gone soon after.
            if (AppManager::hsDied) return true;
            if (Object self = player(); self && back) {
                // Stays set once the player has been 0.8 above the row. Only then is the platform
                // kept below it at the row's height, frame by frame, so the fall has to meet it.
                // Placed there earlier it would touch the player during take-off.
                cleared = cleared || self.position().y > row + 0.8f;
                // Under the falling player once it has risen clear of the row.
                if (cleared) back.setPosition({self.position().x, row, 0});
            }
            return false;
        },
        900))
        << "the fall back onto row 1 held the player";
    // Makes sure the platform really was put in the way. Otherwise the unchanged score would prove
    // nothing.
    EXPECT_TRUE(cleared);
    EXPECT_EQ(AppManager::curScre, scored) << "no metre for the row left";
    EXPECT_FALSE(FrgContr::cnJmp) << "a hazard death, not one at a side";
    // The height of the last row landed on is unchanged, so falling through that row was not taken
    // as a new landing.
    EXPECT_EQ(game.behaviour<FrgContr>("Player")->lstRwY, row);
}

} // namespace
