/*
 * Rasterises font faces with FreeType and packs the result into two bitmap font formats. For the
 * glyph font, RenderFace turns characters into 4-bit bitmaps, metrics and blurred shadows in a
 * GlyphSet, and BuildFont later merges such sets without opening a face again. The fallback font
 * takes a separate path: glyphs are rendered in 1 bit and stored at the offsets that the
 * framework's lookup table gives, so that table has to be active while it is built. Each function
 * that reads a face opens its own FreeType library and closes it before returning.
 */
#include "tools/fontconv/FontConvert.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/FontLibrary.h"

namespace hux::fontconv {
namespace {

constexpr int32_t kFieldMin = -64;  // the 7-bit signed fields of a glyph header
constexpr int32_t kFieldMax = 63;
// Widths and heights are unsigned 7-bit values, unlike the signed offsets above.
constexpr uint32_t kSizeMax = 127;
constexpr uint32_t kMaxShadows = 511;  // 9-bit shadow index
// A margin of one cell on each side gives the 3 x 3 blur room to spread past the ink.
constexpr uint32_t kShadowPad = 1;
// 18 rows of two bytes, one bit for each of 16 columns.
constexpr uint32_t kFallbackGlyphBytes = 36;
constexpr uint32_t kFallbackRows = 18;
// The row of the cell that the baseline is counted from: a bitmap whose top is 14 pixels above it
// starts at row 0.
constexpr uint32_t kUnifontAscent = 14;

// Owns one library and one face, and releases the face first because it belongs to the library.
// Copying is barred since two owners would release the same handles. Call Open once per object: it
// overwrites m_face without releasing an earlier face.
class FreeType {
public:
    FreeType() { m_ok = FT_Init_FreeType(&m_library) == 0; }
    ~FreeType() {
        if (m_face != nullptr) FT_Done_Face(m_face);
        if (m_ok) FT_Done_FreeType(m_library);
    }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;

