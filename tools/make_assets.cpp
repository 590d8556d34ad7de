// Hoplark asset generator.
//
// Draws every sprite and synthesises every sound from code so the art stays reproducible:
// running it twice writes the same bytes. Build and run it with tools/make_assets.sh.
//
// Palette (sRGB):
//   water deep     #0B2A36   backdrop, panel
//   water mid      #12495A   backdrop bands
//   water light    #1F7A82   backdrop bands, buttons
//   water glint    #7FD4CF   light rays, bubbles, panel border
//   ink            #1A1A2E   outlines, shadows
//   coral          #FF8A65   the lark, the logo
//   coral dark     #D9604A   wing, tail
//   peach          #FFC29A   lark highlight
//   cream          #FFEBD2   lark belly, wheel rim
//   beak           #FFB84D   beak, legs
//   gold           #FFD34D   stars, gauge, wheel
//   gold deep      #E89B1C   star rims
//   mint           #5CF2B0   perfect landing
//   violet         #A77BFF   off-centre landing
//   platforms (top / side):
//     log   #C08850 / #7A4B2A     lily leaf #6CC46A / #2F7D45
//     raft  #EAD2A2 / #A8804E     ice floe  #D6F3F8 / #7FBFD6
//     stone #B2ACBA / #6E6878
//
// Tintable sprites (ring, spark, particle, border, target, white) are drawn white so that a
// sprite colour multiplies cleanly.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wall"
#pragma clang diagnostic ignored "-Wextra"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTau = 2.0 * kPi;

// ---------------------------------------------------------------------------------------------
// Colour

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

constexpr Rgba hex(uint32_t rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

Rgba mix(Rgba a, Rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Rgba withAlpha(Rgba c, double alpha) { return {c.r, c.g, c.b, alpha}; }

namespace palette {
constexpr Rgba waterDeep = hex(0x0B2A36);
constexpr Rgba waterMid = hex(0x12495A);
constexpr Rgba waterLight = hex(0x1F7A82);
constexpr Rgba waterGlint = hex(0x7FD4CF);
constexpr Rgba ink = hex(0x1A1A2E);
constexpr Rgba white = hex(0xFFFFFF);
constexpr Rgba coral = hex(0xFF8A65);
constexpr Rgba coralDark = hex(0xD9604A);
constexpr Rgba peach = hex(0xFFC29A);
constexpr Rgba cream = hex(0xFFEBD2);
constexpr Rgba beak = hex(0xFFB84D);
constexpr Rgba blush = hex(0xFF6F7F);
constexpr Rgba gold = hex(0xFFD34D);
constexpr Rgba goldDeep = hex(0xE89B1C);
constexpr Rgba goldLight = hex(0xFFF1A8);
constexpr Rgba mint = hex(0x5CF2B0);
constexpr Rgba mintDeep = hex(0x22B07A);
constexpr Rgba violet = hex(0xA77BFF);
constexpr Rgba violetDeep = hex(0x6A45C9);
constexpr Rgba danger = hex(0xFF5E6C);
constexpr Rgba logTop = hex(0xC08850);
constexpr Rgba logSide = hex(0x7A4B2A);
constexpr Rgba leafTop = hex(0x6CC46A);
constexpr Rgba leafSide = hex(0x2F7D45);
constexpr Rgba raftTop = hex(0xEAD2A2);
constexpr Rgba raftSide = hex(0xA8804E);
constexpr Rgba iceTop = hex(0xD6F3F8);
constexpr Rgba iceSide = hex(0x7FBFD6);
constexpr Rgba stoneTop = hex(0xB2ACBA);
constexpr Rgba stoneSide = hex(0x6E6878);
} // namespace palette

// ---------------------------------------------------------------------------------------------
// Deterministic random numbers (the standard distributions differ between libraries)

struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    double unit() { return next() / 2147483648.0; }
    double range(double low, double high) { return low + (high - low) * unit(); }
};

// ---------------------------------------------------------------------------------------------
// Geometry and signed distances (negative inside)

struct V2 {
    double x = 0, y = 0;
};

V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
double length(V2 a) { return std::sqrt(dot(a, a)); }
V2 rotate(V2 a, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {a.x * c - a.y * s, a.x * s + a.y * c};
}
V2 polar(V2 centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double smoothstep(double e0, double e1, double v) {
    const double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

using Sdf = std::function<double(V2)>;
using Paint = std::function<Rgba(V2)>;

Sdf circle(V2 c, double r) {
    return [=](V2 p) { return length(p - c) - r; };
}

Sdf ellipse(V2 c, double rx, double ry, double angle = 0) {
    return [=](V2 p) {
        const V2 q = rotate(p - c, -angle);
        const double k0 = length({q.x / rx, q.y / ry});
        const double k1 = length({q.x / (rx * rx), q.y / (ry * ry)});
        if (k1 < 1e-9) return -std::min(rx, ry);
        return k0 * (k0 - 1.0) / k1;
    };
}

Sdf roundRect(V2 c, V2 half, double radius) {
    return [=](V2 p) {
        const V2 q{std::abs(p.x - c.x) - half.x + radius, std::abs(p.y - c.y) - half.y + radius};
        const V2 outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
        return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
    };
}

double segmentDistance(V2 p, V2 a, V2 b) {
    const V2 pa = p - a, ba = b - a;
    const double h = clamp01(dot(pa, ba) / std::max(dot(ba, ba), 1e-12));
    return length(pa - ba * h);
}

Sdf capsule(V2 a, V2 b, double r) {
    return [=](V2 p) { return segmentDistance(p, a, b) - r; };
}

Sdf polyline(std::vector<V2> points, double r) {
    return [points = std::move(points), r](V2 p) {
        double d = 1e9;
        for (size_t i = 1; i < points.size(); ++i)
            d = std::min(d, segmentDistance(p, points[i - 1], points[i]));
        return d - r;
    };
}

Sdf polygon(std::vector<V2> v) {
    return [v = std::move(v)](V2 p) {
        double d = dot(p - v[0], p - v[0]);
        double sign = 1.0;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            const V2 e = v[j] - v[i], w = p - v[i];
            const V2 b = w - e * clamp01(dot(w, e) / dot(e, e));
            d = std::min(d, dot(b, b));
            const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
        }
        return sign * std::sqrt(d);
    };
}

std::vector<V2> starPoints(V2 c, double outer, double inner, int tips = 5, double turn = 0) {
    std::vector<V2> points;
    for (int i = 0; i < tips * 2; ++i) {
        const double angle = -kPi / 2 + turn + i * kPi / tips;
        points.push_back(polar(c, (i % 2 == 0) ? outer : inner, angle));
    }
    return points;
}

std::vector<V2> arcPoints(V2 c, double rx, double ry, double from, double to, int steps) {
    std::vector<V2> points;
    for (int i = 0; i <= steps; ++i) {
        const double angle = from + (to - from) * i / steps;
        points.push_back({c.x + rx * std::cos(angle), c.y + ry * std::sin(angle)});
    }
    return points;
}

Sdf unite(std::vector<Sdf> parts) {
    return [parts = std::move(parts)](V2 p) {
        double d = 1e9;
        for (const Sdf& part : parts) d = std::min(d, part(p));
        return d;
    };
}
Sdf intersect(Sdf a, Sdf b) {
    return [=](V2 p) { return std::max(a(p), b(p)); };
}
Sdf subtract(Sdf a, Sdf b) {
    return [=](V2 p) { return std::max(a(p), -b(p)); };
}
Sdf grow(Sdf a, double amount) {
    return [=](V2 p) { return a(p) - amount; };
}
Sdf outlineOf(Sdf a, double width) {
    return [=](V2 p) { return std::abs(a(p)) - width / 2; };
}
Sdf shift(Sdf a, V2 offset) {
    return [=](V2 p) { return a(p - offset); };
}
// The solid swept when the shape moves down by depth: the visible side of a slab.
Sdf extrudeDown(Sdf a, double depth) {
    return [=](V2 p) {
        double d = 1e9;
        for (double k = 0; k <= depth; k += 1.0) d = std::min(d, a({p.x, p.y - k}));
        return d;
    };
}
Paint solid(Rgba c) {
    return [=](V2) { return c; };
}
Paint vertical(double y0, Rgba c0, double y1, Rgba c1) {
    return [=](V2 p) { return mix(c0, c1, clamp01((p.y - y0) / (y1 - y0))); };
}
Paint radial(V2 c, double r, Rgba inner, Rgba outer) {
    return [=](V2 p) { return mix(inner, outer, clamp01(length(p - c) / r)); };
}

// ---------------------------------------------------------------------------------------------
// Images (premultiplied alpha) and drawing

struct Image {
    int width, height;
    std::vector<Rgba> pixels;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h)) {}

    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }

    void blend(int x, int y, Rgba c, double coverage) {
        const double a = clamp01(c.a * coverage);
        if (a <= 0) return;
        Rgba& d = at(x, y);
        d.r = c.r * a + d.r * (1 - a);
        d.g = c.g * a + d.g * (1 - a);
        d.b = c.b * a + d.b * (1 - a);
        d.a = a + d.a * (1 - a);
    }
};

