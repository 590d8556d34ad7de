#include "desktop/font.h"

#include "engine/file_read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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
    int x; // the pen, from the line's start, at the nearest whole pixel
};

struct Line {
    std::vector<Placed> glyphs;
    int minX = 0, maxX = 0; // the drawn extent, from the pen's start
    int width() const { return maxX - minX; }
};

// The glyphs kept for texts drawn again (a score's digits at their size and edge). A bonus's
// big letters alone came to 1.1 MB, and a store of 16 MB grew the page's heap by that for the
// rest of the session; past this the store starts afresh, so it never holds much more.
constexpr std::size_t kMostGlyphBytes = 512u << 10;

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

// Lays `from` over `to` at (atX, atY), keeping the stronger of the two where they overlap (a
// kerned pair, two edges).
void stamp(const Coverage& from, Coverage& to, int atX, int atY) {
    const int fromX = std::max(0, -atX), toX = std::min(from.width, to.width - atX);
    for (int y = std::max(0, -atY); y < from.height && atY + y < to.height; ++y) {
        const unsigned char* in = &from.alpha[static_cast<std::size_t>(y) * from.width];
        unsigned char* out = &to.alpha[static_cast<std::size_t>(atY + y) * to.width];
        for (int x = fromX; x < toX; ++x) out[atX + x] = std::max(out[atX + x], in[x]);
    }
}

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
    // No file streams: they would bring libc++'s locales into the page.
    const std::optional<std::string> text = readFileIfReadable(path);
    if (!text) {
        error = "cannot open or read the font file";
        return false;
    }
    std::vector<unsigned char> data(text->begin(), text->end());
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

const Font::Glyph& Font::glyph(int index, int pixels, float scale, int radius) {
    auto key = std::make_tuple(index, pixels, radius);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    Glyph made;
    if (radius > 0) {
        const Glyph& plain = glyph(index, pixels, scale, 0);
        made.x0 = plain.x0 - radius;
        made.y0 = plain.y0 - radius;
        made.coverage = outlineOf(plain.coverage, radius);
    } else {
        int x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(info_.get(), index, scale, scale, &made.x0, &made.y0, &x1, &y1);
        Coverage& c = made.coverage;
        c.width = std::max(0, x1 - made.x0);
        c.height = std::max(0, y1 - made.y0);
        c.alpha.assign(static_cast<std::size_t>(c.width) * c.height, 0);
        if (!c.alpha.empty())
            stbtt_MakeGlyphBitmap(info_.get(), c.alpha.data(), c.width, c.height, c.width, scale,
                                  scale, index);
    }
    if (glyphBytes_ + made.coverage.alpha.size() > kMostGlyphBytes) {
        glyphs_.clear();
        glyphBytes_ = 0;
    }
    glyphBytes_ += made.coverage.alpha.size();
    return glyphs_.emplace(key, std::move(made)).first->second;
}