    bool Open(const Face& face, std::string* error) {
        if (!m_ok || FT_New_Face(m_library, face.path.c_str(), face.index, &m_face) != 0) {
            *error = "cannot open " + face.path;
            // Leaves the destructor no face to release after a failed open.
            m_face = nullptr;
            return false;
        }
        return true;
    }
    FT_Face Get() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    bool m_ok = false;
};

// Scales 0..255 to 0..15, rounding to nearest: 8 gives 247 / 255 = 0, 9 gives 262 / 255 = 1, and
// 255 gives 15.
uint8_t ToNibble(uint32_t gray) { return static_cast<uint8_t>(std::min<uint32_t>((gray * 15 + 127) / 255, 15)); }

// Needs a size set on the face. Index 0 is FreeType's missing glyph, so an unmapped character
// fails here instead of drawing a placeholder. On success the face's glyph slot still holds this
// glyph, and RenderFace reads its metrics from there.
bool RenderGray(FT_Face face, uint32_t code, Rendering* out) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    out->width = b.width;
    out->height = b.rows;
    out->left = face->glyph->bitmap_left;
    out->top = face->glyph->bitmap_top;
    out->pixels.assign(static_cast<size_t>(b.width) * b.rows, 0);
    // Rows are copied one at a time because FreeType's pitch may exceed the width; the copy has no
    // padding.
    for (uint32_t y = 0; y < b.rows; ++y)
        std::memcpy(&out->pixels[y * b.width], b.buffer + static_cast<ptrdiff_t>(y) * b.pitch, b.width);
    return true;
}

bool SetSize(FT_Face face) {
    // Sizes are passed in 1/64 point: 16 pt at 128 dpi comes to 16 * 128 / 72, about 28.4 pixels
    // per em.
    return FT_Set_Char_Size(face, kPointSize * 64, kPointSize * 64, kResolution, kResolution) == 0;
}

// Half-resolution coverage, blurred with a 3 x 3 box, as 4-bit values.
fontwriter::Bitmap ShadowOf(const Rendering& r) {
    fontwriter::Bitmap s;
    // The zero width of this empty bitmap is how BuildFont recognises a glyph without ink.
    if (r.width == 0 || r.height == 0) return s;
    // Rounded up so that an odd last column or row keeps a cell: a width of 5 gives 3 cells, 5
    // with the margins.
    const uint32_t halfW = (r.width + 1) / 2, halfH = (r.height + 1) / 2;
    const uint32_t w = halfW + 2 * kShadowPad, h = halfH + 2 * kShadowPad;
    std::vector<uint32_t> half(w * h, 0);
    // Each cell gathers the sum of up to four pixels, at most 1020; the division waits until after
    // the blur to keep precision.
    for (uint32_t y = 0; y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
            half[(y / 2 + kShadowPad) * w + x / 2 + kShadowPad] += r.pixels[y * r.width + x];
    // An oversized shadow loses its right and bottom edges, while the blur still reads the uncut
    // cells.
    s.width = std::min(w, kSizeMax);
    s.height = std::min(h, kSizeMax);
    // Floor and ceiling round outwards, also for negative values, where integer division would
    // round towards zero: left -3 gives -2, then -3 with the margin; top 5 gives 3, then 4.
    s.left = std::clamp(static_cast<int32_t>(std::floor(r.left / 2.0)) - static_cast<int32_t>(kShadowPad), kFieldMin, kFieldMax);
    s.top = std::clamp(static_cast<int32_t>(std::ceil(r.top / 2.0)) + static_cast<int32_t>(kShadowPad), kFieldMin, kFieldMax);
    s.pixels.assign(s.width * s.height, 0);
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) {
            uint32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Signed 64-bit, because x - 1 at column 0 would wrap in unsigned arithmetic
                    // and the test below relies on a negative value.
                    const int64_t sx = int64_t{x} + dx, sy = int64_t{y} + dy;
                    if (sx >= 0 && sy >= 0 && sx < w && sy < h) sum += half[sy * w + sx];
                }
            // Divides by 4 pixels times 9 cells. Full coverage gives 9 * 1020 / 36 = 255, so 15;
            // cells outside the box add nothing but still count in the divisor, which fades the
            // edge.
            s.pixels[y * s.width + x] = ToNibble(sum / (4 * 9));
        }
    return s;
}

}  // namespace

// The size must be set between opening and rendering. The error text is dropped, so the caller
// learns only that a step failed.
bool RenderReference(const Face& face, uint32_t code, Rendering* out) {
    FreeType ft;
    std::string error;
    return ft.Open(face, &error) && SetSize(ft.Get()) && RenderGray(ft.Get(), code, out);
}

bool FindFace(const std::string& path, const std::string& suffix, Face* out) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    bool found = false;
    // Just enough to open the first face, which then tells how many the file holds.
    FT_Long faces = 1;
    for (FT_Long i = 0; i < faces && !found; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), i, &face) != 0) break;
        faces = face->num_faces;
        const std::string family = face->family_name != nullptr ? face->family_name : "";
        // The length is compared first, as the subtraction would wrap for a family name shorter
        // than the suffix.
        if (family.size() >= suffix.size() && family.compare(family.size() - suffix.size(), suffix.size(), suffix) == 0) {
            *out = Face{path, static_cast<int>(i)};
            found = true;
        }
        // Closed on a match as well: the result carries only the path and index, and callers open
        // the face anew.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return found;
}

// Appends to codes without clearing it. FreeType walks the character map in ascending order and
// reports its end with glyph index 0.
bool FaceCharacters(const Face& face, std::vector<uint32_t>* codes, std::string* error) {
    FreeType ft;
    if (!ft.Open(face, error)) return false;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(ft.Get(), &index); index != 0; c = FT_Get_Next_Char(ft.Get(), c, &index))
        if (c <= 0xFFFF) codes->push_back(static_cast<uint32_t>(c));
    return true;
}

