// The one blitter every glyph and shadow ends in: adds 4-bit coverage into a 4-, 8- or 32-bit
// target with 1/64-pixel horizontal placement, clipped and saturating.
#include <algorithm>

#include "text/FontLibrary.h"

namespace {

constexpr uint32_t kMax4Bit = 15;
constexpr uint32_t kMax8Bit = 255;
constexpr uint32_t kByteScale = 17;  // 15 * 17 = 255

uint8_t AddSaturated(uint8_t value, uint32_t add, uint32_t limit) {
    const uint32_t sum = value + add;
    return static_cast<uint8_t>(sum > limit ? limit : sum);
}

// Adds to the low (even x) or high (odd x) nibble.
void AddNibble(uint8_t* byte, bool high, uint32_t add) {
    const uint32_t shift = high ? 4 : 0;
    const uint32_t current = (*byte >> shift) & 0xF;
    const uint32_t sum = std::min(current + add, kMax4Bit);
    *byte = static_cast<uint8_t>((*byte & ~(0xF << shift)) | (sum << shift));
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
    const int32_t colBegin = std::max(clipX, 0);
    const int32_t colEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{clipX} + clipWidth, bufferWidth));
    const int32_t rowBegin = std::max(clipY, 0);
    const int32_t rowEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{clipY} + clipHeight, bufferHeight));
    auto* buffer = static_cast<uint8_t*>(image->buffer);

    for (uint32_t r = 0; r < height; ++r) {
        const int64_t row = int64_t{y0} + r;
        if (row < rowBegin) continue;
        if (row >= rowEnd) break;
        uint8_t* line = buffer + row * bytesPerLine;
        const uint8_t* source = bitmap + static_cast<size_t>(r) * width;
        for (uint32_t k = 0; k < width; ++k) {
            const int64_t px = int64_t{px0} + k;
            if (px >= colEnd) break;
            const uint32_t v = source[k];
            const uint32_t coverage = format == kGlyphImage4Bit ? v : v * kByteScale;
            const uint32_t spill = (fraction * coverage) >> 6;
            const bool inside = px >= colBegin;
            if (format == kGlyphImage4Bit) {
                const bool odd = (px & 1) != 0;
                if (inside) AddNibble(&line[px >> 1], odd, coverage - spill);
                if (!odd) {
                    if (inside) AddNibble(&line[px >> 1], true, spill);
                } else {
                    const int64_t next = (px + 1) >> 1;
                    if (next >= 0 && next < bytesPerLine) AddNibble(&line[next], false, spill);
                    if (!inside && px + 1 >= bufferWidth) break;
                }
                continue;
            }
            const uint32_t step = format == kGlyphImage8Bit ? 1 : 4;
            if (inside) {
                uint8_t* pixel = line + px * step;
                pixel[0] = AddSaturated(pixel[0], coverage - spill, kMax8Bit);
                if (step == 4) pixel[1] = pixel[2] = pixel[3] = 0xFF;
            }
            if (px + 1 >= 0 && px + 1 < bufferWidth) {
                uint8_t* next = line + (px + 1) * step;
                next[0] = AddSaturated(next[0], spill, kMax8Bit);
            }
        }
    }
    return 0;
}
