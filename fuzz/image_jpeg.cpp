// The JPEG decoder over arbitrary bytes, with clip, size and cancel from the input; then the
// memory codec's RGB decode of the same bytes.
#include <vector>

#include "ImageFuzz.h"
#include "hux/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzImageKind(data, size, ImageKind::kJpeg);
    if (size > 10) {
        const std::vector<uint8_t> picture(data + 10, data + size);
        std::vector<uint8_t> rgb(64 * 64 * 3);
        int32_t width = 0, height = 0;
        qorHuxDecodeJpegRgb(rgb.data(), static_cast<int32_t>(rgb.size()), &width, &height, picture.data(),
                            static_cast<int32_t>(picture.size()));
    }
    return 0;
}