// Characters that are missing or cannot be rendered are skipped silently; false means that the
// face could not be opened or sized.
bool RenderFace(const Face& face, const std::vector<uint32_t>& codes, GlyphSet* set, std::string* error) {
    FreeType ft;
    if (!ft.Open(face, error)) return false;
    FT_Face f = ft.Get();
    if (!SetSize(f)) {
        *error = "cannot size " + face.path;
        return false;
    }
    // Read after SetSize, since these metrics are scaled to the current size.
    set->ascender = static_cast<int32_t>(f->size->metrics.ascender);
    set->descender = static_cast<int32_t>(f->size->metrics.descender);
    Rendering r;
    for (uint32_t code : codes) {
        if (code < 0x20 || !RenderGray(f, code, &r)) continue;
        // Glyphs that do not fit the header's 7-bit fields are left out (none at this size).
        if (r.width > kSizeMax || r.height > kSizeMax || r.left < kFieldMin || r.left > kFieldMax || r.top < kFieldMin ||
            r.top > kFieldMax)
            continue;
        // Refers to the slot RenderGray just filled, so it must be read before the next glyph is
        // loaded.
        const FT_Glyph_Metrics& m = f->glyph->metrics;
        fontwriter::Glyph g;
        g.code = code;
        g.bitmap.width = r.width;
        g.bitmap.height = r.height;
        g.bitmap.left = r.left;
        g.bitmap.top = r.top;
        g.bitmap.kind = fontwriter::kRows;
        g.bitmap.pixels.resize(r.pixels.size());
        for (size_t i = 0; i < r.pixels.size(); ++i) g.bitmap.pixels[i] = ToNibble(r.pixels[i]);
        // The first pair is width and height; in the other three, column 0 serves horizontal and
        // column 1 vertical layout, in 26.6 pixels.
        g.metrics[0][0] = static_cast<int32_t>(m.width);
        g.metrics[0][1] = static_cast<int32_t>(m.height);
        g.metrics[1][0] = static_cast<int32_t>(m.horiBearingX);
        g.metrics[1][1] = static_cast<int32_t>(m.vertBearingX);
        g.metrics[2][0] = static_cast<int32_t>(m.horiBearingY);
        g.metrics[2][1] = static_cast<int32_t>(m.vertBearingY);
        g.metrics[3][0] = static_cast<int32_t>(m.horiAdvance);
        g.metrics[3][1] = static_cast<int32_t>(m.vertAdvance);
        // Made from the 8-bit rendering rather than the nibbles above, so rounding happens once.
        g.shadow = ShadowOf(r);
        // A code already in the set keeps its earlier glyph.
        set->glyphs.emplace(code, std::move(g));
    }
    return true;
}

