/*
 * Paints the game's pictures in code and writes them out as PNG files. A typical function makes a
 * transparent image, wraps it in a Canvas, layers glows and fills from back to front, and hands
 * the result to savePng. Shapes are signed distance functions, negative inside, with y growing
 * downwards, so intersecting with p.y minus a limit keeps the part above that limit. The two
 * preview writers read finished pictures back from out.sprites, so they must run after the sprites
 * exist. The scene preview looks sprites up by name and ends the program if one is missing,
 * including background_tall.png and flash_green.png, whose names are passed in by callers.
 */
#pragma once
// Part of the asset generator (tools/make_assets.cpp). Every sprite: stars, effects, backgrounds,
// the hazard, the panel and its buttons, the bonus wheel, the gauge, the logo and icon, and the
// contact sheets.

#include "characters.h"

namespace assets {

// Sprites

inline void makePlayer(Output& out) {
    Image image(128, 128);
    // The canvas draws straight into image, so the image has to outlive it and saving has to come
    // after the last draw call. The other sprite functions rely on the same arrangement.
    Canvas c{image};
    drawLark(c);
    savePng(out, "player.png", image);
}

// The position in the array becomes the number in the file name: drawLog gives platform_0.png and
// drawStone platform_4.png. Reordering the entries therefore changes which picture sits behind a
// number, and writeScenePreview counts on exactly five of them.
inline void makePlatforms(Output& out) {
    const std::array<void (*)(Canvas&), 5> kinds{drawLog, drawLeaf, drawRaft, drawIce, drawStone};
    for (size_t i = 0; i < kinds.size(); ++i) {
        Image image(256, 64);
        Canvas c{image};
        kinds[i](c);
        fadeEdges(image, 2.0);
        savePng(out, "platform_" + std::to_string(i) + ".png", image);
    }
}

// Layers a star from the back: optional glow, a rim grown outwards by `rim`, the gold body, then
// two highlights. Sizes scale with `outer`, apart from the 2 pixel corner rounding and the rim, so
// the same routine serves the small sprites and the app icon.
inline void drawStar(Canvas& c, V2 centre, double outer, bool withGlow, double rim) {
    using namespace palette;
    // The polygon is made 2 short and then grown by 2, which rounds the corners while the tips
    // still reach about `outer`.
    const Sdf star = grow(polygon(starPoints(centre, outer - 2, outer * 0.44)), 2.0);
    if (withGlow) c.glow(star, solid(withAlpha(gold, 0.5)), outer * 0.14);
    // The rim width also picks its colour: above 2.5 it is dark ink, otherwise deep gold.
    // makeStars passes 2.0 for the glowing star and 3.0 for the flat icon, so they get different
    // outlines.
    c.fill(grow(star, rim), solid(withAlpha(rim > 2.5 ? ink : goldDeep, 1.0)));
    c.fill(star, vertical(centre.y - outer, goldLight, centre.y + outer, goldDeep));
    // Left half lighter: reads as a faceted, raised star.
    const Sdf left = [centre](V2 p) { return p.x - centre.x; };
    // The facet is cut from a star shrunk by 12 % of `outer`, so the lighter half stops short of
    // the rim and leaves a band of the body colour round it.
    c.fill(intersect(grow(star, -outer * 0.12), left), solid(withAlpha(white, 0.25)));
    c.fill(ellipse({centre.x - outer * 0.18, centre.y - outer * 0.3}, outer * 0.12, outer * 0.07,
                   -0.5),
           solid(withAlpha(white, 0.85)));
}

inline void makeStars(Output& out) {
    {
        Image image(64, 64);
        Canvas c{image};
        drawStar(c, {32, 33}, 25, true, 2.0);
        fadeEdges(image, 2.0);
        savePng(out, "star.png", image);
    }
    {
        Image image(64, 64);
        Canvas c{image};
        drawStar(c, {32, 33}, 26, false, 3.0);
        savePng(out, "star_icon.png", image);
    }
}

// The colour and file name come from the caller, so one shape serves several flashes. The core
// spans x 32 to 224 and y 42 to 54, leaving room for the wide glow. The second glow starts from a
// core 3 thinner and is mixed 70 % towards white, which makes the middle look hotter than the
// edges.
inline void makeFlash(Output& out, const std::string& name, Rgba colour) {
    Image image(256, 96);
    Canvas c{image};
    const Sdf core = roundRect({128, 48}, {96, 6}, 6);
    c.glow(core, solid(withAlpha(colour, 0.75)), 13.0);
    c.glow(grow(core, -3), solid(withAlpha(mix(colour, palette::white, 0.7), 0.9)), 4.0);
    fadeEdges(image, 8.0);
    savePng(out, name, image);
}

inline void makeRing(Output& out) {
    Image image(128, 128);
    Canvas c{image};
    const Sdf ring = outlineOf(circle({64, 64}, 52), 5.0);
    c.glow(ring, solid(withAlpha(palette::white, 0.45)), 3.5);
    c.fill(ring, solid(palette::white));
    fadeEdges(image, 3.0);
    savePng(out, "ring.png", image);
}

inline void makeBorder(Output& out) {
    Image image(256, 64);
    Canvas c{image};
    const Sdf edge = outlineOf(roundRect({128, 30}, {118, 22}, 14), 4.0);
    c.glow(edge, solid(withAlpha(palette::white, 0.5)), 3.0);
    c.fill(edge, solid(palette::white));
    fadeEdges(image, 2.0);
    savePng(out, "border.png", image);
}

inline void makeTarget(Output& out) {
    Image image(64, 64);
    Canvas c{image};
    const V2 m{32, 32};
    // The four ticks mirror each other about 32: one runs from 4 to 13 and its opposite from 51 to
    // 60. Moving one end means moving its partner by the same amount the other way.
    const Sdf mark = unite({outlineOf(circle(m, 17), 3.5), capsule({32, 4}, {32, 13}, 1.8),
                            capsule({32, 51}, {32, 60}, 1.8), capsule({4, 32}, {13, 32}, 1.8),
                            capsule({51, 32}, {60, 32}, 1.8), circle(m, 3.2)});
    // The same mark grown by 1.8 goes down first in translucent ink, so a dark edge surrounds the
    // white lines and keeps them visible over pale water.
    c.fill(grow(mark, 1.8), solid(withAlpha(palette::ink, 0.6)));
    c.fill(mark, solid(palette::white));
    savePng(out, "target.png", image);
}

inline void makeSmallSprites(Output& out) {
    using namespace palette;
    {
        Image image(32, 32);
        Canvas c{image};
        const Sdf bubble = circle({16, 16}, 13);
        c.fill(bubble,
               radial({12, 12}, 18, withAlpha(waterGlint, 0.08), withAlpha(waterGlint, 0.3)));
        c.fill(outlineOf(bubble, 1.6), solid(withAlpha(white, 0.75)));
        c.fill(ellipse({11, 10.5}, 3.8, 2.4, -0.7), solid(withAlpha(white, 0.9)));
        c.fill(circle({21.5, 22}, 1.3), solid(withAlpha(white, 0.5)));
        savePng(out, "bubble.png", image);
    }
    {
        Image image(32, 32);
        Canvas c{image};
        // This sprite is glow alone with no solid fill, so it has no hard edge when it is scaled.
        c.glow(circle({16, 16}, 1.5), solid(white), 4.5);
        fadeEdges(image, 3.0);
        savePng(out, "particle.png", image);
    }
    {
        Image image(16, 16);
        Canvas c{image};
        const Sdf sparkle = polygon({{8, 0.5},
                                     {9.2, 6.8},
                                     {15.5, 8},
                                     {9.2, 9.2},
                                     {8, 15.5},
                                     {6.8, 9.2},
                                     {0.5, 8},
                                     {6.8, 6.8}});
        c.glow(circle({8, 8}, 1.0), solid(withAlpha(white, 0.6)), 2.0);
        c.fill(sparkle, solid(white));
        fadeEdges(image, 1.0);
        savePng(out, "spark.png", image);
    }
    {
        Image image(4, 4);
        Canvas c{image};
        // A constant distance of -10 puts each pixel well inside the shape, so all sixteen come
        // out solid white with no softened border.
        c.fill([](V2) { return -10.0; }, solid(white));
        savePng(out, "white.png", image);
    }
}

// Everything in the backdrop is periodic in y over the tile height so tiles stack seamlessly,
// and periodic in x over the width.
// Water that tiles top to bottom and left to right. The game's sections are 6 x 7.05 units, so
// their picture keeps that shape (no stretch); the rows nearest the top and bottom edges turn
// mirror-symmetric, so a section turned half a turn meets its neighbours without a seam.
constexpr int kBackdropShrink = 2; // the backdrops' drawn pixels per saved pixel, each way

// Drawn at kBackdropShrink times the size it is saved at.
inline void makeBackground(Output& out, const std::string& name, int savedW, int savedH) {
    using namespace palette;
    // All pattern sizes below are in these larger drawn pixels. A glint of radius 2 ends up about
    // 1 saved pixel in radius.
    const int w = savedW * kBackdropShrink, h = savedH * kBackdropShrink;
    Image image(w, h);
    // The seed is fixed, so a given size produces the same glints on each run.
    Rng rng(5);
    struct Glint {
        V2 at;
        double radius, strength;
    };
    std::vector<Glint> glints;
    // The values sit in braced lists, which C++ evaluates left to right, so the draws always come
    // as x, y, radius, strength. Rewriting this as a constructor call with parentheses would leave
    // that order to the compiler.
    for (int i = 0; i < 70; ++i)
        glints.push_back(
            {{rng.range(0, w), rng.range(0, h)}, rng.range(1.0, 2.6), rng.range(0.05, 0.16)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ty = static_cast<double>(y) / h, tx = static_cast<double>(x) / w;
            // The swell is 1 at the top and bottom rows and 0 half way down, so the base colour
            // moves from 60 % to 25 % of the lighter water and back, meeting itself at the tile
            // joint.
            const double swell = 0.5 + 0.5 * std::cos(kTau * ty);
            Rgba colour = mix(waterDeep, waterMid, 0.25 + 0.35 * swell);
            // Wave bands: wobbly horizontal stripes.
            const double wy =
                y + 9.0 * std::sin(kTau * 2 * tx) + 5.0 * std::sin(kTau * 5 * tx + 1.7);
            // The powers narrow a smooth wave into thin crests: half way up the wave, 0.5 to the
            // tenth is only about 0.001. The counts 8 and 21, like the 2 and 5 in the wobble, must
            // stay whole numbers or the bands would break at a tile joint.
            const double band = std::pow(0.5 + 0.5 * std::sin(kTau * 8 * wy / h), 10.0);
            const double fine = std::pow(0.5 + 0.5 * std::sin(kTau * 21 * wy / h + 0.8), 16.0);
            colour = mix(colour, waterLight, 0.28 * band + 0.1 * fine);
            // Light rays: slanted beams; the slant moves one full x period per tile height.
            const double u = (x - static_cast<double>(w) / h * y) / w;
            // Negative sines are cut to 0 before the power is taken. Both exponents are even, so
            // without the cut the troughs would turn positive and double the number of beams.
            const double ray = 0.6 * std::pow(std::max(0.0, std::sin(kTau * u)), 6.0) +
                               0.4 * std::pow(std::max(0.0, std::sin(kTau * 2 * u + 1.3)), 10.0);
            colour = mix(colour, waterGlint, 0.17 * ray * (0.6 + 0.4 * swell));
            image.at(x, y) = withAlpha(colour, 1.0);
        }
    // Small glints, wrapped on both axes.
    for (const Glint& g : glints) {
        // Three radii out, the glint has faded to exp(-9), about 0.0001, so stopping there leaves
        // no visible edge. The largest radius, 2.6, gives r = 8.
        const int r = static_cast<int>(std::ceil(g.radius * 3));
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = static_cast<int>(std::floor(g.at.x)) + dx;
                const int py = static_cast<int>(std::floor(g.at.y)) + dy;
                // The distance uses the pixel's position before wrapping, while the blend below
                // uses the wrapped one. A glint crossing the right edge therefore carries on at
                // the left with its proper shape. Adding w or h once before the remainder is
                // enough, because px and py go no lower than -8.
                const V2 centre{std::floor(g.at.x) + 0.5 + dx, std::floor(g.at.y) + 0.5 + dy};
                const double d = length(centre - g.at) / g.radius;
                image.blend((px + w) % w, (py + h) % h, waterGlint, g.strength * std::exp(-d * d));
            }
    }
    const int edge = h / 16; // rows eased towards their mirror image
    // The blend reads from an untouched copy because each pixel needs its mirror partner in the
    // same row. Working in place, the right half would read values the left half had already
    // changed.
    const Image plain = image;
    for (int y = 0; y < h; ++y) {
        const int fromEdge = std::min(y, h - 1 - y);
        if (fromEdge >= edge) continue;
        // At the outermost row t is 0.5, so a pixel and its partner both become their average and
        // the row is exactly symmetric. The effect fades inwards: with h = 1024, edge is 64, t is
        // 0.25 at row 32, and row 64 is left alone. If h is below 16, edge is 0 and the check
        // above skips each row before the division.
        const double t = 0.5 * (1.0 - static_cast<double>(fromEdge) / edge);
        for (int x = 0; x < w; ++x) image.at(x, y) = mix(plain.at(x, y), plain.at(w - 1 - x, y), t);
    }
    // Averaged down: a phone shows each saved pixel 4.6 to 5.4 wide, smoothed by the
    // renderer's linear filtering, and the bands look the same as at four times the pixels
    // (a quarter of them softened the fine bands).
    savePng(out, name, shrink(image, kBackdropShrink));
}

inline void makeHazard(Output& out) {
    using namespace palette;
    Image image(512, 128);
    Canvas c{image};
    // Spiky surface, periodic over 512 px; runs past both edges so the sides stay solid.
    std::vector<V2> edge;
    Rng rng(9);
    std::array<double, 16> heights{};
    for (double& hgt : heights) hgt = rng.range(16, 26);
    // The loop runs one tooth past each side, and the index wraps: i = -1 reuses height 15 and i =
    // 16 reuses height 0. Whatever leans in from beyond one edge matches the tooth at the opposite
    // edge, so copies placed side by side join up.
    for (int i = -1; i <= 16; ++i) {
        const double x = i * 32.0;
        const double tip = heights[static_cast<size_t>((i + 16) % 16)];
        edge.push_back({x, 44});
        edge.push_back({x + 16, 44 - tip});
    }
    edge.push_back({16 * 32.0 + 32, 44});
    // The outline closes at y = 140, below the 128 pixel image, and well outside both sides. The
    // rim light and the glow therefore show along the spikes and not along the picture's other
    // edges.
    edge.push_back({560, 140});
    edge.push_back({-48, 140});
    const Sdf surface = polygon(edge);
    c.glow(surface, solid(withAlpha(violetDeep, 0.35)), 5.0);
    // The gradient starts at 18, the highest a tip can reach: the valleys lie at 44 and the
    // tallest tooth is 26.
    c.fill(surface, vertical(18, hex(0x3A4A6B), 128, hex(0x050F15)));
    // Subtracting a copy moved 3.5 down leaves just a thin strip along the upward-facing edges,
    // which reads as light from above.
    c.fill(subtract(surface, shift(surface, {0, 3.5})), solid(withAlpha(hex(0xA8C6E0), 0.75)));
    for (int i = 0; i < 4; ++i) {
        const double y = 64 + i * 16;
        std::vector<V2> line;
        // Each ripple makes 3 + i whole waves over 512 pixels, so its ends meet when the picture
        // repeats. It overshoots by 16 on both sides to keep the rounded line ends out of view.
        for (double x = -16; x <= 528; x += 8)
            line.push_back({x, y + 2.5 * std::sin(kTau * (x / 512.0) * (3 + i) + i)});
        c.fill(intersect(polyline(line, 0.9), surface), solid(withAlpha(waterGlint, 0.14)));
    }
    savePng(out, "hazard.png", image);
}

inline void makePanel(Output& out) {
    using namespace palette;
    Image image(512, 512);
    Canvas c{image};
    const Sdf panel = roundRect({256, 256}, {236, 236}, 44);
    c.glow(shift(panel, {0, 4}), solid(withAlpha(ink, 0.55)), 6.0);
    c.fill(panel, vertical(20, withAlpha(hex(0x15414F), 0.9), 492, withAlpha(waterDeep, 0.9)));
    c.fill(outlineOf(grow(panel, -2), 4.0), solid(withAlpha(waterGlint, 0.85)));
    // The inner highlight is cut off at y = 200, and its gradient reaches zero alpha at that same
    // height, so the cut leaves no line. Change the two values together.
    c.fill(intersect(outlineOf(grow(panel, -10), 2.0), [](V2 p) { return p.y - 200; }),
           vertical(20, withAlpha(white, 0.16), 200, withAlpha(white, 0.0)));
    fadeEdges(image, 4.0);
    savePng(out, "panel.png", image);
}

// The points are in the 160 pixel button's coordinates. The beam's ends line up with the outer
// sides of the stems: 74 - 3.6 = 70.4 and 110 + 3.6 = 113.6, so a change of stem width has to move
// the beam as well.
inline Sdf noteSymbol() {
    return unite({ellipse({64, 98}, 11.5, 8.5, -0.35), ellipse({100, 91}, 11.5, 8.5, -0.35),
                  capsule({74, 96}, {74, 54}, 3.6), capsule({110, 89}, {110, 47}, 3.6),
                  polygon({{70.4, 50}, {113.6, 42}, {113.6, 54}, {70.4, 62}})});
}

// A phone with its buzz either side.
inline Sdf vibrationSymbol() {
    // The screen is a hole through which the button face shows. It sits 4 higher than the body's
    // centre, which leaves 6 of frame above it and 14 below.
    return unite({subtract(roundRect({80, 78}, {15, 26}, 5), roundRect({80, 74}, {9, 16}, 1.5)),
                  capsule({53, 66}, {53, 90}, 3.6), capsule({107, 66}, {107, 90}, 3.6),
                  capsule({42, 71}, {42, 85}, 3.6), capsule({118, 71}, {118, 85}, 3.6)});
}

// Draws the shared round button and puts `symbol` on it. An empty `slash` means no bar; when one
// is given, it is drawn after the symbol so that the bar and its dark edge cross over it.
inline void makeButton(Output& out, const std::string& name, Rgba face, Rgba deep,
                       const Sdf& symbol, const Sdf& slash = nullptr) {
    using namespace palette;
    Image image(160, 160);
    Canvas c{image};
    const V2 centre{80, 76};
    c.glow(circle({80, 84}, 64), solid(withAlpha(ink, 0.5)), 4.0);
    // The ink disc and the darker disc are centred 4 lower than the face. With equal radii of 65,
    // the darker one shows as a crescent below the face, from y = 141 to 145 at the middle, and
    // gives the button its thickness.
    c.fill(circle({80, 80}, 68), solid(ink));
    c.fill(circle({80, 80}, 65), solid(mix(deep, ink, 0.2)));
    c.fill(circle(centre, 65), radial({80, 50}, 80, mix(face, white, 0.35), face));
    c.fill(outlineOf(circle(centre, 60), 2.0), solid(withAlpha(white, 0.25)));
    c.fill(intersect(ellipse({80, 46}, 44, 22), circle(centre, 60)), solid(withAlpha(white, 0.16)));
    // The symbol is laid down three times: a soft shadow 3 lower, an ink copy 4.5 larger, then the
    // symbol itself. Symbols passed in need at least that much free space between parts that
    // should stay visibly apart.
    c.fill(shift(grow(symbol, 4.5), {0, 3}), solid(withAlpha(ink, 0.35)));
    c.fill(grow(symbol, 4.5), solid(ink));
    c.fill(symbol, vertical(40, white, 112, hex(0xE6F4F4)));
    if (slash) {
        c.fill(grow(slash, 4.5), solid(ink));
        c.fill(slash, solid(danger));
    }
    fadeEdges(image, 2.0);
    savePng(out, name, image);
}

inline void makeButtons(Output& out) {
    using namespace palette;
    const Sdf play = grow(polygon({{66, 52}, {106, 76}, {66, 100}}), 3.0);
    makeButton(out, "button_play.png", hex(0x3DD68C), mintDeep, play);

    // The three steps share a base line at y = 104 (84 + 20, 92 + 12 and 96 + 8), and their tops
    // stand at 64, 80 and 88. When a half-height changes, the centre has to move too or the base
    // goes uneven.
    const Sdf podium = unite(
        {roundRect({80, 84}, {11, 20}, 2.5), roundRect({57, 92}, {11, 12}, 2.5),
         roundRect({103, 96}, {11, 8}, 2.5), grow(polygon(starPoints({80, 50}, 11, 4.8)), 1.5)});
    makeButton(out, "button_rank.png", hex(0xFFC93C), goldDeep, podium);

    const Sdf star = grow(polygon(starPoints({80, 79}, 32, 14)), 3.0);
    makeButton(out, "button_rate.png", coral, coralDark, star);

    makeButton(out, "button_music_on.png", hex(0x2FA5B3), hex(0x1C6F7C), noteSymbol());
    makeButton(out, "button_music_off.png", hex(0x6C8189), hex(0x46585F), noteSymbol(),
               capsule({50, 48}, {112, 104}, 5.5));
    // The vibration switch, in the music switch's colours: the two are read as a pair.
    makeButton(out, "button_vibrate_on.png", hex(0x2FA5B3), hex(0x1C6F7C), vibrationSymbol());
    makeButton(out, "button_vibrate_off.png", hex(0x6C8189), hex(0x46585F), vibrationSymbol(),
               capsule({50, 48}, {112, 104}, 5.5));

    const Sdf door = subtract(roundRect({66, 76}, {18, 30}, 4), circle({76, 78}, 3.2));
    // The shaft's rounded end begins at 90 - 5 = 85, just clear of the door, which ends at 66 + 18
    // = 84.
    const Sdf arrow = unite(
        {capsule({90, 76}, {112, 76}, 5), grow(polygon({{104, 62}, {122, 76}, {104, 90}}), 1.5)});
    makeButton(out, "button_exit.png", violet, violetDeep, unite({door, arrow}));
}

inline void makeSpinWheel(Output& out) {
    using namespace palette;
    Image image(256, 256);
    Canvas c{image};
    // The wheel sits 6 below the middle of the image, which leaves room above its rim for the top
    // of the pointer.
    const V2 centre{128, 134};
    // Six segments of the three reward colours round a dark window: the reel runs and the
    // reward shows in the window, under the pointer, so no number is painted on the wheel.
    const std::array<Rgba, 3> colours{gold, coral, mint};
    c.glow(circle(centre, 112), solid(withAlpha(ink, 0.5)), 3.0);
    c.fill(circle(centre, 116), solid(ink));
    c.fill(circle(centre, 113), solid(cream));
    const Paint segments = [&](V2 p) {
        const V2 d = p - centre;
        // atan2 measures from the right-hand side; adding a quarter turn makes 0 point straight
        // up, with angles growing clockwise. Results from the upper left come out negative and are
        // moved up by a full turn.
        double angle = std::atan2(d.y, d.x) + kPi / 2;
        if (angle < 0) angle += kTau;
        // Segments are 60 degrees wide. A point directly to the right has angle 90, so 90 / 60 =
        // 1.5 gives index 1, coral. Opposite segments share a colour, and the remainder also keeps
        // the index in range should rounding push the angle up to a full turn.
        const size_t index = static_cast<size_t>(angle / (kTau / 6)) % 3;
        const double rim = clamp01((length(d) - 70.0) / 30.0);
        return mix(mix(colours[index], white, 0.25), colours[index], rim);
    };
    c.fill(circle(centre, 100), segments);
    for (int i = 0; i < 6; ++i) {
        // The spokes start straight up and step by 60 degrees, the same boundaries the segment
        // lookup uses, so they cover the hard colour changes. Changing the number of segments
        // means changing both places.
        const double angle = -kPi / 2 + i * kTau / 6;
        c.fill(capsule(polar(centre, 70, angle), polar(centre, 100, angle), 2.0), solid(cream));
    }
    for (int i = 0; i < 12; ++i) {
        // The half step puts the pegs 15 degrees to either side of a spoke, two per segment, and
        // the radius of 106.5 centres them in the cream band between 100 and 113.
        const V2 peg = polar(centre, 106.5, (i + 0.5) * kTau / 12);
        c.fill(circle(peg, 3.4), solid(goldDeep));
        c.fill(circle(peg - V2{0.8, 0.8}, 1.5), solid(goldLight));
    }
    // The window: deep water with a soft top light and a gold ring.
    c.fill(circle(centre, 74), solid(ink));
    c.fill(circle(centre, 70), solid(goldDeep));
    c.fill(circle(centre, 66), radial({centre.x, centre.y - 20}, 80, waterMid, waterDeep));
    c.fill(intersect(circle(centre, 62), ellipse({centre.x, centre.y - 40}, 46, 18)),
           solid(withAlpha(white, 0.08)));
    // The pointer: a gold wedge from the rim down into the window.
    const Sdf pointer = polygon({{110, 6}, {146, 6}, {128, 58}});
    c.glow(shift(pointer, {0, 3}), solid(withAlpha(ink, 0.5)), 2.0);
    c.fill(grow(pointer, 3.0), solid(ink));
    c.fill(pointer, vertical(6, goldLight, 58, goldDeep));
    c.fill(circle({128, 16}, 5), solid(cream));
    fadeEdges(image, 2.0);
    savePng(out, "spin_wheel.png", image);
}

// The rapids at the right edge of the water (mirrored for the left): white water that tiles
// top to bottom, thickest at the outer edge.
inline void makeRapids(Output& out) {
    using namespace palette;
    Image image(64, 512);
    Canvas c{image};
    // The distance is -1 at each point, so this fill covers the whole image and the second
    // function alone decides colour and strength. Half way along its ramp, at x = 34, t is 0.5 and
    // alpha is about 0.10; at the right edge it reaches 0.54.
    c.fill([](V2 p) { return -1.0 + 0 * p.x; },
           [](V2 p) {
               const double t = clamp01((p.x - 4) / 60.0);
               return withAlpha(mix(waterGlint, white, t), 0.04 + 0.5 * t * t * t);
           });
    Rng rng(707);
    for (int i = 0; i < 70; ++i) {
        const double x = rng.range(14, 62), y = rng.range(0, 512), len = rng.range(18, 60);
        // Width and opacity both rise with x, so streaks near the outer edge are thicker and
        // brighter. At x = 62 the alpha is about 0.62, at x = 14 about 0.13.
        const double width = rng.range(1.5, 3.5) * (0.5 + x / 64.0);
        const double alpha = 0.1 + 0.55 * std::pow(x / 64.0, 2.0);
        // Drawn three times, a tile apart, so the streaks wrap at the top and bottom.
        for (double wrap : {-512.0, 0.0, 512.0})
            c.fill(capsule({x, y + wrap}, {x + 2, y + len + wrap}, width),
                   solid(withAlpha(white, alpha)));
    }
    savePng(out, "rapids.png", image);
}

inline void makeGauge(Output& out) {
    using namespace palette;
    {
        Image image(256, 32);
        Canvas c{image};
        const Sdf bar = roundRect({128, 16}, {125, 13}, 13);
        c.fill(bar, solid(withAlpha(ink, 0.8)));
        c.fill(intersect(grow(bar, -2), [](V2 p) { return p.y - 12; }),
               solid(withAlpha(hex(0x000000), 0.25)));
        c.fill(outlineOf(grow(bar, -1), 2.0), solid(withAlpha(waterGlint, 0.8)));
        savePng(out, "gauge_back.png", image);
    }
    {
        Image image(256, 32);
        Canvas c{image};
        // The fill is 3 smaller than the back on each side (122 by 10 against 125 by 13, as half
        // sizes) in an image of the same size. Placed at the same position, the two line up and
        // the back shows as a frame.
        const Sdf bar = roundRect({128, 16}, {122, 10}, 10);
        c.fill(bar, vertical(6, goldLight, 26, goldDeep));
        // The slanted stripes start left of the bar and run past its right end, and the
        // intersection trims them to its rounded shape.
        for (double x = -20; x < 280; x += 22)
            c.fill(intersect(polygon({{x, 28}, {x + 10, 28}, {x + 22, 4}, {x + 12, 4}}), bar),
                   solid(withAlpha(white, 0.14)));
        c.fill(intersect(roundRect({128, 10.5}, {112, 2.2}, 2.2), bar),
               solid(withAlpha(white, 0.55)));
        savePng(out, "gauge_fill.png", image);
    }
}

// Block letters of HOPLARK, each a set of thick rounded strokes in a box of width w, height h.
inline Sdf letterShape(char letter, V2 o, double w, double h, double r) {
    // Both helpers capture by reference and are used just while this function runs. The shapes
    // returned are built from finished points. Strokes are centred on the box lines, so a letter
    // extends r beyond its box on each side.
    auto at = [&](double x, double y) { return V2{o.x + x, o.y + y}; };
    auto bowl = [&]() {
        // The bowl is a half circle of radius 0.275 h joined to two straight strokes, so it closes
        // at 0.55 h. The leg of the R starts at that same height. The letter must be at least this
        // radius wide, or the straight parts would run backwards.
        const double br = h * 0.275;
        std::vector<V2> s{at(0, 0), at(w - br, 0)};
        const std::vector<V2> arc = arcPoints(at(w - br, br), br, br, -kPi / 2, kPi / 2, 16);
        s.insert(s.end(), arc.begin(), arc.end());
        s.push_back(at(0, 2 * br));
        return polyline(s, r);
    };
    const Sdf stem = capsule(at(0, 0), at(0, h), r);
    switch (letter) {
    case 'H':
        return unite(
            {stem, capsule(at(w, 0), at(w, h), r), capsule(at(0, h / 2), at(w, h / 2), r)});
    case 'O':
        // A corner radius of half the width turns the top and bottom into half circles. The
        // outline is 2 * r wide to match the capsule strokes, which take r as a radius.
        return outlineOf(roundRect(at(w / 2, h / 2), {w / 2, h / 2}, w / 2), 2 * r);
    case 'P':
        return unite({stem, bowl()});
    case 'L':
        return polyline({at(0, 0), at(0, h), at(w, h)}, r);
    case 'A':
        // The legs are at 0.18 w and 0.82 w at the bar's height, so the bar's ends at 0.24 w and
        // 0.76 w are buried inside the leg strokes.
        return unite({polyline({at(0, h), at(w / 2, 0), at(w, h)}, r),
                      capsule(at(w * 0.24, h * 0.64), at(w * 0.76, h * 0.64), r * 0.85)});
    case 'R':
        return unite({stem, bowl(), capsule(at(w * 0.42, h * 0.55), at(w, h), r)});
    case 'K':
        return unite({stem, capsule(at(r * 0.3, h * 0.6), at(w, 0), r),
                      capsule(at(w * 0.32, h * 0.4), at(w, h), r)});
    default:
        // A huge positive distance means outside everywhere, so an unknown letter adds nothing to
        // the word but still takes up its width.
        return [](V2) { return 1e9; };
    }
}

inline Sdf logoWord(V2 origin, double h, double r, double gap) {
    const std::string word = "HOPLARK";
    // Widths are matched to letters by position, so the array and the word must keep the same
    // length and order. The gap is measured between boxes: with r = 12, a gap of 28 leaves 28 - 24
    // = 4 between neighbouring strokes.
    const std::array<double, 7> widths{40, 50, 38, 34, 50, 40, 38};
    std::vector<Sdf> letters;
    double x = origin.x;
    for (size_t i = 0; i < word.size(); ++i) {
        letters.push_back(letterShape(word[i], {x, origin.y}, widths[i], h, r));
        x += widths[i] + gap;
    }
    return unite(letters);
}

inline void makeLogo(Output& out) {
    using namespace palette;
    Image image(512, 160);
    Canvas c{image};
    // Total: 290 wide strokes + 6 gaps of 28 = 458, centred.
    const Sdf word = logoWord({27, 34}, 86, 12, 28);
    c.glow(shift(grow(word, 6), {0, 7}), solid(withAlpha(ink, 0.55)), 4.0);
    // Growing by 6 on both sides more than fills the 4 pixel spaces between letters, so the dark
    // outline runs together behind the word.
    c.fill(grow(word, 6), solid(ink));
    c.fill(word, vertical(20, hex(0xFFE3BF), 132, hex(0xFF6F4E)));
    c.fill(subtract(word, shift(word, {0, 5})), solid(withAlpha(white, 0.55)));
    // A gold star perched on the A.
    const Sdf star = grow(polygon(starPoints({326, 13}, 11, 5)), 1.0);
    c.fill(grow(star, 3), solid(ink));
    c.fill(star, vertical(2, goldLight, 24, goldDeep));
    fadeEdges(image, 2.0);
    savePng(out, "logo.png", image);
}

// The icon's art, drawn at 256 design pixels. `art` scales the lark, leaf and star about
// the centre; the water always fills the whole image.
inline Image drawIcon(int size, double art) {
    using namespace palette;
    const double g = size / 256.0;
    const double a = g * art;
    // The inset keeps the scaled art centred. For size 512 and art 0.78, a is 1.56 and the inset
    // 56.32, so design point 128 lands on 128 * 1.56 + 56.32 = 256, the middle.
    const double inset = size * (1 - art) / 2;
    Image image(size, size);
    {
        // This canvas uses g, without `art` or an inset, which is why the water still reaches the
        // edges when the art is shrunk. The rays and wave lines overshoot the 0 to 256 range for
        // the same reason.
        Canvas c{image, g, {0, 0}};
        c.fill([](V2) { return -1e9; }, vertical(0, waterMid, 256, waterDeep));
        for (int i = 0; i < 4; ++i) {
            const double x = 30 + i * 70;
            c.fill(polygon({{x, -10}, {x + 34, -10}, {x - 70, 270}, {x - 110, 270}}),
                   solid(withAlpha(waterGlint, 0.07)));
        }
        for (int i = 0; i < 3; ++i) {
            std::vector<V2> line;
            for (double x = -10; x <= 266; x += 8)
                line.push_back({x, 60.0 + i * 34 + 4 * std::sin(x * 0.05 + i)});
            c.fill(polyline(line, 1.6), solid(withAlpha(waterLight, 0.6)));
        }
    }
    {
        // The leaf goes down before the lark so that the bird's lower part overlaps it. Offsets
        // are multiplied by a because they are given in image pixels, not design units.
        Canvas c{image, 0.86 * a, {18 * a + inset, 170 * a + inset}};
        drawLeaf(c);
    }
    {
        Canvas c{image, 1.45 * a, {30 * a + inset, 18 * a + inset}};
        drawLark(c);
    }
    {
        Canvas c{image, a, {inset, inset}};
        drawStar(c, {208, 52}, 24, true, 3.0);
        c.glow(circle({46, 48}, 2), solid(withAlpha(white, 0.7)), 3);
        c.glow(circle({222, 132}, 1.5), solid(withAlpha(white, 0.6)), 2.5);
    }
    return image;
}

inline Image roundedIcon(int size) {
    const double g = size / 256.0;
    Image image = drawIcon(size, 1.0);
    // The mask works in image pixels, so its design measurements are multiplied by g. It comes
    // last because it has to trim the finished picture.
    maskWith(image, roundRect({128 * g, 128 * g}, {126 * g, 126 * g}, 54 * g));
    return image;
}

inline void makeIcon(Output& out) { savePng(out, "icon.png", roundedIcon(256)); }

// The page's home-screen icons, beside the sprites rather than among them: the page
// packs every sprite into its download, and these are fetched only by the browser.
inline void saveWebIcon(const Output& out, const std::string& name, const Image& image) {
    const std::filesystem::path folder = out.root / "icons";
    // An existing folder is fine here; a failure to create one throws an exception instead of
    // reaching the error message below.
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> bytes = toBytes(image);
    const std::string path = (folder / name).string();
    // The last argument is the length of a row in bytes: four channels per pixel with no padding.
    // A return value of 0 means the file could not be written, and the whole run stops.
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, bytes.data(),
                        image.width * 4)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Each size is drawn afresh at its own scale instead of being resized from another icon.
inline void makeWebIcons(const Output& out) {
    saveWebIcon(out, "icon-192.png", roundedIcon(192));
    saveWebIcon(out, "icon-512.png", roundedIcon(512));
    // Launchers cut a maskable icon to their own shape and keep only the middle 80 %:
    // the water runs to every edge and the art keeps to that safe circle.
    saveWebIcon(out, "icon-maskable-512.png", drawIcon(512, 0.78));
    // iOS rounds the corners itself and shows transparency as black.
    saveWebIcon(out, "apple-touch-icon.png", drawIcon(180, 1.0));
}

// A contact sheet of every sprite over a checkerboard, to judge the set side by side.
inline void writePreview(const Output& out, const std::filesystem::path& path) {
    const int cell = 200, columns = 7;
    // Adding columns - 1 rounds the division up: 15 sprites give 21 / 7 = 3 rows, and 14 give 2.
    const int rows = static_cast<int>((out.sprites.size() + columns - 1) / columns);
    Image sheet(cell * columns, cell * rows);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            sheet.at(x, y) = dark ? Rgba{0.16, 0.2, 0.24, 1} : Rgba{0.3, 0.36, 0.4, 1};
        }
    for (size_t i = 0; i < out.sprites.size(); ++i) {
        const Image& s = out.sprites[i].second;
        // Sprites are shrunk to fit 188 pixels, a cell less a margin of 6 on both sides, and never
        // enlarged. The hazard, 512 by 128, comes out at about 188 by 47.
        const double fit = std::min(1.0, (cell - 12.0) / std::max(s.width, s.height));
        const int ox = static_cast<int>(i % columns) * cell + 6;
        const int oy = static_cast<int>(i / columns) * cell + 6;
        const int dw = static_cast<int>(s.width * fit), dh = static_cast<int>(s.height * fit);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // Takes the nearest source pixel, measured from pixel centres; the limits stop
                // rounding from stepping past the last row or column.
                const Rgba& p = s.at(std::min(s.width - 1, static_cast<int>((x + 0.5) / fit)),
                                     std::min(s.height - 1, static_cast<int>((y + 0.5) / fit)));
                Rgba& d = sheet.at(ox + x, oy + y);
                // The sprite's colour is added without multiplying by its alpha, because this
                // formula expects colours that already include it. The checkerboard is opaque, so
                // the result is too.
                d = {p.r + d.r * (1 - p.a), p.g + d.g * (1 - p.a), p.b + d.b * (1 - p.a), 1};
            }
    }
    const std::vector<uint8_t> bytes = toBytes(sheet);
    stbi_write_png(path.string().c_str(), sheet.width, sheet.height, 4, bytes.data(),
                   sheet.width * 4);
}

