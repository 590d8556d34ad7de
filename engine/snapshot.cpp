/*
 * Builds one JSON document from the engine's present state: the object hierarchy first, then
 * class-wide fields, preferences, log lines and service calls. An object's entry holds its plain
 * data and its components, each component written by the dump overload for its type. Behaviours
 * are read through a Fields visitor that stores what they describe under the field names, and the
 * same visitor serves the class-wide fields. References between objects are written as names, so
 * no handles enter the document.
 */
#include "engine/snapshot.h"

#include "engine/engine.h"
#include "engine/json_read.h"
#include "engine/registry.h"

namespace hop {

namespace {

// Objects and arrays are filled one member at a time: json's initializer lists cost the page
// several times the code.
Json vec(Vec3 v) {
    Json a = emptyArray();
    a.push_back(v.x);
    a.push_back(v.y);
    a.push_back(v.z);
    return a;
}
Json vec(Vec2 v) {
    Json a = emptyArray();
    a.push_back(v.x);
    a.push_back(v.y);
    return a;
}
Json color(Color c) {
    Json a = emptyArray();
    a.push_back(c.r);
    a.push_back(c.g);
    a.push_back(c.b);
    a.push_back(c.a);
    return a;
}

// Filled one element at a time: each of json's conversions from a container would cost the
// page its own template.
template <class List> Json array(const List& items) {
    // Starting from an explicit empty array makes an empty list come out as [] and not as null,
    // which a default Json would give.
    Json a = emptyArray();
    for (const auto& item : items) a.push_back(Json(item));
    return a;
}

// A handle that tests false becomes JSON null. Otherwise only the name is given, so two objects
// sharing a name look alike to the reader.
Json reference(Object o) {
    if (!o) return nullptr;
    return o.name();
}

// Writes into a JSON object owned by the caller, which must outlive the visitor. Fields arrive as
// mutable references, but the overloads here only read them. If two fields share a name, the later
// value replaces the earlier.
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
        Json list = emptyArray();
        for (Object o : v) list.push_back(reference(o));
        out_[n] = list;
    }
    void field(const char* n, std::vector<float>& v, Access) override { out_[n] = array(v); }

private:
    Json& out_;
};

Json dump(const Body& b) {
    // The order must match the enumerators of the body's type, whose value is the index: value 0
    // gives "dynamic". A new enumerator needs an entry here, or the index runs past the array.
    const char* types[] = {"dynamic", "kinematic", "static"};
    Json j = emptyObject();
    j["type"] = types[static_cast<int>(b.type)];
    j["velocity"] = vec(b.velocity());
    j["gravityScale"] = b.gravityScale;
    j["mass"] = b.mass;
    return j;
}
Json dump(const Collider& c) {
    Json j = emptyObject();
    // Any shape other than Box is reported as "circle".
    j["shape"] = c.shape == ColliderShape::Box ? "box" : "circle";
    j["enabled"] = c.enabled;
    return j;
}
Json dump(const Sprite& s) {
    Json j = emptyObject();
    j["image"] = s.image;
    j["color"] = color(s.color);
    return j;
}
Json dump(const Text& t) {
    Json j = emptyObject();
    j["text"] = t.text;
    j["color"] = color(t.color);
    return j;
}
Json dump(const Slider& s) {
    Json j = emptyObject();
    j["value"] = s.value();
    return j;
}
Json dump(const CanvasGroup& g) {
    Json j = emptyObject();
    j["alpha"] = g.alpha();
    return j;
}
Json dump(const Button& b) {
    Json j = emptyObject();
    j["target"] = reference(b.target);
    // The two names are joined by a dot: behaviour "Door" with operation "open" gives "Door.open".
    j["operation"] = b.behaviour + "." + b.operation;
    return j;
}
Json dump(const AudioSource& a) {
    Json j = emptyObject();
    j["clip"] = a.clip;
    j["volume"] = a.volume;
    j["pitch"] = a.pitch;
    j["loop"] = a.loop;
    j["playing"] = a.isPlaying();
    return j;
}
Json dump(const Trail& t) {
    Json j = emptyObject();
    j["enabled"] = t.enabled;
    return j;
}
Json dump(const Camera& c) {
    Json j = emptyObject();
    j["viewHeight"] = c.viewHeight;
    return j;
}

Json components(const ObjectData& d) {
    Json c = emptyObject();
    // The slot is a pointer to a member of ObjectData, so d.*slot picks the component and its type
    // picks the dump overload; a new kind of component needs an overload to compile. Empty slots
    // are skipped, so a missing key means the object has no such component.
    forEachComponentSlot([&](const char* name, auto slot) {
        if (const auto& component = d.*slot) c[name] = dump(*component);
    });
    // An array rather than an object keyed by type, so that two behaviours of the same type both
    // appear.
    Json behaviours = emptyArray();
    for (auto& b : d.behaviours) {
        Json fields = emptyObject();
        // This local hides the dump functions inside the loop. It holds a reference to fields, so
        // fields may be moved away only after describe has returned.
        DumpFields dump(fields);
        b->describe(dump);
        Json behaviour = emptyObject();
        behaviour["type"] = b->type().name;
        behaviour["fields"] = std::move(fields);
        behaviours.push_back(std::move(behaviour));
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
    Json objects = emptyArray();
    World& world = engine.world();
    world.forEachInHierarchy([&](Object o, const ObjectData& d) {
        Json object = emptyObject();
        object["name"] = d.name;
        object["tag"] = d.tag;
        object["layer"] = d.layer;
        object["active"] = d.activeInHierarchy;
        object["parent"] = reference(o.parent());
        // Position is asked of the handle, while scale and rotation are the stored local values.
        object["position"] = vec(o.position());
        object["scale"] = vec(d.localScale);
        object["rotation"] = vec(d.localEuler);
        object["components"] = components(d);
        objects.push_back(std::move(object));
    });
    out["objects"] = objects;
    Json statics = emptyObject();
    for (const BehaviourType* type : allBehaviourTypes()) {
        // A type without a describeStatics function gets no entry at all, rather than an empty
        // one.
        if (!type->describeStatics) continue;
        Json fields = emptyObject();
        DumpFields dump(fields);
        type->describeStatics(dump);
        statics[type->name] = fields;
    }
    out["statics"] = statics;
    Json prefValues = emptyObject();
    for (const auto& [key, value] : prefs) prefValues[key] = value;
    out["prefs"] = prefValues;
    out["log"] = array(engine.recorders().log.lines());
    Json services = emptyArray();
    engine.recorders().record.forEach([&](const ServiceCall& c) {
        Json call = emptyObject();
        call["frame"] = c.frame;
        call["service"] = c.service;
        call["call"] = c.call;
        call["argument"] = c.argument;
        services.push_back(std::move(call));
    });
    out["services"] = services;
    out["servicesDropped"] = engine.recorders().record.dropped(); // the oldest, past the limit
    return out;
}

} // namespace hop
