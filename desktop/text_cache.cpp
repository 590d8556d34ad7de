#include "desktop/text_cache.h"

#include "engine/world.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace hop::desktop {

namespace {

constexpr int kReferencePoints = 100;
constexpr int kSmallestPoints = 4;
constexpr int kLargestPoints = 400;

int wrappedAlign(TextAlign align) {
    switch (align) {
    case TextAlign::Left:
        return TTF_WRAPPED_ALIGN_LEFT;
    case TextAlign::Right:
        return TTF_WRAPPED_ALIGN_RIGHT;
    case TextAlign::Center:
        break;
    }
    return TTF_WRAPPED_ALIGN_CENTER;
}

float capHeight(TTF_Font* font) {
    int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
    if (TTF_GlyphMetrics32(font, 'H', &minX, &maxX, &minY, &maxY, &advance) == 0 && maxY > 0)
        return static_cast<float>(maxY);
    return static_cast<float>(TTF_FontAscent(font)) * 0.75f;
}

} // namespace

FontLibrary::~FontLibrary() {
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

std::string FontLibrary::pathFor(const std::string& font) const {
    return font.empty() ? std::string(kDefaultFont) : assetsDir_ + "/" + font;
}

TTF_Font* FontLibrary::get(const std::string& font, int pointSize) {
    auto key = std::make_pair(font, pointSize);
    auto it = fonts_.find(key);
    if (it == fonts_.end())
        it = fonts_.emplace(key, TTF_OpenFont(pathFor(font).c_str(), pointSize)).first;
    return it->second;
}

bool FontLibrary::load(const std::string& font, std::string& error) {
    if (get(font, kReferencePoints)) return true;
    error = TTF_GetError();
    return false;
}

float FontLibrary::capRatio(const std::string& font) {
    auto it = capRatios_.find(font);
    if (it != capRatios_.end()) return it->second;
    float ratio = 0.73f; // DejaVu's, should the font not say
    if (TTF_Font* f = get(font, kReferencePoints)) ratio = capHeight(f) / kReferencePoints;
    capRatios_[font] = ratio;
    return ratio;
}

TextCache::~TextCache() {
    for (auto& [key, e] : entries_) release(e.rendered);
}

void TextCache::release(RenderedText& rendered) {
    if (rendered.texture) SDL_DestroyTexture(rendered.texture);
    if (rendered.outline) SDL_DestroyTexture(rendered.outline);
    rendered = {};
}

namespace {

// The surface's pixels as a texture: into `reuse` when it is of the same size and format (a
// score going from 95 to 96), else a new one. A texture made and dropped on every change
// of a score costs the browser's WebGL a new name each time, kept for as long as the page.
SDL_Texture* textureOf(SDL_Renderer* renderer, SDL_Surface* surface, SDL_Texture*& reuse) {
    if (reuse) {
        Uint32 format = 0;
        int w = 0, h = 0;
        if (SDL_QueryTexture(reuse, &format, nullptr, &w, &h) == 0 && w == surface->w &&
            h == surface->h && format == surface->format->format &&
            SDL_UpdateTexture(reuse, nullptr, surface->pixels, surface->pitch) == 0) {
            SDL_Texture* texture = reuse;
            reuse = nullptr;
            return texture;
        }
        SDL_DestroyTexture(reuse);
        reuse = nullptr;
    }
    return SDL_CreateTextureFromSurface(renderer, surface);
}

} // namespace

bool TextCache::render(Entry& e, const Text& text, int pointSize, int outlinePixels) {
    SDL_Texture* oldTexture = e.rendered.texture;
    SDL_Texture* oldOutline = e.rendered.outline;
    e.rendered = {};
    // Whatever of the old textures is not taken again goes.
    struct Leftovers {
        SDL_Texture*& texture;
        SDL_Texture*& outline;
        ~Leftovers() {
            if (texture) SDL_DestroyTexture(texture);
            if (outline) SDL_DestroyTexture(outline);
        }
    } leftovers{oldTexture, oldOutline};
    e.version = text.version();
    e.text = text.text;
    e.font = text.font;
    e.pointSize = pointSize;
    e.align = text.align;
    e.outlinePixels = outlinePixels;
    if (text.text.empty()) return false;
    TTF_Font* font = fonts_.get(text.font, pointSize);
    if (!font) return false;
    ++renders_;
    TTF_SetFontWrappedAlign(font, wrappedAlign(text.align));
    // White, so the colour is applied at drawing time; wrapped only at line breaks.
    SDL_Surface* surface =
        TTF_RenderUTF8_Blended_Wrapped(font, text.text.c_str(), {255, 255, 255, 255}, 0);
    if (!surface) return false;
    e.rendered.texture = textureOf(renderer_, surface, oldTexture);
    e.rendered.width = surface->w;
    e.rendered.height = surface->h;
    SDL_FreeSurface(surface);
    if (!e.rendered.texture) return false;
    SDL_SetTextureBlendMode(e.rendered.texture, SDL_BLENDMODE_BLEND);
    float cap = capHeight(font);
    e.rendered.capPixels = cap;
    bool oneLine = text.text.find('\n') == std::string::npos;
    // One line: the capitals sit on the object's position; several: the block does.
    e.rendered.capCentre = oneLine ? static_cast<float>(TTF_FontAscent(font)) - cap * 0.5f
                                   : static_cast<float>(e.rendered.height) * 0.5f;
    if (outlinePixels > 0) {
        TTF_SetFontOutline(font, outlinePixels);
        SDL_Surface* edge =
            TTF_RenderUTF8_Blended_Wrapped(font, text.text.c_str(), {255, 255, 255, 255}, 0);
        TTF_SetFontOutline(font, 0); // the font is shared with texts that have no edge
        if (edge) {
            e.rendered.outline = textureOf(renderer_, edge, oldOutline);
            SDL_FreeSurface(edge);
        }
        if (e.rendered.outline) {
            SDL_SetTextureBlendMode(e.rendered.outline, SDL_BLENDMODE_BLEND);
            e.rendered.outlinePixels = outlinePixels;
        }
    }
    return true;
}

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
    auto [it, fresh] = entries_.try_emplace({object.index(), object.generation()});
    Entry& e = it->second;
    e.object = object;
    bool changed = fresh || e.version != text.version() || e.text != text.text ||
                   e.font != text.font || e.pointSize != pointSize || e.align != text.align ||
                   e.outlinePixels != outlinePixels;
    if (changed) render(e, text, pointSize, outlinePixels);
    return e.rendered.texture ? &e.rendered : nullptr;
}

void TextCache::sweep(const World& world) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (world.alive(it->second.object)) {
            ++it;
            continue;
        }
        release(it->second.rendered);
        it = entries_.erase(it);
    }
}

} // namespace hop::desktop
