/*
 * Keeps the scene's objects in reusable slots named by index and generation, and runs their
 * hierarchy, transforms and behaviour lifecycle. Objects come from create or copyTemplate; awaken
 * then calls awake and queues the starts, runPendingStarts works that queue off, and the two
 * update loops call behaviours that have started and are active. World transforms are cached per
 * slot, marked stale down the tree by a move and rebuilt when asked for. The live lists hold raw
 * pointers to behaviours that the slots own, so code that releases objects must also purge those
 * lists before the next loop runs.
 */
#include "engine/world.h"

#include "engine/load_error.h"

#include "engine/trigonometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace hop {

// ---- Affine -------------------------------------------------------------------------------

Vec3 Affine::applyLinear(Vec3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Vec3 Affine::apply(Vec3 p) const { return applyLinear(p) + t; }

// The right operand acts first. With a pure scale of 2 on the left and a move by (1, 0, 0) on the
// right, the product moves by (2, 0, 0), because o's translation goes through the whole left
// transform.
Affine Affine::operator*(const Affine& o) const {
    Affine r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    r.t = apply(o.t);
    return r;
}

// Divides the cofactors by the determinant instead of transposing, since uneven scales along a
// chain of parents leave a matrix that is not a plain rotation.
Affine Affine::inverse() const {
    const auto& a = m;
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Affine r;
    if (det == 0.0f) { // a zero scale: keep positions finite rather than dividing by zero
        r.t = t * -1.0f;
        return r;
    }
    float inv = 1.0f / det;
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // Undoing p -> M*p + t gives M^-1*p - M^-1*t, so this must come after the nine entries are
    // filled. A scale of 2 with t = (4, 0, 0) inverts to a scale of 0.5 with t = (-2, 0, 0).
    r.t = r.applyLinear(t) * -1.0f;
    return r;
}

// Rotation order z, then x, then y, as scene editors for 2D-in-3D games use.
Affine Affine::fromLocal(Vec3 position, Vec3 e, Vec3 s) {
    // The result equals that of the full path with an identity rotation; it relies on a default
    // Affine having zeros off the diagonal.
    if (e.x == 0 && e.y == 0 && e.z == 0) { // most objects: no trigonometry needed
        Affine a;
        a.m[0][0] = s.x;
        a.m[1][1] = s.y;
        a.m[2][2] = s.z;
        a.t = position;
        return a;
    }
    float cx = cosDegrees(e.x), sx = sinDegrees(e.x);
    float cy = cosDegrees(e.y), sy = sinDegrees(e.y);
    float cz = cosDegrees(e.z), sz = sinDegrees(e.z);
    // R = Ry * Rx * Rz
    float r[3][3] = {
        {cy * cz + sy * sx * sz, -cy * sz + sy * sx * cz, sy * cx},
        {cx * sz, cx * cz, -sx},
        {-sy * cz + cy * sx * sz, sy * sz + cy * sx * cz, cy * cx},
    };
    Affine a;
    // Scaling the columns, not the rows, gives R * S: the scale acts along the object's own axes
    // before it is turned.
    for (int i = 0; i < 3; ++i) {
        a.m[i][0] = r[i][0] * s.x;
        a.m[i][1] = r[i][1] * s.y;
        a.m[i][2] = r[i][2] * s.z;
    }
    a.t = position;
    return a;
}

// ---- The world's hold on behaviours ---------------------------------------------------------

// Declared by platform/behaviour.h, so that a behaviour's object, type and services, and how
// far its lifecycle has come, are set by the world alone.
struct BehaviourBinding {
    // A behaviour bound to an object, a fresh one or a copy, has had no calls yet.
    static void bind(Behaviour& b, Object object, const BehaviourType& type,
                     const Services* services) {
        b.object_ = object;
        // Only the address is kept, so the type must outlive every behaviour bound to it.
        b.type_ = &type;
        b.services_ = services;
        b.awoken_ = false;
        b.started_ = false;
    }
    static bool awoken(const Behaviour& b) { return b.awoken_; }
    static void markAwoken(Behaviour& b) { b.awoken_ = true; }
    static bool started(const Behaviour& b) { return b.started_; }
    static void markStarted(Behaviour& b) { b.started_ = true; }
};

// ---- Field remapping for copies -------------------------------------------------------------

namespace {

using IndexMap = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Handed to a behaviour's describe, it rewrites the object references among its fields. A
// reference to an object inside the copied tree becomes one to its copy; a reference to anything
// outside stays as it is. With the pair (5, 12) in the map, a handle to slot 5 turns into a handle
// to slot 12.
class RemapFields final : public Fields {
public:
    RemapFields(World& world, const IndexMap& map) : world_(world), map_(map) {}
    using Fields::field;
    void field(const char*, Object& value, Access) override { value = remap(value); }
    void field(const char*, std::vector<Object>& value, Access) override {
        for (Object& o : value) o = remap(o);
    }
    Object remap(Object o) const {
        if (!o) return o;
        for (const auto& [from, to] : map_)
            if (from == o.index()) return world_.handle(to);
        return o;
    }

private:
    World& world_;
    const IndexMap& map_;
};

} // namespace

// ---- Object store ---------------------------------------------------------------------------

World::World() = default;
World::~World() = default;

// Takes the most recently freed slot, or grows the store when none is free. Growing may move the
// slots, so a reference to an ObjectData taken before this call must not be used after it.
std::uint32_t World::allocate() {
    std::uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
        slotCount_ = static_cast<std::uint32_t>(slots_.size());
    }
    ObjectData& d = slots_[index];
    // The reset below wipes the whole slot, but the generation has to survive it: it tells handles
    // to the slot's former object from handles to the new one.
    std::uint32_t generation = d.generation;
    d = ObjectData{};
    d.generation = generation;
    d.used = true;
    ++liveCount_;
    ++hierarchyEpoch_;
    ++layerEpoch_;
    return index;
}

