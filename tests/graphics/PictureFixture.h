// Pictures loaded from file bytes for the picture tests, released when they go.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "hux/GimPicture.h"

struct PictureDeleter {
    void operator()(GimPicture* p) const { qorGimPictureRelease(p); }
};
using PicturePtr = std::unique_ptr<GimPicture, PictureDeleter>;

// The picture of the file's image `index`, or null where the file is refused.
inline PicturePtr Load(const std::vector<uint8_t>& file, int index = 0) {
    PicturePtr picture(qorGimPictureCreate());
    if (!qorGimPictureLoad(picture.get(), file.data(), file.size(), index)) return nullptr;
    return picture;
}
