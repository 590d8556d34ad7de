/*
 * Turns a scene file's JSON into world objects in two passes. The first builds the object tree
 * with its components and queues behaviours and button targets; the second fills in behaviour
 * fields and resolves buttons, once the names in that file are known. A reference to a template
 * builds that template's own file by the same two passes, and later references in the same load
 * get the same object. Readers report bad values through a JsonPlace and count on fail() not
 * returning. When a read throws a standard exception, prepare() releases the roots built so far
 * and throws a LoadError.
 */
#include "engine/scene_loader.h"

#include "engine/json_read.h"
#include "engine/paths.h"
#include "engine/registry.h"
#include "engine/scheduler.h"
#include "engine/world.h"

#include <algorithm>
#include <set>

namespace hop {

// Scene roots come first, then template roots, each group in the order it was built.
std::vector<Object> PreparedScene::all() const {
    std::vector<Object> out = sceneRoots;
    out.insert(out.end(), templateRoots.begin(), templateRoots.end());
    return out;
}

namespace {

// The keys buildObject accepts. A key it learns to read must be added here too, or files that use
// it are rejected.
const char* kObjectKeys[] = {"name",       "tag",        "layer",    "active",   "screen",
                             "anchor",     "anchorEase", "position", "rotation", "scale",
                             "components", "behaviours", "children"};

// Fails on the first key outside the allowed list, at that key's own place, so a misspelt key
// stops the load instead of leaving a default in force unnoticed. The caller must already know
// that j is an object, because it.key() has a meaning only there.
void checkKeys(const Json& j, const JsonPlace& at, std::initializer_list<const char*> allowed) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed) known = known || it.key() == a;
        if (!known) (at / it.key()).fail("unknown key \"" + it.key() + "\"");
    }
}

} // namespace

// Picks the reader of one component kind.
template <class T> struct ComponentKind {};

// The state has two lifetimes. The file cache and the expected assets last as long as the loader,
// while templates, created, templateRoots, templateChain, sceneDir and buttonTargets belong to one
// prepare() call and are set afresh at its start. The world and the settings are held by reference
// and the deployment by pointer, so they must outlive the loader.
struct SceneLoader::Impl {
    World& world;
    const ProjectSettings& settings;
    std::string contentDir;
    const DeploymentSettings* deployment = nullptr;
    std::map<std::string, Json> fileCache; // parsed once per process
    std::set<std::string> later;           // assets that may be missing for now
    // Per prepare() call:
    std::map<std::string, Object> templates; // by template name
    std::vector<Object> created;             // every root built, for rollback
    std::vector<Object> templateRoots;
    std::vector<std::string> templateChain; // templates being built, the outermost first

    // One per file being read, scene or template. Names are looked up only within their own file,
    // and a name maps to a list so that duplicates can be told apart from a unique match.
    struct FileContext {
        std::string file;
        std::map<std::string, std::vector<Object>> byName;
    };

    // Behaviours wait here until the file's whole object tree exists. The list pointer leads into
    // the parsed document held by fileCache, so a cached document must not be erased or replaced
    // while a load runs.
    struct PendingBehaviours {
        Object object;
        const Json* list;
        JsonPlace place;
    };

    Impl(World& w, const ProjectSettings& s, std::string dir)
        : world(w), settings(s), contentDir(std::move(dir)) {}

    // The returned reference stays valid while nested templates add more files, because a std::map
    // does not move its elements on insertion. If readJsonFile throws, nothing is inserted, and
    // the next call tries the file again.
    const Json& readCached(const std::string& path) {
        auto it = fileCache.find(path);
        if (it == fileCache.end()) it = fileCache.emplace(path, readJsonFile(path)).first;
        return it->second;
    }

    std::string sceneDir; // templates beside the scene file win over the shared ones

    // For a scene in levels/a, the template "coin" is looked for as levels/a/templates/coin.json
    // and then as scenes/templates/coin.json under the content directory. An empty sceneDir skips
    // the first step, which would otherwise look in /templates at the root of the file system.
    std::string templatePath(const std::string& name) const {
        std::string beside = sceneDir + "/templates/" + name + ".json";
        bool unreadable = false; // reported when the file is read
        if (!sceneDir.empty() && pathExists(beside, unreadable)) return beside;
        return contentDir + "/scenes/templates/" + name + ".json";
    }

