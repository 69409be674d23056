// TGA pictures imported into image and palette blocks: colour-mapped and true-colour, plain or
// run-length coded, with either row origin.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/PictureImport.h"
#include "huxhost/kernel/UtilService.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

// This bit sits on top of the base type, so 9 is a run-length coded colour-mapped picture and 10 a
// run-length coded true-colour one.
constexpr uint8_t kRunLengthBit = 0x08;
constexpr uint8_t kTopOrigin = 0x20;
constexpr uint8_t kRepeatPacket = 0x80;
constexpr uint8_t kColourMapped = 1;
constexpr uint8_t kTrueColour = 2;

// Packed because the file has no padding: firstEntry lies at odd offset 3. With natural alignment
// the struct would grow to 20 bytes and the fields after imageType would read from the wrong
// places.
struct [[gnu::packed]] TgaHeader {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;       // kColourMapped or kTrueColour, with kRunLengthBit
    uint16_t firstEntry;
    uint16_t colourMapLength;
    uint8_t colourMapBits;
    uint16_t origin[2];
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;      // kTopOrigin
};
static_assert(sizeof(TgaHeader) == 18);

// Repeats the top bits in the low ones so the range is filled: 31 gives 248 | 7 = 255, 16 gives
// 128 | 4 = 132, and 0 stays 0.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Bytes of a colour-map entry, or 0 for an entry size this importer does not read.
uint32_t EntryBytes(uint8_t bits) {
    switch (bits) {
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Expects the reader just behind the ID field and leaves it on the first pixel byte. Entries of
// each accepted size become 4-byte colours. A palette created before a failure is left for the
// caller to clear.
bool ImportColourMap(GimPicture* picture, ByteReader& r, const TgaHeader& h) {
    uint32_t entryBytes = EntryBytes(h.colourMapBits);
    if (entryBytes == 0) return Refuse(Refusal::kTgaBadColourMapEntry);
    if (!qorGimPictureCreatePalette(picture, kPixel8888, h.colourMapLength, 1, 1, nullptr)) return false;
    const uint8_t* src = r.Take(static_cast<size_t>(entryBytes) * h.colourMapLength);
    if (src == nullptr) return Refuse(Refusal::kPaletteTruncated);
    auto* dst = static_cast<uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    for (uint32_t i = 0; i < h.colourMapLength; ++i, src += entryBytes) {
        uint8_t* d = dst + 4 * i;
        switch (entryBytes) {
            case 2: {
                uint16_t v = Load16(src);
                // Red is in bits 10-14, green in 5-9 and blue in 0-4. Bit 15 is ignored and the
                // entry becomes opaque, so 0x7C00 turns into 255, 0, 0, 255.
                StoreRgba(d, Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F), 255);
                break;
            }
            // The file stores blue first, hence the reversed indices.
            case 3: StoreRgba(d, src[2], src[1], src[0], 255); break;
            default: StoreRgba(d, src[2], src[1], src[0], src[3]); break;
        }
    }
    return true;
}

struct PixelKind {
    // The stored format, while bytes below is the size of a pixel in the file. They differ for
    // 24-bit pixels, which take 3 bytes in the file and 4 in the image.
    int format;
    uint32_t bytes;
};

// Depths are rounded up to the next size, so 15 and 16 both read 2 bytes per pixel. The image type
// plays no part in the choice.
PixelKind KindOf(uint8_t depth) {
    if (depth <= 8) return {kPixelIndex8, 1};
    if (depth <= 16) return {kPixel5551, 2};
    if (depth <= 24) return {kPixel8888, 3};
    return {kPixel8888, 4};
}

void PutPixel(uint8_t* d, const uint8_t* s, uint32_t bytes) {
    switch (bytes) {
        case 1: d[0] = s[0]; break;
        case 2: Store16(d, Swap555(Load16(s))); break;
        case 3: StoreRgba(d, s[2], s[1], s[0], 255); break;
        default: StoreRgba(d, s[2], s[1], s[0], s[3]); break;
    }
}

// Places the file's pixels one after the other, row by row from the origin's side.
class PixelSink {
public:
    PixelSink(const ImageTarget& t, uint32_t bytes, bool topOrigin) : m_t(t), m_bytes(bytes), m_top(topOrigin) {}
    // The product is taken in 64 bits. An image of zero width or height is full from the start,
    // which keeps Put from dividing by a zero width, so test this before each Put.
    bool Full() const { return m_index >= uint64_t{m_t.width} * m_t.height; }
    void Put(const uint8_t* s) {
        uint32_t fileRow = static_cast<uint32_t>(m_index / m_t.width);
        uint32_t x = static_cast<uint32_t>(m_index % m_t.width);
        // With a bottom origin the first file row goes to the last image row: for height 4, file
        // rows 0, 1, 2, 3 land on 3, 2, 1, 0.
        uint32_t y = m_top ? fileRow : m_t.height - 1 - fileRow;
        // Three-byte pixels are widened to four, so the step across the row is 4 for them and the
        // file's pixel size otherwise.
        PutPixel(m_t.Row(y) + static_cast<size_t>(m_bytes == 3 ? 4 : m_bytes) * x, s, m_bytes);
        ++m_index;
    }

private:
    ImageTarget m_t;
    uint32_t m_bytes;
    bool m_top;
    uint64_t m_index = 0;
};

// Returns false when the data ends before the image is full. Bytes left over after the last pixel
// are not looked at.
bool DecodeStream(ByteReader& r, const TgaHeader& h, const ImageTarget& t, uint32_t bytes) {
    PixelSink sink(t, bytes, (h.descriptor & kTopOrigin) != 0);
    if (!(h.imageType & kRunLengthBit)) {
        while (!sink.Full()) {
            const uint8_t* s = r.Take(bytes);
            if (s == nullptr) return false;
            sink.Put(s);
        }
        return true;
    }
    while (!sink.Full()) {
        uint8_t packet;
        if (!r.U8(&packet)) return false;
        // The low 7 bits hold the count less one: 0x83 repeats one pixel 4 times, and 0x00 is
        // followed by a single literal pixel.
        uint32_t count = (packet & 0x7F) + 1u;
        if (packet & kRepeatPacket) {
            const uint8_t* s = r.Take(bytes);
            if (s == nullptr) return false;
            // Runs may cross row ends, since the sink counts pixels over the whole image. The Full
            // test cuts off a run that is longer than the space left.
            for (uint32_t i = 0; i < count && !sink.Full(); ++i) sink.Put(s);
        } else {
            // Pixels beyond the last row are dropped.
            for (uint32_t i = 0; i < count && !sink.Full(); ++i) {
                const uint8_t* s = r.Take(bytes);
                if (s == nullptr) return false;
                sink.Put(s);
            }
        }
    }
    return true;
}

bool DecodePixels(ByteReader& r, const TgaHeader& h, const ImageTarget& t, uint32_t bytes) {
    return DecodeStream(r, h, t, bytes) || Refuse(Refusal::kPixelsTruncated);
}

}  // namespace

