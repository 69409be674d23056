// Pixel formats and the size of a surface's buffers: pitch, row count, bytes per buffer and
// the power-of-two texture size, worked out once when a surface is made.
#pragma once
#include <cstdint>

namespace SurfaceFormat {
constexpr int32_t kDepth = 100;      // 16-bit depth values
constexpr int32_t kLastGuFormat = 7; // 0-7 are the engine's own pixel-format numbers
constexpr int32_t kFirstIndexed = 4; // 4-7 need a palette
}  // namespace SurfaceFormat

namespace SurfaceLayoutKind {
constexpr int32_t kLinear = 1;
constexpr int32_t kSwizzled = 2;
}  // namespace SurfaceLayoutKind

// log2 of the bits per pixel of a format; 0 for a number that is no format.
extern "C" int32_t qorHuxPixelFormatShift(int32_t format);

constexpr uint32_t kMainAlignmentShift = 6;        // 64 bytes
constexpr uint32_t kRenderableVramAlignShift = 13; // 8,192 bytes: frame and depth buffers
constexpr uint32_t kTextureVramAlignShift = 6;

// Bytes of n pixels of a format with the given shift, the last byte counted whole.
constexpr uint32_t PixelsToBytes(uint32_t pixels, int32_t shift) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(pixels) << shift) + 7) >> 3);
}

struct SurfaceLayout {
    uint32_t rowBytes = 0;        // bytes of one row of pixels, without padding
    uint32_t pitch = 0;           // bytes from one row to the next
    uint32_t rows = 0;            // rows a buffer holds (padding rows included)
    uint32_t bytesPerBuffer = 0;
    int16_t pow2Width = 1;
    int16_t pow2Height = 1;
    float uScale = 0.0f;
    float vScale = 0.0f;
    uint32_t cost = 0;            // bytes per buffer x (3 - layout): linear counts double
    uint16_t vramAlignShift = kTextureVramAlignShift;
};

enum class EdgePadding { kNone, kReplicate };

struct SurfaceShape {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t layout = SurfaceLayoutKind::kLinear;
    bool renderable = false;
    int32_t bufferCount = 1;
    uint32_t pitch = 0;           // a caller's pitch, or 0 for the natural one
    EdgePadding padding = EdgePadding::kNone;
    // A caller's buffer is exactly pitch x rows a buffer: only storage the surface allocates
    // itself is rounded to its alignment.
    bool callerBuffer = false;
};

// A buffer larger than this (all buffers together) is refused: the surface gets no storage.
constexpr uint64_t kMaxSurfaceBytes = 256u * 1024 * 1024;

// Fills the layout of a surface; false when the buffers would exceed kMaxSurfaceBytes, in
// which case the layout describes no storage (bytes per buffer 0).
bool ComputeSurfaceLayout(const SurfaceShape& shape, SurfaceLayout* layout);

constexpr bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }
