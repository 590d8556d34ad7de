/*
 * Paints the lark and five platforms in layers on a canvas, each fill covering what lies under it,
 * so the order of the calls is part of the picture. Shapes are distance functions that can be
 * joined, cut and grown, and y runs downwards. A platform describes its top face as a slab, has
 * the shared base painted first, then its own surface, and the light rim last. Surface details are
 * mostly clipped to the face so that they follow its edge. Where details are scattered, a fixed
 * seed drives them, and adding or reordering a draw changes those after it.
 */
#pragma once
// Part of the asset generator (tools/make_assets.cpp). The lark and the platforms.

#include "drawing.h"

namespace assets {

// The lark (design box 128 x 128, facing right)

inline void drawLark(Canvas& c) {
    using namespace palette;
    const Sdf tail = polygon({{48, 70}, {12, 58}, {20, 75}, {10, 90}, {48, 86}});
    const Sdf body = ellipse({60, 78}, 34, 27, -0.15);
    const Sdf head = circle({86, 50}, 21);
    const Sdf crest =
        unite({polygon({{74, 34}, {58, 10}, {88, 30}}), polygon({{84, 31}, {78, 14}, {94, 33}})});
    const Sdf beakShape = polygon({{102, 43}, {123, 51}, {102, 59}});
    const Sdf legs =
        unite({capsule({60, 100}, {58, 115}, 2.8), capsule({72, 100}, {74, 115}, 2.8),
               capsule({51, 116}, {64, 116}, 2.6), capsule({68, 116}, {81, 116}, 2.6)});
    // A part missing from this union would get no ink outline, so a new part has to be added here
    // as well as painted below.
    const Sdf silhouette = unite({tail, body, head, crest, beakShape, legs});

    // Ink outline first so every part reads against both water and platforms.
    c.fill(grow(silhouette, 3.5), solid(ink));
    // Legs, tail and crest go on before the body and head, which then cover their inner ends.
    c.fill(legs, solid(beak));
    c.fill(tail, vertical(56, coral, 90, coralDark));
    c.fill(crest, vertical(12, peach, 34, coral));
    // The light is centred at (70, 40) and fades out over 70 units. At a distance of 35 it is 0.5,
    // which mixes in 0.5 * 0.8 = 40% peach.
    const Paint plumage = [](V2 p) {
        const double light = clamp01(1.0 - length(p - V2{70, 40}) / 70.0);
        return mix(coral, peach, light * 0.8);
    };
    // Filled as one shape, so no seam shows where the head overlaps the body.
    c.fill(unite({body, head}), plumage);
    c.fill(intersect(ellipse({71, 88}, 24, 15, -0.2), body), vertical(76, cream, 104, peach));
    const Sdf wing = ellipse({50, 74}, 24, 14, -0.3);
    // A wing 1.5 larger lies under the real one, so only a thin dark edge of it stays visible.
    c.fill(grow(wing, 1.5), solid(withAlpha(ink, 0.35)));
    c.fill(wing, vertical(60, coral, 88, coralDark));
    c.fill(intersect(unite({capsule({34, 82}, {52, 76}, 1.3), capsule({38, 88}, {60, 80}, 1.3)}),
                     wing),
           solid(withAlpha(ink, 0.35)));
    // The beak starts at x = 102 while the head reaches to 107, so it must be painted after the
    // head to lie on top.
    c.fill(beakShape, vertical(43, goldLight, 59, beak));
    c.fill(capsule({104, 51}, {118, 51}, 0.8), solid(withAlpha(ink, 0.5)));
    c.fill(circle({88, 59}, 5), solid(withAlpha(blush, 0.45)));
    c.fill(circle({92, 46}, 5.2), solid(ink));
    // The glint sits up and to the right of the eye's centre and must follow the eye, which would
    // cover it.
    c.fill(circle({93.8, 44.2}, 1.9), solid(white));
}

// ---------------------------------------------------------------------------------------------
// Platforms (design box 256 x 64): a top face, a darker extruded side, an outline, a soft
// shadow and a ripple on the water around them.

struct Slab {
    Sdf top;
    Rgba topColor;
    Rgba sideColor;
    double depth;
};

// Must run before the top face is painted. The shadow and the ripple have a fixed place and size,
// whatever the slab's shape, so a new platform has to suit them: the ripple's ellipse spans x from
// 7 to 249.
inline void drawSlabBase(Canvas& c, const Slab& slab) {
    using namespace palette;
    const Sdf side = extrudeDown(slab.top, slab.depth);
    c.glow(ellipse({128, 50}, 112, 7), solid(withAlpha(ink, 0.45)), 4.0);
    c.fill(outlineOf(ellipse({128, 47}, 121, 11), 1.6), solid(withAlpha(white, 0.22)));
    c.fill(grow(side, 2.0), solid(withAlpha(ink, 0.7)));
    c.fill(side, vertical(20, mix(slab.sideColor, slab.topColor, 0.25), 56,
                          mix(slab.sideColor, ink, 0.35)));
}

inline void drawSlabTop(Canvas& c, const Slab& slab, const Paint& paint) {
    c.fill(slab.top, paint);
}

// A light rim along the upper edges of the top face.
inline void drawSlabHighlight(Canvas& c, const Slab& slab, double width, double opacity) {
    // Taking away a copy moved down by the width leaves a strip along the upper edges. For the
    // log, whose top edge is at y = 8, a width of 3 leaves the strip from 8 to 11; it thins out
    // where the edge gets steep.
    c.fill(subtract(slab.top, shift(slab.top, {0, width})),
           solid(withAlpha(palette::white, opacity)));
}

inline void drawLog(Canvas& c) {
    using namespace palette;
    const Slab slab{capsule({28, 25}, {228, 25}, 17), logTop, logSide, 7};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, vertical(8, mix(logTop, cream, 0.25), 42, logTop));
    Rng rng(11);
    for (int i = 0; i < 7; ++i) {
        // The seven grain lines start from y = 14 to 39.2 and sway by 1.2, which keeps them within
        // the face's 8 to 42.
        const double y = 14 + i * 4.2;
        const double x0 = rng.range(18, 90), x1 = rng.range(140, 220);
        std::vector<V2> line;
        // Even the shortest line, from 90 to 140, gets seven points. The phase i keeps
        // neighbouring lines from swaying in step.
        for (double x = x0; x <= x1; x += 8) line.push_back({x, y + 1.2 * std::sin(x * 0.07 + i)});
        c.fill(intersect(polyline(line, 0.9), slab.top), solid(withAlpha(logSide, 0.45)));
    }
    c.fill(outlineOf(ellipse({92, 30}, 7, 4), 1.6), solid(withAlpha(logSide, 0.7)));
    // End grain on the right end.
    const Sdf end = ellipse({234, 28}, 10, 18);
    c.fill(grow(end, 1.5), solid(withAlpha(logSide, 0.9)));
    c.fill(end, solid(hex(0xE6BE86)));
    // The largest ring, 7.8 by 14.4, still fits in the end's 10 by 18.
    for (int ring = 1; ring <= 3; ++ring)
        c.fill(outlineOf(ellipse({234, 28}, ring * 2.6, ring * 4.8), 1.0),
               solid(withAlpha(logSide, 0.55)));
    drawSlabHighlight(c, slab, 3.0, 0.35);
}

