// TIM2 pictures imported into image and palette blocks.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/PictureImport.h"
#include "huxhost/kernel/UtilService.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

constexpr size_t kAlignedStart = 128;
constexpr size_t kLevelSizeList = 64;   // level sizes, from the picture header, with 2+ levels
constexpr uint8_t kPlainOrder = 0x80;   // palette entries already in plain order
constexpr uint8_t kEntryTypeMask = 7;
constexpr int kSwizzleEntries = 256;

struct FileHeader {
    char magic[4];
    uint8_t version;
    uint8_t alignment;  // non-zero: the first picture starts at 128
    int16_t pictureCount;
    uint8_t unused[8];
};
static_assert(sizeof(FileHeader) == 16);

// A picture is laid out as headerSize bytes of header, imageSize bytes of pixels, then the
// palette. totalSize is the distance from this header to that of the next picture.
struct PictureHeader {
    uint32_t totalSize;
    uint32_t paletteSize;
    uint32_t imageSize;
    uint16_t headerSize;
    uint16_t colourCount;
    uint8_t pictureFormat;
    uint8_t levelCount;
    uint8_t paletteType;  // low 3 bits the entry type; kPlainOrder
    uint8_t imageType;
    uint16_t width;
    uint16_t height;
    uint8_t unused[24];
};
static_assert(sizeof(PictureHeader) == 48);

// Pixel format made from a TIM2 type, or -1 for a type outside 1-5.
int FormatOf(uint32_t type) {
    // Types 2 and 3 share a format because 24-bit pixels are widened to 32 bits on import. Types 4
    // and 5 are the indexed ones.
    static constexpr int kFormats[6] = {-1, kPixel5551, kPixel8888, kPixel8888, kPixelIndex4, kPixelIndex8};
    return type <= 5 ? kFormats[type] : -1;
}

// Bytes of one row as the file packs it, without padding. Two 4-bit pixels share a byte and an odd
// width rounds up, so 5 pixels take 3 bytes.
size_t SourceRowBytes(uint32_t type, uint32_t width) {
    switch (type) {
        case 1: return 2ull * width;
        case 2: return 3ull * width;
        case 3: return 4ull * width;
        case 4: return (width + 1ull) / 2;
        default: return width;
    }
}

// Source alpha counts 128 as opaque: 64 becomes 16320 >> 7 = 127, 127 becomes 253, and values from
// 128 up are held at 255 so they can't wrap.
uint8_t ExpandAlpha(uint8_t a) { return a >= 128 ? 255 : static_cast<uint8_t>((a * 255) >> 7); }

// Serves image rows and palettes alike, a palette being one row of colourCount entries. Type 2
// gains an opaque alpha, type 3 has its alpha rescaled, and the others are copied byte for byte.
void ConvertRow(uint32_t type, const uint8_t* src, uint8_t* dst, uint32_t width) {
    switch (type) {
        case 2:
            for (uint32_t x = 0; x < width; ++x, src += 3) StoreRgba(dst + 4 * x, src[0], src[1], src[2], 255);
            return;
        case 3:
            for (uint32_t x = 0; x < width; ++x, src += 4) {
                StoreRgba(dst + 4 * x, src[0], src[1], src[2], ExpandAlpha(src[3]));
            }
            return;
        default: std::memcpy(dst, src, SourceRowBytes(type, width)); return;
    }
}

// Entries 8-15 and 16-23 of every group of 32 change places.
void Unswizzle(uint8_t* entries, size_t entryBytes) {
    // Room for 8 entries of the largest size, 4 bytes.
    uint8_t tmp[8 * 4];
    // In the second group, for example, entries 40-47 trade places with 48-55. The buffer must
    // hold all 256 entries. Running this twice restores the first order.
    for (size_t group = 0; group < kSwizzleEntries; group += 32) {
        uint8_t* a = entries + (group + 8) * entryBytes;
        uint8_t* b = entries + (group + 16) * entryBytes;
        std::memcpy(tmp, a, 8 * entryBytes);
        std::memcpy(a, b, 8 * entryBytes);
        std::memcpy(b, tmp, 8 * entryBytes);
    }
}

