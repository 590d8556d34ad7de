#pragma once
// Every behaviour class the program links, by the name scene files use.

#include "platform/behaviour.h"

#include <string_view>
#include <vector>

namespace hop {

const BehaviourType* findBehaviourType(std::string_view name);
std::vector<const BehaviourType*> allBehaviourTypes(); // sorted by name

} // namespace hop

namespace hop {
// Sets every class-wide field of every behaviour to zero, false or empty, as at launch.
// Tests use it so that each starts from a fresh process's state.
void resetAllStatics();
} // namespace hop
