// Picture objects: allocation hooks, life cycle, clones, derived state and the plain
// state accessors.
#include <bit>
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "hux/Libc.h"

namespace {

// The library's identification in its read-only data; nothing reads it.
[[maybe_unused]] __attribute__((used)) const char kLibraryIdentification[24] = {
    'L', 'i', 'b', '-', 'V', 'E', 'L', ' ', 'l', 'i', 'b', 'g',
    'i', 'm', '_', 'p', 'i', 'c', 't', 'u', '.', '.', '.', '.'};

void* DefaultAllocate(size_t size) { return qorHuxMallocAlias(size); }
void DefaultRelease(void* block) { qorHuxFreeAlias(block); }

// An allocate and release function that belong together. Two pairs exist so that the image and
// palette blocks can live in other memory than the picture objects, sequences and sequence arrays.
struct HookPair {
    GimAllocate allocate = DefaultAllocate;
    GimRelease release = DefaultRelease;
};
HookPair s_objectPair;
HookPair s_blockPair;

// A size of zero never reaches the hook; callers see the same null as for a failed allocation.
void* Allocate(const HookPair& pair, size_t size) { return size == 0 ? nullptr : pair.allocate(size); }
// Uses the pair in force now, not the one that allocated the block, so hooks must not change while
// blocks from the old pair are still held.
void Release(const HookPair& pair, void* block) {
    if (block != nullptr) pair.release(block);
}

// Each null falls back to its own default, so passing one hook and one null mixes a custom
// function with a default one.
void SetPair(HookPair* pair, GimAllocate allocate, GimRelease release) {
    pair->allocate = allocate != nullptr ? allocate : DefaultAllocate;
    pair->release = release != nullptr ? release : DefaultRelease;
}

constexpr float kRangeLimit = 1000000.0f;
constexpr float kDefaultRate = 12.0f;

// Fills in just the fields whose starting value is not zero. The texture window covers the whole
// image (offset 0, scale 1), sequence -1 means none is selected, and the wide frame range lets
// time run until a sequence or caller narrows it.
void InitPicture(GimPicture* p) {
    std::memset(p, 0, sizeof(*p));
    p->refCount = 1;
    p->uvWindow[2] = 1.0f;
    p->uvWindow[3] = 1.0f;
    p->frameRange[0] = -kRangeLimit;
    p->frameRange[1] = kRangeLimit;
    p->frameRate = kDefaultRate;
    p->currentSequence = -1;
    p->clutMode[1] = 255;
    p->blendMode = 1;
    p->texFunc[1] = 1;
    p->texFilter[0] = 1;
    p->texFilter[1] = 7;
}

// Plane k of a plane mask: its lowest bit and bit count; false when there is no such plane.
bool FindPlane(uint32_t mask, int k, uint32_t* shift, uint32_t* bits) {
    // Sets one bit at the top of each run of equal bits in the mask, so planes are marked by
    // alternating ones and zeros. Mask 0xF0 gives 0x88: plane 0 is bits 0-3 and plane 1 bits 4-7,
    // so k = 1 yields shift 4 and 4 bits.
    uint32_t ends = mask ^ (mask >> 1);
    uint32_t low = 0;
    for (int plane = 0; ends != 0; ++plane) {
        uint32_t end = static_cast<uint32_t>(std::countr_zero(ends));
        if (plane == k) {
            *shift = low;
            *bits = end - low + 1;
            return true;
        }
        low = end + 1;
        // Clears the lowest end bit, so the next countr_zero finds the following plane.
        ends &= ends - 1;
    }
    return false;
}

}  // namespace

