// The tween service. A request's keys are read once, when it is made; a running tween then
// costs a handle check, one curve evaluation and one write per frame.
#include "engine/tweens.h"

#include "engine/easing.h"
#include "engine/scheduler.h"
#include "engine/world.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace hop {

namespace {

// Kind and form together: two tweens conflict exactly when these are equal.
enum class Kind : std::uint8_t {
    MoveBy,
    MoveTo,
    ScaleBy,
    ScaleTo,
    RotateBy,
    RotateTo,
    ColorTo,
    FadeTo,
    ShakePosition
};

enum class Loop : std::uint8_t { None, Restart, PingPong };

constexpr std::uint8_t kAxisX = 1, kAxisY = 2, kAxisZ = 4, kAllAxes = 7;
constexpr std::uint8_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8, kAllChannels = 15;

// A request's keys, read into plain values.
struct Settings {
    Kind kind = Kind::MoveBy;
    Loop loop = Loop::None;
    std::uint8_t axes = 0;     // which of x, y, z the request names
    std::uint8_t channels = 0; // which colour channels the request names
    Vec3 amount{};
    Color color{};
    float time = 1;
    float delay = 0;
    EasingCurve curve = easeOutExpo;
};

struct Request {
    Object target;
    Settings settings;
    TweenArgs args; // kept to tell an identical request apart from a new one
    double waited = 0;
};

// A Sprite or Text the colour kinds paint, with the colour it had when the tween started.
struct Painted {
    Object object;
    Color spriteFrom{};
    Color textFrom{};
};

struct Tween {
    Object target;
    Settings settings;
    TweenArgs args;
    double clock = 0;       // seconds into the current leg or the rest before it
    bool resting = false;   // waiting the delay before a later leg
    bool backwards = false; // the return leg of a ping-pong
    float lastEase = 0;
    Vec3 from{}, to{}; // scale, rotation and move to: the leg's ends
    // Move by and shake work relative to where the object is, so other movers (physics, other
    // tweens) add to them: `base` follows any change made since our last write.
    Vec3 base{}, written{};
    Vec3 offset{};        // move by: the whole move in the parent's space
    Vec3 offsetEuler{};   // move by: the rotation `offset` was worked out for
    Affine worldToParent; // shake: world axes into the parent's space
    std::uint32_t noise = 0;
    std::vector<Painted> painted;
};

float asFloat(const TweenValue& value, float fallback) {
    if (const float* f = std::get_if<float>(&value.storage())) return *f;
    return fallback;
}

void setAxis(Settings& s, std::uint8_t axis, float value) {
    s.axes |= axis;
    (axis == kAxisX ? s.amount.x : axis == kAxisY ? s.amount.y : s.amount.z) = value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void readKey(Settings& s, const TweenKey& key) {
    const TweenValue& value = key.value;
    const auto& storage = value.storage();
    const std::string& k = key.key;
    if (k == "x" || k == "y" || k == "z") {
        if (const float* f = std::get_if<float>(&storage))
            setAxis(s, k == "x" ? kAxisX : k == "y" ? kAxisY : kAxisZ, *f);
    } else if (k == "position") {
        if (const Vec3* v = std::get_if<Vec3>(&storage)) {
            s.amount = *v;
            s.axes = kAllAxes;
        }
    } else if (k == "color") {
        if (const Color* c = std::get_if<Color>(&storage)) {
            s.color = *c;
            s.channels = kAllChannels;
        }
    } else if (k == "a") {
        if (const float* f = std::get_if<float>(&storage)) {
            s.color.a = *f;
            s.channels |= kAlpha;
        }
    } else if (k == "time") {
        s.time = std::max(0.0f, asFloat(value, s.time));
    } else if (k == "delay") {
        s.delay = std::max(0.0f, asFloat(value, s.delay));
    } else if (k == "easetype") {
        if (const std::string* name = std::get_if<std::string>(&storage))
            if (EasingCurve curve = findEasingCurve(*name)) s.curve = curve;
    } else if (k == "looptype") {
        if (const std::string* name = std::get_if<std::string>(&storage)) {
            if (equalsIgnoringCase(*name, "loop"))
                s.loop = Loop::Restart;
            else if (equalsIgnoringCase(*name, "pingPong"))
                s.loop = Loop::PingPong;
            else
                s.loop = Loop::None;
        }
    }
}

Settings readSettings(Kind kind, const TweenArgs& args) {
    Settings s;
    s.kind = kind;
    for (const TweenKey& key : args) readKey(s, key);
    if (kind == Kind::FadeTo) s.channels &= kAlpha;
    return s;
}

// The same keys with the same values, in any order.
bool sameRequest(const TweenArgs& a, const TweenArgs& b) {
    if (a.size() != b.size()) return false;
    for (const TweenKey& key : a)
        if (std::find(b.begin(), b.end(), key) == b.end()) return false;
    for (const TweenKey& key : b)
        if (std::find(a.begin(), a.end(), key) == a.end()) return false;
    return true;
}

// Exact at both ends, so a tween lands on its target and a return leg on its start.
float mix(float a, float b, float e) { return (1 - e) * a + e * b; }

Vec3 mixAxes(Vec3 current, Vec3 a, Vec3 b, std::uint8_t axes, float e) {
    if (axes & kAxisX) current.x = mix(a.x, b.x, e);
    if (axes & kAxisY) current.y = mix(a.y, b.y, e);
    if (axes & kAxisZ) current.z = mix(a.z, b.z, e);
    return current;
}

Color mixChannels(Color current, Color a, Color b, std::uint8_t channels, float e) {
    if (channels & kRed) current.r = mix(a.r, b.r, e);
    if (channels & kGreen) current.g = mix(a.g, b.g, e);
    if (channels & kBlue) current.b = mix(a.b, b.b, e);
    if (channels & kAlpha) current.a = mix(a.a, b.a, e);
    return current;
}

Vec3 withAxes(Vec3 current, Vec3 values, std::uint8_t axes) {
    return mixAxes(current, values, values, axes, 1);
}

// A small deterministic generator: shakes look random but replay the same way every run.
float nextNoise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f; // [-1, 1)
}

} // namespace

