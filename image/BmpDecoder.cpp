// Windows bitmaps without a library: 1, 4 and 8 bits through a palette, 16 and 32 bits through
// colour masks, 24 bits as BGR; bottom-up or top-down rows; run-length files are refused.
#include <new>

#include "hux/Heap.h"
#include "image/DecoderCommon.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"

namespace {

constexpr int32_t kFileHeaderBytes = 14;
constexpr int32_t kInfoBytes = 40;
constexpr int32_t kMaskOffset = kFileHeaderBytes + kInfoBytes;  // 54

// Compression values of the information header.
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitFields = 3;

// Fields of the 40-byte information header, by offset.
namespace Info {
constexpr int kSize = 0;
constexpr int kWidth = 4;
constexpr int kHeight = 8;
constexpr int kPlanes = 12;
constexpr int kBitsPerPixel = 14;
constexpr int kCompression = 16;
constexpr int kColoursUsed = 32;
}  // namespace Info
constexpr int kPixelOffsetField = 10;  // of the file header

// One lock id for the whole class, made on the first call. The info, begin and whole-decode
// methods take it; the row methods do not.
int ClassLock() {
    static const int id = GraphicsLock::Create();
    return id;
}

// One channel of a pixel: its bits, the number of zero bits below them, and the length of the run
// of ones.
struct ColourMask {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t width = 0;
};

// For 0xF800 this gives shift 11 and width 5. An empty mask is refused, since __builtin_ctz has no
// defined result for 0 and Widen needs a width of at least 1.
bool DescribeMask(uint32_t mask, ColourMask* out) {
    if (mask == 0) return false;
    out->mask = mask;
    out->shift = static_cast<uint32_t>(__builtin_ctz(mask));
    // Counts the ones upwards from the lowest set bit. The bound of 32 comes first in the test, so
    // the shift beside it stays below the width of the type.
    uint32_t width = 0;
    while (width + out->shift < 32 && (mask >> (out->shift + width)) & 1) ++width;
    out->width = width;
    return true;
}

// Widens a channel of width bits to 8 by repeating its bits from the top; wider channels keep
// their top 8 bits.
uint8_t Widen(uint32_t value, uint32_t width) {
    if (width >= 8) return static_cast<uint8_t>(value >> (width - 8));
    uint32_t out = 0;
    // Counts the output bits still to fill. For value 22 of width 5, the first copy is 22 << 3 =
    // 176 and leaves 3 bits; the second is 22 >> 2 = 5; together they make 181. Full scale stays
    // full scale: 31 becomes 255.
    int32_t free = 8;
    while (free > 0) {
        free -= static_cast<int32_t>(width);
        out |= free >= 0 ? value << free : value >> -free;
    }
    return static_cast<uint8_t>(out);
}

// With the default 16-bit red mask, pixel 0x7C00 gives 31 after the shift and 255 after widening.
uint8_t Channel(uint32_t pixel, const ColourMask& mask) {
    return Widen((pixel & mask.mask) >> mask.shift, mask.width);
}

// Reads one bitmap front to back. The order is Open, ReadHeaders, then ReadPalette for pictures of
// up to 8 bits, then one ReadRow for each stored row. It owns the palette buffer; its fields are
// meaningful once ReadHeaders has succeeded.
class BmpReader {
public:
    ~BmpReader() { qorHuxFree(m_palette); }

    bool Open(const ImageSource& source, int32_t offset) { return m_input.OpenFile(source, offset); }
    void Open(const void* data, int32_t size) { m_input.OpenMemory(data, size); }

