// Rows, platforms, the bonus spin and the background upkeep, run headless on small scenes
// built from the game's own templates.

#include "app/autoplay.h"
#include "player/FrgContr.h"
#include "rows/BG_Dest.h"
#include "rows/BnsSpinObj.h"
#include "rows/ObjRowCtrller.h"
#include "rows/Surv_RiverObj.h"
#include "run/AppManager.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Holds templates so a test can copy them the way the run manager does.
class RowsShelf : public hop::Behaviour {
public:
    // The shelf that shelved() searches by name; the templates on it are the sources for copyOf(),
    // so a test can copy any prefab the scene lists here.
    std::vector<hop::Object> items;
    // Exposes the list under the field name "items", the name a scene has to use to fill it.
    void describe(hop::Fields& f) override { f.field("items", items); }
};
HOPLARK_BEHAVIOUR(RowsShelf);

namespace hop::test {
namespace {

// The tests on this scene lean on what it holds by name or tag: "Shelf", "Row", "Discard", the
// "EdgeL" and "EdgeR" markers, the tags "SpnPosit0" to "SpnPosit3" and a "Player". Renaming one
// there breaks them.
const char* const kLane = "tests/scenes/rows_lane.json";

// Draws chosen by the test; every request is kept so a test can see what was asked for.
class ScriptedRandom final : public Random {
public:
    // The bounds of one float draw, as the caller passed them.
    struct Ask {
        float low, high;
    };
    // Float draws in the order they were asked for; integer draws are not entered here. Tests
    // compare both the count and the bounds, so an extra or a missing draw shows too.
    std::vector<Ask> floatAsks;
    // The key is the exact pair of bounds: answers queued under {0, 99} are not seen by a draw
    // from 0 to 100.
    std::map<std::pair<int, int>, std::deque<int>> queued; // per inclusive range
    bool floatHigh = true; // answer float draws with the upper bound, else the lower

