// The engine's own rules: frame order, lifecycle, scheduling, removal, copies, handles.
#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/trigonometry.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

// Records every hook and named call, so a test can read the order they came in.
class OrderProbe : public hop::Behaviour {
public:
    hop::Object spawn;
    std::string label;
    int copiesMade = 0;
    bool spawnInUpdate = false;
    float delay = 0;

    void awake() override { events.push_back(label + ":awake"); }
    void start() override { events.push_back(label + ":start"); }
    void update() override {
        events.push_back(label + ":update");
        if (spawnInUpdate && spawn) {
            spawnInUpdate = false;
            hop::Object made = scene().copy(spawn, {3, 3, 0});
            events.push_back(made.behaviour<OrderProbe>() ? "copied" : "copied-without-behaviour");
        }
    }
    void fixedUpdate() override { events.push_back(label + ":fixed"); }
    void onTriggerEnter(hop::Object other) override {
        events.push_back(label + ":enter:" + other.name());
    }
    void onTriggerStay(hop::Object) override {}
    void Ping() { events.push_back(label + ":op"); }
    hop::Sequence Steps() {
        int step = 0;
        return [this, step]() mutable -> std::optional<float> {
            events.push_back(label + ":seq" + std::to_string(step));
            if (step++ < 2) return 0.5f;
            return std::nullopt;
        };
    }
    void describe(hop::Fields& f) override {
        f.field("spawn", spawn);
        f.field("label", label);
        f.field("copiesMade", copiesMade, hop::Access::Private);
        f.operation("Ping", [this] { Ping(); });
        f.sequence("Steps", [this] { return Steps(); });
    }
};
HOPLARK_BEHAVIOUR(OrderProbe);

std::size_t indexOf(const std::string& e) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i] == e) return i;
    return events.size();
}

struct EngineTest : ::testing::Test {
    void SetUp() override { events.clear(); }
};

TEST_F(EngineTest, OneFrameRunsItsPhasesInOrder) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(events, std::vector<std::string>{"probe:awake"}); // creation hook at load
    // Six frames of 1/300 s make one 0.02 s physics step in the sixth frame.
    game.frames(5);
    probe->invoke("Ping", 0);
    probe->startSequence("Steps"); // runs to its first wait at once
    events.clear();
    game.frame();
    std::vector<std::string> expected{"probe:update", "probe:fixed", "probe:enter:Wall",
                                      "probe:op"};
    EXPECT_EQ(events, expected);
}

TEST_F(EngineTest, StartRunsBeforeTheFirstUpdateAndCopiesAwakeInsideTheCall) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    probe->spawnInUpdate = true;
    game.frame();
    // The copy's creation hook ran inside copy(); its start waits for the next frame.
    EXPECT_LT(indexOf("probe:update"), indexOf("spawned:awake"));
    EXPECT_LT(indexOf("spawned:awake"), indexOf("copied"));
    EXPECT_EQ(indexOf("spawned:start"), events.size());
    game.frame();
    EXPECT_LT(indexOf("spawned:start"), indexOf("spawned:update"));
    hop::Object made = game.find("Spawned");
    ASSERT_TRUE(made);
    EXPECT_EQ(made.position(), (hop::Vec3{3, 3, 0}));
    // References inside the template point at the copy's own objects.
    EXPECT_EQ(made.behaviour<OrderProbe>()->spawn, made.children().at(0));
}

TEST_F(EngineTest, DelaysSumExactlyOverManySmallFrames) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    game.frame();
    probe->invoke("Ping", 1.0f);
    int ranAt = 0;
    for (int f = 1; f <= 301 && !ranAt; ++f) {
        events.clear();
        game.frame();
        if (indexOf("probe:op") < events.size()) ranAt = f;
    }
    EXPECT_EQ(ranAt, 300);
}

TEST_F(EngineTest, SequencesResumeAfterEachWait) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    game.frame();
    probe->startSequence("Steps");
    EXPECT_EQ(events.back(), "probe:seq0");
    game.frames(149);
    EXPECT_EQ(indexOf("probe:seq1"), events.size());
    game.frame(); // 0.5 s
    EXPECT_EQ(events.back(), "probe:seq1");
    game.frames(150);
    EXPECT_NE(indexOf("probe:seq2"), events.size());
}

