// Helpers of the picture importers: destination rows of the blocks they make and the pixel
// conversions they share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/GimPicture.h"

namespace gim {

// Bytes of a destination row of a block of bits-per-pixel `bits` and `width` pixels.
inline size_t RowBytes(uint32_t bits, uint32_t width) {
    return ((static_cast<size_t>(bits) * width + 7) / 8 + 15) & ~size_t{15};
}

// Level 0 of frame 0 of the picture's image, cleared, with its row stride.
struct ImageTarget {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* Row(uint32_t y) const { return pixels + stride * y; }
};
// Makes the picture's image (1 level, 1 frame) and clears its pixels; false on failure.
bool MakeImage(GimPicture* picture, int format, int32_t width, int32_t height, ImageTarget* target);

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// 5-5-5 colour with red and blue exchanged (bits 10-14 and 0-4), opaque.
inline uint16_t Swap555(uint16_t v) {
    return static_cast<uint16_t>(((v >> 10) & 0x1F) | (v & 0x03E0) | ((v & 0x1F) << 10) | 0x8000);
}
// 5-6-5 colour with bits 11-15 and 0-4 exchanged.
inline uint16_t Swap565(uint16_t v) {
    return static_cast<uint16_t>(((v >> 11) & 0x1F) | (v & 0x07E0) | ((v & 0x1F) << 11));
}
inline void StoreRgba(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

}  // namespace gim
