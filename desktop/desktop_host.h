#pragma once
// The desktop face of the engine: an SDL2 window, drawing, OpenAL sound, mouse and touch
// input, and frame pacing. The headless mode never includes or opens any of it.

#include "app/options.h"

#include <functional>

namespace hop {

class Engine;

struct DesktopHooks {
    // Runs before every frame (scripted input, the built-in player).
    std::function<void(Engine&, long long frame)> beforeFrame;
    // Runs after every frame; returning false ends the program.
    std::function<bool(Engine&)> afterFrame;
};

// Opens the window and runs frames until the game quits, the window closes or
// options.frames is reached. Returns the process exit code; prints its own errors.
int runDesktop(Engine& engine, const Options& options, const DesktopHooks& hooks);

} // namespace hop
