#pragma once
// Sprite images: PNG files under assets/, loaded once into textures and shared.

#include <map>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace hop::desktop {

class TextureLibrary {
public:
    TextureLibrary(SDL_Renderer* renderer, std::string assetsDir)
        : renderer_(renderer), assetsDir_(std::move(assetsDir)) {}
    ~TextureLibrary();
    TextureLibrary(const TextureLibrary&) = delete;
    TextureLibrary& operator=(const TextureLibrary&) = delete;

    // Loads an image once; false with `error` set when it is missing or damaged.
    bool load(const std::string& image, std::string& error);
    // Null when it cannot be loaded. `flip` (SDL_RendererFlip bits) gives a mirrored copy,
    // made once: the software renderer mirrors through scratch surfaces on every copy.
    SDL_Texture* get(const std::string& image, int flip = 0);
    // Whether every pixel of the image is opaque: drawn unfaded, it needs no blending,
    // which the software renderer does pixel by pixel.
    bool opaque(const std::string& image);

private:
    struct Entry {
        SDL_Surface* pixels = nullptr; // kept to make mirrored copies from
        SDL_Texture* textures[4] = {}; // by flip bits
        bool opaque = false;
        std::string error;
    };
    Entry& entry(const std::string& image);
    SDL_Texture* makeTexture(SDL_Surface* surface, int flip) const;

    SDL_Renderer* renderer_;
    std::string assetsDir_;
    std::map<std::string, Entry> entries_;
};

} // namespace hop::desktop
