/*
 * Builds the shared host members in two stages, those that draw only once the window has its
 * renderer, and checks each new scene's assets once.
 */
#include "desktop/host_parts.h"

#include "desktop/asset_check.h"
#include "engine/console.h"
#include "engine/engine.h"

namespace hop::desktop {

HostParts::HostParts(Engine& e)
    : engine(e), fonts(e.contentDir() + "/assets"), audio(e.contentDir() + "/assets"),
      input(e.input()) {}

void HostParts::startDrawing() {
    textures = std::make_unique<TextureLibrary>(window.renderer(), engine.contentDir() + "/assets");
    texts = std::make_unique<TextCache>(window.renderer(), fonts);
    renderer = std::make_unique<Renderer>(window.renderer(), engine, *textures, *texts);
}

bool HostParts::assetsReady() {
    if (engine.sceneName() == checkedScene) return true;
    // Stored before the check, so a second call for the same scene returns true even if the first
    // found faults.
    checkedScene = engine.sceneName();
    std::vector<std::string> faults = checkAssets(engine.world(), *textures, fonts, audio);
    for (const std::string& line : faults) print(stderr, {"error: ", line, "\n"});
    return faults.empty();
}

} // namespace hop::desktop
