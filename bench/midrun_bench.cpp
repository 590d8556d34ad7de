// The cost of a real frame deep into a run: the built-in player plays a seeded run of the game
// scene up to a frame, untimed, then frames from there are timed. Every point is of the
// same run: the first seed whose run outlasts the last point, so the figures stay those of
// one long run when the rules change.
//
// `MidRunWindow` times the run's 10,000-frame windows up to frame 70,000, to show whether a
// frame costs more as the run goes on. Under `valgrind --tool=callgrind` each window's
// instructions are written apart (callgrind.out.PID.N, "window F" for the window from frame
// F): `python3 tools/figures.py --write frames` reads them.
#include "app/autoplay.h"
#include "engine/engine.h"
#include "support/headless_game.h"

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HOPLARK_CALLGRIND 1
#endif

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr long long kTimedFrames = 2000;
constexpr long long kLastStart = 60000;
constexpr long long kWindowFrames = 10000;
constexpr long long kWindowsEnd = 70000;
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

// The first seed whose run outlasts `frames` frames.
std::uint64_t longRunSeed(long long frames) {
    static std::map<long long, std::uint64_t> found;
    if (auto known = found.find(frames); known != found.end()) return known->second;
    for (std::uint64_t seed = kFirstSeed; seed < kFirstSeed + kSeedsToTry; ++seed) {
        MidRun run = start(seed);
        if (playTo(run, frames)) return found[frames] = seed;
    }
    throw std::runtime_error("no seeded run lasts long enough");
}

// The long run that outlasts `lastFrame`, played up to `startFrame`.
MidRun runAt(long long startFrame, long long lastFrame) {
    MidRun run = start(longRunSeed(lastFrame));
    playTo(run, startFrame);
    return run;
}

void MidRunFrame(benchmark::State& state) {
    MidRun run = runAt(state.range(0), kLastStart + kTimedFrames);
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

void MidRunWindow(benchmark::State& state) {
    const long long from = state.range(0);
    MidRun run = runAt(from, kWindowsEnd);
    state.counters["seed"] = static_cast<double>(run.seed);
    state.counters["live_objects"] = static_cast<double>(run.game->world().liveObjectCount());
#ifdef HOPLARK_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    for (auto _ : state)
        if (!playTo(run, kWindowFrames)) state.SkipWithError("the run ended inside the window");
#ifdef HOPLARK_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(("window " + std::to_string(from)).c_str());
#endif
    state.SetItemsProcessed(state.iterations() * kWindowFrames);
}
// Frames 0-10,000, 10,000-20,000, ... 60,000-70,000 of one run.
BENCHMARK(MidRunWindow)
    ->DenseRange(0, kWindowsEnd - kWindowFrames, kWindowFrames)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