    // Reads both headers and the masks, and positions the input at the pixels of pictures
    // above 8 bits; sets the error word on failure.
    bool ReadHeaders() {
        if (!m_input.ReadExactly(m_file, kFileHeaderBytes) || !m_input.ReadExactly(m_info, kInfoBytes) ||
            ReadLe16(m_info + Info::kPlanes) != 1) {
            Image::SetLastError(ImageError::kLibrary);
            return false;
        }
        m_headerSize = ReadLe32(m_info + Info::kSize);
        m_bitsPerPixel = ReadLe16(m_info + Info::kBitsPerPixel);
        m_compression = ReadLe32(m_info + Info::kCompression);
        m_pixelOffset = ReadLe32(m_file + kPixelOffsetField);
        if (m_compression == kCompressionRle8 || m_compression == kCompressionRle4) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        const int64_t width = static_cast<int32_t>(ReadLe32(m_info + Info::kWidth));
        int64_t height = static_cast<int32_t>(ReadLe32(m_info + Info::kHeight));
        // A negative height marks a file whose first stored row is the top one.
        m_topDown = height < 0;
        if (height < 0) height = -height;  // 64 bits: INT_MIN negates safely, then fails the limit
        if (!ImageLimits::SizeAllowed(width, height)) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        // Narrowed after the limit check, which works on the 64-bit values.
        m_width = static_cast<int32_t>(width);
        m_height = static_cast<int32_t>(height);
        if (m_bitsPerPixel == 16 || m_bitsPerPixel == 32) {
            if (m_compression == kCompressionBitFields) {
                uint8_t masks[12];
                // The masks are at byte 54 whatever the header size: right behind a 40-byte
                // header, or inside a longer one, directly after the fields read above.
                if (m_input.Seek(kMaskOffset, 0) != 0 || !m_input.ReadExactly(masks, sizeof masks)) {
                    Image::SetLastError(ImageError::kLibrary);
                    return false;
                }
                // Stored in the order red, green, blue, which ConvertRgba relies on when it fills
                // the output bytes.
                for (int i = 0; i < 3; ++i) {
                    if (!DescribeMask(ReadLe32(masks + 4 * i), &m_masks[i])) {
                        Image::SetLastError(ImageError::kUnsupported);
                        return false;
                    }
                }
            } else if (m_compression == kCompressionNone) {
                // Without masks in the file, 16 bits mean 5-5-5 with the top bit unused, and 32
                // bits mean 8-8-8 with the top byte unused.
                const uint32_t defaults16[3] = {0x7C00, 0x03E0, 0x001F};
                const uint32_t defaults32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
                for (int i = 0; i < 3; ++i) {
                    DescribeMask(m_bitsPerPixel == 16 ? defaults16[i] : defaults32[i], &m_masks[i]);
                }
            } else {
                Image::SetLastError(ImageError::kLibrary);
                return false;
            }
        }
        // Pictures of up to 8 bits are left where they are, as ReadPalette seeks for itself and
        // must read the colours before the pixels.
        if (m_bitsPerPixel > 8) {
            // The file's own pixel offset wins. If it is 0, the pixels are taken to follow the
            // headers: at 14 + header size when there are masks, so 70 for a 56-byte header, and
            // otherwise at 54.
            int64_t at = kMaskOffset;
            if (m_pixelOffset != 0) {
                at = m_pixelOffset;
            } else if (m_compression == kCompressionBitFields) {
                at = kFileHeaderBytes + static_cast<int64_t>(m_headerSize);
            }
            if (m_input.Seek(at, 0) != 0) {
                Image::SetLastError(ImageError::kLibrary);
                return false;
            }
        }
        return true;
    }

    // The colour table behind the whole information header; then the input moves to the
    // pixels when the file says where they are.
    bool ReadPalette() {
        if (m_bitsPerPixel > 8 || m_compression != kCompressionNone) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        const uint32_t used = ReadLe32(m_info + Info::kColoursUsed) & 0xFFFF;
        // A count of 0 stands for the full table, so 16 entries at 4 bits. The 16-bit mask above
        // limits the allocation to 65535 entries of 4 bytes.
        m_paletteCount = used != 0 ? static_cast<int32_t>(used) : 1 << m_bitsPerPixel;
        // Freed by the destructor. Call ReadPalette once for each reader, as it does not release
        // an earlier buffer.
        m_palette = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(m_paletteCount) * 4));
        if (m_palette == nullptr) {
            Image::SetLastError(ImageError::kAllocation);
            return false;
        }
        if (m_input.Seek(kFileHeaderBytes + static_cast<int64_t>(m_headerSize), 0) != 0 ||
            !m_input.ReadExactly(m_palette, static_cast<int64_t>(m_paletteCount) * 4)) {
            Image::SetLastError(ImageError::kLibrary);
            return false;
        }
        // With an offset of 0 the input stays just behind the palette, and the pixels are read
        // from there.
        if (m_pixelOffset != 0 && m_input.Seek(m_pixelOffset, 0) != 0) {
            Image::SetLastError(ImageError::kLibrary);
            return false;
        }
        return true;
    }

    // Takes the next stored row, so rows come in file order. A truncated file ends here with
    // kUnsupported, whereas a short header gives kLibrary.
    bool ReadRow(uint8_t* row, int64_t bytes) {
        if (m_input.ReadExactly(row, bytes)) return true;
        Image::SetLastError(ImageError::kUnsupported);
        return false;
    }

    // Bytes of one stored row, padded to 4.
    int64_t FileRowBytes() const {
        // Five pixels at 24 bits are 120 bits; (120 + 31) / 32 * 4 gives 16 bytes for 15 bytes of
        // colour. The 64-bit product keeps wide rows from overflowing.
        return (static_cast<int64_t>(m_bitsPerPixel) * m_width + 31) / 32 * 4;
    }

    DecoderInput m_input;
    uint8_t m_file[kFileHeaderBytes] = {};
    uint8_t m_info[kInfoBytes] = {};
    uint32_t m_headerSize = 0;
    uint32_t m_bitsPerPixel = 0;
    uint32_t m_compression = 0;
    uint32_t m_pixelOffset = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_topDown = false;
    ColourMask m_masks[3];
    uint8_t* m_palette = nullptr;
    int32_t m_paletteCount = 0;
};

