/*
 * Keeps one process-wide list of behaviour types, which the lookups search and the reset walks.
 * Entries are added and not removed, so the pointers handed out stay valid. The reset passes one
 * zeroing visitor to each type's describeStatics.
 */
#include "engine/registry.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace hop {

namespace {
// A deque keeps addresses stable; behaviours keep pointers to their type.
std::deque<BehaviourType>& types() {
    // Built on the first call, so a registration made during another file's static initialisation
    // finds a ready list.
    static std::deque<BehaviourType> list;
    return list;
}
} // namespace

// The name is the lookup key, so a second type with the same name throws instead of hiding behind
// the first.
bool registerBehaviour(BehaviourType type) {
    if (findBehaviourType(type.name))
        throw std::logic_error("behaviour registered twice: " + type.name);
    types().push_back(std::move(type));
    return true;
}

const BehaviourType* findBehaviourType(std::string_view name) {
    for (const BehaviourType& t : types())
        if (t.name == name) return &t;
    return nullptr;
}

std::vector<const BehaviourType*> allBehaviourTypes() {
    std::vector<const BehaviourType*> out;
    for (const BehaviourType& t : types()) out.push_back(&t);
    // Sorting makes the order independent of the order of registration.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

} // namespace hop

namespace hop {

namespace {
// Ignores the name and the Access, so private and required fields are cleared too.
class ZeroFields final : public Fields {
public:
    void field(const char*, bool& v, Access) override { v = false; }
    void field(const char*, int& v, Access) override { v = 0; }
    void field(const char*, float& v, Access) override { v = 0; }
    void field(const char*, std::string& v, Access) override { v.clear(); }
    void field(const char*, Vec3& v, Access) override { v = {}; }
    void field(const char*, Color& v, Access) override { v = {0, 0, 0, 0}; }
    void field(const char*, Object& v, Access) override { v = {}; }
    void field(const char*, std::vector<Object>& v, Access) override { v.clear(); }
    void field(const char*, std::vector<float>& v, Access) override { v.clear(); }
};
} // namespace

void resetAllStatics() {
    ZeroFields zero;
    for (const BehaviourType* t : allBehaviourTypes())
        if (t->describeStatics) t->describeStatics(zero);
}

} // namespace hop
