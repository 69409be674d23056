// The fallback bitmap font: headerless 1-bit 16 x 18 glyphs numbered by a fixed table of code
// ranges, emboldened to 16 x 19 when drawn, with fixed metrics and one built-in shadow image.
#include <array>
#include <cstring>

#include "text/FontLibrary.h"

using namespace hux::font;

namespace {

// This is the fixed read size of FallbackDrawGlyph, 18 rows times 2 bytes. It is separate from
// s_fallback.glyphSize, which scales the offsets.
constexpr uint32_t kGlyphBytes = 36;  // 18 rows of 16 bits
constexpr uint32_t kSourceRows = 18;
constexpr uint32_t kWidth = 16;
// One more than kSourceRows, because the downward step in FallbackDrawGlyph can spill one row
// below the source.
constexpr uint32_t kHeight = 19;
constexpr uint32_t kShadowWidth = 13;
constexpr uint32_t kShadowHeight = 15;
// This code must stay inside kRanges, since GlyphOffset has nothing else to try after it. It falls
// in the last range, at glyph 28327 + 0x3E = 28389.
constexpr uint32_t kStandIn = 0xFF3F;
constexpr int32_t kLookupInactive = -2;
constexpr int32_t kLookupNullOutput = -4;
constexpr int32_t kLookupNotFound = -7;

// Both ends are inclusive, so a single character has first equal to last. Ranges must ascend
// without overlap for the binary search in qorHuxFontFallbackLookup. Inserting or widening one
// shifts the glyph number of everything after it.
struct CodeRange {
    uint16_t first;
    uint16_t last;
};

// Glyphs are numbered in table order.
constexpr CodeRange kRanges[] = {
    {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00B0, 0x00B1}, {0x00B7, 0x00B7}, {0x00D7, 0x00D7}, {0x00E0, 0x00E1},
    {0x00E8, 0x00EA}, {0x00EC, 0x00ED}, {0x00F2, 0x00F3}, {0x00F7, 0x00F7}, {0x00F9, 0x00FA}, {0x00FC, 0x00FC},
    {0x0101, 0x0101}, {0x0113, 0x0113}, {0x011B, 0x011B}, {0x012B, 0x012B}, {0x0144, 0x0144}, {0x0148, 0x0148},
    {0x014D, 0x014D}, {0x016B, 0x016B}, {0x01CE, 0x01CE}, {0x01D0, 0x01D0}, {0x01D2, 0x01D2}, {0x01D4, 0x01D4},
    {0x01D6, 0x01D6}, {0x01D8, 0x01D8}, {0x01DA, 0x01DA}, {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261},
    {0x02C7, 0x02C7}, {0x02C9, 0x02CB}, {0x02D9, 0x02D9}, {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C1},
    {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451}, {0x2010, 0x2010}, {0x2013, 0x2016},
    {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2025, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035},
    {0x203B, 0x203B}, {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2105, 0x2105}, {0x2109, 0x2109}, {0x2116, 0x2116},
    {0x2121, 0x2121}, {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2190, 0x2193}, {0x2196, 0x2199}, {0x2208, 0x2208},
    {0x220F, 0x220F}, {0x2211, 0x2211}, {0x2215, 0x2215}, {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2223},
    {0x2225, 0x2225}, {0x2227, 0x222B}, {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223D, 0x223D}, {0x2248, 0x2248},
    {0x224C, 0x224C}, {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2264, 0x2267}, {0x226E, 0x226F}, {0x2295, 0x2295},
    {0x2299, 0x2299}, {0x22A5, 0x22A5}, {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x2469}, {0x2474, 0x249B},
    {0x2500, 0x254B}, {0x2550, 0x2573}, {0x2581, 0x258F}, {0x2593, 0x2595}, {0x25A0, 0x25A1}, {0x25B2, 0x25B3},
    {0x25BC, 0x25BD}, {0x25C6, 0x25C7}, {0x25CB, 0x25CB}, {0x25CE, 0x25CF}, {0x25E2, 0x25E5}, {0x2605, 0x2606},
    {0x2609, 0x2609}, {0x2640, 0x2640}, {0x2642, 0x2642}, {0x2E81, 0x2E81}, {0x2E84, 0x2E84}, {0x2E88, 0x2E88},
    {0x2E8B, 0x2E8C}, {0x2E97, 0x2E97}, {0x2EA7, 0x2EA7}, {0x2EAA, 0x2EAA}, {0x2EAE, 0x2EAE}, {0x2EB3, 0x2EB3},
    {0x2EB6, 0x2EB7}, {0x2EBB, 0x2EBB}, {0x2ECA, 0x2ECA}, {0x2FF0, 0x2FFB}, {0x3000, 0x3003}, {0x3005, 0x3017},
    {0x301D, 0x301E}, {0x3021, 0x3029}, {0x303E, 0x303E}, {0x3041, 0x3093}, {0x309B, 0x309E}, {0x30A1, 0x30F6},
    {0x30FC, 0x30FE}, {0x3105, 0x3129}, {0x3220, 0x3229}, {0x3231, 0x3231}, {0x32A3, 0x32A3}, {0x338E, 0x338F},
    {0x339C, 0x339E}, {0x33A1, 0x33A1}, {0x33C4, 0x33C4}, {0x33CE, 0x33CE}, {0x33D1, 0x33D2}, {0x33D5, 0x33D5},
    {0x3400, 0x4DB5}, {0x4E00, 0x9FA5}, {0xE78D, 0xE796}, {0xE7C7, 0xE7C8}, {0xE816, 0xE818}, {0xE81E, 0xE81E},
    {0xE826, 0xE826}, {0xE82B, 0xE82C}, {0xE831, 0xE832}, {0xE83B, 0xE83B}, {0xE843, 0xE843}, {0xE854, 0xE855},
    {0xE864, 0xE864}, {0xF92C, 0xF92C}, {0xF979, 0xF979}, {0xF995, 0xF995}, {0xF9E7, 0xF9E7}, {0xF9F1, 0xF9F1},
    {0xFA0C, 0xFA0F}, {0xFA11, 0xFA11}, {0xFA13, 0xFA14}, {0xFA18, 0xFA18}, {0xFA1F, 0xFA21}, {0xFA23, 0xFA24},
    {0xFA27, 0xFA29}, {0xFE30, 0xFE31}, {0xFE33, 0xFE44}, {0xFE49, 0xFE52}, {0xFE54, 0xFE57}, {0xFE59, 0xFE66},
    {0xFE68, 0xFE6B}, {0xFF01, 0xFF5E},
};
constexpr size_t kRangeCount = sizeof kRanges / sizeof kRanges[0];
static_assert(kRangeCount == 164);

// The first glyph number of each range.
constexpr std::array<uint32_t, kRangeCount> FirstGlyphs() {
    // A running count: a range starts where the one before it ended. 0x00A4 takes glyph 0, 0x00A7
    // and 0x00A8 take 1 and 2, so the third range starts at 3.
    std::array<uint32_t, kRangeCount> first{};
    uint32_t n = 0;
    for (size_t i = 0; i < kRangeCount; ++i) {
        first[i] = n;
        n += kRanges[i].last - kRanges[i].first + 1u;
    }
    return first;
}
constexpr std::array<uint32_t, kRangeCount> kFirstGlyph = FirstGlyphs();
// The last range holds 0x5E characters, so the sum is the number of characters the table covers. A
// table edit that changes this total stops the build here.
static_assert(kFirstGlyph[kRangeCount - 1] + 0x5E == 28421);

// The shadow of every fallback glyph, as 8-bit values; turned into 4-bit once.
constexpr uint8_t kShadowSource[kShadowHeight][kShadowWidth] = {
    {0, 0, 3, 2, 2, 4, 4, 4, 2, 2, 2, 0, 0},
    {0, 3, 7, 13, 15, 17, 17, 18, 18, 10, 7, 2, 0},
    {0, 7, 17, 30, 42, 45, 45, 45, 42, 30, 19, 6, 3},
    {2, 13, 33, 56, 70, 81, 82, 82, 72, 54, 34, 13, 3},
    {5, 17, 44, 76, 113, 139, 143, 136, 113, 73, 43, 17, 4},
    {5, 19, 46, 86, 145, 177, 181, 176, 146, 86, 48, 16, 4},
    {4, 19, 49, 90, 155, 184, 188, 185, 154, 88, 49, 20, 4},
    {4, 20, 49, 89, 155, 184, 188, 184, 154, 89, 49, 20, 5},
    {4, 20, 51, 90, 154, 184, 188, 183, 155, 90, 50, 20, 4},
    {4, 20, 49, 83, 145, 176, 182, 176, 147, 84, 46, 17, 4},
    {4, 17, 44, 74, 113, 138, 144, 139, 114, 74, 43, 16, 4},
    {2, 14, 33, 54, 72, 81, 82, 81, 72, 54, 33, 13, 4},
    {0, 7, 20, 31, 41, 44, 47, 43, 41, 31, 18, 8, 3},
    {0, 4, 7, 13, 16, 17, 17, 17, 16, 11, 7, 5, 0},
    {0, 0, 2, 4, 4, 5, 5, 4, 3, 4, 2, 0, 0},
};

// One instance serves all fallback fonts. Lookups are refused until active is set, and glyphSize
// is the distance in bytes from one glyph to the next. The shadow array holds one 4-bit value per
// byte and is valid once shadowConverted is set.
struct FallbackState {
    bool active = false;
    uint32_t glyphSize = 0;
    bool shadowConverted = false;
    uint8_t shadow[kShadowHeight * kShadowWidth] = {};
};
FallbackState s_fallback;

// Fixed-point values with 64 units to the pixel. FallbackFontInfo hands them out both raw and
// divided, so 1152 also appears as 18.0.
constexpr int32_t kFontInfoMetrics[10] = {1161, 1251, 1013, -139, 1008, 1204, -580, 1151, 1198, 1152};
// Reported by FallbackFontInfo and not used as a bound; what can be looked up depends on kRanges.
constexpr uint32_t kFallbackGlyphCount = 28427;
constexpr uint32_t kFallbackSize = 648;         // 10.125 points, 26.6
constexpr uint32_t kFallbackResolution = 8192;  // 128 dpi, 26.6

// The glyph data has no per-glyph metrics, so one set serves any character. Bitmap fields are
// whole pixels, the others 1/64 pixel: width 1024 is 16 pixels, height 1216 is 19, and the advance
// of 1088 is 17.
CharInfo GlyphCharInfo() {
    CharInfo info{};
    info.bitmapWidth = kWidth;
    info.bitmapHeight = kHeight;
    info.bitmapLeft = 0;
    info.bitmapTop = 16;
    info.width = 1024;
    info.height = 1216;
    info.ascender = 1152;
    info.descender = 0;
    info.horizontalBearingX = 0;
    info.horizontalBearingY = 1152;
    info.verticalBearingX = -480;
    info.verticalBearingY = 0;
    info.horizontalAdvance = 1088;
    info.verticalAdvance = 1280;
    return info;
}

// The glyph offset of c, or of the stand-in when c has no glyph; false when neither has one.
bool GlyphOffset(uint32_t c, uint32_t* offset) {
    uint32_t second = 0;
    if (qorHuxFontFallbackLookup(c, offset, &second) == 0) return true;
    return qorHuxFontFallbackLookup(kStandIn, offset, &second) == 0;
}

}  // namespace