namespace gim {

namespace {
// Held per thread, so a load on one thread cannot replace the reason another is about to read.
thread_local Refusal s_refusal = Refusal::kNone;
}

Refusal LastRefusal() { return s_refusal; }

// Returns false so that a failing function can record its reason and leave in one statement; where
// the result is an int, that becomes 0.
bool Refuse(Refusal why) {
    s_refusal = why;
    return false;
}

void ClearRefusal() { s_refusal = Refusal::kNone; }

void* AllocObject(size_t size) { return Allocate(s_objectPair, size); }
void ReleaseObject(void* block) { Release(s_objectPair, block); }

GimBlock* AllocBlock(uint64_t blockBytes, uint32_t entryCount) {
    // The entry pointers sit in front of the block. Their count is rounded up to even, so 3
    // entries take the room of 4 and, with 8-byte pointers, the block keeps the 16-byte alignment
    // of the allocation.
    uint64_t prefix = ((static_cast<uint64_t>(entryCount) + 1) & ~uint64_t{1}) * sizeof(void*);
    uint64_t total = prefix + blockBytes;
    if (blockBytes < kHeaderSize || total > 0xFFFFFFFFu) return nullptr;
    auto* base = static_cast<uint8_t*>(Allocate(s_blockPair, static_cast<size_t>(total)));
    return base == nullptr ? nullptr : reinterpret_cast<GimBlock*>(base + prefix);
}

// The hook needs the address it handed out, not the block's own, so Entries(block) must lead back
// to the base that AllocBlock got. Whatever Entries depends on has to be intact here.
void ReleaseBlock(GimBlock* block) {
    if (block != nullptr) Release(s_blockPair, Entries(block));
}

namespace {
constexpr size_t kSequencePrefix = 16;
}

// Stores the byte size in a 16-byte prefix that the caller does not see. SequenceSize reads it
// back to bound reads of sequence data, so a sequence made any other way cannot be passed to
// SequenceSize or ReleaseSequence.
GimSequence* AllocSequence(size_t size) {
    if (size < sizeof(GimSequence) || size > 0xFFFFFFFFu - kSequencePrefix) return nullptr;
    auto* base = static_cast<uint8_t*>(AllocObject(size + kSequencePrefix));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &size, sizeof(size));
    return reinterpret_cast<GimSequence*>(base + kSequencePrefix);
}

void ReleaseSequence(GimSequence* sequence) {
    if (sequence != nullptr) ReleaseObject(reinterpret_cast<uint8_t*>(sequence) - kSequencePrefix);
}

size_t SequenceSize(const GimSequence* sequence) {
    size_t size;
    std::memcpy(&size, reinterpret_cast<const uint8_t*>(sequence) - kSequencePrefix, sizeof(size));
    return size;
}

void DropBlock(GimBlock* block) {
    if (block == nullptr) return;
    // Testing for 1 or less also frees a block whose count was never raised from 0, instead of
    // wrapping the unsigned count.
    if (block->refCount <= 1) {
        ReleaseBlock(block);
    } else {
        --block->refCount;
    }
}

uint32_t BitsPerPixel(int format) {
    static constexpr uint32_t kBits[8] = {16, 16, 16, 32, 4, 8, 16, 32};
    // The mask keeps any format number inside the table: 4 gives 4 bits, and -1 lands on entry 7,
    // which gives 32.
    return kBits[static_cast<uint32_t>(format) & 7];
}

// Zero gives 1, so callers may divide by the result; 480 gives 512.
uint32_t Pow2AtLeast(uint32_t v) { return v <= 1 ? 1 : std::bit_ceil(v); }

int32_t FloorToInt(float v) {
    // NaN becomes 0 and values at either end of the int range saturate, because converting a float
    // that does not fit is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483520.0f) return INT32_MIN;
    int32_t i = static_cast<int32_t>(v);
    return v < 0.0f ? i - 1 : i;
}

}  // namespace gim

using namespace gim;

// Replaces both pairs, so a separate block allocator has to be set after this call or it is lost.
void qorGimPictureSetAllocator(GimAllocate allocate, GimRelease release) {
    SetPair(&s_objectPair, allocate, release);
    SetPair(&s_blockPair, allocate, release);
}

void qorGimPictureSetBlockAllocator(GimAllocate allocate, GimRelease release) {
    SetPair(&s_blockPair, allocate, release);
}

GimPicture* qorGimPictureCreate(const void* chunk, size_t size) {
    auto* picture = static_cast<GimPicture*>(AllocObject(sizeof(GimPicture)));
    if (picture == nullptr) return nullptr;
    InitPicture(picture);
    // A failed load goes through the normal release: the count is still 1, so whatever was loaded
    // and the object itself are freed.
    if (chunk != nullptr && !qorGimPictureLoadChunk(picture, chunk, size)) {
        qorGimPictureRelease(picture);
        return nullptr;
    }
    return picture;
}

void qorGimPictureRelease(GimPicture* picture) {
    // Only the last holder gets past this line; clones made with no flags share the object and
    // count here.
    if (picture == nullptr || --picture->refCount > 0) return;
    qorGimPictureClear(picture);
    ReleaseObject(picture);
}

// Gives up the picture's share of its blocks and sequences but keeps its settings. The flags also
// stay as they were until qorGimPictureRefresh derives them again.
void qorGimPictureClear(GimPicture* picture) {
    if (picture == nullptr) return;
    DropBlock(picture->image);
    DropBlock(picture->palette);
    picture->image = nullptr;
    picture->palette = nullptr;
    for (int32_t i = 0; i < picture->sequenceCount; ++i) {
        GimSequence* sequence = picture->sequences[i];
        if (sequence->refCount <= 1) {
            ReleaseSequence(sequence);
        } else {
            --sequence->refCount;
        }
    }
    // The pointer array belongs to this picture alone, even when the sequences in it are shared,
    // so it goes without a count check.
    ReleaseObject(picture->sequences);
    picture->sequences = nullptr;
    picture->sequenceCount = 0;
}

