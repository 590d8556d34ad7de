/*
 * Draws antialiased pictures from distance functions and writes them as PNG files. An Sdf maps a
 * point to a signed distance and a Paint maps the same point to a colour; both are plain function
 * objects, so shapes can be wrapped and combined before anything is drawn. Canvas evaluates them
 * at pixel centres and blends the result into an Image, which holds premultiplied alpha.
 * fadeEdges, maskWith and shrink then work on whole images, and savePng converts back to straight
 * alpha. The stb implementation is compiled here, so only one source file of a program may include
 * this header.
 */
#pragma once
// Part of the asset generator (tools/make_assets.cpp). Colours, random numbers, geometry and signed
// distances, images and drawing: the toolkit every sprite is made with.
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

namespace assets {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTau = 2.0 * kPi;

// ---------------------------------------------------------------------------------------------
// Colour

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Takes 0xRRGGBB and scales each byte to 0..1: 0xFF8A65 gives r = 255/255 = 1.0, g = 138/255 =
// 0.54 and b = 101/255 = 0.40. The colour is straight, not premultiplied; Image::blend does that
// multiplication.
constexpr Rgba hex(uint32_t rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// Interpolates alpha along with the colour. t is not clamped here, so callers keep it in 0..1, as
// vertical and radial do.
inline Rgba mix(Rgba a, Rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// Replaces the alpha rather than scaling it, so any earlier transparency of c is lost.
inline Rgba withAlpha(Rgba c, double alpha) { return {c.r, c.g, c.b, alpha}; }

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
    // Each draw advances this one value, so adding, removing or reordering draws changes the later
    // numbers taken from the same generator.
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next() {
        // The unsigned arithmetic wraps modulo 2^64 by design; a signed type would make the
        // overflow undefined.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the top 31 bits, because the low bits of a generator with a power-of-two modulus
        // repeat after short periods.
        return static_cast<uint32_t>(state >> 33);
    }
    // Divides a 31-bit value by 2^31, so the result can be 0 but stays below 1.
    double unit() { return next() / 2147483648.0; }
    double range(double low, double high) { return low + (high - low) * unit(); }
};

// ---------------------------------------------------------------------------------------------
// Geometry and signed distances (negative inside)

struct V2 {
    double x = 0, y = 0;
};

inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double length(V2 a) { return std::sqrt(dot(a, a)); }
// With y pointing down, a positive angle turns the vector clockwise on the picture.
inline V2 rotate(V2 a, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {a.x * c - a.y * s, a.x * s + a.y * c};
}
inline V2 polar(V2 centre, double radius, double angle) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// e0 and e1 must differ, since their difference is the divisor. The curve is flat at both ends, so
// a fade shows no crease where it starts or stops.
inline double smoothstep(double e0, double e1, double v) {
    const double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

using Sdf = std::function<double(V2)>;
using Paint = std::function<Rgba(V2)>;

inline Sdf circle(V2 c, double r) {
    return [=](V2 p) { return length(p - c) - r; };
}

// An estimate of the distance, exact on the outline, where k0 is 1. For rx = 4, ry = 2 and a point
// 6 to the right of the centre, k0 = 1.5 and k1 = 6/16 = 0.375, giving 1.5 * 0.5 / 0.375 = 2.
inline Sdf ellipse(V2 c, double rx, double ry, double angle = 0) {
    return [=](V2 p) {
        // Turning the point by -angle has the same effect as turning the ellipse by angle.
        const V2 q = rotate(p - c, -angle);
        const double k0 = length({q.x / rx, q.y / ry});
        const double k1 = length({q.x / (rx * rx), q.y / (ry * ry)});
        // At the centre k0 and k1 are both 0 and the quotient is undefined; the nearest outline
        // point there lies at the smaller radius.
        if (k1 < 1e-9) return -std::min(rx, ry);
        return k0 * (k0 - 1.0) / k1;
    };
}

// half is measured to the outer edge, so the rounding does not enlarge the box. With half = (10,
// 5) and radius = 2, a point 12 right of the centre gives q = (4, -3) and a distance of 4 - 2 = 2.
inline Sdf roundRect(V2 c, V2 half, double radius) {
    return [=](V2 p) {
        const V2 q{std::abs(p.x - c.x) - half.x + radius, std::abs(p.y - c.y) - half.y + radius};
        const V2 outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
        // The first term is the distance outside the inner box, the second the negative depth
        // inside it; at most one of them is nonzero. Subtracting radius moves the outline out and
        // rounds the corners.
        return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
    };
}

inline double segmentDistance(V2 p, V2 a, V2 b) {
    const V2 pa = p - a, ba = b - a;
    // h is the position of the nearest point along the segment, clamped so that it stays between
    // the ends. The lower limit on the divisor lets a and b coincide: the segment then acts as a
    // point, and a capsule as a circle.
    const double h = clamp01(dot(pa, ba) / std::max(dot(ba, ba), 1e-12));
    return length(pa - ba * h);
}

inline Sdf capsule(V2 a, V2 b, double r) {
    return [=](V2 p) { return segmentDistance(p, a, b) - r; };
}

// Joins neighbouring points by capsules of radius r, which rounds joints and ends. Fewer than two
// points leave a huge distance, so nothing is drawn.
inline Sdf polyline(std::vector<V2> points, double r) {
    return [points = std::move(points), r](V2 p) {
        double d = 1e9;
        for (size_t i = 1; i < points.size(); ++i)
            d = std::min(d, segmentDistance(p, points[i - 1], points[i]));
        return d - r;
    };
}

// Keeps the smallest squared distance to an edge and takes one root at the end. The list must not
// be empty, because v[0] is read first; the outline is closed by itself, as j starts at the last
// point.
inline Sdf polygon(std::vector<V2> v) {
    return [v = std::move(v)](V2 p) {
        double d = dot(p - v[0], p - v[0]);
        double sign = 1.0;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            const V2 e = v[j] - v[i], w = p - v[i];
            const V2 b = w - e * clamp01(dot(w, e) / dot(e, e));
            d = std::min(d, dot(b, b));
            const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
            // Flips the sign for each edge crossed by a horizontal ray from p, so an odd number of
            // crossings means inside, whichever way the points run. Including one end in y and
            // excluding the other counts a shared corner once.
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
        }
        return sign * std::sqrt(d);
    };
}

// Alternates outer and inner points, starting straight up because y points down. Five tips give
// ten points that are kPi / 5, or 36 degrees, apart.
inline std::vector<V2> starPoints(V2 c, double outer, double inner, int tips = 5, double turn = 0) {
    std::vector<V2> points;
    for (int i = 0; i < tips * 2; ++i) {
        const double angle = -kPi / 2 + turn + i * kPi / tips;
        points.push_back(polar(c, (i % 2 == 0) ? outer : inner, angle));
    }
    return points;
}

// Returns steps + 1 points, both ends included; steps must be at least 1 because it is a divisor.
inline std::vector<V2> arcPoints(V2 c, double rx, double ry, double from, double to, int steps) {
    std::vector<V2> points;
    for (int i = 0; i <= steps; ++i) {
        const double angle = from + (to - from) * i / steps;
        points.push_back({c.x + rx * std::cos(angle), c.y + ry * std::sin(angle)});
    }
    return points;
}

// The smallest distance wins, so a point is inside when it is inside any part. An empty list
// covers nothing.
inline Sdf unite(std::vector<Sdf> parts) {
    return [parts = std::move(parts)](V2 p) {
        double d = 1e9;
        for (const Sdf& part : parts) d = std::min(d, part(p));
        return d;
    };
}
inline Sdf intersect(Sdf a, Sdf b) {
    return [=](V2 p) { return std::max(a(p), b(p)); };
}
// Negating b swaps its inside and outside, so this is the intersection of a with everything that
// is not b.
inline Sdf subtract(Sdf a, Sdf b) {
    return [=](V2 p) { return std::max(a(p), -b(p)); };
}
inline Sdf grow(Sdf a, double amount) {
    return [=](V2 p) { return a(p) - amount; };
}
// Centres the line on the outline: half of width falls inside the shape and half outside.
inline Sdf outlineOf(Sdf a, double width) {
    return [=](V2 p) { return std::abs(a(p)) - width / 2; };
}
inline Sdf shift(Sdf a, V2 offset) {
    return [=](V2 p) { return a(p - offset); };
}
// The solid swept when the shape moves down by depth: the visible side of a slab.
inline Sdf extrudeDown(Sdf a, double depth) {
    return [=](V2 p) {
        double d = 1e9;
        // Takes the union of copies moved down one unit at a time; a depth of 3 evaluates the
        // shape four times per point, at 0, 1, 2 and 3.
        for (double k = 0; k <= depth; k += 1.0) d = std::min(d, a({p.x, p.y - k}));
        return d;
    };
}
inline Paint solid(Rgba c) {
    return [=](V2) { return c; };
}
// Holds c0 before y0 and c1 beyond y1. The two heights must differ.
inline Paint vertical(double y0, Rgba c0, double y1, Rgba c1) {
    return [=](V2 p) { return mix(c0, c1, clamp01((p.y - y0) / (y1 - y0))); };
}
inline Paint radial(V2 c, double r, Rgba inner, Rgba outer) {
    return [=](V2 p) { return mix(inner, outer, clamp01(length(p - c) / r)); };
}

// ---------------------------------------------------------------------------------------------
// Images (premultiplied alpha) and drawing

struct Image {
    int width, height;
    std::vector<Rgba> pixels;
    // Pixels start as transparent black, the neutral start for blending.
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h)) {}