namespace hux::font {

int32_t FallbackCharInfo(CharInfo* info) {
    *info = GlyphCharInfo();
    return 0;
}

// Replaces just the four bitmap fields; advances and bearings stay those of the glyph, so text
// laid out with either set of metrics lines up.
int32_t FallbackShadowInfo(CharInfo* info) {
    *info = GlyphCharInfo();
    info->bitmapWidth = kShadowWidth;
    info->bitmapHeight = kShadowHeight;
    info->bitmapLeft = -2;
    info->bitmapTop = 9;
    return 0;
}

void FallbackFontInfo(FontInfo* info) {
    for (int i = 0; i < 10; ++i) {
        info->metrics[i] = kFontInfoMetrics[i];
        info->metricsPixels[i] = static_cast<float>(kFontInfoMetrics[i]) / 64.0f;
    }
    info->maxBitmapWidth = kWidth;
    info->maxBitmapHeight = kHeight;
    info->glyphCount = kFallbackGlyphCount;
    info->hSize = info->vSize = static_cast<float>(kFallbackSize) / 64.0f;
    info->hResolution = info->vResolution = static_cast<float>(kFallbackResolution) / 64.0f;
    info->depth = 1;
}

// Fills the same four header fields that ReadHeaderAndTables takes from a font file, as the
// fallback data has no header to supply them.
void FallbackSetShadowValues(FontData* data) {
    data->header.shadowValueA = 32;
    data->header.shadowValueB = 32;
    data->header.shadowXExtent = 960;
    data->header.shadowYExtent = 960;
}

int32_t FallbackDrawGlyph(Font* font, uint32_t character, GlyphImage* image, int32_t clipX, int32_t clipY,
                          int32_t clipWidth, int32_t clipHeight) {
    uint32_t offset = 0;
    if (!GlyphOffset(character, &offset)) return 0;
    uint8_t bytes[kGlyphBytes];
    // The source is read before the old bitmap is released, so a failed seek or read leaves the
    // handle's previous bitmap in place.
    if (SourceSeek(font->data, offset) != 0) return kFontErrorSeek;
    if (SourceRead(font->data, bytes, kGlyphBytes) != 0) return kFontErrorRead;
    FontLibrary* library = font->data->library;
    Release(library, font->bitmap);
    font->bitmap = static_cast<uint8_t*>(Allocate(library, kWidth * kHeight));
    if (font->bitmap == nullptr) return kFontErrorNoMemory;
    // Widen: a pixel is also set when its left neighbour is and its right one is not; then
    // deepen the same way downwards, which adds the 19th row.
    uint32_t wide[kHeight + 1] = {};
    for (uint32_t r = 0; r < kSourceRows; ++r) {
        // The first byte is the left half of the row, so bit 15 is the leftmost pixel.
        const uint32_t row = (bytes[2 * r] << 8) | bytes[2 * r + 1];
        // Shifting right moves pixels one column to the right. Row 0x0180 becomes 0x01C0, two
        // pixels growing to three, while in 0x0005 the one-pixel gap stays open because its right
        // neighbour is set. A stroke in the last column cannot grow, as the width stays 16.
        wide[r] = (row | ((row >> 1) & ~(row << 1))) & 0xFFFF;
    }
    for (uint32_t t = 0; t < kHeight; ++t) {
        // Reads the widened rows and not the deepened output, so a stroke grows by at most one row
        // and a one-row gap stays open.
        const uint32_t above = t == 0 ? 0 : wide[t - 1];
        const uint32_t out = wide[t] | (above & ~wide[t + 1]);
        // The image has one byte per pixel holding a 4-bit value, so a set pixel becomes the
        // maximum, 15.
        for (uint32_t x = 0; x < kWidth; ++x) font->bitmap[t * kWidth + x] = (out >> (15 - x)) & 1 ? 15 : 0;
    }
    return qorHuxFontBlitGlyph(font->bitmap, kWidth, kHeight, image, clipX, clipY, clipWidth, clipHeight, 0, 0);
}

int32_t FallbackDrawShadow(Font* font, uint32_t character, GlyphImage* image, int32_t clipX, int32_t clipY,
                           int32_t clipWidth, int32_t clipHeight) {
    uint32_t offset = 0;
    if (character == 0x20 || character == 0x3000 || !GlyphOffset(character, &offset)) return 0;
    Release(font->data->library, font->bitmap);
    // The shared image is passed straight to the blit and never stored in font->bitmap, because
    // that pointer is later handed to Release.
    font->bitmap = nullptr;
    ConvertShadowImageOnce();
    return qorHuxFontBlitGlyph(s_fallback.shadow, kShadowWidth, kShadowHeight, image, clipX, clipY, clipWidth, clipHeight,
                               0, 0);
}

void ConvertShadowImageOnce() {
    // Rounds to the nearest sixteenth: 7 becomes 0, 8 becomes 1, and the largest source value,
    // 188, becomes 196 >> 4 = 12, so the results fit in 4 bits.
    if (s_fallback.shadowConverted) return;
    for (uint32_t r = 0; r < kShadowHeight; ++r)
        for (uint32_t x = 0; x < kShadowWidth; ++x)
            s_fallback.shadow[r * kShadowWidth + x] = static_cast<uint8_t>((kShadowSource[r][x] + 8) >> 4);
    s_fallback.shadowConverted = true;
}

}  // namespace hux::font

