// The picture library: reference-counted textures in the GIM picture format, with image and
// palette blocks in the file's own layout, run-coded animation sequences, and binding as
// display-list texture state. Used inside the framework only (models, model widgets, movie
// frames); nothing here is exported.
//
// Ownership: a picture holds one reference of its image block, its palette block and each of
// its sequences; blocks and sequences count their holders in their own 16-bit word, so clones
// share pixels and sequences but animate on their own.
//
// Every reader of file data takes the size of what it reads and checks every offset, count and
// table against it; a file that does not hold answers 0 or null.
#pragma once
#include <cstddef>
#include <cstdint>

// Header of an image or palette block (the file layout; 48 bytes, little-endian).
struct GimBlock {
    uint16_t headerSize;    // 48
    uint16_t refCount;
    uint16_t format;        // pixel format 0-7; for a palette the entry format
    uint16_t order;         // 0 linear, 1 swizzled
    uint16_t width;         // pixels; for a palette the entry count
    uint16_t height;        // rows; 1 for a palette
    uint16_t bitsPerPixel;
    uint16_t pitchAlign;    // every row is padded to a multiple of this many bytes
    uint16_t heightAlign;
    uint16_t reserved[3];
    uint32_t tableOffset;   // level/frame table: 32-bit offsets from the block's start
    uint32_t dataOffset;
    uint32_t blockSize;
    uint32_t planeMask;
    uint16_t levelType;     // 1 halving levels, 2 equal levels
    uint16_t levelCount;    // 1-8
    uint16_t frameType;
    uint16_t frameCount;    // at least 1
};
static_assert(sizeof(GimBlock) == 48);

// Header of an animation sequence (the file layout; offsets count from its start).
struct GimSequence {
    uint16_t unused;
    uint16_t refCount;
    uint16_t frameStart;
    uint16_t frameEnd;
    uint16_t frameRate;
    uint16_t loop;           // non-zero loops, 0 clamps
    uint16_t initialCount;   // {channel u16, value s16} each
    uint16_t channelCount;   // {channel u16, mode u16, run data offset u32} each
    uint32_t initialOffset;
    uint32_t channelOffset;
};
static_assert(sizeof(GimSequence) == 24);

struct GimPicture {
    int32_t refCount;
    uint32_t flags;
    uint32_t renderFlags;
    uintptr_t userWord;
    GimBlock* image;
    GimBlock* palette;
    uint32_t textureRowWidth;   // pixels
    uint32_t paletteLoadSize;   // 32-byte units, at most 32
    float uvWindow[4];          // offset u, v; scale u, v
    float frameRange[2];
    float frameRate;
    float time;
    float blendFraction;
    int32_t imageFrame;
    int32_t imageNextFrame;
    int32_t paletteFrame;
    int32_t paletteNextFrame;
    GimSequence** sequences;
    int32_t sequenceCount;
    int32_t currentSequence;
    int32_t planeIndex;
    uint32_t clutMode[3];       // shift, mask, base
    uint32_t blendMode;
    uint32_t texFunc[2];        // function, component
    uint32_t texFilter[2];
    uint32_t texWrap[2];
};

// Picture flags.
namespace GimFlag {
constexpr uint32_t kImageLevels = 0x01;
constexpr uint32_t kImageFrames = 0x02;
constexpr uint32_t kPaletteLevels = 0x04;
constexpr uint32_t kPaletteFrames = 0x08;
constexpr uint32_t kAnimated = 0x10;
constexpr uint32_t kUvWindow = 0x20;
constexpr uint32_t kNonPow2 = 0x40;
constexpr uint32_t kClamp = 0x80;
}  // namespace GimFlag

// Render flags: what qorGimPictureSetupTexture applies.
namespace GimRender {
constexpr uint32_t kFrameBlend = 0x01;
constexpr uint32_t kLevelMode = 0x02;
constexpr uint32_t kUvWindow = 0x04;
constexpr uint32_t kBlend = 0x100;
constexpr uint32_t kTexFunc = 0x200;
constexpr uint32_t kFilter = 0x400;
constexpr uint32_t kWrap = 0x800;
}  // namespace GimRender

// Chunk types of the picture file.
namespace GimChunkType {
constexpr int kAny = 0;
constexpr int kPicture = 3;
constexpr int kImage = 4;
constexpr int kPalette = 5;
constexpr int kSequence = 6;
}  // namespace GimChunkType

using GimAllocate = void* (*)(size_t size);
using GimRelease = void (*)(void* block);

// Allocation hooks; a null member selects the default (the main heap).
void qorGimPictureSetAllocator(GimAllocate allocate, GimRelease release);
void qorGimPictureSetBlockAllocator(GimAllocate allocate, GimRelease release);

// Objects. Chunks are given with the number of bytes that may be read from them.
GimPicture* qorGimPictureCreate(const void* chunk = nullptr, size_t size = 0);
void qorGimPictureRelease(GimPicture* picture);
GimPicture* qorGimPictureClone(GimPicture* picture, uint32_t flags);
int qorGimPictureLoadChunk(GimPicture* picture, const void* chunk, size_t size);
void qorGimPictureClear(GimPicture* picture);
int qorGimPictureCreateImage(GimPicture* picture, int format, int width, int height, int levels,
                             int frames, void* pixels);