    // Rows are stored one after another from the top. Coordinates are not checked, so they must
    // lie inside the image.
    Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y * width + x)]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }

    // Puts straight colour c over the stored premultiplied pixel. Half-covering white on an empty
    // pixel stores 0.5 in all four channels; a second such layer gives 0.5 + 0.5 * 0.5 = 0.75.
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
    // A reference, so the image must outlive the canvas; several canvases with different scales
    // may draw into one image.
    Image& image;
    double scale = 1.0;
    V2 offset{0, 0};

    V2 design(int x, int y) const {
        // Adding 0.5 samples the pixel centre. With scale 2 and offset 10, pixel 13 maps to 3.5 /
        // 2 = 1.75.
        return {(x + 0.5 - offset.x) / scale, (y + 0.5 - offset.y) / scale};
    }

    void fill(const Sdf& shape, const Paint& paint, double opacity = 1.0) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const V2 p = design(x, y);
                // Multiplying by scale turns design units into pixels, so the soft edge stays one
                // pixel wide at any size. An outline through the pixel centre gives 0.5, and one a
                // quarter pixel short of it gives 0.25.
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
                // The cutoff skips pixels beyond about 4.3 sigma, where the falloff is invisible;
                // one sigma out it is still 0.61.
                if (coverage > 1e-4) image.blend(x, y, paint(p), coverage * opacity);
            }
    }
};