    // Takes the next queued answer for this very range, or the lower bound when none is left. With
    // {0, 4, 2, 1} queued for {0, 4}, five draws give 0, 4, 2, 1 and then 0. A range nobody queued
    // gets an empty queue on first use and so answers its lower bound as well.
    int range(int low, int high) override {
        std::deque<int>& q = queued[{low, high}];
        if (q.empty()) return low;
        int v = q.front();
        q.pop_front();
        return v;
    }
    // Float draws are not scripted one by one: floatHigh picks the same end of the range for all
    // of them, which is enough to pin down both limits of a computed speed.
    float range(float low, float high) override {
        floatAsks.push_back({low, high});
        return floatHigh ? high : low;
    }
};

// Puts the test's own draws in place of the engine's seeded ones.
void useRandom(HeadlessGame& game, Random& random) {
    // services() hands out a const view, hence the cast. Just the pointer is swapped, so the
    // Random has to live as long as the game goes on drawing from it, and the swap has to come
    // before the draws a test wants to steer.
    const_cast<Services&>(game.engine().services()).random = &random;
}

// Looks the template up by its name and returns the first match in shelf order.
Object shelved(HeadlessGame& game, const std::string& name) {
    for (Object t : game.behaviour<RowsShelf>("Shelf")->items)
        if (t.name() == name) return t;
    // An unknown name gives an empty Object, so a misspelt template shows up at the copy and not
    // here.
    return {};
}

// Copies through the engine's own scene service, so the new object goes through the engine's
// normal creation. It is in the scene at once; what it does in its first frames still needs
// game.frame().
Object copyOf(HeadlessGame& game, const std::string& name, Vec3 at) {
    return game.engine().services().scene->copy(shelved(game, name), at);
}

// Live scene objects (not templates) with this name, in hierarchy order.
std::vector<Object> named(HeadlessGame& game, const std::string& name) {
    // The walk over the world also meets templates, which share their names with their copies;
    // without the isTemplate test a count of spawned objects would include the originals.
    std::vector<Object> out;
    game.world().forEachInHierarchy([&](Object o, const ObjectData& d) {
        if (!d.isTemplate && d.name == name) out.push_back(o);
    });
    return out;
}

ObjRowCtrller* rowOf(Object row) { return row.behaviour<ObjRowCtrller>(); }

// Frames until the row has made its platforms.
bool setUp(HeadlessGame& game, Object row) {
    // A row counts as ready when its counter reaches 4, one for each platform. The wait gives up
    // after 30 frames and returns false, so callers assert on it before they index objs.
    return game.runUntil([&] { return rowOf(row)->diskCntr == 4; }, 30);
}

// The speed a push of `force` gives a platform body in one physics step.
float glideSpeed(HeadlessGame& game, Object platform, float force) {
    // A force acting for one physics step changes the velocity by force times step divided by
    // mass. For instance, a force of 0.004 over a step of 0.02 s on a mass of 1 gives 0.00008
    // units per second.
    return force * game.engine().projectSettings().physicsStep / platform.body()->mass;
}

// How far a row's platforms can have glided since the row's set-up, with some slack.
float maxGlide(HeadlessGame& game, const ObjRowCtrller& row) {
    // An upper bound: it uses the first platform's speed, since a row's platforms glide alike, and
    // the whole engine time, which is longer than the time since the set-up. The last term absorbs
    // float rounding.
    const Object p = row.objs.at(0);
    return std::fabs(p.body()->velocity().x) * static_cast<float>(game.engine().time()) + 1e-4f;
}

// ---- Speed by level ------------------------------------------------------------------------

struct LevelCase {
    // Becomes the test's name through the generator below, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    // Pointers to the static level flags, so that a table row can say which ones to raise once its
    // game exists.
    std::vector<bool*> flags;
    std::vector<ScriptedRandom::Ask> asks; // one draw per set flag, in level order
};

class RowSpeed : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RowSpeed, DrawsBetweenTheBoundsOfEachSetLevelAndKeepsTheHighest) {
    const LevelCase& c = GetParam();
    for (bool floatHigh : {false, true}) {
        // A new game and a new Random for each pass, so floatAsks holds the draws of one row
        // alone.
        HeadlessGame game(kLane);
        ScriptedRandom random;
        random.floatHigh = floatHigh;
        useRandom(game, random);
        // The flags have to be up before the row is copied and set up, because the row's draws
        // depend on them.
        for (bool* flag : c.flags) *flag = true;
        Object row = copyOf(game, "Prf_Rw", {0, 1, 0});
        ASSERT_TRUE(setUp(game, row));

        // Stops here on a wrong count, because the loop below indexes floatAsks by the expected
        // entries and would read past its end.
        ASSERT_EQ(random.floatAsks.size(), c.asks.size());
        for (std::size_t i = 0; i < c.asks.size(); ++i) {
            EXPECT_FLOAT_EQ(random.floatAsks[i].low, c.asks[i].low) << i;
            EXPECT_FLOAT_EQ(random.floatAsks[i].high, c.asks[i].high) << i;
        }
        // The table runs in level order, so its last entry is the highest level set. back() needs
        // a case with at least one entry.
        const ScriptedRandom::Ask& last = c.asks.back();
        EXPECT_FLOAT_EQ(rowOf(row)->sped, (floatHigh ? last.high : last.low) * 0.8f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, RowSpeed,
    ::testing::Values(LevelCase{"Level0", {&AppManager::isLvl0}, {{0.0025f, 0.0055f}}},
                      LevelCase{"Level1", {&AppManager::isLvl1}, {{0.0035f, 0.0065f}}},
                      LevelCase{"Level2", {&AppManager::isLvl2}, {{0.0045f, 0.0075f}}},
                      LevelCase{"Level3", {&AppManager::isLvl3}, {{0.0045f, 0.0085f}}},
                      LevelCase{"Level4", {&AppManager::isLvl4}, {{0.0055f, 0.0095f}}},
                      LevelCase{"Level5", {&AppManager::isLvl5}, {{0.0075f, 0.013f}}},
                      LevelCase{"Levels2And4",
                                {&AppManager::isLvl2, &AppManager::isLvl4},
                                {{0.0045f, 0.0075f}, {0.0055f, 0.0095f}}},
                      LevelCase{"AllLevels",
                                {&AppManager::isLvl0, &AppManager::isLvl1, &AppManager::isLvl2,
                                 &AppManager::isLvl3, &AppManager::isLvl4, &AppManager::isLvl5},
                                {{0.0025f, 0.0055f},
                                 {0.0035f, 0.0065f},
                                 {0.0045f, 0.0075f},
                                 {0.0045f, 0.0085f},
                                 {0.0055f, 0.0095f},
                                 {0.0075f, 0.013f}}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// With no level flag set the row makes no float draw and keeps its own value: 0.005 * 0.8 = 0.004.
TEST(RowSpeedWithoutLevel, KeepsTheStoredSpeedTimesFourFifths) {
    HeadlessGame game(kLane);
    ScriptedRandom random;
    useRandom(game, random);
    Object row = game.find("Row"); // stores 0.005 and has no platform templates
    // This row is already in the scene and has to be switched on before it sets itself up; a copy
    // made with copyOf() needs no such step.
    row.setActive(true);
    ASSERT_TRUE(setUp(game, row));
    EXPECT_TRUE(random.floatAsks.empty());
    EXPECT_FLOAT_EQ(rowOf(row)->sped, 0.005f * 0.8f);
}

// ---- Filling a row -------------------------------------------------------------------------

struct FillCase {
    const char* name;
    // Each number picks the template "rvrObj" plus that number, and the k-th draw belongs to the
    // k-th column.
    std::vector<int> draws; // template numbers, in creation order
};

class RowFill : public ::testing::TestWithParam<FillCase> {};

// The scripted draws decide which template goes into which column, so every platform can be
// checked by name, tag, parent and place. The x of a platform comes from its marker, while its y
// and z come from the row.
TEST_P(RowFill, PlacesFourChildPlatformsInTheSpawnColumns) {
    HeadlessGame game(kLane);
    ScriptedRandom random;
    useRandom(game, random);
    // Works as long as the row draws from exactly 0 to 4. Another range would find no queue,
    // answer its lower bound, and the name check below would fail for the mixed case.
    random.queued[{0, 4}].assign(GetParam().draws.begin(), GetParam().draws.end());
    AppManager::isLvl0 = true;
    const Vec3 at{0.7f, 1, 0}; // off the centre: the columns come from the markers alone
    Object row = copyOf(game, "Prf_Rw", at);
    ASSERT_TRUE(setUp(game, row));

    const ObjRowCtrller& ctl = *rowOf(row);
    // Both sizes are asserted before the loop, which indexes objs and spnPosits without a check of
    // its own.
    ASSERT_EQ(ctl.objs.size(), 4u);
    ASSERT_EQ(ctl.spnPosits.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        Object platform = ctl.objs[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(platform.name(), "rvrObj" + std::to_string(GetParam().draws[k]));
        EXPECT_TRUE(platform.compareTag("RvrObj_1pt"));
        EXPECT_EQ(platform.parent(), row);
        EXPECT_EQ(ctl.spnPosits[k], game.findTag("SpnPosit" + std::to_string(k)));
        EXPECT_FLOAT_EQ(platform.position().x, ctl.spnPosits[k].position().x);
        EXPECT_FLOAT_EQ(platform.position().y, at.y);
        EXPECT_FLOAT_EQ(platform.position().z, at.z);
    }
    // The column counter has to end at 4 as well, one step past the last index, and the row must
    // have no children beyond its four platforms.
    EXPECT_EQ(ctl.spnPositCntr, 4);
    EXPECT_EQ(row.children().size(), 4u);

    game.frames(60); // no second set-up
    EXPECT_EQ(rowOf(row)->objs.size(), 4u);
}

// The mixed case covers both ends of the template range in an order that is not sorted; the other
// shows that one template may be drawn again and again within a row.
INSTANTIATE_TEST_SUITE_P(Draws, RowFill,
                         ::testing::Values(FillCase{"Mixed", {0, 4, 2, 1}},
                                           FillCase{"OneTemplateEverywhere", {3, 3, 3, 3}}),
                         [](const ::testing::TestParamInfo<FillCase>& info) {
                             return std::string(info.param.name);
                         });

// The flag is back at true before either row has run a frame. A row that read it during set-up and
// not at its creation would make the second one move left too, and the check on second would fail.
TEST(RowDirection, IsTakenFromTheFlagWhenTheRowIsCreated) {
    HeadlessGame game(kLane);
    AppManager::isLvl2 = true;
    // As the run manager does: copy, then invert the flag for the next row.
    AppManager::Gen_Lft = true;
    Object first = copyOf(game, "Prf_Rw", {0, 1, 0});
    AppManager::Gen_Lft = false;
    Object second = copyOf(game, "Prf_Rw", {0, 2, 0});
    AppManager::Gen_Lft = true;
    ASSERT_TRUE(setUp(game, first));
    game.frames(3); // the push lands in the next physics step

    EXPECT_TRUE(rowOf(first)->lft);
    EXPECT_FALSE(rowOf(second)->lft);
    // Moving left is negative x. The pairing of row and sign lets one loop check both rows against
    // the same formula.
    for (auto [row, sign] : {std::pair{first, -1.0f}, std::pair{second, 1.0f}}) {
        for (Object platform : rowOf(row)->objs) {
            EXPECT_EQ(platform.behaviour<Surv_RiverObj>()->lft, rowOf(row)->lft);
            // The expected speed is worked out from the row's own drawn value and the platform's
            // mass, so the check holds for any draw and any template.
            const float speed = glideSpeed(game, platform, rowOf(row)->sped);
            EXPECT_GT(speed, 0.0f);
            EXPECT_NEAR(platform.body()->velocity().x, sign * speed, 1e-5f);
            EXPECT_EQ(platform.body()->velocity().y, 0.0f);
        }
    }
}

// Records height and velocity once the push has landed, then compares them 120 frames later.
// Velocity is compared exactly, as nothing should touch it in between; x is left out because it
// changes with the glide.
TEST(RowPush, LeavesThePlatformsGlidingAtConstantVelocity) {
    HeadlessGame game(kLane);
    AppManager::isLvl1 = true;
    AppManager::Gen_Lft = true;
    Object row = copyOf(game, "Prf_Rw", {0, 1, 0});
    ASSERT_TRUE(setUp(game, row));
    game.frames(3);
    std::vector<float> startY, speed;
    for (Object p : rowOf(row)->objs) {
        startY.push_back(p.position().y);
        speed.push_back(p.body()->velocity().x);
    }
    game.frames(120);
    for (std::size_t k = 0; k < 4; ++k) {
        Object p = rowOf(row)->objs[k];
        EXPECT_EQ(p.body()->velocity().x, speed[k]) << "no drag and no second push";
        EXPECT_EQ(p.body()->velocity().y, 0.0f) << "no fall";
        EXPECT_FLOAT_EQ(p.position().y, startY[k]);
    }
}

// The limit itself still belongs to the scene: a row at -7 stays and one at -7.01 goes. The third
// row stands well above the limit, so its removal can come from the discard volume alone.
TEST(RowRemoval, BelowMinusSevenOrInTheDiscardVolume) {
    HeadlessGame game(kLane);
    Object atLimit = copyOf(game, "Prf_Rw", {0, -7, 0});
    Object below = copyOf(game, "Prf_Rw", {0, -7.01f, 0});
    Object discarded = copyOf(game, "Prf_Rw", {0, 1, 0});
    ASSERT_TRUE(setUp(game, discarded));
    EXPECT_TRUE(atLimit.alive());
    EXPECT_FALSE(below.alive());
    ASSERT_TRUE(discarded.alive());

    // The handles are copied out first, because the row's own list goes with the row and could not
    // be read after its removal.
    std::vector<Object> platforms = rowOf(discarded)->objs;
    // Moves the volume onto the row and not the row into the volume; the three frames give the
    // physics time to report the overlap.
    game.find("Discard").setPosition({0, 1, 0});
    game.frames(3);
    EXPECT_FALSE(discarded.alive());
    for (Object p : platforms) EXPECT_FALSE(p.alive()) << "platforms go with their row";
    EXPECT_TRUE(atLimit.alive());
}

// ---- Platforms -----------------------------------------------------------------------------

// A platform made as a row makes one, standing still.
Object platformOn(HeadlessGame& game, bool lft, Vec3 at) {
    // The scene's "Row" has no platform templates, so the platform added here is its only one.
    // Direction and parent are both set before a frame runs, so the platform starts under a row
    // that already has its direction.
    Object row = game.find("Row");
    row.setActive(true);
    rowOf(row)->lft = lft;
    Object platform = copyOf(game, "rvrObj0", at);
    platform.setParent(row);
    return platform;
}

struct EdgeCase {
    const char* name;
    bool lft;
    const char* startAt; // marker name
    // Added to the marker's x. Negative values lie to its left, which is past the edge for "EdgeL"
    // and inside for "EdgeR".
    float offset;
    const char* endAt; // marker name, or nullptr to stay put
};

class PlatformEdge : public ::testing::TestWithParam<EdgeCase> {};

// The platform has no velocity, so any change of x within the four frames is a jump. When no end
// marker is given, x has to be exactly where it started.
TEST_P(PlatformEdge, JumpsOnlyAtTheEdgeItIsHeadingFor) {
    const EdgeCase& c = GetParam();
    HeadlessGame game(kLane);
    const float x0 = game.find(c.startAt).position().x + c.offset;
    Object platform = platformOn(game, c.lft, {x0, -3, 0});
    game.frames(4);
    const float expected = c.endAt ? game.find(c.endAt).position().x : x0;
    EXPECT_FLOAT_EQ(platform.position().x, expected);
    EXPECT_FLOAT_EQ(platform.position().y, -3);
}

// Reaching the marker is enough to jump, while 0.01 inside it is not. The cases that stand on the
// marker behind them matter most: a left mover that has just jumped to "EdgeR" must stay there, or
// it would go back and forth between the edges.
INSTANTIATE_TEST_SUITE_P(
    Edges, PlatformEdge,
    ::testing::Values(EdgeCase{"LeftMoverAtLeftMarker", true, "EdgeL", 0, "EdgeR"},
                      EdgeCase{"LeftMoverPastLeftMarker", true, "EdgeL", -0.3f, "EdgeR"},
                      EdgeCase{"LeftMoverJustInside", true, "EdgeL", 0.01f, nullptr},
                      EdgeCase{"RightMoverAtLeftMarker", false, "EdgeL", 0, nullptr},
                      EdgeCase{"RightMoverAtRightMarker", false, "EdgeR", 0, "EdgeL"},
                      EdgeCase{"LeftMoverAtRightMarker", true, "EdgeR", 0, nullptr}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// Follows the platforms of two opposite rows frame by frame and spots a wrap as a step against the
// row's direction, which a glide at constant velocity cannot produce.
TEST(PlatformWrap, GlidingPlatformsReappearAtTheOppositeMarker) {
    HeadlessGame game(kLane);
    AppManager::isLvl5 = true;
    AppManager::Gen_Lft = true;
    Object left = copyOf(game, "Prf_Rw", {0, 1, 0});
    AppManager::Gen_Lft = false;
    Object right = copyOf(game, "Prf_Rw", {0, 2, 0});
    ASSERT_TRUE(setUp(game, left));
    const float markerL = game.find("EdgeL").position().x;
    const float markerR = game.find("EdgeR").position().x;

    for (Object row : {left, right}) {
        const bool lft = rowOf(row)->lft;
        std::vector<float> last;
        for (Object p : rowOf(row)->objs) last.push_back(p.position().x);
        std::vector<int> jumps(4, 0);
        // Ten seconds at 60 frames a second for each row. The rows are watched one after the
        // other, so the right one has already glided for 600 frames when its turn comes.
        for (int f = 0; f < 600; ++f) {
            game.frame();
            for (std::size_t k = 0; k < 4; ++k) {
                const float x = rowOf(row)->objs[k].position().x;
                const bool backwards = lft ? x > last[k] : x < last[k];
                if (backwards) {
                    ++jumps[k];
                    // In the frame of the jump the platform stands exactly on the opposite marker,
                    // however far it had overshot. The line after it checks that it had already
                    // reached its own edge at the end of the frame before.
                    EXPECT_FLOAT_EQ(x, lft ? markerR : markerL);
                    EXPECT_TRUE(lft ? last[k] <= markerL : last[k] >= markerR);
                }
                // A platform may be seen slightly past its edge for one frame, since the jump
                // comes in the next; 0.1 allows for that overshoot and no more.
                EXPECT_GT(x, markerL - 0.1f);
                EXPECT_LT(x, markerR + 0.1f);
                last[k] = x;
            }
        }
        // At least one wrap for each platform, or the checks inside the branch might never have
        // run.
        for (int n : jumps) EXPECT_GE(n, 1) << (lft ? "left" : "right");
    }
}

// Checks the whole cycle of a bonus on two rows moving opposite ways: velocity saved and cleared
// in one frame, no drift for 60 frames, and the same velocity back in the first frame after it.
TEST(PlatformBonus, FreezesEveryMovingPlatformAndResumesWithTheSavedVelocity) {
    HeadlessGame game(kLane);
    AppManager::isLvl3 = true;
    AppManager::Gen_Lft = true;
    Object a = copyOf(game, "Prf_Rw", {0, 1, 0});
    AppManager::Gen_Lft = false;
    Object b = copyOf(game, "Prf_Rw", {0, 2, 0});
    ASSERT_TRUE(setUp(game, a));
    game.frames(3);
    std::vector<Object> platforms = rowOf(a)->objs;
    for (Object p : rowOf(b)->objs) platforms.push_back(p);
    std::vector<Vec2> before;
    for (Object p : platforms) before.push_back(p.body()->velocity());
    Object player = game.findTag("Player");
    // The player gets a velocity of its own and a frame to show that it keeps it; otherwise
    // finding it at zero during the bonus would prove nothing.
    player.body()->setVelocity({0.5f, 0.25f});
    game.frame();
    ASSERT_NE(player.body()->velocity(), (Vec2{0, 0}));

    AppManager::bnsIsActv = true;
    game.frame();
    EXPECT_EQ(player.body()->velocity(), (Vec2{0, 0}));
    std::vector<float> frozenX;
    for (std::size_t k = 0; k < platforms.size(); ++k) {
        EXPECT_EQ(platforms[k].body()->velocity(), (Vec2{0, 0}));
        // On a platform, sped is the saved velocity as a vector with z at 0, not the scalar draw
        // that the row's field of the same name holds.
        const Vec3 saved = platforms[k].behaviour<Surv_RiverObj>()->sped;
        EXPECT_EQ(saved, (Vec3{before[k].x, before[k].y, 0}));
        frozenX.push_back(platforms[k].position().x);
    }
    game.frames(60);
    for (std::size_t k = 0; k < platforms.size(); ++k)
        EXPECT_FLOAT_EQ(platforms[k].position().x, frozenX[k]);

    // Clearing the flag is all it takes: each platform restores its own saved vector, and the
    // comparison is exact because nothing is recomputed.
    AppManager::bnsIsActv = false;
    game.frame();
    for (std::size_t k = 0; k < platforms.size(); ++k)
        EXPECT_EQ(platforms[k].body()->velocity(), before[k]);
}

struct VerticalCase {
    const char* name;
    Vec2 velocity;
    Vec2 during; // velocity while the bonus runs
    Vec3 saved;
};

class PlatformBonusVelocity : public ::testing::TestWithParam<VerticalCase> {};

// The freeze depends on x alone. Sideways motion of {0.3, 0.4} is saved whole and stopped, whereas
// {0, 0.4} goes on and saves nothing. Running five frames also shows that a frozen platform, now
// at zero, does not overwrite its saved velocity with zero.
TEST_P(PlatformBonusVelocity, FreezesOnlyWhenMovingSideways) {
    const VerticalCase& c = GetParam();
    HeadlessGame game(kLane);
    // The bonus is on before the platform exists, so the freeze must also catch a platform that
    // first moves in the middle of it.
    AppManager::bnsIsActv = true;
    Object platform = platformOn(game, true, {0, -3, 0});
    platform.body()->setVelocity(c.velocity);
    game.frames(5);
    EXPECT_EQ(platform.body()->velocity(), c.during);
    EXPECT_EQ(platform.behaviour<Surv_RiverObj>()->sped, c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Velocities, PlatformBonusVelocity,
    ::testing::Values(VerticalCase{"Sideways", {0.3f, 0.4f}, {0, 0}, {0.3f, 0.4f, 0}},
                      VerticalCase{"OnlyVertical", {0, 0.4f}, {0, 0.4f}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<VerticalCase>& info) {
        return std::string(info.param.name);
    });

struct LandingCase {
    const char* name;
    bool landed;  // the player reported a landing on this platform
    bool centred; // ... within the perfect distance
    bool perfect; // green flash, circle and border
    bool plain;   // purple flash
};

class PlatformLanding : public ::testing::TestWithParam<LandingCase> {};

// The player judges the landing; the platform shows what it was told, in its next frame.
TEST_P(PlatformLanding, LightsTheFlashOfTheLandingThePlayerReported) {
    // The test plays the player's part by writing isLndd and isPerf, then lets the platform read
    // them in its next frame.
    const LandingCase& c = GetParam();
    HeadlessGame game(kLane);
    ScriptedRandom random;
    random.queued[{0, 99}] = {99}; // no star in the way
    useRandom(game, random);
    Object platform = platformOn(game, true, {0, -3, 0});
    // One frame for the platform's own set-up, so that the report arrives at a platform in normal
    // play.
    game.frame();
    Surv_RiverObj& plat = *platform.behaviour<Surv_RiverObj>();
    plat.isLndd = c.landed;
    plat.isPerf = c.centred;
    game.frame();

    EXPECT_FALSE(plat.isLndd) << "the report is consumed";
    EXPECT_EQ(plat.flsh_Green.activeSelf(), c.perfect);
    EXPECT_EQ(plat.flsh_Crc.activeSelf(), c.perfect);
    EXPECT_EQ(plat.PerfBrderObj.activeSelf(), c.perfect);
    EXPECT_EQ(plat.flsh_Purp.activeSelf(), c.plain);
    // The border lives between 20 and 32 frames, about 0.33 to 0.53 seconds, growing as it goes,
    // and is then destroyed. The flashes are not.
    if (c.perfect) {
        // Keeps a handle of its own, so that the border can still be asked whether it is alive
        // after its removal.
        Object border = plat.PerfBrderObj;
        game.frames(20); // a third of a second in, at 60 frames a second
        EXPECT_TRUE(border.alive());
        EXPECT_GT(border.localScale().x, 1.0f);
        game.frames(12);
        EXPECT_FALSE(border.alive());
        EXPECT_TRUE(plat.flsh_Green.activeSelf()) << "flashes stay shown";
    }
}

// In the last case the centred flag is set without a landing: on its own it must light nothing.
INSTANTIATE_TEST_SUITE_P(Landings, PlatformLanding,
                         ::testing::Values(LandingCase{"Centred", true, true, true, false},
                                           LandingCase{"OffCentre", true, false, false, true},
                                           LandingCase{"NoLanding", false, true, false, false}),
                         [](const ::testing::TestParamInfo<LandingCase>& info) {
                             return std::string(info.param.name);
                         });

// The draws 34 and 35 sit on both sides of the limit, so 35 of the numbers 0 to 99 bring a star.
// The four platforms take their draws in creation order, which is why shown[] lines up with the
// queue.
TEST(PlatformStar, ShowsForDrawsUpTo34AndSitsOnTheTarget) {
    HeadlessGame game(kLane);
    ScriptedRandom random;
    random.queued[{0, 99}] = {34, 35, 0, 99};
    useRandom(game, random);
    AppManager::isLvl0 = true;
    Object row = copyOf(game, "Prf_Rw", {0, 1, 0});
    ASSERT_TRUE(setUp(game, row));
    // setUp() returns as soon as the platforms exist; they need this frame to draw and to place
    // their stars.
    game.frame();
    const bool shown[] = {true, false, true, false};
    for (std::size_t k = 0; k < 4; ++k) {
        Object p = rowOf(row)->objs[k];
        const Surv_RiverObj& plat = *p.behaviour<Surv_RiverObj>();
        SCOPED_TRACE(k);
        EXPECT_EQ(plat.staObj.activeSelf(), shown[k]);
        for (Object fx : {plat.flsh_Purp, plat.flsh_Green, plat.flsh_Crc, plat.PerfBrderObj})
            EXPECT_FALSE(fx.activeSelf());
        // The star's target lies 0.01 to the right of and 0.025 above the platform's centre. The
        // small tolerance is for the subtraction of two rounded positions.
        EXPECT_NEAR(plat.staObj.position().x - p.position().x, 0.01f, 1e-5f);
        EXPECT_NEAR(plat.staObj.position().y - p.position().y, 0.025f, 1e-5f);
        EXPECT_EQ(plat.staObj.position().z, 0.0f);
        EXPECT_EQ(plat.brikTarg.position().x, plat.staObj.position().x);
    }
}

// At 35 in 100, 200 platforms carry 70 stars on average with a spread of about 7, so the limits of
// 50 and 90 lie roughly three spreads out. The seed is fixed, so the result is the same in each
// run.
TEST(PlatformStar, AboutOneInThreeOfManyPlatformsCarriesOne) {
    HeadlessGame game(kLane, 7);
    AppManager::isLvl0 = true;
    std::vector<Object> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(copyOf(game, "Prf_Rw", {0, 1.0f + i, 0}));
    // All rows are copied before the first frame and set up together, so waiting for the last one
    // is enough.
    ASSERT_TRUE(setUp(game, rows.back()));
    game.frame();
    int stars = 0;
    for (Object row : rows)
        for (Object p : rowOf(row)->objs)
            stars += p.behaviour<Surv_RiverObj>()->staObj.activeSelf();
    EXPECT_GE(stars, 50); // 200 platforms: 70 expected
    EXPECT_LE(stars, 90);
}

// ---- Bonus spin ----------------------------------------------------------------------------

struct RewardCase {
    int draw;
    int rows;
    // The name of the one text object that must be showing; the others have to stay hidden.
    const char* text;
};

class SpinReward : public ::testing::TestWithParam<RewardCase> {};

// A scripted draw of 0, 1 or 2 must give 10, 15 or 20 rows and light the matching text: a draw of
// 1 sets bnsMveCnt to 15 and shows "Txt_15".
TEST_P(SpinReward, ShowsOnlyTheTextOfTheDrawnReward) {
    const RewardCase& c = GetParam();
    HeadlessGame game(kLane);
    ScriptedRandom random;
    random.queued[{0, 2}] = {c.draw};
    useRandom(game, random);
    Object spin = copyOf(game, "bnsSpinObj", {0, 2, 0});
    // The reward falls two seconds in; the three extra frames cover the start-up and rounding of
    // the wait.
    game.frames(2 * 60 + 3);
    EXPECT_EQ(AppManager::bnsMveCnt, c.rows);
    const BnsSpinObj& s = *spin.behaviour<BnsSpinObj>();
    EXPECT_EQ(s.randWin, c.draw);
    for (Object text : {s.txt_10, s.txt_15, s.txt_20})
        EXPECT_EQ(text.activeSelf(), text.name() == c.text) << text.name();
}

INSTANTIATE_TEST_SUITE_P(Rewards, SpinReward,
                         ::testing::Values(RewardCase{0, 10, "Txt_10"}, RewardCase{1, 15, "Txt_15"},
                                           RewardCase{2, 20, "Txt_20"}));

// Seconds of simulated time since `since`.
double elapsed(HeadlessGame& game, double since) { return game.engine().time() - since; }

// Brackets each event between a moment just before and one just after it: the sound near 0.6 s,
// the reward and particles at 2 s, the slide between 4.05 and 4.7 s, the removal at 6 s.
TEST(SpinTimeline, SoundRewardSlideAndRemovalKeepTheirTimes) {
    HeadlessGame game(kLane, 3);
    // At 300 frames a second a frame lasts about 3.3 ms, so even the narrowest bracket of 40 ms
    // holds a dozen frames. At 60 it would hold two or three.
    game.engine().services().clock->setTargetFrameRate(300);
    game.frame();
    // No reward has this value, so as long as it is still there the draw has not happened.
    AppManager::bnsMveCnt = -1;
    const double t0 = game.engine().time();
    Object spin = copyOf(game, "bnsSpinObj", {0, 2, 0});
    const BnsSpinObj& s = *spin.behaviour<BnsSpinObj>();
    // Counts the plays in the recorded sound calls from the start of the game, so the expected
    // values are running totals.
    auto spinSounds = [&] {
        std::vector<std::string> all = game.calls("sound");
        return std::count(all.begin(), all.end(), "play sounds/spin.ogg");
    };
    // Times are measured from t0 and must rise from call to call, as the game cannot run
    // backwards. The cap of 3000 frames is ten seconds at this rate, well past the last moment
    // asked for.
    auto until = [&](double t) { game.runUntil([&] { return elapsed(game, t0) >= t; }, 3000); };

    until(0.58);
    EXPECT_EQ(spinSounds(), 0);
    until(0.63);
    EXPECT_EQ(spinSounds(), 1);

    until(1.98);
    EXPECT_EQ(AppManager::bnsMveCnt, -1);
    for (Object text : {s.txt_10, s.txt_15, s.txt_20}) EXPECT_FALSE(text.activeSelf());
    EXPECT_TRUE(named(game, "Part_Stas_BnsSpin").empty());
    until(2.02);
    EXPECT_TRUE(AppManager::bnsMveCnt == 10 || AppManager::bnsMveCnt == 15 ||
                AppManager::bnsMveCnt == 20);
    ASSERT_EQ(named(game, "Part_Stas_BnsSpin").size(), 1u);
    EXPECT_EQ(named(game, "Part_Stas_BnsSpin")[0].position().x, spin.position().x);

    until(4.05);
    // Taken after the slide's earliest start and still expected to see the full 5 units, so a
    // slide that began before 4.05 would fail the check.
    const float before = spin.position().x;
    until(4.7);
    EXPECT_NEAR(spin.position().x - before, -5.0f, 0.01f);
    until(5.95);
    EXPECT_TRUE(spin.alive());
    until(6.05);
    EXPECT_FALSE(spin.alive());
}

// Of 36 spins about 12 should fall on each reward, and 6 is a loose lower limit. A spin outlives
// its turn in the loop, but it has set its reward by then, so it does not disturb the next.
TEST(SpinTimeline, RewardsOverManySpinsAreTenFifteenOrTwentyAlike) {
    HeadlessGame game(kLane, 11);
    std::map<int, int> seen;
    for (int i = 0; i < 36; ++i) {
        // Reset each time, so that a spin without a reward leaves a 0, which becomes a fourth key
        // in seen and fails the size check.
        AppManager::bnsMveCnt = 0;
        copyOf(game, "bnsSpinObj", {0, 2, 0});
        game.frames(2 * 60 + 3);
        ++seen[AppManager::bnsMveCnt];
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int reward : {10, 15, 20}) EXPECT_GE(seen[reward], 6) << reward;
}

struct ScrollCase {
    const char* name;
    int frameRate;
    float startY;
    float expectedY; // after one frame
};

class SpinTextScroll : public ::testing::TestWithParam<ScrollCase> {};

// The step is 0.2 per frame at any frame rate: from 1 to 0.8 at both 60 and 300. From -0.9 the
// next step would reach -1.1, below the lower marker, so the text goes back to 1 instead.
TEST_P(SpinTextScroll, StepsAFixedAmountPerFrameAndRestartsAtTheTop) {
    const ScrollCase& c = GetParam();
    HeadlessGame game("tests/scenes/rows_scroll.json");
    game.engine().services().clock->setTargetFrameRate(c.frameRate);
    Object text = game.find("Scroll");
    text.setPosition({0, c.startY, 0});
    game.frame();
    EXPECT_NEAR(text.position().y, c.expectedY, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Scroll, SpinTextScroll,
                         ::testing::Values(ScrollCase{"FromTheTopAt60", 60, 1, 0.8f},
                                           ScrollCase{"FromTheTopAt300", 300, 1, 0.8f},
                                           ScrollCase{"AtTheBottom", 300, -1, 1},
                                           ScrollCase{"WithinOneStepOfTheBottom", 300, -0.9f, 1}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) {
                             return std::string(info.param.name);
                         });

// From 1 down to -1 takes ten steps of 0.2 and the restart may take a frame more, depending on
// rounding. A lap of ten or eleven frames fits three or four times into 40.
TEST(SpinTextScrollLoop, RunsDownAndStartsAgainWithoutPassingTheMarkers) {
    HeadlessGame game("tests/scenes/rows_scroll.json");
    Object text = game.find("Scroll");
    int restarts = 0;
    float last = text.position().y;
    for (int f = 0; f < 40; ++f) {
        game.frame();
        const float y = text.position().y;
        EXPECT_GE(y, -1.0f);
        EXPECT_LE(y, 1.0f);
        // The text moves down otherwise, so a rise can only be a restart.
        if (y > last) ++restarts;
        last = y;
    }
    EXPECT_GE(restarts, 3); // a lap is about ten frames
    EXPECT_LE(restarts, 4);
}

// ---- Background and ambience ---------------------------------------------------------------

struct HeightCase {
    const char* name;
    float below; // how far below the player the section stands
    bool stays;
};

class BackgroundHeight : public ::testing::TestWithParam<HeightCase> {};

// The limit is exclusive: exactly 13 below stays and 13.01 goes. The section stands off to the
// side at x = 3, so it is the height that decides.
TEST_P(BackgroundHeight, GoesOnlyWhenMoreThanThirteenBelowThePlayer) {
    const HeightCase& c = GetParam();
    HeadlessGame game(kLane);
    const float playerY = game.findTag("Player").position().y;
    Object section = copyOf(game, "Prf_BG", {3, playerY - c.below, 0});
    game.frames(2);
    EXPECT_EQ(section.alive(), c.stays);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, BackgroundHeight,
    ::testing::Values(HeightCase{"Twelve", 12, true}, HeightCase{"ExactlyThirteen", 13, true},
                      HeightCase{"JustMore", 13.01f, false}, HeightCase{"FarBelow", 40, false}),
    [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// The first section waits exactly at the limit, so raising the player by 0.02 puts it 13.02 below
// and must remove it within that frame. The second checks that a section survives at any depth
// when there is no player to measure against.
TEST(BackgroundHeightLater, GoesInTheFrameThePlayerPassesAndStaysOnceThePlayerIsGone) {
    HeadlessGame game(kLane);
    Object player = game.findTag("Player");
    const float playerY = player.position().y;
    Object passed = copyOf(game, "Prf_BG", {0, playerY - 13, 0});
    Object kept = copyOf(game, "Prf_BG", {0, playerY - 5, 0});
    game.frames(2);
    ASSERT_TRUE(passed.alive());
    player.setPosition({0, playerY + 0.02f, 0});
    game.frame();
    EXPECT_FALSE(passed.alive());

    player.destroy();
    // Lets the destruction of the player take effect before the section is moved far down.
    game.frame();
    kept.setPosition({0, -40, 0});
    game.frames(3);
    EXPECT_TRUE(kept.alive());
}

// New objects with `name` that appeared in each frame, for `frames` frames.
struct Release {
    int frame;
    Object object;
    Vec3 position; // at the end of the frame it appeared in
};

// Objects that already exist at the call are reported as released in frame 1, so it has to start
// before the first release. An object that appears and goes within a single frame is missed.
std::vector<Release> watchReleases(HeadlessGame& game, const std::set<std::string>& names,
                                   int frames) {
    std::vector<Release> out;
    // Index and generation together identify an object: an index may be used again after a
    // removal, and the new generation marks its new owner as a new release.
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (int f = 1; f <= frames; ++f) {
        game.frame();
        for (const std::string& name : names)
            for (Object o : named(game, name))
                if (seen.insert({o.index(), o.generation()}).second)
                    out.push_back({f, o, o.position()});
    }
    return out;
}

// The first gap is counted from frame 0, the start of the watch. Releases at frames 65, 66 and 195
// give 65, 1 and 129.
std::vector<int> gaps(const std::vector<Release>& releases) {
    std::vector<int> out;
    int last = 0;
    for (const Release& r : releases) {
        out.push_back(r.frame - last);
        last = r.frame;
    }
    return out;
}

TEST(Bubbles, ComeOneAtATimeAfterWholeSecondsAcrossTheView) {
    HeadlessGame game(kLane, 5);
    // A frame of 1/64 s is exact in binary, so 64 of them add up to exactly one second and no
    // rounding shifts a release by a frame. An interval of n seconds then gives a gap of 64 * n +
    // 1.
    game.engine().services().clock->setTargetFrameRate(64); // whole seconds are whole frames
    // The background stands at x = -1, off the centre, so releases spread around it and not around
    // the view would leave the range checked below.
    Object fx = copyOf(game, "Prf_BG_FX", {-1, 0, 0});
    const float genY = named(game, "BubbleGen").at(0).position().y;
    std::vector<Release> bubbles = watchReleases(game, {"prf_Bubble"}, 64 * 40);
    ASSERT_GE(bubbles.size(), 10u);
    ASSERT_TRUE(fx.alive());

    std::vector<int> g = gaps(bubbles);
    // The first wait is 0, 1 or 2 seconds, that is 1, 65 or 129 frames; later ones go up to 4
    // seconds.
    EXPECT_TRUE(g[0] == 1 || g[0] == 65 || g[0] == 129) << g[0];
    std::set<int> later(g.begin() + 1, g.end());
    for (int gap : later) EXPECT_TRUE(gap % 64 == 1 && gap <= 4 * 64 + 1) << gap;
    EXPECT_TRUE(later.count(1)) << "an interval of 0 releases in the next frame";

    for (const Release& b : bubbles) {
        EXPECT_GE(b.position.x, -1.6f);
        EXPECT_LE(b.position.x, 1.6f);
        EXPECT_NEAR(b.position.y, genY, 0.02f); // it may have had its first push already
        EXPECT_EQ(b.position.z, 0.0f);
    }
}

// Size and push are checked as ranges, since the seeded draws are not scripted. Scale has to be
// the same on all three axes, and the speed must match a push between 0.001 and 0.005.
TEST(Bubbles, TakeARandomSizeAndDriftUp) {
    HeadlessGame game(kLane, 9);
    copyOf(game, "Prf_BG_FX", {-1, 0, 0});
    std::vector<Release> bubbles = watchReleases(game, {"prf_Bubble"}, 60 * 20);
    // Gives the bubbles released last the time to receive their push before their velocity is
    // read.
    game.frames(30);
    int checked = 0;
    for (const Release& b : bubbles) {
        // Bubbles go away during the watch, so those are skipped, and the count at the end makes
        // sure that enough were left to check.
        if (!b.object.alive()) continue;
        const Vec3 s = b.object.localScale();
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.y, s.z);
        EXPECT_GE(s.x, 1.0f);
        EXPECT_LE(s.x, 6.0f);
        const Vec2 v = b.object.body()->velocity();
        EXPECT_EQ(v.x, 0.0f);
        // The factor widens each limit by a hundredth of a percent, so that a draw at the very end
        // of the range does not fail on rounding.
        EXPECT_GE(v.y, glideSpeed(game, b.object, 0.001f) * 0.9999f);
        EXPECT_LE(v.y, glideSpeed(game, b.object, 0.005f) * 1.0001f);
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(Fireworks, GoOffAtTheManagerAfterTheirIntervals) {
    HeadlessGame game(kLane, 13);
    game.engine().services().clock->setTargetFrameRate(64);
    copyOf(game, "Prf_BG_FX", {-1, 0, 0});
    const Vec3 at = named(game, "FreWoksMang").at(0).position();
    // In 150 seconds even the longest waits, 961 frames and then 897 each time, leave room for ten
    // fireworks, so the minimum of eight does not depend on luck.
    std::vector<Release> fireworks =
        watchReleases(game, {"prf_FreWok_Blu", "prf_FreWok_Grn"}, 64 * 150);
    ASSERT_GE(fireworks.size(), 8u);

    std::vector<int> g = gaps(fireworks);
    EXPECT_GT(g[0], 5 * 64);
    EXPECT_LE(g[0], 15 * 64 + 1);
    // After the first, waits are whole seconds from 5 to 14, which means gaps from 321 to 897
    // frames in steps of 64. The first one is held to a looser range.
    for (std::size_t i = 1; i < g.size(); ++i)
        EXPECT_TRUE(g[i] % 64 == 1 && g[i] >= 5 * 64 + 1 && g[i] <= 14 * 64 + 1) << g[i];

    std::set<std::string> colours;
    for (const Release& r : fireworks) {
        EXPECT_EQ(r.position, at);
        colours.insert(r.object.name());
    }
    EXPECT_EQ(colours.size(), 2u) << "both colours come up";
}

// ---- The game scene ------------------------------------------------------------------------

TEST(GameRows, StartRowsAlternateAndFillTheFourLanesAtLevelZeroSpeed) {
    HeadlessGame game("game");
    game.frames(12); // past every row's set-up at 300 frames a second
    const AppManager& run = *game.behaviour<AppManager>("GO_AppManager");
    ASSERT_EQ(run.rws.size(), 10u);
    for (std::size_t k = 0; k < run.rws.size(); ++k) {
        SCOPED_TRACE(k);
        const ObjRowCtrller& row = *rowOf(run.rws[k]);
        EXPECT_EQ(row.lft, k % 2 == 0) << "the first row moves left, then they alternate";
        // The level 0 bounds after the row's factor of 0.8, so from 0.002 to 0.0044.
        EXPECT_GE(row.sped, 0.8f * 0.0025f);
        EXPECT_LE(row.sped, 0.8f * 0.0055f);
        ASSERT_EQ(row.objs.size(), 4u);
        const float sign = row.lft ? -1.0f : 1.0f;
        for (std::size_t c = 0; c < 4; ++c) {
            Object p = row.objs[c];
            EXPECT_FLOAT_EQ(p.position().y, run.rws[k].position().y);
            EXPECT_NEAR(p.body()->velocity().x, sign * glideSpeed(game, p, row.sped), 1e-5f);
            EXPECT_EQ(p.body()->velocity(), row.objs[0].body()->velocity());
        }
        // Set-up put them in the lanes; they have glided a little since.
        const float travelled = maxGlide(game, row);
        // The platforms are already moving when they are looked at, so each may be off its lane by
        // as much as maxGlide() allows and no more.
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(row.objs[c].position().x,
                        game.findTag("SpnPosit" + std::to_string(c)).position().x, travelled);
    }
}

TEST(GameRows, ABonusStopsEveryPlatformAndThePlayerInOneFrameAndRestartsThem) {
    HeadlessGame game("game");
    game.frames(12);
    std::vector<Object> platforms = game.world().findAllWithTag("RvrObj_1pt");
    // Ten rows of four platforms. The exact number shows that the later checks cover the whole
    // scene.
    ASSERT_EQ(platforms.size(), 40u);
    std::vector<Vec2> before;
    for (Object p : platforms) before.push_back(p.body()->velocity());

    AppManager::bnsIsActv = true;
    game.frame();
    EXPECT_EQ(game.findTag("Player").body()->velocity(), (Vec2{0, 0}));
    for (Object p : platforms) EXPECT_EQ(p.body()->velocity(), (Vec2{0, 0}));
    game.frames(30);
    AppManager::bnsIsActv = false;
    game.frame();
    for (std::size_t k = 0; k < platforms.size(); ++k)
        EXPECT_EQ(platforms[k].body()->velocity(), before[k]);
}

TEST(GameRows, AFullGaugeBringsTheSpinThatPicksTheClimb) {
    HeadlessGame game("game", 4);
    game.frames(12);
    // One frame for each star: addSlid is a single flag, so setting it seven times without a frame
    // in between would count as one.
    for (int i = 0; i < 7; ++i) { // seven stars fill the gauge
        AppManager::addSlid = true;
        game.frame();
    }
    ASSERT_TRUE(game.runUntil([&] { return !named(game, "bnsSpinObj").empty(); }, 600));
    Object spin = named(game, "bnsSpinObj")[0];
    // Checked in the frame the wheel appears, before its slide moves it off the marker.
    EXPECT_EQ(spin.position(), game.findTag("BnsSpnPosit").position());
    // Two seconds at this scene's 300 frames a second, and a few frames to spare.
    game.frames(2 * 300 + 6);
    EXPECT_TRUE(AppManager::bnsMveCnt == 10 || AppManager::bnsMveCnt == 15 ||
                AppManager::bnsMveCnt == 20)
        << AppManager::bnsMveCnt;
}

// The wheel stands where the bird lands as the gauge fills: every part of it draws under the
// bird, its trail and the landing's texts.
TEST(GameRows, TheBonusWheelDrawsUnderTheBirdAndItsLandingTexts) {
    HeadlessGame game("game", 4);
    game.frames(12);
    for (int i = 0; i < 7; ++i) {
        AppManager::addSlid = true;
        game.frame();
    }
    ASSERT_TRUE(game.runUntil([&] { return !named(game, "bnsSpinObj").empty(); }, 600));
    FrgContr* frog = game.behaviour<FrgContr>("Player");
    ASSERT_NE(frog, nullptr);
    Object bird = game.findTag("Player");
    // Ends up as the lowest order among the bird's sprite, its trail and the landing texts.
    // Staying below this one number puts a part of the wheel under all of them.
    int lowestAbove = bird.sprite()->sortingOrder;
    lowestAbove = std::min(lowestAbove, bird.trail()->sortingOrder);
    for (Object text : {frog->Txt_1pt, frog->Txt_Perf})
        for (Object part : text.selfAndActiveDescendants())
            if (part.text()) lowestAbove = std::min(lowestAbove, part.text()->sortingOrder);
    int parts = 0;
    for (Object part : named(game, "bnsSpinObj")[0].selfAndActiveDescendants()) {
        // A part with neither sprite nor text draws nothing through them, so it gets an order that
        // passes. It still counts towards parts, which guards against a wheel that turns up nearly
        // empty.
        int order = part.sprite() ? part.sprite()->sortingOrder
                    : part.text() ? part.text()->sortingOrder
                                  : lowestAbove - 1;
        ++parts;
        EXPECT_LT(order, lowestAbove) << part.name();
    }
    EXPECT_GT(parts, 3);
}

// ---- The background reaches the top of the view in every frame of play -------------------

// The lowest height from `from` up to `to` that no live background art covers; `to` when it
// is covered all the way.
float firstBareHeight(HeadlessGame& game, float from, float to) {
    // Collects the vertical span of each visible piece of background and then climbs through them
    // in order. From 0 to 5 with spans [-2, 1], [0.5, 3] and [3.5, 6] the climb stops at 3, the
    // start of the gap. With no spans at all it returns from.
    std::vector<std::pair<float, float>> spans;
    game.world().forEachInHierarchy([&](Object o, const ObjectData& d) {
        if (!d.activeInHierarchy || !d.sprite || d.sprite->color.a <= 0) return;
        if (d.sprite->image != "sprites/background.png") return;
        // Takes in the object's own scale and its parent's; a scale set further up would not be
        // counted.
        float scale = o.localScale().y * (o.parent() ? o.parent().localScale().y : 1.0f);
        float half = 0.5f * std::fabs(d.sprite->size.y * scale);
        float y = o.position().y;
        spans.push_back({y - half, y + half});
    });
    // Sorted by lower end, so the first span that starts above the height reached proves a gap:
    // those after it start no lower.
    std::sort(spans.begin(), spans.end());
    float reached = from;
    for (auto [low, high] : spans) {
        if (low > reached) break;
        reached = std::max(reached, high);
    }
    return std::min(reached, to);
}

struct CoverageCase {
    const char* name;
    std::uint64_t seed;
    float aspect; // the screen's height over its width: 9:16, and taller phones
    int frames;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }

class BackgroundCoverage : public ::testing::TestWithParam<CoverageCase> {};

// The built-in player climbs through many sections and bonus climbs, runs after runs; the
// upper half of the view always shows background art, up to its top row.
TEST_P(BackgroundCoverage, ShowsArtUpToTheTopOfTheViewInEveryFrameOfPlay) {
    // The autoplayer acts before each frame, and after it the art is measured from the camera's
    // centre to the top of the view. Frames that end a run or have no player are not measured.
    const CoverageCase& c = GetParam();
    HeadlessGame game("game", c.seed);
    Autoplayer player(1.0, c.seed);
    // How far above the camera a screen of this shape sees, framed as the window frames it.
    const hop::Camera view = *game.findTag("MainCamera").camera();
    const float height = view.width() * c.aspect;
    // A negative viewBelow means a camera in the middle of the view; otherwise it is the part
    // below the camera and the rest lies above. With a height of 6.4 that gives 3.2, or 4.4 when
    // viewBelow is 2.
    const float above = view.viewBelow < 0 ? 0.5f * height : height - view.viewBelow;
    int checked = 0, bare = 0, bonusFrames = 0, runs = 0;
    float worst = 0;
    long firstBare = -1;
    for (long frame = 1; frame <= c.frames; ++frame) {
        player.beforeFrame(game.engine());
        game.frame();
        RunResult result;
        if (player.runEnded(game.engine(), result)) {
            ++runs;
            // Starts the next run in the same engine, so that the frames cover many starts as well
            // as long climbs.
            game.engine().loadScene("game");
            player.startRun();
            continue;
        }
        if (!game.findTag("Player")) continue;
        const float centre = game.findTag("MainCamera").position().y;
        const float top = centre + above;
        const float bareFrom = firstBareHeight(game, centre, top);
        ++checked;
        if (AppManager::bnsIsActv) ++bonusFrames;
        if (bareFrom < top) {
            // The count before the increment is zero just once, so firstBare keeps the first such
            // frame while worst goes on growing.
            if (bare++ == 0) firstBare = frame;
            worst = std::max(worst, (top - bareFrom) / height);
        }
    }
    // These limits keep the main check from passing for lack of frames: over half must have been
    // measured, with bonus climbs and at least one finished run among them.
    ASSERT_GT(checked, c.frames / 2);
    EXPECT_GT(bonusFrames, 300); // bonus climbs were among the frames
    EXPECT_GT(runs, 0);
    EXPECT_EQ(bare, 0) << bare << " of " << checked << " frames show no background at the top, "
                       << "the first at frame " << firstBare << ", at most " << worst * 100
                       << " % of the view's height";
}

// The taller screen sees further above the camera at the same width, so it is the harder case for
// the art. Each shape has its own seed and so its own course of play.
INSTANTIATE_TEST_SUITE_P(Views, BackgroundCoverage,
                         ::testing::Values(CoverageCase{"NineBySixteen", 2, 16.0f / 9, 40000},
                                           CoverageCase{"NineByTwentyOne", 5, 21.0f / 9, 40000}),
                         [](const ::testing::TestParamInfo<CoverageCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace hop::test
