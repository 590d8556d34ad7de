#include "engine/json_read.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace hop {

Json readJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(path + ": cannot open the file");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        auto colon = what.rfind(": ");
        throw LoadError(path + ": line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ": not valid JSON (" +
                        (colon == std::string::npos ? what : what.substr(colon + 2)) + ")");
    }
}

void JsonPlace::fail(const std::string& what) const {
    throw LoadError(*file_ + ": " + (path_.empty() ? "/" : path_) + ": " + what);
}

float JsonPlace::number(const Json& j) const {
    if (!j.is_number()) fail("expected a number, found " + j.dump());
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        fail("number out of range");
    return static_cast<float>(d);
}

int JsonPlace::integer(const Json& j) const {
    if (!j.is_number_integer()) fail("expected an integer, found " + j.dump());
    auto v = j.get<long long>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        fail("integer out of range");
    return static_cast<int>(v);
}

bool JsonPlace::boolean(const Json& j) const {
    if (!j.is_boolean()) fail("expected true or false, found " + j.dump());
    return j.get<bool>();
}

std::string JsonPlace::string(const Json& j) const {
    if (!j.is_string()) fail("expected a string, found " + j.dump());
    return j.get<std::string>();
}

Vec3 JsonPlace::vector(const Json& j) const {
    if (!j.is_array() || j.size() < 2 || j.size() > 3)
        fail("expected [x, y] or [x, y, z], found " + j.dump());
    Vec3 v;
    v.x = (*this / 0).number(j[0]);
    v.y = (*this / 1).number(j[1]);
    if (j.size() == 3) v.z = (*this / 2).number(j[2]);
    return v;
}

Vec2 JsonPlace::vector2(const Json& j) const {
    if (!j.is_array() || j.size() != 2) fail("expected [x, y], found " + j.dump());
    return {(*this / 0).number(j[0]), (*this / 1).number(j[1])};
}

Color JsonPlace::color(const Json& j) const {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        auto hex = [&](std::size_t at) -> float {
            auto digit = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                fail("bad colour \"" + s + "\": expected #rrggbb or #rrggbbaa");
            };
            return static_cast<float>(digit(s[at]) * 16 + digit(s[at + 1])) / 255.0f;
        };
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#')
            fail("bad colour \"" + s + "\": expected #rrggbb or #rrggbbaa");
        return {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
    }
    if (!j.is_array() || j.size() < 3 || j.size() > 4)
        fail("expected a colour [r, g, b(, a)] or \"#rrggbb\", found " + j.dump());
    Color c;
    c.r = (*this / 0).number(j[0]);
    c.g = (*this / 1).number(j[1]);
    c.b = (*this / 2).number(j[2]);
    c.a = j.size() == 4 ? (*this / 3).number(j[3]) : 1.0f;
    return c;
}

void JsonPlace::requireObject(const Json& j) const {
    if (!j.is_object()) fail("expected an object {...}, found " + j.dump().substr(0, 60));
}

void JsonPlace::requireArray(const Json& j) const {
    if (!j.is_array()) fail("expected an array [...], found " + j.dump().substr(0, 60));
}

} // namespace hop
