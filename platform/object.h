#pragma once
// A handle to a scene object. It reads as none once the object is destroyed,
// so behaviours may keep handles that outlive what they point at.

#include "platform/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hop {

// What a handle points into: the engine's object store derives from this. A handle never
// looks inside; the engine defines what its methods do.
class ObjectStore {
public:
    // Moves whenever a kept object's world transform may have changed or it went away. Here,
    // not in the engine, so that a `KeptPosition` still current is read without a call.
    std::uint64_t keptEpoch() const { return keptEpoch_; }

protected:
    ObjectStore() = default;
    ~ObjectStore() = default;
    std::uint64_t keptEpoch_ = 1; // a fresh `KeptPosition` holds 0, never current
};

class Behaviour;
struct Body;
struct Collider;
struct Sprite;
struct Text;
struct Slider;
struct CanvasGroup;
struct Button;
struct AudioSource;
struct Trail;
struct Camera;

class Object {
public:
    Object() = default;
    Object(ObjectStore* store, std::uint32_t index, std::uint32_t generation)
        : store_(store), index_(index), generation_(generation) {}

    bool alive() const;
    explicit operator bool() const { return alive(); }
    bool operator==(const Object& o) const {
        return store_ == o.store_ && index_ == o.index_ && generation_ == o.generation_;
    }

    // Everything below is safe on a dead handle: reads give empty values, writes do nothing.
    const std::string& name() const;
    const std::string& tag() const;
    bool compareTag(std::string_view tag) const;
    const std::string& layer() const;
    void setLayer(std::string_view layer) const;

    bool activeSelf() const;
    bool activeInHierarchy() const;
    void setActive(bool active) const;

    Object parent() const;
    void setParent(Object parent) const; // keeps the world position
    std::vector<Object> children() const;
    // The object itself, then its active descendants, depth first in hierarchy order.
    std::vector<Object> selfAndActiveDescendants() const;

    Vec3 position() const;
    void setPosition(Vec3 world) const;
    Vec3 localPosition() const;
    void setLocalPosition(Vec3 local) const;
    Vec3 localScale() const;
    void setLocalScale(Vec3 scale) const;
    Vec3 localEulerAngles() const; // degrees
    void setLocalEulerAngles(Vec3 degrees) const;
    // Converts an offset along the object's own axes into a world offset.
    Vec3 localDirectionToWorld(Vec3 offset) const;

    template <class T> T* behaviour() const;
    template <class T> T* behaviourInParent() const; // this object or its nearest ancestor

    Body* body() const;
    Collider* collider() const;
    Sprite* sprite() const;
    Text* text() const;
    Slider* slider() const;
    CanvasGroup* canvasGroup() const;
    Button* button() const;
    AudioSource* audio() const;
    Trail* trail() const;
    Camera* camera() const;

    // Removed with its descendants at the end of the frame the delay runs out in.
    void destroy(float delaySeconds = 0) const;

    ObjectStore* store() const { return store_; }
    std::uint32_t index() const { return index_; }
    std::uint32_t generation() const { return generation_; }

private:
    const std::vector<std::unique_ptr<Behaviour>>* behaviours() const;

    ObjectStore* store_ = nullptr;
    std::uint32_t index_ = 0;
    std::uint32_t generation_ = 0;
};

// A world position read again only once the object may have moved (or went away): cheap to
// ask every frame of an object that seldom moves, such as a marker.
class KeptPosition {
public:
    Vec3 of(Object o) {
        if (o == object_ && o.store() && epoch_ == o.store()->keptEpoch()) return position_;
        return read(o);
    }

private:
    Vec3 read(Object o);

    Object object_;
    std::uint64_t epoch_ = 0;
    Vec3 position_{};
};

template <class T> T* Object::behaviour() const {
    if (const auto* list = behaviours())
        for (const auto& b : *list)
            if (auto* t = dynamic_cast<T*>(b.get())) return t;
    return nullptr;
}

template <class T> T* Object::behaviourInParent() const {
    for (Object o = *this; o; o = o.parent())
        if (T* t = o.template behaviour<T>()) return t;
    return nullptr;
}

} // namespace hop
