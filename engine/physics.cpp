// Bodies are plain data on the objects; this file mirrors them into Box2D for integration.
// Trigger overlaps are found here rather than by Box2D: Box2D reports sensors only against
// dynamic bodies, and behaviours must never run inside its step.
// Box2D caps a body's travel at b2_maxTranslation (2 units) per step and slows it to match.

#include "engine/physics.h"

#include "engine/project_settings.h"
#include "engine/world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>

namespace hop {

namespace {

constexpr int32 kVelocityIterations = 8;
constexpr int32 kPositionIterations = 3;

b2Vec2 toB2(Vec3 v) { return {v.x, v.y}; }
b2Vec2 toB2(Vec2 v) { return {v.x, v.y}; }

b2BodyType toB2(BodyType type) {
    switch (type) {
    case BodyType::Dynamic:
        return b2_dynamicBody;
    case BodyType::Kinematic:
        return b2_kinematicBody;
    case BodyType::Static:
        return b2_staticBody;
    }
    return b2_dynamicBody;
}

// What the physics system keeps for one Body component.
struct Mirror {
    Object object;
    const Body* component = nullptr; // a replaced component gets a new mirror
    b2Body* body = nullptr;
    Vec3 written;  // the object's world position as physics last left it
    Vec3 previous; // where the body stood before the last step
    BodyType type = BodyType::Dynamic;
    float mass = 0;
    std::uint64_t seenAt = 0;
};

// One enabled trigger volume, in world space, for the current step.
struct Volume {
    Object object;
    const Mirror* owner = nullptr; // null: a static volume with no body up the chain
    int layer = -1;
    std::uint32_t order = 0; // hierarchy position, for a stable contact order
    bool circle = false;
    b2PolygonShape box;
    b2CircleShape round;
    b2AABB bounds;

    const b2Shape* shape() const {
        return circle ? static_cast<const b2Shape*>(&round) : static_cast<const b2Shape*>(&box);
    }
};

struct PairKey {
    std::uint32_t indexA, generationA, indexB, generationB;
    auto operator<=>(const PairKey&) const = default;
};

PairKey makeKey(Object a, Object b) {
    if (b.index() < a.index()) std::swap(a, b);
    return {a.index(), a.generation(), b.index(), b.generation()};
}

bool involves(const PairKey& key, Object o) {
    return (key.indexA == o.index() && key.generationA == o.generation()) ||
           (key.indexB == o.index() && key.generationB == o.generation());
}

struct Overlap {
    const Volume* a; // the earlier in hierarchy order
    const Volume* b;
};

} // namespace

struct Physics::Impl {
    Impl(World& w, const ProjectSettings& s) : world(w), settings(s) {
        b2world.SetAllowSleeping(false); // a sleeping body would miss teleports and new layers
    }

    World& world;
    const ProjectSettings& settings;
    b2World b2world{b2Vec2(0, 0)};
    std::unordered_map<b2Body*, Mirror> mirrors;
    std::vector<Volume> volumes;
    std::vector<const Volume*> sweep; // volumes by the left edge of their bounds
    std::vector<PairKey> pairs;       // sorted: the overlaps of the last step
    std::vector<PairKey> nextPairs;
    std::vector<Overlap> overlaps;
    std::vector<TriggerContact> contacts;
    std::uint64_t stepCount = 0;

