// Binding a picture as texture state: image levels or a frame pair for frame blending, the
// colour table, and the render state its render flags ask for.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/Gu.h"

using namespace gim;

namespace {

struct BlendRow {
    int operation;
    int source;
    int destination;
    uint32_t secondFix;
};
constexpr BlendRow kBlendRows[] = {
    {0, 10, 10, 0}, {0, 2, 3, 0xFFFFFFFF}, {0, 2, 10, 0xFFFFFFFF}, {2, 2, 10, 0xFFFFFFFF},
    {3, 2, 10, 0xFFFFFFFF}, {4, 2, 10, 0xFFFFFFFF}, {5, 2, 10, 0xFFFFFFFF},
};
constexpr uint32_t kBlendModes = sizeof(kBlendRows) / sizeof(kBlendRows[0]);
constexpr int kStateTexture = 9;

void* Entry(GimBlock* block, int level, int frame) {
    return Entries(block)[static_cast<uint32_t>(frame) * block->levelCount + static_cast<uint32_t>(level)];
}

// At most `wanted` bytes that may be read from address without leaving the block; all of
// them for storage outside the block (a caller's own).
uint32_t BytesWithin(const GimBlock* block, const void* address, uint32_t wanted) {
    auto* base = reinterpret_cast<const uint8_t*>(block);
    auto* at = static_cast<const uint8_t*>(address);
    if (at < base || at >= base + block->blockSize) return wanted;
    auto available = static_cast<uint32_t>(base + block->blockSize - at);
    return wanted < available ? wanted : available;
}

// Units of 32 bytes that may be loaded from address without leaving the block.
int ClutUnits(const GimBlock* block, const void* address, uint32_t units) {
    return static_cast<int>(BytesWithin(block, address, units * kClutUnit) / kClutUnit);
}

void BindImage(GimPicture* picture) {
    GimBlock* image = picture->image;
    uint32_t unit = RowUnit(image);
    int levels = image->levelCount;
    int frame = Wrap(picture->imageFrame, image->frameCount);
    int pw = static_cast<int>(Pow2AtLeast(image->width));
    int ph = static_cast<int>(Pow2AtLeast(image->height));
    int rowWidth = static_cast<int>(AlignUp(image->width, unit));
    if (picture->renderFlags & GimRender::kFrameBlend) {
        int next = Wrap(picture->imageNextFrame, image->frameCount);
        qorGuTexMode(image->format, 1, (picture->flags & GimFlag::kPaletteFrames) ? 1 : 0, image->order);
        qorGuTexImage(0, pw, ph, rowWidth, Entry(image, 0, frame));
        qorGuTexImage(1, pw, ph, rowWidth, Entry(image, 0, next));
        return;
    }
    qorGuTexMode(image->format, levels - 1, (picture->flags & GimFlag::kPaletteLevels) ? 1 : 0, image->order);
    uint32_t w = image->width;
    for (int i = 0; i < levels; ++i) {
        qorGuTexImage(i, pw, ph, static_cast<int>(AlignUp(w, unit)), Entry(image, i, frame));
        if (image->levelType == 1) {
            w = (w + 1) / 2;
            pw = (pw + 1) / 2;
            ph = (ph + 1) / 2;
        }
    }
}

void BindPalette(GimPicture* picture) {
    GimBlock* palette = picture->palette;
    qorGuClutMode(palette->format, picture->clutMode[0], picture->clutMode[1], picture->clutMode[2]);
    int p = Wrap(picture->paletteFrame, palette->frameCount);
    if (!(picture->renderFlags & GimRender::kFrameBlend)) {
        void* data = Entry(palette, 0, p);
        qorGuClutLoad(ClutUnits(palette, data, picture->paletteLoadSize), data);
        return;
    }
    // Units per palette by the entry count, which a palette of narrower entries (4 or 8 bits)
    // does not fill: every load below is bounded by the block.
    uint32_t b = palette->width / 16u;
    if ((palette->format & 7) == kPixel8888) b *= 2;
    int q = Wrap(picture->paletteNextFrame, palette->frameCount);
    auto* first = static_cast<uint8_t*>(Entry(palette, 0, p));
    auto* second = static_cast<uint8_t*>(Entry(palette, 0, q));
    if (palette->levelCount == 1 && second == first + kClutUnit * b && b <= kMaxClutUnits / 2 &&
        ClutUnits(palette, first, 2 * b) == static_cast<int>(2 * b)) {
        qorGuClutLoad(static_cast<int>(2 * b), first);
        return;
    }
    // Palette q goes into the second half of the colour table by a load of 2b units ending
    // at its end; the first half is then overwritten with palette p. Where those 2b units
    // would start before the block (q is the first palette), they come from a copy of
    // palette q in the display list instead.
    uint8_t* source = second - kClutUnit * b;
    auto* base = reinterpret_cast<uint8_t*>(palette);
    if (source < base + palette->dataOffset || source >= base + palette->blockSize) {
        auto* copy = static_cast<uint8_t*>(qorGuGetMemory(static_cast<int>(2 * kClutUnit * b)));
        if (copy == nullptr) return;
        std::memset(copy, 0, 2 * kClutUnit * b);
        std::memcpy(copy + kClutUnit * b, second, BytesWithin(palette, second, kClutUnit * b));
        source = copy;
    }
    qorGuClutLoad(ClutUnits(palette, source, 2 * b), source);
    qorGuClutLoad(ClutUnits(palette, first, b), first);
}

}  // namespace