struct TweenSystem::Impl {
    explicit Impl(World& w) : world(w) {}

    World& world;
    std::vector<Request> requested; // made since the last tween phase
    std::vector<Request> waiting;   // counting down their delay
    std::vector<Tween> running;
    std::uint32_t shakesStarted = 0;

    void request(Kind kind, Object target, TweenArgs args);
    void advanceRunning(float seconds);
    void advanceWaiting(float seconds);
    void startRequested();
    void start(Request& request);
    void begin(Tween& t, ObjectData& d);
    bool step(Tween& t, ObjectData& d, float seconds);
    void apply(Tween& t, ObjectData& d, float e);
    void moveRelative(Tween& t, ObjectData& d, Vec3 offset);
    Vec3 parentSpaceOffset(const ObjectData& d, Vec3 localOffset) const;
    void collectPainted(Tween& t, std::uint32_t index);
};

void TweenSystem::Impl::request(Kind kind, Object target, TweenArgs args) {
    if (!world.alive(target)) return;
    Settings settings = readSettings(kind, args);
    requested.push_back({target, settings, std::move(args), 0});
}

// Rule of the service: a like tween (same kind and form) already running on the object is
// either kept, when the new request is identical, or replaced by the new one.
void TweenSystem::Impl::start(Request& r) {
    ObjectData* d = world.data(r.target);
    if (!d) return;
    auto alike = [&](const Tween& t) {
        return t.target == r.target && t.settings.kind == r.settings.kind;
    };
    for (const Tween& t : running)
        if (alike(t) && sameRequest(t.args, r.args)) return;
    std::erase_if(running, alike);

    Tween& t = running.emplace_back();
    t.target = r.target;
    t.settings = r.settings;
    t.args = std::move(r.args);
    begin(t, *d);
}

Vec3 TweenSystem::Impl::parentSpaceOffset(const ObjectData& d, Vec3 worldOffset) const {
    if (d.parent == ObjectData::kNone) return worldOffset;
    return world.worldTransform(world.handle(d.parent)).inverse().applyLinear(worldOffset);
}

// A target with a renderer of its own is painted alone: its children (a firework's sparks,
// say) keep their own colours. A target without one, such as a group, paints everything
// below it.
void TweenSystem::Impl::collectPainted(Tween& t, std::uint32_t index) {
    Object o = world.handle(index);
    const ObjectData* d = world.data(o);
    if (!d) return;
    if (d->sprite || d->text) {
        t.painted.push_back(
            {o, d->sprite ? d->sprite->color : Color{}, d->text ? d->text->color : Color{}});
        if (index == t.target.index()) return;
    }
    for (std::uint32_t child : d->children) collectPainted(t, child);
}