int qorGimPictureCreatePalette(GimPicture* picture, int format, int entries, int levels, int frames,
                               void* data);
void qorGimPictureRefresh(GimPicture* picture);

// The picture file and its chunk tree. The found chunk's checked size goes to chunkSize.
int qorGimCheckHeader(const void* data, size_t size);
int qorGimGetPictureCount(const void* file, size_t size);
const void* qorGimFindPicture(const void* file, size_t size, int index, size_t* chunkSize = nullptr);
int qorGimCountChunks(const void* chunk, size_t size, int type);
const void* qorGimFindChunk(const void* chunk, size_t size, int type, int index,
                            size_t* childSize = nullptr);

// Blocks and pixel addresses.
GimBlock* qorGimPictureGetImage(GimPicture* picture);
GimBlock* qorGimPictureGetPalette(GimPicture* picture);
void* qorGimPictureGetImageData(GimPicture* picture, int level, int frame);
void* qorGimPictureGetPaletteData(GimPicture* picture, int level, int frame);
void qorGimPictureSetImageData(GimPicture* picture, int level, int frame, void* address);
void qorGimPictureSetPaletteData(GimPicture* picture, int level, int frame, void* address);

// State.
void qorGimPictureSetRenderFlags(GimPicture* picture, uint32_t mask, uint32_t value);
uint32_t qorGimPictureGetRenderFlags(GimPicture* picture);
void qorGimPictureSetUvRect(GimPicture* picture, const float* window);
const float* qorGimPictureGetUvRect(GimPicture* picture);
void qorGimPictureSetFrameRange(GimPicture* picture, float start, float end);
const float* qorGimPictureGetFrameRange(GimPicture* picture);
void qorGimPictureSetFrameRate(GimPicture* picture, float rate);
float qorGimPictureGetFrameRate(GimPicture* picture);
void qorGimPictureSetFrameLoop(GimPicture* picture, int loop);
int qorGimPictureGetFrameLoop(GimPicture* picture);
void qorGimPictureSetFrameTime(GimPicture* picture, float time);
float qorGimPictureGetFrameTime(GimPicture* picture);
void qorGimPictureSetImageFrame(GimPicture* picture, int frame);
int qorGimPictureGetImageFrame(GimPicture* picture);
void qorGimPictureSetImageNextFrame(GimPicture* picture, int frame);
int qorGimPictureGetImageNextFrame(GimPicture* picture);
void qorGimPictureSetPaletteFrame(GimPicture* picture, int frame);
int qorGimPictureGetPaletteFrame(GimPicture* picture);
void qorGimPictureSetPaletteNextFrame(GimPicture* picture, int frame);
int qorGimPictureGetPaletteNextFrame(GimPicture* picture);
void qorGimPictureSetFrameBlend(GimPicture* picture, float fraction);
float qorGimPictureGetFrameBlend(GimPicture* picture);
void qorGimPictureSetPlane(GimPicture* picture, int index);
int qorGimPictureGetPlane(GimPicture* picture);
void qorGimPictureSetClutMode(GimPicture* picture, uint32_t shift, uint32_t mask, uint32_t base);
const uint32_t* qorGimPictureGetClutMode(GimPicture* picture);
// Modes outside 0-6 are ignored.
void qorGimPictureSetBlendMode(GimPicture* picture, int mode);
const uint32_t* qorGimPictureGetBlendMode(GimPicture* picture);
void qorGimPictureSetTexFunc(GimPicture* picture, int function, int component);
const uint32_t* qorGimPictureGetTexFunc(GimPicture* picture);
void qorGimPictureSetTexFilter(GimPicture* picture, int first, int second);
const uint32_t* qorGimPictureGetTexFilter(GimPicture* picture);
void qorGimPictureSetTexWrap(GimPicture* picture, int u, int v);
const uint32_t* qorGimPictureGetTexWrap(GimPicture* picture);

// Animation and binding.
int qorGimPictureIsAnimated(GimPicture* picture);
int qorGimPictureGetPlaneCount(GimPicture* picture);
int qorGimPictureGetSequenceCount(GimPicture* picture);
GimSequence* qorGimPictureGetSequence(GimPicture* picture, int index);
void qorGimPictureSetSequence(GimPicture* picture, int index);
int qorGimPictureGetSequenceIndex(GimPicture* picture);
void qorGimPictureSetChannel(GimPicture* picture, int channel, float value);
void qorGimPictureAnimate(GimPicture* picture, float step);
void qorGimPictureBindTexture(GimPicture* picture);
void qorGimPictureApplyState(GimPicture* picture);
void qorGimPictureSetupTexture(GimPicture* picture);
int qorGimPictureNop(GimPicture* picture);

// Loading by the file's magic (GIM, TIM2, BMP, anything else TGA), and the importers.
int qorGimPictureLoad(GimPicture* picture, const void* data, size_t size, int index);
int qorGimPictureLoadTim2(GimPicture* picture, const void* data, size_t size, int index);
int qorGimPictureLoadBmp(GimPicture* picture, const void* data, size_t size);
int qorGimPictureLoadTga(GimPicture* picture, const void* data, size_t size);
