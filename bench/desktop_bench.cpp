// Desktop drawing and pacing. Drawing: a frame of 200 sprites and 20 texts with SDL's
// software renderer (run under xvfb-run -a -s "-screen 0 1080x1920x24"). Pacing: how late
// the sleeper wakes for deadlines 1/300 s apart.
//
// The pacing of the whole game over 10 s is printed by the program itself:
//   xvfb-run -a -s "-screen 0 1080x1920x24" build/hoplark --scene game --frames 3000 --figures

#include "desktop/pacing.h"
#include "desktop/renderer.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "desktop/window.h"
#include "engine/engine.h"
#include "support/headless_game.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace hop::desktop {
namespace {

const char* const kImages[] = {"sprites/platform_0.png", "sprites/platform_3.png",
                               "sprites/star.png",       "sprites/player.png",
                               "sprites/bubble.png",     "sprites/target.png"};

// A window with the software renderer and a scene of 200 sprites and 20 texts.
struct DrawingScene {
    DrawingScene() {
        setenv("SDL_RENDER_DRIVER", "software", 1);
        DesktopConfig options;
        if (!window.open(options, error)) return;
        EngineConfig config;
        config.contentDir = HOPLARK_SOURCE_DIR;
        config.deployment = test::testDeployment();
        engine = std::make_unique<Engine>(config);
        engine->loadScene(std::string(HOPLARK_SOURCE_DIR) + "/tests/scenes/desktop_fixture.json");
        World& world = engine->world();
        for (int i = 0; i < 200; ++i) {
            Object o = world.create("sprite" + std::to_string(i));
            o.setPosition({-2.5f + 0.025f * static_cast<float>(i),
                           15.5f + 0.045f * static_cast<float>(i), 0});
            if (i % 3 == 0) o.setLocalEulerAngles({0, 0, static_cast<float>(i)});
            auto sprite = std::make_unique<Sprite>();
            sprite->image = kImages[i % 6];
            sprite->size = i % 6 < 2 ? Vec2{1.2f, 0.3f} : Vec2{0.5f, 0.5f};
            if (i % 4 == 0) sprite->color = {1, 0.9f, 0.8f, 0.5f}; // a quarter tinted and faded
            sprite->sortingOrder = i % 7;
            world.data(o)->sprite = std::move(sprite);
        }
        for (int i = 0; i < 20; ++i) {
            Object o = world.create("text" + std::to_string(i));
            o.setPosition({0, 15.5f + 0.45f * static_cast<float>(i), 0});
            auto text = std::make_unique<Text>();
            text->setText(std::to_string(i * 37) + "m");
            text->size = 0.3f;
            world.data(o)->text = std::move(text);
            texts.push_back(o);
        }
        textures =
            std::make_unique<TextureLibrary>(window.renderer(), engine->contentDir() + "/assets");
        fonts = std::make_unique<FontLibrary>(engine->contentDir() + "/assets");
        textCache = std::make_unique<TextCache>(window.renderer(), *fonts);
        renderer = std::make_unique<Renderer>(window.renderer(), *engine, *textures, *textCache);
        ready = true;
    }

    Window window;
    std::string error;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<TextureLibrary> textures;
    std::unique_ptr<FontLibrary> fonts;
    std::unique_ptr<TextCache> textCache;
    std::unique_ptr<Renderer> renderer;
    std::vector<Object> texts;
    bool ready = false;
};

DrawingScene& scene() {
    static DrawingScene s;
    return s;
}

bool skipWithoutWindow(benchmark::State& state) {
    if (scene().ready) return false;
    state.SkipWithError(("no window (" + scene().error + "); run under xvfb-run").c_str());
    return true;
}

// Drawing only: the commands are flushed so the software renderer has done the work.
void BM_DrawFrame(benchmark::State& state) {
    if (skipWithoutWindow(state)) return;
    DrawingScene& s = scene();
    for (auto _ : state) {
        s.renderer->draw(0.5f, 0);
        SDL_RenderFlush(s.window.renderer());
    }
    state.counters["items"] = static_cast<double>(s.renderer->drawnItems());
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

// Drawing and showing the picture in the (virtual) window.
void BM_DrawAndPresentFrame(benchmark::State& state) {
    if (skipWithoutWindow(state)) return;
    DrawingScene& s = scene();
    for (auto _ : state) {
        s.renderer->draw(0.5f, 0);
        SDL_RenderPresent(s.window.renderer());
    }
}
BENCHMARK(BM_DrawAndPresentFrame)->Unit(benchmark::kMillisecond);

// Every text changes every frame, so every one is rendered again: the worst case.
void BM_DrawFrameWithChangingTexts(benchmark::State& state) {
    if (skipWithoutWindow(state)) return;
    DrawingScene& s = scene();
    int n = 0;
    for (auto _ : state) {
        for (Object o : s.texts) o.text()->setText(std::to_string(++n) + "m");
        s.renderer->draw(0.5f, 0);
        SDL_RenderFlush(s.window.renderer());
    }
}
BENCHMARK(BM_DrawFrameWithChangingTexts)->Unit(benchmark::kMillisecond);

// One score and its edge drawn anew, at the size of the HUD's score (capitals 1.25 units tall,
// an edge of 0.16) on a phone 1080 pixels wide (329 pixels an em, edge 31) and on one 390
// wide (119, 11): with its glyphs kept from the scores before (as in a run), and with none
// kept (a text's first drawing: the font is opened again each time). No window needed.
void BM_ScoreWithItsEdge(benchmark::State& state) {
    const auto pixels = static_cast<int>(state.range(0)), edge = static_cast<int>(state.range(1));
    const bool fresh = state.range(2) != 0;
    auto font = std::make_unique<Font>();
    std::string error;
    if (!font->open(kDefaultFont, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        if (fresh) {
            font = std::make_unique<Font>();
            font->open(kDefaultFont, error);
        }
        DrawnText drawn =
            font->draw(std::to_string(100 + ++n % 900) + "m", pixels, TextAlign::Center, edge);
        benchmark::DoNotOptimize(drawn.edge.alpha.data());
    }
}
BENCHMARK(BM_ScoreWithItsEdge)
    ->ArgNames({"pixels", "edge", "fresh"})
    ->Args({329, 31, 0})
    ->Args({329, 31, 1})
    ->Args({119, 11, 0})
    ->Args({119, 11, 1})
    ->Unit(benchmark::kMillisecond);

// Deadlines 1/300 s apart, as the desktop loop keeps them: how late each wait ends.
void BM_SleeperAt300(benchmark::State& state) {
    const Nanoseconds period = secondsToNanoseconds(1.0 / 300);
    Sleeper sleeper;
    FramePacer pacer;
    std::vector<Nanoseconds> lateness;
    Nanoseconds due = pacer.frameBegan(Sleeper::now(), period);
    for (auto _ : state) {
        sleeper.waitUntil(due);
        Nanoseconds now = Sleeper::now();
        lateness.push_back(now - due);
        due = pacer.frameBegan(now, period);
    }
    PacingFigures f = summarize(lateness);
    state.counters["late_median_us"] = f.medianMs * 1000;
    state.counters["late_p99_us"] = f.percentile99Ms * 1000;
    state.counters["late_max_us"] = f.largestMs * 1000;
}
BENCHMARK(BM_SleeperAt300)->Iterations(3000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace hop::desktop