GimPicture* qorGimPictureClone(GimPicture* picture, uint32_t flags) {
    if (picture == nullptr) return nullptr;
    // Bit 2 asks for a separate copy only when the picture is animated: an animated picture turns
    // 2 into 1 and is copied, a still one turns it into 0 and is shared.
    if (flags & 2) {
        flags &= ~2u;
        if (picture->flags & GimFlag::kAnimated) flags |= 1;
    }
    if (flags == 0) {
        ++picture->refCount;
        return picture;
    }
    // The 16-bit counts of shared blocks and sequences must not wrap.
    auto full = [](uint16_t count) { return count == 0xFFFF; };
    // Checked before anything is allocated or counted, so a refusal leaves the source untouched.
    if ((picture->image != nullptr && full(picture->image->refCount)) ||
        (picture->palette != nullptr && full(picture->palette->refCount))) {
        return nullptr;
    }
    for (int32_t i = 0; i < picture->sequenceCount; ++i) {
        if (full(picture->sequences[i]->refCount)) return nullptr;
    }
    auto* copy = static_cast<GimPicture*>(AllocObject(sizeof(GimPicture)));
    if (copy == nullptr) return nullptr;
    *copy = *picture;
    copy->refCount = 1;
    copy->userWord = 0;
    // The struct copy brought over the source's array pointer; it must be dropped before any path
    // can release the copy, or the source's array would be freed.
    copy->sequences = nullptr;
    copy->sequenceCount = 0;
    if (picture->sequenceCount > 0) {
        size_t bytes = sizeof(GimSequence*) * static_cast<size_t>(picture->sequenceCount);
        copy->sequences = static_cast<GimSequence**>(AllocObject(bytes));
        if (copy->sequences == nullptr) {
            // The copy has not yet counted itself on these blocks, so releasing it with the
            // pointers in place would drop references that belong to the source.
            copy->image = nullptr;
            copy->palette = nullptr;
            qorGimPictureRelease(copy);
            return nullptr;
        }
        std::memcpy(copy->sequences, picture->sequences, bytes);
        copy->sequenceCount = picture->sequenceCount;
        // From here nothing can fail, so the counts are raised only once the copy is sure to be
        // returned.
        for (int32_t i = 0; i < copy->sequenceCount; ++i) ++copy->sequences[i]->refCount;
    }
    if (copy->image != nullptr) ++copy->image->refCount;
    if (copy->palette != nullptr) ++copy->palette->refCount;
    return copy;
}

void qorGimPictureRefresh(GimPicture* picture) {
    if (picture == nullptr) return;
    // The flags are rebuilt from nothing, so a window or no-loop setting made earlier is cleared;
    // callers that want one set it after this call.
    uint32_t flags = 0;
    if (const GimBlock* image = picture->image) {
        if (image->levelCount > 1) flags |= GimFlag::kImageLevels;
        if (image->frameCount > 1) flags |= GimFlag::kImageFrames;
        uint32_t pw = Pow2AtLeast(image->width);
        uint32_t ph = Pow2AtLeast(image->height);
        if (image->width != pw || image->height != ph) {
            flags |= GimFlag::kUvWindow | GimFlag::kNonPow2;
            picture->uvWindow[0] = 0.0f;
            picture->uvWindow[1] = 0.0f;
            // The texture is taken as the next power of two, and the window covers the part the
            // image fills: 480 x 272 in 512 x 512 gives 0.9375 and 0.53125.
            picture->uvWindow[2] = static_cast<float>(image->width) / static_cast<float>(pw);
            picture->uvWindow[3] = static_cast<float>(image->height) / static_cast<float>(ph);
        }
        uint32_t unit = RowUnit(image);
        // A row unit of 0 means no alignment, so it must not reach AlignUp.
        picture->textureRowWidth = unit == 0 ? image->width : static_cast<uint32_t>(AlignUp(image->width, unit));
    }
    if (const GimBlock* palette = picture->palette) {
        if (palette->levelCount > 1) flags |= GimFlag::kPaletteLevels;
        if (palette->frameCount > 1) flags |= GimFlag::kPaletteFrames;
        // Counts 16 entries as one unit: 256 entries in one level make 16 units, and format 3
        // doubles that to 32 because its entries are 32 bits wide. The cap is applied afterwards.
        uint32_t units = (palette->width / 16u) * palette->levelCount;
        if ((palette->format & 7) == 3) units *= 2;
        picture->paletteLoadSize = units < kMaxClutUnits ? units : kMaxClutUnits;
    }
    if (flags & (GimFlag::kImageFrames | GimFlag::kPaletteFrames)) {
        flags |= GimFlag::kAnimated;
    } else {
        for (int32_t i = 0; i < picture->sequenceCount; ++i) {
            // A sequence with initial values but no channels does not count as animated, since its
            // values are set once on selection.
            if (picture->sequences[i]->channelCount > 0) {
                flags |= GimFlag::kAnimated;
                break;
            }
        }
    }
    picture->flags = flags;
    // The image may have changed since the plane was chosen, so the colour-table mode is worked
    // out again from its mask.
    qorGimPictureSetPlane(picture, picture->planeIndex);
}