// How a row of a picture above 8 bits becomes RGBA.
enum class RowKind { kNone, kBgr, kMask16, kMask32 };

// Decides from depth and compression together. Palette pictures give kNone, as does 24 bits with
// any compression, and callers treat that as a failure.
RowKind RgbaRowKind(const BmpReader& reader) {
    const bool masked = reader.m_compression == kCompressionNone ||
                        reader.m_compression == kCompressionBitFields;
    if (reader.m_bitsPerPixel == 24 && reader.m_compression == kCompressionNone) return RowKind::kBgr;
    if (reader.m_bitsPerPixel == 32 && masked) return RowKind::kMask32;
    if (reader.m_bitsPerPixel == 16 && masked) return RowKind::kMask16;
    return RowKind::kNone;
}

// Converts count pixels starting at pixel first of the stored row, and writes them from the start
// of out. A clipped row is therefore packed to the left, with no gap for the pixels skipped.
void ConvertRgba(RowKind kind, const BmpReader& reader, const uint8_t* row, int32_t first,
                 int32_t count, uint8_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = first + i;
        uint8_t* to = out + i * 4;
        if (kind == RowKind::kBgr) {
            to[0] = row[x * 3 + 2];
            to[1] = row[x * 3 + 1];
            to[2] = row[x * 3];
        } else {
            const uint32_t p = kind == RowKind::kMask16 ? ReadLe16(row + x * 2) : ReadLe32(row + x * 4);
            for (int c = 0; c < 3; ++c) to[c] = Channel(p, reader.m_masks[c]);
        }
        // The result is opaque: a fourth byte or spare bit in the source is not taken as alpha.
        to[3] = 255;
    }
}

// Keeps a 16-bit picture at 16 bits when its channel widths match a packed format, 5-6-5 for
// example, and otherwise has it expanded to four bytes a pixel.
int32_t Layout16(const BmpReader& reader) {
    if (reader.m_compression != kCompressionBitFields) return PixelFormat::k5551;
    const uint32_t r = reader.m_masks[0].width, g = reader.m_masks[1].width, b = reader.m_masks[2].width;
    if (r == 5 && g == 5 && b == 5) return PixelFormat::k5551;
    if (r == 5 && g == 6 && b == 5) return PixelFormat::k5650;
    if (r == 4 && g == 4 && b == 4) return PixelFormat::k4444;
    return PixelFormat::k8888;
}

