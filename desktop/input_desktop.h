#pragma once
// Desktop input: the mouse and touch screens become touches, keys are told by name, and
// a press on a button presses it instead of being a tap. The mapping from events to
// touches and presses is plain code over plain values, so tests run it without a window.

#include "platform/object.h"
#include "platform/services.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;

namespace hop::desktop {

// One pointer going down, moving or coming up, in output pixels.
struct PointerEvent {
    enum class Kind { Down, Move, Up };
    Kind kind = Kind::Down;
    std::int64_t pointer = 0; // a finger id, or kMousePointer
    Vec2 pixel{};
};

constexpr std::int64_t kMousePointer = std::numeric_limits<std::int64_t>::min();

// A pressable area as drawn in the last frame, listed in hierarchy order.
struct ButtonArea {
    Object object;
    Vec2 centre{};   // pixels
    Vec2 halfSize{}; // pixels
    int order = 0;   // sorting order of what the object draws
};

// The topmost area under the pixel: the highest sorting order, the later one on a tie
// (it is drawn over the earlier). Null when no area holds the pixel.
const ButtonArea* buttonAt(const std::vector<ButtonArea>& areas, Vec2 pixel);

// Turns pointer events into the touches of each frame. A quick tap that goes down and up
// between two frames still begins once: it reads as began in one frame, ended in the next.
class TouchTracker {
public:
    // Returns the button the event pressed, if any; that pointer then makes no touch.
    std::optional<Object> apply(const PointerEvent& event, const std::vector<ButtonArea>& buttons);
    const std::vector<Touch>& touches() const { return touches_; }
    void endFrame(); // the frame ran: ended touches leave, the rest become stationary

private:
    struct Active {
        std::int64_t pointer;
        Touch touch;
        bool released; // came up in the frame it began
    };
    Active* find(std::int64_t pointer);
    int freeId() const;
    void refresh();

    std::vector<Active> active_;         // in the order they began: the oldest is the first touch
    std::vector<std::int64_t> captured_; // pointers held down on a button
    std::vector<Touch> touches_;
};

// SDL events to pointer events. Mouse events that SDL makes up from touches are dropped,
// so one physical tap is one touch.
struct OutputMetrics {
    int windowWidth = 0, windowHeight = 0; // points
    int outputWidth = 0, outputHeight = 0; // pixels
};
std::optional<PointerEvent> pointerEvent(const SDL_Event& event, const OutputMetrics& metrics);

// "Space" -> "space", "Q" -> "q": keys are asked for by lowercase SDL name.
std::string keyName(std::string_view sdlName);

// The engine's input on the desktop: this window's pointers and keys, plus whatever the
// scripted input (an input file, the built-in player) adds.
class DesktopInput final : public Input {
public:
    explicit DesktopInput(Input& scripted) : scripted_(scripted) {}
    const std::vector<Touch>& touches() const override { return frameTouches_; }
    bool keyDown(std::string_view name) const override;

    std::optional<Object> pointer(const PointerEvent& event,
                                  const std::vector<ButtonArea>& buttons) {
        return tracker_.apply(event, buttons);
    }
    // A window's event: a mouse or touch event becomes a touch, or presses the button under
    // it (returned); any other event is nothing here.
    std::optional<Object> windowEvent(const SDL_Event& event, const OutputMetrics& metrics,
                                      const std::vector<ButtonArea>& buttons);
    void keyPressed(std::string name) { keys_.push_back(std::move(name)); }
    void beginFrame(); // before the engine's frame
    void endFrame();   // after it

private:
    Input& scripted_;
    TouchTracker tracker_;
    std::vector<std::string> keys_;
    std::vector<Touch> frameTouches_;
};

} // namespace hop::desktop
