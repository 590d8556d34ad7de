/*
 * Turns image files into SDL textures on first request and answers later requests from a map keyed
 * by image name. Public calls go through entry(), which decodes the file, converts it to RGBA32,
 * scans its alpha and makes the unflipped texture. Mirrored variants wait until get() asks for
 * them. Failures are stored too, so a bad name is not read from disk again.
 */
#include "desktop/textures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

namespace hop::desktop {

namespace {

bool isOpaque(const SDL_Surface* rgba) {
    for (int y = 0; y < rgba->h; ++y) {
        // Rows are stepped by pitch, which can exceed w * 4 when SDL pads them.
        const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            if (row[x * 4 + 3] != 255) return false;
    }
    return true;
}

// Mirrors RGBA pixels in place.
void mirror(SDL_Surface* rgba, int flip) {
    auto* base = static_cast<Uint8*>(rgba->pixels);
    if (flip & SDL_FLIP_HORIZONTAL)
        for (int y = 0; y < rgba->h; ++y) {
            // Whole 32-bit pixels are reversed, so each keeps its channel order.
            auto* row = reinterpret_cast<Uint32*>(base + y * rgba->pitch);
            std::reverse(row, row + rgba->w);
        }
    // Swapping stops at half the height: with h = 5, rows 0-4 and 1-3 trade places and row 2
    // stays.
    if (flip & SDL_FLIP_VERTICAL)
        for (int y = 0; y < rgba->h / 2; ++y)
            std::swap_ranges(base + y * rgba->pitch, base + y * rgba->pitch + rgba->w * 4,
                             base + (rgba->h - 1 - y) * rgba->pitch);
}

} // namespace

// The renderer must still exist here, because SDL destroys a renderer's textures along with it.
TextureLibrary::~TextureLibrary() {
    for (auto& [name, e] : entries_) {
        for (SDL_Texture* t : e.textures)
            if (t) SDL_DestroyTexture(t);
        if (e.pixels) SDL_FreeSurface(e.pixels);
    }
}

SDL_Texture* TextureLibrary::makeTexture(SDL_Surface* surface, int flip) const {
    SDL_Surface* source = surface;
    if (flip) {
        // Mirroring works in place, so it needs a duplicate: the stored pixels must stay unflipped
        // for later variants.
        source = SDL_DuplicateSurface(surface);
        if (!source) return nullptr;
        mirror(source, flip);
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, source);
    if (source != surface) SDL_FreeSurface(source);
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

TextureLibrary::Entry& TextureLibrary::entry(const std::string& image) {
    auto it = entries_.find(image);
    if (it != entries_.end()) return it->second;
    Entry e;
    if (image.empty()) {
        e.error = "no image named";
    } else if (SDL_Surface* loaded = IMG_Load((assetsDir_ + "/" + image).c_str())) {
        e.pixels = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        if (e.pixels) {
            e.opaque = isOpaque(e.pixels);
            e.textures[0] = makeTexture(e.pixels, 0);
        }
        if (!e.textures[0]) e.error = SDL_GetError();
    } else {
        e.error = IMG_GetError();
    }
    return entries_.emplace(image, std::move(e)).first->second;
}

bool TextureLibrary::load(const std::string& image, std::string& error) {
    Entry& e = entry(image);
    if (!e.textures[0]) error = e.error;
    return e.textures[0] != nullptr;
}

SDL_Texture* TextureLibrary::get(const std::string& image, int flip) {
    Entry& e = entry(image);
    // Masking keeps the index within 0..3, the bounds of textures.
    flip &= SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL;
    if (!e.textures[0] || e.textures[flip]) return e.textures[flip];
    e.textures[flip] = makeTexture(e.pixels, flip);
    return e.textures[flip];
}

bool TextureLibrary::opaque(const std::string& image) { return entry(image).opaque; }

} // namespace hop::desktop
