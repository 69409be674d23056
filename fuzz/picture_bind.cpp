// A picture loaded from arbitrary bytes, then every level and frame read and the picture bound
// and drawn with fuzzed render flags and frames, through the engine.
//
// Input: 8 control bytes, then the file.
//   0-1  render flags (little-endian)
//   2, 3 image frame and next frame (signed)
//   4, 5 palette frame and next frame (signed)
//   6    blend fraction in 256ths; 7 low bits the picture index, high bits the plane index
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/Gu.h"
#include "hux/GimPicture.h"
#include "hux/Heap.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

namespace {

constexpr size_t kControlBytes = 8;
constexpr int kListBytes = 64 * 1024;

void* List() {
    static void* list = [] {
        DeviceWindow::EnsureMapped();
        qorGuInit();
        return qorHuxMemalign(64, kListBytes);
    }();
    return list;
}

// Reads every byte of each level of each frame, so a table entry past its block is caught.
uint32_t ReadBlock(GimPicture* picture, const GimBlock* block, void* (*data)(GimPicture*, int, int)) {
    uint32_t sum = 0;
    if (block == nullptr) return sum;
    for (int frame = 0; frame < block->frameCount; ++frame) {
        uint64_t w = block->width, h = block->height;
        for (int level = 0; level < block->levelCount; ++level) {
            const auto* p = static_cast<const uint8_t*>(data(picture, level, frame));
            uint64_t row = ((block->bitsPerPixel * w + 7) / 8 + block->pitchAlign - 1) / block->pitchAlign *
                           block->pitchAlign;
            for (uint64_t i = 0; p != nullptr && i < row * h; ++i) sum += p[i];
            if (block->levelType == 1) {
                w = (w + 1) / 2;
                h = (h + 1) / 2;
            }
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    void* list = List();
    if (list == nullptr) return 0;
    uint8_t control[kControlBytes];
    std::memcpy(control, data, kControlBytes);
    // A copy of exactly the file's size, so any read past it is caught.
    std::vector<uint8_t> file(data + kControlBytes, data + size);
    GimPicture* picture = qorGimPictureCreate();
    if (picture == nullptr) return 0;
    if (qorGimPictureLoad(picture, file.data(), file.size(), control[7] & 0x0F)) {
        volatile uint32_t sum = ReadBlock(picture, qorGimPictureGetImage(picture), qorGimPictureGetImageData) +
                                ReadBlock(picture, qorGimPictureGetPalette(picture), qorGimPictureGetPaletteData);
        (void)sum;
        qorGimPictureSetRenderFlags(picture, 0xFFFFFFFF, static_cast<uint32_t>(control[0] | control[1] << 8));
        qorGimPictureSetImageFrame(picture, static_cast<int8_t>(control[2]));
        qorGimPictureSetImageNextFrame(picture, static_cast<int8_t>(control[3]));
        qorGimPictureSetPaletteFrame(picture, static_cast<int8_t>(control[4]));
        qorGimPictureSetPaletteNextFrame(picture, static_cast<int8_t>(control[5]));
        qorGimPictureSetFrameBlend(picture, control[6] / 256.0f);
        int planes = qorGimPictureGetPlaneCount(picture);
        if (planes > 0) qorGimPictureSetPlane(picture, (control[7] >> 4) % planes);

        qorGuStart(kGuContextImmediate, list, kListBytes);
        qorGuEnable(9);
        qorGimPictureSetupTexture(picture);
        qorGuSpriteMode(64, 64, 64, 64);
        qorGuDrawSprite(0, 0, 0, 0, 0, 0, 0);
        qorGimPictureAnimate(picture, 1.0f);
        qorGimPictureSetupTexture(picture);
        qorGuDrawSprite(64, 0, 0, 0, 0, 0, 0);
        qorGuFinish();
        qorGuSync(0, 0);
        GeTrace::Clear();
    }
    qorGimPictureRelease(picture);
    return 0;
}