    // Gives the one object built for a template name during this prepare() call, building it on
    // first use. All references to that name share it. The object may come back before its
    // behaviours are filled in, which happens when templates refer to each other in a circle.
    Object templateObject(const std::string& name, const JsonPlace& at) {
        auto it = templates.find(name);
        if (it != templates.end()) return it->second;
        // The name becomes part of a file path, so separators and the dot names are refused to
        // keep it a plain file name within the templates folder.
        bool validName = !name.empty() && name.find('/') == std::string::npos &&
                         name.find('\\') == std::string::npos && name != "." && name != "..";
        if (!validName) at.fail("bad template name \"" + name + "\"");
        std::string path = templatePath(name);
        // An unreadable file is not reported as unknown; it goes on to readCached, where the read
        // itself gives the error.
        bool unreadable = false;
        if (!pathExists(path, unreadable) && !unreadable)
            at.fail("unknown template \"" + name + "\" (no file " + path + ")");
        // A template naming another builds it there and then, one level deeper on the stack
        // each time: a chain across files is bounded as nesting within a file is.
        if (templateChain.size() >= kMaxTemplateChain)
            at.fail("templates name each other more than " + std::to_string(kMaxTemplateChain) +
                    " deep: " + templateChain.front() + " -> " + templateChain[1] + " -> ... -> " +
                    templateChain.back() + " -> " + name);
        templateChain.push_back(name);
        // Takes the name off the chain on every way out, including an exception thrown by a reader
        // below, so the chain lists just the templates still being built.
        struct Leave {
            std::vector<std::string>& chain;
            ~Leave() { chain.pop_back(); }
        } leave{templateChain};
        const Json& doc = readCached(path);
        JsonPlace root(path, "");
        root.requireObject(doc);
        checkKeys(doc, root, {"object"});
        if (!doc.contains("object")) root.fail("a template file needs an \"object\"");
        FileContext context{path, {}};
        // This list belongs to this template alone. Templates built while it is being worked
        // through fill lists of their own, so the loop below does not have its vector grow under
        // it.
        std::vector<PendingBehaviours> pending;
        Object object = buildObject(doc["object"], root / "object", Object{}, context, pending);
        world.markTemplate(object);
        created.push_back(object);
        templateRoots.push_back(object);
        templates[name] = object; // before the behaviours, so a template may name itself
        // Suppose A refers to B and B refers back to A. A is already in the map when its
        // behaviours start, so building B finds A there and the circle ends instead of recursing.
        for (auto& p : pending) applyBehaviours(p, context);
        resolveButtons(context);
        return object;
    }