extern "C" {

// Binary search over the half-open span [lo, hi) of kRanges. With a glyphSize of 36, 0x00A8 lies
// in range 1, whose first glyph is 1, so it is glyph 2 at offset 72. When nothing is found, second
// is zero and glyphOffset is left as it was.
int32_t qorHuxFontFallbackLookup(uint32_t character, uint32_t* glyphOffset, uint32_t* second) {
    if (!s_fallback.active) return kLookupInactive;
    if (glyphOffset == nullptr || second == nullptr) return kLookupNullOutput;
    *second = 0;
    size_t lo = 0;
    size_t hi = kRangeCount;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (character < kRanges[mid].first) {
            hi = mid;
        } else if (character > kRanges[mid].last) {
            lo = mid + 1;
        } else {
            *glyphOffset = (kFirstGlyph[mid] + (character - kRanges[mid].first)) * s_fallback.glyphSize;
            return 0;
        }
    }
    return kLookupNotFound;
}

// FallbackDrawGlyph reads 36 bytes at each offset it gets, so for glyphs packed end to end the
// size passed here has to be 36 too.
void qorHuxFontFallbackActivate(uint32_t glyphSize) {
    s_fallback.active = true;
    s_fallback.glyphSize = glyphSize;
}

// The glyph size and converted shadow are kept. Lookups now return kLookupInactive, while the
// fixed metrics can still be queried.
void qorHuxFontFallbackDeactivate() { s_fallback.active = false; }

}  // extern "C"