    template <class Visit> void walkActive(Visit&& visit);
    Mirror* find(Object o, const Body& body);
    Mirror& acquire(Object o, Body& body);
    void applyMass(Mirror& m, float mass);
    void syncBody(Mirror& m, Object o, Body& body);
    void retireUnseen();
    void destroy(Mirror& m);
    void writeBack(Mirror& m, Object o, Body& body);
    void addVolume(Object o, const ObjectData& d, const Mirror* owner, std::uint32_t order);
    bool mayPair(const Volume& a, const Volume& b) const;
    void findOverlaps();
    void listContacts();
};

// Visits active scene objects parent first, passing the mirror of the nearest body at or
// above each one. `visit` returns the mirror for the object's children to inherit.
template <class Visit> void Physics::Impl::walkActive(Visit&& visit) {
    std::uint32_t order = 0;
    auto walk = [&](auto& self, std::uint32_t index, Mirror* owner) -> void {
        Object o = world.handle(index);
        ObjectData* d = world.data(o);
        if (!d || d->isTemplate || !d->activeInHierarchy) return;
        Mirror* own = visit(o, *d, owner, order++);
        for (std::uint32_t child : d->children) self(self, child, own);
    };
    for (std::uint32_t root : world.roots()) walk(walk, root, nullptr);
}

Mirror* Physics::Impl::find(Object o, const Body& body) {
    auto it = mirrors.find(static_cast<b2Body*>(body.handle_));
    if (it == mirrors.end() || it->second.object != o || it->second.component != &body)
        return nullptr; // a stale handle, say from a copied component
    return &it->second;
}

Mirror& Physics::Impl::acquire(Object o, Body& body) {
    if (Mirror* m = find(o, body)) return *m;
    Vec3 here = world.worldPosition(o);
    b2BodyDef def;
    def.type = toB2(body.type);
    def.position = toB2(here);
    def.fixedRotation = true;
    def.allowSleep = false;
    if (body.type != BodyType::Static) def.linearVelocity = toB2(body.velocity_);
    def.gravityScale = body.gravityScale;
    b2Body* b = b2world.CreateBody(&def);
    body.handle_ = b;
    body.velocityChanged_ = false;
    Mirror& m = mirrors[b];
    m = Mirror{o, &body, b, here, here, body.type, 0, 0};
    applyMass(m, body.mass);
    return m;
}

// Bodies carry no Box2D fixtures (volumes are tested here), so the mass is always explicit.
void Physics::Impl::applyMass(Mirror& m, float mass) {
    b2MassData data;
    data.mass = mass;
    data.center = b2Vec2(0, 0);
    data.I = 0;
    m.body->SetMassData(&data); // ignored by Box2D unless dynamic
    m.mass = mass;
}

void Physics::Impl::syncBody(Mirror& m, Object o, Body& body) {
    b2Body* b = m.body;
    m.seenAt = stepCount;
    if (!b->IsEnabled()) b->SetEnabled(true);
    if (m.type != body.type) {
        b->SetType(toB2(body.type)); // resets the mass
        m.type = body.type;
        applyMass(m, body.mass);
    }
    if (m.mass != body.mass) applyMass(m, body.mass);
    b->SetGravityScale(body.gravityScale);

    Vec3 here = world.worldPosition(o);
    if (here.x != m.written.x || here.y != m.written.y) b->SetTransform(toB2(here), 0);
    m.written = here;
    m.previous = here;

    if (body.velocityChanged_) {
        if (body.type != BodyType::Static) b->SetLinearVelocity(toB2(body.velocity_));
        body.velocityChanged_ = false;
    }
    if (body.type == BodyType::Dynamic &&
        (body.pendingForce_.x != 0.0f || body.pendingForce_.y != 0.0f))
        b->ApplyForceToCenter(toB2(body.pendingForce_), true);
    body.pendingForce_ = {};
}

void Physics::Impl::destroy(Mirror& m) {
    if (ObjectData* d = world.data(m.object))
        if (d->body.get() == m.component) d->body->handle_ = nullptr;
    b2world.DestroyBody(m.body);
}

// Bodies not met in this step's walk are inactive (kept, disabled) or gone (destroyed).
void Physics::Impl::retireUnseen() {
    for (auto it = mirrors.begin(); it != mirrors.end();) {
        Mirror& m = it->second;
        if (m.seenAt == stepCount) {
            ++it;
            continue;
        }
        const ObjectData* d = world.data(m.object);
        if (d && d->body.get() == m.component) {
            if (m.body->IsEnabled()) m.body->SetEnabled(false);
            ++it;
            continue;
        }
        destroy(m);
        it = mirrors.erase(it);
    }
}

void Physics::Impl::writeBack(Mirror& m, Object o, Body& body) {
    b2Vec2 p = m.body->GetPosition();
    if (p.x != m.written.x || p.y != m.written.y) {
        world.setWorldPosition(o, {p.x, p.y, m.written.z});
        m.written = world.worldPosition(o);
    }
    b2Vec2 v = m.body->GetLinearVelocity();
    body.velocity_ = {v.x, v.y};
}

void Physics::Impl::addVolume(Object o, const ObjectData& d, const Mirror* owner,
                              std::uint32_t order) {
    const Collider& c = *d.collider;
    Vec3 position = world.worldPosition(o);
    Vec3 scale = world.lossyScale(o);
    float angle = world.worldEuler(o).z * std::numbers::pi_v<float> / 180.0f;
    b2Rot rotation(angle);
    b2Vec2 center =
        toB2(position) + b2Mul(rotation, b2Vec2(c.offset.x * scale.x, c.offset.y * scale.y));
    Volume& v = volumes.emplace_back();
    v.object = o;
    v.owner = owner;
    v.layer = settings.layerIndex(d.layer);
    v.order = order;
    b2Transform identity;
    identity.SetIdentity();
    if (c.shape == ColliderShape::Circle) {
        v.circle = true;
        v.round.m_p = center;
        v.round.m_radius = c.radius * std::max(std::fabs(scale.x), std::fabs(scale.y));
        v.round.ComputeAABB(&v.bounds, identity, 0);
    } else {
        v.box.SetAsBox(std::fabs(c.size.x * scale.x) / 2, std::fabs(c.size.y * scale.y) / 2, center,
                       angle);
        v.box.m_radius = 0; // exact edges, not Box2D's skin
        v.box.ComputeAABB(&v.bounds, identity, 0);
    }
}

bool Physics::Impl::mayPair(const Volume& a, const Volume& b) const {
    if (!a.owner && !b.owner) return false;
    if (a.owner == b.owner) return false; // one body's own volumes
    if (a.layer < 0 || b.layer < 0) return false;
    const auto& meets = settings.meets;
    auto i = static_cast<std::size_t>(a.layer), j = static_cast<std::size_t>(b.layer);
    return i < meets.size() && j < meets[i].size() && meets[i][j];
}

// Sweep along x over the volumes' bounds, then test each candidate's real shapes.
void Physics::Impl::findOverlaps() {
    overlaps.clear();
    std::vector<const Volume*>& sorted = sweep;
    sorted.clear();
    for (const Volume& v : volumes) sorted.push_back(&v);
    std::sort(sorted.begin(), sorted.end(), [](const Volume* a, const Volume* b) {
        if (a->bounds.lowerBound.x != b->bounds.lowerBound.x)
            return a->bounds.lowerBound.x < b->bounds.lowerBound.x;
        return a->order < b->order;
    });
    b2Transform identity;
    identity.SetIdentity();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Volume& a = *sorted[i];
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            const Volume& b = *sorted[j];
            if (b.bounds.lowerBound.x > a.bounds.upperBound.x) break;
            if (b.bounds.lowerBound.y > a.bounds.upperBound.y ||
                a.bounds.lowerBound.y > b.bounds.upperBound.y)
                continue;
            if (!mayPair(a, b)) continue;
            if (!b2TestOverlap(a.shape(), 0, b.shape(), 0, identity, identity)) continue;
            if (a.order < b.order)
                overlaps.push_back({&a, &b});
            else
                overlaps.push_back({&b, &a});
        }
    }
    std::sort(overlaps.begin(), overlaps.end(), [](const Overlap& x, const Overlap& y) {
        if (x.a->order != y.a->order) return x.a->order < y.a->order;
        return x.b->order < y.b->order;
    });
}

