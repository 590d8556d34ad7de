#pragma once
// What the desktop window and the web page each hold under their own loops: the window,
// what draws, sounds and reads input in it, and the clock of the engine's frames.

#include "desktop/audio_openal.h"
#include "desktop/input_desktop.h"
#include "desktop/pacing.h"
#include "desktop/renderer.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "desktop/window.h"

#include <memory>
#include <string>

namespace hop {
class Engine;
}

namespace hop::desktop {

struct HostParts {
    explicit HostParts(Engine& e);

    Engine& engine;
    Window window; // first in, last out: everything below draws into it
    FontLibrary fonts;
    std::unique_ptr<TextureLibrary> textures;
    std::unique_ptr<TextCache> texts;
    std::unique_ptr<Renderer> renderer;
    OpenAlAudio audio;
    DesktopInput input;
    FixedStepClock clock;
    std::string checkedScene;

    // The drawing, once the window is open.
    void startDrawing();
    // When a scene has gone live: every file it and its templates name must load.
    bool assetsReady();
};

} // namespace hop::desktop