std::vector<uint8_t> BuildFont(const std::vector<const GlyphSet*>& sets) {
    fontwriter::Font font;
    font.version = 3;
    font.hSize = font.vSize = kPointSize << 6;
    font.hResolution = font.vResolution = kResolution << 6;
    // Holds pointers into the sets, which must stay unchanged until the font is written. Its order
    // by code is also the order of the glyphs in the font.
    std::map<uint32_t, const fontwriter::Glyph*> chosen;
    // emplace never replaces an entry, which is what gives earlier sets priority.
    for (const GlyphSet* set : sets)
        for (const auto& [code, glyph] : set->glyphs) chosen.emplace(code, &glyph);
    // Past this point at least one set exists, so sets[0] can be read.
    if (chosen.empty()) return fontwriter::Write(font);

    // Font-wide metrics, 26.6: 0 and 1 the largest advances, 2 and 3 the first set's ascender
    // and descender, 4 to 9 the extremes of the glyph boxes.
    int32_t maxH = 0, maxV = 0, maxTop = INT32_MIN, minBottom = INT32_MAX, minLeft = INT32_MAX, maxRight = INT32_MIN;
    int32_t maxBearingY = INT32_MIN, minVBearingX = INT32_MAX;
    for (const auto& [code, g] : chosen) {
        maxH = std::max(maxH, g->metrics[3][0]);
        maxV = std::max(maxV, g->metrics[3][1]);
        maxTop = std::max(maxTop, g->bitmap.top * 64);
        // Box edges are whole pixels, scaled to 26.6: top 20 and height 26 put the bottom at -6,
        // stored as -384.
        minBottom = std::min(minBottom, (g->bitmap.top - static_cast<int32_t>(g->bitmap.height)) * 64);
        minLeft = std::min(minLeft, g->bitmap.left * 64);
        maxRight = std::max(maxRight, (g->bitmap.left + static_cast<int32_t>(g->bitmap.width)) * 64);
        maxBearingY = std::max(maxBearingY, g->metrics[2][0]);
        minVBearingX = std::min(minVBearingX, g->metrics[1][1]);
        font.maxBitmapWidth = std::max<int16_t>(font.maxBitmapWidth, static_cast<int16_t>(g->bitmap.width));
        font.maxBitmapHeight = std::max<uint16_t>(font.maxBitmapHeight, static_cast<uint16_t>(g->bitmap.height));
    }
    // Text strips are this many pixels tall below the ascender line, so the height reaches the
    // deepest descender even where no single glyph spans both.
    const int32_t stripDepth = (sets[0]->ascender + 63) / 64 + std::max(0, -minBottom / 64);
    font.maxBitmapHeight = std::max<uint16_t>(font.maxBitmapHeight, static_cast<uint16_t>(stripDepth));
    const int32_t fontMetrics[10] = {maxH,    maxV,    sets[0]->ascender, sets[0]->descender, maxTop,
                                     minBottom, minLeft, maxRight,        maxBearingY,        minVBearingX};
    std::memcpy(font.metrics, fontMetrics, sizeof fontMetrics);

    // Own shadows while the index has room (ink-less glyphs share one empty shadow), then the
    // shadow of the owner with the nearest box.
    std::vector<const fontwriter::Glyph*> owners;
    // The code of the ink-less glyph whose shadow the later ones share; 0 while there is none.
    uint32_t emptyOwner = 0;
    // Codes ascend, so the lower ones are first to get shadows of their own.
    for (const auto& [code, g] : chosen) {
        font.glyphs.push_back(*g);
        // Valid only until the next push_back, which may move the glyphs.
        fontwriter::Glyph& out = font.glyphs.back();
        const bool ink = out.shadow.width != 0;
        if (!ink && emptyOwner != 0) {
            out.sharesShadowOf = emptyOwner;
            continue;
        }
        if (owners.size() < kMaxShadows) {
            out.ownShadow = true;
            owners.push_back(g);
            if (!ink) emptyOwner = code;
            continue;
        }
        const fontwriter::Glyph* best = owners.front();
        int64_t bestDistance = INT64_MAX;
        for (const fontwriter::Glyph* o : owners) {
            // The distance adds up the differences in size and position, widened so that unsigned
            // sizes cannot wrap: 12 x 20 against 14 x 19 with tops one apart gives 2 + 1 + 0 + 1 =
            // 4. Empty shadows are passed over, and a tie keeps the earlier owner.
            const int64_t d = std::abs(int64_t{o->shadow.width} - out.shadow.width) +
                              std::abs(int64_t{o->shadow.height} - out.shadow.height) +
                              std::abs(int64_t{o->shadow.left} - out.shadow.left) +
                              std::abs(int64_t{o->shadow.top} - out.shadow.top);
            if (o->shadow.width != 0 && d < bestDistance) bestDistance = d, best = o;
        }
        out.sharesShadowOf = best->code;
    }
    return fontwriter::Write(font);
}

