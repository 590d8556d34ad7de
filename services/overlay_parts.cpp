/*
 * Builds the objects of screens laid over the game and decides when such a screen closes. The
 * parts hang under one screen-space root; a button reaches its callback through a behaviour on the
 * same object, by type and operation name. TapToCloseScreen opens an overlay in the engine and
 * then needs endOfFrame called each frame, which looks at the order of the overlays and at the
 * frame's input.
 */
#include "services/overlay_parts.h"

#include "engine/engine.h"

namespace hop {

namespace {

// Carries an overlay button's press: buttons call a named operation of a behaviour.
class OverlayButton final : public Behaviour {
public:
    void describe(Fields& f) override {
        f.operation("press", [this] {
            if (pressed) pressed();
        });
    }
    std::function<void()> pressed;
};

// Made on first use and shared by the buttons, so the name a button stores belongs to the type its
// behaviour was added with.
const BehaviourType& overlayButtonType() {
    static const BehaviourType type = detail::makeBehaviourType<OverlayButton>("OverlayButton");
    return type;
}

} // namespace

OverlayParts::OverlayParts(World& world, const std::string& rootName) : world_(world) {
    root_ = world_.create(rootName);
    world_.data(root_)->screenSpace = true;
}

Object OverlayParts::child(const std::string& name, Vec2 position, Object parent) {
    // An empty parent means the root, which is the default for sprites and texts.
    Object o = world_.create(name, parent ? parent : root_);
    o.setLocalPosition({position.x, position.y, 0});
    return o;
}

Object OverlayParts::sprite(const std::string& name, Vec2 position, Vec2 size,
                            const std::string& image, Color color, int order, Object parent) {
    Object o = child(name, position, parent);
    auto s = std::make_unique<Sprite>();
    s->image = image;
    s->size = size;
    s->color = color;
    s->sortingOrder = order;
    world_.data(o)->sprite = std::move(s);
    return o;
}

Object OverlayParts::text(const std::string& name, Vec2 position, const std::string& text,
                          float size, Color color, TextAlign align, int order, Object parent) {
    Object o = child(name, position, parent);
    auto t = std::make_unique<Text>();
    t->setText(text);
    t->size = size;
    t->color = color;
    t->align = align;
    t->sortingOrder = order;
    world_.data(o)->text = std::move(t);
    return o;
}

void OverlayParts::button(Object object, Vec2 size, std::function<void()> pressed) {
    auto carrier = std::make_unique<OverlayButton>();
    carrier->pressed = std::move(pressed);
    world_.addBehaviour(object, std::move(carrier), overlayButtonType());
    auto b = std::make_unique<Button>();
    b->target = object;
    b->behaviour = overlayButtonType().name;
    // Has to match the operation name that OverlayButton describes, as the press is looked up by
    // it.
    b->operation = "press";
    b->size = size;
    if (ObjectData* d = world_.data(object)) d->button = std::move(b);
}

bool onTop(const Engine& engine, Object overlay) {
    return !engine.overlays().empty() && engine.overlays().back() == overlay;
}

bool tappedOrEscape(const Input& input) {
    for (const Touch& t : input.touches())
        if (t.phase == TouchPhase::Began) return true;
    return input.keyDown("escape");
}

void TapToCloseScreen::open(Engine& engine, Object screen) {
    screen_ = screen;
    engine.openOverlay(screen_);
    seenFrame_ = false;
}

void TapToCloseScreen::endOfFrame(Engine& engine) {
    if (!screen_) return;
    // A tap in frame 10 that opens the screen is still in the input at the end of that frame,
    // where seenFrame_ is false and gets set; a tap in frame 11 closes it.
    if (seenFrame_ && onTop(engine, screen_) && tappedOrEscape(engine.hostInput())) {
        close(engine);
        return;
    }
    seenFrame_ = true;
}

void TapToCloseScreen::close(Engine& engine) {
    if (!screen_) return;
    engine.closeOverlay(screen_);
    screen_ = {};
}

void runDue(std::vector<std::function<void()>>& calls) {
    std::vector<std::function<void()>> now;
    // The swap also keeps the list being walked from being reallocated when a call appends to the
    // original.
    now.swap(calls);
    for (auto& call : now) call();
}

} // namespace hop
