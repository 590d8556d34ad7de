// Bodies are plain data on the objects. They carry no shapes that collide, only trigger
// volumes, so no body ever touches another and each one moves on its own: the step integrates
// them here with Box2D's own arithmetic for a body alone in its island (symplectic Euler,
// b2_maxTranslation per step), without paying for Box2D's island solver and its timers.
// Box2D's shapes and overlap tests find the trigger overlaps; behaviours never run inside
// a step.

#include "engine/physics.h"

#include "engine/bounds_sweep.h"
#include "engine/component_requests.h"
#include "engine/nearly_sorted.h"
#include "engine/project_settings.h"
#include "engine/trigonometry.h"
#include "engine/world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace hop {

namespace {

b2Vec2 toB2(Vec3 v) { return {v.x, v.y}; }
b2Vec2 toB2(Vec2 v) { return {v.x, v.y}; }

bool sameBits(Vec2 a, Vec2 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the physics system keeps for one Body component: the state Box2D would keep for it.
struct Mirror {
    Object object;
    const Body* component = nullptr; // a replaced component gets a new mirror
    BodyType type = BodyType::Dynamic;
    bool enabled = true;
    float mass = 1;        // as Box2D keeps it for a dynamic body: never 0
    float inverseMass = 1; // 1 / mass
    float gravityScale = 1;
    b2Vec2 position{0, 0};
    b2Vec2 velocity{0, 0};
    b2Vec2 force{0, 0};
    Vec3 written;  // the object's world position as physics last left it
    Vec3 previous; // where the body stood before the last step
    // The body's velocity as physics last left or took it: any other was set by code.
    Vec2 writtenVelocity;
    std::uint64_t seenAt = 0;
    std::size_t listed = 0; // index in `Impl::bodies`
};

// One enabled trigger volume, in world space, for the current step. Box2D's shapes are made
// only for the few candidate pairs that need its exact test.
struct Volume {
    enum class Shape : std::uint8_t { AlignedBox, TurnedBox, Circle };
    Object object;
    const Mirror* owner = nullptr; // null: a static volume with no body up the chain
    int layer = -1;
    std::uint32_t order = 0; // hierarchy position, for a stable contact order
    Shape shape = Shape::AlignedBox;
    static constexpr std::uint32_t kNoPolygon = 0xffffffffu;
    // A box's polygon in `Impl::polygons`: a turned box's made with it, an aligned box's
    // only once an exact test needs it.
    mutable std::uint32_t polygon = kNoPolygon;
    b2Vec2 center{0, 0}; // an aligned box's or a circle's
    b2Vec2 half{0, 0};   // an aligned box's half size
    float radius = 0;    // a circle's
    b2AABB bounds;
};

struct Overlap {
    const Volume* a; // the earlier in hierarchy order
    const Volume* b;
};

// What a volume takes from its object's chain, kept while the world transform is the same.
struct Placement {
    Object object;
    std::uint64_t stamp = 0; // the object's transform stamp when these were derived
    Vec3 scale;
    float degrees = 0;
    bool turned = false; // `rotation` holds the sine and cosine of `degrees`
    b2Rot rotation;
    std::string layerName;
    int layer = -1;
    std::uint64_t layerEpoch = 0; // the world's layer epoch when `layerName` was compared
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

} // namespace

struct Physics::Impl {
    Impl(World& w, const ProjectSettings& s) : world(w), settings(s) {}

    // An active object with a body or an enabled volume, in hierarchy order, for one step.
    // Nothing is made or released inside a step, so its slot is read without a handle's checks.
    struct Entry {
        Object object;
        ObjectData* data;
        Mirror* own;   // the object's own body's mirror, if it has one
        Mirror* owner; // the nearest body at or above the object
        std::uint32_t order;
    };

    World& world;
    const ProjectSettings& settings;
    std::vector<std::unique_ptr<Mirror>> mirrorOfSlot; // by object index: one body an object
    std::vector<Mirror*> bodies;                       // every mirror, in no order
    std::vector<Entry> entries;
    std::uint64_t entriesEpoch = 0; // the world's hierarchy epoch `entries` were listed at
    std::vector<Volume> volumes;
    std::vector<b2PolygonShape> polygons;
    std::vector<Placement> placementOfSlot; // by object index
    BoundsSweep sweep;
    std::vector<Overlap> overlaps;
    std::vector<PairKey> pairs;       // the overlaps of the last step, in their contacts' order
    std::vector<PairKey> sortedPairs; // the same sorted, made once a step needs to search them
    bool pairsSorted = false;
    std::vector<PairKey> nextPairs;
    std::vector<TriggerContact> contacts;
    std::uint64_t stepCount = 0;

    void collectEntries();
    Mirror* find(Object o, const Body& body) const;
    Mirror& acquire(Object o, Body& body);
    void applyMass(Mirror& m, float mass);
    void syncBody(Mirror& m, Object o, Body& body);
    void integrate(Mirror& m, float seconds, b2Vec2 gravity);
    void retireUnseen();
    void destroy(Mirror& m);
    void writeBack(Mirror& m, Object o, Body& body);
    const Placement& placement(Object o, const ObjectData& d);
    void addVolume(Object o, const ObjectData& d, const Mirror* owner, std::uint32_t order);
    [[gnu::noinline]] void placeCircle(Volume& v, const Collider& c, Vec3 scale, b2Vec2 center);
    [[gnu::noinline]] void placeTurnedBox(Volume& v, const Collider& c, Vec3 scale, b2Rot rotation,
                                          b2Vec2 center);
    bool mayPair(const Volume& a, const Volume& b) const;
    const b2Shape* exactShape(const Volume& v, b2CircleShape& round);
    bool shapesOverlap(const Volume& a, const Volume& b);
    void findOverlaps();
    bool overlappedLastStep(const PairKey& key, std::size_t at);
    void listContacts();
};

// Lists the active scene objects with a body or a volume, parent first, with the mirror of
// the nearest body at or above each one; makes mirrors for new bodies on the way. The list
// holds while the hierarchy is the same: most steps nothing was made, released or switched.
// A volume switched off stays listed, so that switching it back needs no new list.
void Physics::Impl::collectEntries() {
    if (entriesEpoch == world.hierarchyEpoch()) return;
    entriesEpoch = world.hierarchyEpoch();
    entries.clear();
    std::uint32_t order = 0;
    world.forEachActive(static_cast<Mirror*>(nullptr),
                        [&](std::uint32_t index, ObjectData& d, Mirror* owner) -> Mirror* {
                            std::uint32_t at = order++;
                            if (!d.body && !d.collider) return owner;
                            Object o = world.handle(index);
                            Mirror* own = d.body ? &acquire(o, *d.body) : nullptr;
                            if (own) owner = own;
                            entries.push_back({o, &d, own, owner, at});
                            return owner;
                        });
}

Mirror* Physics::Impl::find(Object o, const Body& body) const {
    if (o.index() >= mirrorOfSlot.size()) return nullptr;
    Mirror* m = mirrorOfSlot[o.index()].get();
    if (!m || m->object != o || m->component != &body) return nullptr;
    return m;
}

Mirror& Physics::Impl::acquire(Object o, Body& body) {
    if (Mirror* m = find(o, body)) return *m;
    if (o.index() >= mirrorOfSlot.size()) mirrorOfSlot.resize(o.index() + 1);
    if (Mirror* stale = mirrorOfSlot[o.index()].get()) destroy(*stale);
    Vec3 here = world.worldPosition(o);
    auto made = std::make_unique<Mirror>();
    Mirror& m = *made;
    m.object = o;
    m.component = &body;
    m.type = body.type;
    m.position = toB2(here);
    Vec2 velocity = body.velocity();
    if (body.type != BodyType::Static) m.velocity = toB2(velocity);
    m.writtenVelocity = velocity;
    m.gravityScale = body.gravityScale;
    m.written = here;
    m.previous = here;
    m.listed = bodies.size();
    applyMass(m, body.mass);
    bodies.push_back(&m);
    mirrorOfSlot[o.index()] = std::move(made);
    return m;
}

// As Box2D keeps mass for a body without shapes: a mass of 0 or less counts as 1.
void Physics::Impl::applyMass(Mirror& m, float mass) {
    m.mass = mass > 0.0f ? mass : 1.0f;
    m.inverseMass = 1.0f / m.mass;
}

void Physics::Impl::syncBody(Mirror& m, Object o, Body& body) {
    m.seenAt = stepCount;
    m.enabled = true;
    if (m.type != body.type) {
        m.type = body.type;
        if (body.type == BodyType::Static) m.velocity = {0, 0};
    }
    applyMass(m, body.mass);
    m.gravityScale = body.gravityScale;

    Vec3 here = world.worldPositionAt(o.index());
    if (here.x != m.written.x || here.y != m.written.y) m.position = toB2(here);
    m.written = here;
    m.previous = here;

    // Bit for bit, so that a -0 or a NaN set over what the step left still counts as set.
    Vec2 velocity = body.velocity();
    if (!sameBits(velocity, m.writtenVelocity)) {
        if (body.type != BodyType::Static) m.velocity = toB2(velocity);
        m.writtenVelocity = velocity;
    }
    m.force = {0, 0};
    Vec2 forces = ComponentRequests::takeForces(body);
    if (body.type == BodyType::Dynamic && (forces.x != 0.0f || forces.y != 0.0f))
        m.force += toB2(forces);
}

// Box2D's step for a body alone in its island, term for term, so that results match it
// to the bit: velocity from gravity and force, then the translation cap, then position.
void Physics::Impl::integrate(Mirror& m, float h, b2Vec2 gravity) {
    if (!m.enabled || m.type == BodyType::Static) return;
    b2Vec2 v = m.velocity;
    if (m.type == BodyType::Dynamic) {
        v += h * m.inverseMass * (m.gravityScale * m.mass * gravity + m.force); // no damping
    }
    b2Vec2 translation = h * v;
    if (b2Dot(translation, translation) > b2_maxTranslationSquared) {
        float ratio = b2_maxTranslation / translation.Length();
        v *= ratio;
    }
    m.position += h * v;
    m.velocity = v;
    m.force = {0, 0};
}

void Physics::Impl::destroy(Mirror& m) {
    Mirror* last = bodies.back();
    last->listed = m.listed;
    bodies[m.listed] = last;
    bodies.pop_back();
    mirrorOfSlot[m.object.index()].reset(); // frees m
}

// Bodies not met in this step's walk are inactive (kept, disabled) or gone (destroyed).
void Physics::Impl::retireUnseen() {
    for (std::size_t i = 0; i < bodies.size();) {
        Mirror& m = *bodies[i];
        if (m.seenAt == stepCount) {
            ++i;
            continue;
        }
        const ObjectData* d = world.data(m.object);
        if (d && d->body.get() == m.component) {
            m.enabled = false;
            ++i;
            continue;
        }
        destroy(m); // moves the last mirror to i
    }
}

void Physics::Impl::writeBack(Mirror& m, Object o, Body& body) {
    b2Vec2 p = m.position;
    if (p.x != m.written.x || p.y != m.written.y) {
        world.setWorldPositionAt(o.index(), {p.x, p.y, m.written.z});
        m.written = world.worldPositionAt(o.index());
    }
    m.writtenVelocity = {m.velocity.x, m.velocity.y};
    body.setVelocity(m.writtenVelocity);
}

// Two walks up the chain, a sine and a cosine and a layer by name: most volumes keep them
// from step to step.
const Placement& Physics::Impl::placement(Object o, const ObjectData& d) {
    if (o.index() >= placementOfSlot.size()) placementOfSlot.resize(o.index() + 1);
    Placement& p = placementOfSlot[o.index()];
    const bool another = !(p.object == o);
    if (another || p.stamp != d.transformStamp) {
        p.object = o;
        p.stamp = d.transformStamp;
        // World::lossyScale and World::worldEuler in one walk, in their order.
        Vec3 scale{1, 1, 1}, euler;
        world.forEachUp(o, [&](const ObjectData& up) {
            scale = {scale.x * up.localScale.x, scale.y * up.localScale.y,
                     scale.z * up.localScale.z};
            euler += up.localEuler;
        });
        p.scale = scale;
        if (!p.turned || std::memcmp(&p.degrees, &euler.z, sizeof euler.z) != 0) {
            p.turned = true;
            p.degrees = euler.z;
            // Box2D would take the angle to sinf and cosf, which differ between C libraries.
            p.rotation.s = sinDegrees(p.degrees); // exactly 0 and 1 for no turn
            p.rotation.c = cosDegrees(p.degrees);
        }
    }
    // By name only when a layer may have been set since the last look.
    if (another || p.layerEpoch != world.layerEpoch()) {
        p.layerEpoch = world.layerEpoch();
        if (p.layerName != d.layer) {
            p.layerName = d.layer;
            p.layer = settings.layerIndex(d.layer);
        }
    }
    return p;
}

void Physics::Impl::addVolume(Object o, const ObjectData& d, const Mirror* owner,
                              std::uint32_t order) {
    const Collider& c = *d.collider;
    Vec3 position = world.worldPositionAt(o.index());
    const Placement& placed = placement(o, d);
    const Vec3 scale = placed.scale;
    const b2Rot rotation = placed.rotation;
    b2Vec2 center =
        toB2(position) + b2Mul(rotation, b2Vec2(c.offset.x * scale.x, c.offset.y * scale.y));
    Volume& v = volumes.emplace_back();
    v.object = o;
    v.owner = owner;
    v.layer = placed.layer;
    v.order = order;
    if (c.shape == ColliderShape::Circle) {
        placeCircle(v, c, scale, center);
    } else if (placed.degrees == 0) {
        // The bounds Box2D would compute for the box, without building it.
        v.shape = Volume::Shape::AlignedBox;
        v.center = center;
        v.half = {std::fabs(c.size.x * scale.x) / 2, std::fabs(c.size.y * scale.y) / 2};
        v.bounds.lowerBound = b2Vec2(-v.half.x, -v.half.y) + center;
        v.bounds.upperBound = v.half + center;
    } else {
        placeTurnedBox(v, c, scale, rotation, center);
    }
    // Listed in hierarchy order, so the sweep's ties go by it, as the contacts' order does.
    sweep.add(o, {{v.bounds.lowerBound.x, v.bounds.lowerBound.y},
                  {v.bounds.upperBound.x, v.bounds.upperBound.y}});
}

// Apart from `addVolume`, as are turned boxes: Box2D's shapes on its stack would cost every
// volume, most of them aligned boxes.
void Physics::Impl::placeCircle(Volume& v, const Collider& c, Vec3 scale, b2Vec2 center) {
    b2CircleShape round;
    round.m_p = center;
    round.m_radius = c.radius * std::max(std::fabs(scale.x), std::fabs(scale.y));
    b2Transform identity;
    identity.SetIdentity();
    round.ComputeAABB(&v.bounds, identity, 0);
    v.shape = Volume::Shape::Circle;
    v.center = center;
    v.radius = round.m_radius;
}

void Physics::Impl::placeTurnedBox(Volume& v, const Collider& c, Vec3 scale, b2Rot rotation,
                                   b2Vec2 center) {
    b2PolygonShape box;
    box.SetAsBox(std::fabs(c.size.x * scale.x) / 2, std::fabs(c.size.y * scale.y) / 2);
    for (int i = 0; i < box.m_count; ++i) {
        box.m_vertices[i] = center + b2Mul(rotation, box.m_vertices[i]);
        box.m_normals[i] = b2Mul(rotation, box.m_normals[i]);
    }
    box.m_centroid = center;
    box.m_radius = 0; // exact edges, not Box2D's skin
    b2Transform identity;
    identity.SetIdentity();
    box.ComputeAABB(&v.bounds, identity, 0);
    v.shape = Volume::Shape::TurnedBox;
    v.polygon = static_cast<std::uint32_t>(polygons.size());
    polygons.push_back(box);
}

bool Physics::Impl::mayPair(const Volume& a, const Volume& b) const {
    if (a.owner == b.owner) return false; // one body's own volumes, or two static ones
    if (a.layer < 0 || b.layer < 0) return false;
    const auto& meets = settings.meets;
    auto i = static_cast<std::size_t>(a.layer), j = static_cast<std::size_t>(b.layer);
    return i < meets.size() && j < meets[i].size() && meets[i][j];
}

// Box2D's shape of a volume: a circle made in `round`, a box's polygon made once a step.
const b2Shape* Physics::Impl::exactShape(const Volume& v, b2CircleShape& round) {
    if (v.shape == Volume::Shape::Circle) {
        round.m_p = v.center;
        round.m_radius = v.radius;
        return &round;
    }
    if (v.polygon == Volume::kNoPolygon) {
        v.polygon = static_cast<std::uint32_t>(polygons.size());
        b2PolygonShape& box = polygons.emplace_back();
        box.SetAsBox(v.half.x, v.half.y, v.center, 0);
        box.m_radius = 0; // exact edges, not Box2D's skin
    }
    return &polygons[v.polygon];
}

// Two unturned boxes whose bounds meet overlap; anything else asks Box2D.
bool Physics::Impl::shapesOverlap(const Volume& a, const Volume& b) {
    if (a.shape == Volume::Shape::AlignedBox && b.shape == Volume::Shape::AlignedBox) return true;
    b2CircleShape roundA, roundB;
    const b2Shape* shapeA = exactShape(a, roundA);
    const b2Shape* shapeB = exactShape(b, roundB); // may add a polygon, within the reserve
    b2Transform identity;
    identity.SetIdentity();
    return b2TestOverlap(shapeA, 0, shapeB, 0, identity, identity);
}

// The candidates whose bounds meet, then their layers and their real shapes.
void Physics::Impl::findOverlaps() {
    overlaps.clear();
    polygons.reserve(volumes.size()); // at most one a volume: no move under `exactShape`
    sweep.forEachMeeting([&](std::uint32_t i, std::uint32_t j) {
        const Volume& a = volumes[i];
        const Volume& b = volumes[j];
        if (!mayPair(a, b) || !shapesOverlap(a, b)) return;
        if (a.order < b.order)
            overlaps.push_back({&a, &b});
        else
            overlaps.push_back({&b, &a});
    });
    sortNearlySorted(overlaps, [](const Overlap& x, const Overlap& y) {
        if (x.a->order != y.a->order) return x.a->order < y.a->order;
        return x.b->order < y.b->order;
    });
}

// Most steps list the pairs of the last one in the same order: a pair found where it stood
// then needs no search.
bool Physics::Impl::overlappedLastStep(const PairKey& key, std::size_t at) {
    if (at < pairs.size() && pairs[at] == key) return true;
    if (!pairsSorted) {
        sortedPairs.assign(pairs.begin(), pairs.end());
        std::sort(sortedPairs.begin(), sortedPairs.end());
        pairsSorted = true;
    }
    return std::binary_search(sortedPairs.begin(), sortedPairs.end(), key);
}

// A pair present in the last step stays; any other is new.
void Physics::Impl::listContacts() {
    contacts.clear();
    nextPairs.clear();
    for (const Overlap& o : overlaps) {
        PairKey key = makeKey(o.a->object, o.b->object);
        bool known = overlappedLastStep(key, nextPairs.size());
        contacts.push_back({known ? TriggerContact::Kind::Stay : TriggerContact::Kind::Enter,
                            o.a->object, o.b->object});
        nextPairs.push_back(key);
    }
    pairs.swap(nextPairs);
    pairsSorted = false;
}

Physics::Physics(World& world, const ProjectSettings& settings)
    : impl_(std::make_unique<Impl>(world, settings)) {}

Physics::~Physics() = default;

void Physics::step(float seconds) {
    Impl& p = *impl_;
    ++p.stepCount;
    p.collectEntries();
    for (const Impl::Entry& e : p.entries)
        if (e.own) p.syncBody(*e.own, e.object, *e.data->body);
    p.retireUnseen();

    b2Vec2 gravity = toB2(p.settings.gravity);
    for (Mirror* m : p.bodies) p.integrate(*m, seconds, gravity);

    p.volumes.clear();
    p.polygons.clear();
    p.sweep.clear();
    for (const Impl::Entry& e : p.entries) {
        if (e.own) p.writeBack(*e.own, e.object, *e.data->body);
        if (e.data->collider && e.data->collider->enabled)
            p.addVolume(e.object, *e.data, e.owner, e.order);
    }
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
    if (o.index() < p.mirrorOfSlot.size())
        if (Mirror* m = p.mirrorOfSlot[o.index()].get(); m && m->object == o) p.destroy(*m);
    p.entriesEpoch = 0; // the list may point at its mirror
    std::erase_if(p.pairs, [&](const PairKey& key) { return involves(key, o); });
    p.pairsSorted = false;
}

void Physics::clear() {
    Impl& p = *impl_;
    while (!p.bodies.empty()) p.destroy(*p.bodies.back());
    p.pairs.clear();
    p.pairsSorted = false;
    p.contacts.clear();
    p.volumes.clear();
    p.polygons.clear();
    p.sweep.forget();
    p.overlaps.clear();
    p.entries.clear();
    p.entriesEpoch = 0;
    p.placementOfSlot.clear();
}

} // namespace hop
