// The cost of a real frame deep into a run: the built-in player plays a seeded run of the game
// scene up to a frame, untimed, then 2,000 frames from there are timed. Every point is of the
// same run: the first seed whose run outlasts the last point, so the figures stay those of
// one long run when the rules change.
#include "app/autoplay.h"
#include "engine/engine.h"
#include "support/headless_game.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr long long kTimedFrames = 2000;
constexpr long long kLastStart = 60000;
constexpr std::uint64_t kFirstSeed = 1;
constexpr std::uint64_t kSeedsToTry = 50;

struct MidRun {
    std::unique_ptr<hop::test::HeadlessGame> game;
    std::unique_ptr<hop::Autoplayer> player;
    std::uint64_t seed = 0;
};

// Plays `frames` frames of one seeded run; false if the run ended first.
bool playTo(MidRun& run, long long frames) {
    hop::RunResult ignored;
    for (long long i = 0; i < frames; ++i) {
        run.player->beforeFrame(run.game->engine());
        run.game->frame();
        if (run.player->runEnded(run.game->engine(), ignored)) return false;
    }
    return true;
}

MidRun start(std::uint64_t seed) {
    MidRun run;
    run.seed = seed;
    run.game = std::make_unique<hop::test::HeadlessGame>("game", seed);
    run.player = std::make_unique<hop::Autoplayer>(1.0, seed);
    run.player->startRun();
    return run;
}

std::uint64_t longRunSeed() {
    static const std::uint64_t found = [] {
        for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeedsToTry; ++seed) {
            MidRun run = start(seed);
            if (playTo(run, kLastStart + kTimedFrames)) return seed;
        }
        throw std::runtime_error("no seeded run lasts long enough");
    }();
    return found;
}

// The long run, played up to `startFrame`.
MidRun runAt(long long startFrame) {
    MidRun run = start(longRunSeed());
    playTo(run, startFrame);
    return run;
}

void MidRunFrame(benchmark::State& state) {
    MidRun run = runAt(state.range(0));
    state.counters["seed"] = static_cast<double>(run.seed);
    state.counters["live_objects"] = static_cast<double>(run.game->world().liveObjectCount());
    for (auto _ : state)
        if (!playTo(run, kTimedFrames))
            state.SkipWithError("the run ended inside the timed frames");
    state.SetItemsProcessed(state.iterations() * kTimedFrames);
    state.counters["time_per_frame"] = benchmark::Counter(
        static_cast<double>(kTimedFrames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Frames 1,000, 20,000, 40,000 and 60,000 of a run, 2,000 frames each; one pass per
// repetition, since every pass needs its own replay.
BENCHMARK(MidRunFrame)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(60000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
