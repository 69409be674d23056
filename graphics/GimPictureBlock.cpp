// Image and palette blocks made by the library, and the level/frame addresses of any block.
#include <cstring>

#include "graphics/GimPictureInternal.h"

using namespace gim;

namespace {

// Makes image and palette blocks from a requested shape, and reads or replaces the address of one
// level of one frame. Both create calls check their arguments, drop the picture's old block and
// let MakeBlock lay out the new one: header, 32-bit offset table, then pixel storage unless the
// caller lent pixels. The live addresses sit in the pointer table reached through Entries, frame
// after frame with a frame's levels together. Getters and setters share EntryFor, which uses that
// table, so they serve blocks taken from files too.
struct BlockShape {
    int format;
    uint32_t width;
    uint32_t height;
    uint32_t levels;
    uint32_t frames;
    uint16_t levelType;
};

// Bytes of level `level` under the block's own rule: rows padded to 16 bytes.
uint64_t LevelBytes(uint32_t bits, uint32_t w, uint32_t h) { return AlignUp((uint64_t{bits} * w + 7) / 8, kRowAlign) * h; }

// Builds a block of the given shape; levels halve (level type 1) or stay (level type 2).
GimBlock* MakeBlock(const BlockShape& shape, void* pixels) {
    uint32_t bits = BitsPerPixel(shape.format);
    uint64_t frameBytes = 0;
    uint64_t levelBytes[kMaxLevels];
    uint32_t w = shape.width;
    uint32_t h = shape.height;
    // A 20 by 4 image at 8 bits has 32-byte rows, so 128 bytes; its next level of 10 by 2 takes
    // 32, making 160 per frame.
    for (uint32_t i = 0; i < shape.levels; ++i) {
        levelBytes[i] = LevelBytes(bits, w, h);
        frameBytes += levelBytes[i];
        if (shape.levelType == 1) {
            // Halving rounds up, so 5 goes to 3, 2 and then 1, and no level shrinks to nothing.
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }
    uint32_t entries = shape.levels * shape.frames;
    uint64_t dataOffset = AlignUp(kHeaderSize + 4ull * entries, kRowAlign);
    // Summed in 64 bits so that AllocBlock sees the true size of a huge request. With the caller's
    // pixels the block ends after its offset table.
    uint64_t blockSize = dataOffset + (pixels != nullptr ? 0 : shape.frames * frameBytes);
    GimBlock* block = AllocBlock(blockSize, entries);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, static_cast<size_t>(dataOffset));
    block->headerSize = kHeaderSize;
    block->refCount = 1;
    block->format = static_cast<uint16_t>(shape.format);
    block->width = static_cast<uint16_t>(shape.width);
    block->height = static_cast<uint16_t>(shape.height);
    block->bitsPerPixel = static_cast<uint16_t>(bits);
    block->pitchAlign = kRowAlign;
    block->heightAlign = 1;
    block->reserved[0] = 2;
    block->tableOffset = kHeaderSize;
    block->dataOffset = static_cast<uint32_t>(dataOffset);
    block->blockSize = static_cast<uint32_t>(blockSize);
    block->levelType = shape.levelType;
    block->levelCount = static_cast<uint16_t>(shape.levels);
    block->frameType = 3;
    block->frameCount = static_cast<uint16_t>(shape.frames);

    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    // The caller's pixels are used in place, so they must outlive their use through the block and
    // hold all frames with rows padded to 16 bytes.
    uint8_t* first = pixels != nullptr ? static_cast<uint8_t*>(pixels) : base + dataOffset;
    // Entries counts back from the block by its level and frame counts, so both must be set by
    // now.
    uint8_t** table = Entries(block);
    uint64_t offset = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        table[e] = first + offset;
        // The file form of the table: offsets from the block (from the pixels when they are the caller's).
        uint32_t fileOffset = static_cast<uint32_t>((pixels != nullptr ? 0 : dataOffset) + offset);
        std::memcpy(base + kHeaderSize + 4 * e, &fileOffset, 4);
        // With levels of 128 and 32 bytes the entries start at 0, 128, 160 and 288, the third
        // being level 0 of frame 1.
        offset += levelBytes[e % shape.levels];
    }
    return block;
}