// Maps pixels to design coordinates, so a drawing can be reused at another size or place.
struct Canvas {
    Image& image;
    double scale = 1.0;
    V2 offset{0, 0};

    V2 design(int x, int y) const {
        return {(x + 0.5 - offset.x) / scale, (y + 0.5 - offset.y) / scale};
    }

    void fill(const Sdf& shape, const Paint& paint, double opacity = 1.0) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const V2 p = design(x, y);
                const double coverage = clamp01(0.5 - shape(p) * scale);
                if (coverage > 0) image.blend(x, y, paint(p), coverage * opacity);
            }
    }

    // Solid inside, gaussian falloff outside; sigma in design units.
    void glow(const Sdf& shape, const Paint& paint, double sigma, double opacity = 1.0) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const V2 p = design(x, y);
                const double d = std::max(shape(p), 0.0) / sigma;
                const double coverage = std::exp(-0.5 * d * d);
                if (coverage > 1e-4) image.blend(x, y, paint(p), coverage * opacity);
            }
    }
};

// Glows must reach zero before the sprite edge or the sprite shows a hard rectangle.
void fadeEdges(Image& image, double margin) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double edge = std::min(std::min(x + 0.5, image.width - x - 0.5),
                                         std::min(y + 0.5, image.height - y - 0.5));
            const double k = smoothstep(0.0, margin, edge);
            Rgba& p = image.at(x, y);
            p = {p.r * k, p.g * k, p.b * k, p.a * k};
        }
}

void maskWith(Image& image, const Sdf& shape) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double k = clamp01(0.5 - shape({x + 0.5, y + 0.5}));
            Rgba& p = image.at(x, y);
            p = {p.r * k, p.g * k, p.b * k, p.a * k};
        }
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }

std::vector<uint8_t> toBytes(const Image& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (const Rgba& p : image.pixels) {
        const double a = clamp01(p.a);
        const double inv = a > 1e-6 ? 1.0 / a : 0.0;
        bytes.push_back(toByte(p.r * inv));
        bytes.push_back(toByte(p.g * inv));
        bytes.push_back(toByte(p.b * inv));
        bytes.push_back(toByte(a));
    }
    // Fully transparent pixels carry no colour; zeroing them keeps files small.
    for (size_t i = 0; i < bytes.size(); i += 4)
        if (bytes[i + 3] == 0) bytes[i] = bytes[i + 1] = bytes[i + 2] = 0;
    return bytes;
}

struct Output {
    std::filesystem::path root;
    std::vector<std::pair<std::string, Image>> sprites;
};

void savePng(Output& out, const std::string& name, const Image& image) {
    const std::filesystem::path path = out.root / "sprites" / name;
    const std::vector<uint8_t> bytes = toBytes(image);
    if (!stbi_write_png(path.string().c_str(), image.width, image.height, 4, bytes.data(),
                        image.width * 4)) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
    out.sprites.emplace_back(name, image);
}

// ---------------------------------------------------------------------------------------------
// Stroke glyphs (the logo letters), as polylines in a unit box, y down

using Strokes = std::vector<std::vector<V2>>;

// ---------------------------------------------------------------------------------------------
// The lark (design box 128 x 128, facing right)

void drawLark(Canvas& c) {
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
    const Sdf silhouette = unite({tail, body, head, crest, beakShape, legs});

    // Ink outline first so every part reads against both water and platforms.
    c.fill(grow(silhouette, 3.5), solid(ink));
    c.fill(legs, solid(beak));
    c.fill(tail, vertical(56, coral, 90, coralDark));
    c.fill(crest, vertical(12, peach, 34, coral));
    const Paint plumage = [](V2 p) {
        const double light = clamp01(1.0 - length(p - V2{70, 40}) / 70.0);
        return mix(coral, peach, light * 0.8);
    };
    c.fill(unite({body, head}), plumage);
    c.fill(intersect(ellipse({71, 88}, 24, 15, -0.2), body), vertical(76, cream, 104, peach));
    const Sdf wing = ellipse({50, 74}, 24, 14, -0.3);
    c.fill(grow(wing, 1.5), solid(withAlpha(ink, 0.35)));
    c.fill(wing, vertical(60, coral, 88, coralDark));
    c.fill(intersect(unite({capsule({34, 82}, {52, 76}, 1.3), capsule({38, 88}, {60, 80}, 1.3)}),
                     wing),
           solid(withAlpha(ink, 0.35)));
    c.fill(beakShape, vertical(43, goldLight, 59, beak));
    c.fill(capsule({104, 51}, {118, 51}, 0.8), solid(withAlpha(ink, 0.5)));
    c.fill(circle({88, 59}, 5), solid(withAlpha(blush, 0.45)));
    c.fill(circle({92, 46}, 5.2), solid(ink));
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

void drawSlabBase(Canvas& c, const Slab& slab) {
    using namespace palette;
    const Sdf side = extrudeDown(slab.top, slab.depth);
    c.glow(ellipse({128, 50}, 112, 7), solid(withAlpha(ink, 0.45)), 4.0);
    c.fill(outlineOf(ellipse({128, 47}, 121, 11), 1.6), solid(withAlpha(white, 0.22)));
    c.fill(grow(side, 2.0), solid(withAlpha(ink, 0.7)));
    c.fill(side, vertical(20, mix(slab.sideColor, slab.topColor, 0.25), 56,
                          mix(slab.sideColor, ink, 0.35)));
}

void drawSlabTop(Canvas& c, const Slab& slab, const Paint& paint) { c.fill(slab.top, paint); }

// A light rim along the upper edges of the top face.
void drawSlabHighlight(Canvas& c, const Slab& slab, double width, double opacity) {
    c.fill(subtract(slab.top, shift(slab.top, {0, width})),
           solid(withAlpha(palette::white, opacity)));
}

void drawLog(Canvas& c) {
    using namespace palette;
    const Slab slab{capsule({28, 25}, {228, 25}, 17), logTop, logSide, 7};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, vertical(8, mix(logTop, cream, 0.25), 42, logTop));
    Rng rng(11);
    for (int i = 0; i < 7; ++i) {
        const double y = 14 + i * 4.2;
        const double x0 = rng.range(18, 90), x1 = rng.range(140, 220);
        std::vector<V2> line;
        for (double x = x0; x <= x1; x += 8) line.push_back({x, y + 1.2 * std::sin(x * 0.07 + i)});
        c.fill(intersect(polyline(line, 0.9), slab.top), solid(withAlpha(logSide, 0.45)));
    }
    c.fill(outlineOf(ellipse({92, 30}, 7, 4), 1.6), solid(withAlpha(logSide, 0.7)));
    // End grain on the right end.
    const Sdf end = ellipse({234, 28}, 10, 18);
    c.fill(grow(end, 1.5), solid(withAlpha(logSide, 0.9)));
    c.fill(end, solid(hex(0xE6BE86)));
    for (int ring = 1; ring <= 3; ++ring)
        c.fill(outlineOf(ellipse({234, 28}, ring * 2.6, ring * 4.8), 1.0),
               solid(withAlpha(logSide, 0.55)));
    drawSlabHighlight(c, slab, 3.0, 0.35);
}