// Each k x k block of pixels averaged into one: a picture that is smooth on every scale.
inline Image shrink(const Image& image, int k) {
    // Integer division drops leftover columns and rows: width 101 with k = 4 gives 25. k must be
    // at least 1.
    Image small(image.width / k, image.height / k);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i) {
                    const Rgba& p = image.at(x * k + i, y * k + j);
                    // Averaging premultiplied values keeps the colour of transparent pixels from
                    // bleeding into edges.
                    sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a};
                }
            const double n = k * k;
            small.at(x, y) = {sum.r / n, sum.g / n, sum.b / n, sum.a / n};
        }
    return small;
}

// Glows must reach zero before the sprite edge or the sprite shows a hard rectangle.
inline void fadeEdges(Image& image, double margin) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double edge = std::min(std::min(x + 0.5, image.width - x - 0.5),
                                         std::min(y + 0.5, image.height - y - 0.5));
            // margin must be above 0. With a margin of 10 the outermost pixels lie 0.5 from the
            // edge and keep about 0.7 percent.
            const double k = smoothstep(0.0, margin, edge);
            Rgba& p = image.at(x, y);
            p = {p.r * k, p.g * k, p.b * k, p.a * k};
        }
}

inline void maskWith(Image& image, const Sdf& shape) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // The shape is read in pixel coordinates here, without the scale or offset of a
            // Canvas.
            const double k = clamp01(0.5 - shape({x + 0.5, y + 0.5}));
            Rgba& p = image.at(x, y);
            // Colour is premultiplied, so it must shrink together with alpha or the edge would
            // turn too bright.
            p = {p.r * k, p.g * k, p.b * k, p.a * k};
        }
}

inline uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }

inline std::vector<uint8_t> toBytes(const Image& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (const Rgba& p : image.pixels) {
        const double a = clamp01(p.a);
        // PNG stores straight alpha, so colour is divided by alpha again; near zero the factor
        // becomes 0 to avoid a division by zero.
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

// Writes the file below root/sprites, a folder that must already exist, and ends the program on
// failure. After a successful write, a copy of the image is kept in out.sprites under the same
// name.
inline void savePng(Output& out, const std::string& name, const Image& image) {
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

} // namespace assets
