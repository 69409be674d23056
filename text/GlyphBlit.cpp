// The one blitter every glyph and shadow ends in: adds 4-bit coverage into a 4-, 8- or 32-bit
// target with 1/64-pixel horizontal placement, clipped and saturating.
//
// Source pixel j lands at target pixel px0 + j: its coverage less the spill there, and the
// spill (coverage x fraction / 64) at the pixel to its right. Saturating adds of non-negative
// amounts do not depend on their order, so each target pixel takes its two shares in one add.
// Which columns take which share is worked out once a glyph; rows then run without checks.
#include <algorithm>

#include "text/FontLibrary.h"

namespace {

constexpr uint32_t kMax4Bit = 15;
constexpr uint32_t kMax8Bit = 255;
constexpr uint32_t kByteScale = 17;  // 15 * 17 = 255

// The columns of one glyph on its target line.
struct Columns {
    int64_t px0;                  // target pixel of source pixel 0
    int64_t width;                // source pixels a row
    int64_t colBegin, colEnd;     // the clip's columns
    int64_t spillLimit;           // spills land below this pixel (8 and 32 bits)
    int64_t lineLimit;            // pixels the line's bytes hold (4 bits)
    int64_t first, last;          // j (target px0 + j) from which to which anything lands
    int64_t fusedFirst, fusedLast;  // j where both shares land, whatever the parity
};

template <uint32_t Format>
bool MainLands(const Columns& c, int64_t j) {
    const int64_t p = c.px0 + j;
    return j < c.width && p >= c.colBegin && p < c.colEnd;
}

// Whether source pixel j - 1 spills into target pixel px0 + j.
template <uint32_t Format>
bool SpillLands(const Columns& c, int64_t j) {
    const int64_t p = c.px0 + j, q = p - 1;
    if (j < 1 || q >= c.colEnd) return false;
    // A 4-bit pixel spills inside its byte when it was drawn, else into the next byte of the line.
    if constexpr (Format == kGlyphImage4Bit) return (q & 1) == 0 ? q >= c.colBegin : p >= 0 && p < c.lineLimit;
    return p >= 0 && p < c.spillLimit;
}

template <uint32_t Format>
void AddAt(uint8_t* line, int64_t p, uint32_t add, bool main) {
    if constexpr (Format == kGlyphImage4Bit) {
        uint8_t& byte = line[p >> 1];
        const uint32_t shift = (p & 1) ? 4 : 0;
        const uint32_t sum = std::min(((byte >> shift) & 0xF) + add, kMax4Bit);
        byte = static_cast<uint8_t>((byte & ~(0xF << shift)) | (sum << shift));
    } else {
        uint8_t* pixel = line + p * (Format == kGlyphImage8Bit ? 1 : 4);
        pixel[0] = static_cast<uint8_t>(std::min(pixel[0] + add, kMax8Bit));
        if (Format == kGlyphImage32Bit && main) pixel[1] = pixel[2] = pixel[3] = 0xFF;
    }
}

// The two shares of a source value at a fraction of a pixel.
// Without a fraction nothing spills.
template <uint32_t Format, bool Fractional>
struct Shares {
    uint32_t fraction;
    uint32_t Coverage(uint8_t v) const { return Format == kGlyphImage4Bit ? v : v * kByteScale; }
    uint32_t Spill(uint8_t v) const { return Fractional ? (fraction * Coverage(v)) >> 6 : 0; }
    uint32_t Main(uint8_t v) const { return Coverage(v) - Spill(v); }
};

// One source row into one target line.
template <uint32_t Format, bool Fractional>
void BlitRow(const uint8_t* source, uint8_t* line, const Columns& c, Shares<Format, Fractional> share) {
    auto edge = [&](int64_t j) {
        if (MainLands<Format>(c, j)) AddAt<Format>(line, c.px0 + j, share.Main(source[j]), true);
        if (SpillLands<Format>(c, j)) AddAt<Format>(line, c.px0 + j, share.Spill(source[j - 1]), false);
    };
    int64_t j = c.first;
    for (; j < std::min(c.fusedFirst, c.last); ++j) edge(j);
    auto both = [&](int64_t k) { return share.Main(source[k]) + share.Spill(source[k - 1]); };
    if (j < c.fusedLast) {
        if constexpr (Format == kGlyphImage4Bit) {
            // Whole bytes: an even pixel and the odd one after it at a time.
            if ((c.px0 + j) & 1) AddAt<Format>(line, c.px0 + j, both(j), true), ++j;
            for (; j + 1 < c.fusedLast; j += 2) {
                uint8_t& byte = line[(c.px0 + j) >> 1];
                const uint32_t low = std::min((byte & 0xFu) + both(j), kMax4Bit);
                const uint32_t high = std::min(uint32_t(byte >> 4) + both(j + 1), kMax4Bit);
                byte = static_cast<uint8_t>(low | high << 4);
            }
            if (j < c.fusedLast) AddAt<Format>(line, c.px0 + j, both(j), true), ++j;
        } else if constexpr (Format == kGlyphImage8Bit && !Fractional) {
            // Whole pixels: one byte's saturating add each, which vectorises (values past 15 add
            // all there is, as the sum saturates anyway).
            for (; j < c.fusedLast; ++j) {
                const auto add = static_cast<uint8_t>(source[j] > kMax4Bit ? kMax8Bit : source[j] * kByteScale);
                const auto sum = static_cast<uint8_t>(line[c.px0 + j] + add);
                line[c.px0 + j] = sum < add ? static_cast<uint8_t>(kMax8Bit) : sum;
            }
        } else if constexpr (Format == kGlyphImage8Bit) {
            for (; j < c.fusedLast; ++j) {
                uint8_t& pixel = line[c.px0 + j];
                pixel = static_cast<uint8_t>(std::min(pixel + both(j), kMax8Bit));
            }
        } else {
            for (; j < c.fusedLast; ++j) {
                uint8_t* at = line + (c.px0 + j) * 4;
                at[0] = static_cast<uint8_t>(std::min(at[0] + both(j), kMax8Bit));
                at[1] = at[2] = at[3] = 0xFF;
            }
        }
    }
    for (; j < c.last; ++j) edge(j);
}

template <uint32_t Format>
void Blit(const uint8_t* bitmap, uint32_t width, uint32_t rowFirst, uint32_t rowLast, int64_t y0, uint8_t* buffer,
          int32_t bytesPerLine, const Columns& c, uint32_t fraction) {
    for (uint32_t r = rowFirst; r < rowLast; ++r) {
        const uint8_t* source = bitmap + static_cast<size_t>(r) * width;
        uint8_t* line = buffer + (y0 + r) * bytesPerLine;
        if (fraction != 0)
            BlitRow<Format, true>(source, line, c, {fraction});
        else
            BlitRow<Format, false>(source, line, c, {0});
    }
}

}  // namespace