void drawLeaf(Canvas& c) {
    using namespace palette;
    const V2 centre{128, 25};
    const Sdf pad = ellipse(centre, 118, 19);
    const Sdf notch = polygon({centre, {200, -6}, {236, 4}});
    const Slab slab{subtract(pad, notch), leafTop, leafSide, 5};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, radial(centre, 120, mix(leafTop, goldLight, 0.35), leafTop));
    for (int i = 0; i < 11; ++i) {
        const double angle = -0.55 + i * (kTau - 0.9) / 11.0 + 0.3;
        const V2 tip{centre.x + 112 * std::cos(angle), centre.y + 17 * std::sin(angle)};
        c.fill(intersect(capsule(centre, tip, 1.1), grow(slab.top, -3)),
               solid(withAlpha(leafSide, 0.45)));
    }
    c.fill(circle(centre, 3), solid(withAlpha(leafSide, 0.6)));
    drawSlabHighlight(c, slab, 2.5, 0.35);
}

void drawRaft(Canvas& c) {
    using namespace palette;
    const Slab slab{roundRect({128, 25}, {116, 17}, 5), raftTop, raftSide, 9};
    drawSlabBase(c, slab);
    Rng rng(23);
    const double plank = 232.0 / 8.0;
    for (int i = 0; i < 8; ++i) {
        const double x0 = 12 + i * plank;
        const Rgba tint = mix(raftTop, raftSide, rng.range(0.0, 0.18));
        c.fill(intersect(roundRect({x0 + plank / 2, 25}, {plank / 2, 17}, 1), slab.top),
               vertical(8, mix(tint, cream, 0.3), 42, tint));
        if (i > 0) c.fill(capsule({x0, 9}, {x0, 50}, 0.9), solid(withAlpha(ink, 0.35)));
    }
    for (double x : {58.0, 198.0}) {
        const Sdf band = roundRect({x, 27}, {6, 19}, 2);
        c.fill(band, solid(hex(0x8C6A3A)));
        for (double y = 12; y < 46; y += 6)
            c.fill(intersect(capsule({x - 6, y}, {x + 6, y + 4}, 0.9), band),
                   solid(withAlpha(cream, 0.5)));
    }
    drawSlabHighlight(c, slab, 2.5, 0.4);
}

