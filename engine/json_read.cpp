/*
 * Parses JSON text into a value and reads typed values out of it, reporting faults as LoadError
 * with the file and a place. parseJson feeds the library's events to DocumentBuilder, which
 * assembles the tree itself so that it can stop at a repeated key or excessive depth. Callers then
 * walk the tree, extending a JsonPlace with / for a key or index, and its typed reads check a
 * value before converting it. Both shorten what they quote through the helpers at the top.
 */
#include "engine/json_read.h"

#include "engine/file_read.h"

#include <cmath>
#include <limits>
#include <vector>

namespace hop {

namespace {

// Message parts stay short.
constexpr std::size_t kExcerptBytes = 60;

// Cuts at a character boundary, never inside a UTF-8 sequence.
std::string cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // With a two-byte character at offsets 59 and 60 and a limit of 60, offset 60 is a
    // continuation byte, so 59 bytes are kept. The dots come on top of the limit.
    return std::string(text.substr(0, bytes)) + "...";
}

// Dumping through Json also escapes quotes and control characters, so a newline in the text cannot
// split the message.
std::string quotedExcerpt(std::string_view text) {
    // Replaces bytes that are not UTF-8 rather than throwing in the middle of a message.
    return Json(cut(text, kExcerptBytes)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Each nesting level writes at least one character, so the recursion ends within `limit`.
void shortForm(const Json& j, std::string& out, std::size_t limit) {
    // The limit is tested before writing, so the result can run past it by a quoted string or
    // closing brackets; it bounds the work, not the exact length.
    if (out.size() > limit) return;
    if (j.is_string()) {
        out += quotedExcerpt(j.get_ref<const std::string&>());
    } else if (j.is_object() || j.is_array()) {
        bool object = j.is_object();
        out += object ? '{' : '[';
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (out.size() > limit) {
                out += ", ...";
                break;
            }
            if (!first) out += ", ";
            first = false;
            if (object) out += quotedExcerpt(it.key()) + ": ";
            shortForm(it.value(), out, limit);
        }
        out += object ? '}' : ']';
    } else {
        out += j.dump();
    }
}

// Builds the document from the parser's events, refusing what the plain parser lets pass.
class DocumentBuilder {
public:
    DocumentBuilder(const std::string& text, const std::string& file) : text_(text), file_(file) {}

    // These events return true to keep the parser going. Refusals leave by exception instead, so
    // parseJson need not look at the result of sax_parse.
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
    bool string(Json::string_t& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(emptyObject()); }
    bool start_array(std::size_t) { return open(emptyArray()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // The path in the message stops above this object, whose level still holds the previous key,
    // and the refused key is added by hand. Inserting an accepted key at once gives its value a
    // slot, null until the next event fills it.
    bool key(Json::string_t& k) {
        Level& top = levels_.back();
        if (top.value->contains(k))
            fail(pathOf(levels_.size() - 1) + "/" + cut(k, kExcerptBytes),
                 "the key " + quotedExcerpt(k) + " appears twice in one object");
        top.slot = &(*top.value)[k];
        top.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i + 1 < position && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: FAULT"
        if (auto bracket = what.find("] "); bracket != std::string::npos)
            what = what.substr(bracket + 2);
        if (what.rfind("parse error", 0) == 0)
            if (auto colon = what.find(": "); colon != std::string::npos)
                what = what.substr(colon + 2);
        throw LoadError(file_ + ": line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ": not valid JSON (" + cut(what, 160) + ")");
    }

    Json take() { return std::move(root_); }

private:
    struct Level {
        Json* value;          // the object or array being filled
        Json* slot = nullptr; // an object's: where the value of the last key goes
        std::string key;
    };

    [[noreturn]] void fail(const std::string& place, const std::string& what) const {
        throw LoadError(file_ + ": " + (place.empty() ? "/" : place) + ": " + what);
    }

    // The path of the current child of each of the first `count` levels.
    std::string pathOf(std::size_t count) const {
        std::string path;
        for (std::size_t i = 0; i < count; ++i) {
            path += '/';
            // An array's current child is its last element, because next() appends before the
            // value is stored. With an object at key "a" and inside it an array of three, the path
            // is /a/2.
            path += levels_[i].value->is_array() ? std::to_string(levels_[i].value->size() - 1)
                                                 : cut(levels_[i].key, kExcerptBytes);
        }
        return path;
    }

    // Finds where the coming value belongs: the root, the slot that key() prepared, or a null
    // newly appended to the array.
    Json* next() {
        if (levels_.empty()) return &root_;
        Level& top = levels_.back();
        if (!top.value->is_array()) return top.slot;
        top.value->push_back(nullptr);
        return &top.value->back();
    }

    bool put(Json value) {
        *next() = std::move(value);
        return true;
    }

    bool open(Json empty) {
        // Taken before the depth test so that the path in the message reaches the container being
        // refused. With 64 levels open, the 65th is the first to fail.
        Json* at = next();
        if (levels_.size() >= static_cast<std::size_t>(kMaxJsonDepth))
            fail(pathOf(levels_.size()),
                 "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        *at = std::move(empty);
        levels_.push_back(Level{at, nullptr, {}});
        return true;
    }

    bool close() {
        levels_.pop_back();
        return true;
    }

    const std::string& text_;
    const std::string& file_;
    Json root_;
    // Pointers stay valid: only the innermost container grows while its children are read.
    std::vector<Level> levels_;
};

} // namespace

Json parseJson(const std::string& text, const std::string& file) {
    DocumentBuilder builder(text, file);
    Json::sax_parse(text, &builder);
    return builder.take();
}

Json readJsonFile(const std::string& path) { return parseJson(readWholeFile(path), path); }

Json parseJsonOrDiscard(const std::string& text) {
    try {
        // The name can be empty since the message is thrown away. Only LoadError is caught;
        // running out of memory still passes through.
        return parseJson(text, "");
    } catch (const LoadError&) {
        return Json(Json::value_t::discarded);
    }
}

const Json& member(const Json& j, const std::string& key) {
    // Static, so that a reference to it can be returned. A found member is a reference into j and
    // lasts no longer than j does. A key that holds null looks the same as an absent one.
    static const Json none;
    if (!j.is_object()) return none;
    auto it = j.find(key);
    return it == j.end() ? none : *it;
}

std::string excerpt(const Json& j) {
    std::string out;
    shortForm(j, out, kExcerptBytes);
    return out;
}

std::string excerptText(std::string_view text) { return quotedExcerpt(text); }

std::optional<long long> exactInteger(const Json& j) {
    // The unsigned test comes first because is_number_integer() is true of unsigned values too,
    // and get<long long>() would turn 2^63 into a negative number.
    if (j.is_number_unsigned()) {
        auto v = j.get<Json::number_unsigned_t>();
        if (v > static_cast<Json::number_unsigned_t>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return static_cast<long long>(v);
    }
    if (j.is_number_integer()) return j.get<long long>();
    return std::nullopt;
}

JsonPlace::JsonPlace(const std::string& file, std::string path)
    : file_(&file), step_(std::make_shared<const Step>(Step{nullptr, std::move(path)})) {}

JsonPlace JsonPlace::child(std::string_view text) const {
    std::string segment;
    segment.reserve(text.size() + 1);
    segment += '/';
    segment += text;
    return {file_, std::make_shared<const Step>(Step{step_, std::move(segment)})};
}

JsonPlace JsonPlace::operator/(const std::string& key) const {
    return child(cut(key, kExcerptBytes));
}

JsonPlace JsonPlace::operator/(std::size_t index) const { return child(std::to_string(index)); }

std::string JsonPlace::path() const {
    std::vector<const std::string*> segments;
    // Steps link only towards the root, so the segments are gathered from the end and joined in
    // reverse.
    for (const Step* s = step_.get(); s; s = s->parent.get()) segments.push_back(&s->segment);
    std::string path;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) path += **it;
    return path;
}

void JsonPlace::fail(const std::string& what) const {
    std::string place = path();
    // A last guard for messages that quote a whole key or value of the file.
    throw LoadError(*file_ + ": " + (place.empty() ? "/" : place) + ": " + cut(what, 400));
}

float JsonPlace::number(const Json& j) const {
    if (!j.is_number()) fail("expected a number, found " + excerpt(j));
    double d = j.get<double>();
    // Tested as a double, before narrowing: 1e39 is finite here but exceeds the largest float.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        fail("number out of range");
    return static_cast<float>(d);
}

int JsonPlace::integer(const Json& j) const {
    // A number written 3.0 is stored as floating point, so it is refused here, not converted.
    if (!j.is_number_integer()) fail("expected an integer, found " + excerpt(j));
    auto v = exactInteger(j);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        fail("integer out of range");
    return static_cast<int>(*v);
}

bool JsonPlace::boolean(const Json& j) const {
    if (!j.is_boolean()) fail("expected true or false, found " + excerpt(j));
    return j.get<bool>();
}

std::string JsonPlace::string(const Json& j) const {
    if (!j.is_string()) fail("expected a string, found " + excerpt(j));
    return j.get<std::string>();
}

Vec3 JsonPlace::vector(const Json& j) const {
    if (!j.is_array() || j.size() < 2 || j.size() > 3)
        fail("expected [x, y] or [x, y, z], found " + excerpt(j));
    Vec3 v;
    v.x = (*this / 0).number(j[0]);
    v.y = (*this / 1).number(j[1]);
    if (j.size() == 3) v.z = (*this / 2).number(j[2]);
    return v;
}

Vec2 JsonPlace::vector2(const Json& j) const {
    if (!j.is_array() || j.size() != 2) fail("expected [x, y], found " + excerpt(j));
    return {(*this / 0).number(j[0]), (*this / 1).number(j[1])};
}

Color JsonPlace::color(const Json& j) const {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        auto bad = [&] {
            fail("bad colour " + excerptText(s) + ": expected #rrggbb or #rrggbbaa");
        };
        auto hex = [&](std::size_t at) -> float {
            auto digit = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                bad();
                return 0;
            };
            // In #ff8000 red is 255 / 255 = 1, green is 128 / 255, about 0.502, and blue is 0.
            return static_cast<float>(digit(s[at]) * 16 + digit(s[at + 1])) / 255.0f;
        };
        // Checked before hex() reads, so that at + 1 stays inside the string; bad() throws, so
        // nothing below runs on a wrong length.
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') bad();
        return {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
    }
    if (!j.is_array() || j.size() < 3 || j.size() > 4)
        fail("expected a colour [r, g, b(, a)] or \"#rrggbb\", found " + excerpt(j));
    Color c;
    // Array components are taken as they are: unlike the hex form, nothing here holds them to
    // 0..1.
    c.r = (*this / 0).number(j[0]);
    c.g = (*this / 1).number(j[1]);
    c.b = (*this / 2).number(j[2]);
    c.a = j.size() == 4 ? (*this / 3).number(j[3]) : 1.0f;
    return c;
}

void JsonPlace::requireObject(const Json& j) const {
    if (!j.is_object()) fail("expected an object {...}, found " + excerpt(j));
}

void JsonPlace::requireArray(const Json& j) const {
    if (!j.is_array()) fail("expected an array [...], found " + excerpt(j));
}

} // namespace hop
