// The GIM decoder over arbitrary bytes: the picture in place, every level and frame read.
#include <vector>

#include "hux/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so any read past the buffer is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    Image* image = Image::CreateInPlace(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (image == nullptr) return 0;
    for (int32_t level = 0; level < image->m_pixels.m_levels; ++level) {
        for (int32_t frame = 0; frame < image->m_pixels.m_frames; ++frame) {
            if (!image->SetPixelPosition({level, frame})) continue;
            const PlaneEntry plane = image->GetPixels(1);
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; plane.data != nullptr && i < plane.size; i += 61) sink = sink + static_cast<uint8_t*>(plane.data)[i];
            if (plane.size > 0 && plane.data != nullptr) sink = sink + static_cast<uint8_t*>(plane.data)[plane.size - 1];
        }
    }
    const PlaneEntry palette = image->GetPalette(1);
    if (palette.data != nullptr && palette.size > 0) {
        volatile uint8_t last = static_cast<uint8_t*>(palette.data)[palette.size - 1];
        (void)last;
    }
    Image* expanded = image->Create8888();
    if (expanded != nullptr) {
        expanded->GetPixels(1);
        delete expanded;
    }
    delete image;
    return 0;
}
