// The engine stand-in's fonts: files picked by fontconfig for a CSS family list, a fallback
// font per character the first lacks, runs ordered by FriBidi and shaped by HarfBuzz, glyph
// advances and bitmaps cached per face. One Fonts serves one page and one thread at a time.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace EngineFonts {

class Face;
class Source;
struct Candidates;

// A glyph's coverage, rows padded to whole words (pixman's a8 layout).
struct Bitmap {
    int left = 0;  // from the pen to the first column
    int top = 0;   // from the baseline up to the first row
    int width = 0;
    int rows = 0;
    int stride = 0;
    std::vector<uint8_t> coverage;
};

// One glyph of laid-out text, in visual order.
struct Glyph {
    Face* face;
    uint32_t index;
    int64_t x;  // pen position from the start of the run, 26.6
    int64_t y;  // offset upwards from the baseline, 26.6
    int64_t advance;  // 26.6
};

struct Font {
    int size = 0;
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int xHeight = 0;
    double xHeightEm = 0.5;  // the x-height over the size, unrounded
    std::shared_ptr<const Candidates> candidates;
    std::vector<Face*> faces;  // one per candidate, opened when first needed
    std::map<uint32_t, int> fallback;  // code point -> candidate that draws it (-1: none)
    int weight = 400;
    bool italic = false;
};

// Called for each glyph in visual order; false stops the layout there.
using GlyphVisitor = std::function<bool(const Glyph&)>;

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The font for a CSS family list ("Arial, sans-serif"), a pixel size, a CSS weight and style.
    Font* Create(const std::string& families, int size, int weight, bool italic);
    // Lays out UTF-8 text; returns the advance (26.6) of what was laid out before a stop.
    int64_t Layout(Font& font, std::string_view text, const GlyphVisitor& visit);
    // The glyph's coverage; null when it has none (a space) or cannot be rendered.
    const Bitmap* Render(const Glyph& glyph);

    // Glyphs rendered through FreeType since the Fonts was made (the rest came from the cache).
    uint64_t Renders() const { return m_renders; }

private:
    Face* FaceAt(Font& font, int candidate);
    int CandidateFor(Font& font, uint32_t codePoint);
    int64_t LayoutSimple(Font& font, std::string_view text, const GlyphVisitor& visit, bool* simple);
    int64_t LayoutComplex(Font& font, std::u32string_view text, int64_t pen, const GlyphVisitor& visit, bool* stop);

    FT_Library m_library = nullptr;
    std::map<std::pair<std::string, int>, std::unique_ptr<Source>> m_sources;    // file, index
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<Face>> m_faces;  // file, index, size
    std::vector<std::unique_ptr<Font>> m_fonts;
    uint64_t m_renders = 0;
    size_t m_bitmapBytes = 0;
};

enum class Direction { kNeutral, kLeftToRight, kRightToLeft };
// The direction of the first strongly directed character of UTF-8 text.
Direction FirstStrong(std::string_view text);

// The candidates' files for a family list, for tests and the README: primary first.
std::vector<std::string> FilesFor(const std::string& families, int weight, bool italic);

}  // namespace EngineFonts