// Offers two ways to the pixels. Row by row, a Begin call, StartDecode, ReadRow or SkipRow and
// Close share m_reader and m_row. In one go, DecodeFile and DecodeMemory use a reader of their own
// and leave those two alone. FillFormat replaces the path given to the base class here.
class BmpDecoder : public ImageDecoder {
public:
    BmpDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}
    ~BmpDecoder() override { Close(); }

    int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t, PlaneTable* pixels,
                            PlaneTable* palette, TextureFormat* format) override {
        if (format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        // Local to the call, so nothing read here is kept but the format; a later decode reads the
        // headers again.
        BmpReader reader;
        return reader.Open(source, offset) && reader.ReadHeaders() &&
               FillFormat(reader, pixels, palette, format);
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels,
                              PlaneTable* palette, TextureFormat* format) override {
        if (data == nullptr || size == 0 || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        BmpReader reader;
        reader.Open(data, size);
        return reader.ReadHeaders() && FillFormat(reader, pixels, palette, format);
    }

    int32_t BeginFromFile(const ImageSource& source, int32_t offset, int32_t) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        // Kept even when opening or reading the headers then fails; Close frees it and must come
        // before another Begin call on the same object.
        m_reader = new (std::nothrow) BmpReader();
        return m_reader != nullptr && m_reader->Open(source, offset) && m_reader->ReadHeaders();
    }

    int32_t BeginFromMemory(const void* data, int32_t size) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        m_reader = new (std::nothrow) BmpReader();
        if (m_reader == nullptr) return 0;
        m_reader->Open(data, size);
        return m_reader->ReadHeaders();
    }

    int32_t StartDecode(PlaneTable* pixels, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        // Needs a successful Begin call. Rows are delivered as RGBA in a single plane, and other
        // output formats have to go through the whole decode.
        if (m_reader == nullptr || pixels == nullptr || pixels->PlaneCount() != 1 ||
            format.pixelFormat != PixelFormat::k8888) {
            return 0;
        }
        m_rowKind = RgbaRowKind(*m_reader);
        if (m_rowKind == RowKind::kNone) return 0;
        m_fileRowBytes = m_reader->FileRowBytes();
        // Drops the buffer of an earlier StartDecode, so restarting does not leak it.
        qorHuxFree(m_row);
        m_row = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(m_fileRowBytes)));
        if (m_row == nullptr) {
            Image::SetLastError(ImageError::kAllocation);
            return 0;
        }
        const ImageRect clip = format.clipRect;
        if (clip.width <= 0 || clip.height <= 0) return 0;
        // The full picture takes its row length from the file's width, a clipped one from the
        // clip: 100 pixels make 400 bytes. ReadRow then fills the number of pixels its window asks
        // for.
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == format.naturalWidth &&
                           clip.height == format.naturalHeight;
        *lineBytes = 4 * (whole ? m_reader->m_width : clip.width);
        *topDown = m_reader->m_topDown ? 1 : 0;
        return 1;
    }

    int32_t SupportsRows() override { return 1; }

    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        // A null row buffer means StartDecode has not succeeded in allocating one. The window is
        // checked before the file is read, so a bad window uses up no row; the sum is made in 64
        // bits so that it cannot overflow.
        if (m_row == nullptr || window.clipX < 0 || window.clipWidth < 0 ||
            static_cast<int64_t>(window.clipX) + window.clipWidth > m_reader->m_width ||
            !m_reader->ReadRow(m_row, m_fileRowBytes)) {
            return 0;
        }
        ConvertRgba(m_rowKind, *m_reader, m_row, window.clipX, window.clipWidth, buffer);
        return 1;
    }

    // Skipping still reads the row, because the next ReadRow continues from wherever the input
    // stands.
    int32_t SkipRow() override { return m_row != nullptr && m_reader->ReadRow(m_row, m_fileRowBytes); }
    int32_t FinishDecode() override { return 1; }

    int32_t Close() override {
        // Both pointers are reset, so the destructor can call this again after an explicit Close.
        delete m_reader;
        m_reader = nullptr;
        qorHuxFree(m_row);
        m_row = nullptr;
        return 1;
    }

    int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                       const ImageSource& source, int32_t offset, int32_t, ImageCancelCallback cancel,
                       void* cookie) override {
        // The lambda receives the plane to fill and opens the source afresh, independent of any
        // Begin call.
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, m_outputRowBytes, [&](PlaneEntry& plane) {
            BmpReader reader;
            return reader.Open(source, offset) && DecodeWhole(reader, plane, palette, *format, cancel, cookie);
        });
    }

    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                         const void* data, int32_t size, ImageCancelCallback cancel,
                         void* cookie) override {
        if (data == nullptr || size == 0) return 0;
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, m_outputRowBytes, [&](PlaneEntry& plane) {
            BmpReader reader;
            reader.Open(data, size);
            return DecodeWhole(reader, plane, palette, *format, cancel, cookie);
        });
    }

