/*
 * Carries a behaviour's tween request to whatever implements Tweens. The implicit TweenValue
 * constructors let one brace list mix numbers, strings, vectors and colours. The keys travel as
 * plain list entries: nothing here checks names, order or duplicates.
 */
#pragma once
// Tween requests: a kind plus a set of keys, as in
//   tweens().moveBy(obj, {{"y", 15}, {"time", 0.6}, {"easetype", "linear"}});

#include "platform/math.h"
#include "platform/object.h"

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace hop {

class TweenValue {
public:
    using Storage = std::variant<float, std::string, Vec3, Color>;
    // Needed beside the float and double overloads: without it an integer such as 15 would fit
    // both equally well and not compile.
    TweenValue(int v) : value_(static_cast<float>(v)) {}
    TweenValue(float v) : value_(v) {}
    TweenValue(double v) : value_(static_cast<float>(v)) {}
    // A string literal in a brace list relies on this overload, as C++ allows just one
    // user-defined conversion on the way. The pointer must not be null.
    TweenValue(const char* v) : value_(std::string(v)) {}
    TweenValue(std::string v) : value_(std::move(v)) {}
    TweenValue(Vec3 v) : value_(v) {}
    TweenValue(Color v) : value_(v) {}
    const Storage& storage() const { return value_; }
    bool operator==(const TweenValue&) const = default;

private:
    Storage value_;
};

struct TweenKey {
    std::string key;
    TweenValue value;
    bool operator==(const TweenKey&) const = default;
};

using TweenArgs = std::vector<TweenKey>;

class Tweens {
public:
    virtual ~Tweens() = default;
    virtual void moveBy(Object target, TweenArgs args) = 0;
    virtual void moveTo(Object target, TweenArgs args) = 0;
    virtual void scaleBy(Object target, TweenArgs args) = 0;
    virtual void scaleTo(Object target, TweenArgs args) = 0;
    virtual void rotateBy(Object target, TweenArgs args) = 0;
    virtual void rotateTo(Object target, TweenArgs args) = 0;
    virtual void colorTo(Object target, TweenArgs args) = 0;
    virtual void fadeTo(Object target, TweenArgs args) = 0;
    virtual void shakePosition(Object target, TweenArgs args) = 0;
};

} // namespace hop
