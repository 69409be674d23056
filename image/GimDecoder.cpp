// GIM pictures in the caller's memory: the picture's own format, levels and frames, with the
// planes pointed straight at the data (nothing is copied or converted). Every block, header,
// table and plane is checked to lie inside its parent and the buffer.
#include <new>

#include "image/DecoderCommon.h"
#include "image/ImageDecoder.h"

namespace {

constexpr uint8_t kMagic[12] = {'M', 'I', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0};
constexpr int64_t kFileHeaderBytes = 16;
constexpr int64_t kBlockHeaderBytes = 16;
constexpr int64_t kDataHeaderBytes = 48;  // the fields read end at offset 48

enum BlockType : uint16_t { kRoot = 2, kPicture = 3, kImageBlock = 4, kPaletteBlock = 5 };

// Block header fields, by offset.
namespace Block {
constexpr int kType = 0;
constexpr int kSize = 4;
constexpr int kFirstChild = 8;
constexpr int kDataHeader = 12;
}  // namespace Block

// Image and palette data header fields, by offset.
namespace Data {
constexpr int kFormat = 4;
constexpr int kOrder = 6;
constexpr int kWidth = 8;
constexpr int kHeight = 10;
constexpr int kRowAlignment = 14;
constexpr int kHeightAlignment = 16;
constexpr int kTable = 24;
constexpr int kLevelType = 40;
constexpr int kLevels = 42;
constexpr int kFrameType = 44;
constexpr int kFrames = 46;
}  // namespace Data

// A data header with the block it belongs to (planes must stay inside that block).
struct Header {
    const uint8_t* at = nullptr;
    const uint8_t* blockEnd = nullptr;

    uint16_t U16(int offset) const { return ReadLe16(at + offset); }
    uint32_t U32(int offset) const { return ReadLe32(at + offset); }
    int32_t Levels() const { return U16(Data::kLevels); }
    int32_t Frames() const { return U16(Data::kFrames); }
};

struct Walk {
    Header image;
    Header palette;
};

int32_t MapFormat(uint16_t value) { return value <= 7 ? value : PixelFormat::kNone; }
int32_t MapOrder(uint16_t value) { return value == 0 ? 1 : value == 1 ? 2 : 0; }
int32_t MapLevelMode(uint16_t value) { return value == 1 ? 1 : value == 2 ? 2 : 0; }

// Calls visit(child start, child end) for each child of the block [start, end), in order;
// false when a child is shorter than its header or reaches past its parent.
template <class Visit>
bool WalkChildren(const uint8_t* block, const uint8_t* end, Visit visit) {
    if (end - block < kBlockHeaderBytes) return false;
    const uint64_t first = ReadLe32(block + Block::kFirstChild);
    if (first > static_cast<uint64_t>(end - block)) return false;
    const uint8_t* child = block + first;
    while (child < end) {
        if (end - child < kBlockHeaderBytes) return false;
        const uint64_t size = ReadLe32(child + Block::kSize);
        if (size < kBlockHeaderBytes || size > static_cast<uint64_t>(end - child)) return false;
        if (!visit(child, child + size)) return true;  // the visitor has what it wanted
        child += size;
    }
    return true;
}

// The data header of a block, when it lies wholly inside the block.
bool DataHeaderOf(const uint8_t* block, const uint8_t* end, Header* out) {
    const uint64_t offset = ReadLe32(block + Block::kDataHeader);
    if (offset > static_cast<uint64_t>(end - block) || static_cast<uint64_t>(end - block) - offset < kDataHeaderBytes) {
        return false;
    }
    *out = {block + offset, end};
    return true;
}

bool WalkBlocks(const uint8_t* data, int64_t size, Walk* walk) {
    if (data == nullptr || size < kFileHeaderBytes + kBlockHeaderBytes ||
        std::memcmp(data, kMagic, sizeof kMagic) != 0 || ReadLe16(data + kFileHeaderBytes + Block::kType) != kRoot) {
        return false;
    }
    const uint64_t rootSize = ReadLe32(data + kFileHeaderBytes + Block::kSize);
    if (rootSize < kBlockHeaderBytes || static_cast<uint64_t>(size) < kFileHeaderBytes + rootSize) return false;
    const uint8_t* root = data + kFileHeaderBytes;
    const uint8_t* picture = nullptr;
    const uint8_t* pictureEnd = nullptr;
    bool ok = WalkChildren(root, root + rootSize, [&](const uint8_t* child, const uint8_t* end) {
        if (ReadLe16(child + Block::kType) != kPicture) return true;
        picture = child;
        pictureEnd = end;
        return false;
    });
    if (!ok || picture == nullptr) return false;
    bool bad = false;
    ok = WalkChildren(picture, pictureEnd, [&](const uint8_t* child, const uint8_t* end) {
        const uint16_t type = ReadLe16(child + Block::kType);
        Header* slot = type == kImageBlock ? &walk->image : type == kPaletteBlock ? &walk->palette : nullptr;
        if (slot != nullptr && slot->at == nullptr && !DataHeaderOf(child, end, slot)) bad = true;
        return !bad;
    });
    return ok && !bad;
}

// The level/frame table lies wholly inside the header's block: the planes a header declares
// are bounded by the bytes present.
bool TableFits(const Header& header) {
    const int64_t count = static_cast<int64_t>(header.Levels()) * header.Frames();
    const uint64_t tableOffset = header.U32(Data::kTable);
    const uint64_t room = static_cast<uint64_t>(header.blockEnd - header.at);
    return tableOffset <= room && (room - tableOffset) / 4 >= static_cast<uint64_t>(count);
}

// Points each entry of the table at its data, each wholly inside the header's block.
bool Attach(const Header& header, PlaneTable* table) {
    const int64_t count = static_cast<int64_t>(header.Levels()) * header.Frames();
    const uint64_t tableOffset = header.U32(Data::kTable);
    const uint64_t room = static_cast<uint64_t>(header.blockEnd - header.at);
    if (!TableFits(header)) return false;
    for (int64_t i = 0; i < count; ++i) {
        const uint64_t offset = ReadLe32(header.at + tableOffset + 4 * i);
        PlaneEntry* entry = table->EntryAt(static_cast<int32_t>(i));
        if (entry == nullptr || offset > room || room - offset < entry->size) return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        table->EntryAt(static_cast<int32_t>(i))->data =
            const_cast<uint8_t*>(header.at + ReadLe32(header.at + tableOffset + 4 * i));
    }
    return true;
}

class GimDecoder : public ImageDecoder {
public:
    GimDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}

