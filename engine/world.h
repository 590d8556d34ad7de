#pragma once
// The object store: every scene object and template object, their hierarchy, transforms,
// components and behaviours, and the lifecycle calls the engine makes on them.

#include "platform/behaviour.h"
#include "platform/components.h"
#include "platform/object.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hop {

// A rotation-scale-translation in 3D, enough for the hierarchy's world transforms.
struct Affine {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 t{};
    Vec3 apply(Vec3 p) const;
    Vec3 applyLinear(Vec3 v) const;
    Affine operator*(const Affine& o) const;
    Affine inverse() const;
    static Affine fromLocal(Vec3 position, Vec3 eulerDegrees, Vec3 scale);
};

// Top: kept at the same distance below the screen's top (its safe area) as in the scene's
// 9:16 view. Bottom: kept clear of the screen's unsafe bottom.
enum class ScreenAnchor : std::uint8_t { None, Top, Bottom };

// Aligned to a cache line, with what every frame and every physics step reads in the first.
struct alignas(64) ObjectData {
    std::uint32_t generation = 1;
    bool used = false;
    bool isTemplate = false; // part of a template tree: no calls, not drawn, no physics
    bool activeSelf = true;
    bool activeInHierarchy = true;
    bool screenSpace = false; // drawn relative to the camera (widgets of the screen)
    // The world transform, valid while `worldCached`; a parent is never stale when a child
    // is fresh, so marking a subtree stops at the first stale object.
    mutable bool worldCached = false;
    bool positionKept = false; // a `KeptPosition` holds it: a change moves the world's epoch
    // Only the translation of `world` is valid (it needs no more than the parent's world
    // transform): most reads ask a position, and a moving platform's is asked every frame.
    mutable bool positionCached = false;
    std::uint32_t parent = kNone;
    std::vector<std::uint32_t> children;
    // Components are given as the object is made (loader, copy), never later: the physics
    // step lists bodies and volumes again only when the hierarchy moves.
    std::unique_ptr<Body> body;
    std::unique_ptr<Collider> collider;
    // New at every change to the world transform of the object or of any ancestor (fresh
    // or not), so what was derived from the transform holds while it is the same.
    std::uint64_t transformStamp = 0;
    // Then the transform.
    Vec3 localPosition{};
    Vec3 localEuler{};
    Vec3 localScale{1, 1, 1};
    mutable Affine world;

    std::unique_ptr<Sprite> sprite;
    std::unique_ptr<Text> text;
    std::unique_ptr<Slider> slider;
    std::unique_ptr<CanvasGroup> canvasGroup;
    std::unique_ptr<Button> button;
    std::unique_ptr<AudioSource> audio;
    std::unique_ptr<Trail> trail;
    std::unique_ptr<Camera> camera;
    std::vector<std::unique_ptr<Behaviour>> behaviours;
    std::string name;
    std::string tag;
    std::string layer = "Default";

    // Drawing only, never the rules: where the object stands on a screen taller than the
    // scene's design; a copy eases into its place over `anchorEase` seconds.
    ScreenAnchor anchor = ScreenAnchor::None;
    float anchorEase = 0;

    static constexpr std::uint32_t kNone = 0xffffffffu;
};

// The one list of an object's built-in components, by the names scene files and snapshots
// give them. The loader, the copy of a template and the snapshot all walk it, so a new
// component is added here, with a reader in the loader and a line in the snapshot.
template <class Visit> void forEachComponentSlot(Visit&& visit) {
    visit("body", &ObjectData::body);
    visit("collider", &ObjectData::collider);
    visit("sprite", &ObjectData::sprite);
    visit("text", &ObjectData::text);
    visit("slider", &ObjectData::slider);
    visit("canvasGroup", &ObjectData::canvasGroup);
    visit("button", &ObjectData::button);
    visit("audio", &ObjectData::audio);
    visit("trail", &ObjectData::trail);
    visit("camera", &ObjectData::camera);
}

// Objects of a scene and its templates at once, far above the game's (under a thousand):
// copies past it are refused, so content that copies itself without end stops with an
// error instead of filling memory.
constexpr std::size_t kMaxLiveObjects = 50000;

// Handles point into it as their `ObjectStore`; it is the only one, so the engine's side of
// `Object` (engine/object.cpp) reads every handle's store as a world.
class World final : public ObjectStore {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void setServices(const Services* services) { services_ = services; }
    const Services* services() const { return services_; }
    // Simulated seconds since the scene's first frame; delayed removal counts in it.
    double time() const { return time_; }
    void setTime(double seconds) { time_ = seconds; }

