// qorGimPictureLoad over arbitrary bytes: GIM, TIM2, BMP and TGA by the first bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/GimPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so any read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    GimPicture* picture = qorGimPictureCreate();
    if (picture == nullptr) return 0;
    for (int index = 0; index < 2; ++index) {
        if (qorGimPictureLoad(picture, bytes.data(), bytes.size(), index)) {
            GimPicture* clone = qorGimPictureClone(picture, 1);
            for (int sequence = 0; sequence < qorGimPictureGetSequenceCount(picture); ++sequence) {
                qorGimPictureSetSequence(clone, sequence);
                for (int step = 0; step < 4; ++step) qorGimPictureAnimate(clone, 0.7f);
            }
            qorGimPictureAnimate(clone, 1.5f);
            qorGimPictureRelease(clone);
        }
    }
    qorGimPictureRelease(picture);
    return 0;
}