void drawIce(Canvas& c) {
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

void drawStone(Canvas& c) {
    using namespace palette;
    const Sdf base = roundRect({128, 25}, {114, 17}, 16);
    const Sdf stone = [base](V2 p) {
        return base(p) + 1.1 * std::sin(p.x * 0.09) + 0.7 * std::sin(p.x * 0.23 + 1.0);
    };
    const Slab slab{stone, stoneTop, stoneSide, 9};
    drawSlabBase(c, slab);
    drawSlabTop(c, slab, vertical(8, mix(stoneTop, white, 0.25), 42, stoneTop));
    Rng rng(37);
    for (int i = 0; i < 40; ++i) {
        const V2 at{rng.range(24, 232), rng.range(13, 38)};
        const bool dark = rng.unit() < 0.6;
        c.fill(intersect(circle(at, rng.range(0.8, 2.0)), stone),
               solid(withAlpha(dark ? stoneSide : white, 0.35)));
    }
    c.fill(intersect(polyline({{150, 10}, {158, 20}, {154, 28}, {166, 38}}, 0.9), stone),
           solid(withAlpha(ink, 0.45)));
    const Sdf moss =
        unite({ellipse({46, 15}, 22, 6), ellipse({66, 13}, 12, 4), ellipse({34, 20}, 9, 5)});
    c.fill(intersect(moss, stone), solid(withAlpha(hex(0x7FBF5A), 0.9)));
    drawSlabHighlight(c, slab, 2.5, 0.35);
}

// ---------------------------------------------------------------------------------------------
// Sprites

void makePlayer(Output& out) {
    Image image(128, 128);
    Canvas c{image};
    drawLark(c);
    savePng(out, "player.png", image);
}

void makePlatforms(Output& out) {
    const std::array<void (*)(Canvas&), 5> kinds{drawLog, drawLeaf, drawRaft, drawIce, drawStone};
    for (size_t i = 0; i < kinds.size(); ++i) {
        Image image(256, 64);
        Canvas c{image};
        kinds[i](c);
        fadeEdges(image, 2.0);
        savePng(out, "platform_" + std::to_string(i) + ".png", image);
    }
}

void drawStar(Canvas& c, V2 centre, double outer, bool withGlow, double rim) {
    using namespace palette;
    const Sdf star = grow(polygon(starPoints(centre, outer - 2, outer * 0.44)), 2.0);
    if (withGlow) c.glow(star, solid(withAlpha(gold, 0.5)), outer * 0.14);
    c.fill(grow(star, rim), solid(withAlpha(rim > 2.5 ? ink : goldDeep, 1.0)));
    c.fill(star, vertical(centre.y - outer, goldLight, centre.y + outer, goldDeep));
    // Left half lighter: reads as a faceted, raised star.
    const Sdf left = [centre](V2 p) { return p.x - centre.x; };
    c.fill(intersect(grow(star, -outer * 0.12), left), solid(withAlpha(white, 0.25)));
    c.fill(ellipse({centre.x - outer * 0.18, centre.y - outer * 0.3}, outer * 0.12, outer * 0.07,
                   -0.5),
           solid(withAlpha(white, 0.85)));
}

void makeStars(Output& out) {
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

void makeFlash(Output& out, const std::string& name, Rgba colour) {
    Image image(256, 96);
    Canvas c{image};
    const Sdf core = roundRect({128, 48}, {96, 6}, 6);
    c.glow(core, solid(withAlpha(colour, 0.75)), 13.0);
    c.glow(grow(core, -3), solid(withAlpha(mix(colour, palette::white, 0.7), 0.9)), 4.0);
    fadeEdges(image, 8.0);
    savePng(out, name, image);
}

void makeRing(Output& out) {
    Image image(128, 128);
    Canvas c{image};
    const Sdf ring = outlineOf(circle({64, 64}, 52), 5.0);
    c.glow(ring, solid(withAlpha(palette::white, 0.45)), 3.5);
    c.fill(ring, solid(palette::white));
    fadeEdges(image, 3.0);
    savePng(out, "ring.png", image);
}

void makeBorder(Output& out) {
    Image image(256, 64);
    Canvas c{image};
    const Sdf edge = outlineOf(roundRect({128, 30}, {118, 22}, 14), 4.0);
    c.glow(edge, solid(withAlpha(palette::white, 0.5)), 3.0);
    c.fill(edge, solid(palette::white));
    fadeEdges(image, 2.0);
    savePng(out, "border.png", image);
}

void makeTarget(Output& out) {
    Image image(64, 64);
    Canvas c{image};
    const V2 m{32, 32};
    const Sdf mark = unite({outlineOf(circle(m, 17), 3.5), capsule({32, 4}, {32, 13}, 1.8),
                            capsule({32, 51}, {32, 60}, 1.8), capsule({4, 32}, {13, 32}, 1.8),
                            capsule({51, 32}, {60, 32}, 1.8), circle(m, 3.2)});
    c.fill(grow(mark, 1.8), solid(withAlpha(palette::ink, 0.6)));
    c.fill(mark, solid(palette::white));
    savePng(out, "target.png", image);
}

void makeSmallSprites(Output& out) {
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
        c.fill([](V2) { return -10.0; }, solid(white));
        savePng(out, "white.png", image);
    }
}

// Everything in the backdrop is periodic in y over the tile height so tiles stack seamlessly,
// and periodic in x over the width.
// Water that tiles top to bottom and left to right. The game's sections are 6 x 7.05 units, so
// their picture keeps that shape (no stretch); the rows nearest the top and bottom edges turn
// mirror-symmetric, so a section turned half a turn meets its neighbours without a seam.
void makeBackground(Output& out, const std::string& name, int w, int h) {
    using namespace palette;
    Image image(w, h);
    Rng rng(5);
    struct Glint {
        V2 at;
        double radius, strength;
    };
    std::vector<Glint> glints;
    for (int i = 0; i < 70; ++i)
        glints.push_back(
            {{rng.range(0, w), rng.range(0, h)}, rng.range(1.0, 2.6), rng.range(0.05, 0.16)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ty = static_cast<double>(y) / h, tx = static_cast<double>(x) / w;
            const double swell = 0.5 + 0.5 * std::cos(kTau * ty);
            Rgba colour = mix(waterDeep, waterMid, 0.25 + 0.35 * swell);
            // Wave bands: wobbly horizontal stripes.
            const double wy =
                y + 9.0 * std::sin(kTau * 2 * tx) + 5.0 * std::sin(kTau * 5 * tx + 1.7);
            const double band = std::pow(0.5 + 0.5 * std::sin(kTau * 8 * wy / h), 10.0);
            const double fine = std::pow(0.5 + 0.5 * std::sin(kTau * 21 * wy / h + 0.8), 16.0);
            colour = mix(colour, waterLight, 0.28 * band + 0.1 * fine);
            // Light rays: slanted beams; the slant moves one full x period per tile height.
            const double u = (x - static_cast<double>(w) / h * y) / w;
            const double ray = 0.6 * std::pow(std::max(0.0, std::sin(kTau * u)), 6.0) +
                               0.4 * std::pow(std::max(0.0, std::sin(kTau * 2 * u + 1.3)), 10.0);
            colour = mix(colour, waterGlint, 0.17 * ray * (0.6 + 0.4 * swell));
            image.at(x, y) = withAlpha(colour, 1.0);
        }
    // Small glints, wrapped on both axes.
    for (const Glint& g : glints) {
        const int r = static_cast<int>(std::ceil(g.radius * 3));
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = static_cast<int>(std::floor(g.at.x)) + dx;
                const int py = static_cast<int>(std::floor(g.at.y)) + dy;
                const V2 centre{std::floor(g.at.x) + 0.5 + dx, std::floor(g.at.y) + 0.5 + dy};
                const double d = length(centre - g.at) / g.radius;
                image.blend((px + w) % w, (py + h) % h, waterGlint, g.strength * std::exp(-d * d));
            }
    }
    const int edge = h / 16; // rows eased towards their mirror image
    const Image plain = image;
    for (int y = 0; y < h; ++y) {
        const int fromEdge = std::min(y, h - 1 - y);
        if (fromEdge >= edge) continue;
        const double t = 0.5 * (1.0 - static_cast<double>(fromEdge) / edge);
        for (int x = 0; x < w; ++x) image.at(x, y) = mix(plain.at(x, y), plain.at(w - 1 - x, y), t);
    }
    savePng(out, name, image);
}

void makeHazard(Output& out) {
    using namespace palette;
    Image image(512, 128);
    Canvas c{image};
    // Spiky surface, periodic over 512 px; runs past both edges so the sides stay solid.
    std::vector<V2> edge;
    Rng rng(9);
    std::array<double, 16> heights{};
    for (double& hgt : heights) hgt = rng.range(16, 26);
    for (int i = -1; i <= 16; ++i) {
        const double x = i * 32.0;
        const double tip = heights[static_cast<size_t>((i + 16) % 16)];
        edge.push_back({x, 44});
        edge.push_back({x + 16, 44 - tip});
    }
    edge.push_back({16 * 32.0 + 32, 44});
    edge.push_back({560, 140});
    edge.push_back({-48, 140});
    const Sdf surface = polygon(edge);
    c.glow(surface, solid(withAlpha(violetDeep, 0.35)), 5.0);
    c.fill(surface, vertical(18, hex(0x3A4A6B), 128, hex(0x050F15)));
    c.fill(subtract(surface, shift(surface, {0, 3.5})), solid(withAlpha(hex(0xA8C6E0), 0.75)));
    for (int i = 0; i < 4; ++i) {
        const double y = 64 + i * 16;
        std::vector<V2> line;
        for (double x = -16; x <= 528; x += 8)
            line.push_back({x, y + 2.5 * std::sin(kTau * (x / 512.0) * (3 + i) + i)});
        c.fill(intersect(polyline(line, 0.9), surface), solid(withAlpha(waterGlint, 0.14)));
    }
    savePng(out, "hazard.png", image);
}

void makePanel(Output& out) {
    using namespace palette;
    Image image(512, 512);
    Canvas c{image};
    const Sdf panel = roundRect({256, 256}, {236, 236}, 44);
    c.glow(shift(panel, {0, 4}), solid(withAlpha(ink, 0.55)), 6.0);
    c.fill(panel, vertical(20, withAlpha(hex(0x15414F), 0.9), 492, withAlpha(waterDeep, 0.9)));
    c.fill(outlineOf(grow(panel, -2), 4.0), solid(withAlpha(waterGlint, 0.85)));
    c.fill(intersect(outlineOf(grow(panel, -10), 2.0), [](V2 p) { return p.y - 200; }),
           vertical(20, withAlpha(white, 0.16), 200, withAlpha(white, 0.0)));
    fadeEdges(image, 4.0);
    savePng(out, "panel.png", image);
}

Sdf noteSymbol() {
    return unite({ellipse({64, 98}, 11.5, 8.5, -0.35), ellipse({100, 91}, 11.5, 8.5, -0.35),
                  capsule({74, 96}, {74, 54}, 3.6), capsule({110, 89}, {110, 47}, 3.6),
                  polygon({{70.4, 50}, {113.6, 42}, {113.6, 54}, {70.4, 62}})});
}

void makeButton(Output& out, const std::string& name, Rgba face, Rgba deep, const Sdf& symbol,
                const Sdf& slash = nullptr) {
    using namespace palette;
    Image image(160, 160);
    Canvas c{image};
    const V2 centre{80, 76};
    c.glow(circle({80, 84}, 64), solid(withAlpha(ink, 0.5)), 4.0);
    c.fill(circle({80, 80}, 68), solid(ink));
    c.fill(circle({80, 80}, 65), solid(mix(deep, ink, 0.2)));
    c.fill(circle(centre, 65), radial({80, 50}, 80, mix(face, white, 0.35), face));
    c.fill(outlineOf(circle(centre, 60), 2.0), solid(withAlpha(white, 0.25)));
    c.fill(intersect(ellipse({80, 46}, 44, 22), circle(centre, 60)), solid(withAlpha(white, 0.16)));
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

void makeButtons(Output& out) {
    using namespace palette;
    const Sdf play = grow(polygon({{66, 52}, {106, 76}, {66, 100}}), 3.0);
    makeButton(out, "button_play.png", hex(0x3DD68C), mintDeep, play);

    const Sdf podium = unite(
        {roundRect({80, 84}, {11, 20}, 2.5), roundRect({57, 92}, {11, 12}, 2.5),
         roundRect({103, 96}, {11, 8}, 2.5), grow(polygon(starPoints({80, 50}, 11, 4.8)), 1.5)});
    makeButton(out, "button_rank.png", hex(0xFFC93C), goldDeep, podium);

    const Sdf star = grow(polygon(starPoints({80, 79}, 32, 14)), 3.0);
    makeButton(out, "button_rate.png", coral, coralDark, star);

    makeButton(out, "button_music_on.png", hex(0x2FA5B3), hex(0x1C6F7C), noteSymbol());
    makeButton(out, "button_music_off.png", hex(0x6C8189), hex(0x46585F), noteSymbol(),
               capsule({50, 48}, {112, 104}, 5.5));

    const Sdf door = subtract(roundRect({66, 76}, {18, 30}, 4), circle({76, 78}, 3.2));
    const Sdf arrow = unite(
        {capsule({90, 76}, {112, 76}, 5), grow(polygon({{104, 62}, {122, 76}, {104, 90}}), 1.5)});
    makeButton(out, "button_exit.png", violet, violetDeep, unite({door, arrow}));
}

void makeSpinWheel(Output& out) {
    using namespace palette;
    Image image(256, 256);
    Canvas c{image};
    const V2 centre{128, 134};
    // Six segments of the three reward colours round a dark window: the reel runs and the
    // reward shows in the window, under the pointer, so no number is painted on the wheel.
    const std::array<Rgba, 3> colours{gold, coral, mint};
    c.glow(circle(centre, 112), solid(withAlpha(ink, 0.5)), 3.0);
    c.fill(circle(centre, 116), solid(ink));
    c.fill(circle(centre, 113), solid(cream));
    const Paint segments = [&](V2 p) {
        const V2 d = p - centre;
        double angle = std::atan2(d.y, d.x) + kPi / 2;
        if (angle < 0) angle += kTau;
        const size_t index = static_cast<size_t>(angle / (kTau / 6)) % 3;
        const double rim = clamp01((length(d) - 70.0) / 30.0);
        return mix(mix(colours[index], white, 0.25), colours[index], rim);
    };
    c.fill(circle(centre, 100), segments);
    for (int i = 0; i < 6; ++i) {
        const double angle = -kPi / 2 + i * kTau / 6;
        c.fill(capsule(polar(centre, 70, angle), polar(centre, 100, angle), 2.0), solid(cream));
    }
    for (int i = 0; i < 12; ++i) {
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
void makeRapids(Output& out) {
    using namespace palette;
    Image image(64, 512);
    Canvas c{image};
    c.fill([](V2 p) { return -1.0 + 0 * p.x; },
           [](V2 p) {
               const double t = clamp01((p.x - 4) / 60.0);
               return withAlpha(mix(waterGlint, white, t), 0.04 + 0.5 * t * t * t);
           });
    Rng rng(707);
    for (int i = 0; i < 70; ++i) {
        const double x = rng.range(14, 62), y = rng.range(0, 512), len = rng.range(18, 60);
        const double width = rng.range(1.5, 3.5) * (0.5 + x / 64.0);
        const double alpha = 0.1 + 0.55 * std::pow(x / 64.0, 2.0);
        // Drawn three times, a tile apart, so the streaks wrap at the top and bottom.
        for (double wrap : {-512.0, 0.0, 512.0})
            c.fill(capsule({x, y + wrap}, {x + 2, y + len + wrap}, width),
                   solid(withAlpha(white, alpha)));
    }
    savePng(out, "rapids.png", image);
}

void makeGauge(Output& out) {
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
        const Sdf bar = roundRect({128, 16}, {122, 10}, 10);
        c.fill(bar, vertical(6, goldLight, 26, goldDeep));
        for (double x = -20; x < 280; x += 22)
            c.fill(intersect(polygon({{x, 28}, {x + 10, 28}, {x + 22, 4}, {x + 12, 4}}), bar),
                   solid(withAlpha(white, 0.14)));
        c.fill(intersect(roundRect({128, 10.5}, {112, 2.2}, 2.2), bar),
               solid(withAlpha(white, 0.55)));
        savePng(out, "gauge_fill.png", image);
    }
}

// Block letters of HOPLARK, each a set of thick rounded strokes in a box of width w, height h.
Sdf letterShape(char letter, V2 o, double w, double h, double r) {
    auto at = [&](double x, double y) { return V2{o.x + x, o.y + y}; };
    auto bowl = [&]() {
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
        return outlineOf(roundRect(at(w / 2, h / 2), {w / 2, h / 2}, w / 2), 2 * r);
    case 'P':
        return unite({stem, bowl()});
    case 'L':
        return polyline({at(0, 0), at(0, h), at(w, h)}, r);
    case 'A':
        return unite({polyline({at(0, h), at(w / 2, 0), at(w, h)}, r),
                      capsule(at(w * 0.24, h * 0.64), at(w * 0.76, h * 0.64), r * 0.85)});
    case 'R':
        return unite({stem, bowl(), capsule(at(w * 0.42, h * 0.55), at(w, h), r)});
    case 'K':
        return unite({stem, capsule(at(r * 0.3, h * 0.6), at(w, 0), r),
                      capsule(at(w * 0.32, h * 0.4), at(w, h), r)});
    default:
        return [](V2) { return 1e9; };
    }
}

Sdf logoWord(V2 origin, double h, double r, double gap) {
    const std::string word = "HOPLARK";
    const std::array<double, 7> widths{40, 50, 38, 34, 50, 40, 38};
    std::vector<Sdf> letters;
    double x = origin.x;
    for (size_t i = 0; i < word.size(); ++i) {
        letters.push_back(letterShape(word[i], {x, origin.y}, widths[i], h, r));
        x += widths[i] + gap;
    }
    return unite(letters);
}

void makeLogo(Output& out) {
    using namespace palette;
    Image image(512, 160);
    Canvas c{image};
    // Total: 290 wide strokes + 6 gaps of 28 = 458, centred.
    const Sdf word = logoWord({27, 34}, 86, 12, 28);
    c.glow(shift(grow(word, 6), {0, 7}), solid(withAlpha(ink, 0.55)), 4.0);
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

void makeIcon(Output& out) {
    using namespace palette;
    Image image(256, 256);
    {
        Canvas c{image};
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
        Canvas c{image, 0.86, {18, 170}};
        drawLeaf(c);
    }
    {
        Canvas c{image, 1.45, {30, 18}};
        drawLark(c);
    }
    {
        Canvas c{image};
        drawStar(c, {208, 52}, 24, true, 3.0);
        c.glow(circle({46, 48}, 2), solid(withAlpha(white, 0.7)), 3);
        c.glow(circle({222, 132}, 1.5), solid(withAlpha(white, 0.6)), 2.5);
    }
    maskWith(image, roundRect({128, 128}, {126, 126}, 54));
    savePng(out, "icon.png", image);
}

// A contact sheet of every sprite over a checkerboard, to judge the set side by side.
void writePreview(const Output& out, const std::filesystem::path& path) {
    const int cell = 200, columns = 7;
    const int rows = static_cast<int>((out.sprites.size() + columns - 1) / columns);
    Image sheet(cell * columns, cell * rows);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const bool dark = ((x / 10) + (y / 10)) % 2 == 0;
            sheet.at(x, y) = dark ? Rgba{0.16, 0.2, 0.24, 1} : Rgba{0.3, 0.36, 0.4, 1};
        }
    for (size_t i = 0; i < out.sprites.size(); ++i) {
        const Image& s = out.sprites[i].second;
        const double fit = std::min(1.0, (cell - 12.0) / std::max(s.width, s.height));
        const int ox = static_cast<int>(i % columns) * cell + 6;
        const int oy = static_cast<int>(i / columns) * cell + 6;
        const int dw = static_cast<int>(s.width * fit), dh = static_cast<int>(s.height * fit);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                const Rgba& p = s.at(std::min(s.width - 1, static_cast<int>((x + 0.5) / fit)),
                                     std::min(s.height - 1, static_cast<int>((y + 0.5) / fit)));
                Rgba& d = sheet.at(ox + x, oy + y);
                d = {p.r + d.r * (1 - p.a), p.g + d.g * (1 - p.a), p.b + d.b * (1 - p.a), 1};
            }
    }
    const std::vector<uint8_t> bytes = toBytes(sheet);
    stbi_write_png(path.string().c_str(), sheet.width, sheet.height, 4, bytes.data(),
                   sheet.width * 4);
}

const Image& spriteNamed(const Output& out, const std::string& name) {
    for (const auto& [spriteName, image] : out.sprites)
        if (spriteName == name) return image;
    std::fprintf(stderr, "no sprite %s\n", name.c_str());
    std::exit(1);
}

// Draws a sprite with its top-left corner at (x, y), scaled by bilinear sampling.
void stamp(Image& target, const Image& s, double x, double y, double scale) {
    const int w = static_cast<int>(s.width * scale), h = static_cast<int>(s.height * scale);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int tx = static_cast<int>(x) + i, ty = static_cast<int>(y) + j;
            if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height) continue;
            const double sx = std::clamp((i + 0.5) / scale - 0.5, 0.0, s.width - 1.0);
            const double sy = std::clamp((j + 0.5) / scale - 0.5, 0.0, s.height - 1.0);
            const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            const int x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
            const double fx = sx - x0, fy = sy - y0;
            const Rgba p =
                mix(mix(s.at(x0, y0), s.at(x1, y0), fx), mix(s.at(x0, y1), s.at(x1, y1), fx), fy);
            Rgba& d = target.at(tx, ty);
            d = {p.r + d.r * (1 - p.a), p.g + d.g * (1 - p.a), p.b + d.b * (1 - p.a),
                 p.a + d.a * (1 - p.a)};
        }
}

