// Scene loading as the file grows: the time per object should stay flat.
#include "support/headless_game.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

std::string writeFlatScene(int objects) {
    namespace fs = std::filesystem;
    fs::path file =
        fs::temp_directory_path() / ("hoplark-bench-flat-" + std::to_string(objects) + ".json");
    std::ofstream out(file);
    out << R"({"objects": [{"name": "Camera", "components": {"camera": {"viewHeight": 10}}})";
    for (int i = 0; i < objects; ++i)
        out << R"(, {"name": "O)" << i << R"(", "position": [)" << i % 100 << ", " << i / 100
            << "]}";
    out << "]}";
    return file.string();
}

// Top-level objects each marked as a template while the file is read, then all released by
// the next load: both once per object.
void LoadSceneOfTopLevelObjects(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    std::string path = writeFlatScene(n);
    hop::test::HeadlessGame game(path);
    for (auto _ : state) game.engine().loadScene(path);
    state.SetComplexityN(n);
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(LoadSceneOfTopLevelObjects)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
