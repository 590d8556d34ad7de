#pragma once
// Planted faults for the layer check's test (layer_check_test.cmake): a platform header that
// reaches into the engine and its libraries, and names engine types.

#include "engine/world.h"

#include <box2d/box2d.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace hop {

class World;

struct Gauge {
    friend class Physics;
    class SoundTracker* tracker = nullptr;
    std::vector<int> values;
    std::unique_ptr<class Scheduler> later;
};

} // namespace hop