// A mock of the running game at phone-like scale, to judge how the pieces read together.
void writeScenePreview(const Output& out, const std::filesystem::path& path) {
    Image scene(512, 1536);
    stamp(scene, spriteNamed(out, "background_tall.png"), 0, 0, 1.0);
    stamp(scene, spriteNamed(out, "background_tall.png"), 0, 1024, 1.0);
    for (int row = 0; row < 9; ++row) {
        const double y = 1300 - row * 150.0;
        for (int k = 0; k < 3; ++k) {
            const int kind = (row * 3 + k * 2) % 5;
            const double x = (row % 2 ? 30 : -40) + k * 180.0;
            stamp(scene, spriteNamed(out, "platform_" + std::to_string(kind) + ".png"), x, y, 0.55);
            if ((row + k) % 4 == 1) stamp(scene, spriteNamed(out, "star.png"), x + 55, y - 40, 0.7);
        }
    }
    stamp(scene, spriteNamed(out, "player.png"), 200, 1300 - 150 - 62, 0.6);
    stamp(scene, spriteNamed(out, "flash_green.png"), 175, 1300 - 150 - 10, 0.6);
    stamp(scene, spriteNamed(out, "ring.png"), 300, 1100, 0.6);
    stamp(scene, spriteNamed(out, "bubble.png"), 420, 900, 1.0);
    stamp(scene, spriteNamed(out, "bubble.png"), 60, 700, 0.7);
    stamp(scene, spriteNamed(out, "hazard.png"), 0, 1430, 1.0);
    stamp(scene, spriteNamed(out, "gauge_back.png"), 130, 40, 1.0);
    stamp(scene, spriteNamed(out, "gauge_fill.png"), 130, 40, 1.0);
    stamp(scene, spriteNamed(out, "star_icon.png"), 100, 24, 1.0);
    stamp(scene, spriteNamed(out, "panel.png"), 56, 200, 0.78);
    stamp(scene, spriteNamed(out, "logo.png"), 76, 240, 0.7);
    const std::array<const char*, 5> buttons{"button_play.png", "button_rank.png",
                                             "button_rate.png", "button_music_on.png",
                                             "button_exit.png"};
    for (size_t i = 0; i < buttons.size(); ++i)
        stamp(scene, spriteNamed(out, buttons[i]), 80 + static_cast<double>(i) * 72, 400, 0.45);
    stamp(scene, spriteNamed(out, "spin_wheel.png"), 320, 560, 0.6);
    const std::vector<uint8_t> bytes = toBytes(scene);
    stbi_write_png(path.string().c_str(), scene.width, scene.height, 4, bytes.data(),
                   scene.width * 4);
}

