// Scenes, templates and the project settings as the loader reads them; whatever loads is
// then played for a few hundred frames with taps, as a game would be.
//
// Built four times, by HOPLARK_FUZZ_CONTENT: 0 the input is a scene, 1 a template (its
// first byte picks which of the game's templates it replaces, and the game scene is loaded),
// 2 the project settings (then the game scene is loaded), 3 several files at once that may
// name each other: a scene and templates T0 to T6, split at each line "#" (see
// kFileSeparator), played for longer so that content which copies itself has time to grow.
// Beside them lie link templates L0 to L4095, each naming the next and the last naming T0,
// so a scene that names L0 builds a chain of templates across 4,097 files.

#include "app/deployment.h"
#include "engine/engine.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

#if HOPLARK_FUZZ_CONTENT == 3
constexpr int kFramesPlayed = 1500;
#else
constexpr int kFramesPlayed = 300;
#endif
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
    try {
        for (int frame = 1; frame <= kFramesPlayed; ++frame) {
            if (frame % kFramesBetweenTaps == 0) engine.input().tap();
            engine.step(engine.targetFrameSeconds());
        }
    } catch (const hop::LoadError&) {
        // content that turned out bad in play (copies past the bound on objects), named
    }
}

#if HOPLARK_FUZZ_CONTENT == 3
constexpr std::string_view kFileSeparator = "\n#\n";
constexpr int kLinkedTemplates = 7;
constexpr int kLinks = 4096;

// The directory of the linked files: the scene, its templates and the links to them.
const std::string& linkedDirectory() {
    static const std::string dir = [] {
        std::string made = content().dir + "/scenes/linked";
        fs::create_directories(made + "/templates");
        for (int i = 0; i < kLinks; ++i) {
            std::string next = i + 1 < kLinks ? "L" + std::to_string(i + 1) : "T0";
            std::string text = R"({"object": {"name": "L)" + std::to_string(i) +
                               R"(", "behaviours": [{"type": "BubbleGen", "prf_Bubble": )"
                               R"({"template": ")" +
                               next + R"("}}]}})";
            hop::fuzz::writeFile(made + "/templates/L" + std::to_string(i) + ".json",
                                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        return made;
    }();
    return dir;
}

// Splits the input into the scene and the templates T0 to T6; the files it does not give
// are absent.
void writeLinkedFiles(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = linkedDirectory();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (int file = 0; file <= kLinkedTemplates; ++file) {
        std::string path = file == 0 ? dir + "/linked.json"
                                     : dir + "/templates/T" + std::to_string(file - 1) + ".json";
        std::error_code ignored;
        fs::remove(path, ignored);
        if (file > 0 && input.data() == nullptr) continue;
        std::size_t end = input.find(kFileSeparator);
        std::string_view part = input.substr(0, end);
        hop::fuzz::writeFile(path, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
        input = end == std::string_view::npos ? std::string_view()
                                              : input.substr(end + kFileSeparator.size());
    }
}
#endif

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
#elif HOPLARK_FUZZ_CONTENT == 2
    Replaced file(c.dir + "/scenes/project.json", source / "scenes/project.json", data, size);
    loadAndPlay(c, "game");
#else
    writeLinkedFiles(data, size);
    loadAndPlay(c, linkedDirectory() + "/linked.json");
#endif
    return 0;
}
