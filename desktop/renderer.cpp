/*
 * Draws one frame of the scene through SDL. Each draw() settles the camera and the pixel mappings,
 * then walks the object tree: visit() carries inherited placement down to the children and
 * collect() turns what an object shows into items and button areas. The items are sorted by order
 * and drawn inside the column, and the border comes last. Trail and anchor histories live from
 * frame to frame, keyed by object, and are dropped once the walk no longer reaches their object.
 * The mappings must be set before the walk, since collecting and drawing both read them.
 */
#include "desktop/renderer.h"

#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "engine/console.h"
#include "engine/engine.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace hop::desktop {

namespace {

// The page's colour beside the column, and the line along its edge.
constexpr Color kBorderFill{11 / 255.0f, 42 / 255.0f, 54 / 255.0f, 1};
constexpr Color kBorderLine{18 / 255.0f, 73 / 255.0f, 90 / 255.0f, 1};

// Values outside 0 to 1 are clamped before rounding, so the cast to a byte cannot wrap: 0.5 gives
// 128 and 1.2 gives 255.
Uint8 channel(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

SDL_Color toSdl(Color c, float alpha) {
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a * alpha)};
}

void setDrawColor(SDL_Renderer* r, Color c, float alpha) {
    SDL_Color s = toSdl(c, alpha);
    SDL_SetRenderDrawColor(r, s.r, s.g, s.b, s.a);
}

// The sorting order of what an object draws, for telling which button is on top.
int drawOrder(const ObjectData& d) {
    // The first part found decides, in this order, even when the object draws several parts at
    // different orders. A trail does not count.
    if (d.sprite) return d.sprite->sortingOrder;
    if (d.text) return d.text->sortingOrder;
    if (d.slider) return d.slider->sortingOrder;
    return 0;
}

// The generation is part of the key, so a later object that takes over the same index does not
// inherit a trail or an ease begun by the earlier one.
std::pair<std::uint32_t, std::uint32_t> keyOf(Object o) { return {o.index(), o.generation()}; }

} // namespace

Renderer::Renderer(SDL_Renderer* renderer, Engine& engine, TextureLibrary& textures,
                   TextCache& texts)
    : renderer_(renderer), engine_(engine), textures_(textures), texts_(texts) {}

Object Renderer::findCamera() const {
    Object found;
    engine_.world().forEachInHierarchy([&](Object o, const ObjectData& d) {
        // The walk has no early exit here, so the test on `found` keeps the first active camera in
        // hierarchy order. The result is a null object when there is none.
        if (!found && d.camera && d.activeInHierarchy) found = o;
    });
    return found;
}

