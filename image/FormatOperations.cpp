// Format operations: expansion to 8888, copy in the source's own format, and the bordered
// expansion.
#include <cstring>

#include "image/ImageOperation.h"

namespace {

// CanExpand asks for exactly these counts, so no 4-bit or 8-bit pixel value can index past the end
// of the palette.
constexpr int32_t kIndex4Entries = 16;
constexpr int32_t kIndex8Entries = 256;

// True when the source rectangle covers the whole picture. The Prepare methods use it to refuse
// cropped sources they do not handle, above all those with pixelOrder 2.
bool IsFullRect(const TextureFormat& format) {
    const ImageRect& r = format.sourceRect;
    return r.x == 0 && r.y == 0 && r.width == format.width && r.height == format.height;
}

// Formats 0-5 expand; indexed ones need a full 8888 palette.
bool CanExpand(const TextureFormat& source) {
    // An indexed source passes only with the exact entry count for its index width. A shorter
    // palette is refused here, because Expander::Read looks colours up without a bounds check.
    switch (source.pixelFormat) {
        case PixelFormat::kIndex4:
            return source.paletteEntries == kIndex4Entries &&
                   source.paletteFormat == PixelFormat::k8888;
        case PixelFormat::kIndex8:
            return source.paletteEntries == kIndex8Entries &&
                   source.paletteFormat == PixelFormat::k8888;
        default:
            return source.pixelFormat >= PixelFormat::k5650 &&
                   source.pixelFormat <= PixelFormat::k8888;
    }
}

// Widens 5 bits to 8 by repeating the top bits in the gap below, so that both ends of the range
// are kept: 0 stays 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Replicate5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for 6 bits, where only two low bits need filling: 63 gives 252 | 3 = 255 and 32 gives
// 128 | 2 = 130.
uint8_t Replicate6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The expander of one plane: reads source pixel (u, v) of the window as 8888.
struct Expander {
    // Held by reference, so the window must outlive the expander; both ProcessPlane methods keep
    // the two as locals of one call.
    const SourceWindow& window;
    int32_t format;
    const uint8_t* palette;  // 8888 entries, enough for every index of the format