void World::setLayer(Object o, std::string_view layer) {
    if (ObjectData* d = data(o)) {
        d->layer = std::string(layer);
        ++layerEpoch_;
    }
}

// An index out of range or a free slot gives an empty handle. The cast lets const lookups return
// handles that can still be used to change the object.
Object World::handle(std::uint32_t index) const {
    if (index >= slots_.size() || !slots_[index].used) return {};
    return Object(const_cast<World*>(this), index, slots_[index].generation);
}

// A parent that is empty or gone makes the new object a root. Otherwise it takes over the parent's
// template, active and screen-space state, so a child built under a template is a template from
// the start.
Object World::create(std::string name, Object parent) {
    std::uint32_t index = allocate();
    slots_[index].name = std::move(name);
    if (const ObjectData* p = data(parent)) {
        slots_[index].parent = parent.index();
        slots_[index].isTemplate = p->isTemplate;
        slots_[index].activeInHierarchy = p->activeInHierarchy;
        slots_[index].screenSpace = p->screenSpace;
        slots_[parent.index()].children.push_back(index);
    } else {
        roots_.push_back(index);
    }
    return handle(index);
}

// Takes ownership; if the object is gone, the behaviour is destroyed on return and the result is
// null. It does not call awake, which is left to a later awaken, when the object's other
// behaviours can be in place. Behaviours of a template are not listed here but by makeLive.
Behaviour* World::addBehaviour(Object object, std::unique_ptr<Behaviour> behaviour,
                               const BehaviourType& type) {
    ObjectData* d = data(object);
    if (!d) return nullptr;
    BehaviourBinding::bind(*behaviour, object, type, services_);
    Behaviour* raw = behaviour.get();
    d->behaviours.push_back(std::move(behaviour));
    if (!d->isTemplate) listLive(raw, object.index());
    return raw;
}

// Only behaviours with a per-frame or per-step hook of their own are listed for those calls.
void World::listLive(Behaviour* behaviour, std::uint32_t object) {
    if (behaviour->type().updates) updating_.push_back({behaviour, object});
    if (behaviour->type().fixedUpdates) fixedUpdating_.push_back({behaviour, object});
}

