#pragma once
// The desktop face of the engine: an SDL2 window, drawing, OpenAL sound, mouse and touch
// input, and frame pacing. The headless mode never includes or opens any of it.

#include <functional>
#include <string>

namespace hop {

class Engine;

// What the window needs to know of the command line; the program fills it in.
struct DesktopConfig {
    long long frames = -1;  // stop after this frame; -1: run until quit
    double seconds = -1;    // or once the game's clock reaches this; -1: no such moment
    std::string screenshot; // save the picture after the last frame as PNG
    int windowWidth = 540, windowHeight = 960;
    bool fullscreen = false;
    bool figures = false; // print frame pacing figures at exit
};

struct DesktopHooks {
    // Runs before every frame (scripted input, the built-in player).
    std::function<void(Engine&, long long frame)> beforeFrame;
    // Runs after every frame; returning false ends the program.
    std::function<bool(Engine&)> afterFrame;
    // The time step of the next frame, from the measured one (a replay gives its own).
    std::function<float(Engine&, float measured)> frameSeconds;
    // Whether the window's pointer and keys reach the game; a replay plays its own input.
    bool windowInput = true;
};

// Opens the window and runs frames until the game quits, the window closes or
// config.frames or config.seconds is reached. Returns the process exit code; prints its own errors.
int runDesktop(Engine& engine, const DesktopConfig& config, const DesktopHooks& hooks);

} // namespace hop
