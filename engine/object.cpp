// Object handle methods: each forwards to the world and is safe on a dead handle.
#include "engine/world.h"

namespace hop {

namespace {
const std::string kEmpty;
}

bool Object::alive() const { return world_ && world_->alive(*this); }

const std::string& Object::name() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->name : kEmpty;
}

const std::string& Object::tag() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->tag : kEmpty;
}

bool Object::compareTag(std::string_view tag) const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d && d->tag == tag;
}

const std::string& Object::layer() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->layer : kEmpty;
}

void Object::setLayer(std::string_view layer) const {
    if (ObjectData* d = world_ ? world_->data(*this) : nullptr) d->layer = std::string(layer);
}

bool Object::activeSelf() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d && d->activeSelf;
}

bool Object::activeInHierarchy() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d && d->activeInHierarchy;
}

void Object::setActive(bool active) const {
    if (world_) world_->setActive(*this, active);
}

Object Object::parent() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d && d->parent != ObjectData::kNone ? world_->handle(d->parent) : Object{};
}

void Object::setParent(Object parent) const {
    if (world_) world_->setParent(*this, parent, true);
}

std::vector<Object> Object::children() const {
    std::vector<Object> out;
    if (const ObjectData* d = world_ ? world_->data(*this) : nullptr)
        for (std::uint32_t c : d->children) out.push_back(world_->handle(c));
    return out;
}

std::vector<Object> Object::selfAndActiveDescendants() const {
    std::vector<Object> out;
    if (!alive()) return out;
    auto walk = [&](auto& self, Object o) -> void {
        out.push_back(o);
        for (std::uint32_t c : world_->data(o)->children) {
            Object child = world_->handle(c);
            if (world_->data(child)->activeInHierarchy) self(self, child);
        }
    };
    walk(walk, *this);
    return out;
}

Vec3 Object::position() const { return world_ ? world_->worldPosition(*this) : Vec3{}; }

void Object::setPosition(Vec3 world) const {
    if (world_) world_->setWorldPosition(*this, world);
}

Vec3 Object::localPosition() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->localPosition : Vec3{};
}

void Object::setLocalPosition(Vec3 local) const {
    if (ObjectData* d = world_ ? world_->data(*this) : nullptr) {
        d->localPosition = local;
        world_->transformChanged(*this);
    }
}

Vec3 Object::localScale() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->localScale : Vec3{};
}

void Object::setLocalScale(Vec3 scale) const {
    if (ObjectData* d = world_ ? world_->data(*this) : nullptr) {
        d->localScale = scale;
        world_->transformChanged(*this);
    }
}

Vec3 Object::localEulerAngles() const {
    const ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? d->localEuler : Vec3{};
}

void Object::setLocalEulerAngles(Vec3 degrees) const {
    if (ObjectData* d = world_ ? world_->data(*this) : nullptr) {
        d->localEuler = degrees;
        world_->transformChanged(*this);
    }
}

Vec3 Object::localDirectionToWorld(Vec3 offset) const {
    // The object's world rotation without scale, so that an offset of 1 moves 1 world unit.
    Affine rotation;
    for (Object o = *this; o; o = o.parent())
        rotation = Affine::fromLocal({}, o.localEulerAngles(), {1, 1, 1}) * rotation;
    return rotation.applyLinear(offset);
}

const std::vector<std::unique_ptr<Behaviour>>* Object::behaviours() const {
    ObjectData* d = world_ ? world_->data(*this) : nullptr;
    return d ? &d->behaviours : nullptr;
}

#define HOP_COMPONENT(Type, member, method)                                                        \
    Type* Object::method() const {                                                                 \
        ObjectData* d = world_ ? world_->data(*this) : nullptr;                                    \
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
    if (world_) world_->destroy(*this, world_->time() + delaySeconds);
}

void Behaviour::invoke(const char* name, float delaySeconds) {
    services_->timers->invoke(*this, name, delaySeconds);
}

void Behaviour::startSequence(const char* name) { services_->timers->startSequence(*this, name); }

} // namespace hop