    // Writes exactly four bytes to out. The coordinates count from the window's corner, and
    // window.Row and window.X turn them into a row pointer and a column of the plane.
    void Read(int64_t u, int64_t v, uint8_t* out) const {
        const uint8_t* row = window.Row(v);
        const int32_t x = window.X(u);
        switch (format) {
            case PixelFormat::k5650: {
                // The 16-bit pixel is put together from two bytes, low byte first, so neither the
                // row's alignment nor the machine's byte order matters.
                const uint32_t p = row[x * 2] | (row[x * 2 + 1] << 8);
                out[0] = Replicate5(p & 31);
                out[1] = Replicate6((p >> 5) & 63);
                out[2] = Replicate5((p >> 11) & 31);
                out[3] = 255;
                break;
            }
            case PixelFormat::k5551: {
                const uint32_t p = row[x * 2] | (row[x * 2 + 1] << 8);
                out[0] = Replicate5(p & 31);
                out[1] = Replicate5((p >> 5) & 31);
                out[2] = Replicate5((p >> 10) & 31);
                // The single alpha bit is the top one and becomes fully opaque or fully
                // transparent.
                out[3] = (p & 0x8000) ? 255 : 0;
                break;
            }
            case PixelFormat::k4444: {
                const uint32_t p = row[x * 2] | (row[x * 2 + 1] << 8);
                // Multiplying by 17 copies the nibble into both halves of the byte: 15 gives 255
                // and 8 gives 136 (0x88).
                out[0] = static_cast<uint8_t>((p & 15) * 17);
                out[1] = static_cast<uint8_t>(((p >> 4) & 15) * 17);
                out[2] = static_cast<uint8_t>(((p >> 8) & 15) * 17);
                out[3] = static_cast<uint8_t>(((p >> 12) & 15) * 17);
                break;
            }
            case PixelFormat::k8888:
                std::memcpy(out, row + x * 4, 4);
                break;
            case PixelFormat::kIndex4: {
                // Two pixels share a byte, the even one in the low nibble: pixel 4 is the low half
                // of row[2] and pixel 5 its high half.
                const uint8_t cell = row[x / 2];
                std::memcpy(out, palette + ((x & 1) ? cell >> 4 : cell & 0x0F) * 4, 4);
                break;
            }
            // Only 8-bit indices get here, since MakeExpander has turned away the formats that
            // have no case above.
            default:
                std::memcpy(out, palette + row[x] * 4, 4);
                break;
        }
    }
};

// Checks the source plane and palette and makes the expander; false when they do not hold.
bool MakeExpander(const TextureFormat& source, PlanePosition position, const PlaneEntry& pixels,
                  const PlaneEntry* palette, SourceWindow* window, const uint8_t** paletteData) {
    // The format check comes first, so the palette arithmetic below works on a known entry count.
    // The window is filled as a side effect and is meant for use only when the result is true.
    if (!CanExpand(source) || !MakeSourceWindow(source, position.level, pixels, window)) return false;
    *paletteData = nullptr;
    if (source.pixelFormat >= PixelFormat::kIndex4) {
        // The entry count is 16 or 256 by now, so the palette plane must hold at least 64 or 1024
        // bytes.
        const uint32_t needed = static_cast<uint32_t>(source.paletteEntries) * 4;
        if (palette == nullptr || palette->data == nullptr || palette->size < needed) return false;
        *paletteData = static_cast<const uint8_t*>(palette->data);
    }
    return true;
}

// Copies count pixels of bytes each from row v of the window, repeating the last pixel of the
// plane where the rectangle reaches past it.
void CopyRowClamped(const SourceWindow& window, int64_t v, int32_t count, int32_t bytes,
                    uint8_t* to) {
    const uint8_t* row = window.Row(v);
    const int32_t start = window.X(0);
    // Splits the row into pixels the plane has and pixels to repeat. With a plane 10 wide, a start
    // of 7 and a count of 5, inside is 3: pixels 7 to 9 are copied and pixel 9 is then written
    // twice more.
    const int32_t inside = count < window.planeWidth - start ? count : window.planeWidth - start;
    std::memcpy(to, row + start * bytes, static_cast<size_t>(inside) * bytes);
    for (int32_t i = inside; i < count; ++i) {
        std::memcpy(to + i * bytes, row + (window.planeWidth - 1) * bytes, bytes);
    }
}

// The destination of expand and border: 8888 without palette, pixel planes like the source's.
int32_t MakeRgbaDestination(TextureFormat* destination, PlaneTable* destinationPixels,
                            const PlaneTable& sourcePixels) {
    // Must run after ImageOperation::Prepare, so that these format fields are the ones that stay
    // in the destination.
    destination->pixelFormat = PixelFormat::k8888;
    destination->paletteEntries = 0;
    destination->paletteFormat = PixelFormat::kNone;
    return destinationPixels->SetDimensions(sourcePixels.m_levels, sourcePixels.m_frames);
}

}  // namespace

int32_t ExpandOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                 const PlaneTable& sourcePalette, TextureFormat* destination,
                                 PlaneTable* destinationPixels, PlaneTable*) {
    // Unsuitable sources are refused before the destination is touched.
    if (sourcePixels.PlaneCount() == 0 || !CanExpand(source)) return 0;
    if (source.pixelOrder == 2 && !IsFullRect(source)) return 0;
    // The base step gets null plane tables because the pixel table is given its dimensions below,
    // from the source's levels and frames.
    if (!ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr,
                                 nullptr)) {
        return 0;
    }
    return MakeRgbaDestination(destination, destinationPixels, sourcePixels);
}