    // Builds one object and, depth first, its children. It creates no templates and follows no
    // references: behaviours go to pending and button targets to buttonTargets. That is what lets
    // templateObject enter the finished tree in its map before anything can ask for it. An empty
    // parent means a root.
    Object buildObject(const Json& j, const JsonPlace& at, Object parent, FileContext& context,
                       std::vector<PendingBehaviours>& pending) {
        at.requireObject(j);
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : kObjectKeys) known = known || it.key() == k;
            if (!known) (at / it.key()).fail("unknown key \"" + it.key() + "\"");
        }
        if (!j.contains("name")) at.fail("an object needs a \"name\"");
        std::string name = (at / "name").string(j["name"]);
        Object o = world.create(name, parent);
        if (!parent) {
            world.markTemplate(o); // built outside the scene until the whole file is read
            // Recorded before the components and children are read, so a failure further down
            // still leaves the root where prepare() can release it.
            created.push_back(o);
        }
        ObjectData& d = *world.data(o);
        // Duplicate names are allowed here; they matter only when a reference asks for one of
        // them.
        context.byName[name].push_back(o);
        // An empty tag is accepted without being listed in the project settings. A layer has no
        // such exception.
        if (j.contains("tag")) {
            world.setTag(o, (at / "tag").string(j["tag"]));
            if (!d.tag.empty() && !settings.hasTag(d.tag))
                (at / "tag").fail("unknown tag \"" + d.tag + "\" (not in scenes/project.json)");
        }
        if (j.contains("layer")) {
            d.layer = (at / "layer").string(j["layer"]);
            if (settings.layerIndex(d.layer) < 0)
                (at / "layer")
                    .fail("unknown layer \"" + d.layer + "\" (not in scenes/project.json)");
        }
        if (j.contains("active")) d.activeSelf = (at / "active").boolean(j["active"]);
        if (j.contains("screen")) {
            if (parent) (at / "screen").fail("only a root object can be a screen object");
            d.screenSpace = (at / "screen").boolean(j["screen"]);
        }
        if (j.contains("anchor")) {
            std::string edge = (at / "anchor").string(j["anchor"]);
            if (edge == "top")
                d.anchor = ScreenAnchor::Top;
            else if (edge == "bottom")
                d.anchor = ScreenAnchor::Bottom;
            else
                (at / "anchor").fail("anchor must be \"top\" or \"bottom\", not \"" + edge + "\"");
        }
        if (j.contains("anchorEase")) {
            d.anchorEase = (at / "anchorEase").number(j["anchorEase"]);
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused as well.
            if (!(d.anchorEase >= 0 && d.anchorEase <= 60))
                (at / "anchorEase").fail("anchorEase must be 0 to 60 seconds");
        }
        if (j.contains("position")) d.localPosition = (at / "position").vector(j["position"]);
        // A single number is a turn about z: 90 becomes {0, 0, 90}. Anything else is read as a
        // vector.
        if (j.contains("rotation")) {
            const Json& r = j["rotation"];
            d.localEuler = r.is_number() ? Vec3{0, 0, (at / "rotation").number(r)}
                                         : (at / "rotation").vector(r);
        }
        // A single number scales all three axes, so 2 gives {2, 2, 2}. An array of two leaves
        // depth unscaled, so [2, 3] gives {2, 3, 1}; without the z of 1 the object's depth scale
        // would be whatever vector() fills in.
        if (j.contains("scale")) {
            const Json& s = j["scale"];
            if (s.is_number()) {
                float f = (at / "scale").number(s);
                d.localScale = {f, f, f};
            } else {
                Vec3 v = (at / "scale").vector(s);
                if (s.size() == 2) v.z = 1;
                d.localScale = v;
            }
        }
        // Position, rotation and scale were written straight into the data, so the world is told
        // once, after the last of them and before components and children are built.
        world.transformChanged(o);
        if (j.contains("components"))
            buildComponents(o, j["components"], at / "components", context);
        if (j.contains("behaviours")) {
            (at / "behaviours").requireArray(j["behaviours"]);
            // Only the place and a pointer to the array are kept. The single entries are checked
            // later, in applyBehaviours.
            pending.push_back({o, &j["behaviours"], at / "behaviours"});
        }
        if (j.contains("children")) {
            const Json& children = j["children"];
            (at / "children").requireArray(children);
            // Children share the context and the pending list, so names are known across the whole
            // file and behaviours are applied in the order their objects were built, parent before
            // child.
            for (std::size_t i = 0; i < children.size(); ++i)
                buildObject(children[i], at / "children" / i, o, context, pending);
        }
        return o;
    }

    // Reads every component of an object; the kinds are the ones forEachComponentSlot lists.
    void buildComponents(Object o, const Json& j, const JsonPlace& at, FileContext& context) {
        at.requireObject(j);
        ObjectData& d = *world.data(o);
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& kind = it.key();
            const Json& c = it.value();
            JsonPlace here = at / kind;
            here.requireObject(c);
            bool known = false;
            // The slot is a pointer to a member of ObjectData, and the component type is taken
            // from the smart pointer it holds. That type picks the read() overload through its
            // ComponentKind tag. The lambda is compiled for every slot, so a new slot in
            // forEachComponentSlot does not build until it has a read() overload here.
            forEachComponentSlot([&](const char* name, auto slot) {
                if (known || kind != name) return;
                known = true;
                using Component = typename std::decay_t<decltype(d.*slot)>::element_type;
                d.*slot = read(ComponentKind<Component>{}, c, here, o, context);
            });
            if (!known) here.fail("unknown component \"" + kind + "\"");
        }
        // Done once after the loop, when the audio slot has its final content.
        if (d.audio) world.trackAudio(o);
    }

    // The read() overloads share one pattern: refuse unknown keys, start from a
    // default-constructed component, and overwrite only what the file names. A missing key
    // therefore keeps the component's own default. The object and the context are passed to all of
    // them so that one call in buildComponents fits every kind, though only the button uses them.
    std::unique_ptr<Body> read(ComponentKind<Body>, const Json& c, const JsonPlace& here, Object,
                               FileContext&) {
        checkKeys(c, here, {"type", "gravityScale", "mass", "velocity"});
        auto b = std::make_unique<Body>();
        if (c.contains("type")) {
            std::string t = (here / "type").string(c["type"]);
            if (t == "dynamic")
                b->type = BodyType::Dynamic;
            else if (t == "kinematic")
                b->type = BodyType::Kinematic;
            else if (t == "static")
                b->type = BodyType::Static;
            else
                (here / "type").fail("body type must be dynamic, kinematic or static");
        }
        if (c.contains("gravityScale"))
            b->gravityScale = (here / "gravityScale").number(c["gravityScale"]);
        if (c.contains("mass")) {
            b->mass = (here / "mass").number(c["mass"]);
            // Checked only when the file gives a mass; zero is refused along with negative values.
            if (b->mass <= 0) (here / "mass").fail("mass must be above 0");
        }
        if (c.contains("velocity")) {
            Vec2 v = (here / "velocity").vector2(c["velocity"]);
            b->setVelocity(v);
        }
        return b;
    }

    std::unique_ptr<Collider> read(ComponentKind<Collider>, const Json& c, const JsonPlace& here,
                                   Object, FileContext&) {
        checkKeys(c, here, {"shape", "size", "radius", "offset", "enabled"});
        auto col = std::make_unique<Collider>();
        if (c.contains("shape")) {
            std::string s = (here / "shape").string(c["shape"]);
            if (s == "box")
                col->shape = ColliderShape::Box;
            else if (s == "circle")
                col->shape = ColliderShape::Circle;
            else
                (here / "shape").fail("collider shape must be box or circle");
        }
        if (c.contains("size")) col->size = (here / "size").vector2(c["size"]);
        if (c.contains("radius")) col->radius = (here / "radius").number(c["radius"]);
        if (c.contains("offset")) col->offset = (here / "offset").vector2(c["offset"]);
        if (c.contains("enabled")) col->enabled = (here / "enabled").boolean(c["enabled"]);
        return col;
    }

    std::unique_ptr<Sprite> read(ComponentKind<Sprite>, const Json& c, const JsonPlace& here,
                                 Object, FileContext&) {
        checkKeys(c, here, {"image", "size", "color", "order", "wraps"});
        auto s = std::make_unique<Sprite>();
        // Image, font and clip names go through assetName, so a missing file shows up while
        // loading and not when the component is first used.
        if (c.contains("image")) s->image = assetName(here / "image", c["image"]);
        if (c.contains("size")) s->size = (here / "size").vector2(c["size"]);
        if (c.contains("color")) s->color = (here / "color").color(c["color"]);
        if (c.contains("order")) s->sortingOrder = (here / "order").integer(c["order"]);
        if (c.contains("wraps")) s->wraps = (here / "wraps").boolean(c["wraps"]);
        return s;
    }

    std::unique_ptr<Text> read(ComponentKind<Text>, const Json& c, const JsonPlace& here, Object,
                               FileContext&) {
        checkKeys(c, here,
                  {"text", "font", "size", "color", "align", "order", "outline", "outlineColor",
                   "inView"});
        auto t = std::make_unique<Text>();
        if (c.contains("text")) t->text = (here / "text").string(c["text"]);
        if (c.contains("font")) t->font = assetName(here / "font", c["font"]);
        if (c.contains("size")) t->size = (here / "size").number(c["size"]);
        if (c.contains("color")) t->color = (here / "color").color(c["color"]);
        if (c.contains("align")) {
            std::string a = (here / "align").string(c["align"]);
            if (a == "left")
                t->align = TextAlign::Left;
            else if (a == "center")
                t->align = TextAlign::Center;
            else if (a == "right")
                t->align = TextAlign::Right;
            else
                (here / "align").fail("align must be left, center or right");
        }
        if (c.contains("order")) t->sortingOrder = (here / "order").integer(c["order"]);
        if (c.contains("outline")) {
            t->outline = (here / "outline").number(c["outline"]);
            // Zero is allowed; only a negative width is refused.
            if (t->outline < 0) (here / "outline").fail("outline must not be negative");
        }
        if (c.contains("outlineColor"))
            t->outlineColor = (here / "outlineColor").color(c["outlineColor"]);
        if (c.contains("inView")) t->inView = (here / "inView").boolean(c["inView"]);
        return t;
    }

    std::unique_ptr<Slider> read(ComponentKind<Slider>, const Json& c, const JsonPlace& here,
                                 Object, FileContext&) {
        checkKeys(c, here,
                  {"min", "max", "value", "size", "background", "fill", "order", "backgroundImage",
                   "fillImage"});
        auto s = std::make_unique<Slider>();
        if (c.contains("min")) s->minValue = (here / "min").number(c["min"]);
        if (c.contains("max")) s->maxValue = (here / "max").number(c["max"]);
        // Runs even if just one bound is given, comparing it with the other's default. Equal
        // bounds pass. The error is placed at max in either case.
        if (s->maxValue < s->minValue) (here / "max").fail("max is below min");
        if (c.contains("size")) s->size = (here / "size").vector2(c["size"]);
        if (c.contains("background")) s->background = (here / "background").color(c["background"]);
        if (c.contains("fill")) s->fill = (here / "fill").color(c["fill"]);
        if (c.contains("backgroundImage"))
            s->backgroundImage = assetName(here / "backgroundImage", c["backgroundImage"]);
        if (c.contains("fillImage")) s->fillImage = assetName(here / "fillImage", c["fillImage"]);
        if (c.contains("order")) s->sortingOrder = (here / "order").integer(c["order"]);
        // Set after both bounds are in place. With min 2, max 10 and no value, the slider starts
        // at 2.
        s->setValue(c.contains("value") ? (here / "value").number(c["value"]) : s->minValue);
        return s;
    }

    std::unique_ptr<CanvasGroup> read(ComponentKind<CanvasGroup>, const Json& c,
                                      const JsonPlace& here, Object, FileContext&) {
        checkKeys(c, here, {"alpha"});
        auto g = std::make_unique<CanvasGroup>();
        if (c.contains("alpha")) g->setAlpha((here / "alpha").number(c["alpha"]));
        return g;
    }

    // Reads what stands in the button itself and leaves the target for resolveButtons, since it
    // may name an object that comes later in the file or a template not yet built.
    std::unique_ptr<Button> read(ComponentKind<Button>, const Json& c, const JsonPlace& here,
                                 Object o, FileContext& context) {
        checkKeys(c, here, {"target", "behaviour", "operation", "size", "interactable"});
        auto b = std::make_unique<Button>();
        if (c.contains("size")) b->size = (here / "size").vector2(c["size"]);
        if (c.contains("interactable"))
            b->interactable = (here / "interactable").boolean(c["interactable"]);
        if (c.contains("behaviour")) b->behaviour = (here / "behaviour").string(c["behaviour"]);
        if (c.contains("operation")) b->operation = (here / "operation").string(c["operation"]);
        // The button is not attached to the object until this function has returned, so the entry
        // holds the object and the button is fetched from it later. The context pointer both
        // supplies the names and marks which file the entry belongs to. Without a target key
        // nothing is queued.
        if (c.contains("target"))
            buttonTargets.push_back({o, c["target"], here / "target", &context});
        return b;
    }

    std::unique_ptr<AudioSource> read(ComponentKind<AudioSource>, const Json& c,
                                      const JsonPlace& here, Object, FileContext&) {
        checkKeys(c, here, {"clip", "volume", "pitch", "loop", "playOnAwake", "destroyWhenDone"});
        auto a = std::make_unique<AudioSource>();
        if (c.contains("clip")) a->clip = assetName(here / "clip", c["clip"]);
        if (c.contains("volume")) a->volume = (here / "volume").number(c["volume"]);
        if (c.contains("pitch")) a->pitch = (here / "pitch").number(c["pitch"]);
        if (c.contains("loop")) a->loop = (here / "loop").boolean(c["loop"]);
        if (c.contains("playOnAwake"))
            a->playOnAwake = (here / "playOnAwake").boolean(c["playOnAwake"]);
        if (c.contains("destroyWhenDone"))
            a->destroyWhenDone = (here / "destroyWhenDone").boolean(c["destroyWhenDone"]);
        return a;
    }

    std::unique_ptr<Trail> read(ComponentKind<Trail>, const Json& c, const JsonPlace& here, Object,
                                FileContext&) {
        checkKeys(c, here, {"enabled", "time", "width", "color", "order"});
        auto t = std::make_unique<Trail>();
        if (c.contains("enabled")) t->enabled = (here / "enabled").boolean(c["enabled"]);
        if (c.contains("time")) t->time = (here / "time").number(c["time"]);
        if (c.contains("width")) t->width = (here / "width").number(c["width"]);
        if (c.contains("color")) t->color = (here / "color").color(c["color"]);
        if (c.contains("order")) t->sortingOrder = (here / "order").integer(c["order"]);
        return t;
    }

    std::unique_ptr<Camera> read(ComponentKind<Camera>, const Json& c, const JsonPlace& here,
                                 Object, FileContext&) {
        checkKeys(c, here, {"viewHeight", "background", "viewBelow"});
        auto cam = std::make_unique<Camera>();
        if (c.contains("viewHeight"))
            cam->viewHeight = (here / "viewHeight").number(c["viewHeight"]);
        // Outside the condition above, so the value that is finally in force is checked, default
        // or not.
        if (cam->viewHeight <= 0) (here / "viewHeight").fail("viewHeight must be above 0");
        if (c.contains("background"))
            cam->background = (here / "background").color(c["background"]);
        // Must follow viewHeight, which is its upper limit: with a viewHeight of 10, a viewBelow
        // of 10 passes and 12 fails.
        if (c.contains("viewBelow")) {
            cam->viewBelow = (here / "viewBelow").number(c["viewBelow"]);
            if (!(cam->viewBelow >= 0 && cam->viewBelow <= cam->viewHeight))
                (here / "viewBelow").fail("viewBelow must be 0 to viewHeight");
        }
        return cam;
    }

    // An asset named by a scene: a relative path under assets/ that stays inside it.
    std::string assetName(const JsonPlace& at, const Json& j) {
        std::string name = at.string(j);
        bool inside = !name.empty() && name[0] != '/';
        // Walks the path one segment at a time and refuses a segment that is exactly "..". So
        // "a/../b" fails at its second segment, while "..a/b" passes. The last segment ends at the
        // end of the string, where find() gives npos and min() cuts it to the size; the next start
        // then lies past the end and the loop stops. The inner at is a position in the name and
        // hides the JsonPlace.
        for (std::size_t at = 0; inside && at <= name.size();) {
            std::size_t end = std::min(name.find('/', at), name.size());
            inside = name.compare(at, end - at, "..") != 0;
            at = end + 1;
        }
        if (!inside) at.fail("asset \"" + name + "\" must be a relative path inside assets/");
        bool unreadable = false;
        // A name announced through expectLater skips the check for existence, but not the path
        // check above.
        if (!later.count(name) && !pathExists(contentDir + "/assets/" + name, unreadable))
            at.fail("missing asset file assets/" + name);
        return name;
    }

    // Holds a copy of the target's JSON, unlike PendingBehaviours. The context it points to is a
    // local variable of templateObject or prepare, so resolveButtons must take the entry out
    // before that function ends.
    struct ButtonTarget {
        Object object;
        Json target;
        JsonPlace place;
        FileContext* context;
    };
    // Shared by all files of one load: entries of an outer file can still be waiting here while a
    // template inside it is built and resolved.
    std::vector<ButtonTarget> buttonTargets;

    // Turns a JSON value into an object. Null gives an empty Object, {"template": NAME} gives the
    // shared template object, and a text names an object of the same file. Call it only after that
    // file's tree is complete, or names further down would be reported as missing.
    Object reference(const Json& j, const JsonPlace& at, FileContext& context) {
        if (j.is_null()) return {};
        if (j.is_object()) {
            checkKeys(j, at, {"template"});
            if (!j.contains("template")) at.fail("a reference object needs \"template\"");
            return templateObject((at / "template").string(j["template"]), at / "template");
        }
        std::string name = at.string(j);
        auto it = context.byName.find(name);
        if (it == context.byName.end()) at.fail("no object named \"" + name + "\" in this file");
        // Two objects named "Coin" load without complaint, but a reference to "Coin" fails, as
        // there is no telling which one is meant.
        if (it->second.size() > 1) at.fail("more than one object is named \"" + name + "\"");
        return it->second.front();
    }

    class ApplyFields;
    void applyBehaviours(PendingBehaviours& p, FileContext& context);
    void resolveButtons(FileContext& context);
};