void Renderer::draw(float fraction, int stepsTaken) {
    World& world = engine_.world();
    Object camera = findCamera();
    // A different camera starts a fresh track. Without the reset, a switch between two cameras at
    // most 2 units apart would be drawn as a glide from one to the other.
    if (!(camera == camera_)) {
        camera_ = camera;
        cameraTrack_.reset();
    }
    Vec3 cameraNow = world.worldPosition(camera);
    cameraTrack_.record(cameraNow, stepsTaken);
    Vec3 cameraDrawn = camera ? cameraTrack_.at(fraction) : Vec3{};
    // How far the drawn camera is from its simulated place. If the last step took it from y = 4 to
    // y = 5, a fraction of 0.25 draws it at 4.25 and the offset is -0.75; visit() gives the same
    // offset to the camera's children.
    cameraOffset_ = cameraDrawn - cameraNow;
    const Camera* view = camera.camera();
    designHeight_ = view ? view->viewHeight : 10.0f;
    // Without a camera, the negative value makes Framing centre the view.
    float below = view ? view->viewBelow : -1.0f;
    Color background = view ? view->background : Color{0, 0, 0, 1};

    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    framing_ = Framing::make(width, height, designHeight_, below, safe_);
    PixelRect viewport = framing_.column;
    // The camera itself need not be in the middle of the column, so the mapping is centred
    // `centreAbove` units higher than the drawn camera.
    mapping_ = ViewMapping::make(viewport, framing_.height,
                                 {cameraDrawn.x, cameraDrawn.y + framing_.centreAbove});
    screenMapping_ = mapping_.screenRelative(framing_.screenMiddleY);

    Object left = world.findWithTag("L_HorizReset"), right = world.findWithTag("R_HorizReset");
    // The distance in scene units between the two tagged objects. Zero, when either is absent,
    // turns off the wrapped copies in drawSprite().
    wrapSpan_ = left && right ? world.worldPosition(right).x - world.worldPosition(left).x : 0;

    items_.clear();
    buttons_.clear();
    // The histories are marked and swept: the flags are cleared here, the walk sets them again for
    // the objects it reaches, and the entries still unmarked are erased below. An object that is
    // hidden or gone for one frame therefore loses its trail and restarts its ease.
    for (auto& [key, history] : trails_) history.seen = false;
    for (auto& [key, ease] : anchorSince_) ease.seen = false;
    for (std::uint32_t root : world.roots()) visit(root, Node{}, fraction);
    std::erase_if(trails_, [](const auto& entry) { return !entry.second.seen; });
    std::erase_if(anchorSince_, [](const auto& entry) { return !entry.second.seen; });
    // The sort must be stable: items of equal order stay in hierarchy order, so the later one is
    // drawn on top. buttonAt() settles ties the same way, which keeps presses in line with the
    // picture.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.order < b.order; });

    SDL_RenderSetClipRect(renderer_, nullptr);
    setDrawColor(renderer_, kBorderFill, 1); // beside the column: the page's own colour
    SDL_RenderClear(renderer_);
    SDL_Rect clip{viewport.x, viewport.y, viewport.w, viewport.h};
    SDL_RenderSetClipRect(renderer_, &clip);
    setDrawColor(renderer_, background, 1);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE); // a plain fill: no blending
    SDL_RenderFillRect(renderer_, &clip);
    // Blending stays on for the items, because slider rectangles and trails have no texture and so
    // use the renderer's own blend mode.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // The screen's widgets were laid out for the 9:16 view: what lies beyond it, such as the
    // title panel slid away, stays hidden on a taller screen; only backdrops reach further.
    float half = designHeight_ * 0.5f * mapping_.pixelsPerUnit;
    // At 1080x2160, with a design of 10 units, 192 pixels per unit and the screen's middle at row
    // 1080, half is 960 and the box runs from row 120 to row 2040.
    int boxTop = static_cast<int>(std::lround(framing_.screenMiddleY - half));
    int boxBottom = static_cast<int>(std::lround(framing_.screenMiddleY + half));
    SDL_Rect box{viewport.x, std::max(viewport.y, boxTop), viewport.w,
                 std::min(viewport.y + viewport.h, boxBottom) - std::max(viewport.y, boxTop)};
    bool boxed = false;
    for (const Item& item : items_) {
        // An item stretched past the design's height needs the whole column, so it is left out of
        // the box. The clip is changed only where neighbouring items differ, which saves calls on
        // long runs.
        bool inBox = item.screen && item.stretch == 1.0f;
        if (inBox != boxed) SDL_RenderSetClipRect(renderer_, inBox ? &box : &clip);
        boxed = inBox;
        drawItem(item);
    }
    // The border lies outside the column, so the clip must be lifted before it is drawn.
    SDL_RenderSetClipRect(renderer_, nullptr);
    drawBorder();
    texts_.sweep(world);
}

// A thin line along each edge of the column that has the page beside it.
void Renderer::drawBorder() {
    const PixelRect& c = framing_.column;
    // The width is 0.03 scene units but at least one pixel, so the line does not vanish in a small
    // window.
    int line = std::max(1, static_cast<int>(std::lround(mapping_.pixelsPerUnit * 0.03f)));
    setDrawColor(renderer_, kBorderLine, 1);
    std::vector<SDL_Rect> lines;
    if (c.x > 0) {
        lines.push_back({c.x - line, c.y, line, c.h});
        lines.push_back({c.x + c.w, c.y, line, c.h});
    }
    if (c.y > 0) {
        lines.push_back({c.x, c.y - line, c.w, line});
        lines.push_back({c.x, c.y + c.h, c.w, line});
    }
    if (!lines.empty())
        SDL_RenderFillRects(renderer_, lines.data(), static_cast<int>(lines.size()));
}