// ---------------------------------------------------------------------------------------------
// Sound: 16-bit mono PCM at 22050 Hz

constexpr int kRate = 22050;

struct Sound {
    std::vector<double> samples;
    explicit Sound(double seconds) : samples(static_cast<size_t>(std::lround(seconds * kRate))) {}
    size_t size() const { return samples.size(); }
    double time(size_t i) const { return static_cast<double>(i) / kRate; }
};

double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

void putLe(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

void writeWav(const std::filesystem::path& path, const std::vector<double>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    putLe(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2); // PCM
    putLe(bytes, 1, 2); // mono
    putLe(bytes, kRate, 4);
    putLe(bytes, kRate * 2, 4);
    putLe(bytes, 2, 2);
    putLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    putLe(bytes, dataBytes, 4);
    for (double s : samples) {
        const long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        putLe(bytes, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

void normalise(std::vector<double>& samples, double peak) {
    double highest = 1e-9;
    for (double s : samples) highest = std::max(highest, std::abs(s));
    for (double& s : samples) s *= peak / highest;
}

// Short fades at both ends so a one-shot never starts or stops with a click.
void fadeEnds(std::vector<double>& samples, double headSeconds, double tailSeconds) {
    const size_t head = static_cast<size_t>(headSeconds * kRate);
    const size_t tail = static_cast<size_t>(tailSeconds * kRate);
    for (size_t i = 0; i < head && i < samples.size(); ++i)
        samples[i] *= static_cast<double>(i) / head;
    for (size_t i = 0; i < tail && i < samples.size(); ++i)
        samples[samples.size() - 1 - i] *= static_cast<double>(i) / tail;
}

double attackDecay(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

struct OnePole {
    double state = 0;
    double run(double input, double cutoffHz) {
        const double k = 1.0 - std::exp(-kTau * cutoffHz / kRate);
        state += k * (input - state);
        return state;
    }
};

double noise(Rng& rng) { return rng.unit() * 2.0 - 1.0; }

// Adds a bell note: a few partials, the higher ones dying faster. Partials above 10 kHz are
// left out so high notes do not alias.
void addBell(Sound& s, double start, double hz, double decay, double gain,
             double brightness = 1.0) {
    const std::array<double, 4> ratios{1.0, 2.0, 3.0, 4.2};
    const std::array<double, 4> levels{1.0, 0.5, 0.25, 0.12};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i) - start;
        if (t < 0) continue;
        double v = 0;
        for (size_t k = 0; k < ratios.size(); ++k) {
            if (hz * ratios[k] > 10000.0) break;
            const double level = k == 0 ? 1.0 : levels[k] * brightness;
            v += level * attackDecay(t, 0.003, decay / (1.0 + 0.8 * static_cast<double>(k))) *
                 std::sin(kTau * hz * ratios[k] * t);
        }
        s.samples[i] += gain * v;
    }
}

void saveSound(const Output& out, const std::string& name, Sound& s, double peak) {
    normalise(s.samples, peak);
    fadeEnds(s.samples, 0.002, 0.015);
    writeWav(out.root / "sounds" / name, s.samples);
}

void makeHop(const Output& out) {
    Sound s(0.15);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i), u = t / 0.15;
        const double hz = 380.0 * std::exp(std::log(1000.0 / 380.0) * u);
        phase += kTau * hz / kRate;
        const double env = std::min(1.0, t / 0.004) * (1 - u) * (1 - u);
        s.samples[i] =
            env * (std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase));
    }
    saveSound(out, "hop.wav", s, 0.7);
}

