#include "desktop/textures.h"

#include <SDL.h>
#include <SDL_image.h>

namespace hop::desktop {

namespace {

bool isOpaque(SDL_Surface* surface) {
    if (!surface->format->Amask) return true;
    if (SDL_LockSurface(surface) != 0) return false;
    bool opaque = true;
    for (int y = 0; opaque && y < surface->h; ++y) {
        const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; opaque && x < surface->w; ++x) {
            Uint32 pixel = 0;
            SDL_memcpy(&pixel, row + x * surface->format->BytesPerPixel,
                       surface->format->BytesPerPixel);
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, surface->format, &r, &g, &b, &a);
            opaque = a == 255;
        }
    }
    SDL_UnlockSurface(surface);
    return opaque;
}

} // namespace

TextureLibrary::~TextureLibrary() {
    for (auto& [name, e] : entries_)
        if (e.texture) SDL_DestroyTexture(e.texture);
}

TextureLibrary::Entry& TextureLibrary::entry(const std::string& image) {
    auto it = entries_.find(image);
    if (it != entries_.end()) return it->second;
    Entry e;
    if (image.empty()) {
        e.error = "no image named";
    } else {
        SDL_Surface* surface = IMG_Load((assetsDir_ + "/" + image).c_str());
        if (surface) {
            e.opaque = isOpaque(surface);
            e.texture = SDL_CreateTextureFromSurface(renderer_, surface);
            SDL_FreeSurface(surface);
        }
        if (e.texture)
            SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        else
            e.error = surface ? SDL_GetError() : IMG_GetError();
    }
    return entries_.emplace(image, std::move(e)).first->second;
}

bool TextureLibrary::load(const std::string& image, std::string& error) {
    Entry& e = entry(image);
    if (!e.texture) error = e.error;
    return e.texture != nullptr;
}

SDL_Texture* TextureLibrary::get(const std::string& image) { return entry(image).texture; }

bool TextureLibrary::opaque(const std::string& image) { return entry(image).opaque; }

} // namespace hop::desktop