int qorGimPictureLoadTga(GimPicture* picture, const void* data, size_t size) {
    ClearRefusal();
    if (picture == nullptr) return 0;
    // The old contents go before the data is checked, so a refused file leaves the picture empty,
    // not unchanged.
    qorGimPictureClear(picture);
    ByteReader r(data, size);
    TgaHeader h;
    // Skips header and ID field together: with an idLength of 10 the reader moves on by 28 bytes.
    if (!ReadHeader(r, 0, &h) || !r.Skip(sizeof(TgaHeader) + h.idLength)) return Refuse(Refusal::kTgaHeaderTruncated);
    uint8_t baseType = h.imageType & static_cast<uint8_t>(~kRunLengthBit);
    // Lets through 1, 2, 9 and 10. Type 11, for example, leaves 3 once the run-length bit is
    // removed and is refused.
    if ((baseType != kColourMapped && baseType != kTrueColour) || (h.imageType & ~(kRunLengthBit | 3)) != 0)
        return Refuse(Refusal::kTgaBadImageType);
    PixelKind kind = KindOf(h.depth);
    ImageTarget target;
    // The order follows the file: the colour map lies before the pixels and both are taken from
    // the same reader. A map that is present is therefore read for true-colour pictures too.
    bool ok = (h.colourMapType == 0 || ImportColourMap(picture, r, h)) &&
              MakeImage(picture, kind.format, h.width, h.height, &target) && DecodePixels(r, h, target, kind.bytes);
    if (!ok) {
        qorGimPictureClear(picture);  // the reason stays recorded
        return 0;
    }
    // The pixels were written through the data cache; this brings memory up to date for hardware
    // that reads it directly.
    UtilService::WritebackAllDcache();
    return 1;
}