// Fills one behaviour from its JSON entry. The behaviour's describe() calls field() for its
// members, and each overload fetches its value through take() and converts it. If take() gives
// null, the member keeps the value its constructor gave it. It holds references to the entry, its
// place and the context, so it must not outlive the loop step in applyBehaviours that makes it.
class SceneLoader::Impl::ApplyFields final : public Fields {
public:
    ApplyFields(Impl& impl, const Json& json, const JsonPlace& at, FileContext& context)
        : impl_(impl), json_(json), at_(at), context_(context) {}

    void field(const char* name, bool& v, Access a) override {
        if (const Json* j = take(name, a)) v = (at_ / name).boolean(*j);
    }
    void field(const char* name, int& v, Access a) override {
        if (const Json* j = take(name, a)) v = (at_ / name).integer(*j);
    }
    void field(const char* name, float& v, Access a) override {
        if (const Json* j = take(name, a)) v = (at_ / name).number(*j);
    }
    // Takes either a plain text or {"setting": NAME}, which is replaced by the deployment setting
    // of that name. A loader without deployment settings treats each such name as unknown and
    // fails.
    void field(const char* name, std::string& v, Access a) override {
        const Json* j = take(name, a);
        if (!j) return;
        JsonPlace here = at_ / name;
        if (!j->is_object()) {
            v = here.string(*j);
            return;
        }
        checkKeys(*j, here, {"setting"});
        if (!j->contains("setting")) here.fail("expected a text or {\"setting\": NAME}");
        std::string key = (here / "setting").string((*j)["setting"]);
        const std::string* value = impl_.deployment ? impl_.deployment->named(key) : nullptr;
        if (!value) (here / "setting").fail("no deployment setting named \"" + key + "\"");
        v = *value;
    }
    void field(const char* name, Vec3& v, Access a) override {
        if (const Json* j = take(name, a)) v = (at_ / name).vector(*j);
    }
    void field(const char* name, Color& v, Access a) override {
        if (const Json* j = take(name, a)) v = (at_ / name).color(*j);
    }
    // May build a whole template, with its behaviours and buttons, before it returns.
    void field(const char* name, Object& v, Access a) override {
        if (const Json* j = take(name, a)) v = impl_.reference(*j, at_ / name, context_);
    }
    // The list replaces the member's default content instead of adding to it. Required applies to
    // the list as a whole: take() refuses a missing or null list, but an empty one passes, and a
    // null element becomes an empty Object.
    void field(const char* name, std::vector<Object>& v, Access a) override {
        if (const Json* j = take(name, a)) {
            (at_ / name).requireArray(*j);
            v.clear();
            for (std::size_t i = 0; i < j->size(); ++i)
                v.push_back(impl_.reference((*j)[i], at_ / name / i, context_));
        }
    }
    void field(const char* name, std::vector<float>& v, Access a) override {
        if (const Json* j = take(name, a)) {
            (at_ / name).requireArray(*j);
            v.clear();
            for (std::size_t i = 0; i < j->size(); ++i)
                v.push_back((at_ / name / i).number((*j)[i]));
        }
    }

