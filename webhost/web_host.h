#pragma once
// The browser face of the engine: the desktop's drawing, text, sound and input code on a
// canvas, run from the browser's frame callback instead of a loop of its own.

#include "desktop/desktop_host.h"

namespace hop {

// Starts the page's frame callback and returns to the browser; never comes back to the
// caller (the page has no end). Returns an exit code only when the canvas cannot be used.
int runWeb(Engine& engine, const DesktopConfig& config, const DesktopHooks& hooks);

// Tells the page's script that the program ended with `code` before the game ran (a wrong
// page address, damaged files); the errors it printed say why.
void reportStartFailure(int code);

} // namespace hop
