/*
 * Checks how a physics step moves bodies, which trigger volumes it reports as touching, and how
 * project settings are read or refused. The physics tests build a small world, advance it by hand,
 * and compare positions, velocities or a line of text listing the contacts. Code sets values on
 * the objects between steps; the next step must pick them up and write its results back. Contacts
 * also depend on the step before, so the order of steps within a test matters. The settings tests
 * need no world and load JSON files instead.
 */
#include "engine/load_error.h"
#include "engine/physics.h"
#include "engine/project_settings.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>

namespace hop {
namespace {

// A world with physics and three layers: "Default" meets itself and "BrickIgnore";
// "BrickIgnore" does not meet itself; "UI" meets nothing.
struct Rig {
    // Members are built before this body runs, so physics is handed the settings while they still
    // hold their defaults. The tests count on it seeing the values filled in here.
    Rig() {
        settings.gravity = {0, -10};
        settings.layers = {"Default", "BrickIgnore", "UI"};
        // Rows and columns follow the order of the layers above, so the false in the middle keeps
        // "BrickIgnore" from meeting itself. The matrix is symmetric; a new layer needs a row and
        // a column.
        settings.meets = {{true, true, false}, {true, false, false}, {false, false, false}};
    }

    // The place is in world units even under a parent, because it is set through setPosition after
    // the object has been attached. The body has no volume, so it moves but touches nothing until
    // addBox is called.
    Object body(const char* name, Vec3 at, BodyType type, Object parent = {}) {
        Object o = world.create(name, parent);
        o.setPosition(at);
        world.data(o)->body = std::make_unique<Body>();
        o.body()->type = type;
        return o;
    }
    // Makes a volume without a body of its own. It can only meet others if the other side has a
    // body or one of its own ancestors does.
    Object volume(const char* name, Vec3 at, Vec2 size, Object parent = {}) {
        Object o = world.create(name, parent);
        o.setPosition(at);
        addBox(o, size);
        return o;
    }
    Object bodyWithVolume(const char* name, Vec3 at, BodyType type, Vec2 size = {1, 1}) {
        Object o = body(name, at, type);
        addBox(o, size);
        return o;
    }
    // Puts a fresh collider in place of any earlier one, so changes to shape, offset or radius
    // must come after this call.
    void addBox(Object o, Vec2 size) {
        world.data(o)->collider = std::make_unique<Collider>();
        o.collider()->size = size;
    }

    // "Enter a b; Stay c d" for the contacts of one step.
    std::string step(float seconds = 0.1f) {
        // The contacts are read straight after the step they belong to. A pair that has parted has
        // no entry, so an empty string means that nothing touches, and the order of the entries is
        // part of what the tests compare.
        physics.step(seconds);
        std::string out;
        for (const TriggerContact& c : physics.contacts()) {
            if (!out.empty()) out += "; ";
            out += c.kind == TriggerContact::Kind::Enter ? "Enter " : "Stay ";
            out += c.a.name() + " " + c.b.name();
        }
        return out;
    }

