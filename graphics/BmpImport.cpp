// BMP pictures imported into image and palette blocks: 4- and 8-bit (plain or run-length
// coded), 16, 24 and 32 bits. File rows run bottom-up.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/PictureImport.h"
#include "huxhost/kernel/UtilService.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

// Turns a BMP file in memory into a picture's palette and image blocks. The loader empties the
// picture, reads the header and picks a pixel format from depth and compression, then builds the
// palette, the image and finally the pixels through one of two decoders. Both decoders flip the
// rows, so the image is stored top row first. Failures come back as false through Refuse, which
// records the reason, and leave the picture empty.
constexpr size_t kFileHeaderSize = 14;      // the part before the information header
constexpr uint32_t kCommonInfoSize = 40;
constexpr int kSmallPalette = 16;
constexpr int kLargePalette = 256;

// The file header and the common information header; fields lie unaligned.
struct [[gnu::packed]] BmpHeader {
    char signature[2];
    uint32_t fileSize;
    uint16_t reserved[2];
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint8_t unused[20];
};
// 54 is the 14-byte file header plus the 40-byte information header; padding would shift the
// fields from fileSize on.
static_assert(sizeof(BmpHeader) == 54);
constexpr size_t kHeaderSize = sizeof(BmpHeader);

// The palette follows the information header, whatever its size.
bool ImportPalette(GimPicture* picture, const ByteReader& file, const BmpHeader& h) {
    uint64_t start = h.infoSize > kCommonInfoSize ? kFileHeaderSize + uint64_t{h.infoSize} : kHeaderSize;
    // The entry count comes from the gap before the pixels, at 4 bytes an entry: pixels at 118
    // with a 40-byte information header give (118 - 54) / 4 = 16. Signed arithmetic makes an
    // offset inside the headers mean no palette rather than a huge count.
    int64_t c = (static_cast<int64_t>(h.pixelOffset) - static_cast<int64_t>(start)) / 4;
    if (c <= 0 || h.bitsPerPixel >= 16) return true;
    int entries = c <= kSmallPalette ? kSmallPalette : kLargePalette;
    if (!qorGimPictureCreatePalette(picture, kPixel8888, entries, 1, 1, nullptr)) return false;
    auto* dst = static_cast<uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    // The block has 16 or 256 entries whatever the file holds, so with 20 colours the other 236
    // entries stay zero.
    std::memset(dst, 0, 4ull * entries);
    int64_t count = c < entries ? c : entries;
    ByteReader src = file.Sub(start, 4ull * count);
    if (src.Size() == 0) return Refuse(Refusal::kPaletteTruncated);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = src.Data() + 4 * i;
        // File entries run blue, green, red; their fourth byte is ignored and alpha is made
        // opaque.
        StoreRgba(dst + 4 * i, e[2], e[1], e[0], 255);
    }
    return true;
}

// Even pixels take the low nibble: 1 at x = 0 and 2 at x = 1 make 0x21. The other half of the byte
// is kept.
void PutNibble(uint8_t* row, uint32_t x, uint8_t v) {
    uint8_t& byte = row[x / 2];
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0x0F) | (v << 4)) : static_cast<uint8_t>((byte & 0xF0) | v);
}