void qorGimPictureSetPlane(GimPicture* picture, int index) {
    if (picture == nullptr) return;
    // Stored even without an image, so a plane chosen early takes effect at the next refresh.
    picture->planeIndex = index;
    const GimBlock* image = picture->image;
    if (image == nullptr) return;
    if (image->planeMask == 0) {
        picture->clutMode[0] = 0;
        picture->clutMode[1] = 255;
        picture->clutMode[2] = 0;
        return;
    }
    uint32_t shift = 0;
    uint32_t bits = 0;
    // A plane the mask does not have leaves the colour-table mode as it was.
    if (!FindPlane(image->planeMask, index, &shift, &bits)) return;
    picture->clutMode[0] = shift;
    // Shifts in 64 bits because a plane can be 32 bits wide, where a 32-bit shift would be
    // undefined. 4 bits give the mask 15.
    picture->clutMode[1] = static_cast<uint32_t>((uint64_t{1} << bits) - 1);
    picture->clutMode[2] = 0;
}

int qorGimPictureGetPlane(GimPicture* picture) { return picture != nullptr ? picture->planeIndex : 0; }

int qorGimPictureGetPlaneCount(GimPicture* picture) {
    if (picture == nullptr || picture->image == nullptr) return 0;
    uint32_t mask = picture->image->planeMask;
    // Counts the same run ends that FindPlane walks, so valid plane indices are 0 up to this count
    // less one. A zero mask gives 0.
    return std::popcount(mask ^ (mask >> 1));
}

GimBlock* qorGimPictureGetImage(GimPicture* picture) { return picture != nullptr ? picture->image : nullptr; }
GimBlock* qorGimPictureGetPalette(GimPicture* picture) { return picture != nullptr ? picture->palette : nullptr; }

void qorGimPictureSetRenderFlags(GimPicture* picture, uint32_t mask, uint32_t value) {
    // Only the bits in mask change: flags 5 with mask 3 and value 2 become 6.
    if (picture != nullptr) picture->renderFlags = (picture->renderFlags & ~mask) | (value & mask);
}
uint32_t qorGimPictureGetRenderFlags(GimPicture* picture) { return picture != nullptr ? picture->renderFlags : 0; }

void qorGimPictureSetUvRect(GimPicture* picture, const float* window) {
    if (picture == nullptr) return;
    if (window == nullptr) {
        // Turns the window off but leaves its numbers in place; the getter then returns null.
        picture->flags &= ~GimFlag::kUvWindow;
        return;
    }
    std::memcpy(picture->uvWindow, window, sizeof(picture->uvWindow));
    picture->flags |= GimFlag::kUvWindow;
}
const float* qorGimPictureGetUvRect(GimPicture* picture) {
    // The pointer leads into the picture itself, so later changes show through it and it ends with
    // the picture.
    return picture != nullptr && (picture->flags & GimFlag::kUvWindow) ? picture->uvWindow : nullptr;
}

void qorGimPictureSetFrameRange(GimPicture* picture, float start, float end) {
    if (picture == nullptr) return;
    picture->frameRange[0] = start;
    picture->frameRange[1] = end;
}
const float* qorGimPictureGetFrameRange(GimPicture* picture) {
    return picture != nullptr ? picture->frameRange : nullptr;
}

void qorGimPictureSetFrameRate(GimPicture* picture, float rate) {
    if (picture != nullptr) picture->frameRate = rate;
}
float qorGimPictureGetFrameRate(GimPicture* picture) { return picture != nullptr ? picture->frameRate : 0.0f; }