    // The order of these three members matters: physics is built from the world and the settings,
    // so it must come after them, and it is then also destroyed before them.
    World world;
    ProjectSettings settings;
    Physics physics{world, settings};
};

// Allows for rounding in float sums. A failure is reported at a line in this helper, so the traces
// set by the callers are what tell the cases apart.
void expectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

void expectNear(Vec2 actual, Vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
}

// ---- Integration ----------------------------------------------------------------------------

TEST(PhysicsBodies, ForceChangesVelocityByForceTimesStepOverMassOnce) {
    // A force acts during one step only. The velocity gained is force times step over mass, added
    // to whatever velocity the body had.
    struct Case {
        const char* name;
        float mass;
        // Left empty, setVelocity is not called at all, which is a different path from setting a
        // velocity of zero.
        std::optional<Vec2> setVelocity;
        Vec2 force;
        float step;
        Vec2 expected;
    };
    // The second case works out as 0.056 * 0.02 / 0.001 = 1.12. The third adds 2 * 0.25 / 2 = 0.25
    // to the set 3 and leaves y at -2.
    const Case cases[] = {
        {"unit mass", 1, {}, {0, 10}, 0.1f, {0, 1}},
        {"light body, hop from rest", 0.001f, Vec2{0, 0}, {0, 0.056f}, 0.02f, {0, 1.12f}},
        {"on top of a set velocity", 2, Vec2{3, -2}, {2, 0}, 0.25f, {3.25f, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Object o = rig.body("o", {}, BodyType::Dynamic);
        Body& b = *o.body();
        // Gravity is switched off so that the force is the only thing that can change the
        // velocity.
        b.gravityScale = 0;
        b.mass = c.mass;
        if (c.setVelocity) b.setVelocity(*c.setVelocity);
        b.addForce(c.force);
        rig.step(c.step);
        expectNear(b.velocity(), c.expected);
        // No force is added before this second step, so the velocity must stay as it was. A force
        // that was kept would double the gain.
        rig.step(c.step);
        expectNear(b.velocity(), c.expected);
    }
}

TEST(PhysicsBodies, GravityScaleSetsHowFastABodyFalls) {
    struct Case {
        float gravityScale;
        float mass;
        // Velocity is updated before position. At scale 1 the first step gives a velocity of -1
        // and y = -0.1, the second -2 and y = -0.3; moving first would end at -0.1.
        float expectedY; // after two steps of 0.1 s under gravity 10
    };
    // The last case repeats scale 1 with five times the mass and expects the same fall, since
    // gravity does not depend on mass.
    const Case cases[] = {{0, 1, 0}, {1, 1, -0.3f}, {2, 1, -0.6f}, {1, 5, -0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.gravityScale << ", mass " << c.mass);
        Rig rig;
        // The step works in two dimensions, so the z of 4 must come out as it went in.
        Object o = rig.body("o", {0, 0, 4}, BodyType::Dynamic);
        o.body()->gravityScale = c.gravityScale;
        o.body()->mass = c.mass;
        rig.step();
        rig.step();
        expectNear(o.position(), {0, c.expectedY, 4});
        expectNear(o.body()->velocity(), {0, -2 * c.gravityScale});
    }
}

TEST(PhysicsBodies, OnlyDynamicBodiesAnswerGravityAndForce) {
    struct Case {
        BodyType type;
        Vec3 expected; // after one second at velocity (2, 0)
    };
    // A kinematic body moves by its velocity and ignores the force. A static one does not move,
    // and its velocity reads back as zero although one was set.
    const Case cases[] = {{BodyType::Kinematic, {2, 0, 0}}, {BodyType::Static, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Rig rig;
        Object o = rig.body("o", {}, c.type);
        o.body()->setVelocity({2, 0});
        o.body()->addForce({0, 100});
        for (int i = 0; i < 10; ++i) rig.step();
        expectNear(o.position(), c.expected);
        expectNear(o.body()->velocity(), {c.expected.x, 0}); // one second: distance is speed
    }
}

// The first step runs while the body is kinematic, so the mass must outlast the later change of
// type. It then shows in the result: 40 * 0.1 / 4 = 1, where a mass fallen back to 1 would give 4.
TEST(PhysicsBodies, TypeChangeKeepsTheSetMass) {
    Rig rig;
    Object o = rig.body("o", {}, BodyType::Kinematic);
    o.body()->mass = 4;
    o.body()->gravityScale = 0;
    rig.step();
    o.body()->type = BodyType::Dynamic;
    o.body()->addForce({0, 40});
    rig.step(0.1f);
    expectNear(o.body()->velocity(), {0, 1});
}

// The previous position is the place from which the latest step started. It lets a caller see the
// step's own movement apart from a jump made by code.
TEST(PhysicsBodies, PositionSetByCodeIsPickedUpAndPreviousPositionFollows) {
    Rig rig;
    Object o = rig.body("o", {0, 0, 3}, BodyType::Kinematic);
    o.body()->setVelocity({1, 0});
    rig.step();
    expectNear(o.position(), {0.1f, 0, 3});
    Vec3 previous;
    ASSERT_TRUE(rig.physics.previousPosition(o, previous));
    expectNear(previous, {0, 0, 3});

    o.setPosition({5, 2, 7});
    rig.step();
    expectNear(o.position(), {5.1f, 2, 7});
    ASSERT_TRUE(rig.physics.previousPosition(o, previous));
    // The start of the second step is the place set by code, not the (0.1, 0) where the first one
    // ended.
    expectNear(previous, {5, 2, 7});

    Object plain = rig.world.create("plain");
    // An object without a body has no previous position, and the call says so by returning false.
    EXPECT_FALSE(rig.physics.previousPosition(plain, previous));
}

TEST(PhysicsBodies, BodyUnderAScaledParentMovesInWorldUnits) {
    Rig rig;
    Object parent = rig.world.create("parent");
    parent.setPosition({10, 0, 0});
    parent.setLocalScale({2, 2, 1});
    Object o = rig.body("o", {12, 0, 0}, BodyType::Kinematic, parent);
    o.body()->setVelocity({1, 0});
    // One second at speed 1 moves the body from 12 to 13 in the world. Under a parent at 10 with
    // scale 2 that is a local x of (13 - 10) / 2 = 1.5.
    rig.step(1);
    expectNear(o.position(), {13, 0, 0});
    expectNear(o.localPosition(), {1.5f, 0, 0});
}

TEST(PhysicsBodies, InactiveBodyHoldsStillUntilActiveAgain) {
    Rig rig;
    Object o = rig.body("o", {}, BodyType::Kinematic);
    o.body()->setVelocity({1, 0});
    o.setActive(false);
    rig.step();
    expectNear(o.position(), {0, 0, 0});
    o.setActive(true);
    rig.step();
    // Only the active step counts. The step missed while inactive is not made up, which would have
    // given 0.2, and the velocity set earlier still holds.
    expectNear(o.position(), {0.1f, 0, 0});
}

TEST(PhysicsBodies, VelocitySetBetweenStepsIsTheOneTheNextStepUses) {
    struct Case {
        const char* name;
        BodyType type;
        Vec2 first;         // set before the first step
        // When true, a whole step also runs between setting the velocity and activating the object
        // again, so the value must outlast a step that does not use it.
        bool inactiveWhile; // the velocity is set while the object is inactive
        Vec2 second;        // set after it
        Vec2 expected;      // after the second step
        Vec3 position;      // after the second step
    };
    // The moving cases go 0.1 along x in the first step and 0.2 along y in the second, so a
    // velocity picked up one step late would end in another place.
    const Case cases[] = {
        {"a new velocity", BodyType::Kinematic, {1, 0}, false, {0, 2}, {0, 2}, {0.1f, 0.2f, 0}},
        {"set while inactive", BodyType::Kinematic, {1, 0}, true, {0, 2}, {0, 2}, {0.1f, 0.2f, 0}},
        {"-0 over the 0 the step left",
         BodyType::Kinematic,
         {0, 0},
         false,
         {-0.0f, 0},
         {-0.0f, 0},
         {0, 0, 0}},
        {"a static body keeps still", BodyType::Static, {1, 0}, false, {0, 2}, {0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Object o = rig.body("o", {}, c.type);
        o.body()->setVelocity(c.first);
        rig.step();
        if (c.inactiveWhile) o.setActive(false);
        o.body()->setVelocity(c.second);
        if (c.inactiveWhile) {
            rig.step();
            o.setActive(true);
        }
        rig.step();
        expectNear(o.body()->velocity(), c.expected);
        // Negative zero compares equal to zero, so the check above cannot tell them apart. Looking
        // at the sign bit shows whether the newly set value was taken over or dismissed as
        // unchanged.
        EXPECT_EQ(std::signbit(o.body()->velocity().x), std::signbit(c.expected.x));
        expectNear(o.position(), c.position);
    }
}

// ---- Trigger volumes ------------------------------------------------------------------------

TEST(PhysicsTriggers, EnterThenStayThenPartThenEnterAgain) {
    Rig rig;
    Object a = rig.bodyWithVolume("a", {}, BodyType::Kinematic);
    rig.volume("b", {0.5f, 0, 0}, {1, 1});
    EXPECT_EQ(rig.step(), "Enter a b");
    EXPECT_EQ(rig.step(), "Stay a b");
    // Parting gives no entry of its own. The pair is simply absent from the next step, and after
    // that it counts as new when it meets again.
    a.setPosition({5, 0, 0});
    EXPECT_EQ(rig.step(), "");
    a.setPosition({0, 0, 0});
    EXPECT_EQ(rig.step(), "Enter a b");
}

TEST(PhysicsTriggers, PairsNeedABodyOfAnyKindOnOneSide) {
    struct Case {
        // An empty type means a volume with no body at all. Two of those are the only combination
        // here that does not meet; two static bodies do.
        std::optional<BodyType> a, b;
        const char* expected;
    };
    using T = BodyType;
    const Case cases[] = {
        {T::Kinematic, T::Kinematic, "Enter a b"},
        {T::Kinematic, T::Static, "Enter a b"},
        {T::Static, T::Static, "Enter a b"},
        {T::Kinematic, {}, "Enter a b"},
        {T::Dynamic, {}, "Enter a b"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.a ? static_cast<int>(*c.a) : -1) << " vs "
                                        << (c.b ? static_cast<int>(*c.b) : -1));
        Rig rig;
        // Gravity is turned off on each body so that a dynamic one stays where it was put and the
        // overlap does not depend on falling.
        auto make = [&](const char* name, std::optional<BodyType> type, Vec3 at) {
            if (!type) return rig.volume(name, at, {1, 1});
            Object o = rig.bodyWithVolume(name, at, *type);
            o.body()->gravityScale = 0;
            return o;
        };
        make("a", c.a, {});
        make("b", c.b, {0.5f, 0.5f, 0});
        EXPECT_EQ(rig.step(), c.expected);
    }
}

TEST(PhysicsTriggers, VolumeRidesItsAncestorsBodyAndNamesItsOwnObject) {
    Rig rig;
    Object platform = rig.bodyWithVolume("platform", {}, BodyType::Kinematic, {0.5f, 0.5f});
    // One step of 0.1 s at speed 10 carries the platform exactly onto the catcher. The contacts
    // are expected from that same step, so they must be worked out after the move.
    platform.body()->setVelocity({10, 0});
    // The holder has no body, so the star's body has to be looked for further up than its direct
    // parent.
    Object holder = rig.world.create("holder", platform);
    Object star = rig.volume("star", {}, {0.5f, 0.5f}, holder);
    rig.volume("catcher", {1, 0, 0}, {0.5f, 0.5f});
    // Platform and star overlap each other from the start but share one body.
    EXPECT_EQ(rig.step(), "Enter platform catcher; Enter star catcher");
    expectNear(star.position(), {1, 0, 0});
}

TEST(PhysicsTriggers, DisabledOrInactiveVolumesReportNothingUntilBack) {
    struct Case {
        const char* name;
        // Called with true to switch the volume off and with false to bring it back, by whichever
        // means the case is about.
        void (*off)(Object volume, bool off);
    };
    const Case cases[] = {
        {"collider disabled", [](Object v, bool off) { v.collider()->enabled = !off; }},
        {"object inactive", [](Object v, bool off) { v.setActive(!off); }},
        {"parent inactive", [](Object v, bool off) { v.parent().setActive(!off); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.bodyWithVolume("a", {}, BodyType::Kinematic);
        // The volume sits under a parent in every case, because the last one switches off the
        // parent and leaves the volume's own flag alone.
        Object parent = rig.world.create("parent");
        Object b = rig.volume("b", {0.5f, 0, 0}, {1, 1}, parent);
        EXPECT_EQ(rig.step(), "Enter a b");
        c.off(b, true);
        EXPECT_EQ(rig.step(), "");
        c.off(b, false);
        // A volume that comes back enters anew. A Stay here would mean that the pair had been
        // remembered while it could not touch.
        EXPECT_EQ(rig.step(), "Enter a b");
    }
}

TEST(PhysicsTriggers, LayerMatrixDecidesWhichVolumesMeet) {
    struct Case {
        const char* a;
        const char* b;
        bool meet;
    };
    // "BrickIgnore" is tried on either side to show that the order of the pair does not matter.
    // "Water" is not in the settings' list of layers, and such a layer meets nothing.
    const Case cases[] = {
        {"Default", "Default", true},     {"Default", "BrickIgnore", true},
        {"BrickIgnore", "Default", true}, {"BrickIgnore", "BrickIgnore", false},
        {"UI", "Default", false},         {"Water", "Default", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        Rig rig;
        rig.bodyWithVolume("a", {}, BodyType::Kinematic).setLayer(c.a);
        rig.volume("b", {0.5f, 0, 0}, {1, 1}).setLayer(c.b);
        EXPECT_EQ(rig.step(), c.meet ? "Enter a b" : "");
    }
}

TEST(PhysicsTriggers, LayerChangeTakesEffectAtTheNextStep) {
    Rig rig;
    rig.bodyWithVolume("a", {}, BodyType::Kinematic);
    Object b = rig.volume("b", {0.5f, 0, 0}, {1, 1});
    EXPECT_EQ(rig.step(), "Enter a b");
    // The volumes have not moved, so only the layer can end the contact, and changing it to one
    // that meets "Default" starts it afresh.
    b.setLayer("UI");
    EXPECT_EQ(rig.step(), "");
    b.setLayer("BrickIgnore");
    EXPECT_EQ(rig.step(), "Enter a b");
}

TEST(PhysicsTriggers, ShapesFollowScaleOffsetAndRotation) {
    struct Case {
        const char* name;
        ColliderShape shape;
        Vec3 scale;
        Vec2 offset;
        float rotation;
        Vec2 size;  // box size or (radius, 0)
        Vec3 other; // a 1 by 1 volume at this place
        bool meet;
    };
    using S = ColliderShape;
    // The other volume is 1 wide, so at x = 1.8 it begins at 1.3: a box of reach 0.5 misses it and
    // one scaled by 3 reaches 1.5. A circle takes the larger scale, 0.5 * 3 = 1.5, even though the
    // scale along x is 1. In the last case the corner at (0.4, 0.4) is about 0.57 from the centre,
    // outside the radius of 0.5, although the bounding squares overlap.
    const Case cases[] = {
        {"box too small", S::Box, {1, 1, 1}, {}, 0, {1, 1}, {1.8f, 0, 0}, false},
        {"boxes a hair apart", S::Box, {1, 1, 1}, {}, 0, {1, 1}, {1.005f, 0, 0}, false},
        {"box scaled up", S::Box, {3, 1, 1}, {}, 0, {1, 1}, {1.8f, 0, 0}, true},
        {"box mirrored", S::Box, {-3, 1, 1}, {}, 0, {1, 1}, {1.8f, 0, 0}, true},
        {"box offset", S::Box, {1, 1, 1}, {2, 0}, 0, {0.2f, 0.2f}, {2, 0, 0}, true},
        {"offset scaled", S::Box, {2, 1, 1}, {1, 0}, 0, {0.2f, 0.2f}, {2.5f, 0, 0}, true},
        {"long box level", S::Box, {1, 1, 1}, {}, 0, {3, 0.2f}, {0, 1.2f, 0}, false},
        {"long box upright", S::Box, {1, 1, 1}, {}, 90, {3, 0.2f}, {0, 1.2f, 0}, true},
        {"circle by larger scale", S::Circle, {1, 3, 1}, {}, 0, {0.5f, 0}, {1.8f, 0, 0}, true},
        {"circle off a corner", S::Circle, {1, 1, 1}, {}, 0, {0.5f, 0}, {0.9f, 0.9f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Object holder = rig.world.create("holder");
        // Scale and turn are set on the parent, so the shape has to be worked out from the whole
        // chain and not from the collider's own object.
        holder.setLocalScale(c.scale);
        holder.setLocalEulerAngles({0, 0, c.rotation});
        Object a = rig.body("a", {}, BodyType::Kinematic, holder);
        rig.addBox(a, c.size);
        a.collider()->shape = c.shape;
        // The size column serves both shapes. A circle takes its x as the radius, so the 0 in its
        // y plays no part.
        a.collider()->radius = c.size.x;
        a.collider()->offset = c.offset;
        rig.volume("b", c.other, {1, 1});
        EXPECT_EQ(rig.step(), c.meet ? "Enter a b" : "");
    }
}

// A volume's size and turn are kept from step to step while its chain is unchanged; each
// change between two steps must show in the second.
TEST(PhysicsTriggers, ShapeChangesBetweenStepsShowAtTheNextStep) {
    struct Objects {
        Object top, holder, a, scaled; // top > holder > a; `scaled` a root at scale 3
    };
    struct Case {
        const char* name;
        Vec2 size; // of a's box, with a 1 by 1 volume at (1.8, 0)
        void (*setup)(Objects&);
        void (*change)(Objects&);
        bool meetBefore, meetAfter;
    };
    auto none = [](Objects&) {};
    const Case cases[] = {
        {"holder scaled",
         {1, 1},
         none,
         [](Objects& o) {
             // The box's reach along x grows from 0.5 to 1.5, past the other volume's edge at 1.3.
             o.holder.setLocalScale({3, 1, 1});
         },
         false,
         true},
        {"own scale",
         {1, 1},
         [](Objects& o) {
             o.a.setLocalScale({3, 1, 1});
         },
         [](Objects& o) {
             o.a.setLocalScale({1, 1, 1});
         },
         true,
         false},
        {"holder turned",
         {3, 0.2f},
         none,
         [](Objects& o) {
             // Level, the long box reaches 1.5 along x. Upright, it reaches only half of 0.2,
             // which is 0.1, and the contact ends.
             o.holder.setLocalEulerAngles({0, 0, 90});
         },
         true,
         false},
        {"turned back",
         {3, 0.2f},
         [](Objects& o) {
             o.holder.setLocalEulerAngles({0, 0, 90});
         },
         [](Objects& o) {
             o.holder.setLocalEulerAngles({0, 0, 0});
         },
         false,
         true},
        {"top turned",
         {3, 0.2f},
         none,
         [](Objects& o) {
             // The turn is made two levels above the volume, so kept shapes must be renewed for a
             // change anywhere in the chain and not only in the direct parent.
             o.top.setLocalEulerAngles({0, 0, 90});
         },
         true,
         false},
        {"moved under a scaled root",
         {1, 1},
         none,
         [](Objects& o) { o.a.setParent(o.scaled); },
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Objects o;
        o.top = rig.world.create("top");
        o.holder = rig.world.create("holder", o.top);
        o.a = rig.body("a", {}, BodyType::Kinematic, o.holder);
        rig.addBox(o.a, c.size);
        o.scaled = rig.world.create("scaled");
        o.scaled.setLocalScale({3, 1, 1});
        rig.volume("b", {1.8f, 0, 0}, {1, 1});
        // Runs before the first step, so the shape that gets kept is the one with the setup
        // applied.
        c.setup(o);
        EXPECT_EQ(rig.step(), c.meetBefore ? "Enter a b" : "");
        EXPECT_EQ(rig.step(), c.meetBefore ? "Stay a b" : ""); // kept shapes, as they were
        c.change(o);
        // In each case the answer changes between the two states, so a pair that meets here is new
        // and must be an Enter.
        EXPECT_EQ(rig.step(), c.meetAfter ? "Enter a b" : "");
    }
}

// The step keeps its list of bodies and volumes while the hierarchy is the same; each change
// to the hierarchy between two steps must show in the second, in hierarchy order.
TEST(PhysicsTriggers, HierarchyChangesBetweenStepsShowAtTheNextStep) {
    struct Case {
        const char* name;
        void (*change)(Rig&, Object a, Object b);
        const char* after;
    };
    // Known pairs keep their Stay even when their order changes: moving b behind c only swaps the
    // two entries. Put under a, b shares a's body, so the pair of a and b ends, and b can now meet
    // c, which has no body of its own.
    const Case cases[] = {
        {"volume made",
         [](Rig& rig, Object, Object) {
             rig.volume("d", {}, {1, 1});
         },
         "Stay a b; Stay a c; Enter a d"},
        {"volume copied from a template",
         [](Rig& rig, Object, Object) {
             // The template and its copy share the name "t", but only the copy is in the scene, so
             // one new contact is expected and not two.
             Object t = rig.volume("t", {}, {1, 1});
             rig.world.markTemplate(t);
             rig.world.copyTemplate(t, nullptr);
         },
         "Stay a b; Stay a c; Enter a t"},
        {"volume moved under the body", [](Rig&, Object a, Object b) { b.setParent(a); },
         "Stay a c; Enter b c"},
        {"volume moved after the others",
         [](Rig& rig, Object, Object b) { b.setParent(rig.world.create("later")); },
         "Stay a c; Stay a b"},
        {"volume released", [](Rig& rig, Object, Object b) { rig.world.releaseNow({b}); },
         "Stay a c"},
        {"body's object deactivated", [](Rig&, Object a, Object) { a.setActive(false); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Object a = rig.bodyWithVolume("a", {}, BodyType::Kinematic);
        Object b = rig.volume("b", {0.5f, 0, 0}, {1, 1});
        rig.volume("c", {-0.5f, 0, 0}, {1, 1});
        // The volumes b and c lie on either side of a and do not overlap each other; without
        // bodies they could not meet anyway.
        EXPECT_EQ(rig.step(), "Enter a b; Enter a c");
        EXPECT_EQ(rig.step(), "Stay a b; Stay a c");
        c.change(rig, a, b);
        EXPECT_EQ(rig.step(), c.after);
    }
}

TEST(PhysicsTriggers, ForgottenPairsEnterAgain) {
    struct Case {
        const char* name;
        void (*forget)(Rig& rig, Object a);
    };
    const Case cases[] = {
        {"object removed", [](Rig& rig, Object a) { rig.physics.removeObject(a); }},
        {"everything cleared", [](Rig& rig, Object) { rig.physics.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Object a = rig.bodyWithVolume("a", {}, BodyType::Kinematic);
        // Slow enough to keep a and b overlapping throughout, at 0.01 a step, yet not zero, so a
        // rebuilt body that lost its velocity would show.
        a.body()->setVelocity({0.1f, 0});
        rig.volume("b", {0.5f, 0, 0}, {1, 1});
        EXPECT_EQ(rig.step(), "Enter a b");
        c.forget(rig, a);
        EXPECT_EQ(rig.step(), "Enter a b");
        EXPECT_EQ(rig.step(), "Stay a b");
        expectNear(a.body()->velocity(), {0.1f, 0}); // the rebuilt body keeps the velocity
    }
}

TEST(PhysicsTriggers, ObjectReleasedByTheWorldLeavesNoContacts) {
    Rig rig;
    // Joins the two sides: when the world lets an object go, physics is told to drop what it holds
    // for it.
    rig.world.setRemovalListener([&](Object o) { rig.physics.removeObject(o); });
    rig.bodyWithVolume("a", {}, BodyType::Kinematic);
    Object b = rig.bodyWithVolume("b", {0.5f, 0, 0}, BodyType::Kinematic);
    EXPECT_EQ(rig.step(), "Enter a b");
    b.destroy();
    // The object is released here and not by destroy alone, and its slot becomes free for the next
    // one created.
    rig.world.removeDestroyed(0);
    Object c = rig.bodyWithVolume("c", {0.5f, 0, 0}, BodyType::Kinematic);
    ASSERT_EQ(c.index(), b.index()); // the new object lives in the released slot
    // The new object stands in the same slot and the same place as the old. A pair left over from
    // b could make this a Stay, so Enter shows that nothing was carried over.
    EXPECT_EQ(rig.step(), "Enter a c");
}

// ---- Project settings -----------------------------------------------------------------------

std::string writeSettings(const std::string& text) {
    // The same file is overwritten by each call, so one text must be loaded before the next is
    // written. The stream is closed at the end of its statement, so the file is complete when the
    // path is returned.
    std::string path = testing::TempDir() + "hoplark_project_test.json";
    std::ofstream(path) << text;
    return path;
}

TEST(ProjectSettingsFile, GameProjectHasItsTagsLayersAndStep) {
    // Loads the project file the game itself uses, so removing one of these tags or changing these
    // layer rules there fails here.
    ProjectSettings s =
        loadProjectSettings(std::string(HOPLARK_SOURCE_DIR) + "/scenes/project.json");
    for (const char* tag : {"Player", "SpnPosit", "L_HorizReset", "R_HorizReset", "SpnPosit0",
                            "SpnPosit3", "RwDest", "RvrObj_1pt", "Deth", "StrObj", "BG",
                            "BnsSpnPosit", "StaAdd", "Sta", "GameMusic", "MainCamera"})
        EXPECT_TRUE(s.hasTag(tag)) << tag;
    EXPECT_FALSE(s.hasTag("Nothing"));
    EXPECT_EQ(s.layers.front(), "Default");
    EXPECT_TRUE(s.layersMeet("Default", "BrickIgnore")); // the player still rides a landed platform
    EXPECT_FALSE(s.layersMeet("UI", "Default"));
    // Only the signs are checked, so the step and the gravity can be tuned without touching this
    // test.
    EXPECT_GT(s.physicsStep, 0);
    EXPECT_LT(s.gravity.y, 0);
}

// Listing a pair once makes it meet both ways. As soon as a matrix is given, pairs it does not
// list stay apart, even a layer with itself; with no matrix at all, the layers meet.
TEST(ProjectSettingsFile, LayerMatrixMeetsBothWaysAndDefaultsToAll) {
    ProjectSettings listed = loadProjectSettings(
        writeSettings(R"({"layers": ["Default", "A", "B"], "layerMatrix": {"A": ["Default"]}})"));
    EXPECT_TRUE(listed.layersMeet("Default", "A"));
    EXPECT_TRUE(listed.layersMeet("A", "Default"));
    EXPECT_FALSE(listed.layersMeet("A", "A"));
    EXPECT_FALSE(listed.layersMeet("B", "Default"));
    ProjectSettings open = loadProjectSettings(writeSettings(R"({"layers": ["Default", "A"]})"));
    EXPECT_TRUE(open.layersMeet("A", "A"));
    EXPECT_TRUE(open.layersMeet("Default", "A"));
}

TEST(ProjectSettingsFile, RefusalsNameFileAndPlace) {
    struct Case {
        const char* text;
        // Compared with the front of the message only, so an entry may stop partway, as the one
        // for the number overflow does.
        const char* expected; // after "FILE: "
    };
    // Text that cannot be parsed is placed by line and column: in the first case column 12 is the
    // brace that closes the object too early, and for 1e400 column 21 is the number's last
    // character. Faults in parsed content get a JSON path, where "/" alone stands for the whole
    // file.
    const Case cases[] = {
        {R"({"tags": [ })", "line 1, column 12: not valid JSON"},
        {R"([1, 2])", "/: expected an object"},
        {R"({"gravty": [0, -1]})", "/gravty: unknown key"},
        {R"({"physicsStep": "fast"})", "/physicsStep: expected a number"},
        {R"({"physicsStep": 0})", "/physicsStep: must be greater than 0"},
        {R"({"physicsStep": 1e-9})",
         "/physicsStep: must be at least 0.001 s"}, // never ends a frame
        {R"({"physicsStep": 1e-6})", "/physicsStep: must be at least 0.001 s"},
        {R"({"physicsStep": 1e400})", "line 1, column 21: not valid JSON (number overflow"},
        {R"({"tags": [], "tags": ["A"]})", "/tags: the key \"tags\" appears twice"},
        {R"({"gravity": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
         "/gravity/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/"
         "0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0: nested deeper than 64 levels"},
        {R"({"gravity": [0]})", "/gravity: expected [x, y]"},
        {R"({"tags": ["Player", 3]})", "/tags/1: expected a string"},
        {R"({"tags": ["BG", "BG"]})", "/tags/1: \"BG\" is listed twice"},
        {R"({"layers": ["UI", "Default"]})", "/layers: the first layer must be \"Default\""},
        {R"({"layerMatrix": {"Default": ["Water"]}})",
         "/layerMatrix/Default/0: unknown layer \"Water\""},
        {R"({"layerMatrix": {"Water": []}})", "/layerMatrix/Water: unknown layer \"Water\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = writeSettings(c.text);
        try {
            loadProjectSettings(path);
            ADD_FAILURE() << "accepted";
        } catch (const LoadError& e) {
            // Asks that the message start with the file and the expected text, since a search
            // backwards from position 0 can match nowhere else.
            EXPECT_EQ(std::string(e.what()).rfind(path + ": " + c.expected, 0), 0u) << e.what();
        }
    }
    // A file that does not exist must raise the same kind of error as a faulty one, so a caller
    // needs only one handler.
    EXPECT_THROW(loadProjectSettings(testing::TempDir() + "no_such_project.json"), LoadError);
}

} // namespace
} // namespace hop
