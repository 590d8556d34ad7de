/*
 * Fits the camera's view into an output of a given shape and converts between scene units, with y
 * up, and output pixels, with y down. Framing::make picks the column and its height in units;
 * ViewMapping::make takes those with a centre, and its two conversions undo each other.
 */
#include "desktop/letterbox.h"

#include <algorithm>
#include <cmath>

namespace hop::desktop {

// An output of 1920x1080 at 9:16 gives a height of 1080, a width of 607.5 rounded to 608, and x =
// (1920 - 608) / 2 = 656.
PixelRect letterbox(int outputWidth, int outputHeight, float aspect) {
    if (outputWidth <= 0 || outputHeight <= 0) return {};
    PixelRect r;
    if (static_cast<float>(outputWidth) > static_cast<float>(outputHeight) * aspect) {
        r.h = outputHeight; // wider than the view: bars left and right
        r.w = static_cast<int>(std::lround(static_cast<float>(outputHeight) * aspect));
    } else {
        r.w = outputWidth; // taller than the view: bars above and below
        r.h = static_cast<int>(std::lround(static_cast<float>(outputWidth) / aspect));
    }
    if (r.w > outputWidth) r.w = outputWidth;
    if (r.h > outputHeight) r.h = outputHeight;
    r.x = (outputWidth - r.w) / 2;
    r.y = (outputHeight - r.h) / 2;
    return r;
}

Framing Framing::make(int outputWidth, int outputHeight, float designHeight, float below,
                      SafeArea safe) {
    Framing f;
    // An empty output or design keeps the defaults: an empty column 10 units high, with no lifts.
    if (outputWidth <= 0 || outputHeight <= 0 || designHeight <= 0) return f;
    float w = static_cast<float>(outputWidth), h = static_cast<float>(outputHeight);
    if (w > h * kViewAspect) {
        f.column = letterbox(outputWidth, outputHeight); // the 9:16 column, as ever
        f.height = designHeight;
    } else {
        // At 1080x2160 the whole output is used, and a design 10 units high becomes 10 * 9/16 *
        // 2160/1080 = 11.25 units at 192 pixels per unit. The width stays 5.625 units, as in the
        // design.
        f.column = h * kTallestAspect < w ? PixelRect{0, 0, outputWidth, outputHeight}
                                          : letterbox(outputWidth, outputHeight, kTallestAspect);
        // As wide as the design: the extra height is extra world.
        f.height = designHeight * kViewAspect * static_cast<float>(f.column.h) /
                   static_cast<float>(std::max(1, f.column.w));
    }
    f.centreAbove = below < 0 ? 0 : f.height * 0.5f - below;
    float ppu = static_cast<float>(f.column.h) / f.height;
    float top = static_cast<float>(f.column.y);
    float bottom = static_cast<float>(f.column.y + f.column.h);
    // Safe insets count from the output's edges, so a bar that already covers the inset adds
    // nothing: the column's own edge wins.
    float safeTop = std::max(top, static_cast<float>(safe.top));
    float safeBottom = std::min(bottom, h - static_cast<float>(safe.bottom));
    // The design's top edge, where the 9:16 view would end, drawn at the safe top.
    float designTopY = top + (f.height * 0.5f + f.centreAbove - designHeight * 0.5f) * ppu;
    // With that 1080x2160 view centred on the camera, the design's top is 0.625 units, or 120
    // pixels, below the column's top. A safe top of 60 leaves a lift of 60.
    f.topLift = designTopY - safeTop;
    f.bottomLift = bottom - safeBottom;
    f.screenMiddleY = (safeTop + safeBottom) * 0.5f;
    f.safeTop = safeTop;
    return f;
}

ViewMapping ViewMapping::make(PixelRect viewport, float viewHeight, Vec2 centre) {
    ViewMapping m;
    m.viewport = viewport;
    m.pixelsPerUnit = viewHeight > 0 ? static_cast<float>(viewport.h) / viewHeight : 1.0f;
    m.centre = centre;
    m.middleY = static_cast<float>(viewport.y) + static_cast<float>(viewport.h) * 0.5f;
    return m;
}

Vec2 ViewMapping::toPixels(Vec2 scene) const {
    float middleX = static_cast<float>(viewport.x) + static_cast<float>(viewport.w) * 0.5f;
    return {middleX + (scene.x - centre.x) * pixelsPerUnit,
            middleY - (scene.y - centre.y) * pixelsPerUnit};
}

Vec2 ViewMapping::toScene(Vec2 pixel) const {
    float middleX = static_cast<float>(viewport.x) + static_cast<float>(viewport.w) * 0.5f;
    return {centre.x + (pixel.x - middleX) / pixelsPerUnit,
            centre.y - (pixel.y - middleY) / pixelsPerUnit};
}

ViewMapping ViewMapping::screenRelative(float middle) const {
    ViewMapping m = *this;
    m.centre = {};
    // Only the origin moves; the viewport stays, so a clip or visibility test on it holds for both
    // mappings.
    m.middleY = middle;
    return m;
}

// The comparisons are strict: rectangles that merely touch along an edge do not overlap.
bool overlaps(PixelRect viewport, float x, float y, float w, float h) {
    return x < static_cast<float>(viewport.x + viewport.w) &&
           x + w > static_cast<float>(viewport.x) &&
           y < static_cast<float>(viewport.y + viewport.h) &&
           y + h > static_cast<float>(viewport.y);
}

Vec2 pointsToPixels(Vec2 point, int windowWidth, int windowHeight, int outputWidth,
                    int outputHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return point;
    return {point.x * static_cast<float>(outputWidth) / static_cast<float>(windowWidth),
            point.y * static_cast<float>(outputHeight) / static_cast<float>(windowHeight)};
}

} // namespace hop::desktop