// Creates the image with all its levels first, then fills them one by one. A failure midway leaves
// a partly filled image, which the loader clears.
bool ImportLevels(GimPicture* picture, const ByteReader& file, size_t start, const PictureHeader& p) {
    int format = FormatOf(p.imageType);
    if (format < 0) return Refuse(Refusal::kTim2BadImageType);
    if (!qorGimPictureCreateImage(picture, format, p.width, p.height, p.levelCount, 1, nullptr)) return false;
    uint64_t source = start + p.headerSize;
    uint32_t w = p.width;
    uint32_t h = p.height;
    uint32_t bits = BitsPerPixel(format);
    for (uint32_t level = 0; level < p.levelCount; ++level) {
        size_t rowBytes = SourceRowBytes(p.imageType, w);
        ByteReader src = file.Sub(source, static_cast<uint64_t>(rowBytes) * h);
        // An empty sub-reader is the sign that the level's bytes are not in the file.
        if (src.Size() == 0) return Refuse(Refusal::kPixelsTruncated);
        auto* dst = static_cast<uint8_t*>(qorGimPictureGetImageData(picture, static_cast<int>(level), 0));
        size_t stride = RowBytes(bits, w);
        // Stored rows can be longer than the file's, and ConvertRow writes just the pixels, so the
        // padding is zeroed beforehand.
        std::memset(dst, 0, stride * h);
        for (uint32_t y = 0; y < h; ++y) ConvertRow(p.imageType, src.Data() + rowBytes * y, dst + stride * y, w);
        // A single-level picture has no size list, so none is read. Otherwise entry n, at 64 + 4n
        // from the picture header, moves source past level n. The last level's entry is read as
        // well and must be present.
        if (p.levelCount >= 2) {
            uint32_t levelSize;
            if (!file.U32At(start + kLevelSizeList + 4ull * level, &levelSize))
                return Refuse(Refusal::kTim2LevelSizesTruncated);
            source += levelSize;
        }
        // Halves are rounded up, so a width of 5 goes 3, 2, 1 and then stays at 1 instead of
        // reaching 0.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return true;
}

bool ImportPalette(GimPicture* picture, const ByteReader& file, size_t start, const PictureHeader& p) {
    uint32_t type = p.paletteType & kEntryTypeMask;
    int format = FormatOf(type);
    if (format < 0) return Refuse(Refusal::kTim2BadPaletteType);
    if (!qorGimPictureCreatePalette(picture, format, p.colourCount, 1, 1, nullptr)) return false;
    size_t rowBytes = SourceRowBytes(type, p.colourCount);
    // The palette follows the pixels, so its place depends on imageSize and not on the level
    // sizes.
    ByteReader src = file.Sub(static_cast<uint64_t>(start) + p.headerSize + p.imageSize, rowBytes);
    if (src.Size() == 0) return Refuse(Refusal::kPaletteTruncated);
    auto* dst = static_cast<uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    std::memset(dst, 0, RowBytes(BitsPerPixel(format), p.colourCount));
    ConvertRow(type, src.Data(), dst, p.colourCount);
    // Just 256-entry palettes of 16-bit or 32-bit colours are reordered: a paletteType of 0x03 is,
    // 0x83 is not.
    if (p.colourCount == kSwizzleEntries && (format == kPixel5551 || format == kPixel8888) && !(p.paletteType & kPlainOrder)) {
        // Runs after ConvertRow, so the entry size is the stored one: 4 bytes even where the file
        // had 3.
        Unswizzle(dst, BitsPerPixel(format) / 8);
    }
    return true;
}

}  // namespace

int qorGimPictureLoadTim2(GimPicture* picture, const void* data, size_t size, int index) {
    ClearRefusal();
    if (picture == nullptr) return 0;
    qorGimPictureClear(picture);
    ByteReader file(data, size);
    FileHeader header;
    if (!ReadHeader(file, 0, &header)) return Refuse(Refusal::kTim2HeaderTruncated);
    // The count is signed, so a file giving zero or a negative count refuses every index.
    if (index < 0 || index >= header.pictureCount) return Refuse(Refusal::kTim2NoSuchPicture);
    uint64_t start = header.alignment != 0 ? kAlignedStart : sizeof(FileHeader);
    PictureHeader p;
    // Pictures can be reached only by walking from header to header. With the first at 16 and a
    // totalSize of 1000, the second is at 1016. Requiring at least 48 bytes per picture makes each
    // step move forward.
    for (int i = 0;; ++i) {
        if (!ReadHeader(file, start, &p) || p.totalSize < sizeof(PictureHeader))
            return Refuse(Refusal::kTim2PictureTruncated);
        if (i == index) break;
        start += p.totalSize;
    }
    if (p.levelCount == 0) return Refuse(Refusal::kTim2NoLevels);
    // An entry type of 0 means the picture has no palette, and the image alone is enough for
    // success.
    bool ok = ImportLevels(picture, file, start, p) &&
              ((p.paletteType & kEntryTypeMask) == 0 || ImportPalette(picture, file, start, p));
    if (!ok) {
        qorGimPictureClear(picture);  // the reason stays recorded
        return 0;
    }
    UtilService::WritebackAllDcache();
    return 1;
}
