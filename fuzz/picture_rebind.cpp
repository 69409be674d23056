// Two pictures bound one after the other in one list, the first released (its memory freed)
// before the second is loaded: the second binding must never leave the engine sampling the
// first. With the second picture holding no image, texturing is off for its draw; with one,
// the texture is one of its own frames.
//
// Input: bytes 0-1 the first file's length (little-endian), byte 2 the picture index of each
// (low and high 4 bits), then the two files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "graphics/Gu.h"
#include "hux/GimPicture.h"
#include "hux/Heap.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

namespace {

constexpr int kListBytes = 64 * 1024;
constexpr int kStateTexture = 9;
constexpr uint32_t kCmdTextureEnable = 0x1E;
constexpr uint32_t kCmdTextureAddress = 0xA0;
constexpr uint32_t kCmdTextureWidth = 0xA8;

void* List() {
    static void* list = [] {
        DeviceWindow::EnsureMapped();
        qorGuInit();
        return qorHuxMemalign(64, kListBytes);
    }();
    return list;
}

// The file in device memory, where the engine can read it, and the picture made from it.
struct Loaded {
    void* bytes = nullptr;
    GimPicture* picture = nullptr;
    bool ok = false;

    Loaded(const uint8_t* data, size_t size, int index) {
        bytes = qorHuxMemalign(64, size == 0 ? 1 : size);
        if (bytes == nullptr) return;
        if (size > 0) std::memcpy(bytes, data, size);
        picture = qorGimPictureCreate();
        if (picture != nullptr) ok = qorGimPictureLoad(picture, bytes, size, index) != 0;
    }
    ~Loaded() {
        if (picture != nullptr) qorGimPictureRelease(picture);
        qorHuxFree(bytes);
    }
};

// One list that turns texturing on, binds the picture and draws a sprite with it.
void RunList(void* list, GimPicture* picture) {
    qorGuStart(kGuContextImmediate, list, kListBytes);
    qorGuEnable(kStateTexture);
    qorGimPictureSetupTexture(picture);
    qorGuSpriteMode(16, 16, 16, 16);
    qorGuDrawSprite(0, 0, 0, 0, 0, 0, 0);
    qorGuFinish();
    qorGuSync(0, 0);
}

uint32_t TextureAddress(const GeTrace::Draw& draw) {
    return (draw.Register(kCmdTextureAddress) & 0xFFFFFF) | (draw.Register(kCmdTextureWidth) & 0xF0000) << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    void* list = List();
    if (list == nullptr) return 0;
    const size_t firstSize = std::min<size_t>(data[0] | data[1] << 8, size - 3);
    const int firstIndex = data[2] & 0x0F, secondIndex = data[2] >> 4;
    const uint8_t* first = data + 3;
    const uint8_t* second = first + firstSize;
    const size_t secondSize = size - 3 - firstSize;

    {
        Loaded a(first, firstSize, firstIndex);
        if (a.ok) RunList(list, a.picture);
    }
    // The first picture and its bytes are gone; the engine still holds its texture state,
    // which the second binding must replace or turn off.
    Loaded b(second, secondSize, secondIndex);
    if (!b.ok) return 0;
    GeTrace::Clear();
    RunList(list, b.picture);

    const GimBlock* image = qorGimPictureGetImage(b.picture);
    std::set<uint32_t> frames;
    for (int frame = 0; image != nullptr && frame < image->frameCount; ++frame) {
        const void* level0 = qorGimPictureGetImageData(b.picture, 0, frame);
        frames.insert(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(level0)) & 0x0FFFFFFF);
    }
    for (const GeTrace::Draw& draw : GeTrace::Draws()) {
        const bool texturing = draw.Register(kCmdTextureEnable) & 1;
        if (texturing && frames.count(TextureAddress(draw)) == 0) std::abort();
    }
    GeTrace::Clear();
    return 0;
}
