// The object store's transforms: world positions are kept between changes, so every kind of
// change up an object's chain must show in its world position at once.
#include "engine/tweens.h"
#include "engine/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace hop {
namespace {

// A grandparent at (1, 0, 0), a parent at local (0, 2, 0) and a child at local (1, 1, 0): the
// child stands at (2, 3, 0) and its world position has been read once before the change.
struct Chain {
    // The member initialisers below have already made the objects when this body runs, so it only
    // places them and reads the child. That read matters: without it, a later check would test a
    // first computation and not the renewal of a kept value.
    Chain() {
        grandparent.setLocalPosition({1, 0, 0});
        parent.setLocalPosition({0, 2, 0});
        child.setLocalPosition({1, 1, 0});
        EXPECT_EQ(child.position(), (Vec3{2, 3, 0}));
    }
    // Members are initialised in the order they are declared, so the world must stand before the
    // tween system and the objects made from it, and each parent before its child.
    World world;
    TweenSystem tweens{world};
    Object grandparent = world.create("grandparent");
    Object parent = world.create("parent", grandparent);
    Object child = world.create("child", parent);
    Object other = world.create("other");
};

// One change and the child's world position after it. The changes capture nothing, so they convert
// to plain function pointers. The name ends up in the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct ChangeCase {
    const char* name;
    void (*change)(Chain&);
    Vec3 expected;
};

// Allows 1e-5 on each component, because turns and inverses go through rounded float arithmetic
// and an exact compare could fail on a good result.
void expectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

class ChainChanges : public ::testing::TestWithParam<ChangeCase> {};

// Asks for the position first and the whole transform second, since either could hold on to an old
// value. The transform is thereby also checked right after a read of the position alone.
TEST_P(ChainChanges, ShowInTheChildsWorldPosition) {
    Chain chain;
    GetParam().change(chain);
    expectNear(chain.child.position(), GetParam().expected);
    expectNear(chain.world.worldTransform(chain.child).t, GetParam().expected);
}

// A kept position holds only while nothing up the chain changed.
TEST_P(ChainChanges, ShowInAKeptPosition) {
    Chain chain;
    KeptPosition kept;
    // Fills the kept value with the old place. No case below expects (2, 3, 0), so a stale answer
    // cannot pass.
    EXPECT_EQ(kept.of(chain.child), (Vec3{2, 3, 0}));
    GetParam().change(chain);
    expectNear(kept.of(chain.child), GetParam().expected);
}