void World::markTemplate(Object root) {
    ObjectData* d = data(root);
    if (!d) return;
    bool wasTemplate = d->isTemplate; // then it is in no list of the scene
    bool hasLive = false;             // a tree built by the loader has no behaviours yet
    auto mark = [this, &hasLive](auto& self, std::uint32_t i) -> void {
        // The old flag must be read before the next line overwrites it: behaviours under a node
        // that was already a template were never listed as live.
        hasLive = hasLive || (!slots_[i].isTemplate && !slots_[i].behaviours.empty());
        slots_[i].isTemplate = true;
        for (std::uint32_t c : slots_[i].children) self(self, c);
    };
    mark(mark, root.index());
    ++hierarchyEpoch_;
    if (!wasTemplate && d->parent == ObjectData::kNone) {
        // The loader marks each root right after creating it: search from the newest.
        auto it = std::find(roots_.rbegin(), roots_.rend(), root.index());
        // A reverse iterator's base is one place past the element it stands for, hence the step
        // first. With roots 3, 7, 9 and a search for 9, the base of the hit is the end of the list
        // and the base of its successor is the 9 itself.
        if (it != roots_.rend()) roots_.erase(std::next(it).base());
    }
    if (hasLive) unlistLive([this](const LiveBehaviour& l) { return slots_[l.object].isTemplate; });
}

// The reverse of markTemplate, for the root of a template tree; other objects are left alone. It
// lists the behaviours and works out the active state, but calls no awake, so the caller has to
// awaken the tree.
void World::makeLive(Object root) {
    ObjectData* d = data(root);
    if (!d || !d->isTemplate || d->parent != ObjectData::kNone) return;
    auto unmark = [this](auto& self, std::uint32_t i) -> void {
        slots_[i].isTemplate = false;
        for (const auto& b : slots_[i].behaviours) listLive(b.get(), i);
        for (std::uint32_t c : slots_[i].children) self(self, c);
    };
    unmark(unmark, root.index());
    roots_.push_back(root.index());
    ++hierarchyEpoch_;
    refreshActive(root.index(), true);
}

void World::releaseAllExcept(const std::vector<Object>& keep) {
    std::vector<bool> kept(slots_.size(), false);
    for (Object k : keep)
        if (alive(k)) kept[k.index()] = true;
    // Goes over the slots and not over the root list, because templates are in no such list and
    // would be missed. Since only parentless slots are looked up in kept, naming a child does not
    // save its tree.
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].used && slots_[i].parent == ObjectData::kNone && !kept[i]) releaseTree(i);
    std::erase_if(roots_, [this](std::uint32_t i) { return !slots_[i].used; });
    // Looking at the used flag is enough only as long as no released slot has been handed out
    // again, so this purge belongs right after the release.
    unlistLive([this](const LiveBehaviour& l) { return !slots_[l.object].used; });
    dropPendingStarts([this](const LiveBehaviour& l) { return !slots_[l.object].used; });
    std::erase_if(pendingDestroy_, [this](const PendingDestroy& p) { return !alive(p.object); });
    liveDirty_ = false;
}

void World::releaseNow(const std::vector<Object>& roots) {
    for (Object o : roots) {
        // An object listed twice, or one whose ancestor came earlier in the list, is already gone
        // here.
        if (!alive(o)) continue;
        // Without this the parent, which lives on, would keep the index of a freed slot among its
        // children.
        detach(o.index());
        releaseTree(o.index());
    }
    unlistLive([this](const LiveBehaviour& l) { return !slots_[l.object].used; });
    dropPendingStarts([this](const LiveBehaviour& l) { return !slots_[l.object].used; });
    std::erase_if(pendingDestroy_, [this](const PendingDestroy& p) { return !alive(p.object); });
    liveDirty_ = false;
}