// Run-length decoding into the image, bottom row first. False when the data ends first.
bool DecodeRleStream(const ByteReader& file, uint64_t offset, bool nibbles, const ImageTarget& t) {
    if (offset > file.Size()) return false;
    ByteReader r = file.Sub(offset, file.Size() - offset);
    uint32_t x = 0;
    uint32_t y = 0;
    auto put = [&](uint8_t v) {
        // put checks nothing itself: the loops around it must hold x below the width and y below
        // the height.
        uint8_t* row = t.Row(t.height - 1 - y);
        if (nibbles) {
            PutNibble(row, x, v);
        } else {
            row[x] = v;
        }
        ++x;
    };
    while (y < t.height) {
        uint8_t count;
        uint8_t value;
        if (!r.U8(&count) || !r.U8(&value)) return false;
        if (count != 0) {
            // Nibble runs alternate the two halves of the value: count 3 with 0x12 gives 1, 2, 1.
            // Pixels past the row's end are dropped, not carried into the next row.
            for (uint32_t i = 0; i < count && x < t.width; ++i) {
                put(nibbles ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            }
            continue;
        }
        if (value == 0) {
            ++y;
            x = 0;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (!r.Skip(2)) return false;
        } else {
            // Literal pixels; when the row cuts them short only the bytes taken are consumed.
            uint32_t taken = 0;
            size_t bytes = 0;
            for (; taken < value && x < t.width; ++taken) {
                uint8_t b;
                if (nibbles) {
                    if (!r.U8At(r.Offset() + taken / 2, &b)) return false;
                    put((taken & 1) ? (b & 0x0F) : (b >> 4));
                } else {
                    if (!r.U8At(r.Offset() + taken, &b)) return false;
                    put(b);
                }
            }
            bytes = nibbles ? (taken + 1) / 2 : taken;
            // Literals are padded to an even number of bytes: five 4-bit pixels fill 3 bytes, and
            // 4 are skipped.
            if (!r.Skip((bytes + 1) & ~size_t{1})) return false;
        }
    }
    return true;
}

bool DecodeRle(const ByteReader& file, uint64_t offset, bool nibbles, const ImageTarget& t) {
    return DecodeRleStream(file, offset, nibbles, t) || Refuse(Refusal::kPixelsTruncated);
}

bool DecodePlain(const ByteReader& file, const BmpHeader& h, const ImageTarget& t) {
    uint32_t bits = h.bitsPerPixel;
    // File rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 12 bytes rather
    // than 9.
    size_t fileRow = ((static_cast<size_t>(bits) * t.width + 31) / 32) * 4;
    ByteReader src = file.Sub(h.pixelOffset, static_cast<uint64_t>(fileRow) * t.height);
    if (src.Size() == 0) return Refuse(Refusal::kPixelsTruncated);
    for (uint32_t y = 0; y < t.height; ++y) {
        const uint8_t* s = src.Data() + fileRow * y;
        uint8_t* d = t.Row(t.height - 1 - y);
        switch (bits) {
            case 4:
                // The file keeps the left pixel in the high nibble, the image in the low one, so
                // 0x12 becomes 0x21.
                for (size_t i = 0; i < (t.width + 1) / 2; ++i) d[i] = static_cast<uint8_t>((s[i] >> 4) | (s[i] << 4));
                break;
            case 8: std::memcpy(d, s, t.width); break;
            case 16:
                for (uint32_t x = 0; x < t.width; ++x) {
                    uint16_t v = Load16(s + 2 * x);
                    Store16(d + 2 * x, h.compression == 0 ? Swap555(v) : Swap565(v));
                }
                break;
            case 24:
                for (uint32_t x = 0; x < t.width; ++x) StoreRgba(d + 4 * x, s[3 * x + 2], s[3 * x + 1], s[3 * x], 255);
                break;
            default:
                for (uint32_t x = 0; x < t.width; ++x) {
                    StoreRgba(d + 4 * x, s[4 * x + 2], s[4 * x + 1], s[4 * x], s[4 * x + 3]);
                }
                break;
        }
    }
    return true;
}

// Must agree with DecodePlain, which writes 4 bytes a pixel for depth 24 and chooses its 16-bit
// swap by the same compression test.
int FormatOf(const BmpHeader& h) {
    switch (h.bitsPerPixel) {
        case 4: return kPixelIndex4;
        case 8: return kPixelIndex8;
        case 16: return h.compression == 0 ? kPixel5551 : kPixel5650;
        case 24:
        case 32: return kPixel8888;
        default: return -1;
    }
}

}  // namespace

int qorGimPictureLoadBmp(GimPicture* picture, const void* data, size_t size) {
    ClearRefusal();
    if (picture == nullptr) return 0;
    // Done before the header is read, so a refused file also costs the picture its former
    // contents.
    qorGimPictureClear(picture);
    ByteReader file(data, size);
    BmpHeader h;
    if (!ReadHeader(file, 0, &h)) return Refuse(Refusal::kBmpHeaderTruncated);
    int format = FormatOf(h);
    if (format < 0) return Refuse(Refusal::kBmpBadDepth);
    ImageTarget target;
    bool rle = h.compression != 0 && h.bitsPerPixel <= 8;
    // The chain stops at the first failure, so the reason recorded is that of the step that
    // failed.
    bool ok = ImportPalette(picture, file, h) && MakeImage(picture, format, h.width, h.height, &target) &&
              (rle ? DecodeRle(file, h.pixelOffset, h.bitsPerPixel == 4, target) : DecodePlain(file, h, target));
    if (!ok) {
        qorGimPictureClear(picture);  // the reason stays recorded
        return 0;
    }
    // The CPU wrote the pixels through its cache; this puts them in memory for readers that bypass
    // it.
    UtilService::WritebackAllDcache();
    return 1;
}