inline void drawLeaf(Canvas& c) {
    using namespace palette;
    const V2 centre{128, 25};
    const Sdf pad = ellipse(centre, 118, 19);
    const Sdf notch = polygon({centre, {200, -6}, {236, 4}});
    // The notch is cut from the top face itself, so the side, the outline and the light rim follow
    // it too.
    const Slab slab{subtract(pad, notch), leafTop, leafSide, 5};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, radial(centre, 120, mix(leafTop, goldLight, 0.35), leafTop));
    for (int i = 0; i < 11; ++i) {
        // The veins run from -0.25 to about 4.64 radians. That leaves a gap from about -1.64 to
        // -0.25, where the notch lies.
        const double angle = -0.55 + i * (kTau - 0.9) / 11.0 + 0.3;
        const V2 tip{centre.x + 112 * std::cos(angle), centre.y + 17 * std::sin(angle)};
        c.fill(intersect(capsule(centre, tip, 1.1), grow(slab.top, -3)),
               solid(withAlpha(leafSide, 0.45)));
    }
    c.fill(circle(centre, 3), solid(withAlpha(leafSide, 0.6)));
    drawSlabHighlight(c, slab, 2.5, 0.35);
}

inline void drawRaft(Canvas& c) {
    using namespace palette;
    const Slab slab{roundRect({128, 25}, {116, 17}, 5), raftTop, raftSide, 9};
    drawSlabBase(c, slab);
    Rng rng(23);
    // The face is 2 * 116 = 232 wide and starts at x = 12, so each of the eight planks is 29 wide.
    const double plank = 232.0 / 8.0;
    for (int i = 0; i < 8; ++i) {
        const double x0 = 12 + i * plank;
        const Rgba tint = mix(raftTop, raftSide, rng.range(0.0, 0.18));
        // Clipping to the face keeps its rounded corners on the two outer planks.
        c.fill(intersect(roundRect({x0 + plank / 2, 25}, {plank / 2, 17}, 1), slab.top),
               vertical(8, mix(tint, cream, 0.3), 42, tint));
        // Skips the first plank, whose left side is the raft's edge. The gaps run on to y = 50,
        // past the face's edge at 42, so they show on the side as well.
        if (i > 0) c.fill(capsule({x0, 9}, {x0, 50}, 0.9), solid(withAlpha(ink, 0.35)));
    }
    for (double x : {58.0, 198.0}) {
        // The bands are not clipped to the face: they reach from y = 8 to 46 and so lap 4 units
        // over the side.
        const Sdf band = roundRect({x, 27}, {6, 19}, 2);
        c.fill(band, solid(hex(0x8C6A3A)));
        for (double y = 12; y < 46; y += 6)
            c.fill(intersect(capsule({x - 6, y}, {x + 6, y + 4}, 0.9), band),
                   solid(withAlpha(cream, 0.5)));
    }
    drawSlabHighlight(c, slab, 2.5, 0.4);
}