    // Must run after describe(), when used_ holds the names the behaviour asked for. A key left
    // over is a field the behaviour does not have. "type" is skipped because applyBehaviours reads
    // it; that function has also made sure it exists, which the const lookup in the message needs.
    void finish() const {
        for (auto it = json_.begin(); it != json_.end(); ++it)
            if (it.key() != "type" && !used_.count(it.key()))
                (at_ / it.key())
                    .fail("unknown field \"" + it.key() + "\" of " +
                          json_["type"].get<std::string>());
    }

private:
    // Looks up one field and enforces its Access. A missing key is an error only for Required
    // fields; a key that is present is an error for Private ones, whatever its value. A null
    // counts as missing for a Required field, and is otherwise passed on for the field's reader to
    // judge.
    const Json* take(const char* name, Access access) {
        auto it = json_.find(name);
        if (it == json_.end()) {
            if (access == Access::Required)
                at_.fail("missing required reference \"" + std::string(name) + "\"");
            return nullptr;
        }
        used_.insert(name);
        if (access == Access::Private)
            (at_ / name)
                .fail("field \"" + std::string(name) + "\" is set by the code, not the scene");
        if (access == Access::Required && it->is_null())
            (at_ / name).fail("missing required reference \"" + std::string(name) + "\"");
        return &*it;
    }

