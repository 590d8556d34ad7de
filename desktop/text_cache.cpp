/*
 * Keeps fonts open by name and one rendered picture per text object, so glyphs are laid out again
 * only when something that shapes the picture has changed. TextCache::get works out the pixel size
 * from the font's cap ratio, compares it and the text's fields with the entry, and calls render on
 * a difference. render asks the font for coverage and uploads it through textureOf, which takes
 * over the old texture where it fits. sweep drops the entries of objects that are no longer alive.
 */
#include "desktop/text_cache.h"

#include "engine/world.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hop::desktop {

namespace {

constexpr int kReferencePoints = 100;
constexpr int kSmallestPoints = 4;
constexpr int kLargestPoints = 400;

} // namespace

std::string FontLibrary::pathFor(const std::string& font) const {
    return font.empty() ? std::string(kDefaultFont) : assetsDir_ + "/" + font;
}

// A font that fails to open is kept as a null entry, so its file is tried only once and load can
// report the first error again.
Font* FontLibrary::get(const std::string& font) {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) {
        auto opened = std::make_unique<Font>();
        std::string error;
        if (!opened->open(pathFor(font), error)) {
            errors_[font] = error;
            opened.reset();
        }
        it = fonts_.emplace(font, std::move(opened)).first;
    }
    return it->second.get();
}

bool FontLibrary::load(const std::string& font, std::string& error) {
    if (get(font)) return true;
    error = errors_[font];
    return false;
}

// Capital height as a share of the em, measured once per font at 100 pixels. A font that does not
// open has the fallback stored in its place.
float FontLibrary::capRatio(const std::string& font) {
    auto it = capRatios_.find(font);
    if (it != capRatios_.end()) return it->second;
    float ratio = 0.73f; // DejaVu's, should the font not open
    if (const Font* f = get(font)) ratio = f->capHeight(kReferencePoints) / kReferencePoints;
    capRatios_[font] = ratio;
    return ratio;
}

// SDL frees a renderer's textures along with the renderer, so the cache has to go before the
// renderer does.
TextCache::~TextCache() {
    for (auto& [key, e] : entries_) release(e.rendered);
}

void TextCache::release(RenderedText& rendered) {
    if (rendered.texture) SDL_DestroyTexture(rendered.texture);
    if (rendered.outline) SDL_DestroyTexture(rendered.outline);
    rendered = {};
}

namespace {

// The coverage as white pixels of that alpha: into `reuse` when it is of the same size (a
// score going from 95 to 96), else a new texture. A texture made and dropped on every change
// of a score costs the browser's WebGL a new name each time, kept for as long as the page.
SDL_Texture* textureOf(SDL_Renderer* renderer, const Coverage& coverage, SDL_Texture*& reuse) {
    std::vector<Uint32> pixels(coverage.alpha.size());
    std::transform(coverage.alpha.begin(), coverage.alpha.end(), pixels.begin(),
                   [](unsigned char a) { return Uint32{a} << 24 | 0xFFFFFFu; });
    const int pitch = coverage.width * static_cast<int>(sizeof(Uint32));
    constexpr Uint32 kFormat = SDL_PIXELFORMAT_ARGB8888;
    // `reuse` is the caller's own pointer. It is set to null both when the texture is taken over
    // and when it is destroyed, so the caller's cleanup does not destroy it a second time.
    if (reuse) {
        Uint32 format = 0;
        int w = 0, h = 0;
        if (SDL_QueryTexture(reuse, &format, nullptr, &w, &h) == 0 && w == coverage.width &&
            h == coverage.height && format == kFormat &&
            SDL_UpdateTexture(reuse, nullptr, pixels.data(), pitch) == 0) {
            SDL_Texture* texture = reuse;
            reuse = nullptr;
            return texture;
        }
        SDL_DestroyTexture(reuse);
        reuse = nullptr;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer, kFormat, SDL_TEXTUREACCESS_STATIC,
                                             coverage.width, coverage.height);
    if (texture && SDL_UpdateTexture(texture, nullptr, pixels.data(), pitch) != 0) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    return texture;
}

} // namespace