// Captures the start state; progress 0 is the object as it is now, so nothing is written.
void TweenSystem::Impl::begin(Tween& t, ObjectData& d) {
    const Settings& s = t.settings;
    switch (s.kind) {
    case Kind::MoveBy:
        t.base = t.written = d.localPosition;
        t.offsetEuler = d.localEuler;
        t.offset = parentSpaceOffset(d, t.target.localDirectionToWorld(s.amount));
        break;
    case Kind::MoveTo:
        t.from = world.worldPosition(t.target);
        t.to = withAxes(t.from, s.amount, s.axes);
        break;
    case Kind::ScaleBy:
        t.from = d.localScale;
        t.to = {t.from.x * (s.axes & kAxisX ? s.amount.x : 1),
                t.from.y * (s.axes & kAxisY ? s.amount.y : 1),
                t.from.z * (s.axes & kAxisZ ? s.amount.z : 1)};
        break;
    case Kind::ScaleTo:
        t.from = d.localScale;
        t.to = withAxes(t.from, s.amount, s.axes);
        break;
    case Kind::RotateBy:
        t.from = d.localEuler;
        t.to = t.from + s.amount * 360.0f;
        break;
    case Kind::RotateTo:
        t.from = d.localEuler;
        t.to = withAxes(t.from, s.amount, s.axes);
        break;
    case Kind::ColorTo:
    case Kind::FadeTo:
        collectPainted(t, t.target.index());
        break;
    case Kind::ShakePosition:
        t.base = t.written = d.localPosition;
        if (d.parent != ObjectData::kNone)
            t.worldToParent = world.worldTransform(world.handle(d.parent)).inverse();
        t.noise = 0x9e3779b9u ^ (++shakesStarted * 0x85ebca6bu) ^ t.target.index();
        if (t.noise == 0) t.noise = 1;
        break;
    }
}

void TweenSystem::Impl::moveRelative(Tween& t, ObjectData& d, Vec3 offset) {
    if (!(d.localPosition == t.written)) t.base += d.localPosition - t.written;
    t.written = t.base + offset;
    d.localPosition = t.written;
}

void TweenSystem::Impl::apply(Tween& t, ObjectData& d, float e) {
    const Settings& s = t.settings;
    switch (s.kind) {
    case Kind::MoveBy:
        if (!(d.localEuler == t.offsetEuler)) {
            // The object turned: the rest of the move follows its new axes.
            Vec3 turned = parentSpaceOffset(d, t.target.localDirectionToWorld(s.amount));
            t.base += (t.offset - turned) * t.lastEase;
            t.offset = turned;
            t.offsetEuler = d.localEuler;
        }
        moveRelative(t, d, t.offset * e);
        break;
    case Kind::MoveTo:
        if (d.parent == ObjectData::kNone)
            d.localPosition = mixAxes(d.localPosition, t.from, t.to, s.axes, e);
        else
            world.setWorldPosition(t.target,
                                   mixAxes(world.worldPosition(t.target), t.from, t.to, s.axes, e));
        break;
    case Kind::ScaleBy:
    case Kind::ScaleTo:
        d.localScale = mixAxes(d.localScale, t.from, t.to, s.axes, e);
        break;
    case Kind::RotateBy:
    case Kind::RotateTo:
        d.localEuler = mixAxes(d.localEuler, t.from, t.to, s.axes, e);
        break;
    case Kind::ColorTo:
    case Kind::FadeTo:
        for (const Painted& p : t.painted) {
            ObjectData* pd = world.data(p.object);
            if (!pd) continue;
            if (pd->sprite)
                pd->sprite->color =
                    mixChannels(pd->sprite->color, p.spriteFrom, s.color, s.channels, e);
            if (pd->text)
                pd->text->color = mixChannels(pd->text->color, p.textFrom, s.color, s.channels, e);
        }
        break;
    case Kind::ShakePosition: {
        // The shake dies away with progress and is gone at the end of the leg.
        float strength = 1 - e;
        Vec3 shake{s.amount.x * strength * nextNoise(t.noise),
                   s.amount.y * strength * nextNoise(t.noise),
                   s.amount.z * strength * nextNoise(t.noise)};
        moveRelative(t, d,
                     d.parent == ObjectData::kNone ? shake : t.worldToParent.applyLinear(shake));
        break;
    }
    }
    if (s.kind != Kind::ColorTo && s.kind != Kind::FadeTo) world.transformChanged(t.target);
    t.lastEase = e;
}

