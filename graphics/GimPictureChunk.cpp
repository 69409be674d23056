// The picture file: header test, the chunk tree and taking a picture chunk into a picture.
// Every walk is bounded by the bytes the caller gave; a chunk whose size is 0 or runs past its
// parent ends the walk.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "huxhost/kernel/UtilService.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

constexpr char kMagic[12] = {'M', 'I', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', '\0'};
constexpr size_t kMinFileSize = 32;

struct FileHeader {
    char magic[12];
    uint32_t unused;
};
static_assert(sizeof(FileHeader) == 16);

// Offsets count from the chunk's own start.
struct ChunkHeader {
    uint16_t type;
    uint16_t unused;
    uint32_t next;        // the whole chunk's size
    uint32_t childOffset; // also the end of its data
    uint32_t dataOffset;  // also the header's size
};
static_assert(sizeof(ChunkHeader) == 16);
constexpr size_t kChunkHeaderSize = sizeof(ChunkHeader);

// A chunk's checked layout: its data is [dataOffset, childOffset), its children
// [childOffset, end).
struct ChunkView {
    ByteReader bytes;
    uint16_t type = 0;
    uint32_t dataOffset = 0;
    uint32_t childOffset = 0;
    uint32_t end = 0;
    bool valid = false;
};

ChunkView ViewChunk(const void* chunk, size_t size) {
    ChunkView view;
    view.bytes = ByteReader(chunk, size);
    ChunkHeader header;
    if (!ReadHeader(view.bytes, 0, &header)) return view;
    view.type = header.type;
    view.childOffset = header.childOffset;
    view.dataOffset = header.dataOffset;
    uint32_t next = header.next;
    view.end = next < size ? next : static_cast<uint32_t>(size < 0xFFFFFFFFu ? size : 0xFFFFFFFFu);
    view.valid = view.dataOffset >= kChunkHeaderSize && view.dataOffset <= view.childOffset &&
                 view.childOffset <= view.end;
    return view;
}

ByteReader ChunkData(const ChunkView& view) {
    return view.bytes.Sub(view.dataOffset, view.childOffset - view.dataOffset);
}

// Calls visit(child, childSize, type) for each child in file order until it returns false.
template <typename Visit>
void WalkChildren(const ChunkView& parent, Visit visit) {
    if (!parent.valid) return;
    uint64_t pos = parent.childOffset;
    ChunkHeader child;
    while (pos + kChunkHeaderSize <= parent.end && ReadHeader(parent.bytes, pos, &child)) {
        if (child.next < kChunkHeaderSize || child.next > parent.end - pos) return;
        if (!visit(parent.bytes.Data() + pos, static_cast<size_t>(child.next), static_cast<int>(child.type))) return;
        pos += child.next;
    }
}

const void* FindChild(const ChunkView& parent, int type, int index, size_t* childSize) {
    const void* found = nullptr;
    int seen = 0;
    WalkChildren(parent, [&](const uint8_t* child, size_t size, int childType) {
        if (type != GimChunkType::kAny && childType != type) return true;
        if (seen++ != index) return true;
        found = child;
        if (childSize != nullptr) *childSize = size;
        return false;
    });
    return found;
}

int CountChildren(const ChunkView& parent, int type) {
    int count = 0;
    WalkChildren(parent, [&](const uint8_t*, size_t, int childType) {
        if (type == GimChunkType::kAny || childType == type) ++count;
        return true;
    });
    return count;
}

ChunkView RootOf(const void* file, size_t size) {
    if (!qorGimCheckHeader(file, size)) return ChunkView();
    return ViewChunk(static_cast<const uint8_t*>(file) + sizeof(FileHeader), size - sizeof(FileHeader));
}

// Bytes one level of a block occupies, by its own row alignment.
uint64_t LevelBytes(const GimBlock& h, uint32_t level) {
    uint64_t w = h.width;
    uint64_t rows = h.height;
    if (h.levelType == 1) {
        for (uint32_t i = 0; i < level; ++i) {
            w = (w + 1) / 2;
            rows = (rows + 1) / 2;
        }
    }
    return AlignUp((h.bitsPerPixel * w + 7) / 8, h.pitchAlign) * rows;
}

// Checks a block's header and level/frame table against the bytes it came with.
bool CheckBlock(const ByteReader& data, GimBlock* header) {
    if (!ReadHeader(data, 0, header)) return Refuse(Refusal::kGimBlockTruncated);
    uint32_t bits = header->bitsPerPixel;
    if (header->levelCount < 1 || header->levelCount > kMaxLevels) return Refuse(Refusal::kGimBadLevelCount);
    if (header->frameCount < 1) return Refuse(Refusal::kGimBadFrameCount);
    // A level of no bytes would let its table entry point anywhere up to the end.
    if (header->width == 0 || header->height == 0) return Refuse(Refusal::kGimEmptyImage);
    // Binding sizes a level by the format, reading by these bits: the two must agree.
    static constexpr uint32_t kFormatBits[8] = {16, 16, 16, 32, 4, 8, 16, 32};
    if (header->format >= 8 || bits != kFormatBits[header->format]) return Refuse(Refusal::kGimBadBitsPerPixel);
    if (header->pitchAlign == 0 || RowUnit(header) == 0) return Refuse(Refusal::kGimBadPitchAlign);
    uint32_t entries = EntryCount(header);
    if (!data.Contains(header->tableOffset, 4ull * entries)) return Refuse(Refusal::kGimTableOutside);
    for (uint32_t e = 0; e < entries; ++e) {
        uint32_t offset = 0;
        data.U32At(header->tableOffset + 4ull * e, &offset);
        if (!data.Contains(offset, LevelBytes(*header, e % header->levelCount))) return Refuse(Refusal::kGimLevelOutside);
    }
    return true;
}

// A copy of a checked block with its pointer table; null when it cannot be had.
GimBlock* TakeBlock(const ByteReader& data) {
    GimBlock header;
    if (!CheckBlock(data, &header)) return nullptr;
    GimBlock* block = AllocBlock(data.Size(), EntryCount(&header));
    if (block == nullptr) {
        Refuse(Refusal::kNoMemory);
        return nullptr;
    }
    std::memcpy(block, data.Data(), data.Size());
    block->refCount = 1;
    // Colour-table loads are bounded by the block's size: it is the copy's, not the file's word.
    block->blockSize = static_cast<uint32_t>(data.Size());
    // Relocated from the offsets that were checked: the table may overlap the header words
    // just rewritten in the copy.
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    uint8_t** table = Entries(block);
    for (uint32_t e = 0; e < EntryCount(&header); ++e) {
        uint32_t offset = 0;
        data.U32At(header.tableOffset + 4ull * e, &offset);
        table[e] = base + offset;
    }
    return block;
}

GimSequence* TakeSequence(const ByteReader& data) {
    GimSequence header;
    if (!ReadHeader(data, 0, &header)) {
        Refuse(Refusal::kGimSequenceTruncated);
        return nullptr;
    }
    if (!data.Contains(header.initialOffset, 4ull * header.initialCount) ||
        !data.Contains(header.channelOffset, 8ull * header.channelCount)) {
        Refuse(Refusal::kGimSequenceTablesOutside);
        return nullptr;
    }
    GimSequence* sequence = AllocSequence(data.Size());
    if (sequence == nullptr) {
        Refuse(Refusal::kNoMemory);
        return nullptr;
    }
    std::memcpy(sequence, data.Data(), data.Size());
    sequence->refCount = 1;
    return sequence;
}

}  // namespace