// Copies one node, then its children, and records each source and copy pair in map for the later
// remapping. The caller links the returned index into its parent's child list or the roots. The
// template flag is not copied, so addBehaviour lists the new behaviours as live.
std::uint32_t World::copyTree(std::uint32_t source, std::uint32_t parent, IndexMap& map) {
    std::uint32_t index = allocate(); // may move slots_, so index from here on
    {
        const ObjectData& s = slots_[source];
        ObjectData& d = slots_[index];
        d.activeSelf = s.activeSelf;
        d.screenSpace = s.screenSpace;
        d.anchor = s.anchor;
        d.anchorEase = s.anchorEase;
        d.name = s.name;
        // Goes through setTag and not a plain assignment, so that the copy also enters the list
        // findWithTag searches.
        if (!s.tag.empty()) setTag(handle(index), s.tag);
        d.layer = s.layer;
        d.localPosition = s.localPosition;
        d.localEuler = s.localEuler;
        d.localScale = s.localScale;
        // Components are owned by their object, so each one present is duplicated and an absent
        // one stays null.
        forEachComponentSlot([&](const char*, auto slot) {
            using Component = typename std::decay_t<decltype(s.*slot)>::element_type;
            d.*slot = s.*slot ? std::make_unique<Component>(*(s.*slot)) : nullptr;
        });
        if (d.audio) trackAudio(handle(index));
        d.parent = parent;
    }
    map.emplace_back(source, index);
    for (std::size_t i = 0; i < slots_[source].behaviours.size(); ++i) {
        const Behaviour& b = *slots_[source].behaviours[i];
        addBehaviour(handle(index), b.type().clone(b), b.type());
    }
    for (std::size_t i = 0; i < slots_[source].children.size(); ++i) {
        // The index is held in a local first: the recursion allocates and may move the slots, so
        // the parent's child list must be looked up after it returns.
        std::uint32_t child = copyTree(slots_[source].children[i], index, map);
        slots_[index].children.push_back(child);
    }
    return index;
}

// Makes a live copy of a tree, as a root. The order matters: the size is checked before anything
// is allocated, references are remapped once the whole tree exists, and awake runs last, when it
// can see a complete and placed copy.
Object World::copyTemplate(Object templateRoot, const Vec3* position) {
    if (!alive(templateRoot)) return {};
    std::size_t treeSize = 0;
    std::vector<std::uint32_t> walk{templateRoot.index()};
    while (!walk.empty()) {
        std::uint32_t i = walk.back();
        walk.pop_back();
        ++treeSize;
        walk.insert(walk.end(), slots_[i].children.begin(), slots_[i].children.end());
    }
    // The whole tree is counted, not just its root: with 10 live objects and a tree of 3, it is 13
    // that is held against the limit. Throwing here leaves the world unchanged.
    if (liveCount_ + treeSize > kMaxLiveObjects)
        throw LoadError("more than " + std::to_string(kMaxLiveObjects) +
                        " objects at once: a copy of the template \"" +
                        slots_[templateRoot.index()].name +
                        "\" would pass the limit (does it copy itself without end?)");
    IndexMap map;
    // Read before copyTree, and by value. The copy has no parent, so this world position can serve
    // as its local one.
    Vec3 where = position ? *position : worldPosition(templateRoot);
    std::uint32_t index = copyTree(templateRoot.index(), ObjectData::kNone, map);
    roots_.push_back(index);
    ObjectData& d = slots_[index];
    d.localPosition = where;
    // A copy put at a given position starts unrotated; one without keeps the angles of the
    // template's root.
    if (position) d.localEuler = {};
    markStale(index);
    RemapFields remap(*this, map);
    // A field may point to a node copied later than its owner, so this needs the finished map and
    // cannot be done inside copyTree.
    for (const auto& entry : map) {
        ObjectData& o = slots_[entry.second];
        for (auto& b : o.behaviours) b->describe(remap);
        if (o.button) o.button->target = remap.remap(o.button->target);
    }
    refreshActive(index, true);
    Object copy = handle(index);
    awaken(copy);
    return copy;
}

void World::awaken(Object root) {
    if (!alive(root)) return;
    awakenTree(root.index());
}

// Calls awake on a node's behaviours before going to its children. An inactive node ends the walk
// for its subtree, which gets its awake when setActive or setParent makes it active and calls
// awaken again.
void World::awakenTree(std::uint32_t index) {
    if (!slots_[index].activeInHierarchy || slots_[index].isTemplate) return;
    std::uint32_t generation = slots_[index].generation;
    // Counts by index and looks the slot up afresh each time, because awake may add behaviours or
    // create objects and so move both containers.
    for (std::size_t i = 0; i < slots_[index].behaviours.size(); ++i) {
        Behaviour* b = slots_[index].behaviours[i].get();
        if (BehaviourBinding::awoken(*b)) continue;
        // Marked before the call, so that an awake which leads back here, say by switching its own
        // object off and on, is not run twice.
        BehaviourBinding::markAwoken(*b);
        pendingStart_.push_back({b, index});
        b->awake();
        // The awake just run may have released its own object. Comparing the generation also
        // catches a slot that was freed and given to another object meanwhile.
        if (!slots_[index].used || slots_[index].generation != generation) return;
    }
    for (std::size_t i = 0; i < slots_[index].children.size(); ++i)
        awakenTree(slots_[index].children[i]);
    if (slots_[index].audio && slots_[index].audio->playOnAwake) slots_[index].audio->play();
}

