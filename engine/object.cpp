// Object handle methods: each forwards to the world and is safe on a dead handle.
#include "engine/world.h"

namespace hop {

namespace {

// The string getters return references, so a dead handle needs a string that outlives the call; a
// local one would dangle.
const std::string kEmpty;

// The world is the only object store, so every handle's store is one.
World* worldOf(const Object& o) { return static_cast<World*>(o.store()); }

// Null when the handle has no store or the world gives no slot for it, so each caller tests the
// result before reading a field.
ObjectData* dataOf(const Object& o) {
    World* world = worldOf(o);
    return world ? world->data(o) : nullptr;
}

} // namespace

bool Object::alive() const {
    World* world = worldOf(*this);
    return world && world->alive(*this);
}

const std::string& Object::name() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->name : kEmpty;
}

const std::string& Object::tag() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->tag : kEmpty;
}

// A dead handle fails the comparison whatever `tag` holds, although tag() still returns a string
// for it.
bool Object::compareTag(std::string_view tag) const {
    const ObjectData* d = dataOf(*this);
    return d && d->tag == tag;
}

const std::string& Object::layer() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->layer : kEmpty;
}

// Goes through the world instead of writing the slot, because physics looks a layer's name up
// again only once the world's layer epoch has moved.
void Object::setLayer(std::string_view layer) const {
    if (World* world = worldOf(*this)) world->setLayer(*this, layer);
}

bool Object::activeSelf() const {
    const ObjectData* d = dataOf(*this);
    return d && d->activeSelf;
}

bool Object::activeInHierarchy() const {
    const ObjectData* d = dataOf(*this);
    return d && d->activeInHierarchy;
}

void Object::setActive(bool active) const {
    if (World* world = worldOf(*this)) world->setActive(*this, active);
}

// The slot stores its parent as an index, with kNone for a root, so that value is tested before it
// is made into a handle. Roots and dead handles both give an empty handle, which ends loops that
// climb the chain.
Object Object::parent() const {
    const ObjectData* d = dataOf(*this);
    return d && d->parent != ObjectData::kNone ? worldOf(*this)->handle(d->parent) : Object{};
}

void Object::setParent(Object parent) const {
    if (World* world = worldOf(*this)) world->setParent(*this, parent, true);
}

// The result is a separate list of handles, so a caller may reparent or destroy children while
// going through it.
std::vector<Object> Object::children() const {
    std::vector<Object> out;
    if (const ObjectData* d = dataOf(*this))
        for (std::uint32_t c : d->children) out.push_back(worldOf(*this)->handle(c));
    return out;
}

// Depth first, each parent before its children. The object itself is listed even when inactive,
// but an inactive child is left out together with everything below it.
std::vector<Object> Object::selfAndActiveDescendants() const {
    std::vector<Object> out;
    if (!alive()) return out;
    World& world = *worldOf(*this);
    // A lambda cannot name itself, so it takes itself as `self` to recurse. It uses slots
    // unchecked, relying on the alive() test above.
    auto walk = [&](auto& self, Object o) -> void {
        out.push_back(o);
        for (std::uint32_t c : world.data(o)->children) {
            Object child = world.handle(c);
            if (world.data(child)->activeInHierarchy) self(self, child);
        }
    };
    walk(walk, *this);
    return out;
}

Vec3 Object::position() const {
    World* world = worldOf(*this);
    return world ? world->worldPosition(*this) : Vec3{};
}

Vec3 KeptPosition::read(Object o) {
    World* world = worldOf(o);
    // Without a store the result is a default position, and the fields from an earlier read stay
    // as they were.
    if (!world) return {};
    world->keepPosition(o); // before the read, so that any later move counts
    object_ = o;
    position_ = world->worldPosition(o);
    epoch_ = world->keptEpoch();
    return position_;
}

void Object::setPosition(Vec3 position) const {
    if (World* world = worldOf(*this)) world->setWorldPosition(*this, position);
}

Vec3 Object::localPosition() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->localPosition : Vec3{};
}

// The slot is written directly, so the world must be told afterwards that the transform changed.
// The scale and angle setters keep the same order.
void Object::setLocalPosition(Vec3 local) const {
    if (ObjectData* d = dataOf(*this)) {
        d->localPosition = local;
        worldOf(*this)->transformChanged(*this);
    }
}

// A dead handle gives a default Vec3, not a scale of 1 on each axis.
Vec3 Object::localScale() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->localScale : Vec3{};
}

void Object::setLocalScale(Vec3 scale) const {
    if (ObjectData* d = dataOf(*this)) {
        d->localScale = scale;
        worldOf(*this)->transformChanged(*this);
    }
}

Vec3 Object::localEulerAngles() const {
    const ObjectData* d = dataOf(*this);
    return d ? d->localEuler : Vec3{};
}

void Object::setLocalEulerAngles(Vec3 degrees) const {
    if (ObjectData* d = dataOf(*this)) {
        d->localEuler = degrees;
        worldOf(*this)->transformChanged(*this);
    }
}

Vec3 Object::localDirectionToWorld(Vec3 offset) const {
    // The object's world rotation without scale, so that an offset of 1 moves 1 world unit.
    Affine rotation;
    // Each ancestor is multiplied on the left, so a child under a parent under a root ends as root
    // * parent * child, and the offset is turned by the child's own angles first. Turns about
    // different axes do not commute, so the order matters.
    for (Object o = *this; o; o = o.parent())
        rotation = Affine::fromLocal({}, o.localEulerAngles(), {1, 1, 1}) * rotation;
    return rotation.applyLinear(offset);
}

// Points at the object's own list, not a copy, so adding a behaviour while iterating can
// invalidate the iteration. Null means a dead handle; a live object without behaviours gives an
// empty list.
const std::vector<std::unique_ptr<Behaviour>>* Object::behaviours() const {
    ObjectData* d = dataOf(*this);
    return d ? &d->behaviours : nullptr;
}

// Defines one getter per component kind. The pointer does not own the component, and null can mean
// either a dead handle or a live object without that component.
#define HOP_COMPONENT(Type, member, method)                                                        \
    Type* Object::method() const {                                                                 \
        ObjectData* d = dataOf(*this);                                                             \
        return d ? d->member.get() : nullptr;                                                      \
    }
HOP_COMPONENT(Body, body, body)
HOP_COMPONENT(Collider, collider, collider)
HOP_COMPONENT(Sprite, sprite, sprite)
HOP_COMPONENT(Text, text, text)
HOP_COMPONENT(Slider, slider, slider)
HOP_COMPONENT(CanvasGroup, canvasGroup, canvasGroup)
HOP_COMPONENT(Button, button, button)
HOP_COMPONENT(AudioSource, audio, audio)
HOP_COMPONENT(Trail, trail, trail)
HOP_COMPONENT(Camera, camera, camera)
#undef HOP_COMPONENT

void Object::destroy(float delaySeconds) const {
    // The world takes an absolute time: a delay of 0.5 asked for at time 12 is passed on as 12.5.
    if (World* world = worldOf(*this)) world->destroy(*this, world->time() + delaySeconds);
}

// `services_` is used unchecked here and in startSequence, so it must be set before a behaviour
// calls either one.
void Behaviour::invoke(const char* name, float delaySeconds) {
    services_->timers->invoke(*this, name, delaySeconds);
}

void Behaviour::startSequence(const char* name) { services_->timers->startSequence(*this, name); }

} // namespace hop
