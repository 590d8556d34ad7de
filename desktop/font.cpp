#include "desktop/font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

// The rasteriser's implementation, compiled here once and kept to this file.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "stb_truetype.h"

namespace hop::desktop {

namespace {

std::uint32_t readU16(const std::vector<unsigned char>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}

std::uint32_t readU32(const std::vector<unsigned char>& d, std::size_t at) {
    return readU16(d, at) << 16 | readU16(d, at + 2);
}

// stb_truetype trusts the file it is given: every table, and every glyph the glyph index
// points at, must lie inside it before it is handed over.
bool tablesFit(const std::vector<unsigned char>& d, std::size_t start, std::string& error) {
    if (start + 12 > d.size()) {
        error = "not a TrueType font: it ends inside its header";
        return false;
    }
    std::size_t tables = readU16(d, start + 4);
    if (start + 12 + 16 * tables > d.size()) {
        error = "not a TrueType font: it ends inside its table directory";
        return false;
    }
    std::uint64_t glyf = 0, glyfLength = 0, loca = 0, locaLength = 0, head = 0, maxp = 0;
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t record = start + 12 + 16 * i;
        std::uint64_t offset = readU32(d, record + 8), length = readU32(d, record + 12);
        std::string tag(d.begin() + static_cast<std::ptrdiff_t>(record),
                        d.begin() + static_cast<std::ptrdiff_t>(record + 4));
        if (offset + length > d.size()) {
            error = "damaged TrueType font: its table '" + tag + "' runs past the file's end";
            return false;
        }
        if (tag == "glyf") glyf = offset, glyfLength = length;
        if (tag == "loca") loca = offset, locaLength = length;
        if (tag == "head" && length >= 54) head = offset;
        if (tag == "maxp" && length >= 6) maxp = offset;
    }
    if (!glyf || !loca || !head || !maxp) return true; // stbtt_InitFont tells what is missing
    bool longOffsets = readU16(d, head + 50) != 0;
    std::uint64_t glyphs = readU16(d, maxp + 4);
    if ((glyphs + 1) * (longOffsets ? 4 : 2) > locaLength) {
        error = "damaged TrueType font: its glyph index (loca) is shorter than its glyph count";
        return false;
    }
    for (std::uint64_t g = 0; g <= glyphs; ++g) {
        std::uint64_t at = longOffsets ? readU32(d, loca + 4 * g) : readU16(d, loca + 2 * g) * 2;
        if (at > glyfLength) {
            error = "damaged TrueType font: glyph " + std::to_string(g) +
                    " lies outside its glyph table (glyf)";
            return false;
        }
    }
    return true;
}

bool skipped(char32_t c) { return c == '\r' || c == 0xFEFF || c == 0xFFFE; }

struct Placed {
    int glyph;
    float x; // the pen, from the line's start
};

struct Line {
    std::vector<Placed> glyphs;
    int minX = 0, maxX = 0; // the drawn extent, from the pen's start
    int width() const { return maxX - minX; }
};

struct Scaled {
    float scale;
    int ascent, height, lineSkip;
};

Scaled scaledTo(const stbtt_fontinfo& info, int pixels) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixels));
    auto up = [&](int units) { return static_cast<int>(std::ceil(units * scale)); };
    return {scale, up(ascent), up(ascent - descent), up(ascent - descent + gap)};
}

float fraction(float x) { return x - std::floor(x); }

} // namespace

