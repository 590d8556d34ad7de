#pragma once
// The base of every behaviour, the one declaration of its fields and operations,
// and the registration that lets scene files name it.

#include "platform/components.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/services.h"
#include "platform/tween.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace hop {

// A timed sequence: each call runs the routine up to its next wait and returns the wait in
// seconds, or nothing once the routine has finished.
using Sequence = std::function<std::optional<float>()>;

// Who may set a field: the scene file (Public, Required) or only the code (Private).
enum class Access { Public, Required, Private };

// A behaviour lists its fields and named operations once; the scene loader, the copy of a
// template and the snapshot all walk that one list.
class Fields {
public:
    virtual ~Fields() = default;
    // Every kind does nothing by default, so a visitor overrides only the kinds it handles.
    virtual void field(const char*, bool&, Access = Access::Public) {}
    virtual void field(const char*, int&, Access = Access::Public) {}
    virtual void field(const char*, float&, Access = Access::Public) {}
    virtual void field(const char*, std::string&, Access = Access::Public) {}
    virtual void field(const char*, Vec3&, Access = Access::Public) {}
    virtual void field(const char*, Color&, Access = Access::Public) {}
    virtual void field(const char*, Object&, Access = Access::Public) {}
    virtual void field(const char*, std::vector<Object>&, Access = Access::Public) {}
    virtual void field(const char*, std::vector<float>&, Access = Access::Public) {}
    // Operations reachable by name: scheduled, started as sequences, or bound to buttons.
    virtual void operation(const char* /*name*/, const std::function<void()>& /*call*/) {}
    virtual void sequence(const char* /*name*/, const std::function<Sequence()>& /*start*/) {}
};

struct BehaviourType;
// The engine's hold on a behaviour: it binds the behaviour to its object and marks its
// creation and start calls. Declared here, defined by the engine (engine/world.cpp); no
// behaviour uses it.
struct BehaviourBinding;

class Behaviour {
public:
    virtual ~Behaviour() = default;

    // Hooks the engine calls.
    virtual void awake() {}       // inside the creation of the object (or of its copy)
    virtual void start() {}       // before the object's first frame
    virtual void update() {}      // every frame
    virtual void fixedUpdate() {} // every physics step
    virtual void onTriggerEnter(Object /*other*/) {}
    virtual void onTriggerStay(Object /*other*/) {}

    virtual void describe(Fields& fields) = 0;

    Object object() const { return object_; }
    const BehaviourType& type() const { return *type_; }

    // Runs this behaviour's operation `name` once after `delaySeconds`. An unknown name is an
    // error; the call is dropped if the object is gone by then.
    void invoke(const char* name, float delaySeconds);
    void startSequence(const char* name);

protected:
    Scene& scene() const { return *services_->scene; }
    Clock& clock() const { return *services_->clock; }
    Random& random() const { return *services_->random; }
    Input& input() const { return *services_->input; }
    Preferences& prefs() const { return *services_->prefs; }
    Tweens& tweens() const { return *services_->tweens; }
    Ads& ads() const { return *services_->ads; }
    GameService& games() const { return *services_->games; }
    WebOpener& web() const { return *services_->web; }
    Haptics& haptics() const { return *services_->haptics; }
    Log& log() const { return *services_->log; }
    const DeploymentSettings& settings() const { return *services_->settings; }

private:
    friend struct BehaviourBinding;
    Object object_;
    const BehaviourType* type_ = nullptr;
    const Services* services_ = nullptr;
    bool awoken_ = false;
    bool started_ = false;
};

// What the registry knows about one behaviour class.
struct BehaviourType {
    std::string name;
    std::function<std::unique_ptr<Behaviour>()> create;
    std::function<std::unique_ptr<Behaviour>(const Behaviour&)> clone;
    std::function<void(Fields&)> describeStatics; // class-wide fields; may be empty
    // Whether the class has its own per-frame and per-step hooks: the engine calls only those.
    bool updates = true;
    bool fixedUpdates = true;
};

// Adds a type to the registry; used by HOPLARK_BEHAVIOUR at static-initialisation time.
bool registerBehaviour(BehaviourType type);

namespace detail {
template <class T, class = void> struct HasStatics : std::false_type {};
template <class T>
struct HasStatics<T, std::void_t<decltype(T::describeStatics(std::declval<Fields&>()))>>
    : std::true_type {};

template <class T> BehaviourType makeBehaviourType(const char* name) {
    BehaviourType type;
    type.name = name;
    type.create = [] { return std::make_unique<T>(); };
    type.clone = [](const Behaviour& b) { return std::make_unique<T>(static_cast<const T&>(b)); };
    if constexpr (HasStatics<T>::value)
        type.describeStatics = [](Fields& f) { T::describeStatics(f); };
    type.updates = !std::is_same_v<decltype(&T::update), decltype(&Behaviour::update)>;
    type.fixedUpdates =
        !std::is_same_v<decltype(&T::fixedUpdate), decltype(&Behaviour::fixedUpdate)>;
    return type;
}
} // namespace detail

} // namespace hop

// Put once in the behaviour's .cpp file. A class with class-wide fields also declares
// `static void describeStatics(hop::Fields&)`.
#define HOPLARK_BEHAVIOUR(Class)                                                                   \
    static const bool hoplarkRegistered_##Class =                                                  \
        ::hop::registerBehaviour(::hop::detail::makeBehaviourType<Class>(#Class))