bool TextCache::render(Entry& e, const Text& text, int pointSize, int outlinePixels) {
    SDL_Texture* oldTexture = e.rendered.texture;
    SDL_Texture* oldOutline = e.rendered.outline;
    e.rendered = {};
    // Whatever of the old textures is not taken again goes.
    struct Leftovers {
        // References rather than copies: the destructor must see the nulls that textureOf writes.
        SDL_Texture*& texture;
        SDL_Texture*& outline;
        ~Leftovers() {
            if (texture) SDL_DestroyTexture(texture);
            if (outline) SDL_DestroyTexture(outline);
        }
    } leftovers{oldTexture, oldOutline};
    // The key is recorded before any early return, so an empty text or a font that does not open
    // is not tried again on every call, only after a change.
    e.version = text.version();
    e.text = text.text;
    e.font = text.font;
    e.pointSize = pointSize;
    e.align = text.align;
    e.outlinePixels = outlinePixels;
    if (text.text.empty()) return false;
    Font* font = fonts_.get(text.font);
    if (!font) return false;
    ++renders_;
    // White, so the colour is applied at drawing time; wrapped only at line breaks.
    TextMetrics metrics;
    DrawnText drawn = font->draw(text.text, pointSize, text.align, outlinePixels, &metrics);
    const Coverage& letters = drawn.letters;
    if (letters.width == 0) return false;
    e.rendered.texture = textureOf(renderer_, letters, oldTexture);
    if (!e.rendered.texture) return false;
    e.rendered.width = letters.width;
    e.rendered.height = letters.height;
    SDL_SetTextureBlendMode(e.rendered.texture, SDL_BLENDMODE_BLEND);
    e.rendered.capPixels = metrics.capHeight;
    // With top 2, ascent 40 and capital height 30, the baseline is at row 42 and the capitals'
    // middle at 27.
    bool oneLine = text.text.find('\n') == std::string::npos;
    // One line: the capitals sit on the object's position; several: the block does.
    e.rendered.capCentre =
        oneLine ? static_cast<float>(metrics.top + metrics.ascent) - metrics.capHeight * 0.5f
                : static_cast<float>(e.rendered.height) * 0.5f;
    if (outlinePixels > 0) {
        // Without an edge texture the letters are still kept and the render counts as done.
        e.rendered.outline = textureOf(renderer_, drawn.edge, oldOutline);
        if (e.rendered.outline) {
            SDL_SetTextureBlendMode(e.rendered.outline, SDL_BLENDMODE_BLEND);
            e.rendered.outlinePixels = outlinePixels;
        }
    }
    return true;
}

// A text's size is the height of its capitals in scene units, so dividing by the cap ratio gives
// the em size: size 0.5 at 100 pixels a unit and ratio 0.73 is 68.5, rounded to 68. An outline of
// 0.05 is then a tenth of the 49.6-pixel capitals, 5 pixels, and never less than 1.
const RenderedText* TextCache::get(Object object, const Text& text, float pixelsPerUnit) {
    float wanted = text.size * pixelsPerUnit / fonts_.capRatio(text.font);
    int pointSize =
        std::clamp(static_cast<int>(std::lround(wanted)), kSmallestPoints, kLargestPoints);
    // The edge in texture pixels: its share of the letter height.
    int outlinePixels =
        text.outline > 0 && text.size > 0
            ? std::max(1, static_cast<int>(std::lround(text.outline / text.size * pointSize *
                                                       fonts_.capRatio(text.font))))
            : 0;
    // The generation is part of the key, so an object with the same index but another generation
    // does not get the earlier one's picture.
    auto [it, fresh] = entries_.try_emplace({object.index(), object.generation()});
    Entry& e = it->second;
    e.object = object;
    bool changed = fresh || e.version != text.version() || e.text != text.text ||
                   e.font != text.font || e.pointSize != pointSize || e.align != text.align ||
                   e.outlinePixels != outlinePixels;
    if (changed) render(e, text, pointSize, outlinePixels);
    // The pointer leads into the entry itself, so a later render or sweep of that entry changes or
    // ends what it shows.
    return e.rendered.texture ? &e.rendered : nullptr;
}

void TextCache::sweep(const World& world) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (world.alive(it->second.object)) {
            ++it;
            continue;
        }
        release(it->second.rendered);
        // erase returns the next iterator, since the erased one can no longer be advanced.
        it = entries_.erase(it);
    }
}

} // namespace hop::desktop