std::vector<char32_t> decodeUtf8(const std::string& text) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000}; // shorter forms are not
    std::vector<char32_t> out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        auto b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool ok = length > 0 && i + static_cast<std::size_t>(length) <= n;
        for (int k = 1; ok && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        ok = ok && c >= kLeast[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        out.push_back(ok ? c : 0xFFFD);
        i += ok ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

Font::Font() = default;
Font::~Font() = default;

bool Font::open(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the font file";
        return false;
    }
    std::vector<unsigned char> data{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "cannot read the font file";
        return false;
    }
    if (data.size() < 16) {
        error = "not a TrueType font: it is " + std::to_string(data.size()) + " bytes long";
        return false;
    }
    int start = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (start < 0) {
        error = "not a TrueType font: its first bytes name no font format it knows";
        return false;
    }
    if (!tablesFit(data, static_cast<std::size_t>(start), error)) return false;
    auto info = std::make_unique<stbtt_fontinfo>();
    data_ = std::move(data);
    if (!stbtt_InitFont(info.get(), data_.data(), start)) {
        data_.clear();
        error = "not a TrueType font: a table every font has (cmap, head, hhea, hmtx, loca or "
                "glyf) is missing";
        return false;
    }
    info_ = std::move(info);
    return true;
}

float Font::capHeight(int pixels) const {
    Scaled s = scaledTo(*info_, pixels);
    int glyph = stbtt_FindGlyphIndex(info_.get(), 'H');
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (glyph) stbtt_GetGlyphBitmapBox(info_.get(), glyph, s.scale, s.scale, &x0, &y0, &x1, &y1);
    // A font without an H: its ascent's usual share.
    return y0 < 0 ? static_cast<float>(-y0) : static_cast<float>(s.ascent) * 0.75f;
}

Coverage Font::draw(const std::string& text, int pixels, TextAlign align,
                    TextMetrics* metrics) const {
    const stbtt_fontinfo* info = info_.get();
    const Scaled s = scaledTo(*info, pixels);
    // Laid out line by line; the whole text's highest and lowest glyphs size every row.
    std::vector<Line> lines(1);
    int highest = 0, lowest = s.height; // from a line's top
    int previous = 0;
    float pen = 0;
    auto endLine = [&](Line& line) {
        line.maxX = std::max(line.maxX, static_cast<int>(std::lround(pen)));
        pen = 0;
        previous = 0;
    };
    for (char32_t c : decodeUtf8(text)) {
        if (skipped(c)) continue;
        if (c == '\n') {
            endLine(lines.back());
            lines.emplace_back();
            continue;
        }
        Line& line = lines.back();
        int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(c));
        if (previous)
            pen += s.scale * static_cast<float>(stbtt_GetGlyphKernAdvance(info, previous, glyph));
        line.glyphs.push_back({glyph, pen});
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(info, glyph, s.scale, s.scale, fraction(pen), 0, &x0, &y0,
                                        &x1, &y1);
        if (x1 > x0 && y1 > y0) {
            int left = static_cast<int>(std::floor(pen));
            line.minX = std::min(line.minX, left + x0);
            line.maxX = std::max(line.maxX, left + x1);
            highest = std::min(highest, s.ascent + y0);
            lowest = std::max(lowest, s.ascent + y1);
        }
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
        pen += s.scale * static_cast<float>(advance);
        previous = glyph;
    }
    endLine(lines.back());

    Coverage out;
    for (const Line& line : lines) out.width = std::max(out.width, line.width());
    if (out.width == 0) return out;
    const int top = -highest;
    out.height =
        std::max(lowest - highest, s.lineSkip) + s.lineSkip * static_cast<int>(lines.size() - 1);
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    std::vector<unsigned char> glyphPixels;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        int shift = align == TextAlign::Right    ? out.width - line.width()
                    : align == TextAlign::Center ? out.width / 2 - line.width() / 2
                                                 : 0;
        int originX = shift - line.minX;
        int baseline = top + s.ascent + s.lineSkip * static_cast<int>(i);
        for (const Placed& p : line.glyphs) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            float sub = fraction(p.x);
            stbtt_GetGlyphBitmapBoxSubpixel(info, p.glyph, s.scale, s.scale, sub, 0, &x0, &y0, &x1,
                                            &y1);
            const int w = x1 - x0, h = y1 - y0;
            if (w <= 0 || h <= 0) continue;
            glyphPixels.assign(static_cast<std::size_t>(w) * h, 0);
            stbtt_MakeGlyphBitmapSubpixel(info, glyphPixels.data(), w, h, w, s.scale, s.scale, sub,
                                          0, p.glyph);
            const int atX = originX + static_cast<int>(std::floor(p.x)) + x0, atY = baseline + y0;
            // Neighbours that overlap (a kerned pair) keep the stronger of their two.
            for (int y = std::max(0, -atY); y < h && atY + y < out.height; ++y)
                for (int x = std::max(0, -atX); x < w && atX + x < out.width; ++x) {
                    unsigned char& to =
                        out.alpha[static_cast<std::size_t>(atY + y) * out.width + atX + x];
                    to = std::max(to, glyphPixels[static_cast<std::size_t>(y) * w + x]);
                }
        }
    }
    if (metrics) *metrics = {s.ascent, s.lineSkip, top, capHeight(pixels)};
    return out;
}

