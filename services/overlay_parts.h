#pragma once
// Building blocks of the screens services put over the game: a screen-space root with
// sprites, texts and a button, and the input an overlay answers to.

#include "engine/world.h"

#include <functional>
#include <string>
#include <vector>

namespace hop {

class Engine;

// Overlays draw above every scene widget.
constexpr int kOverlayOrder = 1000;

// The overlays' colours, from the game's palette: one set for every screen.
namespace overlay_palette {
constexpr Color white{1, 1, 1, 1};
constexpr Color gold{1.0f, 0.88f, 0.4f, 1};  // the player's own entry, the headline
constexpr Color dim{0.75f, 0.72f, 0.85f, 1}; // secondary lines
constexpr Color ink{0.02f, 0.01f, 0.06f, 1}; // shades and button backs, at some alpha
constexpr Color withAlpha(Color c, float a) { return {c.r, c.g, c.b, a}; }
} // namespace overlay_palette

// Builds one overlay's objects under a screen-space root at the centre of the view.
class OverlayParts {
public:
    OverlayParts(World& world, const std::string& rootName);
    Object root() const { return root_; }

    Object sprite(const std::string& name, Vec2 position, Vec2 size, const std::string& image,
                  Color color, int order, Object parent = {});
    Object text(const std::string& name, Vec2 position, const std::string& text, float size,
                Color color, TextAlign align, int order, Object parent = {});
    // A button that runs `pressed` when tapped, or pressed by name from an input script.
    void button(Object object, Vec2 size, std::function<void()> pressed);

private:
    Object child(const std::string& name, Vec2 position, Object parent);
    World& world_;
    Object root_;
};

// The overlay holds the input only while nothing was opened over it.
bool onTop(const Engine& engine, Object overlay);

// A touch began or Escape went down this frame.
bool tappedOrEscape(const Input& input);

// A screen over the game that a tap or Escape closes while it is on top; the tap that opened
// it does not, so a screen is closed from its second frame on.
class TapToCloseScreen {
public:
    void open(Engine& engine, Object screen);
    // At the end of each frame.
    void endOfFrame(Engine& engine);
    // At once, as a tap would: a row pressed on it leads somewhere else.
    void close(Engine& engine);
    bool isOpen() const { return screen_.alive(); }
    explicit operator bool() const { return static_cast<bool>(screen_); }

private:
    Object screen_;
    bool seenFrame_ = false;
};

// Runs the calls that were due, emptying the list first: a call may make more, which then
// wait for the next round.
void runDue(std::vector<std::function<void()>>& calls);

} // namespace hop