// Both tests above run with each case, and each run builds its own chain, so the cases cannot
// affect one another.
INSTANTIATE_TEST_SUITE_P(
    World, ChainChanges,
    ::testing::Values(ChangeCase{"GrandparentMoved",
                                 [](Chain& c) {
                                     c.grandparent.setLocalPosition({5, 0, 0});
                                 },
                                 {6, 3, 0}},
                      ChangeCase{"GrandparentPlacedInWorld",
                                 [](Chain& c) {
                                     // The grandparent is a root, so its world and local positions
                                     // are the same: (0, -1, 0) + (0, 2, 0) + (1, 1, 0) gives (1,
                                     // 2, 0).
                                     c.grandparent.setPosition({0, -1, 0});
                                 },
                                 {1, 2, 0}},
                      ChangeCase{"ParentPlacedInWorld",
                                 [](Chain& c) {
                                     // The parent is under a grandparent at (1, 0, 0), so its
                                     // local position has to become (-1, 0, 0). The child's offset
                                     // of (1, 1, 0) is then counted from the world's origin.
                                     c.parent.setPosition({0, 0, 0});
                                 },
                                 {1, 1, 0}},
                      ChangeCase{"ParentScaled",
                                 [](Chain& c) {
                                     // A scale stretches the child's offset, not the parent's own
                                     // place: (1, 2, 0) + (2 * 1, 3 * 1, 0) gives (3, 5, 0).
                                     c.parent.setLocalScale({2, 3, 1});
                                 },
                                 {3, 5, 0}},
                      ChangeCase{"ParentTurned",
                                 [](Chain& c) {
                                     // A quarter turn about z takes the child's offset (1, 1, 0)
                                     // to (-1, 1, 0), and from the parent at (1, 2, 0) that is (0,
                                     // 3, 0).
                                     c.parent.setLocalEulerAngles({0, 0, 90});
                                 },
                                 {0, 3, 0}},
                      ChangeCase{"ParentMovedUnderAnother",
                                 [](Chain& c) {
                                     c.other.setLocalPosition({10, 10, 0});
                                     // With false the parent keeps its local (0, 2, 0), so it
                                     // jumps to (10, 12, 0) and takes the child along to (11, 13,
                                     // 0).
                                     c.world.setParent(c.parent, c.other, false);
                                 },
                                 {11, 13, 0}},
                      ChangeCase{"ChildMovedUnderAnotherKeepingItsPlace",
                                 [](Chain& c) {
                                     c.other.setLocalPosition({10, 10, 0});
                                     // With true the child stays at (2, 3, 0), which makes its
                                     // local position (-8, -7, 0). The move of the new parent to
                                     // (20, 10, 0) then shows that the child follows it: (12, 3,
                                     // 0).
                                     c.world.setParent(c.child, c.other, true);
                                     c.other.setLocalPosition({20, 10, 0});
                                 },
                                 {12, 3, 0}},
                      ChangeCase{"GrandparentTweened",
                                 [](Chain& c) {
                                     // The grandparent goes from x = 1 to x = 5 by the tween
                                     // system instead of a setter called here, and the child must
                                     // still follow, to 5 + 0 + 1 = 6.
                                     c.tweens.moveBy(c.grandparent, {{"x", 4}, {"time", 0}});
                                     c.tweens.advance(0.01f);
                                     c.tweens.advance(0.01f);
                                 },
                                 {6, 3, 0}},
                      ChangeCase{"ParentScaleTweened",
                                 [](Chain& c) {
                                     // The child's offset doubles to (2, 2, 0) from the parent at
                                     // (1, 2, 0). The z scale is left out and has no effect on the
                                     // result, as the child's local z is 0.
                                     c.tweens.scaleTo(c.parent, {{"x", 2}, {"y", 2}, {"time", 0}});
                                     c.tweens.advance(0.01f);
                                     c.tweens.advance(0.01f);
                                 },
                                 {3, 4, 0}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST(World, KeptPositionOfARootOrOfAnObjectGoneAndReplaced) {
    World world;
    Object root = world.create("root");
    root.setLocalPosition({1, 2, 0});
    // The same keeper serves every read below, so it has to notice moves, a released object and a
    // different object in turn.
    KeptPosition kept;
    EXPECT_EQ(kept.of(root), (Vec3{1, 2, 0}));
    root.setPosition({3, 4, 0}); // a root's position is read without its transform cached
    EXPECT_EQ(kept.of(root), (Vec3{3, 4, 0}));
    root.setLocalPosition({5, 6, 0});
    EXPECT_EQ(kept.of(root), (Vec3{5, 6, 0}));

    world.releaseNow({root});
    // A handle whose object is gone gives the zero position, not the last one kept, (5, 6, 0).
    EXPECT_EQ(kept.of(root), (Vec3{}));
    Object next = world.create("next"); // the freed slot again
    next.setLocalPosition({7, 8, 0});
    // Makes sure the slot really was reused. With equal indices, the two reads that follow pass
    // only if the old and new handles are told apart by more than the index.
    EXPECT_EQ(next.index(), root.index());
    EXPECT_EQ(kept.of(next), (Vec3{7, 8, 0}));
    EXPECT_EQ(kept.of(root), (Vec3{}));
}

// A read of a position keeps only the translation; the whole transform, asked later by a
// child or anyone, must be the one a world that never read the position gives, to the bit.
TEST(World, APositionReadFirstLeavesTheSameTransformsToTheBit) {
    // Runs the same steps in either world; the extra position reads are the only difference, so
    // any difference in the results comes from them.
    auto build = [](World& world, bool readFirst) {
        Object parent = world.create("parent");
        parent.setLocalPosition({1.5f, -0.25f, 0});
        parent.setLocalEulerAngles({0, 0, 30});
        Object child = world.create("child", parent);
        child.setLocalPosition({0.3f, 2.1f, 0});
        child.setLocalEulerAngles({0, 0, -75});
        child.setLocalScale({1.7f, 0.6f, 1});
        if (readFirst) child.position();
        Object grandchild = world.create("grandchild", child);
        grandchild.setLocalPosition({0.9f, -1.3f, 0});
        // Moves the parent after the first read, so that read is out of date and the next one has
        // to work the translation out again.
        parent.setPosition({-2.2f, 0.7f, 0});
        if (readFirst) child.position();
        return std::vector<Object>{child, grandchild};
    };
    World fresh, read;
    std::vector<Object> a = build(fresh, false), b = build(read, true);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Affine& x = fresh.worldTransform(a[i]);
        // The position is read before the whole transform on the next line, so the grandchild too
        // goes through the position-first path.
        EXPECT_EQ(b[i].position(), x.t) << a[i].name();
        const Affine& y = read.worldTransform(b[i]);
        // Comparing bytes is stricter than ==, which takes 0 and -0 as equal.
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << a[i].name();
    }
}

// Siblings placed one after another share their parent's inverse; a parent that moves or
// turns in between, or a new object in its slot, must not be placed against the old one.
TEST(World, PlacingInTheWorldFollowsTheParentAsItNowIs) {
    World world;
    Object parent = world.create("parent");
    Object a = world.create("a", parent);
    Object b = world.create("b", parent);
    const Vec3 target{3, 4, 0};
    // The changes add up: the parent that is scaled is already moved and turned. The scale factors
    // are not zero, so its transform can still be inverted.
    const std::vector<void (*)(Object)> changes = {
        [](Object p) {
            p.setLocalPosition({10, 0, 0});
        },
        [](Object p) {
            p.setLocalEulerAngles({0, 0, 90});
        },
        [](Object p) {
            p.setLocalScale({2, 0.5f, 1});
        },
        [](Object p) {
            p.setPosition({-1, -2, 0});
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Placing one sibling before the change gives an old inverse the chance to be kept. In the
        // first round the parent then moves to (10, 0, 0), so b needs the local position (-7, 4,
        // 0); with (3, 4, 0), right for a parent at the origin, it would land at (13, 4, 0).
        a.setPosition(target);
        changes[i](parent);
        b.setPosition(target);
        expectNear(b.position(), target);
        a.setPosition(target);
        expectNear(a.position(), target);
    }
    world.releaseNow({parent});
    Object other = world.create("other");
    other.setLocalPosition({-5, 0, 0});
    Object again = world.create("again", other);
    Object child = world.create("child", again); // `again` may sit in the old parent's slot
    // The new parent now stands at (-5, 7, 0), through its own parent, so the child's local
    // position must come out as (8, -3, 0).
    again.setLocalPosition({0, 7, 0});
    child.setPosition(target);
    expectNear(child.position(), target);
}

TEST(World, CopyOfATemplateStandsWhereItWasPlaced) {
    World world;
    Object root = world.create("template");
    Object leaf = world.create("leaf", root);
    root.setLocalPosition({1, 1, 0});
    leaf.setLocalPosition({0, 1, 0});
    // Read before the copy is made, so the template's leaf already has a world position that the
    // copy must not take over.
    EXPECT_EQ(leaf.position(), (Vec3{1, 2, 0}));
    world.markTemplate(root);
    Vec3 at{4, 0, 0};
    Object copy = world.copyTemplate(root, &at);
    // Stops the test here if the count is wrong, as the next line indexes the first child.
    ASSERT_EQ(copy.children().size(), 1u);
    EXPECT_EQ(copy.children()[0].position(), (Vec3{4, 1, 0}));
    // Placing the copy must leave the template where it was.
    EXPECT_EQ(leaf.position(), (Vec3{1, 2, 0}));
}

} // namespace
} // namespace hop

namespace hop {
namespace {

// Sorts the names, so the tests do not depend on the order in which tagged objects are visited.
std::vector<std::string> taggedNames(World& world, std::string_view tag) {
    std::vector<std::string> names;
    world.forEachTagged(tag, [&](Object o, const ObjectData&) { names.push_back(o.name()); });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(World, TaggedObjectsAreTheActiveSceneObjectsOfTheTagAsItNowIs) {
    World world;
    Object a = world.create("a");
    Object b = world.create("b");
    Object hidden = world.create("hidden");
    Object gone = world.create("gone");
    for (Object o : {a, b, hidden, gone}) world.setTag(o, "Brick");
    Object root = world.create("template");
    Object copied = world.create("copied", root);
    world.setTag(copied, "Brick");
    world.markTemplate(root);
    hidden.setActive(false);
    world.setTag(b, "Other");
    gone.destroy(0);
    world.removeDestroyed(0);
    // The copy's child has the same name and tag as the template's. "copied" must therefore be
    // listed once, for the copy; twice would mean the template was counted too.
    Object copy = world.copyTemplate(root, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_EQ(taggedNames(world, "Brick"), (std::vector<std::string>{"a", "copied"}));
    EXPECT_EQ(taggedNames(world, "Other"), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(taggedNames(world, "None").empty());
    // Switching the object on again is enough to list it; its tag was kept while it was inactive.
    hidden.setActive(true);
    EXPECT_EQ(taggedNames(world, "Brick"), (std::vector<std::string>{"a", "copied", "hidden"}));
}

// The first active object of the tag in hierarchy order, of the scene's trees only; the tag's
// list finds it without a walk when there is one.
TEST(World, FindWithTagIsTheFirstActiveSceneObjectInHierarchyOrder) {
    struct Case {
        const char* name;
        void (*build)(World&);
        const char* found; // "" for none
    };
    const Case cases[] = {
        {"one", [](World& w) { w.setTag(w.create("a"), "T"); }, "a"},
        {"several, tagged in another order",
         [](World& w) {
             // Here b is tagged first but a comes first in the hierarchy, so taking the first
             // object tagged would give the wrong answer.
             Object a = w.create("a");
             Object b = w.create("b", w.create("holder"));
             w.setTag(b, "T");
             w.setTag(a, "T");
         },
         "a"},
        {"a child before a later root",
         [](World& w) {
             // This object is created first but ends up under the last root, so neither the order
             // of creation nor its old place as a root may decide.
             Object late = w.create("late");
             w.setTag(w.create("child", w.create("first")), "T");
             w.setTag(late, "T");
             late.setParent(w.create("holder")); // now the last root's child
         },
         "child"},
        {"inactive skipped",
         [](World& w) {
             Object a = w.create("a");
             w.setTag(a, "T");
             w.setTag(w.create("b"), "T");
             a.setActive(false);
         },
         "b"},
        {"a template's skipped",
         [](World& w) {
             Object t = w.create("template");
             w.setTag(w.create("inside", t), "T");
             w.markTemplate(t);
         },
         ""},
        {"a scene object under a template skipped",
         [](World& w) {
             // The template is marked before x joins it, so x has to drop out by being moved, not
             // by the marking.
             Object t = w.create("template");
             w.markTemplate(t);
             Object x = w.create("x");
             w.setTag(x, "T");
             x.setParent(t);
         },
         ""},
        {"none", [](World& w) { w.create("a"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        c.build(world);
        Object found = world.findWithTag("T");
        // An empty handle is turned into "", which lets the cases that find nothing share this
        // check.
        EXPECT_EQ(found ? found.name() : "", c.found);
    }
}

} // namespace
} // namespace hop