void qorGimPictureBindTexture(GimPicture* picture) {
    if (picture == nullptr) return;
    GimBlock* image = picture->image;
    // Without levels to bind, the texture registers still name the last picture bound, whose
    // memory may be gone: draw untextured instead.
    if (image != nullptr && image->levelCount == 0) image = nullptr;
    if (image == nullptr) qorGuDisable(kStateTexture);
    if (picture->flags == 0) {
        if (image != nullptr) {
            qorGuTexMode(image->format, 0, 0, image->order);
            qorGuTexImage(0, image->width, image->height, static_cast<int>(picture->textureRowWidth), Entry(image, 0, 0));
        }
        if (GimBlock* palette = picture->palette) {
            qorGuClutMode(palette->format, picture->clutMode[0], picture->clutMode[1], picture->clutMode[2]);
            void* data = Entry(palette, 0, 0);
            qorGuClutLoad(ClutUnits(palette, data, picture->paletteLoadSize), data);
        }
        return;
    }
    if (image != nullptr) BindImage(picture);
    if (picture->palette != nullptr) BindPalette(picture);
}

void qorGimPictureApplyState(GimPicture* picture) {
    if (picture == nullptr) return;
    uint32_t render = picture->renderFlags;
    if (render & GimRender::kLevelMode) {
        if (render & GimRender::kFrameBlend) {
            qorGuTexLevelMode(1, picture->blendFraction);
        } else {
            qorGuTexLevelMode(0, 0.0f);
        }
    }
    if (render & GimRender::kUvWindow) {
        static constexpr float kFull[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        const float* window = (picture->flags & GimFlag::kUvWindow) ? picture->uvWindow : kFull;
        qorGuTexOffset(window[0], window[1]);
        qorGuTexScale(window[2], window[3]);
    }
    if ((render & GimRender::kBlend) && picture->blendMode < kBlendModes) {
        const BlendRow& row = kBlendRows[picture->blendMode];
        qorGuBlendFunc(row.operation, row.source, row.destination, 0xFFFFFFFF, row.secondFix);
    }
    if (render & GimRender::kTexFunc) qorGuTexFunc(static_cast<int>(picture->texFunc[0]), static_cast<int>(picture->texFunc[1]));
    if (render & GimRender::kFilter) {
        qorGuTexFilter(static_cast<int>(picture->texFilter[0]), static_cast<int>(picture->texFilter[1]));
    }
    if (render & GimRender::kWrap) qorGuTexWrap(static_cast<int>(picture->texWrap[0]), static_cast<int>(picture->texWrap[1]));
}

void qorGimPictureSetupTexture(GimPicture* picture) {
    qorGimPictureBindTexture(picture);
    qorGimPictureApplyState(picture);
}
