// Plane geometry: level sizes, row pitches and plane sizes from a TextureFormat.
#include "hux/Image.h"

namespace {

// Rounds up at each step, so 5 goes to 3, 2, 1 and then stays at 1; a positive size never reaches
// 0.
int32_t Halve(int32_t value, int32_t times) {
    for (int32_t i = 0; i < times; ++i) value = (value + 1) / 2;
    return value;
}

uint64_t RoundUp(uint64_t value, uint16_t alignment) {
    // An alignment of 0 counts as 1, which avoids dividing by zero. Other values need not be
    // powers of two: 10 aligned to 6 gives 12.
    const uint64_t a = alignment == 0 ? 1 : alignment;
    return (value + a - 1) / a * a;
}

}  // namespace

int32_t TextureFormat::BitsPerPixel(int32_t pixelFormat) {
    switch (pixelFormat) {
        case PixelFormat::k5650:
        case PixelFormat::k5551:
        case PixelFormat::k4444:
        case PixelFormat::kIndex16:
            return 16;
        case PixelFormat::k8888:
        case PixelFormat::kIndex32:
            return 32;
        case PixelFormat::kIndex4:
            return 4;
        case PixelFormat::kIndex8:
            return 8;
        default:
            // An unknown format has 0 bits, which makes its row and plane sizes 0 too.
            return 0;
    }
}

ImageSize TextureFormat::LevelSize(int32_t level) const {
    // In other modes each level has the full size.
    if (levelMode != 1) return {width, height};
    return {Halve(width, level), Halve(height, level)};
}

ImageRect TextureFormat::LevelSourceRect(int32_t level) const {
    if (levelMode != 1) return sourceRect;
    return {Halve(sourceRect.x, level), Halve(sourceRect.y, level), Halve(sourceRect.width, level),
            Halve(sourceRect.height, level)};
}

uint64_t TextureFormat::RowBytes(int32_t level) const {
    const int64_t w = LevelSize(level).width;
    if (w <= 0) return 0;
    const uint64_t bits = static_cast<uint64_t>(BitsPerPixel(pixelFormat)) * static_cast<uint64_t>(w);
    // Bits round up to whole bytes before alignment: 5 pixels of 4 bits are 20 bits, 3 bytes, and
    // 4 with an alignment of 4.
    return RoundUp((bits + 7) / 8, rowAlignment);
}

uint64_t TextureFormat::AlignedRows(int32_t level) const {
    const int64_t h = LevelSize(level).height;
    if (h <= 0) return 0;
    return RoundUp(static_cast<uint64_t>(h), heightAlignment);
}

uint64_t TextureFormat::PlaneBytes(int32_t level) const {
    const uint64_t row = RowBytes(level);
    const uint64_t rows = AlignedRows(level);
    // Saturates instead of wrapping to a small size; the test for 0 guards the division.
    if (row != 0 && rows > UINT64_MAX / row) return UINT64_MAX;
    return row * rows;
}