DrawnText Font::draw(const std::string& text, int pixels, TextAlign align, int edgeRadius,
                     TextMetrics* metrics) {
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
        int index = stbtt_FindGlyphIndex(info, static_cast<int>(c));
        if (previous)
            pen += s.scale * static_cast<float>(stbtt_GetGlyphKernAdvance(info, previous, index));
        const int x = static_cast<int>(std::lround(pen));
        line.glyphs.push_back({index, x});
        const Glyph& g = glyph(index, pixels, s.scale, 0);
        if (!g.coverage.alpha.empty()) {
            line.minX = std::min(line.minX, x + g.x0);
            line.maxX = std::max(line.maxX, x + g.x0 + g.coverage.width);
            highest = std::min(highest, s.ascent + g.y0);
            lowest = std::max(lowest, s.ascent + g.y0 + g.coverage.height);
        }
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, index, &advance, &bearing);
        pen += s.scale * static_cast<float>(advance);
        previous = index;
    }
    endLine(lines.back());

    DrawnText out;
    Coverage& letters = out.letters;
    for (const Line& line : lines) letters.width = std::max(letters.width, line.width());
    if (letters.width == 0) return out;
    const int top = -highest;
    letters.height =
        std::max(lowest - highest, s.lineSkip) + s.lineSkip * static_cast<int>(lines.size() - 1);
    letters.alpha.assign(static_cast<std::size_t>(letters.width) * letters.height, 0);
    const int r = std::max(edgeRadius, 0);
    if (r > 0) {
        out.radius = r;
        out.edge.width = letters.width + 2 * r;
        out.edge.height = letters.height + 2 * r;
        out.edge.alpha.assign(static_cast<std::size_t>(out.edge.width) * out.edge.height, 0);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        int shift = align == TextAlign::Right    ? letters.width - line.width()
                    : align == TextAlign::Center ? letters.width / 2 - line.width() / 2
                                                 : 0;
        const int originX = shift - line.minX;
        const int baseline = top + s.ascent + s.lineSkip * static_cast<int>(i);
        for (const Placed& p : line.glyphs) {
            const Glyph& g = glyph(p.glyph, pixels, s.scale, 0);
            if (g.coverage.alpha.empty()) continue;
            stamp(g.coverage, letters, originX + p.x + g.x0, baseline + g.y0);
            // The edge of the whole is the edges of its glyphs laid together.
            if (r > 0) {
                const Glyph& e = glyph(p.glyph, pixels, s.scale, r);
                stamp(e.coverage, out.edge, r + originX + p.x + e.x0, r + baseline + e.y0);
            }
        }
    }
    if (metrics) *metrics = {s.ascent, s.lineSkip, top, capHeight(pixels)};
    return out;
}

Coverage outlineOf(const Coverage& text, int radius) {
    const int r = std::max(radius, 0), w = text.width, h = text.height;
    Coverage out;
    out.width = w + 2 * r;
    out.height = h + 2 * r;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    if (w == 0 || h == 0) return out;
    // A disc, one row of it at a time: a span of 2k + 1 pixels at full strength and a pixel
    // either side at part strength, where the disc's rim passes through it.
    struct Span {
        int dy, k;
        int strength; // of 255
    };
    std::vector<Span> spans;
    const auto fr = static_cast<float>(r);
    for (int dy = -r; dy <= r; ++dy) {
        const auto fy = static_cast<float>(dy);
        const int k = static_cast<int>(std::floor(std::sqrt(fr * fr - fy * fy)));
        spans.push_back({dy, k, 255});
        const float beyond = std::hypot(static_cast<float>(k + 1), fy);
        const auto part = std::lround(std::clamp(fr + 1 - beyond, 0.0f, 1.0f) * 255);
        if (part > 0) spans.push_back({dy, k + 1, static_cast<int>(part)});
    }
    // The text's rows widened a pixel either way at each step: after step k, each pixel holds
    // the strongest of the 2k + 1 around it in its row.
    const std::size_t stride = static_cast<std::size_t>(out.width);
    std::vector<unsigned char> widened(stride * h, 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(&text.alpha[static_cast<std::size_t>(y) * w], w, &widened[y * stride + r]);
    for (int k = 0; k <= r; ++k) {
        if (k > 0)
            for (int y = 0; y < h; ++y) {
                const unsigned char* in = &text.alpha[static_cast<std::size_t>(y) * w];
                unsigned char* row = &widened[y * stride];
                for (int x = 0; x < w; ++x) {
                    row[r - k + x] = std::max(row[r - k + x], in[x]);
                    row[r + k + x] = std::max(row[r + k + x], in[x]);
                }
            }
        for (const Span& span : spans) {
            if (span.k != k) continue;
            // The output rows whose row dy away holds letters.
            const int from = std::max(0, r - span.dy), to = std::min(out.height, r + h - span.dy);
            for (int y = from; y < to; ++y) {
                const unsigned char* in = &widened[(y + span.dy - r) * stride];
                unsigned char* o = &out.alpha[static_cast<std::size_t>(y) * stride];
                if (span.strength == 255) {
                    for (std::size_t x = 0; x < stride; ++x) o[x] = std::max(o[x], in[x]);
                } else {
                    for (std::size_t x = 0; x < stride; ++x)
                        o[x] = std::max(
                            o[x], static_cast<unsigned char>((in[x] * span.strength + 127) / 255));
                }
            }
        }
    }
    return out;
}

} // namespace hop::desktop
