#pragma once
// The SDL window and its renderer, with the libraries that drawing needs (PNG loading,
// fonts). Opening fails with a message for the user when there is no display.

#include "desktop/desktop_host.h"
#include "desktop/input_desktop.h"

#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace hop::desktop {

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Returns false with `error` set when the window or its renderer cannot be made.
    bool open(const DesktopConfig& config, std::string& error);
    // The window's icon from a PNG; false with `error` set when it cannot be read.
    bool setIcon(const std::string& file, std::string& error);

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    const std::string& rendererName() const { return rendererName_; }

    void outputSize(int& width, int& height) const; // pixels
    void windowSize(int& width, int& height) const; // points
    OutputMetrics metrics() const;                  // both, for mapping pointer events

    // Writes the picture drawn so far (before it is shown) as a PNG.
    bool savePng(const std::string& file, std::string& error) const;

private:
    bool videoStarted_ = false;
    bool imageStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::string rendererName_;
};

} // namespace hop::desktop
