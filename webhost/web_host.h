#pragma once
// The browser face of the engine: the desktop's drawing, text, sound and input code on a
// canvas, run from the browser's frame callback instead of a loop of its own.

#include "desktop/desktop_host.h"

namespace hop {

// Starts the page's frame callback and returns to the browser; never comes back to the
// caller (the page has no end). Returns an exit code only when the canvas cannot be used.
int runWeb(Engine& engine, const DesktopConfig& config, const DesktopHooks& hooks);

} // namespace hop
