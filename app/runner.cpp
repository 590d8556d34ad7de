#include "app/runner.h"

#include "app/autoplay.h"
#include "app/board_client.h"
#include "app/data_directory.h"
#include "app/deployment.h"
#include "app/input_script.h"
#include "app/replay.h"
#include "app/run_replay.h"
#include "app/run_watch.h"
#include "engine/console.h"
#include "engine/durable_file.h"
#include "engine/engine.h"
#include "engine/file_read.h"
#include "engine/paths.h"
#include "engine/preference_file.h"
#include "engine/snapshot.h"
#include "services/local_services.h"
#include "services/pass_through_services.h"

#ifdef HOPLARK_HAS_DESKTOP
#include "desktop/desktop_host.h"
#endif
#ifdef HOPLARK_HAS_WEB
#include "webhost/web_host.h"
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <optional>
#include <unistd.h>

namespace hop {

namespace {

// Every file the game is given or keeps (options, settings, content, stored data, replays,
// scripts) that it cannot use stops it with this code, before anything is played or while
// the data cannot be kept; 1 is left for a game that went wrong in play.
constexpr int kBadInput = 2;

// A closing game sends its last runs while the board keeps answering: a busy board verifying
// them is waited for, up to the second figure in all; one silent for the first is not.
constexpr double kBoardQuietSeconds = 10;
constexpr double kBoardFlushMostSeconds = 60;

// HOPLARK_CONTENT_DIR wins; an installed game finds share/hoplark beside its bin/; a build
// runs on the source tree it was built from.
std::string contentDirectory() {
    if (const char* dir = std::getenv("HOPLARK_CONTENT_DIR"); dir && *dir) return dir;
    char exe[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof exe) {
        std::string prefix = parentPath(parentPath(std::string(exe, length)));
        std::string installed = prefix.empty()
                                    ? "share/hoplark"
                                    : prefix + (prefix.back() == '/' ? "" : "/") + "share/hoplark";
        if (isRegularFile(installed + "/scenes/project.json")) return installed;
    }
    return HOPLARK_SOURCE_DIR;
}

void writeText(const std::string& file, const std::string& text) {
    if (file == "-") {
        print(stdout, {text});
        return;
    }
    // Through a temporary file and a rename: never into a link or a file planted there.
    try {
        writeFileDurably(file, text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot write the snapshot: ") + e.what());
    }
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) throw std::runtime_error(path + ": cannot write");
}

// The stored file as it is, or nothing when there is none.
std::optional<std::string> readStoredFile(const std::string& path) {
    try {
        return readFileIfPresent(path);
    } catch (const LoadError&) {
        throw std::runtime_error(path + ": cannot read it to record the game");
    }
}

// Where temporary files go: the first of the usual variables set, else /tmp.
std::string temporaryRoot() {
    const char* dir = nullptr;
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if ((dir = std::getenv(name))) break;
    std::string root = dir ? dir : "/tmp";
    if (root.empty() || !isDirectory(root))
        throw std::runtime_error(root + ": the temporary directory is not a directory");
    return root;
}

// A data directory that lives as long as the run, for runs that must not touch the user's.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(bool wanted) {
        if (!wanted) return;
        std::string pattern = temporaryRoot();
        pattern += (pattern.back() == '/' ? "" : "/") + std::string("hoplark-series-XXXXXX");
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryDirectory() {
        if (!path_.empty()) removeTree(path_);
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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace{nullptr, std::fclose};
    Replay replay; // being recorded, or played back
    std::unique_ptr<ReplayRecorder> recorder;
    std::unique_ptr<ReplayInput> replayInput;
    int replayFaults = 0;
    std::function<std::string()> saveFault; // why scores are not on disk, or empty
    std::unique_ptr<RunWatch> watch;        // a board's best run played in the game
    std::string watchFault;                 // why --watch-best has nothing to play
};

void beforeFrame(Session& s, long long frame) {
    if (s.input) s.input->beforeFrame(*s.engine, frame);
    if (s.autoplayer) s.autoplayer->beforeFrame(*s.engine);
    if (s.watch) s.watch->beforeFrame();
    if (s.replayInput)
        for (const std::string& fault : s.replayInput->beforeFrame(*s.engine, frame)) {
            print(stderr, {"error: ", s.options.replayFile, ": ", fault, "\n"});
            ++s.replayFaults;
        }
}

// The next frame's time step: the host's, or the recorded one in a replay.
float stepSeconds(Session& s, float hostSeconds) {
    if (s.watch && s.watch->playing()) return s.watch->stepSeconds(hostSeconds);
    return s.replayInput ? s.replayInput->stepSeconds(s.engine->frame() + 1) : hostSeconds;
}

void afterFrame(Session& s) {
    if (s.trace && s.engine->frame() % s.options.traceEvery == 0)
        print(s.trace.get(), {snapshot(*s.engine, s.prefs->values()).dump(), "\n"});
}

// What the game starts from, before anything of it is loaded or played.
void startRecording(Session& s, const std::string& dataDir) {
    const Options& o = s.options;
    Replay& r = s.replay;
    r.seed = o.seed;
    r.scene = o.scene;
    r.autoplay = o.autoplay;
    r.signIn = o.signedOut ? SignIn::Fails : o.signInPending ? SignIn::Pending : SignIn::Succeeds;
    r.date = localDate(std::time(nullptr));
    const DeploymentSettings& d = s.deployment;
    r.settings = settingsText(d);
    for (const char* name : {"preferences.json", "leaderboard.json"})
        if (std::optional<std::string> text = readStoredFile(dataDir + "/" + name))
            r.files[name] = *text;
    s.recorder = std::make_unique<ReplayRecorder>(r);
}

// A replay played to its end must reach the recorded game's final state.
int checkReplayEnd(const Session& s, const std::string& finalState) {
    const std::string& file = s.options.replayFile;
    if (s.engine->frame() < s.replay.frames()) {
        if (s.options.frames < s.replay.frames()) return 0; // cut short on purpose
        print(stderr,
              {"error: ", file, ": the game quit at frame ", std::to_string(s.engine->frame()),
               " of ", std::to_string(s.replay.frames()), "\n"});
        return 1;
    }
    if (textDigest(finalState) != s.replay.finalDigest || s.replayFaults > 0) {
        print(stderr, {"error: ", file,
                       ": the replayed game ended in another state than the recorded one (digest ",
                       textDigest(finalState), ", recorded ", s.replay.finalDigest, ")\n"});
        return 1;
    }
    print(stderr,
          {"replay: ", std::to_string(s.replay.frames()), " frames, the recorded final state\n"});
    return 0;
}

int runSeries(Session& s) {
    const Options& o = s.options;
    Engine& engine = *s.engine;
    std::vector<RunResult> results;
    std::vector<int> finishedScores;
    auto started = std::chrono::steady_clock::now();
    const std::clock_t startedCpu = std::clock(); // this process's processor time
    long long totalFrames = 0;
    const long long frameLimit = 2'000'000; // a run that never ends is a bug, not a hang
    // A tap script's runs are watched as the built-in player watches its own.
    Autoplayer watcher(o.autoplaySkill, o.seed);
    Autoplayer& runs = s.autoplayer ? *s.autoplayer : watcher;
    while (static_cast<int>(results.size()) < o.runs) {
        runs.startRun();
        RunResult r;
        long long framesThisRun = 0;
        bool finished = true;
        for (;;) {
            // --frames bounds each run of a series; a run cut there is not a finished one.
            if (o.frames >= 0 && framesThisRun >= o.frames) {
                r = s.autoplayer->soFar();
                finished = false;
                break;
            }
            beforeFrame(s, engine.frame() + 1);
            engine.step(engine.targetFrameSeconds());
            ++framesThisRun;
            if (engine.quitRequested()) break;
            if (runs.runEnded(engine, r)) break;
            if (framesThisRun > frameLimit) {
                print(stderr, {"error: run ", std::to_string(results.size() + 1),
                               " did not end after ", std::to_string(frameLimit), " frames\n"});
                return 1;
            }
        }
        r.frames = framesThisRun;
        totalFrames += framesThisRun;
        results.push_back(r);
        if (finished) finishedScores.push_back(r.score);
        std::printf("run %zu: score %d, perfect %d, stars %d, bonuses %d, frames %lld%s\n",
                    results.size(), r.score, r.perfect, r.stars, r.bonuses, r.frames,
                    finished ? "" : ", unfinished");
        // A series is played for its figures: one that no longer keeps its scores stops.
        if (std::string fault = s.saveFault ? s.saveFault() : ""; !fault.empty()) {
            std::fflush(stdout);
            print(stderr, {"error: run ", std::to_string(results.size()),
                           ": the score is not stored: ", fault, "\n"});
            return 2;
        }
        if (engine.quitRequested()) break;
        // As the play button would: the game scene again.
        engine.loadScene(s.deployment.gameScene);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double cpuSeconds = static_cast<double>(std::clock() - startedCpu) / CLOCKS_PER_SEC;
    std::vector<int>& scores = finishedScores;
    std::sort(scores.begin(), scores.end());
    double mean =
        scores.empty() ? 0 : std::accumulate(scores.begin(), scores.end(), 0.0) / scores.size();
    double median = scores.empty() ? 0
                    : scores.size() % 2
                        ? scores[scores.size() / 2]
                        : (scores[scores.size() / 2 - 1] + scores[scores.size() / 2]) / 2.0;
    const std::size_t unfinished = results.size() - scores.size();
    if (unfinished == 0)
        std::printf("summary: runs %zu, mean score %.2f, median score %.1f, best score %d\n",
                    scores.size(), mean, median, scores.empty() ? 0 : scores.back());
    else if (scores.empty())
        std::printf("summary: runs %zu, unfinished %zu (stopped at %lld frames): no run ended\n",
                    results.size(), unfinished, o.frames);
    else // the scores of cut runs would pull the figures down
        std::printf("summary: runs %zu, unfinished %zu (stopped at %lld frames); of the %zu "
                    "finished: mean score %.2f, median score %.1f, best score %d\n",
                    results.size(), unfinished, o.frames, scores.size(), mean, median,
                    scores.back());
    std::fflush(stdout); // a caller reading a pipe has the results while the runs are sent
    // Timing goes to standard error so that the standard output repeats exactly for a seed.
    // Processor time as well: on a loaded machine it moves less than the clock's.
    std::fprintf(stderr,
                 "speed: %.1f runs per second, %.0f frames per second (%lld frames in %.2f s); "
                 "%.0f frames per CPU-second (%.2f s)\n",
                 results.size() / seconds, totalFrames / seconds, totalFrames, seconds,
                 totalFrames / cpuSeconds, cpuSeconds);
    return 0;
}

#if defined(HOPLARK_HAS_DESKTOP) || defined(HOPLARK_HAS_WEB)
DesktopConfig desktopConfig(const Options& o) {
    DesktopConfig window;
    window.frames = o.frames;
    window.seconds = o.atSeconds;
    window.screenshot = o.screenshot;
    window.windowWidth = o.windowWidth;
    window.windowHeight = o.windowHeight;
    window.fullscreen = o.fullscreen;
    window.figures = o.figures;
    return window;
}
#endif

// Headless, --watch-best plays the run until its replay ends: nobody is there to leave.
int watchHeadless(Session& s) {
    Engine& engine = *s.engine;
    if (!s.watch) { // a setting, as a bad option is
        print(stderr, {"error: --watch-best ", s.options.watchBest, ": ", s.watchFault, "\n"});
        return 2;
    }
    const long long limit = s.options.frames >= 0 ? s.options.frames : 300LL * 60 * 60;
    bool started = false;
    while (engine.frame() < limit && !engine.quitRequested() && s.watchFault.empty()) {
        beforeFrame(s, engine.frame() + 1);
        engine.step(stepSeconds(s, engine.targetFrameSeconds()));
        afterFrame(s);
        started = started || s.watch->active();
        if (started && !s.watch->playing()) break;
    }
    if (!s.watchFault.empty()) {
        print(stderr, {"error: --watch-best ", s.options.watchBest, ": ", s.watchFault, "\n"});
        return 1;
    }
    if (!started || s.watch->playing()) {
        if (s.options.frames >= 0) return 0; // cut short on purpose
        print(stderr, {"error: --watch-best ", s.options.watchBest, ": the run did not end\n"});
        return 1;
    }
    const RunWatch& w = *s.watch;
    std::printf("watched: %s, score %lld, frames %lld%s\n", s.options.watchBest.c_str(),
                w.endScore().value_or(-1), static_cast<long long>(w.endFrame()),
                w.endedAsRecorded() ? ", as recorded" : "");
    std::fflush(stdout);
    if (w.endedAsRecorded()) return 0;
    print(stderr, {"error: --watch-best ", s.options.watchBest,
                   ": the run played to another end than the board ranked\n"});
    return 1;
}

int runHeadless(Session& s) {
    Engine& engine = *s.engine;
    const Options& o = s.options;
    if (o.runs > 0) return runSeries(s);
    if (!o.watchBest.empty()) return watchHeadless(s);
    const long long limit = o.frames >= 0 ? o.frames : 300LL * 60 * 60; // an hour of play at most
    // The moment --at names counts as reached within half a step: the clock sums float steps.
    auto atMoment = [&] {
        return o.atSeconds >= 0 && engine.time() + 0.5 * engine.targetFrameSeconds() >= o.atSeconds;
    };
    while (engine.frame() < limit && !engine.quitRequested() && !atMoment()) {
        beforeFrame(s, engine.frame() + 1);
        engine.step(stepSeconds(s, engine.targetFrameSeconds()));
        afterFrame(s);
    }
    return 0;
}

// Everything one game holds while it plays, torn down from the last member to the first. On
// the heap: in the browser the page's frame callback takes over with the C++ stack unwound,
// so the page keeps its program for as long as it is open.
struct Program {
    explicit Program(const Options& given) : options(given) {}
    bool replaying() const { return !options.replayFile.empty(); }
    Options options;
    Replay played; // the replay being played back, until the session takes it
    // A series or a replay gets a data directory of its own. Before everything that writes
    // into it, so it goes last.
    std::optional<TemporaryDirectory> seriesData;
    std::optional<DataDirectory> data; // held until everything that writes into it has gone
    Session session{options, {},      nullptr, nullptr, nullptr, nullptr, {nullptr, std::fclose},
                    {},      nullptr, nullptr, 0,       {},      nullptr, {}};
    std::unique_ptr<LocalServices> services; // after the session: goes before the engine
    // The global board, when the settings name one; goes before the local services it uses.
    std::unique_ptr<BoardGameService> board;
    std::unique_ptr<PassThroughGameService> recordedBoard;
    std::unique_ptr<FrameWatcherPair> watchers;
};

#if defined(HOPLARK_HAS_DESKTOP) || defined(HOPLARK_HAS_WEB)
// The window's or the page's calls into the session, which outlives them.
DesktopHooks sessionHooks(Session* s, bool windowInput) {
    DesktopHooks hooks;
    hooks.beforeFrame = [s](Engine&, long long frame) { beforeFrame(*s, frame); };
    hooks.afterFrame = [s](Engine&) {
        afterFrame(*s);
        return true;
    };
    hooks.frameSeconds = [s](Engine&, float measured) { return stepSeconds(*s, measured); };
    hooks.windowInput = windowInput;
    return hooks;
}
#endif

// One step of setting the game up: 0, or the exit code of the failure it printed.
template <class Step> int attempt(int failure, Step&& step) {
    try {
        step();
        return 0;
    } catch (const std::exception& e) {
        print(stderr, {"error: ", e.what(), "\n"});
        return failure;
    }
}

void logLine(const std::string& line) { print(stderr, {line, "\n"}); }

// A replay brings its own seed, scene, sign-in answer and length.
void takeReplayOptions(Options& o, const Replay& played) {
    o.seed = played.seed;
    o.scene = played.scene;
    o.signedOut = played.signIn == SignIn::Fails;
    o.signInPending = played.signIn == SignIn::Pending;
    o.frames = o.frames >= 0 ? std::min<long long>(o.frames, played.frames()) : played.frames();
}

// The deployment settings and the input script. A replay's settings and stored files are
// written into its own data directory first, and settingsFile then names its copy.
void loadSettings(Program& p, std::string& settingsFile) {
    const Options& o = p.options;
    Session& s = p.session;
    if (p.replaying()) {
        const TemporaryDirectory& seriesData = *p.seriesData;
        if (!seriesData.active())
            throw std::runtime_error("cannot make a temporary data directory");
        for (const auto& [name, text] : p.played.files)
            writeTextFile(seriesData.path() + "/" + name, text);
        settingsFile = seriesData.path() + "/replayed-settings.json";
        writeTextFile(settingsFile, p.played.settings);
        try {
            s.deployment = loadDeploymentSettings(settingsFile);
        } catch (const std::exception& e) {
            throw std::runtime_error(o.replayFile + ": its deployment settings: " + e.what());
        }
    } else {
        s.deployment = loadDeploymentSettings(settingsFile);
        if (!o.boardUrl.empty()) s.deployment.boardUrl = o.boardUrl;
    }
    if (!o.inputScript.empty())
        s.input = std::make_unique<InputPlayer>(readInputScript(o.inputScript));
}

// A data directory that cannot keep scores, or stored files that cannot be read, stop the
// game here, once, before anything is played that could not be kept.
void openData(Program& p, const std::string& dataDir) {
    Session& s = p.session;
    p.data.emplace(dataDir);
    if (!p.options.recordFile.empty()) startRecording(s, dataDir);
    s.prefs = std::make_unique<FilePreferences>(dataDir + "/preferences.json", logLine, true,
                                                gamePreferenceRules());
}

void startEngine(Session& s, const std::string& content) {
    EngineConfig config;
    config.contentDir = content;
    config.seed = s.options.seed;
    config.prefs = s.prefs.get();
    config.deployment = s.deployment;
    s.engine = std::make_unique<Engine>(config);
    // The game's own log lines stay in the snapshot; printed only when asked for, so a long
    // series prints its results and not a blank line per posted score.
    s.engine->recorders().log.echo = s.options.verbose;
}

// The global board the settings name, over the local services. A replay plays against the
// local services it recorded, never against a board.
void startBoard(Program& p, const std::string& content, const std::string& dataDir, SignIn signIn) {
    Session& s = p.session;
    if (s.deployment.boardUrl.empty() || p.replaying()) return;
#ifdef __EMSCRIPTEN__
    std::unique_ptr<BoardTransport> transport = makeFetchTransport(s.deployment.boardUrl);
#else
    std::unique_ptr<BoardTransport> transport = makeCurlTransport(s.deployment.boardUrl);
#endif
    if (!transport)
        print(stderr, {"warning: this build has no libcurl; scores stay on this device\n"});
    p.board = std::make_unique<BoardGameService>(
        *s.engine, p.services->leaderboard(), std::move(transport),
        BoardClientSetup{s.deployment.boardUrl, dataDir, contentVersion(content), signIn, logLine,
                         p.options.autoplay, !p.options.headless});
    p.recordedBoard =
        std::make_unique<PassThroughGameService>(*p.board, s.engine->recorders().record);
    s.engine->setGames(p.recordedBoard.get());
}

// Settings that name no scene and a leaderboard that cannot be read stop here.
void startServices(Program& p, const std::string& content, const std::string& settingsFile,
                   const std::string& dataDir) {
    const Options& o = p.options;
    Session& s = p.session;
    checkSceneSettings(s.deployment, settingsFile,
                       [&](const std::string& name) { return s.engine->scenePath(name); });
    SignIn signIn = o.signedOut       ? SignIn::Fails
                    : o.signInPending ? SignIn::Pending
                                      : SignIn::Succeeds;
    LocalServicesSetup setup{dataDir, signIn, !o.headless && !p.replaying(), logLine, {}};
    // Recorded and replayed games date their scores by the recorded day.
    const std::string& date = p.replaying() ? p.played.date : s.replay.date;
    if (!date.empty()) setup.now = [when = middayOf(date)] { return when; };
    p.services = std::make_unique<LocalServices>(*s.engine, setup);
    LocalLeaderboard& scores = p.services->leaderboard();
    FilePreferences* prefs = s.prefs.get();
    scores.alsoWatch([prefs] { return prefs->lastFault(); },
                     [prefs] { // where no writer thread tries again by itself
                         try {
                             prefs->flush();
                         } catch (const std::exception&) { // shown by the notice
                         }
                     });
    s.saveFault = [&scores] { return scores.shownFault(); };
    startBoard(p, content, dataDir, signIn);
}

// Runs chosen on the world rankings play in the game; leaving opens the rankings again.
void startWatching(Program& p) {
    Session& s = p.session;
    if (!p.board && !s.options.watchBest.empty())
        s.watchFault = "the settings name no board (see --board)";
    // A recording replays with no board, so it could not play a watched run again.
    if (!p.board || p.replaying() || s.recorder) return;
    BoardGameService* board = p.board.get();
    RunWatchHooks hooks;
    hooks.quietNextScene = [board] { board->quietNextScene(); };
    hooks.left = [board] { board->showLeaderboard(); };
    hooks.log = logLine;
    s.watch = std::make_unique<RunWatch>(*s.engine, hooks);
    RunWatch* watch = s.watch.get();
    board->setWatch([watch, &s](WatchedRun run) {
        try {
            watch->start(std::move(run));
        } catch (const std::exception& e) {
            s.watchFault = e.what();
            print(stderr, {"warning: the run cannot be watched: ", e.what(), "\n"});
        }
    });
    if (!s.options.watchBest.empty()) {
        // The game scene the splash goes on to is left for the watched run at once.
        board->quietNextScene();
        board->watchBestOf(s.options.watchBest,
                           [&s](const std::string& why) { s.watchFault = why; });
    }
}

// The watchers of each frame, a replay's input, and the first scene.
void loadFirstScene(Program& p) {
    Session& s = p.session;
    if (s.recorder && p.board) {
        p.watchers = std::make_unique<FrameWatcherPair>(*s.recorder, p.board->recorder());
        s.engine->setWatcher(p.watchers.get());
    } else if (s.recorder) {
        s.engine->setWatcher(s.recorder.get());
    } else if (p.board) {
        s.engine->setWatcher(&p.board->recorder());
    }
    if (p.replaying()) {
        s.replay = std::move(p.played);
        s.replayInput = std::make_unique<ReplayInput>(s.replay, *s.engine);
        s.engine->setInput(s.replayInput.get());
    }
    s.engine->loadScene(p.options.scene.empty() ? s.deployment.splashScene : p.options.scene);
    startWatching(p);
}

// Plays headless, in the window or in the page, and gives the exit code.
int playInMode(std::unique_ptr<Program>& program) {
    Session& s = program->session;
    if (s.options.headless) return runHeadless(s);
#ifdef HOPLARK_HAS_DESKTOP
    return runDesktop(*s.engine, desktopConfig(s.options), sessionHooks(&s, !program->replaying()));
#elif defined(HOPLARK_HAS_WEB)
    // The page runs the program from its frame callback from now on, with this stack
    // unwound: the program is the page's until the page closes. runWeb comes back only when
    // the canvas cannot be used.
    const bool windowInput = !program->replaying();
    Program* page = program.release();
    int code = runWeb(*s.engine, desktopConfig(s.options), sessionHooks(&s, windowInput));
    program.reset(page);
    return code;
#else
    print(stderr, {"error: this build has no desktop window; run with --headless\n"});
    return 2;
#endif
}

// What a game leaves when it ends: its last runs sent, its stored values, the final state.
int finishGame(Program& p, int code) {
    const Options& o = p.options;
    Session& s = p.session;
    // Runs still waiting get a while to reach the board; the rest go next time.
    if (p.board) p.board->finish(kBoardQuietSeconds, kBoardFlushMostSeconds);
    try { // stored values that cannot be kept are a data fault, as at start
        s.prefs->flush();
    } catch (const std::exception& e) {
        print(stderr, {"error: ", e.what(), "\n"});
        code = std::max(code, 2);
    }
    s.engine->setWatcher(nullptr);
    if (!o.dumpFile.empty() || s.recorder || p.replaying()) {
        std::string finalState = snapshot(*s.engine, s.prefs->values()).dump(2);
        if (!o.dumpFile.empty()) writeText(o.dumpFile, finalState + '\n');
        if (s.recorder) {
            s.replay.finalDigest = textDigest(finalState);
            writeReplay(o.recordFile, s.replay);
        }
        if (p.replaying()) code = std::max(code, checkReplayEnd(s, finalState));
    }
    return code;
}

} // namespace

int runProgram(const Options& given) {
    auto program = std::make_unique<Program>(given);
    Program& p = *program;
    Options& o = p.options;
    const bool replaying = p.replaying();
    if (replaying) {
        if (int code = attempt(2, [&] { p.played = readReplay(given.replayFile); })) return code;
        takeReplayOptions(o, p.played);
    }
    // A series of the built-in player's runs starts from nothing stored, so a seed always
    // plays the same, and it leaves the player's own best score and leaderboard alone; a
    // replay starts from the files it recorded, and never touches the player's own.
    TemporaryDirectory& seriesData =
        p.seriesData.emplace((o.runs > 0 && o.dataDir.empty()) || replaying);
    const std::string content = contentDirectory();
    std::string settingsFile =
        o.settingsFile.empty() ? content + "/settings/deployment.json" : o.settingsFile;
    if (int code = attempt(2, [&] { loadSettings(p, settingsFile); })) return code;
    if (o.runs > 0 && o.dataDir.empty() && !seriesData.active()) {
        print(stderr, {"error: cannot create a temporary data directory for the series\n"});
        return 2;
    }
    const std::string dataDir =
        seriesData.active() ? seriesData.path() : FilePreferences::dataDirectory(o.dataDir);
    if (int code = attempt(2, [&] { openData(p, dataDir); })) return code;
    // The content's project settings.
    if (int code = attempt(kBadInput, [&] { startEngine(p.session, content); })) return code;
    if (int code = attempt(2, [&] { startServices(p, content, settingsFile, dataDir); }))
        return code;
    // A scene or template that cannot be loaded.
    if (int code = attempt(kBadInput, [&] { loadFirstScene(p); })) return code;
    Session& s = p.session;
    if (o.autoplay) s.autoplayer = std::make_unique<Autoplayer>(o.autoplaySkill, o.seed);
    if (!o.traceFile.empty()) {
        s.trace.reset(std::fopen(o.traceFile.c_str(), "w"));
        if (!s.trace) {
            print(stderr, {"error: ", o.traceFile, ": cannot write the trace\n"});
            return 2;
        }
    }
    try {
        return finishGame(p, playInMode(program));
    } catch (const LoadError& e) { // content that turns out bad in play, as one bad at start
        print(stderr, {"error: ", e.what(), "\n"});
        return kBadInput;
    } catch (const std::exception& e) {
        print(stderr, {"error: ", e.what(), "\n"});
        return 1;
    }
}

} // namespace hop
