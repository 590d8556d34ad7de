// Engine overhead: frames with many behaviours and tweens, a scene load, a preference write.
#include "engine/engine.h"
#include "engine/preference_file.h"
#include "support/headless_game.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

// A per-frame behaviour that does almost nothing, so the figure is the engine's own cost.
class BenchSpinner : public hop::Behaviour {
public:
    float turns = 0;
    void update() override { turns += 1; }
    void describe(hop::Fields& f) override { f.field("turns", turns); }
};
HOPLARK_BEHAVIOUR(BenchSpinner);

std::string writeScene(int objects) {
    namespace fs = std::filesystem;
    fs::path file =
        fs::temp_directory_path() / ("hoplark-bench-" + std::to_string(objects)).append(".json");
    std::ofstream out(file);
    out << R"({"objects": [{"name": "Camera", "components": {"camera": {"viewHeight": 10}}})";
    for (int i = 0; i < objects; ++i)
        out << R"(, {"name": "O)" << i << R"(", "position": [)" << (i % 10) * 0.5 << ", "
            << i / 10 * 0.5 << R"(], "components": {"sprite": {"image": "sprites/white.png"}},
                "behaviours": [{"type": "BenchSpinner"}]})";
    out << "]}";
    return file.string();
}

void FrameWithBehavioursAndTweens(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    hop::test::HeadlessGame game(writeScene(n));
    game.setFrameRate(300);
    game.frame();
    for (int i = 0; i < n; ++i) {
        hop::Object o = game.find(std::string("O").append(std::to_string(i)));
        game.engine().tweens().moveBy(o, {{"y", 1}, {"time", 1000}, {"looptype", "pingPong"}});
    }
    game.frame();
    for (auto _ : state) game.frame();
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(FrameWithBehavioursAndTweens)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void LoadSceneOf200Objects(benchmark::State& state) {
    std::string path = writeScene(200);
    hop::test::HeadlessGame game(path);
    for (auto _ : state) game.engine().loadScene(path);
}
BENCHMARK(LoadSceneOf200Objects)->Unit(benchmark::kMillisecond);

// What a frame sees of a preference write: the call returns; the disk is the writer's job.
void PreferenceWriteSeenFromTheFrame(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "hoplark-bench-prefs";
    fs::create_directories(dir);
    hop::FilePreferences prefs((dir / "preferences.json").string(), nullptr, true);
    int v = 0;
    for (auto _ : state) prefs.setInt("TpScre", ++v);
    prefs.flush();
    fs::remove_all(dir);
}
BENCHMARK(PreferenceWriteSeenFromTheFrame)->Unit(benchmark::kNanosecond);

// A frame of the game scene with no taps: the idle start of a run (midrun_bench times a
// frame deep into a played run).
void IdleGameSceneFrame(benchmark::State& state) {
    hop::test::HeadlessGame game("game", 3);
    game.frames(600);
    for (auto _ : state) {
        game.frame();
        if (!game.findTag("Player")) {
            state.PauseTiming();
            game.engine().loadScene("game");
            game.frames(600);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(IdleGameSceneFrame)->Unit(benchmark::kMicrosecond);

} // namespace