// Returns a reference into out.sprites, so no sprite may be added or removed while it is in use.
// If a name occurs twice, the first one wins.
inline const Image& spriteNamed(const Output& out, const std::string& name) {
    for (const auto& [spriteName, image] : out.sprites)
        if (spriteName == name) return image;
    std::fprintf(stderr, "no sprite %s\n", name.c_str());
    std::exit(1);
}

// Draws a sprite with its top-left corner at (x, y), scaled by bilinear sampling.
inline void stamp(Image& target, const Image& s, double x, double y, double scale) {
    const int w = static_cast<int>(s.width * scale), h = static_cast<int>(s.height * scale);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // The target position is cut to whole pixels, so fractions in x and y do not shift the
            // sprite. Pixels outside the target are skipped, which lets callers place sprites
            // partly off the edge.
            const int tx = static_cast<int>(x) + i, ty = static_cast<int>(y) + j;
            if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height) continue;
            // Maps the centre of a target pixel back to the source. At scale 2, target pixels 1
            // and 2 read source positions 0.25 and 0.75, while pixel 0 would read -0.25 and is
            // held at 0. Together with the limits on x1 and y1, this keeps all four samples inside
            // the sprite.
            const double sx = std::clamp((i + 0.5) / scale - 0.5, 0.0, s.width - 1.0);
            const double sy = std::clamp((j + 0.5) / scale - 0.5, 0.0, s.height - 1.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            const Rgba p =
                mix(mix(s.at(x0, y0), s.at(x1, y0), fx), mix(s.at(x0, y1), s.at(x1, y1), fx), fy);
            Rgba& d = target.at(tx, ty);
            // Alpha is combined as well as colour, so stamping also works on a target that is
            // still transparent, as a new scene is.
            d = {p.r + d.r * (1 - p.a), p.g + d.g * (1 - p.a), p.b + d.b * (1 - p.a),
                 p.a + d.a * (1 - p.a)};
        }
}

