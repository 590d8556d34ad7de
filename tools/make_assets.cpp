// Hoplark asset generator.
//
// Draws every sprite and synthesises every sound from code so the art stays reproducible:
// running it twice writes the same bytes. Build and run it with tools/make_assets.sh.
// The parts are in tools/assets/, one per kind of asset.

#include "assets/characters.h"
#include "assets/drawing.h"
#include "assets/music.h"
#include "assets/sounds.h"
#include "assets/sprites.h"

#include <cstdio>
#include <filesystem>

using namespace assets;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_assets ASSETS_DIR [PREVIEW_PNG]\n");
        return 2;
    }
    // stb's default zlib settings are fixed, so the PNG bytes are reproducible.
    Output out{argv[1], {}};
    std::filesystem::create_directories(out.root / "sprites");
    std::filesystem::create_directories(out.root / "sounds");

    makePlayer(out);
    makePlatforms(out);
    makeStars(out);
    makeFlash(out, "flash_purple.png", palette::violet);
    makeFlash(out, "flash_green.png", palette::mint);
    makeRing(out);
    makeBorder(out);
    makeTarget(out);
    makeSmallSprites(out);
    makeBackground(out, "background.png", 256, 301);      // the game's sections, 6 x 7.05 units
    makeBackground(out, "background_tall.png", 256, 512); // the splash, 5.625 x 11.25 units
    makeHazard(out);
    makePanel(out);
    makeButtons(out);
    makeSpinWheel(out);
    makeRapids(out);
    makeGauge(out);
    makeLogo(out);
    makeIcon(out);
    makeWebIcons(out);

    makeHop(out);
    makeLand(out);
    makePerfect(out);
    makeDeath(out);
    makeStarSound(out);
    makeBonus(out);
    makeSpin(out);
    makeReward(out);
    makeButtonSound(out);
    makeMusic(out);

    if (argc >= 3) {
        const std::filesystem::path preview = argv[2];
        writePreview(out, preview);
        std::filesystem::path scene = preview;
        scene.replace_filename("scene_" + preview.filename().string());
        writeScenePreview(out, scene);
    }
    return 0;
}
