/*
 * Turns SDL mouse and finger events into touches and button presses. Each event becomes a
 * PointerEvent in output pixels; the tracker then either captures the pointer for a button and
 * returns its object, or keeps a touch that runs from Began to Ended. beginFrame copies the
 * tracked and scripted touches for the frame, and endFrame advances the phases and drops the keys,
 * so the two must bracket each engine step.
 */
#include "desktop/input_desktop.h"

#include "desktop/letterbox.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace hop::desktop {

// Edges count as inside. Where areas overlap the highest order wins, and between equal orders the
// later in the list. Null when the pixel is outside them all.
const ButtonArea* buttonAt(const std::vector<ButtonArea>& areas, Vec2 pixel) {
    const ButtonArea* top = nullptr;
    for (const ButtonArea& a : areas) {
        if (std::fabs(pixel.x - a.centre.x) > a.halfSize.x) continue;
        if (std::fabs(pixel.y - a.centre.y) > a.halfSize.y) continue;
        if (!top || a.order >= top->order) top = &a;
    }
    return top;
}

// Skips touches already released or ended: they stay in active_ for a while, and the same pointer
// pressed again meanwhile must start a new touch.
TouchTracker::Active* TouchTracker::find(std::int64_t pointer) {
    for (auto it = active_.rbegin(); it != active_.rend(); ++it)
        if (it->pointer == pointer && !it->released && it->touch.phase != TouchPhase::Ended)
            return &*it;
    return nullptr;
}

// The lowest id no touch in active_ holds: with 0 and 2 taken it gives 1. An ended touch keeps its
// id until endFrame erases it.
int TouchTracker::freeId() const {
    for (int id = 0;; ++id) {
        bool used = std::any_of(active_.begin(), active_.end(),
                                [id](const Active& a) { return a.touch.id == id; });
        if (!used) return id;
    }
}

// Returns an object only for a press that lands on a button. That pointer is then captured: its
// moves make no touch, even off the button, until its Up frees it.
std::optional<Object> TouchTracker::apply(const PointerEvent& event,
                                          const std::vector<ButtonArea>& buttons) {
    auto captured = std::find(captured_.begin(), captured_.end(), event.pointer);
    Active* active = find(event.pointer);
    switch (event.kind) {
    case PointerEvent::Kind::Down: {
        if (active || captured != captured_.end()) return std::nullopt; // already down
        if (const ButtonArea* pressed = buttonAt(buttons, event.pixel)) {
            captured_.push_back(event.pointer);
            return pressed->object;
        }
        Touch t;
        t.id = freeId();
        t.phase = TouchPhase::Began;
        t.screenPosition = event.pixel;
        active_.push_back({event.pointer, t, false});
        break;
    }
    case PointerEvent::Kind::Move:
        if (!active) return std::nullopt;
        active->touch.screenPosition = event.pixel;
        // A touch that began this frame stays Began however far it moves, or the game would miss
        // its start.
        if (active->touch.phase != TouchPhase::Began) active->touch.phase = TouchPhase::Moved;
        break;
    case PointerEvent::Kind::Up:
        if (captured != captured_.end()) {
            captured_.erase(captured);
            return std::nullopt;
        }
        if (!active) return std::nullopt;
        active->touch.screenPosition = event.pixel;
        if (active->touch.phase == TouchPhase::Began)
            active->released = true; // seen as began this frame, ended in the next
        else
            active->touch.phase = TouchPhase::Ended;
        break;
    }
    refresh();
    return std::nullopt;
}

void TouchTracker::endFrame() {
    // Erasing comes before the loop, so a touch set to Ended there lasts one more frame. A tap
    // within one frame shows as Began, then as Ended in the next, and goes at that frame's end.
    std::erase_if(active_, [](const Active& a) { return a.touch.phase == TouchPhase::Ended; });
    for (Active& a : active_) {
        if (a.released) {
            a.touch.phase = TouchPhase::Ended;
            a.released = false;
        } else {
            a.touch.phase = TouchPhase::Stationary;
        }
    }
    refresh();
}

void TouchTracker::refresh() {
    touches_.clear();
    for (const Active& a : active_) touches_.push_back(a.touch);
}

std::optional<PointerEvent> pointerEvent(const SDL_Event& event, const OutputMetrics& m) {
    auto fromPoints = [&](int x, int y) {
        return pointsToPixels({static_cast<float>(x), static_cast<float>(y)}, m.windowWidth,
                              m.windowHeight, m.outputWidth, m.outputHeight);
    };
    // SDL gives finger positions as fractions of the window: 0.5 across an output 1080 pixels wide
    // is pixel 540.
    auto fromFinger = [&](float x, float y) {
        return Vec2{x * static_cast<float>(m.outputWidth), y * static_cast<float>(m.outputHeight)};
    };
    PointerEvent p;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL can also report a finger as a mouse; taking both would count one tap twice.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            return std::nullopt;
        p.kind =
            event.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Down : PointerEvent::Kind::Up;
        p.pointer = kMousePointer;
        p.pixel = fromPoints(event.button.x, event.button.y);
        return p;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID || !(event.motion.state & SDL_BUTTON_LMASK))
            return std::nullopt;
        p.kind = PointerEvent::Kind::Move;
        p.pointer = kMousePointer;
        p.pixel = fromPoints(event.motion.x, event.motion.y);
        return p;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        p.kind = event.type == SDL_FINGERDOWN ? PointerEvent::Kind::Down
                 : event.type == SDL_FINGERUP ? PointerEvent::Kind::Up
                                              : PointerEvent::Kind::Move;
        p.pointer = static_cast<std::int64_t>(event.tfinger.fingerId);
        p.pixel = fromFinger(event.tfinger.x, event.tfinger.y);
        return p;
    default:
        return std::nullopt;
    }
}

std::string keyName(std::string_view sdlName) {
    std::string name(sdlName);
    // Through unsigned char, as tolower is undefined for negative values, which bytes of non-ASCII
    // key names can be.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool DesktopInput::keyDown(std::string_view name) const {
    if (std::find(keys_.begin(), keys_.end(), name) != keys_.end()) return true;
    return scripted_.keyDown(name);
}

void DesktopInput::beginFrame() {
    frameTouches_ = tracker_.touches();
    const std::vector<Touch>& scripted = scripted_.touches();
    frameTouches_.insert(frameTouches_.end(), scripted.begin(), scripted.end());
}

void DesktopInput::endFrame() {
    tracker_.endFrame();
    keys_.clear();
}

std::optional<Object> DesktopInput::windowEvent(const SDL_Event& event,
                                                const OutputMetrics& metrics,
                                                const std::vector<ButtonArea>& buttons) {
    std::optional<PointerEvent> p = pointerEvent(event, metrics);
    if (!p) return std::nullopt;
    return pointer(*p, buttons);
}

} // namespace hop::desktop