TEST_F(EngineTest, UnknownOperationNamesAreRefused) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    EXPECT_THROW(probe->invoke("Pong", 0.1f), std::invalid_argument);
    EXPECT_THROW(probe->startSequence("Ping"), std::invalid_argument);
}

// The content folder has no default: one left out is named, not looked for at the root.
TEST(EngineConfigTest, AnEngineWithoutAContentFolderSaysSo) {
    try {
        hop::Engine engine(hop::EngineConfig{});
        FAIL() << "an engine started without content";
    } catch (const hop::LoadError& e) {
        EXPECT_STREQ(e.what(), "engine: no content folder given");
    }
}

TEST_F(EngineTest, DestroyRemovesTheTreeWithItsOperationsAtTheEndOfTheFrame) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    probe->spawnInUpdate = true;
    game.frame();
    hop::Object made = game.find("Spawned");
    hop::Object child = made.children().at(0);
    OrderProbe* madeProbe = made.behaviour<OrderProbe>();
    madeProbe->invoke("Ping", 0.05f);
    made.destroy(0.02f);
    game.frames(5);
    EXPECT_TRUE(made.alive()); // 5 frames = 0.0167 s
    game.frames(2);
    EXPECT_FALSE(made.alive());
    EXPECT_FALSE(child.alive());
    // Dead handles are safe and read as empty.
    EXPECT_EQ(made.name(), "");
    EXPECT_EQ(made.position(), (hop::Vec3{}));
    made.setPosition({1, 1, 1});
    EXPECT_EQ(made.body(), nullptr);
    events.clear();
    game.frames(30);
    EXPECT_EQ(indexOf("spawned:op"), events.size());
    // A reused slot does not revive the old handle.
    probe->spawnInUpdate = true;
    game.frame();
    EXPECT_FALSE(made.alive());
}

TEST_F(EngineTest, InactiveObjectsGetNoCalls) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    hop::Object probe = game.find("Probe");
    probe.setActive(false);
    events.clear();
    game.frames(12);
    EXPECT_TRUE(events.empty());
    probe.setActive(true);
    game.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"probe:start", "probe:update"}));
}

// A load marks each new root a template while the file is read, then releases every tree
// but the kept ones: the scene's root list and the store must agree after both.
TEST(WorldLoading, TemplatesLeaveTheSceneAndOnlyTheKeptTreesStay) {
    hop::World world;
    std::vector<hop::Object> roots;
    for (int i = 0; i < 6; ++i) roots.push_back(world.create("R" + std::to_string(i)));
    hop::Object child = world.create("Child", roots[1]);
    hop::Object grandchild = world.create("Grandchild", roots[3]);
    world.markTemplate(roots[2]);
    world.markTemplate(roots[4]);
    world.markTemplate(roots[4]); // again: still out of the scene, nothing else moves
    auto rootNames = [&] {
        std::vector<std::string> names;
        for (std::uint32_t i : world.roots()) names.push_back(world.handle(i).name());
        return names;
    };
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"R0", "R1", "R3", "R5"}));
    int visited = 0;
    world.forEachObject([&](hop::Object, const hop::ObjectData&) { ++visited; });
    EXPECT_EQ(visited, 6); // R0, R1, Child, R3, Grandchild, R5: templates are not in the scene

    world.releaseAllExcept({roots[1], roots[2], roots[5]});
    for (int i : {1, 2, 5}) EXPECT_TRUE(roots[i].alive()) << i;
    for (int i : {0, 3, 4}) EXPECT_FALSE(roots[i].alive()) << i;
    EXPECT_TRUE(child.alive());
    EXPECT_FALSE(grandchild.alive());
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"R1", "R5"}));
    EXPECT_EQ(world.liveObjectCount(), 4u); // R1, Child, R2, R5
}

