#include "engine/project_settings.h"

#include "engine/load_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace hop {

int ProjectSettings::layerIndex(const std::string& name) const {
    auto it = std::find(layers.begin(), layers.end(), name);
    return it == layers.end() ? -1 : static_cast<int>(it - layers.begin());
}

bool ProjectSettings::layersMeet(const std::string& a, const std::string& b) const {
    int i = layerIndex(a), j = layerIndex(b);
    if (i < 0 || j < 0) return false;
    auto row = static_cast<std::size_t>(i), column = static_cast<std::size_t>(j);
    return row < meets.size() && column < meets[row].size() && meets[row][column];
}

bool ProjectSettings::hasTag(const std::string& tag) const {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

namespace {

using nlohmann::json;

// Reads one settings file; every fault names the file and the place in it.
class SettingsReader {
public:
    explicit SettingsReader(std::string file) : file_(std::move(file)) {}

    ProjectSettings read(const json& root) const;
    json parse() const;

private:
    [[noreturn]] void fail(const std::string& path, const std::string& fault) const {
        throw LoadError(file_ + ": " + path + ": " + fault);
    }
    std::vector<std::string> names(const json& value, const std::string& path) const;
    Vec2 vector2(const json& value, const std::string& path) const;
    float positive(const json& value, const std::string& path) const;
    std::vector<std::vector<bool>> matrix(const json& value, const std::string& path,
                                          const ProjectSettings& settings) const;

    std::string file_;
};

json SettingsReader::parse() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) fail("$", "cannot open the file");
    try {
        return json::parse(in);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        auto cut = what.find("] ");
        fail("$", "not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
    }
}

// A list of distinct, non-empty names.
std::vector<std::string> SettingsReader::names(const json& value, const std::string& path) const {
    if (!value.is_array()) fail(path, "expected an array of strings");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::string at = path + "[" + std::to_string(i) + "]";
        if (!value[i].is_string()) fail(at, "expected a string");
        const auto& name = value[i].get_ref<const std::string&>();
        if (name.empty()) fail(at, "empty name");
        if (std::find(out.begin(), out.end(), name) != out.end())
            fail(at, "\"" + name + "\" is listed twice");
        out.push_back(name);
    }
    return out;
}

Vec2 SettingsReader::vector2(const json& value, const std::string& path) const {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        fail(path, "expected [x, y]");
    return {value[0].get<float>(), value[1].get<float>()};
}

float SettingsReader::positive(const json& value, const std::string& path) const {
    if (!value.is_number()) fail(path, "expected a number");
    float v = value.get<float>();
    if (!(v > 0)) fail(path, "must be greater than 0");
    return v;
}

// {"Layer": ["Other", ...]}: a listed pair meets both ways; layers left out meet nothing.
std::vector<std::vector<bool>> SettingsReader::matrix(const json& value, const std::string& path,
                                                      const ProjectSettings& settings) const {
    if (!value.is_object()) fail(path, "expected an object of layer lists");
    std::size_t count = settings.layers.size();
    std::vector<std::vector<bool>> meets(count, std::vector<bool>(count, false));
    for (const auto& [layer, others] : value.items()) {
        std::string at = path + "." + layer;
        int i = settings.layerIndex(layer);
        if (i < 0) fail(at, "unknown layer \"" + layer + "\"");
        std::vector<std::string> list = names(others, at);
        for (std::size_t k = 0; k < list.size(); ++k) {
            int j = settings.layerIndex(list[k]);
            if (j < 0)
                fail(at + "[" + std::to_string(k) + "]", "unknown layer \"" + list[k] + "\"");
            meets[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
            meets[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = true;
        }
    }
    return meets;
}

ProjectSettings SettingsReader::read(const json& root) const {
    if (!root.is_object()) fail("$", "expected an object");
    for (const auto& [key, value] : root.items()) {
        (void)value;
        if (key != "tags" && key != "layers" && key != "layerMatrix" && key != "gravity" &&
            key != "physicsStep")
            fail("$." + key, "unknown key");
    }
    ProjectSettings settings;
    settings.layers = {"Default"};
    if (root.contains("tags")) settings.tags = names(root["tags"], "$.tags");
    if (root.contains("layers")) {
        settings.layers = names(root["layers"], "$.layers");
        if (settings.layers.empty() || settings.layers.front() != "Default")
            fail("$.layers", "the first layer must be \"Default\"");
    }
    std::size_t count = settings.layers.size();
    settings.meets.assign(count, std::vector<bool>(count, true));
    if (root.contains("layerMatrix"))
        settings.meets = matrix(root["layerMatrix"], "$.layerMatrix", settings);
    if (root.contains("gravity")) settings.gravity = vector2(root["gravity"], "$.gravity");
    if (root.contains("physicsStep"))
        settings.physicsStep = positive(root["physicsStep"], "$.physicsStep");
    return settings;
}

} // namespace

ProjectSettings loadProjectSettings(const std::string& path) {
    SettingsReader reader(path);
    return reader.read(reader.parse());
}

} // namespace hop
