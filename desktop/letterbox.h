#pragma once
// Where the camera's view lands in a window of any shape, and the mapping between scene units
// and output pixels. Pure arithmetic, so it is tested without a window.

#include "platform/math.h"

namespace hop::desktop {

constexpr float kViewAspect = 9.0f / 16.0f;    // width over height
constexpr float kTallestAspect = 9.0f / 21.0f; // the narrowest a phone's screen is filled

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    constexpr bool operator==(const PixelRect&) const = default;
};

// The largest rectangle of the view's aspect that fits the output, centred; the rest of
// the output is bars.
PixelRect letterbox(int outputWidth, int outputHeight, float aspect = kViewAspect);

// The parts of the output that a notch, rounded corners or a home bar may cover, in pixels.
struct SafeArea {
    int top = 0, right = 0, bottom = 0, left = 0;
};

// What the camera shows in an output of some shape. From 9:16 to 9:21 the view fills the
// output, as wide as the scene's and taller; wider outputs show a 9:16 column, taller ones a
// 9:21 band, with a border beside it.
struct Framing {
    PixelRect column;        // where the view is drawn
    float height = 10;       // scene units from the column's bottom to its top
    float centreAbove = 0;   // scene units from the camera up to the column's middle
    float topLift = 0;       // pixels that top-anchored objects are drawn higher by
    float bottomLift = 0;    // pixels that bottom-anchored objects are drawn higher by
    float screenMiddleY = 0; // pixel row where the screen layer's origin lands
    float safeTop = 0;       // first pixel row of the column clear of the screen's top

    // `designHeight`: the camera's height at 9:16; `below`: units shown below the camera
    // (negative: the view is centred on it).
    static Framing make(int outputWidth, int outputHeight, float designHeight, float below,
                        SafeArea safe = {});
};

// Scene units to output pixels for one frame: the view centred on `centre`, `viewHeight`
// units from the bottom to the top of `viewport`.
struct ViewMapping {
    PixelRect viewport;
    float pixelsPerUnit = 1;
    Vec2 centre{};
    float middleY = 0; // pixel row that `centre` lands on: the viewport's middle unless moved

    static ViewMapping make(PixelRect viewport, float viewHeight, Vec2 centre);
    Vec2 toPixels(Vec2 scene) const;
    Vec2 toScene(Vec2 pixel) const;
    // The same scale with the origin on pixel row `middle`: screen widgets sit relative to
    // the camera, in the middle of the screen's safe area.
    ViewMapping screenRelative(float middle) const;
    ViewMapping screenRelative() const { return screenRelative(middleY); }
};

// Whether a rectangle of pixels shares any area with the viewport.
bool overlaps(PixelRect viewport, float x, float y, float w, float h);

// Window coordinates (points) to output pixels; they differ on high-density displays.
Vec2 pointsToPixels(Vec2 point, int windowWidth, int windowHeight, int outputWidth,
                    int outputHeight);

} // namespace hop::desktop
