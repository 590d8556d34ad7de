#pragma once
// Text widgets as textures. A text is rendered only when it changes (its version, font, size
// or outline); its colours and alpha are applied when drawn, so fades cost nothing.

#include "desktop/font.h"
#include "platform/components.h"
#include "platform/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

struct SDL_Renderer;
struct SDL_Texture;

namespace hop {
class World;
}

namespace hop::desktop {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class FontLibrary {
public:
    explicit FontLibrary(std::string assetsDir) : assetsDir_(std::move(assetsDir)) {}
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The file behind Text::font: the default font when empty, else a file under assets/.
    std::string pathFor(const std::string& font) const;
    // Opens the font once; false with `error` set when it is missing or damaged.
    bool load(const std::string& font, std::string& error);
    Font* get(const std::string& font); // null when it cannot be opened
    // Capital letter height over point size, to size a text by its letter height.
    float capRatio(const std::string& font);

private:
    std::string assetsDir_;
    std::map<std::string, std::unique_ptr<Font>> fonts_; // null for one that cannot be opened
    std::map<std::string, std::string> errors_;          // why, for those
    std::map<std::string, float> capRatios_;
};

// One rendered text.
struct RenderedText {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0; // texture pixels
    float capPixels = 1;       // capital letter height in texture pixels
    float capCentre = 0;       // from the top, where the middle of the capitals lies
    // The letters' edge, white like the letters, `outlinePixels` wider on every side.
    SDL_Texture* outline = nullptr;
    int outlinePixels = 0;
};

class TextCache {
public:
    TextCache(SDL_Renderer* renderer, FontLibrary& fonts) : renderer_(renderer), fonts_(fonts) {}
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The texture for a text at this many pixels per scene unit; null for an empty text.
    const RenderedText* get(Object object, const Text& text, float pixelsPerUnit);
    void sweep(const World& world); // releases the textures of objects that are gone
    std::size_t renders() const { return renders_; } // how many times a text was rendered

private:
    struct Entry {
        unsigned version = 0;
        std::string text;
        std::string font;
        int pointSize = 0;
        TextAlign align = TextAlign::Center;
        int outlinePixels = 0;
        RenderedText rendered;
        Object object;
    };
    bool render(Entry& e, const Text& text, int pointSize, int outlinePixels);
    static void release(RenderedText& rendered);

    SDL_Renderer* renderer_;
    FontLibrary& fonts_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Entry> entries_; // index, generation
    std::size_t renders_ = 0;
};

} // namespace hop::desktop
