#pragma once
// What the layer check lets through in a platform header (layer_check_test.cmake): platform/
// itself, the standard library, its own types and the doors it opens to the engine.

#include "platform/stray.h"

#include <string>

namespace hop {

struct Gauge;
struct BehaviourBinding;

class Meter {
    friend struct BehaviourBinding;
    Gauge* gauge = nullptr;
    std::string name;
};

} // namespace hop
