// The desktop loop: events, the engine frames due, one drawing per display refresh, and the
// figures at exit.

#include "desktop/desktop_host.h"

#include "desktop/audio_openal.h"
#include "desktop/frame_step.h"
#include "desktop/host_parts.h"
#include "desktop/input_desktop.h"
#include "desktop/pacing.h"
#include "desktop/renderer.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "desktop/window.h"
#include "engine/engine.h"

#include <SDL.h>

#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <memory>

namespace hop {

namespace {

using namespace desktop;

// Refreshes per second of a display that does not say its own.
constexpr int kDefaultRefreshRate = 60;

// Taken while the program's statics are set up, before main: the start for the figures.
const Nanoseconds kProcessStart = Sleeper::now();

struct Desktop : HostParts {
    Desktop(Engine& e, const DesktopConfig& o, const DesktopHooks& h)
        : HostParts(e), options(o), hooks(h) {}

    const DesktopConfig& options;
    const DesktopHooks& hooks;
    FramePacer pacer; // the display's refreshes, where the display does not pace itself
    FrameTimer timer;
    Nanoseconds displayPeriod = kNanosecondsPerSecond / kDefaultRefreshRate;
    Sleeper sleeper;
    std::vector<Nanoseconds> intervals;
    Nanoseconds loopStart = 0;
    Nanoseconds firstShown = -1;
    bool focused = true;
    bool minimised = false;
    bool quit = false;

