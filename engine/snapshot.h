#pragma once
// The inspector's view of the engine: one JSON document with every object, every field,
// the class-wide fields, preferences, log and recorded service calls.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace hop {

class Engine;

// `prefs` is given by the caller: the store behind the Preferences interface knows its keys.
nlohmann::json snapshot(Engine& engine, const std::map<std::string, int>& prefs);

} // namespace hop