private:
    bool FillFormat(const BmpReader& reader, PlaneTable* pixels, PlaneTable* palette,
                    TextureFormat* format) {
        // Other header sizes are refused at the info stage, before the caller is given a format to
        // allocate for.
        if (reader.m_headerSize != 40 && reader.m_headerSize != 56) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        SetDecodedFormat(format, reader.m_width, reader.m_height, ImageKind::kBmp);
        const int64_t width = reader.m_width;
        switch (reader.m_bitsPerPixel) {
            case 1:
            case 4:
                // There is no 1-bit output, so those pictures are widened to 4 bits and share the
                // 16-entry palette. Two pixels take a byte, rounded up: a width of 5 needs 3
                // bytes.
                format->pixelFormat = PixelFormat::kIndex4;
                format->paletteEntries = 16;
                m_outputRowBytes = (width + 1) / 2;
                break;
            case 8:
                format->pixelFormat = PixelFormat::kIndex8;
                format->paletteEntries = 256;
                m_outputRowBytes = width;
                break;
            case 16:
                format->pixelFormat = Layout16(reader);
                // Four bytes when Layout16 chose expansion, two when the packed layout is kept.
                m_outputRowBytes = (format->pixelFormat == PixelFormat::k8888 ? 4 : 2) * width;
                break;
            case 24:
            case 32:
                format->pixelFormat = PixelFormat::k8888;
                m_outputRowBytes = 4 * width;
                break;
            default:
                Image::SetLastError(ImageError::kUnsupported);
                return false;
        }
        // StartDecode accepts RGBA alone, so the indexed and packed 16-bit results are sent to the
        // whole decode.
        m_decodePath = format->pixelFormat == PixelFormat::k8888 ? DecodePath::kRows : DecodePath::kWhole;
        if (!pixels->SetDimensions(1, 1)) return false;
        if (format->paletteEntries > 0) {
            format->paletteFormat = PixelFormat::k8888;
            if (!palette->SetDimensions(1, 1)) return false;
        }
        return true;
    }

    bool DecodeWhole(BmpReader& reader, PlaneEntry& plane, PlaneTable* palette,
                     const TextureFormat& format, ImageCancelCallback cancel, void* cookie) {
        if (!reader.ReadHeaders()) return false;
        // The header read now must still describe the planes the image was sized for.
        if (reader.m_width != format.width || reader.m_height != format.height) return false;
        // Must run before the first row is read, since ReadPalette also moves the input to the
        // pixels.
        if (reader.m_bitsPerPixel <= 8) {
            if (!reader.ReadPalette()) return false;
            auto* colours = static_cast<uint8_t*>(palette->EntryAt(0)->data);
            // Fills the complete output palette. File entries are blue first and get swapped;
            // entries the file lacks become opaque black, so a pixel index beyond the file's table
            // still has a colour. File entries past the output's count are ignored.
            for (int32_t i = 0; i < format.paletteEntries; ++i) {
                uint8_t* entry = colours + i * 4;
                if (i < reader.m_paletteCount) {
                    entry[0] = reader.m_palette[i * 4 + 2];
                    entry[1] = reader.m_palette[i * 4 + 1];
                    entry[2] = reader.m_palette[i * 4];
                } else {
                    entry[0] = entry[1] = entry[2] = 0;
                }
                entry[3] = 255;
            }
        }
        const int64_t fileRowBytes = reader.FileRowBytes();
        auto* row = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(fileRowBytes)));
        if (row == nullptr) {
            Image::SetLastError(ImageError::kAllocation);
            return false;
        }
        const uint64_t pitch = format.RowBytes(0);
        auto* base = static_cast<uint8_t*>(plane.data);
        bool done = true;
        for (int32_t y = 0; y < format.height && done; ++y) {
            // Asked before each row. After a cancel the rows already converted stay in the plane,
            // and the row buffer is still freed below.
            if (cancel != nullptr && cancel(cookie) != 0) {
                Image::SetLastError(ImageError::kCancelled);
                done = false;
                break;
            }
            // Bottom-up files start with the lowest row: with a height of 4, stored row 0 goes to
            // output row 3 and stored row 3 to output row 0.
            uint8_t* to = base + pitch * static_cast<uint64_t>(reader.m_topDown ? y : format.height - 1 - y);
            done = reader.ReadRow(row, fileRowBytes) && ConvertRow(reader, format, row, to);
        }
        qorHuxFree(row);
        return done;
    }

    // Converts one stored row to the output format and returns false for combinations it has no
    // conversion for, which ends DecodeWhole.
    static bool ConvertRow(const BmpReader& reader, const TextureFormat& format, const uint8_t* row,
                           uint8_t* to) {
        const int32_t width = reader.m_width;
        const bool plain = reader.m_compression == kCompressionNone;
        switch (reader.m_bitsPerPixel) {
            case 1:
                if (!plain) return false;
                // The file keeps the leftmost pixel in bit 7, while the output has the left pixel
                // of a pair in the low nibble. A byte starting with bits 1, 0 gives 0x01, and one
                // starting with 0, 1 gives 0x10.
                for (int32_t x = 0; x < width; x += 2) {
                    const uint8_t even = (row[x / 8] >> (7 - x % 8)) & 1;
                    // With an odd width the last pixel has no partner, and its upper nibble is set
                    // to 0 instead of reading past the row's pixels.
                    const uint8_t odd = x + 1 < width ? (row[(x + 1) / 8] >> (7 - (x + 1) % 8)) & 1 : 0;
                    to[x / 2] = static_cast<uint8_t>(even | odd << 4);
                }
                return true;
            case 4:
                if (!plain) return false;
                // Swaps the nibbles for the same reason: the file has the left pixel high, the
                // output has it low, so 0x12 becomes 0x21.
                for (int32_t k = 0; k < (width + 1) / 2; ++k) {
                    to[k] = static_cast<uint8_t>(row[k] >> 4 | row[k] << 4);
                }
                return true;
            case 8:
                if (!plain) return false;
                // Copies width bytes, not the stored length, which leaves out the padding at the
                // end of the file's row.
                std::memcpy(to, row, static_cast<size_t>(width));
                return true;
            default:
                break;
        }
        // Covers 24 and 32 bits, and 16 bits when no packed layout matched.
        if (format.pixelFormat == PixelFormat::k8888) {
            const RowKind kind = RgbaRowKind(reader);
            if (kind == RowKind::kNone) return false;
            ConvertRgba(kind, reader, row, 0, width, to);
            return true;
        }
        if (reader.m_bitsPerPixel != 16 || (!plain && reader.m_compression != kCompressionBitFields)) {
            return false;
        }
        const ColourMask& red = reader.m_masks[0];
        const uint32_t green = reader.m_masks[1].mask;
        const uint32_t blue = reader.m_masks[2].mask;
        // Sets the alpha bits to opaque: one bit for 5551, four for 4444, none for 5650.
        const uint32_t alpha = format.pixelFormat == PixelFormat::k5551   ? 0x8000
                               : format.pixelFormat == PixelFormat::k4444 ? 0xF000
                                                                          : 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = ReadLe16(row + x * 2);
            // Red moves down to bit 0, green stays, and blue moves up by red's shift. With masks
            // 0xF800, 0x07E0 and 0x001F, a pure red 0xF800 becomes 0x001F and a pure blue 0x001F
            // becomes 0xF800.
            const uint32_t out = ((p & red.mask) >> red.shift) | (p & green) | ((p & blue) << red.shift) | alpha;
            // Stored low byte first, whatever the byte order of the machine.
            to[x * 2] = static_cast<uint8_t>(out);
            to[x * 2 + 1] = static_cast<uint8_t>(out >> 8);
        }
        return true;
    }

    // Set by FillFormat and handed to the whole decodes, so a GetInfo call has to come first on
    // the same object; until then it is 0.
    int64_t m_outputRowBytes = 0;
    // Owned by this object from a Begin call until Close.
    BmpReader* m_reader = nullptr;
    uint8_t* m_row = nullptr;
    int64_t m_fileRowBytes = 0;
    RowKind m_rowKind = RowKind::kBgr;
};

}  // namespace

// Returns null when memory runs out; otherwise the caller owns the decoder.
ImageDecoder* MakeBmpDecoder() { return new (std::nothrow) BmpDecoder(); }