// Pixels an anchored object is drawn higher by; a copy that appears in the world (a star on
// its way to the gauge) eases into its anchored place.
float Renderer::anchorLift(Object o, const ObjectData& d, bool screen) {
    float ppu = mapping_.pixelsPerUnit;
    float lift = 0;
    if (d.anchor == ScreenAnchor::Top) {
        // With a safe top of 60 in a centred 1080x2160 view, the design's top is at row 120 in the
        // world and is lifted by 60. On the screen layer, whose middle is row 1110, it is at 1110
        // - 960 = 150 and is lifted by 90. Both end at row 60.
        lift = framing_.topLift;
        // The screen layer is centred in the safe area, not on the camera's view.
        if (screen) lift = framing_.screenMiddleY - designHeight_ * 0.5f * ppu - framing_.safeTop;
    } else if (d.anchor == ScreenAnchor::Bottom) {
        lift = framing_.bottomLift;
    }
    if (d.anchorEase <= 0) return lift;
    // The start time is stored only when the object is first seen, and later frames find that
    // entry. With an ease of 0.5, an object first seen 0.2 ago gets 40% of its lift.
    auto [it, added] = anchorSince_.try_emplace(keyOf(o), AnchorEase{engine_.time(), true});
    it->second.seen = true;
    double share = (engine_.time() - it->second.since) / d.anchorEase;
    return lift * static_cast<float>(std::clamp(share, 0.0, 1.0));
}

void Renderer::visit(std::uint32_t index, const Node& parent, float fraction) {
    World& world = engine_.world();
    Object o = world.handle(index);
    const ObjectData* d = world.data(o);
    // Returning here skips the children too, so a template or an inactive object hides everything
    // below it.
    if (!d || d->isTemplate || !d->activeSelf) return;

    Node node = parent;
    node.transform =
        parent.transform * Affine::fromLocal(d->localPosition, d->localEuler, d->localScale);
    // Rotation and scale are also kept as plain numbers beside the matrix, because the draw
    // methods size and turn a rectangle themselves and do not take the matrix apart.
    node.rotation += d->localEuler.z;
    node.scale = {parent.scale.x * d->localScale.x, parent.scale.y * d->localScale.y,
                  parent.scale.z * d->localScale.z};
    // Only a root's own flag is read; its descendants inherit the layer through the node.
    if (d->parent == ObjectData::kNone) node.screen = d->screenSpace;
    if (d->canvasGroup) node.alpha *= d->canvasGroup->alpha();
    if (o == camera_) node.camera = true;
    // An object's own anchor replaces the lift it inherited and does not add to it, so an anchored
    // child of an anchored parent is not lifted twice.
    if (d->anchor != ScreenAnchor::None) node.lift = anchorLift(o, *d, node.screen);

    Vec3 simulated = node.transform.t;
    Vec3 previous;
    if (o == camera_) {
        // The offset is replaced, not summed: it is the full distance from simulated to drawn
        // place in world units. An object without a physics body of its own keeps its parent's
        // offset and so moves smoothly along with it.
        node.offset = cameraOffset_; // the widgets on the camera stay put on screen
    } else if (d->body && engine_.physics().previousPosition(o, previous)) {
        node.offset = interpolate(previous, simulated, fraction) - simulated;
    }
    collect(o, *d, node, simulated + node.offset);
    // Parents are collected before their children, and children in list order; the stable sort
    // relies on this. The node is a copy, so changes made for one child do not reach the next.
    for (std::uint32_t child : d->children) visit(child, node, fraction);
}