inline void drawIce(Canvas& c) {
    using namespace palette;
    const Sdf floe = grow(polygon({{14, 28},
                                   {30, 12},
                                   {88, 8},
                                   {150, 11},
                                   {214, 7},
                                   {243, 20},
                                   {238, 37},
                                   {182, 42},
                                   {100, 40},
                                   {34, 41}}),
                          1.5);
    const Slab slab{floe, iceTop, iceSide, 10};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, vertical(6, white, 44, iceTop));
    c.fill(intersect(polygon({{40, 14}, {96, 11}, {70, 26}, {36, 30}}), floe),
           solid(withAlpha(white, 0.6)));
    c.fill(intersect(polygon({{160, 14}, {210, 11}, {222, 20}, {176, 24}}), floe),
           solid(withAlpha(white, 0.5)));
    c.fill(intersect(polyline({{110, 14}, {122, 24}, {118, 33}, {134, 38}}, 0.9), floe),
           solid(withAlpha(iceSide, 0.8)));
    c.fill(intersect(polyline({{186, 26}, {200, 32}, {220, 30}}, 0.8), floe),
           solid(withAlpha(iceSide, 0.7)));
    drawSlabHighlight(c, slab, 2.5, 0.7);
}

inline void drawStone(Canvas& c) {
    using namespace palette;
    const Sdf base = roundRect({128, 25}, {114, 17}, 16);
    // Adding to the distance moves the edge inwards where the waves are positive and outwards
    // where they are negative, by less than 1.8. The base is captured by value, since the slab
    // holds this function too.
    const Sdf stone = [base](V2 p) {
        return base(p) + 1.1 * std::sin(p.x * 0.09) + 0.7 * std::sin(p.x * 0.23 + 1.0);
    };
    const Slab slab{stone, stoneTop, stoneSide, 9};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, vertical(8, mix(stoneTop, white, 0.25), 42, stoneTop));
    Rng rng(37);
    for (int i = 0; i < 40; ++i) {
        // Braces fix the order of the two draws, x before y; as arguments in parentheses they
        // could be evaluated in either order.
        const V2 at{rng.range(24, 232), rng.range(13, 38)};
        const bool dark = rng.unit() < 0.6;
        c.fill(intersect(circle(at, rng.range(0.8, 2.0)), stone),
               solid(withAlpha(dark ? stoneSide : white, 0.35)));
    }
    c.fill(intersect(polyline({{150, 10}, {158, 20}, {154, 28}, {166, 38}}, 0.9), stone),
           solid(withAlpha(ink, 0.45)));
    const Sdf moss =
        unite({ellipse({46, 15}, 22, 6), ellipse({66, 13}, 12, 4), ellipse({34, 20}, 9, 5)});
    // Clipped to the wavy stone, not to the plain base, so the moss ends exactly at the visible
    // edge.
    c.fill(intersect(moss, stone), solid(withAlpha(hex(0x7FBF5A), 0.9)));
    drawSlabHighlight(c, slab, 2.5, 0.35);
}

} // namespace assets