void World::trackAudio(Object o) {
    if (!alive(o)) return;
    // Keeps the list sorted and free of duplicates. With 2 and 7 listed, slot 5 goes in before the
    // 7, and tracking it again finds it there and changes nothing.
    auto at = std::lower_bound(audioSlots_.begin(), audioSlots_.end(), o.index());
    if (at == audioSlots_.end() || *at != o.index()) audioSlots_.insert(at, o.index());
}

// ---- Lookup ---------------------------------------------------------------------------------

void World::forEachInHierarchy(const std::function<void(Object, const ObjectData&)>& visit) const {
    auto walk = [&](auto& self, std::uint32_t i) -> void {
        visit(handle(i), slots_[i]);
        for (std::uint32_t c : slots_[i].children) self(self, c);
    };
    for (std::uint32_t r : roots_) walk(walk, r);
}

Object World::findWithTag(std::string_view tag) const {
    // The tag's list gives the candidates the walk below would meet: active, in a tree of
    // the scene. Only between several does the walk's order decide.
    auto tagged = tagged_.find(tag);
    if (tagged == tagged_.end()) return {};
    std::uint32_t candidate = ObjectData::kNone;
    int candidates = 0;
    for (std::uint32_t i : tagged->second) {
        // The tag lists hold templates and inactive objects too, so both are sorted out here. The
        // template flag is read at the root of the tree.
        if (!slots_[i].activeInHierarchy || slots_[rootOf(i)].isTemplate) continue;
        candidate = i;
        if (++candidates > 1) break;
    }
    if (candidates == 0) return {};
    if (candidates == 1) return handle(candidate);
    Object found;
    auto walk = [&](auto& self, std::uint32_t i) -> bool {
        const ObjectData& d = slots_[i];
        if (d.activeInHierarchy && d.tag == tag) {
            found = handle(i);
            return true;
        }
        for (std::uint32_t c : d.children)
            if (self(self, c)) return true;
        return false;
    };
    // Goes in root order with parents before children, the same walk as findAllWithTag, so the
    // result is the first entry that one would return.
    for (std::uint32_t r : roots_)
        if (walk(walk, r)) break;
    return found;
}

std::uint32_t World::rootOf(std::uint32_t index) const {
    while (slots_[index].parent != ObjectData::kNone) index = slots_[index].parent;
    return index;
}

void World::setTag(Object o, std::string tag) {
    ObjectData* d = data(o);
    if (!d || d->tag == tag) return;
    // Must come before the tag is overwritten, as the old tag names the list to leave.
    if (!d->tag.empty()) std::erase(tagged_[d->tag], o.index());
    d->tag = std::move(tag);
    if (!d->tag.empty()) tagged_[d->tag].push_back(o.index());
}

std::vector<Object> World::findAllWithTag(std::string_view tag) const {
    std::vector<Object> found;
    auto walk = [&](auto& self, std::uint32_t i) -> void {
        const ObjectData& d = slots_[i];
        if (d.activeInHierarchy && d.tag == tag) found.push_back(handle(i));
        for (std::uint32_t c : d.children) self(self, c);
    };
    for (std::uint32_t r : roots_) walk(walk, r);
    return found;
}

// ---- Hierarchy and activation ---------------------------------------------------------------

void World::detach(std::uint32_t index) {
    // Leaves the object in neither the roots nor a child list; the caller must link it again or
    // release it.
    std::uint32_t p = slots_[index].parent;
    if (p == ObjectData::kNone)
        std::erase(roots_, index);
    else
        std::erase(slots_[p].children, index);
    slots_[index].parent = ObjectData::kNone;
    ++hierarchyEpoch_;
}

