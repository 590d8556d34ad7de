// The page's loop: one browser frame callback runs the engine frames its time holds, draws
// once and hands the picture to the browser. Sizes follow the page, the game stops while
// the page is hidden, and the page's script sees a few counters for its own use.

#include "webhost/web_host.h"

#include "desktop/audio_openal.h"
#include "desktop/frame_step.h"
#include "desktop/host_parts.h"
#include "desktop/input_desktop.h"
#include "desktop/pacing.h"
#include "desktop/renderer.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "desktop/window.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/snapshot.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <malloc.h>

#include <cmath>
#include <memory>

namespace hop {

namespace {

using namespace desktop;

// The element whose size the page's style sheet sets; the canvas is kept at its size.
constexpr const char* kStageElement = "#stage";

struct Page : HostParts {
    Page(Engine& e, const DesktopConfig& c, const DesktopHooks& h)
        : HostParts(e), config(c), hooks(h) {}

    DesktopConfig config;
    DesktopHooks hooks;
    int cssWidth = 0, cssHeight = 0;
    double pixelRatio = 0;
    bool safeAreaRead = false;
    bool hidden = false;
    bool failed = false;
    bool playing = false; // a run is under way: the lark is in the scene
    long long pictures = 0;
};

Page* thePage = nullptr; // the page's one game, for the script's queries

// The page's safe-area insets (a notch, a home bar) in the canvas's output pixels: the style
// sheet puts them on #safe as padding, so the script needs no knowledge of the device.
void followSafeArea(Page& p) {
    if (!p.renderer) return;
    p.safeAreaRead = true;
    double inset[4] = {0, 0, 0, 0};
    for (int side = 0; side < 4; ++side)
        inset[side] = EM_ASM_DOUBLE(
            {
                var probe = document.getElementById('safe');
                if (!probe) return 0;
                var style = getComputedStyle(probe);
                var name = $0 == 0   ? "paddingTop"
                           : $0 == 1 ? "paddingRight"
                           : $0 == 2 ? "paddingBottom"
                                     : "paddingLeft";
                var value = parseFloat(style[name]);
                return isFinite(value) && value > 0 ? value : 0;
            },
            side);
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    p.window.windowSize(windowWidth, windowHeight);
    p.window.outputSize(outputWidth, outputHeight);
    double scale = windowWidth > 0 ? static_cast<double>(outputWidth) / windowWidth : 1;
    auto pixels = [&](double css) { return static_cast<int>(std::lround(css * scale)); };
    p.renderer->setSafeArea(
        {pixels(inset[0]), pixels(inset[1]), pixels(inset[2]), pixels(inset[3])});
}

// The canvas follows the stage's size in CSS pixels, drawn at the device's pixel ratio.
void followStageSize(Page& p) {
    double width = 0, height = 0;
    if (emscripten_get_element_css_size(kStageElement, &width, &height) !=
        EMSCRIPTEN_RESULT_SUCCESS)
        return;
    int w = std::max(1, static_cast<int>(std::lround(width)));
    int h = std::max(1, static_cast<int>(std::lround(height)));
    double ratio = emscripten_get_device_pixel_ratio();
    if (w == p.cssWidth && h == p.cssHeight && ratio == p.pixelRatio && p.safeAreaRead) return;
    p.cssWidth = w;
    p.cssHeight = h;
    p.pixelRatio = ratio;
    SDL_SetWindowSize(p.window.window(), w, h);
    followSafeArea(p); // a turned phone moves its notch
}

void handleEvent(Page& p, const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) {
        if (event.key.repeat) return;
        // Escape closes a screen over the game, as on the desktop; a page cannot quit.
        std::string name = keyName(SDL_GetKeyName(event.key.keysym.sym));
        if (name != "escape" || p.engine.overlayOpen()) p.input.keyPressed(std::move(name));
        return;
    }
    if (std::optional<Object> button =
            p.input.windowEvent(event, p.window.metrics(), p.renderer->buttons()))
        p.engine.pressButton(*button);
}

void publishCounters(Page& p) {
    EM_ASM(
        {
            Module['hoplarkFrames'] = $0;
            Module['hoplarkPictures'] = $1;
        },
        static_cast<double>(p.engine.frame()), static_cast<double>(p.pictures));
    // The page keeps the screen awake while a run is played, not on the title panel.
    bool playing = static_cast<bool>(p.engine.world().findWithTag("Player"));
    if (playing != p.playing) {
        p.playing = playing;
        EM_ASM(
            {
                if (Module['playingChanged']) Module['playingChanged']($0 != 0);
            },
            playing);
    }
}

// A page cannot close itself: a quit request (the title panel's exit button) changes nothing
// here, and the panel stays.
void frameCallback(void* userData) {
    Page& p = *static_cast<Page*>(userData);
    if (p.failed || p.hidden) return;
    followStageSize(p);
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(p, event);

    Engine& engine = p.engine;
    double nowMs = emscripten_get_now();
    auto now = static_cast<Nanoseconds>(nowMs * 1e6);
    int due = p.clock.framesDue(now, secondsToNanoseconds(engine.targetFrameSeconds()));
    int physicsSteps = 0;
    for (int i = 0; i < due; ++i) {
        physicsSteps += stepFrame(engine, p.hooks, p.input);
        if (!p.assetsReady()) {
            p.failed = true;
            EM_ASM({
                if (Module['showFault']) Module['showFault']('The game files are damaged.');
            });
            return;
        }
        if (p.hooks.afterFrame) p.hooks.afterFrame(engine);
    }
    p.renderer->draw(engine.physicsFraction(), physicsSteps);
    SDL_RenderPresent(p.window.renderer());
    if (p.pictures++ == 0)
        EM_ASM({
            if (Module['firstPicture']) Module['firstPicture']();
        });
    publishCounters(p);
}

// Hidden: no frames and no sound. Shown again: a fresh clock, so the time away is no frame.
EM_BOOL visibilityChanged(int, const EmscriptenVisibilityChangeEvent* event, void* userData) {
    Page& p = *static_cast<Page*>(userData);
    bool hidden = event->hidden != 0;
    if (hidden == p.hidden) return EM_FALSE;
    p.hidden = hidden;
    p.audio.setPaused(hidden);
    if (hidden) {
        emscripten_pause_main_loop();
    } else {
        p.clock.reset();
        emscripten_resume_main_loop();
    }
    return EM_FALSE;
}

} // namespace