    bool paused() const { return !focused || minimised; }
};

void setPaused(Desktop& d, bool focused, bool minimised) {
    bool was = d.paused();
    d.focused = focused;
    d.minimised = minimised;
    if (was == d.paused()) return;
    d.audio.setPaused(d.paused());
    // Resuming starts a fresh schedule: the time away is not a frame.
    d.pacer.reset();
    d.clock.reset();
    d.timer.reset();
}

void handleWindowEvent(Desktop& d, const SDL_WindowEvent& w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        setPaused(d, false, d.minimised);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        setPaused(d, true, d.minimised);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        setPaused(d, d.focused, true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        setPaused(d, d.focused, false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        d.quit = true;
        break;
    default:
        break;
    }
}

void handlePointer(Desktop& d, const SDL_Event& event) {
    if (std::optional<Object> button =
            d.input.windowEvent(event, d.window.metrics(), d.renderer->buttons()))
        d.engine.pressButton(*button);
}

void handleEvent(Desktop& d, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        d.quit = true;
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(d, event.window);
        break;
    case SDL_KEYDOWN: {
        if (event.key.repeat) break;
        std::string name = keyName(SDL_GetKeyName(event.key.keysym.sym));
        // Escape leaves the game, unless a screen lies over it (the leaderboard, an ad):
        // then it closes that screen, as the back button would.
        if (name == "escape" && (!d.engine.overlayOpen() || !d.hooks.windowInput))
            d.quit = true;
        else if (d.hooks.windowInput)
            d.input.keyPressed(std::move(name));
        break;
    }
    default:
        if (d.hooks.windowInput) handlePointer(d, event);
        break;
    }
}

void pollEvents(Desktop& d) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(d, event);
}

// The engine outlives this window: its sound and input go back to what they were when the
// window closes, however the loop ends. A null input leaves the engine's own in place.
class ServiceLease {
public:
    ServiceLease(Engine& engine, AudioSystem& audio, Input* input)
        : engine_(engine), input_(engine.inputSource()) {
        engine_.setAudio(&audio);
        if (input) engine_.setInput(input);
    }
    ~ServiceLease() {
        engine_.setAudio(nullptr);
        engine_.setInput(input_);
    }
    ServiceLease(const ServiceLease&) = delete;
    ServiceLease& operator=(const ServiceLease&) = delete;

private:
    Engine& engine_;
    Input* input_;
};

enum class FrameOutcome { Continue, Finished, Failed };

// Whether the end asked for is at most `lead` frames away. The clock sums float steps, so a
// moment counts as reached within half a step.
bool endWithin(const DesktopConfig& c, const Engine& engine, long long lead) {
    if (c.frames >= 0 && engine.frame() + lead >= c.frames) return true;
    const double step = engine.targetFrameSeconds();
    return c.seconds >= 0 && engine.time() + (static_cast<double>(lead) + 0.5) * step >= c.seconds;
}

// One engine frame of the target length, with the hooks and the window's input.
FrameOutcome stepEngine(Desktop& d, int& physicsSteps) {
    Engine& engine = d.engine;
    physicsSteps += stepFrame(engine, d.hooks, d.input);
    if (!d.assetsReady()) return FrameOutcome::Failed;
    if (d.hooks.afterFrame && !d.hooks.afterFrame(engine)) return FrameOutcome::Finished;
    if (engine.quitRequested()) return FrameOutcome::Finished;
    if (endWithin(d.options, engine, 0)) return FrameOutcome::Finished;
    return FrameOutcome::Continue;
}

// One picture: the engine frames its time holds (at the target rate, 300 a second in the
// game), then one drawing, shown at the display's next refresh.
FrameOutcome runFrame(Desktop& d) {
    Engine& engine = d.engine;
    // A screenshot runs on a simulated clock, a frame per picture, so the picture after frame
    // N is the same on every run.
    const bool simulated = !d.options.screenshot.empty();
    Nanoseconds now = Sleeper::now();
    Nanoseconds interval = d.timer.frameBegan(now);
    d.pacer.frameBegan(now, d.displayPeriod);
    if (interval > 0) d.intervals.push_back(interval);

    pollEvents(d);
    if (d.quit || d.paused()) return FrameOutcome::Continue;

    int due =
        simulated ? 1 : d.clock.framesDue(now, secondsToNanoseconds(engine.targetFrameSeconds()));
    int physicsSteps = 0;
    FrameOutcome outcome = FrameOutcome::Continue;
    for (int i = 0; i < due && outcome == FrameOutcome::Continue; ++i)
        outcome = stepEngine(d, physicsSteps);
    if (outcome == FrameOutcome::Failed) return outcome;

    bool last = endWithin(d.options, engine, 0);
    // Only the frames that trails and the camera's track still show are worth drawing.
    const long long kScreenshotLeadFrames = 120;
    bool drawn = !simulated || endWithin(d.options, engine, kScreenshotLeadFrames);
    if (drawn) d.renderer->draw(engine.physicsFraction(), physicsSteps);
    if (last && !d.options.screenshot.empty()) {
        std::string error;
        if (!d.window.savePng(d.options.screenshot, error)) {
            std::cerr << "error: " << error << '\n';
            return FrameOutcome::Failed;
        }
    }
    if (drawn) SDL_RenderPresent(d.window.renderer());
    if (d.firstShown < 0) d.firstShown = Sleeper::now();
    // A display that waits for its refresh has taken most of a period by now; one that
    // does not (a virtual display, a driver without vsync) waits here instead, so no more
    // pictures are drawn than a screen shows.
    if (!simulated && outcome == FrameOutcome::Continue &&
        Sleeper::now() - now < d.displayPeriod / 2)
        d.sleeper.waitUntil(d.pacer.due());
    return outcome;
}

void printFigures(const Desktop& d) {
    PacingFigures f = summarize(d.intervals);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    double wall = static_cast<double>(Sleeper::now() - d.loopStart) / 1e9;
    double firstFrameMs =
        d.firstShown < 0 ? -1 : static_cast<double>(d.firstShown - kProcessStart) / 1e6;
    std::fprintf(stderr,
                 "figures: %zu frame intervals: median %.3f ms, 99th percentile %.3f ms, largest "
                 "%.3f ms\n"
                 "figures: CPU %.2f s in %.2f s of frames (%.0f%% of one core); first frame on "
                 "screen %.0f ms after start; renderer %s\n",
                 f.frames, f.medianMs, f.percentile99Ms, f.largestMs, cpu, wall,
                 wall > 0 ? 100.0 * cpu / wall : 0.0, firstFrameMs,
                 d.window.rendererName().c_str());
}

int runLoop(Desktop& d) {
    d.loopStart = Sleeper::now();
    while (!d.quit) {
        if (d.paused()) {
            // Nothing runs while the window is away; wake on its events only.
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 100)) handleEvent(d, event);
            continue;
        }
        FrameOutcome outcome = runFrame(d);
        if (outcome == FrameOutcome::Failed) return 1;
        if (outcome == FrameOutcome::Finished) break;
    }
    return 0;
}

} // namespace

int runDesktop(Engine& engine, const DesktopConfig& options, const DesktopHooks& hooks) {
    Desktop d(engine, options, hooks);
    std::string error;
    if (!d.window.open(options, error)) {
        std::cerr << "error: " << error << '\n';
        return 2;
    }
    if (!d.window.setIcon(engine.contentDir() + "/assets/sprites/icon.png", error))
        std::cerr << "warning: " << error << '\n';
    d.startDrawing();
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(d.window.window()), &mode) == 0 &&
        mode.refresh_rate > 0)
        d.displayPeriod = kNanosecondsPerSecond / mode.refresh_rate;
    d.audio.open();
    if (!d.assetsReady()) return 1;
    ServiceLease lease(engine, d.audio, hooks.windowInput ? &d.input : nullptr);
    int code = runLoop(d);
    if (options.figures) printFigures(d);
    return code;
}

} // namespace hop