void World::setParent(Object child, Object parent, bool keepWorldPosition) {
    if (!alive(child) || child == parent) return;
    // Climbs from the new parent to its root. Meeting the child on the way means the parent lies
    // inside the child's own tree, and linking them would make the walks over the hierarchy
    // endless.
    for (Object a = parent; a; a = a.parent())
        if (a == child) return; // no cycles
    // Copied by value before the move: worldTransform returns a reference to the cache, which is
    // rewritten once the parent has changed.
    Affine world = worldTransform(child);
    markStale(child.index()); // it is moving under another parent
    detach(child.index());
    ObjectData& c = slots_[child.index()];
    if (const ObjectData* p = data(parent)) {
        c.parent = parent.index();
        slots_[parent.index()].children.push_back(child.index());
        c.screenSpace = p->screenSpace;
    } else if (!c.isTemplate) {
        roots_.push_back(child.index());
    }
    if (keepWorldPosition) {
        Affine parentWorld = alive(parent) ? worldTransform(parent) : Affine{};
        // Only the position is kept; local angles and scale now apply under the new parent. With a
        // parent at (10, 0, 0) scaled by 2, a child at (14, 0, 0) gets the local position (2, 0,
        // 0).
        c.localPosition = parentWorld.inverse().apply(world.t);
    }
    markStale(child.index());
    const ObjectData* p = data(parent);
    refreshActive(child.index(), p ? p->activeInHierarchy : true);
    awaken(child);
}

// An object is active when it and all its ancestors are switched on, so the result is handed down
// as the parent state of the children.
void World::refreshActive(std::uint32_t index, bool parentActive) {
    ObjectData& d = slots_[index];
    bool active = parentActive && d.activeSelf;
    // Tells runPendingStarts that a behaviour waiting for its object to become active may now be
    // able to start.
    if (active && !d.activeInHierarchy) activated_ = true;
    if (active != d.activeInHierarchy) ++hierarchyEpoch_;
    d.activeInHierarchy = active;
    for (std::uint32_t c : d.children) refreshActive(c, d.activeInHierarchy);
}

void World::setActive(Object o, bool active) {
    ObjectData* d = data(o);
    if (!d || d->activeSelf == active) return;
    d->activeSelf = active;
    // Switching an object on under an inactive parent records the wish but leaves it inactive;
    // awaken then returns at once, and the awake follows when the parent is activated.
    bool parentActive = d->parent == ObjectData::kNone || slots_[d->parent].activeInHierarchy;
    refreshActive(o.index(), parentActive);
    if (active) awaken(o);
}

// ---- Transforms -----------------------------------------------------------------------------

void World::markStale(std::uint32_t index) {
    ObjectData& d = slots_[index];
    // Stamped even when stale: a root's position is read without making it fresh.
    d.transformStamp = ++transformStamps_;
    // Counts changes of objects flagged by keepPosition alone, so it stands still while only other
    // objects move.
    if (d.positionKept) ++keptEpoch_;
    d.positionCached = false;
    // Its subtree is stale already: a child's transform or position is kept only while its
    // parent's whole transform is.
    if (!d.worldCached) return;
    d.worldCached = false;
    for (std::uint32_t c : d.children) {
        ObjectData& child = slots_[c];
        if (child.worldCached) {
            markStale(c);
            continue;
        }
        // What the call would do for a stale child, without it: a moving platform's
        // children are mostly stale, nobody having asked where they are since it last moved.
        child.transformStamp = ++transformStamps_;
        if (child.positionKept) ++keptEpoch_;
        child.positionCached = false;
    }
}

void World::keepPosition(Object o) {
    if (ObjectData* d = data(o)) d->positionKept = true;
}

void World::transformChanged(Object o) {
    // Code that writes local position, angles or scale directly has to call this afterwards, or
    // the cached transform keeps answering with the old place.
    if (alive(o)) markStale(o.index());
}

const Affine& World::refreshWorld(std::uint32_t index) const {
    const ObjectData& d = slots_[index];
    Affine local = Affine::fromLocal(d.localPosition, d.localEuler, d.localScale);
    // Fetching the parent's transform makes the chain above fresh first. This upholds the rule
    // markStale relies on when it stops early: a fresh child has a fresh parent.
    d.world = d.parent == ObjectData::kNone ? local : cachedWorld(d.parent) * local;
    d.worldCached = true;
    return d.world;
}

