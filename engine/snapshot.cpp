#include "engine/snapshot.h"

#include "engine/engine.h"
#include "engine/registry.h"

namespace hop {

namespace {

using Json = nlohmann::json;

Json vec(Vec3 v) { return Json::array({v.x, v.y, v.z}); }
Json vec(Vec2 v) { return Json::array({v.x, v.y}); }
Json color(Color c) { return Json::array({c.r, c.g, c.b, c.a}); }

Json reference(Object o) {
    if (!o) return nullptr;
    return o.name();
}

class DumpFields final : public Fields {
public:
    explicit DumpFields(Json& out) : out_(out) {}
    void field(const char* n, bool& v, Access) override { out_[n] = v; }
    void field(const char* n, int& v, Access) override { out_[n] = v; }
    void field(const char* n, float& v, Access) override { out_[n] = v; }
    void field(const char* n, std::string& v, Access) override { out_[n] = v; }
    void field(const char* n, Vec3& v, Access) override { out_[n] = vec(v); }
    void field(const char* n, Color& v, Access) override { out_[n] = color(v); }
    void field(const char* n, Object& v, Access) override { out_[n] = reference(v); }
    void field(const char* n, std::vector<Object>& v, Access) override {
        Json list = Json::array();
        for (Object o : v) list.push_back(reference(o));
        out_[n] = list;
    }
    void field(const char* n, std::vector<float>& v, Access) override { out_[n] = v; }

private:
    Json& out_;
};

Json dump(const Body& b) {
    const char* types[] = {"dynamic", "kinematic", "static"};
    return {{"type", types[static_cast<int>(b.type)]},
            {"velocity", vec(b.velocity())},
            {"gravityScale", b.gravityScale},
            {"mass", b.mass}};
}
Json dump(const Collider& c) {
    return {{"shape", c.shape == ColliderShape::Box ? "box" : "circle"}, {"enabled", c.enabled}};
}
Json dump(const Sprite& s) { return {{"image", s.image}, {"color", color(s.color)}}; }
Json dump(const Text& t) { return {{"text", t.text}, {"color", color(t.color)}}; }
Json dump(const Slider& s) { return {{"value", s.value()}}; }
Json dump(const CanvasGroup& g) { return {{"alpha", g.alpha()}}; }
Json dump(const Button& b) {
    return {{"target", reference(b.target)}, {"operation", b.behaviour + "." + b.operation}};
}
Json dump(const AudioSource& a) {
    return {{"clip", a.clip},
            {"volume", a.volume},
            {"pitch", a.pitch},
            {"loop", a.loop},
            {"playing", a.isPlaying()}};
}
Json dump(const Trail& t) { return {{"enabled", t.enabled}}; }
Json dump(const Camera& c) { return {{"viewHeight", c.viewHeight}}; }

Json components(const ObjectData& d) {
    Json c = Json::object();
    forEachComponentSlot([&](const char* name, auto slot) {
        if (const auto& component = d.*slot) c[name] = dump(*component);
    });
    Json behaviours = Json::array();
    for (auto& b : d.behaviours) {
        Json fields = Json::object();
        DumpFields dump(fields);
        b->describe(dump);
        behaviours.push_back({{"type", b->type().name}, {"fields", fields}});
    }
    c["behaviours"] = behaviours;
    return c;
}

} // namespace

nlohmann::json snapshot(Engine& engine, const std::map<std::string, int>& prefs) {
    Json out;
    out["frame"] = engine.frame();
    out["time"] = engine.time();
    out["scene"] = engine.sceneName();
    Json objects = Json::array();
    World& world = engine.world();
    world.forEachInHierarchy([&](Object o, const ObjectData& d) {
        objects.push_back({{"name", d.name},
                           {"tag", d.tag},
                           {"layer", d.layer},
                           {"active", d.activeInHierarchy},
                           {"parent", reference(o.parent())},
                           {"position", vec(o.position())},
                           {"scale", vec(d.localScale)},
                           {"rotation", vec(d.localEuler)},
                           {"components", components(d)}});
    });
    out["objects"] = objects;
    Json statics = Json::object();
    for (const BehaviourType* type : allBehaviourTypes()) {
        if (!type->describeStatics) continue;
        Json fields = Json::object();
        DumpFields dump(fields);
        type->describeStatics(dump);
        statics[type->name] = fields;
    }
    out["statics"] = statics;
    out["prefs"] = prefs;
    out["log"] = engine.recorders().log.lines();
    Json services = Json::array();
    engine.recorders().record.forEach([&](const ServiceCall& c) {
        services.push_back({{"frame", c.frame},
                            {"service", c.service},
                            {"call", c.call},
                            {"argument", c.argument}});
    });
    out["services"] = services;
    out["servicesDropped"] = engine.recorders().record.dropped(); // the oldest, past the limit
    return out;
}

} // namespace hop