    int32_t GetInfoFromFile(const ImageSource&, int32_t, int32_t, PlaneTable*, PlaneTable*, TextureFormat*) override {
        return 0;
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels, PlaneTable* palette,
                              TextureFormat* format) override {
        Walk walk;
        if (format == nullptr || !WalkBlocks(static_cast<const uint8_t*>(data), size, &walk)) return 0;
        if ((walk.image.at != nullptr && !TableFits(walk.image)) || (walk.palette.at != nullptr && !TableFits(walk.palette)))
            return 0;
        if (walk.image.at != nullptr) {
            const Header& h = walk.image;
            const int32_t width = h.U16(Data::kWidth);
            const int32_t height = h.U16(Data::kHeight);
            format->width = width;
            format->height = height;
            format->sourceRect = {0, 0, width, height};
            format->kind = ImageKind::kGim;
            format->pixelFormat = MapFormat(h.U16(Data::kFormat));
            format->pixelOrder = MapOrder(h.U16(Data::kOrder));
            format->levelMode = MapLevelMode(h.U16(Data::kLevelType));
            format->frameMode = h.U16(Data::kFrameType) == 3 ? 1 : 0;
            format->rowAlignment = h.U16(Data::kRowAlignment);
            format->heightAlignment = h.U16(Data::kHeightAlignment);
            if (!pixels->SetDimensions(h.Levels(), h.Frames())) return 0;
        }
        if (walk.palette.at != nullptr) {
            const Header& h = walk.palette;
            format->paletteEntries = h.U16(Data::kWidth);
            format->paletteFormat = MapFormat(h.U16(Data::kFormat));
            if (!palette->SetDimensions(h.Levels(), h.Frames())) return 0;
        }
        return 1;
    }

    int32_t DecodeFile(PlaneTable*, PlaneTable*, TextureFormat*, const ImageSource&, int32_t, int32_t,
                       ImageCancelCallback, void*) override {
        return 0;
    }
    int32_t DecodeMemory(PlaneTable*, PlaneTable*, TextureFormat*, const void*, int32_t, ImageCancelCallback,
                         void*) override {
        return 0;
    }

    int32_t AttachInPlace(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, const void* data,
                          int32_t size, ImageCancelCallback, void*) override {
        Walk walk;
        if (format == nullptr || !WalkBlocks(static_cast<const uint8_t*>(data), size, &walk)) return 0;
        if (walk.image.at != nullptr) {
            const Header& h = walk.image;
            if (pixels->m_levels != h.Levels() || pixels->m_frames != h.Frames() ||
                format->rowAlignment != h.U16(Data::kRowAlignment) ||
                format->heightAlignment != h.U16(Data::kHeightAlignment) || !Attach(h, pixels)) {
                return 0;
            }
        }
        if (walk.palette.at != nullptr) {
            const Header& h = walk.palette;
            if (palette->m_levels != h.Levels() || palette->m_frames != h.Frames() || !Attach(h, palette)) return 0;
        }
        return 1;
    }
};

}  // namespace

ImageDecoder* MakeGimDecoder() { return new (std::nothrow) GimDecoder(); }
