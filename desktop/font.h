#pragma once
// A TrueType font read whole into memory and drawn with stb_truetype: lines of UTF-8 text as
// coverage (one alpha byte a pixel), and the edge around them. Sizes are in pixels per em,
// which at 72 dots an inch is also the point size.

#include "platform/components.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct stbtt_fontinfo;

namespace hop::desktop {

// An 8-bit alpha picture, row after row.
struct Coverage {
    int width = 0, height = 0;
    std::vector<unsigned char> alpha;
    unsigned char at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * width + x]; }
};

// A text's letters and, when asked for, the edge around them (`radius` wider on every side).
struct DrawnText {
    Coverage letters, edge;
    int radius = 0;
};

// Where a text's lines lie in its picture, in pixels.
struct TextMetrics {
    int ascent = 0;   // from a line's top to its baseline
    int lineSkip = 0; // from one line's baseline to the next's
    int top = 0;      // the first line's top: above it only glyphs that rise over the ascent
    float capHeight = 0;
};

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // False with `error` set when the file cannot be read or is not a TrueType font.
    bool open(const std::string& path, std::string& error);

    // The height of a capital H at this size, from the baseline to its top pixel row.
    float capHeight(int pixels) const;
    // The lines of `text` (broken at '\n' only), each aligned within the widest, and with
    // `edgeRadius` > 0 their edge. Empty pictures for a text with nothing to draw.
    DrawnText draw(const std::string& text, int pixels, TextAlign align, int edgeRadius = 0,
                   TextMetrics* metrics = nullptr);

private:
    // A glyph's picture at one size, or its edge's at one radius, and where its corner lies
    // from the pen on the baseline.
    struct Glyph {
        int x0 = 0, y0 = 0;
        Coverage coverage;
    };
    const Glyph& glyph(int index, int pixels, float scale, int radius);

    std::vector<unsigned char> data_;
    std::unique_ptr<stbtt_fontinfo> info_;
    // Texts change a few glyphs at a time (a score), so the glyphs and their edges are kept;
    // the whole lot goes past a bound, as after many window sizes.
    std::map<std::tuple<int, int, int>, Glyph> glyphs_; // index, pixels, radius
    std::size_t glyphBytes_ = 0;
};

// The picture grown `radius` pixels on every side, every drawn pixel spread to a disc of that
// radius: the edge drawn under a text, its letters at (radius, radius) inside it.
Coverage outlineOf(const Coverage& text, int radius);

// The code points of UTF-8 text; a byte that does not begin a well-formed character stands for
// U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& text);

} // namespace hop::desktop