// A mock of the running game at phone-like scale, to judge how the pieces read together.
inline void writeScenePreview(const Output& out, const std::filesystem::path& path) {
    Image scene(512, 1536);
    stamp(scene, spriteNamed(out, "background_tall.png"), 0, 0, kBackdropShrink);
    stamp(scene, spriteNamed(out, "background_tall.png"), 0, 1024, kBackdropShrink);
    for (int row = 0; row < 9; ++row) {
        // Rows are laid from the bottom up, from y = 1300 to y = 100, and odd rows sit 70 further
        // right so that the platforms stagger.
        const double y = 1300 - row * 150.0;
        for (int k = 0; k < 3; ++k) {
            // The remainder keeps the number within the five platform files. Row 0 shows kinds 0,
            // 2 and 4, and row 1 shows 3, 0 and 2.
            const int kind = (row * 3 + k * 2) % 5;
            const double x = (row % 2 ? 30 : -40) + k * 180.0;
            stamp(scene, spriteNamed(out, "platform_" + std::to_string(kind) + ".png"), x, y, 0.55);
            if ((row + k) % 4 == 1) stamp(scene, spriteNamed(out, "star.png"), x + 55, y - 40, 0.7);
        }
    }
    // 1300 - 150 is the height of row 1, and 62 lifts the lark so that it stands on that row's
    // middle platform. The flash below uses the same row, so move them together.
    stamp(scene, spriteNamed(out, "player.png"), 200, 1300 - 150 - 62, 0.6);
    stamp(scene, spriteNamed(out, "flash_green.png"), 175, 1300 - 150 - 10, 0.6);
    stamp(scene, spriteNamed(out, "ring.png"), 300, 1100, 0.6);
    stamp(scene, spriteNamed(out, "bubble.png"), 420, 900, 1.0);
    stamp(scene, spriteNamed(out, "bubble.png"), 60, 700, 0.7);
    // The hazard reaches down to 1558, past the scene's 1536, and stamp drops the rows that do not
    // fit.
    stamp(scene, spriteNamed(out, "hazard.png"), 0, 1430, 1.0);
    stamp(scene, spriteNamed(out, "gauge_back.png"), 130, 40, 1.0);
    stamp(scene, spriteNamed(out, "gauge_fill.png"), 130, 40, 1.0);
    stamp(scene, spriteNamed(out, "star_icon.png"), 100, 24, 1.0);
    // Later stamps cover earlier ones, so the panel must come before the logo and buttons that lie
    // on it.
    stamp(scene, spriteNamed(out, "panel.png"), 56, 200, 0.78);
    stamp(scene, spriteNamed(out, "logo.png"), 76, 240, 0.7);
    const std::array<const char*, 5> buttons{"button_play.png", "button_rank.png",
                                             "button_rate.png", "button_music_on.png",
                                             "button_exit.png"};
    // At a scale of 0.45 a 160 pixel button is 72 wide, the same as the step, so the five images
    // stand edge to edge from x = 80 to 440.
    for (size_t i = 0; i < buttons.size(); ++i)
        stamp(scene, spriteNamed(out, buttons[i]), 80 + static_cast<double>(i) * 72, 400, 0.45);
    stamp(scene, spriteNamed(out, "spin_wheel.png"), 320, 560, 0.6);
    const std::vector<uint8_t> bytes = toBytes(scene);
    stbi_write_png(path.string().c_str(), scene.width, scene.height, 4, bytes.data(),
                   scene.width * 4);
}

} // namespace assets
