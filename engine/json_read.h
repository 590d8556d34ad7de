#pragma once
// Small readers for the engine's JSON files that report faults by file and JSON path.

#include "engine/load_error.h"
#include "platform/math.h"

#include <nlohmann/json.hpp>

#include <string>

namespace hop {

using Json = nlohmann::json;

// Reads and parses a whole file; a parse error names the line and column.
Json readJsonFile(const std::string& path);

class JsonPlace {
public:
    JsonPlace(const std::string& file, std::string path) : file_(&file), path_(std::move(path)) {}
    JsonPlace operator/(const std::string& key) const { return {*file_, path_ + "/" + key}; }
    JsonPlace operator/(std::size_t index) const {
        return {*file_, path_ + "/" + std::to_string(index)};
    }
    [[noreturn]] void fail(const std::string& what) const;
    const std::string& file() const { return *file_; }
    const std::string& path() const { return path_; }

    // Typed reads of a value at this place.
    float number(const Json& j) const;
    int integer(const Json& j) const;
    bool boolean(const Json& j) const;
    std::string string(const Json& j) const;
    Vec3 vector(const Json& j) const; // [x, y] or [x, y, z]
    Vec2 vector2(const Json& j) const;
    Color color(const Json& j) const; // [r, g, b(, a)] or "#rrggbb(aa)"
    void requireObject(const Json& j) const;
    void requireArray(const Json& j) const;

private:
    const std::string* file_; // the file outlives every place in it
    std::string path_;
};

} // namespace hop
