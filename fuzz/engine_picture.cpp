// The engine stand-in's picture loader: PNG, JPEG and GIF bytes from a page folder. A picture
// either decodes to its own size within the limits or is refused.
#include <cstdint>
#include <cstdlib>

#include "EnginePicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnginePicture::Picture picture;
    const EnginePicture::Failure failure = EnginePicture::Decode(data, size, &picture);
    if (failure != EnginePicture::Failure::kNone) {
        if (!picture.pixels.empty()) std::abort();
        return 0;
    }
    if (picture.width == 0 || picture.height == 0 || picture.width > EnginePicture::kMaxSide ||
        picture.height > EnginePicture::kMaxSide ||
        picture.pixels.size() != size_t{picture.width} * picture.height)
        std::abort();
    for (uint32_t pixel : picture.pixels)  // premultiplied: no channel above its alpha
        for (int shift : {0, 8, 16})
            if ((pixel >> shift & 0xFF) > pixel >> 24) std::abort();
    return 0;
}