// The translation `refreshWorld` would give, `parent * local` applied to the local
// position alone, without the rotation and scale.
Vec3 World::refreshPosition(std::uint32_t index) const {
    const ObjectData& d = slots_[index];
    // Needs an object with a parent. Only the translation is written and worldCached stays false,
    // so the matrix part still counts as stale.
    d.world.t = cachedWorld(d.parent).apply(d.localPosition);
    d.positionCached = true;
    return d.world.t;
}

const Affine& World::worldTransform(Object o) const {
    static const Affine kIdentity;
    return alive(o) ? cachedWorld(o.index()) : kIdentity;
}

// Remembers one inverse, so moving many children of the same parent in a row costs a single
// inversion. A move higher up is noticed too: computing the inverse made the whole chain fresh, so
// the next markStale above reaches this parent and gives it a new stamp.
const Affine& World::parentInverse(std::uint32_t parent) const {
    const ObjectData& p = slots_[parent];
    InverseMemo& m = inverseMemo_;
    if (m.index != parent || m.generation != p.generation || m.stamp != p.transformStamp) {
        m.inverse = cachedWorld(parent).inverse();
        m.index = parent;
        m.generation = p.generation;
        m.stamp = p.transformStamp;
    }
    return m.inverse;
}

void World::setWorldPosition(Object o, Vec3 position) {
    if (alive(o)) setWorldPositionAt(o.index(), position);
}

void World::setWorldPositionAt(std::uint32_t index, Vec3 position) {
    ObjectData& d = slots_[index];
    if (d.parent == ObjectData::kNone)
        d.localPosition = position;
    else
        d.localPosition = parentInverse(d.parent).apply(position);
    markStale(index);
}

// Adds the local angles up the chain, axis by axis, rather than taking them from the world matrix.
// Sums are not wrapped: 270 degrees under 180 gives 450.
Vec3 World::worldEuler(Object o) const {
    Vec3 e;
    for (const ObjectData* d = data(o); d;
         d = d->parent == ObjectData::kNone ? nullptr : &slots_[d->parent])
        e += d->localEuler;
    return e;
}

Vec3 World::lossyScale(Object o) const {
    // Multiplies the local scales up the chain per axis, without regard to rotation: 2 under 3
    // gives 6.
    Vec3 s{1, 1, 1};
    for (const ObjectData* d = data(o); d;
         d = d->parent == ObjectData::kNone ? nullptr : &slots_[d->parent])
        s = {s.x * d->localScale.x, s.y * d->localScale.y, s.z * d->localScale.z};
    return s;
}

// ---- Removal --------------------------------------------------------------------------------

void World::destroy(Object o, double atTime) {
    // Only queues the object, which stays alive and usable until removeDestroyed finds its time
    // has come. Queuing it twice does no harm, as the second entry meets a dead handle.
    ObjectData* d = data(o);
    if (!d) return;
    pendingDestroy_.push_back({o, atTime});
    firstDestroyAt_ = std::min(firstDestroyAt_, atTime);
}

// Releases children before their parent. It does not unlink the top node from its own parent or
// the roots, so callers detach it first or clean the root list afterwards.
void World::releaseTree(std::uint32_t index) {
    for (std::size_t i = 0; i < slots_[index].children.size(); ++i)
        releaseTree(slots_[index].children[i]);
    ObjectData& d = slots_[index];
    if (d.positionKept) ++keptEpoch_;
    // Called while the slot is still in use, so the listener gets a handle that works; the
    // children are gone by then.
    if (onRemove_) onRemove_(handle(index));
    // The live lists still point at the behaviours deleted just below, and this flag makes
    // removeDestroyed purge them.
    if (!d.behaviours.empty()) liveDirty_ = true;
    if (!d.tag.empty())
        if (auto found = tagged_.find(d.tag); found != tagged_.end())
            std::erase(found->second, index);
    d.behaviours.clear();
    d.children.clear();
    d.body.reset();
    d.used = false;
    // Makes the handles given out so far count as dead, even after the slot is reused.
    ++d.generation;
    ++hierarchyEpoch_;
    freeSlots_.push_back(index);
    --liveCount_;
}