    // Creation. Objects start with no calls made; `awaken` runs the creation hooks.
    Object create(std::string name, Object parent = {});
    Behaviour* addBehaviour(Object object, std::unique_ptr<Behaviour> behaviour,
                            const BehaviourType& type);
    // Deep copy of a template tree, with references inside the tree pointing at the copy.
    // Creation hooks of the copy's behaviours have run when it returns. Throws LoadError
    // naming the template when the copy would pass kMaxLiveObjects.
    Object copyTemplate(Object templateRoot, const Vec3* position);
    void markTemplate(Object root); // the tree becomes a template: outside the scene
    // A tree built as a template becomes part of the scene (a loaded scene going live).
    void makeLive(Object root);
    // Releases every object, scene or template, except the trees rooted at `keep`.
    void releaseAllExcept(const std::vector<Object>& keep);
    void releaseNow(const std::vector<Object>& roots);
    void awaken(Object root); // creation hooks of a tree that is active

    // Lookup.
    bool alive(Object o) const {
        return o.store() == this && o.index() < slotCount_ && slots_[o.index()].used &&
               slots_[o.index()].generation == o.generation();
    }
    ObjectData* data(Object o) { return alive(o) ? &slots_[o.index()] : nullptr; }
    const ObjectData* data(Object o) const { return alive(o) ? &slots_[o.index()] : nullptr; }
    Object handle(std::uint32_t index) const;
    Object findWithTag(std::string_view tag) const;
    // Tags are set through `setTag` (the loader and copies do), so that `forEachTagged` can
    // visit the active scene objects of a tag, in no particular order, without a search.
    void setTag(Object o, std::string tag);
    template <class Visit> void forEachTagged(std::string_view tag, Visit&& visit) const {
        auto found = tagged_.find(tag);
        if (found == tagged_.end()) return;
        for (std::uint32_t i : found->second)
            if (!slots_[i].isTemplate && slots_[i].activeInHierarchy)
                visit(Object(const_cast<World*>(this), i, slots_[i].generation), slots_[i]);
    }
    std::vector<Object> findAllWithTag(std::string_view tag) const;
    const std::vector<std::uint32_t>& roots() const { return roots_; }
    // Visits every live, non-template object in hierarchy order.
    void forEachInHierarchy(const std::function<void(Object, const ObjectData&)>& visit) const;
    std::size_t liveObjectCount() const { return liveCount_; }
    // Moves whenever what `forEachActive` visits, or its order, may have changed: an object
    // made or released, moved under another parent, activated or deactivated, or made a
    // template or live. Components are only given to objects as they are made.
    std::uint64_t hierarchyEpoch() const { return hierarchyEpoch_; }
    // Moves whenever an object's layer may have been set: one made (its layer is set as it
    // is built) or given another through `setLayer`.
    std::uint64_t layerEpoch() const { return layerEpoch_; }
    void setLayer(Object o, std::string_view layer);
    // Visits every active scene object parent first, as `visit(index, data, inherited)`;
    // what a visit returns is what the object's children inherit.
    template <class Inherited, class Visit> void forEachActive(Inherited top, Visit&& visit) {
        auto walk = [&](auto& self, std::uint32_t i, Inherited inherited) -> void {
            ObjectData& d = slots_[i];
            if (d.isTemplate || !d.activeInHierarchy) return;
            Inherited mine = visit(i, d, inherited);
            for (std::uint32_t c : d.children) self(self, c, mine);
        };
        for (std::uint32_t r : roots_) walk(walk, r, top);
    }
    // Visits every live, non-template object in storage order: cheaper than hierarchy order.
    template <class Visit> void forEachObject(Visit&& visit) {
        for (std::uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].used && !slots_[i].isTemplate)
                visit(Object(this, i, slots_[i].generation), slots_[i]);
    }

    // Objects with an audio source, in storage order. Whoever gives an object an audio
    // source tells the world, so that the sound tracker need not look at every object.
    void trackAudio(Object o);
    template <class Visit> void forEachAudioObject(Visit&& visit) {
        std::erase_if(audioSlots_,
                      [this](std::uint32_t i) { return !slots_[i].used || !slots_[i].audio; });
        for (std::size_t k = 0; k < audioSlots_.size(); ++k) {
            std::uint32_t i = audioSlots_[k];
            if (!slots_[i].isTemplate) visit(Object(this, i, slots_[i].generation), slots_[i]);
        }
    }

    // Hierarchy and activation.
    void setParent(Object child, Object parent, bool keepWorldPosition);
    void setActive(Object o, bool active);

    // Transforms. Whoever changes an object's local position, rotation or scale calls
    // `transformChanged`; world transforms are kept until then.
    void transformChanged(Object o);
    const Affine& worldTransform(Object o) const;
    Vec3 worldPosition(Object o) const {
        const ObjectData* d = data(o);
        if (!d) return {};
        if (d->parent == ObjectData::kNone) return d->localPosition;
        return cachedPosition(o.index());
    }
    void setWorldPosition(Object o, Vec3 position);
    // The same for a slot the caller holds live (the physics step's listed objects), without
    // the handle's checks.
    Vec3 worldPositionAt(std::uint32_t index) const {
        const ObjectData& d = slots_[index];
        return d.parent == ObjectData::kNone ? d.localPosition : cachedPosition(index);
    }
    void setWorldPositionAt(std::uint32_t index, Vec3 position);
    Vec3 worldEuler(Object o) const; // sum of Euler angles up the chain (exact for z-only)
    Vec3 lossyScale(Object o) const;
    // The object, then each ancestor up to its root.
    template <class Visit> void forEachUp(Object o, Visit&& visit) const {
        for (const ObjectData* d = data(o); d;
             d = d->parent == ObjectData::kNone ? nullptr : &slots_[d->parent])
            visit(*d);
    }
    // `keptEpoch()`, the object store's, moves whenever a kept object's world transform may
    // have changed or it went away.
    void keepPosition(Object o);

    // Removal happens in `removeDestroyed`, at the end of a frame.
    void destroy(Object o, double atTime);
    void removeDestroyed(double now);
    void setRemovalListener(std::function<void(Object)> listener) {
        onRemove_ = std::move(listener);
    }

    // Lifecycle calls.
    void runPendingStarts();
    void runUpdates();
    void runFixedUpdates();
    template <class Call> void forEachBehaviour(Object o, Call&& call);

