// Helpers shared by the picture library's sources: allocation through the hook pairs, the
// in-memory block form and number rules.
//
// In memory a block keeps the file layout; its level/frame addresses live in a table of
// pointers placed just before the block in the same allocation (the file's 32-bit table holds
// offsets, which a 64-bit address does not fit).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hux/GimPicture.h"
#include "runtime/ByteReader.h"

namespace gim {

static_assert(std::endian::native == std::endian::little, "file headers are read as they lie");

// The engine's pixel formats as blocks store them.
enum PixelFormat : int {
    kPixel5650 = 0,
    kPixel5551 = 1,
    kPixel4444 = 2,
    kPixel8888 = 3,
    kPixelIndex4 = 4,
    kPixelIndex8 = 5,
    kPixelIndex16 = 6,
    kPixelIndex32 = 7,
};

// Why the last load, import or block creation on this thread gave up. The callers' result stays
// 0 or null; the reason lets a test prove which check fired. kNone after a success.
enum class Refusal : uint8_t {
    kNone,
    kNoMemory,
    kTooShort,              // fewer bytes than any picture file has
    kImageTooLarge,         // width or height above 512 (or below 1)
    kPaletteTooLarge,       // more than 256 entries (or none)
    kBadShape,              // level or frame count out of range
    kPixelsTruncated,       // the image data runs past the end
    kPaletteTruncated,      // the palette data runs past the end
    // picture files
    kGimBadHeader,
    kGimNoSuchPicture,
    kGimBadChunk,           // chunk offsets out of order or past the chunk
    kGimBlockTruncated,     // block smaller than its header
    kGimBadLevelCount,
    kGimBadFrameCount,
    kGimEmptyImage,         // width or height 0
    kGimBadBitsPerPixel,
    kGimBadPitchAlign,
    kGimTableOutside,       // level/frame table past the block
    kGimLevelOutside,       // a level's pixels past the block
    kGimSequenceTruncated,
    kGimSequenceTablesOutside,
    // TIM2
    kTim2HeaderTruncated,
    kTim2NoSuchPicture,
    kTim2PictureTruncated,  // picture header past the end, or a total size below it
    kTim2NoLevels,          // nothing to show: a picture without image levels
    kTim2BadImageType,
    kTim2BadPaletteType,
    kTim2LevelSizesTruncated,
    // BMP
    kBmpHeaderTruncated,
    kBmpBadDepth,
    // TGA
    kTgaHeaderTruncated,
    kTgaBadImageType,
    kTgaBadColourMapEntry,
};
Refusal LastRefusal();
// Records why and answers false, so a check reads `return Refuse(Refusal::kX);`.
bool Refuse(Refusal why);
// Every entry point that can refuse starts with this.
void ClearRefusal();

// A file header described as a struct, read whole through the reader at offset.
template <typename Header>
bool ReadHeader(const ByteReader& file, uint64_t offset, Header* out) {
    ByteReader bytes = file.Sub(offset, sizeof(Header));
    if (bytes.Size() != sizeof(Header)) return false;
    std::memcpy(out, bytes.Data(), sizeof(Header));
    return true;
}

constexpr uint32_t kMaxSize = 512;        // largest image width and height
constexpr uint32_t kMaxEntries = 256;     // largest palette
constexpr uint32_t kMaxLevels = 8;
constexpr uint32_t kMaxFrames = 0xFFFF;
constexpr uint32_t kHeaderSize = sizeof(GimBlock);
constexpr uint32_t kRowAlign = 16;
constexpr uint32_t kClutUnit = 32;        // bytes of one colour-table load unit
constexpr uint32_t kMaxClutUnits = 32;

void* AllocObject(size_t size);
void ReleaseObject(void* block);

inline uint32_t EntryCount(const GimBlock* block) {
    return static_cast<uint32_t>(block->levelCount) * block->frameCount;
}
// A block of blockBytes with room for its pointer table; null on failure.
GimBlock* AllocBlock(uint64_t blockBytes, uint32_t entryCount);
void ReleaseBlock(GimBlock* block);
inline uint8_t** Entries(GimBlock* block) {
    return reinterpret_cast<uint8_t**>(block) - ((static_cast<size_t>(EntryCount(block)) + 1) & ~size_t{1});
}
// Drops one reference; the block goes when it held the last.
void DropBlock(GimBlock* block);

// Sequences are kept with their byte size in a prefix, so that evaluating their run data
// never reads past them.
GimSequence* AllocSequence(size_t size);
void ReleaseSequence(GimSequence* sequence);
size_t SequenceSize(const GimSequence* sequence);

// Bits per pixel of a pixel format (taken modulo 8).
uint32_t BitsPerPixel(int format);
inline uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
uint32_t Pow2AtLeast(uint32_t v);
// Rounded down: truncated toward zero, minus 1 for a negative value; saturates at the int range.
int32_t FloorToInt(float v);
// value modulo count, made non-negative; count must be positive.
inline int32_t Wrap(int32_t value, int32_t count) {
    int32_t r = value % count;
    return r < 0 ? r + count : r;
}
// Pixels of one texture row unit (pitch alignment in pixels); 0 for a block that has none.
inline uint32_t RowUnit(const GimBlock* block) {
    return block->bitsPerPixel == 0 ? 0 : block->pitchAlign * 8u / block->bitsPerPixel;
}

}  // namespace gim