// One frame of a started tween; true when it has ended.
bool TweenSystem::Impl::step(Tween& t, ObjectData& d, float seconds) {
    const Settings& s = t.settings;
    t.clock += seconds;
    if (t.resting) {
        // A restarting loop is back at its start while it rests; a ping-pong rests where it is.
        if (s.kind != Kind::ShakePosition) apply(t, d, t.backwards ? 1.0f : 0.0f);
        if (t.clock + kTimeEpsilon < s.delay) return false;
        t.resting = false;
        t.clock = 0;
        return false;
    }
    bool legDone = t.clock + kTimeEpsilon >= s.time;
    float progress = legDone ? 1.0f : static_cast<float>(t.clock / s.time);
    bool reversed = t.backwards && s.kind != Kind::ShakePosition;
    float e = s.curve(reversed ? 1 - progress : progress);
    apply(t, d, e);
    if (!legDone) return false;
    if (s.loop == Loop::None) return true;
    if (s.loop == Loop::PingPong) t.backwards = !t.backwards;
    t.clock = 0;
    t.resting = s.delay > kTimeEpsilon;
    return false;
}

void TweenSystem::Impl::advanceRunning(float seconds) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
        Tween& t = running[i];
        ObjectData* d = world.data(t.target);
        if (!d || step(t, *d, seconds)) continue;
        if (kept != i) running[kept] = std::move(t);
        ++kept;
    }
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(kept), running.end());
}

void TweenSystem::Impl::advanceWaiting(float seconds) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        Request& r = waiting[i];
        if (!world.alive(r.target)) continue;
        r.waited += seconds;
        if (r.waited + kTimeEpsilon >= r.settings.delay) {
            start(r);
            continue;
        }
        if (kept != i) waiting[kept] = std::move(r);
        ++kept;
    }
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(kept), waiting.end());
}

void TweenSystem::Impl::startRequested() {
    for (Request& r : requested) {
        if (r.settings.delay > kTimeEpsilon)
            waiting.push_back(std::move(r));
        else
            start(r);
    }
    requested.clear();
}

TweenSystem::TweenSystem(World& world) : impl_(std::make_unique<Impl>(world)) {}
TweenSystem::~TweenSystem() = default;

void TweenSystem::moveBy(Object target, TweenArgs args) {
    impl_->request(Kind::MoveBy, target, std::move(args));
}
void TweenSystem::moveTo(Object target, TweenArgs args) {
    impl_->request(Kind::MoveTo, target, std::move(args));
}
void TweenSystem::scaleBy(Object target, TweenArgs args) {
    impl_->request(Kind::ScaleBy, target, std::move(args));
}
void TweenSystem::scaleTo(Object target, TweenArgs args) {
    impl_->request(Kind::ScaleTo, target, std::move(args));
}
void TweenSystem::rotateBy(Object target, TweenArgs args) {
    impl_->request(Kind::RotateBy, target, std::move(args));
}
void TweenSystem::rotateTo(Object target, TweenArgs args) {
    impl_->request(Kind::RotateTo, target, std::move(args));
}
void TweenSystem::colorTo(Object target, TweenArgs args) {
    impl_->request(Kind::ColorTo, target, std::move(args));
}
void TweenSystem::fadeTo(Object target, TweenArgs args) {
    impl_->request(Kind::FadeTo, target, std::move(args));
}
void TweenSystem::shakePosition(Object target, TweenArgs args) {
    impl_->request(Kind::ShakePosition, target, std::move(args));
}

// Tweens started in this phase make their first step in the next frame.
void TweenSystem::advance(float frameSeconds) {
    impl_->advanceRunning(frameSeconds);
    impl_->advanceWaiting(frameSeconds);
    impl_->startRequested();
}

std::size_t TweenSystem::runningCount() const {
    return impl_->requested.size() + impl_->waiting.size() + impl_->running.size();
}

void TweenSystem::clear() {
    impl_->requested.clear();
    impl_->waiting.clear();
    impl_->running.clear();
}

} // namespace hop