namespace {

// The largest of row[x - k .. x + k] for every x, nothing beyond the row's ends; three looks a
// pixel whatever the window (van Herk and Gil-Werman): blocks of the window's length, each
// with its running largest from either end.
void windowMax(const unsigned char* row, int width, int k, std::vector<unsigned char>& ahead,
               std::vector<unsigned char>& behind, unsigned char* out) {
    if (k == 0) {
        std::copy(row, row + width, out);
        return;
    }
    const int n = 2 * k + 1, length = width + 2 * k;
    ahead.resize(static_cast<std::size_t>(length));
    behind.resize(static_cast<std::size_t>(length));
    auto at = [&](int i) -> unsigned char {
        int x = i - k;
        return x >= 0 && x < width ? row[x] : 0;
    };
    for (int i = 0; i < length; ++i) ahead[i] = i % n == 0 ? at(i) : std::max(ahead[i - 1], at(i));
    for (int i = length - 1; i >= 0; --i)
        behind[i] = i % n == n - 1 || i == length - 1 ? at(i) : std::max(behind[i + 1], at(i));
    for (int x = 0; x < width; ++x) out[x] = std::max(behind[x], ahead[x + 2 * k]);
}

} // namespace

Coverage outlineOf(const Coverage& text, int radius) {
    const int r = std::max(radius, 0);
    Coverage out;
    out.width = text.width + 2 * r;
    out.height = text.height + 2 * r;
    const std::size_t size = static_cast<std::size_t>(out.width) * out.height;
    out.alpha.assign(size, 0);
    if (text.width == 0 || text.height == 0) return out;
    std::vector<unsigned char> source(size, 0);
    for (int y = 0; y < text.height; ++y)
        std::copy_n(&text.alpha[static_cast<std::size_t>(y) * text.width], text.width,
                    &source[static_cast<std::size_t>(y + r) * out.width + r]);
    // A disc, one row at a time: each row of it a span of 2k + 1 pixels at full strength and a
    // pixel either side at part strength, for the disc's edge passing through it.
    struct Span {
        int dy, k;
        int strength; // of 255
    };
    std::vector<Span> spans;
    const auto fr = static_cast<float>(r);
    for (int dy = -r; dy <= r; ++dy) {
        const auto fy = static_cast<float>(dy);
        int k = static_cast<int>(std::floor(std::sqrt(fr * fr - fy * fy)));
        spans.push_back({dy, k, 255});
        float beyond = std::hypot(static_cast<float>(k + 1), fy);
        auto part = static_cast<int>(std::lround(std::clamp(fr + 1 - beyond, 0.0f, 1.0f) * 255));
        if (part > 0) spans.push_back({dy, k + 1, part});
    }
    std::vector<unsigned char> widened(size), ahead, behind;
    for (int k = 0; k <= r + 1; ++k) {
        bool used =
            std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return s.k == k; });
        if (!used) continue;
        for (int y = r; y < r + text.height; ++y)
            windowMax(&source[static_cast<std::size_t>(y) * out.width], out.width, k, ahead, behind,
                      &widened[static_cast<std::size_t>(y) * out.width]);
        for (const Span& s : spans) {
            if (s.k != k) continue;
            // Output rows whose source row (y + dy) holds letters.
            int from = std::max(0, r - s.dy), to = std::min(out.height, r + text.height - s.dy);
            for (int y = from; y < to; ++y) {
                const unsigned char* in = &widened[static_cast<std::size_t>(y + s.dy) * out.width];
                unsigned char* o = &out.alpha[static_cast<std::size_t>(y) * out.width];
                if (s.strength == 255) {
                    for (int x = 0; x < out.width; ++x) o[x] = std::max(o[x], in[x]);
                } else {
                    for (int x = 0; x < out.width; ++x)
                        o[x] = std::max(
                            o[x], static_cast<unsigned char>((in[x] * s.strength + 127) / 255));
                }
            }
        }
    }
    return out;
}

} // namespace hop::desktop