void World::removeDestroyed(double now) {
    constexpr double kEpsilon = 1e-7;
    // Most frames nothing is due: the earliest time says so without a look at the list.
    // Entries of objects that are gone by other means wait in the list until that scan.
    if (firstDestroyAt_ > now + kEpsilon && !liveDirty_) return;
    // Collected first and released after the scan, because releasing runs outside code that may
    // call destroy and change the list being walked.
    std::vector<Object> due;
    firstDestroyAt_ = std::numeric_limits<double>::infinity();
    std::erase_if(pendingDestroy_, [&](const PendingDestroy& p) {
        if (!alive(p.object)) return true;
        if (p.atTime > now + kEpsilon) {
            firstDestroyAt_ = std::min(firstDestroyAt_, p.atTime);
            return false;
        }
        due.push_back(p.object);
        return true;
    });
    for (Object o : due) {
        if (!alive(o)) continue; // an ancestor went first
        detach(o.index());
        releaseTree(o.index());
    }
    if (liveDirty_) {
        // The slot may already belong to a new object, so being in use is not enough: the
        // behaviour must be among those it owns. The pointer is only compared, never followed,
        // since what it points to may be deleted.
        unlistLive([this](const LiveBehaviour& l) {
            return !slots_[l.object].used ||
                   std::none_of(slots_[l.object].behaviours.begin(),
                                slots_[l.object].behaviours.end(),
                                [&](const auto& b) { return b.get() == l.behaviour; });
        });
        dropPendingStarts([this](const LiveBehaviour& l) {
            return !slots_[l.object].used ||
                   std::none_of(slots_[l.object].behaviours.begin(),
                                slots_[l.object].behaviours.end(),
                                [&](const auto& b) { return b.get() == l.behaviour; });
        });
        liveDirty_ = false;
    }
}

// ---- Lifecycle calls ------------------------------------------------------------------------

void World::runPendingStarts() {
    // Starts may create objects whose starts must also run before their first update.
    // Behaviours of objects that went inactive before their start wait aside, and are looked
    // at again only once something has become active.
    for (;;) {
        bool recheck = activated_ && !waitingStart_.empty();
        if (pendingStart_.empty() && !recheck) return;
        startBatch_.clear();
        if (recheck) startBatch_.swap(waitingStart_); // the older ones go first
        // Cleared before the starts run, so that an activation made by one of them leads to
        // another look at the waiting ones.
        activated_ = false;
        startBatch_.insert(startBatch_.end(), pendingStart_.begin(), pendingStart_.end());
        pendingStart_.clear();
        bool ranAny = false;
        // Starts append to pendingStart_, not to this batch, so the loop is not disturbed and the
        // newcomers get the next round.
        for (const LiveBehaviour& l : startBatch_) {
            if (BehaviourBinding::started(*l.behaviour)) continue;
            if (!slots_[l.object].activeInHierarchy) {
                waitingStart_.push_back(l);
                continue;
            }
            BehaviourBinding::markStarted(*l.behaviour);
            l.behaviour->start();
            ranAny = true;
        }
        // With no start run, what is left is waiting for an activation, and another round would
        // change nothing.
        if (!ranAny) return;
    }
}

void World::runUpdates() {
    std::size_t count = updating_.size(); // behaviours created during the loop wait
    for (std::size_t i = 0; i < count; ++i) {
        // Copied, because an update that creates behaviours may make the list grow and move.
        LiveBehaviour l = updating_[i];
        // A behaviour is listed as soon as it is added, so one whose start is still due is passed
        // over here.
        if (!BehaviourBinding::started(*l.behaviour) || !slots_[l.object].activeInHierarchy)
            continue;
        l.behaviour->update();
    }
}

void World::runFixedUpdates() {
    // Follows the rules of runUpdates: newcomers wait for the next step, and no fixedUpdate comes
    // before start. A type with both hooks is in both lists.
    std::size_t count = fixedUpdating_.size();
    for (std::size_t i = 0; i < count; ++i) {
        LiveBehaviour l = fixedUpdating_[i];
        if (!BehaviourBinding::started(*l.behaviour) || !slots_[l.object].activeInHierarchy)
            continue;
        l.behaviour->fixedUpdate();
    }
}

} // namespace hop
