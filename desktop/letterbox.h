#pragma once
// Where the camera's 9:16 view lands in a window of any shape, and the mapping between
// scene units and output pixels. Pure arithmetic, so it is tested without a window.

#include "platform/math.h"

namespace hop::desktop {

constexpr float kViewAspect = 9.0f / 16.0f; // width over height

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    constexpr bool operator==(const PixelRect&) const = default;
};

// The largest rectangle of the view's aspect that fits the output, centred; the rest of
// the output is bars.
PixelRect letterbox(int outputWidth, int outputHeight, float aspect = kViewAspect);

// Scene units to output pixels for one frame: the view centred on `centre`, `viewHeight`
// units from the bottom to the top of `viewport`.
struct ViewMapping {
    PixelRect viewport;
    float pixelsPerUnit = 1;
    Vec2 centre{};

    static ViewMapping make(PixelRect viewport, float viewHeight, Vec2 centre);
    Vec2 toPixels(Vec2 scene) const;
    Vec2 toScene(Vec2 pixel) const;
    // The same view with its centre at the origin: screen widgets sit relative to the camera.
    ViewMapping screenRelative() const;
};

// Whether a rectangle of pixels shares any area with the viewport.
bool overlaps(PixelRect viewport, float x, float y, float w, float h);

// Window coordinates (points) to output pixels; they differ on high-density displays.
Vec2 pointsToPixels(Vec2 point, int windowWidth, int windowHeight, int outputWidth,
                    int outputHeight);

} // namespace hop::desktop