    Impl& impl_;
    const Json& json_;
    const JsonPlace& at_;
    FileContext& context_;
    std::set<std::string> used_;
};

// Creates, fills and attaches an object's behaviours in file order. A behaviour reaches the world
// only after all its fields have been read and finish() has found no stray key; if something fails
// before that, the unique_ptr destroys it.
void SceneLoader::Impl::applyBehaviours(PendingBehaviours& p, FileContext& context) {
    const Json& list = *p.list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        JsonPlace at = p.place / i;
        const Json& b = list[i];
        at.requireObject(b);
        if (!b.contains("type")) at.fail("a behaviour needs a \"type\"");
        std::string typeName = (at / "type").string(b["type"]);
        const BehaviourType* type = findBehaviourType(typeName);
        if (!type) (at / "type").fail("unknown behaviour \"" + typeName + "\"");
        std::unique_ptr<Behaviour> behaviour = type->create();
        ApplyFields apply(*this, b, at, context);
        behaviour->describe(apply);
        apply.finish();
        world.addBehaviour(p.object, std::move(behaviour), *type);
    }
}

// Sets the target of the buttons read from one file and checks what they are bound to. It runs
// after the file's behaviours and handles only entries with this context, leaving those of outer
// files for their own call.
void SceneLoader::Impl::resolveButtons(FileContext& context) {
    // The entries are moved out before any is resolved. reference() can build a template, which
    // adds to buttonTargets and removes from it again, so looping over the shared vector directly
    // would leave iterators dangling.
    std::vector<ButtonTarget> mine;
    std::erase_if(buttonTargets, [&](ButtonTarget& t) {
        if (t.context != &context) return false;
        mine.push_back(std::move(t));
        return true;
    });
    for (ButtonTarget& t : mine) {
        Button* button = t.object.button();
        button->target = reference(t.target, t.place, context);
        JsonPlace owner = t.place;
        // The bound behaviour and operation must exist, or a press would do nothing silently.
        const BehaviourType* type = findBehaviourType(button->behaviour);
        if (!type) owner.fail("button names unknown behaviour \"" + button->behaviour + "\"");
        // This instance only serves the question of which operations the class declares; it is not
        // added to the world and is destroyed at the end of the loop step.
        auto probe = type->create();
        if (!Scheduler::declares(*probe, button->operation))
            owner.fail("button names operation \"" + button->operation + "\" that " +
                       button->behaviour + " does not have");
    }
}