void makeLand(const Output& out) {
    Sound s(0.12);
    Rng rng(101);
    OnePole lowpass;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        const double hz = 60.0 + 110.0 * std::exp(-t / 0.03);
        phase += kTau * hz / kRate;
        const double thud = std::sin(phase) * attackDecay(t, 0.002, 0.035);
        const double pluck = 0.35 * std::sin(kTau * 330 * t) * attackDecay(t, 0.001, 0.025);
        const double click = 0.5 * lowpass.run(noise(rng), 2500) * attackDecay(t, 0.0005, 0.006);
        s.samples[i] = thud + pluck + click;
    }
    saveSound(out, "land.wav", s, 0.75);
}

void makePerfect(const Output& out) {
    Sound s(0.3);
    addBell(s, 0.0, midiHz(88), 0.09, 0.8);  // E6
    addBell(s, 0.08, midiHz(93), 0.12, 1.0); // A6
    addBell(s, 0.08, midiHz(100), 0.07, 0.25, 0.5);
    saveSound(out, "perfect.wav", s, 0.7);
}

void makeDeath(const Output& out) {
    Sound s(0.6);
    Rng rng(202);
    OnePole lowpass, lowpass2;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i), u = t / 0.6;
        const double hz =
            700.0 * std::exp(std::log(110.0 / 700.0) * u) * (1 + 0.03 * std::sin(kTau * 12 * t));
        phase += kTau * hz / kRate;
        const double tone = (std::sin(phase) + 0.3 * std::sin(3 * phase) / 3) *
                            std::min(1.0, t / 0.01) * std::pow(1 - u, 1.5) * 0.6;
        const double cutoff = 300.0 + 4700.0 * std::exp(-t / 0.15);
        const double splash = lowpass2.run(lowpass.run(noise(rng), cutoff), cutoff) *
                              attackDecay(t - 0.04, 0.012, 0.16) * 1.6;
        s.samples[i] = tone + splash;
    }
    saveSound(out, "death.wav", s, 0.8);
}

void makeStarSound(const Output& out) {
    Sound s(0.25);
    const std::array<double, 4> notes{96, 100, 103, 108}; // C7 E7 G7 C8
    for (size_t k = 0; k < notes.size(); ++k)
        addBell(s, 0.035 * static_cast<double>(k), midiHz(notes[k]), 0.05, 0.7);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        s.samples[i] += 0.12 * std::sin(kTau * 5274 * t) * (0.5 + 0.5 * std::sin(kTau * 30 * t)) *
                        attackDecay(t - 0.05, 0.02, 0.06);
    }
    saveSound(out, "star.wav", s, 0.6);
}

// A soft square-ish voice: odd harmonics below the Nyquist limit.
double squarish(double phase, double hz) {
    double v = 0;
    for (int n = 1; n <= 7 && n * hz < kRate / 2.2; n += 2)
        v += std::sin(n * phase) / (n * n * 0.7);
    return v;
}

void makeBonus(const Output& out) {
    Sound s(1.0);
    const std::array<double, 8> notes{72, 76, 79, 84, 88, 91, 96, 100};
    auto voice = [&](double start, double note, double decay, double gain) {
        const double hz = midiHz(note);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = s.time(i) - start;
            if (t < 0) continue;
            s.samples[i] += gain * attackDecay(t, 0.004, decay) * squarish(kTau * hz * t, hz);
        }
    };
    for (size_t k = 0; k < notes.size(); ++k)
        voice(0.08 * static_cast<double>(k), notes[k], 0.12, 0.6);
    for (double note : {84.0, 88.0, 91.0, 96.0}) voice(0.66, note, 0.14, 0.35);
    saveSound(out, "bonus.wav", s, 0.7);
}

void makeSpin(const Output& out) {
    Sound s(1.5);
    Rng rng(303);
    std::vector<double> ticks;
    for (double t = 0.0, gap = 0.045; t < 1.42; t += gap, gap *= 1.055) ticks.push_back(t);
    OnePole lowpass;
    std::vector<double> grit(s.size());
    for (double& g : grit) g = lowpass.run(noise(rng), 6000);
    for (size_t k = 0; k < ticks.size(); ++k) {
        const double hz = (k % 2 == 0) ? 2400.0 : 2100.0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = s.time(i) - ticks[k];
            if (t < 0 || t > 0.06) continue;
            s.samples[i] += std::sin(kTau * hz * t) * attackDecay(t, 0.0005, 0.012) +
                            0.8 * std::sin(kTau * 620.0 * t) * attackDecay(t, 0.001, 0.02) +
                            0.6 * grit[i] * attackDecay(t, 0.0003, 0.004);
        }
    }
    saveSound(out, "spin.wav", s, 0.8);
}

// A brassy voice: harmonics whose brightness follows the envelope.
void addBrass(Sound& s, double start, double length, double note, double gain) {
    const double hz = midiHz(note);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i) - start;
        if (t < 0 || t > length + 0.08) continue;
        const double env = std::min(1.0, t / 0.015) *
                           (t > length ? std::exp(-(t - length) / 0.02) : 1.0) *
                           (0.75 + 0.25 * std::exp(-t / 0.08));
        const double vibrato = t > 0.12 ? 0.004 * std::sin(kTau * 6 * t) : 0.0;
        const double phase = kTau * hz * t * (1 + vibrato);
        double v = 0;
        for (int n = 1; n <= 8 && n * hz < kRate / 2.2; ++n)
            v += std::sin(n * phase) * std::pow(env, 0.5 * n) / n;
        s.samples[i] += gain * env * v;
    }
}

void makeReward(const Output& out) {
    Sound s(0.8);
    addBrass(s, 0.00, 0.09, 67, 0.5);
    addBrass(s, 0.10, 0.09, 72, 0.5);
    addBrass(s, 0.20, 0.09, 76, 0.5);
    addBrass(s, 0.30, 0.42, 79, 0.55);
    addBrass(s, 0.30, 0.42, 76, 0.3);
    addBrass(s, 0.30, 0.42, 72, 0.3);
    addBell(s, 0.30, midiHz(91), 0.25, 0.15);
    saveSound(out, "reward.wav", s, 0.75);
}

void makeButtonSound(const Output& out) {
    Sound s(0.06);
    Rng rng(404);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = s.time(i);
        s.samples[i] = std::sin(kTau * 1100 * t) * attackDecay(t, 0.0008, 0.012) +
                       0.3 * std::sin(kTau * 2200 * t) * attackDecay(t, 0.0005, 0.006) +
                       0.25 * noise(rng) * attackDecay(t, 0.0002, 0.0015);
    }
    saveSound(out, "button.wav", s, 0.6);
}

// ---------------------------------------------------------------------------------------------
// Music: 8 bars of 4/4 at 120 bpm (16 s). Every voice writes into a circular buffer, so tails
// that run past the end continue at the start and the loop has no seam.

struct Loop {
    std::vector<double> samples;
    explicit Loop(double seconds) : samples(static_cast<size_t>(std::lround(seconds * kRate))) {}
    template <class Voice> void add(double start, double seconds, Voice voice) {
        const size_t first = static_cast<size_t>(std::lround(start * kRate));
        const size_t count = static_cast<size_t>(seconds * kRate);
        for (size_t i = 0; i < count; ++i)
            samples[(first + i) % samples.size()] += voice(static_cast<double>(i) / kRate);
    }
};

constexpr double kBeat = 0.5;

void addBass(Loop& loop, double beat, double beats, double note) {
    const double hz = midiHz(note), length = beats * kBeat;
    loop.add(beat * kBeat, length + 0.05, [=](double t) {
        const double env = std::min(1.0, t / 0.005) * (0.45 + 0.55 * std::exp(-t / 0.12)) *
                           (t > length ? std::exp(-(t - length) / 0.012) : 1.0);
        const double p = kTau * hz * t;
        return 0.3 * env * (std::sin(p) + 0.45 * std::sin(2 * p) + 0.18 * std::sin(3 * p));
    });
}