void qorGimPictureSetFrameLoop(GimPicture* picture, int loop) {
    if (picture == nullptr) return;
    // The flag is stored inverted, so a freshly zeroed picture loops.
    if (loop == 0) {
        picture->flags |= GimFlag::kClamp;
    } else {
        picture->flags &= ~GimFlag::kClamp;
    }
}
int qorGimPictureGetFrameLoop(GimPicture* picture) {
    return picture != nullptr && !(picture->flags & GimFlag::kClamp) ? 1 : 0;
}

void qorGimPictureSetFrameTime(GimPicture* picture, float time) {
    if (picture != nullptr) picture->time = time;
}
float qorGimPictureGetFrameTime(GimPicture* picture) { return picture != nullptr ? picture->time : 0.0f; }

void qorGimPictureSetImageFrame(GimPicture* picture, int frame) {
    if (picture != nullptr) picture->imageFrame = frame;
}
int qorGimPictureGetImageFrame(GimPicture* picture) { return picture != nullptr ? picture->imageFrame : 0; }
void qorGimPictureSetImageNextFrame(GimPicture* picture, int frame) {
    if (picture != nullptr) picture->imageNextFrame = frame;
}
int qorGimPictureGetImageNextFrame(GimPicture* picture) { return picture != nullptr ? picture->imageNextFrame : 0; }
void qorGimPictureSetPaletteFrame(GimPicture* picture, int frame) {
    if (picture != nullptr) picture->paletteFrame = frame;
}
int qorGimPictureGetPaletteFrame(GimPicture* picture) { return picture != nullptr ? picture->paletteFrame : 0; }
void qorGimPictureSetPaletteNextFrame(GimPicture* picture, int frame) {
    if (picture != nullptr) picture->paletteNextFrame = frame;
}
int qorGimPictureGetPaletteNextFrame(GimPicture* picture) {
    return picture != nullptr ? picture->paletteNextFrame : 0;
}
void qorGimPictureSetFrameBlend(GimPicture* picture, float fraction) {
    if (picture != nullptr) picture->blendFraction = fraction;
}
float qorGimPictureGetFrameBlend(GimPicture* picture) { return picture != nullptr ? picture->blendFraction : 0.0f; }

// Overwritten when a plane is set or the picture refreshed, if the image has no plane mask or has
// the chosen plane.
void qorGimPictureSetClutMode(GimPicture* picture, uint32_t shift, uint32_t mask, uint32_t base) {
    if (picture == nullptr) return;
    picture->clutMode[0] = shift;
    picture->clutMode[1] = mask;
    picture->clutMode[2] = base;
}
const uint32_t* qorGimPictureGetClutMode(GimPicture* picture) { return picture != nullptr ? picture->clutMode : nullptr; }

void qorGimPictureSetBlendMode(GimPicture* picture, int mode) {
    constexpr int kBlendModes = 7;
    // A mode outside 0 to 6 is ignored and the former one stays, which lets sequence data pass
    // through unchecked.
    if (picture != nullptr && mode >= 0 && mode < kBlendModes) picture->blendMode = static_cast<uint32_t>(mode);
}
const uint32_t* qorGimPictureGetBlendMode(GimPicture* picture) { return picture != nullptr ? &picture->blendMode : nullptr; }

void qorGimPictureSetTexFunc(GimPicture* picture, int function, int component) {
    if (picture == nullptr) return;
    picture->texFunc[0] = static_cast<uint32_t>(function);
    picture->texFunc[1] = static_cast<uint32_t>(component);
}
const uint32_t* qorGimPictureGetTexFunc(GimPicture* picture) { return picture != nullptr ? picture->texFunc : nullptr; }

void qorGimPictureSetTexFilter(GimPicture* picture, int first, int second) {
    if (picture == nullptr) return;
    picture->texFilter[0] = static_cast<uint32_t>(first);
    picture->texFilter[1] = static_cast<uint32_t>(second);
}
const uint32_t* qorGimPictureGetTexFilter(GimPicture* picture) { return picture != nullptr ? picture->texFilter : nullptr; }

void qorGimPictureSetTexWrap(GimPicture* picture, int u, int v) {
    if (picture == nullptr) return;
    picture->texWrap[0] = static_cast<uint32_t>(u);
    picture->texWrap[1] = static_cast<uint32_t>(v);
}
const uint32_t* qorGimPictureGetTexWrap(GimPicture* picture) { return picture != nullptr ? picture->texWrap : nullptr; }

int qorGimPictureIsAnimated(GimPicture* picture) {
    // Reports what the last refresh found, not the present contents.
    return picture != nullptr && (picture->flags & GimFlag::kAnimated) ? 1 : 0;
}

int qorGimPictureNop(GimPicture*) { return 1; }
