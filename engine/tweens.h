#pragma once
// The tween service: the nine kinds of request, the keys, the easing curves and loops.

#include "platform/tween.h"

#include <memory>

namespace hop {

class World;

class TweenSystem final : public Tweens {
public:
    explicit TweenSystem(World& world);
    ~TweenSystem() override;

    void moveBy(Object target, TweenArgs args) override;
    void moveTo(Object target, TweenArgs args) override;
    void scaleBy(Object target, TweenArgs args) override;
    void scaleTo(Object target, TweenArgs args) override;
    void rotateBy(Object target, TweenArgs args) override;
    void rotateTo(Object target, TweenArgs args) override;
    void colorTo(Object target, TweenArgs args) override;
    void fadeTo(Object target, TweenArgs args) override;
    void shakePosition(Object target, TweenArgs args) override;

    // The tween phase of a frame: starts requests made this frame, advances the others.
    void advance(float frameSeconds);
    std::size_t runningCount() const;
    void clear(); // a new scene

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace hop
