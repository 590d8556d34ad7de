/*
 * Brings up video, PNG loading, a window and a renderer in that order, noting each success in a
 * member at once. A step that fails returns with a message and leaves the earlier ones for the
 * destructor to undo. Sizes read as zero until the window and renderer exist, while setting the
 * icon and saving a picture need an open that succeeded.
 */
#include "desktop/window.h"

#include "desktop/quiet_stderr.h"

#include <SDL.h>
#include <SDL_image.h>

namespace hop::desktop {

namespace {

void setHints() {
    // One physical tap must be one touch: no mouse events made up from touches or back.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Pictures wait for the display's refresh; the engine's frames are counted apart.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // Read when a texture is created, so it must be set before the first one is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
}

bool hasEnvironment(const char* name) {
    const char* value = SDL_getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value;
}

// SDL falls back to drawing nowhere (offscreen, dummy) when it finds no display; that is
// only wanted when asked for by name.
bool displayExpected(std::string& why) {
    // Naming a driver skips the display check, so dummy works on a machine without a display.
    if (hasEnvironment("SDL_VIDEODRIVER")) return true;
    if (!hasEnvironment("DISPLAY") && !hasEnvironment("WAYLAND_DISPLAY")) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    return true;
}

bool drawsNowhere(const char* driver) {
    return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

// SDL_GetHint also looks at the SDL_RENDER_DRIVER environment variable, so software drawing can be
// chosen from outside the program.
bool wantsSoftware() {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    return driver && SDL_strcasecmp(driver, "software") == 0;
}

} // namespace

// Undoes open in reverse, the renderer before the window it draws in. Each test covers an open
// that stopped halfway.
Window::~Window() {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (imageStarted_) IMG_Quit();
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const DesktopConfig& options, std::string& error) {
    setHints();
    std::string why;
    bool started = displayExpected(why);
    if (started) {
        QuietStandardError quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    // Noted before the driver check, which can still turn `started` false with the video subsystem
    // running; the destructor then shuts it down.
    if (started) videoStarted_ = true;
    if (started && !hasEnvironment("SDL_VIDEODRIVER") &&
        drawsNowhere(SDL_GetCurrentVideoDriver())) {
        // With DISPLAY=:5 and no server there, SDL may start offscreen and the reason reads
        // "cannot reach display :5". The other wording serves when only WAYLAND_DISPLAY is set.
        const char* display = SDL_getenv("DISPLAY");
        why = display && *display ? std::string("cannot reach display ") + display
                                  : std::string("only an offscreen video driver is available");
        started = false;
    } else if (!started && why.empty()) {
        why = SDL_GetError();
    }
    if (!started) {
        error =
            "no display to open a window on (" + why + "); run with --headless to play without one";
        return false;
    }
    // IMG_Init returns the formats that are ready, so the PNG bit is tested rather than the whole
    // value.
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        error = std::string("cannot start PNG loading: ") + IMG_GetError();
        return false;
    }
    imageStarted_ = true;

    // With high DPI allowed, an 800 by 600 window may have 1600 by 1200 pixels to draw on, which
    // is why points and pixels are measured separately.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Hoplark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options.windowWidth, options.windowHeight, flags);
    if (!window_) {
        error = std::string("cannot open a window (") + SDL_GetError() +
                "); run with --headless to play without one";
        return false;
    }
    // A request for software leaves this null on purpose, so the fallback below makes the renderer
    // with its hints set.
    renderer_ =
        wantsSoftware()
            ? nullptr
            : SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) {
        // No usable graphics driver (a virtual display): draw in software, and show the
        // picture straight in the window rather than through a hidden GL context.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.name) rendererName_ = info.name;
    // This governs fills and lines; a texture carries its own blend mode.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return true;
}

bool Window::setIcon(const std::string& file, std::string& error) {
    SDL_Surface* icon = IMG_Load(file.c_str());
    if (!icon) {
        error = file + ": cannot load the window icon: " + IMG_GetError();
        return false;
    }
    SDL_SetWindowIcon(window_, icon);
    // SDL keeps its own copy of the icon, so the surface can go at once.
    SDL_FreeSurface(icon);
    return true;
}

void Window::outputSize(int& width, int& height) const {
    width = height = 0;
    if (renderer_) SDL_GetRendererOutputSize(renderer_, &width, &height);
}

void Window::windowSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
}

OutputMetrics Window::metrics() const {
    OutputMetrics m;
    windowSize(m.windowWidth, m.windowHeight);
    outputSize(m.outputWidth, m.outputHeight);
    return m;
}

bool Window::savePng(const std::string& file, std::string& error) const {
    int w = 0, h = 0;
    outputSize(w, h);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return false;
    }
    // Surface and read share one pixel format, so no conversion is needed afterwards. The pitch is
    // passed because a row may take more than four bytes times the width.
    bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, surface->pixels,
                                   surface->pitch) == 0;
    if (!ok) error = std::string("cannot read the picture: ") + SDL_GetError();
    if (ok && IMG_SavePNG(surface, file.c_str()) != 0) {
        error = file + ": cannot write the screenshot: " + IMG_GetError();
        ok = false;
    }
    SDL_FreeSurface(surface);
    return ok;
}

} // namespace hop::desktop