void addStab(Loop& loop, double beat, double note) {
    const double hz = midiHz(note);
    loop.add(beat * kBeat, 0.3, [=](double t) {
        const double env =
            std::min(1.0, t / 0.004) * std::exp(-t / 0.07) * std::min(1.0, (0.3 - t) / 0.02);
        const double p = kTau * hz * t;
        return 0.06 * env * (std::sin(p) - std::sin(3 * p) / 9.0 + std::sin(5 * p) / 25.0);
    });
}

void addPad(Loop& loop, double beat, double beats, double note) {
    const double hz = midiHz(note), length = beats * kBeat;
    loop.add(beat * kBeat, length + 0.3, [=](double t) {
        const double env =
            std::min(1.0, t / 0.25) * (t > length ? std::max(0.0, 1 - (t - length) / 0.3) : 1.0);
        const double p = kTau * hz * t;
        return 0.025 * env * (std::sin(p) + 0.3 * std::sin(2 * p + 0.4 * std::sin(kTau * 0.7 * t)));
    });
}

void addLead(Loop& loop, double beat, double beats, double note) {
    const double hz = midiHz(note), length = beats * kBeat - 0.03;
    loop.add(beat * kBeat, length + 0.08, [=](double t) {
        const double env = std::min(1.0, t / 0.01) * (0.65 + 0.35 * std::exp(-t / 0.08)) *
                           (t > length ? std::exp(-(t - length) / 0.015) : 1.0);
        const double vibrato = t > 0.12 ? 0.0035 * std::sin(kTau * 5.5 * t) : 0.0;
        const double p = kTau * hz * t * (1 + vibrato);
        return 0.2 * env * (std::sin(p) + 0.3 * std::sin(2 * p) + 0.12 * std::sin(3 * p));
    });
}

void addKick(Loop& loop, double beat) {
    loop.add(beat * kBeat, 0.3, [](double t) {
        const double phase = kTau * (45.0 * t + 65.0 * 0.04 * (1 - std::exp(-t / 0.04)));
        return 0.45 * std::min(1.0, t / 0.002) * std::exp(-t / 0.09) * std::sin(phase);
    });
}

void addSnare(Loop& loop, double beat, Rng& rng) {
    std::vector<double> hiss(static_cast<size_t>(0.2 * kRate));
    OnePole low, lower;
    for (double& h : hiss) {
        const double n = noise(rng);
        h = low.run(n, 5000) - lower.run(n, 900);
    }
    loop.add(beat * kBeat, 0.2, [hiss](double t) {
        const size_t i = std::min(hiss.size() - 1, static_cast<size_t>(t * kRate));
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / 0.045);
        return 0.22 * env * hiss[i] + 0.1 * std::sin(kTau * 190 * t) * env;
    });
}

void addHat(Loop& loop, double beat, double gain, Rng& rng) {
    std::vector<double> hiss(static_cast<size_t>(0.06 * kRate));
    OnePole low;
    for (double& h : hiss) {
        const double n = noise(rng);
        h = n - low.run(n, 6000);
    }
    loop.add(beat * kBeat, 0.06, [hiss, gain](double t) {
        const size_t i = std::min(hiss.size() - 1, static_cast<size_t>(t * kRate));
        return gain * std::min(1.0, t / 0.001) * std::exp(-t / 0.014) * hiss[i];
    });
}

void makeMusic(const Output& out) {
    Loop loop(16.0);
    Rng rng(505);
    // C G Am F C G F G, one chord per bar.
    struct Chord {
        double root;
        std::array<double, 3> triad;
    };
    const std::array<Chord, 8> chords{{{48, {64, 67, 72}},
                                       {43, {62, 67, 71}},
                                       {45, {64, 69, 72}},
                                       {41, {65, 69, 72}},
                                       {48, {64, 67, 72}},
                                       {43, {62, 67, 71}},
                                       {41, {65, 69, 72}},
                                       {43, {62, 67, 71}}}};
    for (int bar = 0; bar < 8; ++bar) {
        const Chord& chord = chords[static_cast<size_t>(bar)];
        const double b = bar * 4.0;
        // Bass: root, octave bounce, fifth.
        const std::array<std::pair<double, double>, 6> bass{
            {{0, 0}, {1, 12}, {1.5, 0}, {2, 7}, {3, 12}, {3.5, 7}}};
        for (size_t k = 0; k < bass.size(); ++k) {
            const double next = k + 1 < bass.size() ? bass[k + 1].first : 4.0;
            addBass(loop, b + bass[k].first, next - bass[k].first,
                    chord.root + 12 + bass[k].second);
        }
        for (double off : {0.5, 1.5, 2.5, 3.5})
            for (double note : chord.triad) addStab(loop, b + off, note);
        for (double note : chord.triad) addPad(loop, b, 4.0, note - 12);
        addKick(loop, b);
        addKick(loop, b + 2);
        addSnare(loop, b + 1, rng);
        addSnare(loop, b + 3, rng);
        for (int e = 0; e < 8; ++e) addHat(loop, b + e * 0.5, e % 2 ? 0.05 : 0.03, rng);
    }
    // Melody: (beat, length in beats, note).
    const std::vector<std::array<double, 3>> melody{
        {0, 1, 76},      {1, 0.5, 79},    {1.5, 0.5, 81},  {2, 1, 79},    {3, 1, 76},
        {4, 0.5, 74},    {4.5, 0.5, 76},  {5, 1, 74},      {6, 1, 71},    {7, 1, 67},
        {8, 1, 72},      {9, 0.5, 76},    {9.5, 0.5, 81},  {10, 1.5, 84}, {11.5, 0.5, 81},
        {12, 1, 79},     {13, 0.5, 77},   {13.5, 0.5, 76}, {14, 1, 74},   {15, 1, 72},
        {16, 0.5, 76},   {16.5, 0.5, 76}, {17, 1, 79},     {18, 1, 84},   {19, 0.5, 83},
        {19.5, 0.5, 84}, {20, 1, 86},     {21, 1, 83},     {22, 1.5, 79}, {23.5, 0.5, 74},
        {24, 1, 77},     {25, 0.5, 81},   {25.5, 0.5, 84}, {26, 1, 81},   {27, 1, 77},
        {28, 1, 79},     {29, 0.5, 74},   {29.5, 0.5, 76}, {30, 1, 74},   {31, 0.5, 71},
        {31.5, 0.5, 74}};
    for (const auto& n : melody) addLead(loop, n[0], n[1], n[2]);
    normalise(loop.samples, 0.5);
    writeWav(out.root / "sounds" / "music.wav", loop.samples);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_assets ASSETS_DIR [PREVIEW_PNG]\n");
        return 2;
    }
    // stb's default zlib settings are fixed, so the PNG bytes are reproducible.
    Output out{argv[1], {}};
    std::filesystem::create_directories(out.root / "sprites");
    std::filesystem::create_directories(out.root / "sounds");

    makePlayer(out);
    makePlatforms(out);
    makeStars(out);
    makeFlash(out, "flash_purple.png", palette::violet);
    makeFlash(out, "flash_green.png", palette::mint);
    makeRing(out);
    makeBorder(out);
    makeTarget(out);
    makeSmallSprites(out);
    makeBackground(out, "background.png", 512, 602);       // the game's sections, 6 x 7.05 units
    makeBackground(out, "background_tall.png", 512, 1024); // the splash, 5.625 x 11.25 units
    makeHazard(out);
    makePanel(out);
    makeButtons(out);
    makeSpinWheel(out);
    makeRapids(out);
    makeGauge(out);
    makeLogo(out);
    makeIcon(out);

    makeHop(out);
    makeLand(out);
    makePerfect(out);
    makeDeath(out);
    makeStarSound(out);
    makeBonus(out);
    makeSpin(out);
    makeReward(out);
    makeButtonSound(out);
    makeMusic(out);

    if (argc >= 3) {
        const std::filesystem::path preview = argv[2];
        writePreview(out, preview);
        std::filesystem::path scene = preview;
        scene.replace_filename("scene_" + preview.filename().string());
        writeScenePreview(out, scene);
    }
    return 0;
}
