// Decodes a picture held in memory and keeps what came out, for the decoder tests.
#pragma once
#include <cstdint>
#include <vector>

#include "hux/Image.h"

namespace decodetest {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    int32_t error = 0;
    TextureFormat format;
    Bytes pixels;
    Bytes palette;
};

// Creates the image by probing, takes its pixels and palette, and the error word after.
inline Decoded Decode(const Bytes& file, ImageCancelCallback cancel = nullptr, void* cookie = nullptr) {
    Decoded out;
    Image::SetLastError(ImageError::kOk);
    Image* image = Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
    if (image == nullptr) {
        out.error = Image::GetLastError();
        return out;
    }
    out.format = image->m_format;
    image->SetCancelCallback(cancel, cookie);
    const PlaneEntry pixels = image->GetPixels(1);
    const PlaneEntry palette = image->GetPalette(1);
    out.error = Image::GetLastError();
    if (pixels.data != nullptr) {
        out.pixels.assign(static_cast<uint8_t*>(pixels.data), static_cast<uint8_t*>(pixels.data) + pixels.size);
    }
    if (palette.data != nullptr) {
        out.palette.assign(static_cast<uint8_t*>(palette.data), static_cast<uint8_t*>(palette.data) + palette.size);
    }
    delete image;
    return out;
}

}  // namespace decodetest
