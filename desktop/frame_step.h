#pragma once
// One engine frame as the window and the page both run it: the program's hooks around it
// and the window's input read for it.

#include "desktop/desktop_host.h"
#include "desktop/input_desktop.h"

namespace hop::desktop {

// Runs one frame of the target length (or what the hooks make of it); returns the physics
// steps it took.
int stepFrame(Engine& engine, const DesktopHooks& hooks, DesktopInput& input);

} // namespace hop::desktop
