#pragma once
// Draws one frame of the scene through SDL's renderer: the camera's view framed in the
// output (a phone's portrait screen filled, a column with a border on wider ones), sprites,
// texts, sliders and trails in sorting order, bodies drawn between their last two physics
// states. It also lists where the buttons were drawn, for input.

#include "desktop/input_desktop.h"
#include "desktop/interpolation.h"
#include "desktop/letterbox.h"
#include "engine/world.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_FRect;
struct SDL_FPoint;

namespace hop {
class Engine;
}

namespace hop::desktop {

class TextureLibrary;
class TextCache;

class Renderer {
public:
    Renderer(SDL_Renderer* renderer, Engine& engine, TextureLibrary& textures, TextCache& texts);

    // `fraction`: how far the frame stands into the next physics step; `stepsTaken`: how
    // many steps the frame ran.
    void draw(float fraction, int stepsTaken);

    // The output's edges that the screen's notch or bars may cover: anchored widgets keep
    // clear of them, the world is drawn beneath.
    void setSafeArea(SafeArea safe) { safe_ = safe; }
    const Framing& framing() const { return framing_; }

    const std::vector<ButtonArea>& buttons() const { return buttons_; }
    const ViewMapping& mapping() const { return mapping_; }
    std::size_t drawnItems() const { return items_.size(); }

private:
    // What a node of the hierarchy hands down to its children.
    struct Node {
        Affine transform;
        float rotation = 0;  // degrees about z, summed up the chain
        Vec3 scale{1, 1, 1}; // lossy
        float alpha = 1;     // canvas groups
        bool screen = false;
        bool camera = false; // the camera or hung from it
        Vec3 offset{};       // drawn minus simulated position (interpolation)
        float lift = 0;      // pixels drawn higher: anchored to an edge of the screen
    };
    struct Item {
        enum class Kind { Sprite, Text, Slider, Trail };
        Kind kind;
        int order;
        Object object;
        const ObjectData* data;
        Vec2 pixel; // the object's drawn position
        Vec2 scale;
        float rotation;
        float alpha;
        bool screen;
        float stretch; // vertical: a full-height backdrop covers a taller screen
    };
    struct TrailPoint {
        Vec2 position; // scene units in the object's space (screen or world)
        double time;
    };
    struct TrailHistory {
        std::deque<TrailPoint> points;
        bool seen = false;
    };

    Object findCamera() const;
    void visit(std::uint32_t index, const Node& parent, float fraction);
    void collect(Object o, const ObjectData& d, const Node& node, Vec3 drawn);
    void noteTrail(Object o, const Trail& trail, Vec2 drawn, bool enabled);
    float anchorLift(Object o, const ObjectData& d, bool screen);
    void drawBorder();
    void drawItem(const Item& item);
    void drawSprite(const Item& item);
    void drawText(const Item& item);
    void drawSlider(const Item& item);
    void drawTrail(const Item& item);
    void copy(SDL_Texture* texture, const SDL_FRect& dst, float rotation, const SDL_FPoint* pivot,
              int flip);
    const ViewMapping& mappingFor(bool screen) const { return screen ? screenMapping_ : mapping_; }

    SDL_Renderer* renderer_;
    Engine& engine_;
    TextureLibrary& textures_;
    TextCache& texts_;
    Object camera_;
    SteppedTrack cameraTrack_;
    Vec3 cameraOffset_{};
    ViewMapping mapping_;
    ViewMapping screenMapping_;
    float wrapSpan_ = 0; // world units between the reset markers; 0 without them
    SafeArea safe_;
    Framing framing_;
    float designHeight_ = 10;
    struct AnchorEase {
        double since; // engine time it was first drawn
        bool seen;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, AnchorEase> anchorSince_;
    std::vector<Item> items_;
    std::vector<ButtonArea> buttons_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, TrailHistory> trails_;
    std::set<std::string> unloadable_; // images already warned about
};

} // namespace hop::desktop
