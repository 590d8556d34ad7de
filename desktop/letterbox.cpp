#include "desktop/letterbox.h"

#include <cmath>

namespace hop::desktop {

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

ViewMapping ViewMapping::make(PixelRect viewport, float viewHeight, Vec2 centre) {
    ViewMapping m;
    m.viewport = viewport;
    m.pixelsPerUnit = viewHeight > 0 ? static_cast<float>(viewport.h) / viewHeight : 1.0f;
    m.centre = centre;
    return m;
}

Vec2 ViewMapping::toPixels(Vec2 scene) const {
    float middleX = static_cast<float>(viewport.x) + static_cast<float>(viewport.w) * 0.5f;
    float middleY = static_cast<float>(viewport.y) + static_cast<float>(viewport.h) * 0.5f;
    return {middleX + (scene.x - centre.x) * pixelsPerUnit,
            middleY - (scene.y - centre.y) * pixelsPerUnit};
}

Vec2 ViewMapping::toScene(Vec2 pixel) const {
    float middleX = static_cast<float>(viewport.x) + static_cast<float>(viewport.w) * 0.5f;
    float middleY = static_cast<float>(viewport.y) + static_cast<float>(viewport.h) * 0.5f;
    return {centre.x + (pixel.x - middleX) / pixelsPerUnit,
            centre.y - (pixel.y - middleY) / pixelsPerUnit};
}

ViewMapping ViewMapping::screenRelative() const {
    ViewMapping m = *this;
    m.centre = {};
    return m;
}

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
