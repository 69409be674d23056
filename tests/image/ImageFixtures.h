// Small images for the image tests: a producer that fills planes from a pattern, and a
// scripted decoder that the factory hands out for pictures starting with "BM".
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/Image.h"
#include "image/ImageDecoder.h"

namespace imagetest {

inline uint32_t Pattern(int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 16 + 1) & 0xFF) | static_cast<uint32_t>((y * 16 + 2) & 0xFF) << 8 |
           0x00550000u | 0xFF000000u;
}

inline uint32_t ReadPixel32(const uint8_t* plane, uint64_t pitch, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, plane + y * pitch + x * 4, 4);
    return v;
}

// Fills planes of a given format with bytes produced by fill(level, frame, plane bytes).
class PatternProducer : public ImageProducer {
public:
    using Fill = void (*)(int32_t level, int32_t frame, const TextureFormat& format, uint8_t* plane);
    PatternProducer(const TextureFormat& format, int32_t levels, int32_t frames, Fill fill,
                    int32_t* produced)
        : m_format(format), m_levels(levels), m_frames(frames), m_fill(fill), m_produced(produced) {}

    int32_t Open(int32_t, PlaneTable* pixels, PlaneTable* palette, TextureFormat* format) override {
        *format = m_format;
        if (!pixels->SetDimensions(m_levels, m_frames)) return 0;
        if (format->paletteEntries > 0) return palette->SetDimensions(1, 1);
        return 1;
    }
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, uint8_t,
                    ImageCancelCallback, void*) override {
        ++*m_produced;
        if (!pixels->SetSizesFromFormat(*format) || !pixels->Allocate()) return 0;
        palette->SetPaletteSizes(*format);
        if (!palette->Allocate()) return 0;
        for (int32_t l = 0; l < m_levels; ++l) {
            for (int32_t f = 0; f < m_frames; ++f) {
                m_fill(l, f, *format, static_cast<uint8_t*>(pixels->EntryAt(PlanePosition{l, f})->data));
            }
        }
        if (PlaneEntry* entry = palette->EntryAt(0)) {
            auto* bytes = static_cast<uint8_t*>(entry->data);
            for (uint32_t i = 0; i < entry->size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        return 1;
    }

    TextureFormat m_format;
    int32_t m_levels;
    int32_t m_frames;
    Fill m_fill;
    int32_t* m_produced;
};

inline TextureFormat Format(int32_t pixelFormat, int32_t width, int32_t height) {
    TextureFormat f;
    f.width = width;
    f.height = height;
    f.pixelFormat = pixelFormat;
    f.pixelOrder = 1;
    f.levelMode = 2;
    f.rowAlignment = 1;
    f.heightAlignment = 1;
    f.kind = ImageKind::kPng;
    if (pixelFormat == PixelFormat::kIndex4 || pixelFormat == PixelFormat::kIndex8) {
        f.paletteEntries = pixelFormat == PixelFormat::kIndex4 ? 16 : 256;
        f.paletteFormat = PixelFormat::k8888;
    }
    return f;
}

// Writes Pattern into an 8888 plane, or the low byte of x + y * 16 into other formats.
inline void FillPattern(int32_t level, int32_t, const TextureFormat& format, uint8_t* plane) {
    const ImageSize size = format.LevelSize(level);
    const uint64_t pitch = format.RowBytes(level);
    const int32_t bits = TextureFormat::BitsPerPixel(format.pixelFormat);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            uint8_t* row = plane + y * pitch;
            const uint32_t v = bits == 32 ? Pattern(x, y) : static_cast<uint32_t>(x + y * 16);
            if (bits == 32) std::memcpy(row + x * 4, &v, 4);
            if (bits == 16) { row[x * 2] = static_cast<uint8_t>(v); row[x * 2 + 1] = static_cast<uint8_t>(v >> 8); }
            if (bits == 8) row[x] = static_cast<uint8_t>(v);
            if (bits == 4) {
                const uint8_t nibble = static_cast<uint8_t>(v & 15);
                row[x / 2] = (x & 1) ? static_cast<uint8_t>((row[x / 2] & 0x0F) | nibble << 4)
                                     : static_cast<uint8_t>((row[x / 2] & 0xF0) | nibble);
            }
        }
    }
}

// Creates an image over a PatternProducer; produced counts Produce calls.
inline Image* MakeImage(const TextureFormat& format, int32_t* produced, int32_t levels = 1,
                        int32_t frames = 1,
                        PatternProducer::Fill fill = FillPattern) {
    return Image::CreateWithProducer(new PatternProducer(format, levels, frames, fill, produced),
                                     nullptr, format.kind);
}

inline void Destroy(Image* image) { delete image; }

// What the scripted decoder does, and what it saw.
struct ScriptedDecoderScript {
    int32_t width = 8;
    int32_t height = 8;
    int32_t path = 1;
    bool topDown = true;
    ImageSize scaledTo = {0, 0};  // path 3: the decoder's own size (0: natural)
    std::vector<int32_t> skipped;  // natural rows skipped, in order
    std::vector<int32_t> read;     // natural rows read, in order
    const PlaneTable* decodedInto = nullptr;
    int32_t decodes = 0;
};
ScriptedDecoderScript& Script();
// Installs the scripted decoder as the BMP kind's maker while alive.
class ScriptedDecoderScope {
public:
    ScriptedDecoderScope();
    ~ScriptedDecoderScope();

private:
    ImageDecoderMaker m_previous;
};

}  // namespace imagetest