extern "C" int32_t qorHuxFontBlitGlyph(const uint8_t* bitmap, uint32_t width, uint32_t height, GlyphImage* image,
                                       int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight,
                                       int32_t offsetX, int32_t offsetY) {
    if (width == 0 || height == 0) return 0;
    if (bitmap == nullptr) return kFontErrorNoMemory;
    if (image == nullptr || image->buffer == nullptr) return kFontErrorArgument;
    const uint32_t format = image->pixelFormat;
    if (format != kGlyphImage4Bit && format != kGlyphImage8Bit && format != kGlyphImage32Bit) return 0;

    // A line never reaches past its bytes, whatever the width says.
    const int32_t bytesPerLine = image->bytesPerLine;
    const int32_t pixelsPerLine =
        format == kGlyphImage4Bit ? bytesPerLine * 2 : format == kGlyphImage8Bit ? bytesPerLine : bytesPerLine / 4;
    const int32_t bufferWidth = std::min<int32_t>(image->bufferWidth, pixelsPerLine);
    const int32_t bufferHeight = image->bufferHeight;

    const int32_t px0 = (image->x + offsetX) >> 6;
    const int32_t y0 = (image->y + offsetY) >> 6;
    const uint32_t fraction = static_cast<uint32_t>(image->x) & 63;  // the target's x alone
    const int64_t rowBegin = std::max(clipY, 0);
    const int64_t rowEnd = std::min<int64_t>(int64_t{clipY} + clipHeight, bufferHeight);
    const int64_t rowFirst = std::max<int64_t>(rowBegin - y0, 0);
    const int64_t rowLast = std::min<int64_t>(rowEnd - y0, height);
    if (rowFirst >= rowLast) return 0;

    Columns c{};
    c.px0 = px0;
    c.width = width;
    c.colBegin = std::max(clipX, 0);
    c.colEnd = std::min<int64_t>(int64_t{clipX} + clipWidth, bufferWidth);
    c.spillLimit = bufferWidth;
    c.lineLimit = pixelsPerLine;
    // Nothing lands left of pixel 0 or right of the clip's end (the last spill lands on it).
    c.first = std::max<int64_t>(0, -c.px0);
    c.last = std::min<int64_t>(c.width + 1, c.colEnd - c.px0 + 1);
    c.fusedFirst = std::max<int64_t>({1, c.first, c.colBegin + 1 - c.px0});
    c.fusedLast = std::min<int64_t>(c.width, c.colEnd - c.px0);
    if (c.first >= c.last) return 0;

    auto* buffer = static_cast<uint8_t*>(image->buffer);
    const uint32_t first = static_cast<uint32_t>(rowFirst), last = static_cast<uint32_t>(rowLast);
    switch (format) {
    case kGlyphImage4Bit: Blit<kGlyphImage4Bit>(bitmap, width, first, last, y0, buffer, bytesPerLine, c, fraction); break;
    case kGlyphImage8Bit: Blit<kGlyphImage8Bit>(bitmap, width, first, last, y0, buffer, bytesPerLine, c, fraction); break;
    default: Blit<kGlyphImage32Bit>(bitmap, width, first, last, y0, buffer, bytesPerLine, c, fraction); break;
    }
    return 0;
}
