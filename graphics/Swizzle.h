// Layout conversion between linear rows and the swizzled arrangement (bands of 8 rows cut
// into blocks of 16 bytes x 8 rows), and the edge replication of padded surfaces.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Swizzle {

constexpr uint32_t kUnitBytes = 16;
constexpr uint32_t kBandRows = 8;
constexpr uint32_t kBlockBytes = kUnitBytes * kBandRows;

// Offset of byte x of row y in a swizzled buffer of the given pitch (a multiple of 16).
constexpr size_t Offset(uint32_t x, uint32_t y, uint32_t pitch) {
    return size_t{y / kBandRows} * pitch * kBandRows + size_t{x / kUnitBytes} * kBlockBytes +
           (y % kBandRows) * kUnitBytes + x % kUnitBytes;
}

// Each copies rowBytes of each of `rows` rows; the source is read no further than the
// row's own bytes, so a tightly packed source never over-reads.
void LinearToSwizzled(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                      uint32_t rowBytes, uint32_t rows);
void SwizzledToLinear(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                      uint32_t rowBytes, uint32_t rows);
// Copies whole bands; with different pitches only the blocks both buffers have.
void SwizzledToSwizzled(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch,
                        uint32_t rows);

// Copies column width-1 into column width (when the width is not a power of two) and then
// row height-1 into row height (when the height is not), in the buffer's own layout.
void ReplicateEdges(uint8_t* buffer, uint32_t pitch, bool swizzled, int32_t shift,
                    uint32_t width, uint32_t height);

}  // namespace Swizzle