// Each item keeps a pointer to `d` until it is drawn, so the object's data must stay where it is
// between the walk and the last drawItem().
void Renderer::collect(Object o, const ObjectData& d, const Node& node, Vec3 drawn) {
    const ViewMapping& mapping = mappingFor(node.screen);
    Vec2 pixel = mapping.toPixels({drawn.x, drawn.y});
    pixel.y -= node.lift;
    Item item{Item::Kind::Sprite, 0,          o,           &d,  pixel, {node.scale.x, node.scale.y},
              node.rotation,      node.alpha, node.screen, 1.0f};
    if (d.trail) {
        // This runs for a disabled trail as well: no new point is added, but the old ones go on
        // ageing and are still drawn until they fade out.
        noteTrail(o, *d.trail, {drawn.x, drawn.y}, d.trail->enabled);
        item.kind = Item::Kind::Trail;
        item.order = d.trail->sortingOrder;
        items_.push_back(item);
    }
    if (d.sprite) {
        item.kind = Item::Kind::Sprite;
        item.order = d.sprite->sortingOrder;
        // A backdrop as tall as the design's view, on the screen or hung from the camera,
        // covers the whole of a taller screen around the view's middle.
        if ((node.screen || node.camera) &&
            std::fabs(d.sprite->size.y * node.scale.y) >= designHeight_ - 1e-3f) {
            // For a design of 10 units shown as 11.25, the backdrop is drawn 1.125 times as tall.
            // One hung from the camera also moves up to the view's middle, while screen items are
            // already placed around the screen's own middle.
            item.stretch = framing_.height / designHeight_;
            if (!node.screen) item.pixel.y -= framing_.centreAbove * mapping.pixelsPerUnit;
        }
        items_.push_back(item);
        // The same item is reused for the slider and the text, which must not be stretched.
        item.stretch = 1.0f;
    }
    if (d.slider) {
        item.kind = Item::Kind::Slider;
        item.order = d.slider->sortingOrder;
        items_.push_back(item);
    }
    if (d.text) {
        item.kind = Item::Kind::Text;
        item.order = d.text->sortingOrder;
        items_.push_back(item);
    }
    if (d.button) {
        float ppu = mapping.pixelsPerUnit;
        // Absolute values keep a mirrored button pressable, since a negative half size would hold
        // no pixel.
        Vec2 half{std::fabs(d.button->size.x * node.scale.x) * ppu * 0.5f,
                  std::fabs(d.button->size.y * node.scale.y) * ppu * 0.5f};
        buttons_.push_back({o, pixel, half, drawOrder(d)});
    }
}

void Renderer::noteTrail(Object o, const Trail& trail, Vec2 drawn, bool enabled) {
    TrailHistory& history = trails_[keyOf(o)];
    history.seen = true;
    double now = engine_.time();
    // Points are added in time order, so the expired ones are all at the front and the loop can
    // stop at the first that is young enough.
    while (!history.points.empty() && now - history.points.front().time > trail.time)
        history.points.pop_front();
    if (enabled) history.points.push_back({drawn, now});
}

void Renderer::copy(SDL_Texture* texture, const SDL_FRect& dst, float rotation,
                    const SDL_FPoint* pivot, int flip) {
    bool turned = std::fabs(rotation) >= 0.01f;
    // Off the view (rows far above or below): nothing to draw.
    float reach = turned ? std::hypot(dst.w, dst.h) : 0.0f; // any turn stays within this
    // The margin is the rectangle's diagonal, the farthest a corner can move from a pivot inside
    // it. The test suits screen items too, because both mappings share one viewport.
    if (!overlaps(mapping_.viewport, dst.x - reach, dst.y - reach, dst.w + 2 * reach,
                  dst.h + 2 * reach))
        return;
    // Upright: a plain copy, the software renderer's fastest path.
    if (!turned && flip == SDL_FLIP_NONE) {
        SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
        return;
    }
    // Turned: a quad of two textured triangles, which the software renderer draws faster than
    // it turns a copy. Scene angles turn anticlockwise with y up.
    SDL_FPoint p = pivot ? *pivot : SDL_FPoint{dst.w * 0.5f, dst.h * 0.5f};
    float radians = rotation * 3.14159265f / 180.0f;
    float c = std::cos(radians), s = std::sin(radians);
    Uint8 r = 255, g = 255, b = 255, a = 255;
    // SDL_RenderGeometry ignores the texture's colour and alpha modulation, so the values the
    // caller set are read back and put on each vertex.
    SDL_GetTextureColorMod(texture, &r, &g, &b);
    SDL_GetTextureAlphaMod(texture, &a);
    SDL_Color colour{r, g, b, a};
    // A mirror swaps the texture coordinates and leaves the corners alone, so it happens before
    // the turn, within the picture's own axes.
    float u0 = flip & SDL_FLIP_HORIZONTAL ? 1.0f : 0.0f, u1 = 1.0f - u0;
    float v0 = flip & SDL_FLIP_VERTICAL ? 1.0f : 0.0f, v1 = 1.0f - v0;
    const float corners[4][4] = {
        {0, 0, u0, v0}, {dst.w, 0, u1, v0}, {dst.w, dst.h, u1, v1}, {0, dst.h, u0, v1}};
    SDL_Vertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        // Corners are measured from the pivot, turned, then moved back. At 90 degrees a corner 10
        // pixels right of the pivot lands 10 pixels above it.
        float x = corners[i][0] - p.x, y = corners[i][1] - p.y;
        // y runs down on screen: an anticlockwise turn there is (x c + y s, -x s + y c).
        vertices[i] = {{dst.x + p.x + x * c + y * s, dst.y + p.y - x * s + y * c},
                       colour,
                       {corners[i][2], corners[i][3]}};
    }
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, vertices, 4, indices, 6);
}

