// TGA pictures imported into image and palette blocks: colour-mapped and true-colour, plain or
// run-length coded, with either row origin.
#include <cstring>

#include "graphics/GimPictureInternal.h"
#include "graphics/PictureImport.h"
#include "huxhost/UtilService.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kRunLengthBit = 0x08;
constexpr uint8_t kTopOrigin = 0x20;
constexpr uint8_t kRepeatPacket = 0x80;

struct TgaHeader {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapLength;
    uint8_t colourMapBits;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;
};

bool ReadHeader(ByteReader& r, TgaHeader* h) {
    uint16_t firstEntry;
    uint16_t origin[2];
    return r.U8(&h->idLength) && r.U8(&h->colourMapType) && r.U8(&h->imageType) && r.U16(&firstEntry) &&
           r.U16(&h->colourMapLength) && r.U8(&h->colourMapBits) && r.U16(&origin[0]) && r.U16(&origin[1]) &&
           r.U16(&h->width) && r.U16(&h->height) && r.U8(&h->depth) && r.U8(&h->descriptor);
}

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

bool ImportColourMap(GimPicture* picture, ByteReader& r, const TgaHeader& h) {
    uint32_t entryBytes = EntryBytes(h.colourMapBits);
    if (entryBytes == 0 || !qorGimPictureCreatePalette(picture, 3, h.colourMapLength, 1, 1, nullptr)) return false;
    const uint8_t* src = r.Take(static_cast<size_t>(entryBytes) * h.colourMapLength);
    if (src == nullptr) return false;
    auto* dst = static_cast<uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    for (uint32_t i = 0; i < h.colourMapLength; ++i, src += entryBytes) {
        uint8_t* d = dst + 4 * i;
        switch (entryBytes) {
            case 2: {
                uint16_t v = Load16(src);
                StoreRgba(d, Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F), 255);
                break;
            }
            case 3: StoreRgba(d, src[2], src[1], src[0], 255); break;
            default: StoreRgba(d, src[2], src[1], src[0], src[3]); break;
        }
    }
    return true;
}

struct PixelKind {
    int format;
    uint32_t bytes;
};

PixelKind KindOf(uint8_t depth) {
    if (depth <= 8) return {5, 1};
    if (depth <= 16) return {1, 2};
    if (depth <= 24) return {3, 3};
    return {3, 4};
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
    bool Full() const { return m_index >= uint64_t{m_t.width} * m_t.height; }
    void Put(const uint8_t* s) {
        uint32_t fileRow = static_cast<uint32_t>(m_index / m_t.width);
        uint32_t x = static_cast<uint32_t>(m_index % m_t.width);
        uint32_t y = m_top ? fileRow : m_t.height - 1 - fileRow;
        PutPixel(m_t.Row(y) + static_cast<size_t>(m_bytes == 3 ? 4 : m_bytes) * x, s, m_bytes);
        ++m_index;
    }

private:
    ImageTarget m_t;
    uint32_t m_bytes;
    bool m_top;
    uint64_t m_index = 0;
};

bool DecodePixels(ByteReader& r, const TgaHeader& h, const ImageTarget& t, uint32_t bytes) {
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
        uint32_t count = (packet & 0x7F) + 1u;
        if (packet & kRepeatPacket) {
            const uint8_t* s = r.Take(bytes);
            if (s == nullptr) return false;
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

}  // namespace

int qorGimPictureLoadTga(GimPicture* picture, const void* data, size_t size) {
    if (picture == nullptr) return 0;
    qorGimPictureClear(picture);
    ByteReader r(data, size);
    TgaHeader h;
    if (!ReadHeader(r, &h) || !r.Skip(h.idLength)) return 0;
    uint8_t baseType = h.imageType & static_cast<uint8_t>(~kRunLengthBit);
    if ((h.imageType & ~0x0B) != 0 || (baseType != 1 && baseType != 2)) return 0;
    PixelKind kind = KindOf(h.depth);
    ImageTarget target;
    bool ok = (h.colourMapType == 0 || ImportColourMap(picture, r, h)) &&
              MakeImage(picture, kind.format, h.width, h.height, &target) && DecodePixels(r, h, target, kind.bytes);
    if (!ok) {
        qorGimPictureClear(picture);
        return 0;
    }
    UtilService::WritebackAllDcache();
    return 1;
}