// Writes one level of one frame as 8888. Each row takes one of three routes: a palette lookup per
// byte, a straight copy, or Expander::Read pixel by pixel, which serves the other formats and
// rectangles that leave the plane sideways.
int32_t ExpandOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                      const PlaneEntry& sourcePixels,
                                      const PlaneEntry* sourcePalette,
                                      const TextureFormat& destination, PlaneEntry& out,
                                      PlaneTable*) {
    SourceWindow window;
    const uint8_t* palette;
    if (!MakeExpander(source, position, sourcePixels, sourcePalette, &window, &palette) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const Expander expander{window, source.pixelFormat, palette};
    const ImageSize size = destination.LevelSize(position.level);
    // The pitch is 64 bits wide, so the row offset y * pitch below is also computed in 64 bits.
    const uint64_t pitch = destination.RowBytes(position.level);
    auto* base = static_cast<uint8_t*>(out.data);
    // Rows wholly inside the plane need no clamping: 8-bit indices and 8888 go a row at a time.
    const bool inside = window.rect.x >= 0 && int64_t{window.rect.x} + size.width <= window.planeWidth;
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = base + y * pitch;
        if (inside && source.pixelFormat == PixelFormat::kIndex8) {
            const uint8_t* in = window.Row(y) + window.rect.x;
            for (int32_t x = 0; x < size.width; ++x) std::memcpy(row + x * 4, palette + in[x] * 4, 4);
        } else if (inside && source.pixelFormat == PixelFormat::k8888) {
            // Source and destination pixels have the same layout here, so one copy moves the whole
            // row, starting rect.x * 4 bytes into it.
            std::memcpy(row, window.Row(y) + int64_t{window.rect.x} * 4, static_cast<size_t>(size.width) * 4);
        } else {
            for (int32_t x = 0; x < size.width; ++x) expander.Read(x, y, row + x * 4);
        }
    }
    return 1;
}

// Unlike the expanding operations, this keeps the pixel format and also shapes the palette table
// like the source's, so an indexed picture stays indexed.
int32_t CopyOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                               const PlaneTable& sourcePalette, TextureFormat* destination,
                               PlaneTable* destinationPixels, PlaneTable* destinationPalette) {
    if (source.pixelOrder == 2 && !IsFullRect(source)) return 0;
    if (!ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr,
                                 nullptr)) {
        return 0;
    }
    return destinationPixels->SetDimensions(sourcePixels.m_levels, sourcePixels.m_frames) &&
           destinationPalette->SetDimensions(sourcePalette.m_levels, sourcePalette.m_frames);
}

// Copies pixel values without interpreting them, so no palette is needed and its parameters stay
// unnamed. Formats of whole bytes go through CopyRowClamped; 4-bit indices need the nibble
// handling at the end.
int32_t CopyOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                    const PlaneEntry& sourcePixels, const PlaneEntry*,
                                    const TextureFormat& destination, PlaneEntry& out,
                                    PlaneTable*) {
    if (source.pixelFormat > PixelFormat::kIndex32) return 0;
    SourceWindow window;
    if (!MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const ImageSize size = destination.LevelSize(position.level);
    const uint64_t pitch = destination.RowBytes(position.level);
    auto* base = static_cast<uint8_t*>(out.data);
    const int32_t bits = TextureFormat::BitsPerPixel(source.pixelFormat);
    if (bits != 4) {
        // The 4-bit case is handled further down, so what is neither 32 nor 8 bits is copied as
        // two bytes a pixel.
        const int32_t bytes = bits == 32 ? 4 : bits == 8 ? 1 : 2;
        for (int32_t y = 0; y < size.height; ++y) CopyRowClamped(window, y, size.width, bytes, base + y * pitch);
        return 1;
    }
    // index4: an odd start shifts every byte by one nibble so the copy starts at an even pixel.
    const int32_t x = window.X(0);
    // Both byte counts round up, as an odd width still needs a byte for its last pixel: 7 pixels
    // take 4 bytes.
    const int32_t rowBytes = (window.planeWidth + 1) / 2;
    const int32_t outBytes = (size.width + 1) / 2;
    for (int32_t y = 0; y < size.height; ++y) {
        const uint8_t* from = window.Row(y) + x / 2;
        const int32_t available = rowBytes - x / 2;
        uint8_t* to = base + y * pitch;
        for (int32_t k = 0; k < outBytes; ++k) {
            // Past the end of the source row the last byte is repeated, which keeps the read
            // inside the row.
            const uint8_t here = k < available ? from[k] : from[available - 1];
            if (!(x & 1)) {
                to[k] = here;
            } else {
                const uint8_t next = k + 1 < available ? from[k + 1] : 0;
                // With x = 3, from points at byte 1; to[0] takes its high nibble (pixel 3) as the
                // low half and the low nibble of byte 2 (pixel 4) as the high half. Where the row
                // has no next byte, the high half becomes index 0.
                to[k] = static_cast<uint8_t>((here >> 4) | (next << 4));
            }
        }
    }
    return 1;
}

// Accepts only uncropped sources, since the border goes round the whole picture, and none with
// pixelOrder 2.
int32_t BorderOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                 const PlaneTable& sourcePalette, TextureFormat* destination,
                                 PlaneTable* destinationPixels, PlaneTable*) {
    if (sourcePixels.PlaneCount() == 0 || !CanExpand(source) || source.pixelOrder == 2 ||
        !IsFullRect(source)) {
        return 0;
    }
    if (!ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr,
                                 nullptr)) {
        return 0;
    }
    // One pixel is added on each side to the size the base step left in the destination, so 64 by
    // 32 becomes 66 by 34. The natural size and both rectangles must follow, or they would still
    // describe the picture without its border.
    const int32_t width = destination->width + 2;
    const int32_t height = destination->height + 2;
    destination->width = width;
    destination->height = height;
    destination->naturalWidth = width;
    destination->naturalHeight = height;
    destination->sourceRect = {0, 0, width, height};
    destination->clipRect = destination->sourceRect;
    return MakeRgbaDestination(destination, destinationPixels, sourcePixels);
}

