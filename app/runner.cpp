#include "app/runner.h"

#include "app/autoplay.h"
#include "app/data_directory.h"
#include "app/deployment.h"
#include "app/input_script.h"
#include "engine/engine.h"
#include "engine/preference_file.h"
#include "engine/snapshot.h"
#include "services/local_services.h"

#ifdef HOPLARK_HAS_DESKTOP
#include "desktop/desktop_host.h"
#endif
#ifdef HOPLARK_HAS_WEB
#include "webhost/web_host.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <unistd.h>

namespace hop {

namespace {

// HOPLARK_CONTENT_DIR wins; an installed game finds share/hoplark beside its bin/; a build
// runs on the source tree it was built from.
std::string contentDirectory() {
    if (const char* dir = std::getenv("HOPLARK_CONTENT_DIR"); dir && *dir) return dir;
    std::error_code ignored;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (!exe.empty()) {
        std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "hoplark";
        if (std::filesystem::is_regular_file(installed / "scenes" / "project.json", ignored))
            return installed.string();
    }
    return HOPLARK_SOURCE_DIR;
}

void writeJson(const std::string& file, const nlohmann::json& j) {
    if (file == "-") {
        std::cout << j.dump(2) << '\n';
        return;
    }
    std::ofstream out(file);
    if (!out) throw std::runtime_error(file + ": cannot write the snapshot");
    out << j.dump(2) << '\n';
}

// A data directory that lives as long as the run, for runs that must not touch the user's.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(bool wanted) {
        if (!wanted) return;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hoplark-series-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    bool active() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Session {
    const Options& options;
    DeploymentSettings deployment;
    std::unique_ptr<FilePreferences> prefs;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<InputPlayer> input;
    std::unique_ptr<Autoplayer> autoplayer;
    std::ofstream trace;
};

void beforeFrame(Session& s, long long frame) {
    if (s.input) s.input->beforeFrame(*s.engine, frame);
    if (s.autoplayer) s.autoplayer->beforeFrame(*s.engine);
}

void afterFrame(Session& s) {
    if (s.trace.is_open() && s.engine->frame() % s.options.traceEvery == 0)
        s.trace << snapshot(*s.engine, s.prefs->values()).dump() << '\n';
}

int runSeries(Session& s) {
    const Options& o = s.options;
    Engine& engine = *s.engine;
    std::vector<RunResult> results;
    auto started = std::chrono::steady_clock::now();
    long long totalFrames = 0;
    const long long frameLimit = 2'000'000; // a run that never ends is a bug, not a hang
    while (static_cast<int>(results.size()) < o.runs) {
        s.autoplayer->startRun();
        RunResult r;
        long long framesThisRun = 0;
        for (;;) {
            beforeFrame(s, engine.frame() + 1);
            engine.step(engine.targetFrameSeconds());
            ++framesThisRun;
            if (engine.quitRequested()) break;
            if (s.autoplayer->runEnded(engine, r)) break;
            if (framesThisRun > frameLimit) {
                std::cerr << "error: run " << results.size() + 1 << " did not end after "
                          << frameLimit << " frames\n";
                return 1;
            }
        }
        r.frames = framesThisRun;
        totalFrames += framesThisRun;
        results.push_back(r);
        std::printf("run %zu: score %d, perfect %d, stars %d, bonuses %d, frames %lld\n",
                    results.size(), r.score, r.perfect, r.stars, r.bonuses, r.frames);
        if (engine.quitRequested()) break;
        // As the play button would: the game scene again.
        engine.loadScene(s.deployment.gameScene);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<int> scores;
    for (const RunResult& r : results) scores.push_back(r.score);
    std::sort(scores.begin(), scores.end());
    double mean =
        scores.empty() ? 0 : std::accumulate(scores.begin(), scores.end(), 0.0) / scores.size();
    double median = scores.empty() ? 0
                    : scores.size() % 2
                        ? scores[scores.size() / 2]
                        : (scores[scores.size() / 2 - 1] + scores[scores.size() / 2]) / 2.0;
    std::printf("summary: runs %zu, mean score %.2f, median score %.1f, best score %d\n",
                scores.size(), mean, median, scores.empty() ? 0 : scores.back());
    // Timing goes to standard error so that the standard output repeats exactly for a seed.
    std::fprintf(stderr,
                 "speed: %.1f runs per second, %.0f frames per second (%lld frames in %.2f s)\n",
                 results.size() / seconds, totalFrames / seconds, totalFrames, seconds);
    return 0;
}

#if defined(HOPLARK_HAS_DESKTOP) || defined(HOPLARK_HAS_WEB)
DesktopConfig desktopConfig(const Options& o) {
    DesktopConfig window;
    window.frames = o.frames;
    window.screenshot = o.screenshot;
    window.windowWidth = o.windowWidth;
    window.windowHeight = o.windowHeight;
    window.fullscreen = o.fullscreen;
    window.figures = o.figures;
    return window;
}
#endif

int runHeadless(Session& s) {
    Engine& engine = *s.engine;
    const Options& o = s.options;
    if (o.runs > 0) return runSeries(s);
    const long long limit = o.frames >= 0 ? o.frames : 300LL * 60 * 60; // an hour of play at most
    while (engine.frame() < limit && !engine.quitRequested()) {
        beforeFrame(s, engine.frame() + 1);
        engine.step(engine.targetFrameSeconds());
        afterFrame(s);
    }
    return 0;
}

} // namespace

int runProgram(const Options& o) {
    // A series of the built-in player's runs starts from nothing stored, so a seed always
    // plays the same, and it leaves the player's own best score and leaderboard alone.
    // Declared first, so it goes last, after everything that writes into it.
    TemporaryDirectory seriesData(o.runs > 0 && o.dataDir.empty());
    std::optional<DataDirectory> data; // held until everything that writes into it has gone
    Session s{o, {}, nullptr, nullptr, nullptr, nullptr, {}};
    const std::string content = contentDirectory();
    const std::string settingsFile =
        o.settingsFile.empty() ? content + "/settings/deployment.json" : o.settingsFile;
    try {
        s.deployment = loadDeploymentSettings(settingsFile);
        if (!o.inputScript.empty())
            s.input = std::make_unique<InputPlayer>(readInputScript(o.inputScript));
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
    if (o.runs > 0 && o.dataDir.empty() && !seriesData.active()) {
        std::cerr << "error: cannot create a temporary data directory for the series\n";
        return 2;
    }
    std::string dataDir =
        seriesData.active() ? seriesData.path() : FilePreferences::dataDirectory(o.dataDir);
    // A data directory that cannot keep scores, or stored files that cannot be read, stop
    // the game here, once, before anything is played that could not be kept.
    try {
        data.emplace(dataDir);
        s.prefs = std::make_unique<FilePreferences>(
            dataDir + "/preferences.json",
            [](const std::string& line) { std::cerr << line << '\n'; });
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
    EngineConfig config;
    config.contentDir = content;
    config.seed = o.seed;
    config.prefs = s.prefs.get();
    config.deployment = s.deployment;
    std::unique_ptr<LocalServices> services; // declared after the session: goes before the engine
    try {
        s.engine = std::make_unique<Engine>(config);
        // The game's own log lines stay in the snapshot; printed only when asked for, so a
        // long series prints its results and not a blank line per posted score.
        s.engine->recorders().log.echo = o.verbose;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 1;
    }
    try { // settings that name no scene and a leaderboard that cannot be read stop here
        checkSceneSettings(s.deployment, settingsFile,
                           [&](const std::string& name) { return s.engine->scenePath(name); });
        SignIn signIn = o.signedOut       ? SignIn::Fails
                        : o.signInPending ? SignIn::Pending
                                          : SignIn::Succeeds;
        services = std::make_unique<LocalServices>(
            *s.engine,
            LocalServicesSetup{dataDir, signIn, !o.headless,
                               [](const std::string& line) { std::cerr << line << '\n'; }});
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
    try {
        s.engine->loadScene(o.scene.empty() ? s.deployment.splashScene : o.scene);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 1;
    }
    if (o.autoplay) s.autoplayer = std::make_unique<Autoplayer>(o.autoplaySkill, o.seed);
    if (!o.traceFile.empty()) {
        s.trace.open(o.traceFile);
        if (!s.trace) {
            std::cerr << "error: " << o.traceFile << ": cannot write the trace\n";
            return 2;
        }
    }
    int code = 0;
    try {
        if (o.headless) {
            code = runHeadless(s);
        } else {
#ifdef HOPLARK_HAS_DESKTOP
            DesktopHooks hooks;
            hooks.beforeFrame = [&s](Engine&, long long frame) { beforeFrame(s, frame); };
            hooks.afterFrame = [&s](Engine&) {
                afterFrame(s);
                return true;
            };
            code = runDesktop(*s.engine, desktopConfig(o), hooks);
#elif defined(HOPLARK_HAS_WEB)
            // The browser unwinds this stack when the page's frame callback takes over, so
            // the page is handed only what lives on the heap: no hooks into this session.
            code = runWeb(*s.engine, desktopConfig(o), {});
#else
            std::cerr << "error: this build has no desktop window; run with --headless\n";
            code = 2;
#endif
        }
        s.prefs->flush();
        if (!o.dumpFile.empty()) writeJson(o.dumpFile, snapshot(*s.engine, s.prefs->values()));
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 1;
    }
    return code;
}

} // namespace hop
