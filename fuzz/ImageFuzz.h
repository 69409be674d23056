// Shared by the image decoder fuzz targets: the first 10 bytes pick a clip rectangle, a decode
// size and filter and a cancel point; the rest is the picture, decoded from memory.
#pragma once
#include <cstdint>
#include <vector>

#include "hux/Image.h"

inline int32_t FuzzCancelCountdown(void* cookie) {
    int32_t& left = *static_cast<int32_t*>(cookie);
    return --left < 0 ? 1 : 0;
}

inline void FuzzImageKind(const uint8_t* data, size_t size, int32_t kind) {
    if (size < 10) return;
    const uint8_t* p = data;
    // An exact-size copy, so any read past the picture is caught.
    const std::vector<uint8_t> picture(data + 10, data + size);
    Image* image = Image::CreateFromMemory(picture.data(), static_cast<int32_t>(picture.size()), nullptr, kind);
    if (image == nullptr) return;
    if (p[0] & 1) image->SetClipRect({p[1] % 64, p[2] % 64, p[3] % 128, p[4] % 128});
    if (p[0] & 2) image->SetDecodeSize({1 + p[5] % 96, 1 + p[6] % 96}, p[7] % 7);
    int32_t rowsBeforeCancel = p[8] % 32;
    if (p[0] & 4) image->SetCancelCallback(FuzzCancelCountdown, &rowsBeforeCancel);
    image->GetPixels(1);
    image->GetPalette(1);
    image->FreeBuffers();
    image->SetCancelCallback(nullptr, nullptr);
    image->GetPixels(1);
    delete image;
}