// Expands the picture one pixel in from each edge, then fills the border from the neighbouring
// pixels with alpha 0. Having the same colour on both sides of the edge means that a blend across
// it changes only the alpha.
int32_t BorderOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                      const PlaneEntry& sourcePixels,
                                      const PlaneEntry* sourcePalette,
                                      const TextureFormat& destination, PlaneEntry& out,
                                      PlaneTable*) {
    SourceWindow window;
    const uint8_t* palette;
    if (!MakeExpander(source, position, sourcePixels, sourcePalette, &window, &palette) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const Expander expander{window, source.pixelFormat, palette};
    const ImageSize size = destination.LevelSize(position.level);
    const uint64_t pitch = destination.RowBytes(position.level);
    auto* base = static_cast<uint8_t*>(out.data);
    auto pixel = [&](int32_t x, int32_t y) { return base + y * pitch + x * 4; };
    auto copyTransparent = [](uint8_t* to, const uint8_t* from) {
        std::memmove(to, from, 3);
        to[3] = 0;
    };
    if (size.width < 3 || size.height < 3) {
        // A level too small for an interior is all border.
        for (int32_t y = 0; y < size.height; ++y) {
            for (int32_t x = 0; x < size.width; ++x) {
                // Every pixel takes the colour of the source's first pixel and loses its alpha.
                expander.Read(0, 0, pixel(x, y));
                pixel(x, y)[3] = 0;
            }
        }
        return 1;
    }
    for (int32_t y = 1; y < size.height - 1; ++y) {
        // The interior is shifted by one: destination (1, 1) comes from source (0, 0).
        for (int32_t x = 1; x < size.width - 1; ++x) expander.Read(x - 1, y - 1, pixel(x, y));
        copyTransparent(pixel(0, y), pixel(1, y));
        copyTransparent(pixel(size.width - 1, y), pixel(size.width - 2, y));
    }
    // The top and bottom rows come last because they run the full width and take their corners
    // from the side columns filled above: (0, 0) copies (0, 1), which was copied from (1, 1).
    for (int32_t x = 0; x < size.width; ++x) {
        copyTransparent(pixel(x, 0), pixel(x, 1));
        copyTransparent(pixel(x, size.height - 1), pixel(x, size.height - 2));
    }
    return 1;
}
