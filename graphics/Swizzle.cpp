/*
 * Copies pixel rows between linear and swizzled buffers and fills the padding around a texture's
 * edge. A swizzled buffer stores a band of rows as consecutive blocks, so neighbouring units of
 * one row lie kBlockBytes apart. The caller supplies pitches and sizes that fit both buffers;
 * nothing here checks them.
 */
#include "graphics/Swizzle.h"

#include <cstring>

#include "graphics/SurfaceLayout.h"

namespace Swizzle {

namespace {

// The first byte of row y's piece of the block that holds column byte x (a unit boundary).
inline uint8_t* UnitAt(uint8_t* base, uint32_t x, uint32_t y, uint32_t pitch) {
    return base + Offset(x, y, pitch);
}

// Hides the layout behind At, so that the edge code is written once for both kinds of buffer.
struct Plane {
    uint8_t* data;
    uint32_t pitch;
    bool swizzled;

    uint8_t* At(uint32_t x, uint32_t y) const {
        return swizzled ? data + Offset(x, y, pitch) : data + size_t{y} * pitch + x;
    }
};

void CopyPixel(const Plane& plane, uint32_t toX, uint32_t fromX, uint32_t y, uint32_t bytes) {
    // A 32-bit pixel never straddles a 16-byte unit, so byte-wise positions stay contiguous.
    std::memcpy(plane.At(toX, y), plane.At(fromX, y), bytes);
}

}  // namespace

void LinearToSwizzled(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                      uint32_t rowBytes, uint32_t rows) {
    const uint32_t whole = rowBytes / kUnitBytes;
    const uint32_t tail = rowBytes % kUnitBytes;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src + size_t{y} * srcPitch;
        uint8_t* out = UnitAt(dst, 0, y, dstPitch);
        for (uint32_t u = 0; u < whole; ++u, in += kUnitBytes, out += kBlockBytes) {
            std::memcpy(out, in, kUnitBytes);
        }
        // Copies just the bytes that remain, so the source is not read past its row: with 16-byte
        // units, 200 bytes are 12 units and a tail of 8.
        if (tail != 0) std::memcpy(out, in, tail);
    }
}

void SwizzledToLinear(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                      uint32_t rowBytes, uint32_t rows) {
    const uint32_t whole = rowBytes / kUnitBytes;
    const uint32_t tail = rowBytes % kUnitBytes;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src + Offset(0, y, srcPitch);
        uint8_t* out = dst + size_t{y} * dstPitch;
        for (uint32_t u = 0; u < whole; ++u, in += kBlockBytes, out += kUnitBytes) {
            std::memcpy(out, in, kUnitBytes);
        }
        if (tail != 0) std::memcpy(out, in, tail);
    }
}

void SwizzledToSwizzled(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                        uint32_t rows) {
    // A partly filled band counts as whole, because its rows are spread over all of its blocks:
    // with 8-row bands, 60 rows make 8 bands.
    const uint32_t bands = (rows + kBandRows - 1) / kBandRows;
    if (dstPitch == srcPitch) {
        std::memcpy(dst, src, size_t{bands} * dstPitch * kBandRows);
        return;
    }
    // Blocks follow each other within a band, so the smaller pitch covers the columns both buffers
    // have and keeps either from being overrun.
    const size_t band = size_t{dstPitch < srcPitch ? dstPitch : srcPitch} * kBandRows;
    for (uint32_t b = 0; b < bands; ++b) {
        std::memcpy(dst + size_t{b} * dstPitch * kBandRows, src + size_t{b} * srcPitch * kBandRows,
                    band);
    }
}

// Needs a buffer laid out with EdgePadding::kReplicate. The column is filled before the row, so
// the copied row brings the corner pixel along. A shift below 2 belongs to no known format.
void ReplicateEdges(uint8_t* buffer, uint32_t pitch, bool swizzled, int32_t shift,
                    uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || shift < 2) return;
    const Plane plane{buffer, pitch, swizzled};
    if (!IsPowerOfTwo(width)) {
        if (shift == 2) {
            // Two pixels a byte, the first in the low nibble.
            const uint32_t last = (width - 1) / 2;
            for (uint32_t y = 0; y < height; ++y) {
                // With width 5 the last pixel is the low nibble of byte 2 and is doubled into the
                // high one. With width 6 it is the high nibble of byte 2 and moves to the low
                // nibble of byte 3.
                if (width % 2 != 0) {
                    uint8_t* byte = plane.At(last, y);
                    *byte = static_cast<uint8_t>((*byte & 0x0F) | (*byte << 4));
                } else {
                    *plane.At(last + 1, y) = static_cast<uint8_t>(*plane.At(last, y) >> 4);
                }
            }
        } else {
            const uint32_t bytes = 1u << (shift - 3);
            for (uint32_t y = 0; y < height; ++y) {
                // For 16-bit pixels and width 100, bytes 198 and 199 are copied to 200 and 201.
                CopyPixel(plane, width * bytes, (width - 1) * bytes, y, bytes);
            }
        }
    }
    if (!IsPowerOfTwo(height)) {
        if (!swizzled) {
            std::memcpy(plane.At(0, height), plane.At(0, height - 1), pitch);
        } else {
            // A swizzled row is not contiguous, so it is copied unit by unit across the pitch.
            for (uint32_t x = 0; x < pitch; x += kUnitBytes) {
                std::memcpy(plane.At(x, height), plane.At(x, height - 1), kUnitBytes);
            }
        }
    }
}

}  // namespace Swizzle
