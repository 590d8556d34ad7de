#pragma once
// Small readers for the engine's JSON files that report faults by file and JSON path.

#include "engine/load_error.h"
#include "platform/math.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hop {

using Json = nlohmann::json;

// Empty containers made without an initializer list, as Json::object() and Json::array() are:
// json's initializer lists cost the page code of their own.
inline Json emptyObject() { return Json(Json::value_t::object); }
inline Json emptyArray() { return Json(Json::value_t::array); }

// Deeper than any file of the game (its scenes nest 9 levels), shallow enough that nothing
// that walks a value recursively can run out of stack.
constexpr int kMaxJsonDepth = 64;

// Parses a whole document. Refuses, as LoadError naming `file` and the place, text that is
// not JSON, numbers out of range, nesting deeper than kMaxJsonDepth and an object that
// names a key twice.
Json parseJson(const std::string& text, const std::string& file);

// Reads (see file_read.h) and parses a whole file; a syntax error names the line and column.
Json readJsonFile(const std::string& path);

// The same reading for text whose faults only mean it is not used (a board's answer, a file
// the game keeps for itself): a discarded value (is_discarded) in place of an error. The one
// parser of the game, so that the page carries only one.
Json parseJsonOrDiscard(const std::string& text);

// The member `key` of an object; null when `j` is not an object or has no such member. One
// function for every key, where json's value(key, Json()) is a template for each length of a
// quoted key and copies the member.
const Json& member(const Json& j, const std::string& key);

// A short form of a value or a text for messages: a 100 MB value must not make a 100 MB line.
std::string excerpt(const Json& j);
std::string excerptText(std::string_view text); // quoted

// The value of an integer of any sign that fits in a long long; nothing otherwise (also for
// 2^64 - 1, which the parser keeps as an unsigned number).
std::optional<long long> exactInteger(const Json& j);

// A place in a file. Each step holds only its own key and shares its parent, so the places
// of a deeply nested file cost memory in proportion to the depth, not its square; the full
// path is only spelled out for a message.
class JsonPlace {
public:
    JsonPlace(const std::string& file, std::string path);
    JsonPlace operator/(const std::string& key) const;
    // A key written in the code: no string made for it (each one cost the page's scene
    // loader a construction and a destruction).
    template <std::size_t N> JsonPlace operator/(const char (&key)[N]) const {
        return child(std::string_view(key, N - 1));
    }
    JsonPlace operator/(std::size_t index) const;
    [[noreturn]] void fail(const std::string& what) const;
    const std::string& file() const { return *file_; }
    std::string path() const;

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
    struct Step {
        std::shared_ptr<const Step> parent;
        std::string segment; // "/key" or "/3"
    };
    JsonPlace(const std::string* file, std::shared_ptr<const Step> step)
        : file_(file), step_(std::move(step)) {}
    JsonPlace child(std::string_view text) const;

    const std::string* file_; // the file outlives every place in it
    std::shared_ptr<const Step> step_;
};

} // namespace hop
