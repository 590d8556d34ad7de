// Scenes, templates and the project settings as the loader reads them; whatever loads is
// then played for a few hundred frames with taps, as a game would be.
//
// Built three times, by HOPLARK_FUZZ_CONTENT: 0 the input is a scene, 1 a template (its
// first byte picks which of the game's templates it replaces, and the game scene is loaded),
// 2 the project settings (then the game scene is loaded).

#include "app/deployment.h"
#include "engine/engine.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFramesPlayed = 300;
constexpr int kFramesBetweenTaps = 45;

// The game's content, each file a link into the source tree, so any one can be replaced.
struct Content {
    std::string dir;
    std::vector<std::string> templates; // names, sorted: the first input byte picks one
    hop::DeploymentSettings deployment; // the real ones: scenes name some of them
};

Content& content() {
    static Content c = [] {
        Content made;
        made.dir = hop::fuzz::scratchDirectory() + "/content";
        const fs::path source = HOPLARK_SOURCE_DIR;
        fs::create_directories(made.dir + "/scenes/templates");
        fs::create_directory_symlink(source / "assets", made.dir + "/assets");
        fs::create_directory_symlink(source / "settings", made.dir + "/settings");
        for (const auto& e : fs::directory_iterator(source / "scenes"))
            if (e.is_regular_file())
                fs::create_symlink(e.path(), made.dir + "/scenes/" + e.path().filename().string());
        for (const auto& e : fs::directory_iterator(source / "scenes/templates")) {
            fs::create_symlink(e.path(),
                               made.dir + "/scenes/templates/" + e.path().filename().string());
            made.templates.push_back(e.path().stem().string());
        }
        std::sort(made.templates.begin(), made.templates.end());
        made.deployment = hop::loadDeploymentSettings(source / "settings/deployment.json");
        return made;
    }();
    return c;
}

// Puts the fuzzed file in place for one input, and the real one back after it.
class Replaced {
public:
    Replaced(std::string path, fs::path original, const std::uint8_t* data, std::size_t size)
        : path_(std::move(path)), original_(std::move(original)) {
        hop::fuzz::writeFile(path_, data, size);
    }
    ~Replaced() {
        std::error_code ignored;
        fs::remove(path_, ignored);
        if (!original_.empty()) fs::create_symlink(original_, path_, ignored);
    }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;

private:
    std::string path_;
    fs::path original_;
};

void play(hop::Engine& engine) {
    for (int frame = 1; frame <= kFramesPlayed; ++frame) {
        if (frame % kFramesBetweenTaps == 0) engine.input().tap();
        engine.step(engine.targetFrameSeconds());
    }
}

// Returns whether the scene loaded.
bool loadAndPlay(const Content& content, const std::string& scene) {
    hop::EngineConfig config;
    config.contentDir = content.dir;
    config.deployment = content.deployment;
    std::unique_ptr<hop::Engine> engine;
    try {
        engine = std::make_unique<hop::Engine>(config);
        engine->recorders().log.echo = false;
        engine->loadScene(scene);
    } catch (const hop::LoadError&) {
        return false; // refused with its file, place and fault: what a bad file should get
    }
    play(*engine);
    return true;
}

} // namespace

// A harness that refuses the real game would look busy and test nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!loadAndPlay(content(), "game")) {
        std::fprintf(stderr, "the real game scene does not load in the fuzzer's content\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Content& c = content();
    const fs::path source = HOPLARK_SOURCE_DIR;
#if HOPLARK_FUZZ_CONTENT == 0
    Replaced scene(c.dir + "/scenes/fuzzed.json", {}, data, size);
    loadAndPlay(c, "fuzzed");
#elif HOPLARK_FUZZ_CONTENT == 1
    if (size == 0) return 0;
    const std::string& name = c.templates[data[0] % c.templates.size()];
    Replaced file(c.dir + "/scenes/templates/" + name + ".json",
                  source / "scenes/templates" / (name + ".json"), data + 1, size - 1);
    loadAndPlay(c, "game");
#else
    Replaced file(c.dir + "/scenes/project.json", source / "scenes/project.json", data, size);
    loadAndPlay(c, "game");
#endif
    return 0;
}
