#pragma once
// The engine's built-in components: plain data that behaviours read and write.
// The engine systems (physics, drawing, audio) pick the values up each frame.

#include "platform/math.h"
#include "platform/object.h"

#include <string>

namespace hop {

// How engine systems take what was asked of a component since they last looked: a body's
// forces (the physics step) and a sound's start (the sound tracker), each taken once.
// Declared here, defined by the engine (engine/component_requests.h); no behaviour uses it.
struct ComponentRequests;

enum class BodyType { Dynamic, Kinematic, Static };

// A 2D rigid body. The physics system integrates it; writes take effect at the next step.
struct Body {
    BodyType type = BodyType::Dynamic;
    float gravityScale = 1;
    float mass = 1;

    // The velocity the last step left, or the one set since.
    Vec2 velocity() const { return velocity_; }
    void setVelocity(Vec2 v) { velocity_ = v; }
    // Continuous force mode: the velocity changes by force * step / mass at the next step.
    void addForce(Vec2 force) {
        force_.x += force.x;
        force_.y += force.y;
    }

private:
    friend struct ComponentRequests;
    Vec2 velocity_{};
    Vec2 force_{}; // added since the last step
};

enum class ColliderShape { Box, Circle };

// A trigger volume. Without a body of its own it rides on its nearest ancestor's body.
struct Collider {
    ColliderShape shape = ColliderShape::Box;
    Vec2 size{1, 1};     // box, before the object's scale
    float radius = 0.5f; // circle, before the object's scale
    Vec2 offset{};
    bool enabled = true;
};

struct Sprite {
    std::string image; // file under assets/
    Vec2 size{1, 1};   // scene units, before the object's scale
    Color color{};
    int sortingOrder = 0;
    // Rides something that jumps between the reset markers ("L_HorizReset", "R_HorizReset"):
    // drawn a second time where its wrapped self stands, so it slides out at one edge as it
    // slides in at the other instead of popping.
    bool wraps = false;
};

enum class TextAlign { Left, Center, Right };

struct Text {
    std::string text;
    std::string font;  // file under assets/, empty for the default font
    float size = 0.5f; // letter height in scene units, before the object's scale
    Color color{};
    TextAlign align = TextAlign::Center;
    int sortingOrder = 100;
    // An edge drawn around the letters, in scene units before the object's scale; 0 for none.
    float outline = 0;
    Color outlineColor{0.102f, 0.102f, 0.180f, 1}; // the palette's ink, #1A1A2E
    // Drawn shifted sideways as far as it takes to stay whole inside the view (floating texts
    // that start near an edge); the object itself stays where it is.
    bool inView = false;
    void setText(std::string s) {
        if (s != text) {
            text = std::move(s);
            ++version_;
        }
    }
    unsigned version() const { return version_; } // bumped by setText, so drawing can cache

private:
    unsigned version_ = 0;
};

struct Slider {
    float minValue = 0, maxValue = 1;
    Vec2 size{2, 0.3f};
    Color background{0.2f, 0.2f, 0.2f, 1};
    Color fill{1, 1, 1, 1};
    // Pictures for the trough and the bar (files under assets/), tinted by the colours above;
    // empty: plain rectangles. The bar's picture is cut at the value, not squeezed.
    std::string backgroundImage, fillImage;
    int sortingOrder = 90;
    float value() const { return value_; }
    void setValue(float v) { value_ = v < minValue ? minValue : (v > maxValue ? maxValue : v); }

private:
    float value_ = 0;
};

// Multiplies its alpha into every widget and sprite below it.
struct CanvasGroup {
    float alpha() const { return alpha_; }
    void setAlpha(float a) { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }

private:
    float alpha_ = 1;
};

// Calls a named operation of a behaviour on `target` when pressed.
struct Button {
    Object target;
    std::string behaviour;
    std::string operation;
    bool interactable = true;
    Vec2 size{1, 1}; // pressable area, before the object's scale
};

struct AudioSource {
    std::string clip; // file under assets/
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnAwake = false;
    bool destroyWhenDone = false; // sound templates: play once, then remove the object
    // The clip starts at the sound tracker's next look: once, however often this was called.
    void play() {
        playing_ = true;
        startAsked_ = true;
    }
    void stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }

private:
    friend struct ComponentRequests;
    bool playing_ = false;
    bool startAsked_ = false; // since the sound tracker last looked
};

struct Trail {
    bool enabled = true;
    float time = 0.3f; // seconds a point stays
    float width = 0.2f;
    Color color{};
    int sortingOrder = -1;
};

// The view is as wide as `viewHeight` is at 9:16; a taller screen shows more of the world in
// height, up to 9:21, and never feeds the rules: a run plays the same on every screen.
struct Camera {
    static constexpr float kTallestAspect = 21.0f / 9.0f; // height over width
    static constexpr float kDesignAspect = 16.0f / 9.0f;

    float viewHeight = 10; // scene units from the bottom to the top of the view at 9:16
    Color background{0, 0, 0, 1};
    // Units of the view below the camera, whatever the screen's height; the rest lies above.
    // Negative: the view is centred on the camera.
    float viewBelow = -1;

    float width() const { return viewHeight / kDesignAspect; }
    float tallestHeight() const { return width() * kTallestAspect; }
    // How far above the camera the tallest screen sees: what must be drawn there.
    float tallestReachAbove() const {
        return viewBelow < 0 ? tallestHeight() * 0.5f : tallestHeight() - viewBelow;
    }
};

} // namespace hop
