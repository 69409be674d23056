#include "graphics/SurfaceLayout.h"

#include <algorithm>

#include "hux/Export.h"

namespace {

constexpr uint32_t kRowUnit = 16;          // rows are kept in whole 16-byte units
constexpr uint32_t kSwizzleBandRows = 8;
constexpr uint32_t kRenderPitchPixels = 64; // the engine draws into rows of whole 64 pixels

constexpr uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

int16_t PowerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n && p < 0x4000) p <<= 1;
    return static_cast<int16_t>(p);
}

}  // namespace

extern "C" int32_t qorHuxPixelFormatShift(int32_t format) {
    switch (format) {
        case 0: case 1: case 2: case 6: case SurfaceFormat::kDepth: return 4;
        case 3: case 7: return 5;
        case 4: return 2;
        case 5: return 3;
        default: return 0;
    }
}

HUX_C_EXPORT uint32_t qorHuxCalcSurfaceSize(int32_t width, int32_t height, int32_t format,
                                            int32_t layout) {
    const int32_t shift = qorHuxPixelFormatShift(format);
    const uint64_t row = RoundUp(PixelsToBytes(width > 0 ? width : 0, shift), kRowUnit);
    uint64_t rows = height > 0 ? height : 0;
    if (layout == SurfaceLayoutKind::kSwizzled) rows = RoundUp(rows, kSwizzleBandRows);
    const uint64_t bytes = row * rows;
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

bool ComputeSurfaceLayout(const SurfaceShape& shape, SurfaceLayout* out) {
    SurfaceLayout layout;
    const int32_t shift = qorHuxPixelFormatShift(shape.format);
    const uint32_t width = shape.width > 0 ? shape.width : 0;
    const uint32_t height = shape.height > 0 ? shape.height : 0;
    const bool swizzled = shape.layout == SurfaceLayoutKind::kSwizzled;

    // Pool surfaces keep one column and one row beyond a size that is not a power of two, so
    // that filtering at the texture's edge samples a copy of the edge instead of garbage.
    const bool padded = shape.padding == EdgePadding::kReplicate;
    const uint32_t columns = width + (padded && !IsPowerOfTwo(width) ? 1 : 0);
    layout.rows = height + (padded && !IsPowerOfTwo(height) ? 1 : 0);
    if (swizzled) layout.rows = static_cast<uint32_t>(RoundUp(layout.rows, kSwizzleBandRows));

    layout.rowBytes = PixelsToBytes(width, shift);
    uint64_t pitch = RoundUp(PixelsToBytes(columns, shift), kRowUnit);
    if (shape.renderable) {
        pitch = std::max<uint64_t>(pitch, PixelsToBytes(
            static_cast<uint32_t>(RoundUp(columns, kRenderPitchPixels)), shift));
    }
    // A caller's pitch describes its own buffer; one that cannot hold a row (or breaks the
    // 16-byte units of a swizzled buffer) would make every row overrun the next.
    if (shape.pitch != 0 && shape.pitch >= PixelsToBytes(columns, shift) &&
        (!swizzled || shape.pitch % kRowUnit == 0)) {
        pitch = shape.pitch;
    }

    layout.vramAlignShift = shape.renderable ? kRenderableVramAlignShift : kTextureVramAlignShift;
    const uint64_t bytes = shape.callerBuffer
                               ? pitch * layout.rows
                               : RoundUp(pitch * layout.rows, uint64_t{1} << layout.vramAlignShift);
    const uint64_t count = shape.bufferCount > 0 ? shape.bufferCount : 0;
    const bool fits = bytes * count <= kMaxSurfaceBytes && pitch <= 0xFFFFFFFFu;
    layout.pitch = fits ? static_cast<uint32_t>(pitch) : 0;
    layout.bytesPerBuffer = fits ? static_cast<uint32_t>(bytes) : 0;

    layout.pow2Width = PowerOfTwoAtLeast(static_cast<int32_t>(width));
    layout.pow2Height = PowerOfTwoAtLeast(static_cast<int32_t>(height));
    layout.uScale = static_cast<float>(width) / static_cast<float>(layout.pow2Width);
    layout.vScale = static_cast<float>(height) / static_cast<float>(layout.pow2Height);
    layout.cost = layout.bytesPerBuffer * (swizzled ? 1u : 2u);
    *out = layout;
    return fits;
}