int runWeb(Engine& engine, const DesktopConfig& config, const DesktopHooks& hooks) {
    // The page lives until it is closed; nothing here is ever torn down.
    auto* page = new Page(engine, config, hooks);
    thePage = page;
    SDL_setenv("SDL_VIDEODRIVER", "emscripten", 1);
    std::string error;
    if (!page->window.open(config, error)) {
        print(stderr, {"error: ", error, "\n"});
        return 2;
    }
    followStageSize(*page);
    page->startDrawing();
    page->audio.open();
    if (!page->assetsReady()) return 1;
    engine.setAudio(&page->audio);
    engine.setInput(&page->input);
    emscripten_set_visibilitychange_callback(page, EM_FALSE, visibilityChanged);
    // 0 frames per second: the browser's own frame callback, at the display's refresh.
    emscripten_set_main_loop_arg(frameCallback, page, 0, EM_TRUE);
    return 0; // not reached
}

void reportStartFailure(int code) {
    EM_ASM(
        {
            if (Module['startFailed']) Module['startFailed']($0);
        },
        code);
}

} // namespace hop

// For the page's script and its tests: the game's state as the headless snapshot shows it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* hoplark_snapshot() {
    static std::string text;
    if (!hop::thePage) return "";
    text = hop::snapshot(hop::thePage->engine, {}).dump();
    return text.c_str();
}

// For the page's tests: where the buttons were last drawn, in CSS pixels of the canvas.
extern "C" EMSCRIPTEN_KEEPALIVE const char* hoplark_buttons() {
    static std::string text;
    if (!hop::thePage || !hop::thePage->renderer) return "[]";
    hop::Page& p = *hop::thePage;
    int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
    p.window.windowSize(windowWidth, windowHeight);
    p.window.outputSize(outputWidth, outputHeight);
    double scale = outputWidth > 0 ? static_cast<double>(windowWidth) / outputWidth : 1;
    nlohmann::json areas = nlohmann::json::array();
    for (const hop::desktop::ButtonArea& a : p.renderer->buttons())
        areas.push_back({{"name", a.object.name()},
                         {"x", a.centre.x * scale},
                         {"y", a.centre.y * scale},
                         {"width", 2 * a.halfSize.x * scale},
                         {"height", 2 * a.halfSize.y * scale}});
    text = areas.dump();
    return text.c_str();
}

// For the page's memory measurements: the bytes the game holds on its heap now. The wasm
// memory only ever grows, so this shows what is in use below its high-water mark.
extern "C" EMSCRIPTEN_KEEPALIVE double hoplark_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}
