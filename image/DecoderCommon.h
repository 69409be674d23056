// Pieces every picture decoder shares: the size limits a header must pass, little-endian
// field reads, the per-class "QorHuxMutex" and the checks of the planes a whole decode fills.
#pragma once
#include <cstdint>
#include <cstring>

#include "graphics/SemaGuard.h"
#include "hux/Image.h"

namespace ImageLimits {
// A side or pixel count beyond these comes from a broken or hostile header.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = int64_t{1} << 26;

inline bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}
}  // namespace ImageLimits

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Fills the format fields every file decoder sets the same way.
inline void SetDecodedFormat(TextureFormat* format, int32_t width, int32_t height, int32_t kind) {
    format->width = width;
    format->height = height;
    format->sourceRect = {0, 0, width, height};
    format->kind = kind;
    format->pixelOrder = 1;
    format->levelMode = 2;
    format->frameMode = 1;
    format->rowAlignment = 1;
    format->heightAlignment = 1;
    format->paletteEntries = 0;
    format->paletteFormat = PixelFormat::kNone;
}

// The first pixel plane of a whole decode, checked against what the rows will write, and the
// palette plane when the format has one. Null when a check fails (no error code).
inline PlaneEntry* WholeDecodeTarget(PlaneTable* pixels, PlaneTable* palette,
                                     const TextureFormat& format, int64_t rowBytes) {
    if (pixels == nullptr || pixels->PlaneCount() != 1) return nullptr;
    PlaneEntry* plane = pixels->EntryAt(0);
    if (plane->data == nullptr || format.height <= 0 ||
        plane->size < static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(format.height) ||
        format.RowBytes(0) < static_cast<uint64_t>(rowBytes)) {
        return nullptr;
    }
    if (format.paletteEntries > 0) {
        if (palette == nullptr || palette->PlaneCount() != pixels->PlaneCount()) return nullptr;
        const PlaneEntry* colours = palette->EntryAt(0);
        if (colours->data == nullptr ||
            colours->size < static_cast<uint64_t>(format.paletteEntries) * 4) {
            return nullptr;
        }
    }
    return plane;
}

// The shape every whole decode shares: the argument checks, the class lock, the error word set
// to no error, and the destination check; then decode(plane) does the decoder's own work.
template <class Decode>
int32_t GuardedWholeDecode(int classLock, PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                           int64_t rowBytes, Decode decode) {
    if (pixels == nullptr || format == nullptr) return 0;
    GraphicsLock::Guard lock(classLock);
    Image::SetLastError(ImageError::kOk);
    PlaneEntry* plane = WholeDecodeTarget(pixels, palette, *format, rowBytes);
    if (plane == nullptr) return 0;
    return decode(*plane) ? 1 : 0;
}
