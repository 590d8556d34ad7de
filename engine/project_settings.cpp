/*
 * Turns the project's JSON file into a ProjectSettings and answers lookups by name on the result.
 * Loading parses the file, refuses unknown top-level keys and then reads each setting, with a
 * JsonPlace passed along so that a fault can name its place. Layers are read before the layer
 * matrix, whose names become indexes into them. A setting left out of the file keeps its default.
 */
#include "engine/project_settings.h"

#include "engine/json_read.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace hop {

// The index is the position in the list, and also the row and column in meets: with layers Default
// and Ball, "Ball" gives 1.
int ProjectSettings::layerIndex(const std::string& name) const {
    auto it = std::find(layers.begin(), layers.end(), name);
    return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

bool ProjectSettings::layersMeet(const std::string& a, const std::string& b) const {
    int i = layerIndex(a), j = layerIndex(b);
    if (i < 0 || j < 0) return false;
    auto row = static_cast<std::size_t>(i), column = static_cast<std::size_t>(j);
    // The sizes are checked because meets can be smaller than layers: in a ProjectSettings filled
    // by hand it starts empty, and then no layers meet.
    return row < meets.size() && column < meets[row].size() && meets[row][column];
}

bool ProjectSettings::hasTag(const std::string& tag) const {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

namespace {

// A new setting needs its name here as well as its reading in readSettings, or files that use it
// are refused.
const char* const kKeys[] = {"tags", "layers", "layerMatrix", "gravity", "physicsStep"};

// A misspelt key such as "physicStep" stops the load instead of quietly leaving the default in
// force.
void checkKeys(const Json& root, const JsonPlace& at) {
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string& key = it.key();
        bool known = std::find_if(std::begin(kKeys), std::end(kKeys),
                                  [&](const char* k) { return key == k; }) != std::end(kKeys);
        if (!known) (at / key).fail("unknown key \"" + key + "\"");
    }
}

// A list of distinct, non-empty names.
std::vector<std::string> names(const Json& value, const JsonPlace& at) {
    at.requireArray(value);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::string name = (at / i).string(value[i]);
        if (name.empty()) (at / i).fail("empty name");
        if (std::find(out.begin(), out.end(), name) != out.end())
            (at / i).fail("\"" + name + "\" is listed twice");
        out.push_back(std::move(name));
    }
    return out;
}

float physicsStep(const Json& value, const JsonPlace& at) {
    float v = at.number(value);
    // Written as a negation so that NaN fails too; v <= 0 would let it through.
    if (!(v > 0)) at.fail("must be greater than 0");
    if (v < kMinPhysicsStep) {
        char least[32];
        // %g gives the limit as 0.001, where std::to_string would print 0.001000.
        std::snprintf(least, sizeof least, "%g", static_cast<double>(kMinPhysicsStep));
        at.fail(std::string("must be at least ") + least + " s: a shorter step stalls the game");
    }
    return v;
}

// {"Layer": ["Other", ...]}: a listed pair meets both ways; layers left out meet nothing.
std::vector<std::vector<bool>> layerMatrix(const Json& value, const JsonPlace& at,
                                           const ProjectSettings& settings) {
    at.requireObject(value);
    std::size_t count = settings.layers.size();
    std::vector<std::vector<bool>> meets(count, std::vector<bool>(count, false));
    for (const auto& [layer, others] : value.items()) {
        JsonPlace here = at / layer;
        int i = settings.layerIndex(layer);
        if (i < 0) here.fail("unknown layer \"" + layer + "\"");
        // names also refuses an empty or repeated entry within one layer's list.
        std::vector<std::string> list = names(others, here);
        for (std::size_t k = 0; k < list.size(); ++k) {
            int j = settings.layerIndex(list[k]);
            if (j < 0) (here / k).fail("unknown layer \"" + list[k] + "\"");
            // {"Default": ["Ball"]} sets [0][1] and [1][0] but leaves [0][0] false: a layer meets
            // itself only if it is listed under its own name.
            meets[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
            meets[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = true;
        }
    }
    return meets;
}

ProjectSettings readSettings(const Json& root, const JsonPlace& at) {
    at.requireObject(root);
    checkKeys(root, at);
    ProjectSettings settings;
    // Stands when the file has no "layers"; a list in the file replaces it whole and so must name
    // Default itself.
    settings.layers = {"Default"};
    if (root.contains("tags")) settings.tags = names(root["tags"], at / "tags");
    if (root.contains("layers")) {
        settings.layers = names(root["layers"], at / "layers");
        if (settings.layers.empty() || settings.layers.front() != "Default")
            (at / "layers").fail("the first layer must be \"Default\"");
    }
    std::size_t count = settings.layers.size();
    // Without a matrix every layer meets every other and itself. Giving one, even an empty object,
    // starts again from nothing meeting.
    settings.meets.assign(count, std::vector<bool>(count, true));
    if (root.contains("layerMatrix"))
        settings.meets = layerMatrix(root["layerMatrix"], at / "layerMatrix", settings);
    if (root.contains("gravity")) settings.gravity = (at / "gravity").vector2(root["gravity"]);
    if (root.contains("physicsStep"))
        settings.physicsStep = physicsStep(root["physicsStep"], at / "physicsStep");
    return settings;
}

} // namespace

ProjectSettings loadProjectSettings(const std::string& path) {
    return readSettings(readJsonFile(path), JsonPlace(path, ""));
}

} // namespace hop