private:
    std::uint32_t allocate();
    void releaseTree(std::uint32_t index);
    void refreshActive(std::uint32_t index, bool parentActive);
    void awakenTree(std::uint32_t index);
    void detach(std::uint32_t index);
    void markStale(std::uint32_t index);
    std::uint32_t rootOf(std::uint32_t index) const;
    // Inline, as are `alive`, `data` and `worldPosition`: behaviours and the physics step ask
    // hundreds of positions a frame, nearly all of them kept.
    const Affine& cachedWorld(std::uint32_t index) const {
        const ObjectData& d = slots_[index];
        return d.worldCached ? d.world : refreshWorld(index);
    }
    const Affine& refreshWorld(std::uint32_t index) const;
    // The world translation of an object with a parent.
    Vec3 cachedPosition(std::uint32_t index) const {
        const ObjectData& d = slots_[index];
        return d.worldCached || d.positionCached ? d.world.t : refreshPosition(index);
    }
    Vec3 refreshPosition(std::uint32_t index) const;
    const Affine& parentInverse(std::uint32_t parent) const;
    std::uint32_t copyTree(std::uint32_t source, std::uint32_t parent,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& map);

    struct LiveBehaviour {
        Behaviour* behaviour;
        std::uint32_t object;
    };
    struct PendingDestroy {
        Object object;
        double atTime;
    };

    std::vector<ObjectData> slots_;
    // Its size, kept apart: a handle's check would otherwise divide by the slot's size.
    std::uint32_t slotCount_ = 0;
    std::vector<std::uint32_t> freeSlots_;
    std::vector<std::uint32_t> roots_;
    void listLive(Behaviour* behaviour, std::uint32_t object);
    template <class Drop> void unlistLive(Drop&& drop) {
        std::erase_if(updating_, drop);
        std::erase_if(fixedUpdating_, drop);
    }

    std::vector<std::uint32_t> audioSlots_;                                 // sorted
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> tagged_; // slots by tag
    std::vector<LiveBehaviour> updating_;      // live behaviours with an `update` of their own
    std::vector<LiveBehaviour> fixedUpdating_; // and with a `fixedUpdate`
    std::vector<LiveBehaviour> pendingStart_;
    std::vector<LiveBehaviour> waitingStart_; // not started: the object went inactive first
    std::vector<LiveBehaviour> startBatch_;
    bool activated_ = false; // an object became active since the waiting ones were looked at
    template <class Drop> void dropPendingStarts(Drop&& drop) {
        std::erase_if(pendingStart_, drop);
        std::erase_if(waitingStart_, drop);
    }
    std::vector<PendingDestroy> pendingDestroy_;
    double firstDestroyAt_ = std::numeric_limits<double>::infinity(); // earliest in the list
    std::size_t liveCount_ = 0;
    bool liveDirty_ = false;
    const Services* services_ = nullptr;
    double time_ = 0;
    std::uint64_t transformStamps_ = 0;
    // The last parent whose inverse `setWorldPosition` needed: siblings come one after another.
    struct InverseMemo {
        std::uint32_t index = ObjectData::kNone, generation = 0;
        std::uint64_t stamp = 0;
        Affine inverse;
    };
    mutable InverseMemo inverseMemo_;
    std::uint64_t hierarchyEpoch_ = 1; // 0 is never current, for whoever keeps it
    std::uint64_t layerEpoch_ = 1;     // the same
    std::function<void(Object)> onRemove_;
};

template <class Call> void World::forEachBehaviour(Object o, Call&& call) {
    ObjectData* d = data(o);
    if (!d || d->isTemplate || !d->activeInHierarchy) return;
    for (std::size_t i = 0; i < d->behaviours.size(); ++i) {
        call(*d->behaviours[i]);
        d = data(o); // the call may have grown the store
        if (!d || !d->activeInHierarchy) return;
    }
}

} // namespace hop