// The frame count is a 16-bit field; the block size is capped where the block is allocated.
bool FramesFit(int frames) { return frames >= 1 && static_cast<uint32_t>(frames) <= kMaxFrames; }

// A level out of range gives null, but frames wrap: with 4 frames, -1 means 3. A frame count of 0
// is refused because Wrap divides by it.
uint8_t** EntryFor(GimBlock* block, int level, int frame) {
    if (block == nullptr || level < 0 || level >= block->levelCount || block->frameCount == 0) return nullptr;
    int32_t f = Wrap(frame, block->frameCount);
    return &Entries(block)[static_cast<uint32_t>(f) * block->levelCount + static_cast<uint32_t>(level)];
}

}  // namespace

int qorGimPictureCreateImage(GimPicture* picture, int format, int width, int height, int levels, int frames,
                             void* pixels) {
    ClearRefusal();
    if (picture == nullptr) return 0;
    if (width < 1 || width > static_cast<int>(kMaxSize) || height < 1 || height > static_cast<int>(kMaxSize))
        return Refuse(Refusal::kImageTooLarge);
    if (levels < 1 || levels > static_cast<int>(kMaxLevels) || !FramesFit(frames)) return Refuse(Refusal::kBadShape);
    // Arguments refused above leave the old image in place; from here on a failed allocation
    // leaves the picture with none.
    DropBlock(picture->image);
    picture->image = MakeBlock({format, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(levels), static_cast<uint32_t>(frames), 1},
                               pixels);
    if (picture->image == nullptr) return Refuse(Refusal::kNoMemory);
    qorGimPictureRefresh(picture);
    return 1;
}

int qorGimPictureCreatePalette(GimPicture* picture, int format, int entries, int levels, int frames, void* data) {
    ClearRefusal();
    if (picture == nullptr) return 0;
    if (entries < 1 || entries > static_cast<int>(kMaxEntries)) return Refuse(Refusal::kPaletteTooLarge);
    if (levels < 1 || levels > static_cast<int>(kMaxLevels) || !FramesFit(frames)) return Refuse(Refusal::kBadShape);
    DropBlock(picture->palette);
    picture->palette = MakeBlock({format, static_cast<uint32_t>(entries), 1, static_cast<uint32_t>(levels),
                                  static_cast<uint32_t>(frames), 2},
                                 data);
    if (picture->palette == nullptr) return Refuse(Refusal::kNoMemory);
    qorGimPictureRefresh(picture);
    return 1;
}

void* qorGimPictureGetImageData(GimPicture* picture, int level, int frame) {
    uint8_t** entry = EntryFor(picture != nullptr ? picture->image : nullptr, level, frame);
    return entry != nullptr ? *entry : nullptr;
}

void* qorGimPictureGetPaletteData(GimPicture* picture, int level, int frame) {
    uint8_t** entry = EntryFor(picture != nullptr ? picture->palette : nullptr, level, frame);
    return entry != nullptr ? *entry : nullptr;
}

// Only the pointer changes: no pixels are copied, and the offset table and blockSize stay as they
// were. A null address is ignored.
void qorGimPictureSetImageData(GimPicture* picture, int level, int frame, void* address) {
    uint8_t** entry = EntryFor(picture != nullptr ? picture->image : nullptr, level, frame);
    if (entry != nullptr && address != nullptr) *entry = static_cast<uint8_t*>(address);
}

// Binding limits a colour-table load only for addresses inside the block, so outside storage given
// here must hold the whole load.
void qorGimPictureSetPaletteData(GimPicture* picture, int level, int frame, void* address) {
    uint8_t** entry = EntryFor(picture != nullptr ? picture->palette : nullptr, level, frame);
    if (entry != nullptr && address != nullptr) *entry = static_cast<uint8_t*>(address);
}
