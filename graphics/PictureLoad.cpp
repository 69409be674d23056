// Loading a picture from a file image in memory by the file's magic.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/PictureImport.h"

namespace gim {

// Fills the target only on success, so callers must not use it after false.
bool MakeImage(GimPicture* picture, int format, int32_t width, int32_t height, ImageTarget* target) {
    if (!qorGimPictureCreateImage(picture, format, width, height, 1, 1, nullptr)) return false;
    target->pixels = static_cast<uint8_t*>(qorGimPictureGetImageData(picture, 0, 0));
    target->width = static_cast<uint32_t>(width);
    target->height = static_cast<uint32_t>(height);
    // Rows are padded to 16 bytes: 33 pixels of 4 bits need 17 bytes and take 32. Clearing covers
    // the padding as well.
    target->stride = RowBytes(BitsPerPixel(format), target->width);
    std::memset(target->pixels, 0, target->stride * target->height);
    return true;
}

}  // namespace gim

using namespace gim;

// Picks the loader by the leading bytes. TGA has no magic at its start, so it must come last and
// receives whatever matched nothing else. The index counts only for the two formats that are
// passed it.
int qorGimPictureLoad(GimPicture* picture, const void* data, size_t size, int index) {
    constexpr size_t kMagicBytes = 4;
    ClearRefusal();
    if (picture == nullptr) return 0;
    // The length test comes first because the comparisons below read four bytes.
    if (data == nullptr || size < kMagicBytes) return Refuse(Refusal::kTooShort);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "MIG.", 4) == 0) {
        if (!qorGimCheckHeader(data, size)) return Refuse(Refusal::kGimBadHeader);
        size_t chunkSize = 0;
        const void* chunk = qorGimFindPicture(data, size, index, &chunkSize);
        if (chunk == nullptr) return Refuse(Refusal::kGimNoSuchPicture);
        return qorGimPictureLoadChunk(picture, chunk, chunkSize);
    }
    if (std::memcmp(bytes, "TIM2", 4) == 0) return qorGimPictureLoadTim2(picture, data, size, index);
    if (bytes[0] == 'B' && bytes[1] == 'M') return qorGimPictureLoadBmp(picture, data, size);
    return qorGimPictureLoadTga(picture, data, size);
}