SceneLoader::SceneLoader(World& world, const ProjectSettings& settings, std::string contentDir,
                         const DeploymentSettings* deployment)
    : impl_(std::make_unique<Impl>(world, settings, std::move(contentDir))) {
    impl_->deployment = deployment;
}

SceneLoader::~SceneLoader() = default;

// Call this before prepare(), with the name spelt just as the scene file spells it, since the two
// are compared as plain text. Names stay listed for later loads.
void SceneLoader::expectLater(const std::string& assetName) { impl_->later.insert(assetName); }

// A name with a slash or ending in ".json" is taken as a path and returned unchanged. Otherwise
// "menu" becomes scenes/menu.json under the content directory.
std::string SceneLoader::scenePath(const std::string& nameOrPath) const {
    if (nameOrPath.find('/') != std::string::npos || nameOrPath.ends_with(".json"))
        return nameOrPath;
    return impl_->contentDir + "/scenes/" + nameOrPath + ".json";
}

// Loads one scene file with the templates it refers to and returns their roots, or throws a
// LoadError after releasing what was built. On success the roots are still marked as templates, so
// putting them into the scene is left to the caller.
PreparedScene SceneLoader::prepare(const std::string& nameOrPath) {
    Impl& m = *impl_;
    // Drops what the previous call left behind. Clearing created releases nothing: after a
    // successful load those objects belong to the scene that was returned. Templates must go
    // because the same name can mean another file for a scene in another folder.
    m.templates.clear();
    m.created.clear();
    m.templateRoots.clear();
    m.templateChain.clear();
    m.buttonTargets.clear();
    std::string path = scenePath(nameOrPath);
    m.sceneDir = parentPath(path);
    PreparedScene scene;
    scene.name = fileStem(path);
    try {
        bool unreadable = false;
        if (!pathExists(path, unreadable) && !unreadable)
            throw LoadError(path + ": no such scene file");
        const Json& doc = m.readCached(path);
        JsonPlace root(path, "");
        root.requireObject(doc);
        checkKeys(doc, root, {"objects"});
        if (!doc.contains("objects")) root.fail("a scene file needs \"objects\"");
        const Json& objects = doc["objects"];
        (root / "objects").requireArray(objects);
        Impl::FileContext context{path, {}};
        std::vector<Impl::PendingBehaviours> pending;
        for (std::size_t i = 0; i < objects.size(); ++i)
            scene.sceneRoots.push_back(
                m.buildObject(objects[i], root / "objects" / i, Object{}, context, pending));
        // All scene objects exist by now, so a behaviour can refer to an object that comes later
        // in the file.
        for (auto& p : pending) m.applyBehaviours(p, context);
        m.resolveButtons(context);
        // Copied last, because behaviours and buttons alike can cause templates to be built.
        scene.templateRoots = m.templateRoots;
    } catch (const LoadError&) {
        // The list covers scene and template roots alike, including one whose children were only
        // partly read.
        m.world.releaseNow(m.created);
        m.created.clear();
        throw;
    } catch (const std::exception& e) { // whatever else stops a read is a fault of the file
        m.world.releaseNow(m.created);
        m.created.clear();
        // Other exceptions carry no place in the file, so the scene's path is put in front of the
        // message, and callers have only LoadError to handle for a bad file.
        throw LoadError(path + ": " + e.what());
    }
    return scene;
}

} // namespace hop
