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
#include "engine/json_read.h"
#include "engine/snapshot.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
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
    enum class Music { Awaited, Coming, Here, Away } music = Music::Awaited;
    long long pictures = 0;
};

Page* thePage = nullptr; // the page's one game, for the script's queries

// The music is the largest sound, and the title plays without it for a moment: it comes
// beside the page once the rest of the content is in, not in the packed content the first
// picture waits for. Until it is in the file system the game is silent; a fetch that failed is
// tried again when the next run starts.
constexpr const char* kLateClip = "sounds/music.ogg";
constexpr const char* kLateClipAddress = "music.ogg";

void lateClipArrived(void* userData, void* bytes, int size) {
    Page& p = *static_cast<Page*>(userData);
    std::string path = p.engine.contentDir() + "/assets/" + kLateClip;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(bytes, 1, static_cast<std::size_t>(size), out) ==
                                    static_cast<std::size_t>(size);
    if (out && std::fclose(out) != 0) out = nullptr;
    if (!written || !out) {
        print(stderr, {"warning: ", path, ": could not be written; playing without music\n"});
        p.music = Page::Music::Away;
        return;
    }
    p.music = Page::Music::Here;
    p.audio.arrived(kLateClip);
}

void lateClipFailed(void* userData) {
    print(stderr, {"warning: ", kLateClipAddress, ": not loaded; playing without music\n"});
    static_cast<Page*>(userData)->music = Page::Music::Away;
}

// The splash's own files come first; page.js unpacks the rest once the splash shows.
bool laterFilesIn() {
    return EM_ASM_INT({ return Module['hoplarkLaterIn'] ? 1 : 0; }) != 0;
}

void fetchLateClip(Page& p) {
    p.music = Page::Music::Coming;
    emscripten_async_wget_data(kLateClipAddress, &p, lateClipArrived, lateClipFailed);
}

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
        if (playing && p.music == Page::Music::Away) fetchLateClip(p);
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
    // After what the game scene needs, so that the music never shares the line with it.
    if (p.music == Page::Music::Awaited && laterFilesIn()) fetchLateClip(p);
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
    page->audio.expectLater(kLateClip);
    engine.expectAssetLater(kLateClip);
    // The splash's own files come first; the rest is unpacked by the page's script after.
    engine.setFilesReady(laterFilesIn);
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
    nlohmann::json areas = hop::emptyArray();
    for (const hop::desktop::ButtonArea& a : p.renderer->buttons()) {
        // One member at a time: json's initializer lists cost the page several times the code.
        nlohmann::json area = hop::emptyObject();
        area["name"] = a.object.name();
        area["x"] = a.centre.x * scale;
        area["y"] = a.centre.y * scale;
        area["width"] = 2 * a.halfSize.x * scale;
        area["height"] = 2 * a.halfSize.y * scale;
        areas.push_back(std::move(area));
    }
    text = areas.dump();
    return text.c_str();
}

// For the page's tests: the music's way here (awaited, coming, here, away) and the objects
// whose sound is playing now.
extern "C" EMSCRIPTEN_KEEPALIVE const char* hoplark_audio() {
    static std::string text;
    if (!hop::thePage) return "{}";
    hop::Page& p = *hop::thePage;
    static constexpr const char* kMusic[] = {"awaited", "coming", "here", "away"};
    nlohmann::json sounding = nlohmann::json::array();
    for (hop::Object o : p.audio.soundingObjects()) sounding.push_back(o.name());
    text =
        nlohmann::json{{"music", kMusic[static_cast<int>(p.music)]}, {"sounding", sounding}}.dump();
    return text.c_str();
}

// For the page's memory measurements: the bytes the game holds on its heap now. The wasm
// memory only ever grows, so this shows what is in use below its high-water mark.
extern "C" EMSCRIPTEN_KEEPALIVE double hoplark_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}