TEST_F(EngineTest, SceneLoadReplacesObjectsButKeepsClassWideState) {
    hop::test::HeadlessGame game("tests/scenes/engine_order.json");
    game.setFrameRate(300);
    OrderProbe* probe = game.behaviour<OrderProbe>("Probe");
    hop::Object old = game.find("Probe");
    probe->invoke("Ping", 0.1f);
    game.engine().loadScene(std::string(HOPLARK_SOURCE_DIR) + "/tests/scenes/engine_order.json");
    EXPECT_FALSE(old.alive());
    EXPECT_TRUE(game.find("Probe").alive());
    EXPECT_EQ(game.engine().scheduler().pendingCount(), 0u);
}

} // namespace

// ---- Sine and cosine of our own --------------------------------------------------------------

namespace {

// The correctly rounded value, from long double after an exact reduction in degrees to a
// quarter turn and a remainder (so that whole quarters give exact zeros and ones).
float reference(float degrees, bool sine) {
    long double turn = std::fmod(static_cast<long double>(degrees), 360.0L);
    long double rest = std::fmod(turn, 90.0L);
    int quarter = static_cast<int>((turn - rest) / 90.0L + 4) % 4;
    if (!sine) quarter = (quarter + 1) % 4; // cos x = sin(x + 90)
    long double radians = rest * (3.14159265358979323846264338327950288L / 180.0L);
    long double value = quarter % 2 == 0 ? std::sin(radians) : std::cos(radians);
    return static_cast<float>(quarter < 2 ? value : -value);
}

bool withinOneUnitInTheLastPlace(float value, float expected) {
    return value == expected || value == std::nextafter(expected, INFINITY) ||
           value == std::nextafter(expected, -INFINITY);
}

void expectClose(float degrees) {
    EXPECT_PRED2(withinOneUnitInTheLastPlace, hop::sinDegrees(degrees), reference(degrees, true))
        << "sin " << degrees;
    EXPECT_PRED2(withinOneUnitInTheLastPlace, hop::cosDegrees(degrees), reference(degrees, false))
        << "cos " << degrees;
}

} // namespace

TEST(Trigonometry, WholeAnglesAreExact) {
    struct Case {
        float (*function)(float);
        float degrees, expected;
    };
    const auto sin = hop::sinDegrees;
    const auto cos = hop::cosDegrees;
    const Case cases[] = {
        {sin, 0, 0},      {cos, 0, 1},      {sin, 90, 1},    {cos, 90, 0},       {sin, 180, 0},
        {cos, 180, -1},   {sin, 270, -1},   {cos, 270, 0},   {sin, -90, -1},     {sin, 450, 1},
        {cos, -720, 1},   {sin, 30, 0.5f},  {cos, 60, 0.5f}, {sin, -150, -0.5f}, {cos, 120, -0.5f},
        {sin, 3.6e9f, 0}, {cos, 3.6e9f, 1}, // a float that is a whole number of turns
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.function(c.degrees), c.expected)
            << (c.function == sin ? "sin " : "cos ") << c.degrees;
    EXPECT_TRUE(std::isnan(hop::sinDegrees(INFINITY)));
    EXPECT_TRUE(std::isnan(hop::cosDegrees(NAN)));
}

TEST(Trigonometry, WithinOneUnitOfTheCorrectlyRoundedValue) {
    // Every 1/64 degree over three turns each way, where the game's angles live.
    for (int i = -3 * 360 * 64; i <= 3 * 360 * 64; ++i) expectClose(static_cast<float>(i) / 64);
    // Near the quadrant edges, where the reduction changes its quarter.
    for (float edge : {45.0f, 90.0f, 135.0f, 1e6f, 16777216.0f})
        for (float x = edge, y = edge; x < edge * 1.0001f; x = std::nextafter(x, INFINITY)) {
            expectClose(x);
            expectClose(-y);
            y = std::nextafter(y, 0.0f);
        }
    // Any finite float, tiny or huge, from an even spread of bit patterns.
    std::uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        auto bits = static_cast<std::uint32_t>(state >> 32);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) expectClose(x);
    }
}