size_t FallbackFontBytes() {
    uint32_t offset = 0, second = 0;
    // A result of -2 from this probe is taken to mean that the table is not active yet.
    if (qorHuxFontFallbackLookup(0x4E00, &offset, &second) == -2) qorHuxFontFallbackActivate(kFallbackGlyphBytes);
    size_t size = 0;
    // Takes the largest end rather than the last, so offsets need not rise with the codes: a
    // highest offset of 720 gives 756 bytes.
    for (uint32_t c = 0x20; c <= 0xFFFF; ++c)
        if (qorHuxFontFallbackLookup(c, &offset, &second) == 0) size = std::max<size_t>(size, offset + kFallbackGlyphBytes);
    return size;
}

bool BuildFallbackFont(const Face& unifont, std::vector<uint8_t>* out, std::string* error) {
    FreeType ft;
    if (!ft.Open(unifont, error)) return false;
    FT_Face f = ft.Get();
    if (FT_Set_Pixel_Sizes(f, 16, 16) != 0) {
        *error = "cannot size " + unifont.path;
        return false;
    }
    // The glyph numbers come from the framework's own table.
    uint32_t offset = 0, second = 0;
    // Remembered so that the end of the function deactivates the table only if it was activated
    // here.
    const bool activate = qorHuxFontFallbackLookup(0x4E00, &offset, &second) == -2;
    if (activate) qorHuxFontFallbackActivate(kFallbackGlyphBytes);
    // Cleared only once the face is open and sized, so a failure before this leaves the caller's
    // data alone.
    out->clear();
    for (uint32_t c = 0x20; c <= 0xFFFF; ++c) {
        if (qorHuxFontFallbackLookup(c, &offset, &second) != 0) continue;
        // Grown with zeros before the glyph is rendered: a character the face lacks keeps a blank
        // record, and the file still covers its offset.
        if (out->size() < offset + kFallbackGlyphBytes) out->resize(offset + kFallbackGlyphBytes, 0);
        // Private-use codes stay blank: Unifont's glyphs there are not the console's.
        if (c >= 0xE000 && c <= 0xF8FF) continue;
        const FT_UInt index = FT_Get_Char_Index(f, c);
        if (index == 0 || FT_Load_Glyph(f, index, FT_LOAD_TARGET_MONO) != 0 ||
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0)
            continue;
        const FT_Bitmap& b = f->glyph->bitmap;
        // Turns a height above the baseline into a row counted from the top of the cell: a
        // bitmap_top of 10 starts at row 4.
        const int32_t top = static_cast<int32_t>(kUnifontAscent) - f->glyph->bitmap_top;
        for (uint32_t y = 0; y < b.rows; ++y) {
            const int32_t row = top + static_cast<int32_t>(y);
            // Rows outside the cell are dropped, as they would land in a neighbouring glyph's
            // record.
            if (row < 0 || row >= static_cast<int32_t>(kFallbackRows)) continue;
            uint32_t bits = 0;
            for (uint32_t x = 0; x < b.width; ++x) {
                const int32_t column = f->glyph->bitmap_left + static_cast<int32_t>(x);
                // Monochrome bitmaps pack eight pixels to a byte, leftmost in the highest bit: x =
                // 10 is bit 5 of byte 1.
                const bool set = (b.buffer[static_cast<ptrdiff_t>(y) * b.pitch + x / 8] >> (7 - x % 8)) & 1;
                // Column 0 is the top bit, so column 3 sets 0x1000; the row is then stored high
                // byte first.
                if (set && column >= 0 && column < 16) bits |= 0x8000u >> column;
            }
            (*out)[offset + 2 * row] = static_cast<uint8_t>(bits >> 8);
            (*out)[offset + 2 * row + 1] = static_cast<uint8_t>(bits);
        }
    }
    if (activate) qorHuxFontFallbackDeactivate();
    return true;
}

}  // namespace hux::fontconv
