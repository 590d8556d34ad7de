// One physics step of a climb-like scene: rows of gliding kinematic platforms, some with a
// star riding on them, a dynamic player standing on one, and a few static volumes.

#include "engine/physics.h"
#include "engine/project_settings.h"
#include "engine/world.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace hop {
namespace {

constexpr float kStep = 0.02f;
constexpr float kEdge = 3.0f; // platforms jump to the other side here

struct ClimbScene {
    explicit ClimbScene(int bodies) {
        settings.layers = {"Default", "BrickIgnore", "UI"};
        // Read by row or by column the table is the same: the first layer meets itself and the
        // second, the second meets only the first, and the third meets nothing.
        settings.meets = {{true, true, false}, {true, false, false}, {false, false, false}};
        // The player is one of the bodies, so 60 gives 59 platforms. Stars and the volumes below
        // have a collider but no body and are not counted.
        int platformCount = bodies - 1;
        for (int i = 0; i < platformCount; ++i) addPlatform(i);
        player = addVolume(world.create("player"), {-1.5f, 0.05f, 0}, {0.4f, 0.4f});
        // With gravity off and the velocity of row 0, the player starts out moving along with the
        // platform it overlaps.
        addBody(player, BodyType::Dynamic, {1, 0}).gravityScale = 0;
        addVolume(world.create("hazard"), {0, -2, 0}, {8, 1});
        addVolume(world.create("background"), {0, 6, 0}, {8, 0.2f});
        addVolume(world.create("discard"), {0, -6, 0}, {8, 1});
    }

    void addPlatform(int i) {
        // Four platforms to a row, neighbouring rows gliding opposite ways: i = 5 is row 1, column
        // 1, so it starts at x = 0, y = 1 and moves left.
        int row = i / 4, column = i % 4;
        float direction = row % 2 == 0 ? 1.0f : -1.0f;
        Object platform = world.create("platform");
        addVolume(platform, {-1.5f + column * 1.5f, static_cast<float>(row), 0}, {0.8f, 0.2f});
        addBody(platform, BodyType::Kinematic, {direction, 0});
        if (column % 2 == 0)
            addVolume(world.create("star", platform), platform.position(), {0.2f, 0.2f});
        platforms.push_back(platform);
    }

    Object addVolume(Object o, Vec3 at, Vec2 size) {
        o.setPosition(at);
        world.data(o)->collider = std::make_unique<Collider>();
        o.collider()->size = size;
        return o;
    }

    Body& addBody(Object o, BodyType type, Vec2 velocity) {
        world.data(o)->body = std::make_unique<Body>();
        o.body()->type = type;
        o.body()->setVelocity(velocity);
        return *o.body();
    }

    // Keeps the platforms in play however many steps are timed: at speed 1 a step covers 0.02, so
    // the 6 units from edge to edge take about 300 steps.
    void wrap() {
        wrapOne(player);
        for (Object p : platforms) wrapOne(p);
    }
    static void wrapOne(Object o) {
        Vec3 at = o.position();
        if (at.x > kEdge) o.setPosition({-kEdge, at.y, at.z});
        if (at.x < -kEdge) o.setPosition({kEdge, at.y, at.z});
    }

    World world;
    ProjectSettings settings;
    // Built from the two members above, so it must stay declared after them.
    Physics physics{world, settings};
    Object player;
    std::vector<Object> platforms;
};

void BM_PhysicsStep(benchmark::State& state) {
    ClimbScene scene(static_cast<int>(state.range(0)));
    scene.physics.step(kStep); // bodies created outside the timing
    std::size_t contacts = 0;
    for (auto _ : state) {
        scene.physics.step(kStep);
        contacts += scene.physics.contacts().size();
        scene.wrap();
    }
    state.counters["contacts/step"] =
        benchmark::Counter(static_cast<double>(contacts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PhysicsStep)->Arg(60)->Arg(240)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace hop