// A pair present in the last step stays; any other is new.
void Physics::Impl::listContacts() {
    contacts.clear();
    nextPairs.clear();
    for (const Overlap& o : overlaps) {
        PairKey key = makeKey(o.a->object, o.b->object);
        bool known = std::binary_search(pairs.begin(), pairs.end(), key);
        contacts.push_back({known ? TriggerContact::Kind::Stay : TriggerContact::Kind::Enter,
                            o.a->object, o.b->object});
        nextPairs.push_back(key);
    }
    std::sort(nextPairs.begin(), nextPairs.end());
    pairs.swap(nextPairs);
}

Physics::Physics(World& world, const ProjectSettings& settings)
    : impl_(std::make_unique<Impl>(world, settings)) {}

Physics::~Physics() = default;

void Physics::step(float seconds) {
    Impl& p = *impl_;
    ++p.stepCount;
    p.walkActive([&](Object o, ObjectData& d, Mirror* owner, std::uint32_t) -> Mirror* {
        if (!d.body) return owner;
        Mirror& m = p.acquire(o, *d.body);
        p.syncBody(m, o, *d.body);
        return &m;
    });
    p.retireUnseen();

    p.b2world.SetGravity(toB2(p.settings.gravity));
    p.b2world.Step(seconds, kVelocityIterations, kPositionIterations);

    p.volumes.clear();
    p.walkActive([&](Object o, ObjectData& d, Mirror* owner, std::uint32_t order) -> Mirror* {
        Mirror* own = owner;
        if (d.body) {
            own = p.find(o, *d.body);
            if (own) p.writeBack(*own, o, *d.body);
        }
        if (d.collider && d.collider->enabled) p.addVolume(o, d, own, order);
        return own;
    });
    p.findOverlaps();
    p.listContacts();
}

const std::vector<TriggerContact>& Physics::contacts() const { return impl_->contacts; }

bool Physics::previousPosition(Object o, Vec3& out) const {
    const ObjectData* d = impl_->world.data(o);
    if (!d || !d->body) return false;
    const Mirror* m = impl_->find(o, *d->body);
    if (!m) return false;
    out = m->previous;
    return true;
}

void Physics::removeObject(Object o) {
    Impl& p = *impl_;
    for (auto it = p.mirrors.begin(); it != p.mirrors.end();) {
        if (it->second.object == o) {
            p.destroy(it->second);
            it = p.mirrors.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(p.pairs, [&](const PairKey& key) { return involves(key, o); });
}

void Physics::clear() {
    Impl& p = *impl_;
    for (auto& [body, m] : p.mirrors) p.destroy(m);
    p.mirrors.clear();
    p.pairs.clear();
    p.contacts.clear();
    p.volumes.clear();
    p.overlaps.clear();
}

} // namespace hop