int qorGimCheckHeader(const void* data, size_t size) {
    // The size must be known: nothing is read from data of unknown length.
    return data != nullptr && size >= kMinFileSize && std::memcmp(data, kMagic, sizeof(kMagic)) == 0 ? 1 : 0;
}

int qorGimGetPictureCount(const void* file, size_t size) {
    return CountChildren(RootOf(file, size), GimChunkType::kPicture);
}

const void* qorGimFindPicture(const void* file, size_t size, int index, size_t* chunkSize) {
    if (index < 0) return nullptr;
    return FindChild(RootOf(file, size), GimChunkType::kPicture, index, chunkSize);
}

int qorGimCountChunks(const void* chunk, size_t size, int type) {
    if (chunk == nullptr) return 0;
    return CountChildren(ViewChunk(chunk, size), type);
}

const void* qorGimFindChunk(const void* chunk, size_t size, int type, int index, size_t* childSize) {
    if (chunk == nullptr || index < 0) return nullptr;
    return FindChild(ViewChunk(chunk, size), type, index, childSize);
}

int qorGimPictureLoadChunk(GimPicture* picture, const void* chunk, size_t size) {
    ClearRefusal();
    if (picture == nullptr || chunk == nullptr) return 0;
    qorGimPictureClear(picture);
    ChunkView view = ViewChunk(chunk, size);
    if (!view.valid) return Refuse(Refusal::kGimBadChunk);
    int sequenceCount = CountChildren(view, GimChunkType::kSequence);
    if (sequenceCount > 0) {
        picture->sequences =
            static_cast<GimSequence**>(AllocObject(sizeof(GimSequence*) * static_cast<size_t>(sequenceCount)));
        if (picture->sequences == nullptr) return Refuse(Refusal::kNoMemory);
    }
    bool ok = true;
    WalkChildren(view, [&](const uint8_t* child, size_t childSize, int type) {
        if (type != GimChunkType::kImage && type != GimChunkType::kPalette && type != GimChunkType::kSequence) {
            return true;
        }
        if (type == GimChunkType::kImage && picture->image != nullptr) return true;
        if (type == GimChunkType::kPalette && picture->palette != nullptr) return true;
        ChunkView childView = ViewChunk(child, childSize);
        ByteReader data = ChunkData(childView);
        if (!childView.valid) {
            ok = Refuse(Refusal::kGimBadChunk);
        } else if (type == GimChunkType::kSequence) {
            GimSequence* sequence = TakeSequence(data);
            // Children are counted and walked alike, so the table always has room.
            ok = sequence != nullptr && picture->sequenceCount < sequenceCount;
            if (ok) picture->sequences[picture->sequenceCount++] = sequence;
        } else if (type == GimChunkType::kImage) {
            picture->image = TakeBlock(data);
            ok = picture->image != nullptr;
            if (ok && (picture->image->width > kMaxSize || picture->image->height > kMaxSize))
                ok = Refuse(Refusal::kImageTooLarge);
        } else {
            picture->palette = TakeBlock(data);
            ok = picture->palette != nullptr;
            if (ok && picture->palette->width > kMaxEntries) ok = Refuse(Refusal::kPaletteTooLarge);
        }
        return ok;
    });
    if (!ok) return 0;
    qorGimPictureRefresh(picture);
    UtilService::WritebackAllDcache();
    return 1;
}