void Renderer::drawItem(const Item& item) {
    if (item.alpha <= 0) return;
    switch (item.kind) {
    case Item::Kind::Sprite:
        drawSprite(item);
        break;
    case Item::Kind::Text:
        drawText(item);
        break;
    case Item::Kind::Slider:
        drawSlider(item);
        break;
    case Item::Kind::Trail:
        drawTrail(item);
        break;
    }
}

void Renderer::drawSprite(const Item& item) {
    const Sprite& sprite = *item.data->sprite;
    float alpha = sprite.color.a * item.alpha;
    if (alpha <= 0) return;
    // The plain texture is asked for first, so an image that fails to load is caught before any
    // sizing. Its name goes into a set, which limits the warning to one per image.
    if (!textures_.get(sprite.image)) {
        // Scene files are checked as they go live; this is an image named at run time.
        if (unloadable_.insert(sprite.image).second)
            print(stderr, {"warning: assets/", sprite.image, ": cannot load; not drawn\n"});
        return;
    }
    float ppu = mappingFor(item.screen).pixelsPerUnit;
    float w = sprite.size.x * item.scale.x * ppu;
    float h = sprite.size.y * item.scale.y * ppu * item.stretch;
    // A negative size means a mirrored picture. The sign moves into the flip flags, because the
    // target rectangle needs positive sides.
    int flip = SDL_FLIP_NONE;
    if (w < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (h < 0) flip |= SDL_FLIP_VERTICAL;
    w = std::fabs(w);
    h = std::fabs(h);
    if (w < 0.01f || h < 0.01f) return;
    float rotation = item.rotation;
    // The double fmod brings negative angles into range as well: -180 becomes 180 and -90 becomes
    // 270.
    float turn = std::fmod(std::fmod(rotation, 360.0f) + 360.0f, 360.0f);
    if (std::fabs(turn - 180.0f) < 0.01f) { // half a turn about the centre is both mirrors
        // Exclusive or lets the half turn cancel a mirror already set: a sprite flipped
        // horizontally and turned by 180 degrees ends up flipped vertically only.
        flip ^= SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL;
        rotation = 0;
    } else if (turn < 0.01f || turn > 359.99f) {
        rotation = 0;
    }
    bool turned = rotation != 0;
    // An upright sprite asks for a texture with the flip already in it, so copy() gets no flip and
    // takes its fast path. A turned one uses the plain texture and lets copy() mirror it through
    // the texture coordinates.
    SDL_Texture* texture = textures_.get(sprite.image, turned ? 0 : flip);
    if (!texture) return;
    SDL_Color c = toSdl(sprite.color, item.alpha);
    SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(texture, c.a);
    // Blending is skipped only when both the tint and the picture are fully opaque; otherwise what
    // lies behind must show through.
    bool blend = c.a < 255 || !textures_.opaque(sprite.image);
    SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_FRect dst{item.pixel.x - w * 0.5f, item.pixel.y - h * 0.5f, w, h};
    copy(texture, dst, rotation, nullptr, turned ? flip : SDL_FLIP_NONE);
    if (sprite.wraps && wrapSpan_ > 0 && !item.screen) {
        // Its wrapped self on either side; copy() skips the one that lies off the view.
        for (float side : {-1.0f, 1.0f}) {
            SDL_FRect ghost = dst;
            // The span is in scene units, so it is scaled to pixels: 6 units at 192 pixels per
            // unit puts the copies 1152 pixels to either side.
            ghost.x += side * wrapSpan_ * ppu;
            copy(texture, ghost, rotation, nullptr, turned ? flip : SDL_FLIP_NONE);
        }
    }
}

void Renderer::drawText(const Item& item) {
    const Text& text = *item.data->text;
    float alpha = text.color.a * item.alpha;
    if (alpha <= 0) return;
    float ppu = mappingFor(item.screen).pixelsPerUnit;
    const RenderedText* rendered = texts_.get(item.object, text, ppu);
    if (!rendered) return;
    // The capitals are text.size scene units tall, before the object's scale.
    float perPixel = text.size * ppu / rendered->capPixels;
    // Text of size 0.5 at 192 pixels per unit has capitals 96 pixels tall; if they were rendered
    // at 64, the scale is 1.5. Absolute values mean that a negative object scale does not mirror
    // the letters.
    float sx = perPixel * std::fabs(item.scale.x), sy = perPixel * std::fabs(item.scale.y);
    float w = static_cast<float>(rendered->width) * sx;
    float h = static_cast<float>(rendered->height) * sy;
    if (w < 0.01f || h < 0.01f) return;
    // The point inside the text that lands on the object's position: the middle of the capitals in
    // height, and the left edge, middle or right edge by alignment. It is also the pivot for
    // turning.
    SDL_FPoint anchor{0, rendered->capCentre * sy};
    if (text.align == TextAlign::Center) anchor.x = w * 0.5f;
    if (text.align == TextAlign::Right) anchor.x = w;
    SDL_FRect dst{item.pixel.x - anchor.x, item.pixel.y - anchor.y, w, h};
    float edgeX = static_cast<float>(rendered->outlinePixels) * sx;
    float edgeY = static_cast<float>(rendered->outlinePixels) * sy;
    if (text.inView) {
        // Whole inside the view, edge included, with the edge's width to spare.
        const PixelRect& view = mapping_.viewport;
        float left = static_cast<float>(view.x) + 2 * edgeX;
        float right = static_cast<float>(view.x + view.w) - 2 * edgeX - w;
        // In a view from 0 to 1080 with an edge of 4 and a text 200 wide, x is held between 8 and
        // 872. A text too wide to fit has right < left and keeps its place, which also meets the
        // ordered bounds std::clamp requires.
        if (right >= left) dst.x = std::clamp(dst.x, left, right);
    }
    if (rendered->outline) {
        SDL_FRect edge{dst.x - edgeX, dst.y - edgeY, w + 2 * edgeX, h + 2 * edgeY};
        // The outline's rectangle starts one edge further out, so its pivot moves in by the same
        // amount. Both layers then turn about the same pixel. The outline goes first, so the
        // letters cover its inside.
        SDL_FPoint pivot{anchor.x + edgeX, anchor.y + edgeY};
        SDL_Color o = toSdl(text.outlineColor, item.alpha * text.color.a);
        SDL_SetTextureColorMod(rendered->outline, o.r, o.g, o.b);
        SDL_SetTextureAlphaMod(rendered->outline, o.a);
        copy(rendered->outline, edge, item.rotation, &pivot, SDL_FLIP_NONE);
    }
    SDL_Color c = toSdl(text.color, item.alpha);
    SDL_SetTextureColorMod(rendered->texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(rendered->texture, c.a);
    copy(rendered->texture, dst, item.rotation, &anchor, SDL_FLIP_NONE);
}

void Renderer::drawSlider(const Item& item) {
    const Slider& slider = *item.data->slider;
    float ppu = mappingFor(item.screen).pixelsPerUnit;
    float w = std::fabs(slider.size.x * item.scale.x) * ppu;
    float h = std::fabs(slider.size.y * item.scale.y) * ppu;
    SDL_FRect back{item.pixel.x - w * 0.5f, item.pixel.y - h * 0.5f, w, h};
    float range = slider.maxValue - slider.minValue;
    // A value of 2.5 in a range of 0 to 10 gives 0.25. An empty or reversed range gives 0, which
    // avoids a division by zero.
    float share =
        range > 0 ? std::clamp((slider.value() - slider.minValue) / range, 0.0f, 1.0f) : 0;
    SDL_FRect fill{back.x, back.y, w * share, h};
    // A picture when it has one, tinted by the colour; else a plain rectangle.
    auto part = [&](const std::string& image, Color color, const SDL_FRect& dst, float cut) {
        SDL_Texture* texture = image.empty() ? nullptr : textures_.get(image);
        if (!texture) {
            setDrawColor(renderer_, color, item.alpha);
            SDL_RenderFillRectF(renderer_, &dst);
            return;
        }
        int tw = 0, th = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        SDL_Color c = toSdl(color, item.alpha);
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        // The picture is cropped, not squeezed: a share of 0.25 of an image 200 wide shows its
        // first 50 columns in a quarter of the bar. At least one column is kept so that the source
        // is not empty.
        SDL_Rect src{0, 0, std::max(1, static_cast<int>(std::lround(tw * cut))), th};
        SDL_RenderCopyF(renderer_, texture, &src, &dst);
    };
    part(slider.backgroundImage, slider.background, back, 1.0f);
    // Nothing is drawn for a share of zero.
    if (share > 0) part(slider.fillImage, slider.fill, fill, share);
}

void Renderer::drawTrail(const Item& item) {
    const Trail& trail = *item.data->trail;
    auto it = trails_.find(keyOf(item.object));
    // A ribbon needs two points, and the fade below divides by the trail's time.
    if (it == trails_.end() || it->second.points.size() < 2 || trail.time <= 0) return;
    const std::deque<TrailPoint>& points = it->second.points;
    const ViewMapping& mapping = mappingFor(item.screen);
    double now = engine_.time();
    float halfWidth = trail.width * 0.5f * mapping.pixelsPerUnit;

    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    vertices.reserve(points.size() * 2);
    indices.reserve(points.size() * 6);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Across the ribbon: perpendicular to the way it runs at this point.
        Vec2 a = points[i == 0 ? 0 : i - 1].position;
        // The direction runs from the point before to the point after, so the ribbon bends evenly
        // at a corner. The first and last points use themselves for the missing neighbour.
        Vec2 b = points[i + 1 < points.size() ? i + 1 : i].position;
        Vec2 along{b.x - a.x, b.y - a.y};
        float length = std::sqrt(along.x * along.x + along.y * along.y);
        // When the neighbours coincide there is no direction to normalise, so a fixed one avoids
        // dividing by zero.
        Vec2 across = length > 1e-6f ? Vec2{-along.y / length, along.x / length} : Vec2{0, 1};
        Vec2 centre = mapping.toPixels(points[i].position);
        // Pixels run down the screen: the y of the scene's perpendicular flips.
        Vec2 side{across.x * halfWidth, -across.y * halfWidth};
        // A point 0.2 old in a trail lasting 0.5 is drawn at 60% of the trail's alpha.
        float fade = 1.0f - static_cast<float>((now - points[i].time) / trail.time);
        SDL_Color c = toSdl(trail.color, item.alpha * std::clamp(fade, 0.0f, 1.0f));
        // Each point adds its pair of vertices even if no quad joins it to the one before. The
        // indices below count back from the end and rely on this.
        vertices.push_back({{centre.x + side.x, centre.y + side.y}, c, {0, 0}});
        vertices.push_back({{centre.x - side.x, centre.y - side.y}, c, {0, 0}});
        if (i == 0) continue;
        Vec2 p = points[i - 1].position, q = points[i].position;
        float gap = std::hypot(q.x - p.x, q.y - p.y);
        if (gap > kTeleportDistance) continue; // the object jumped: no streak across the gap
        int n = static_cast<int>(vertices.size());
        // The last four vertices are the previous pair, n - 4 and n - 3, and this point's pair, n
        // - 2 and n - 1; two triangles fill the strip between them.
        int quad[6] = {n - 4, n - 3, n - 2, n - 3, n - 1, n - 2};
        indices.insert(indices.end(), quad, quad + 6);
    }
    // This happens when every gap was a jump.
    if (indices.empty()) return;
    SDL_RenderGeometry(renderer_, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

} // namespace hop::desktop
