// Cost of the tween phase of one frame with N objects, each with a running move-by tween.
#include "engine/tweens.h"
#include "engine/world.h"

#include <benchmark/benchmark.h>

namespace {

void advanceMoveBy(benchmark::State& state, const char* curve) {
    const auto count = static_cast<int>(state.range(0));
    hop::World world;
    hop::TweenSystem tweens(world);
    for (int i = 0; i < count; ++i) {
        hop::Object o = world.create("o");
        o.setPosition({static_cast<float>(i), 0, 0});
        // A ping-pong never ends, so every frame measured has all of them running.
        tweens.moveBy(o, {{"y", 1}, {"time", 1}, {"easetype", curve}, {"looptype", "pingPong"}});
    }
    tweens.advance(1.0f / 300); // starts them
    for (auto _ : state) {
        tweens.advance(1.0f / 300);
        benchmark::ClobberMemory();
    }
    state.counters["per_tween"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AdvanceMoveByLinear(benchmark::State& state) { advanceMoveBy(state, "linear"); }
void BM_AdvanceMoveByEaseOutExpo(benchmark::State& state) { advanceMoveBy(state, "easeOutExpo"); }

} // namespace

BENCHMARK(BM_AdvanceMoveByLinear)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_AdvanceMoveByEaseOutExpo)->Arg(100)->Arg(1000)->Arg(10000);
