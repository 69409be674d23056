// PNG pictures through libpng: true-colour and grey pictures as 8888 (through the row driver
// unless interlaced), palette pictures as 4- or 8-bit indices with an 8888 palette.
//
// libpng reports errors through a function that jumps back to the reader's jump buffer; the
// functions that set that buffer keep no objects with destructors alive across library calls.
#include <png.h>

#include <new>

#include "hux/Heap.h"
#include "hux/Libc.h"
#include "image/DecoderCommon.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"

namespace {

// Transforms a picture asks of libpng before its rows are read.
enum : uint32_t {
    // Reads a PNG header, picks the output format and libpng transforms from it, and then decodes
    // the picture by rows or as a whole. PngReader wraps one libpng read session, and PngDecoder
    // makes a fresh one for each query and each decode. The query must come first: ChooseFormat
    // leaves the transform flags, output row size and decode path in the decoder, and the later
    // calls rely on them. The row path then runs Begin, StartDecode, ReadRow or SkipRow,
    // FinishDecode and Close, while DecodeFile and DecodeMemory do everything in one call. Entry
    // points that open a picture work under one lock shared by all decoders of this class.
    kUnpack = 0x02,
    kFiller = 0x04,
    kStrip16 = 0x08,
    kGreyToRgb = 0x10,
    kExpandGrey = 0x20,
};

int ClassLock() {
    // The static is set up on the first call, so all decoders get the same lock number.
    static const int id = GraphicsLock::Create();
    return id;
}

// One session over one picture. The order is Open, ReadHeader, RequestTransforms, StartRows, one
// ReadRow per row and pass, then ReadEnd. Methods that can end in a libpng error set m_jump
// themselves first and report the error as false.
class PngReader {
public:
    PngReader() {
        // Passing this as the error pointer lets OnError find the reader, and with it the jump
        // buffer.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::OnError,
                                       &PngReader::OnWarning);
        if (m_png != nullptr) {
            m_info = png_create_info_struct(m_png);
            m_endInfo = png_create_info_struct(m_png);
        }
        if (m_png == nullptr || m_info == nullptr || m_endInfo == nullptr) {
            // A constructor cannot return a status, so the failure is kept here and makes Open and
            // ReadHeader return false.
            m_failed = true;
            return;
        }
        // Sizes are judged by the decoder's own limits on the header, not inside libpng.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_read_status_fn(m_png, nullptr);
    }

    ~PngReader() {
        qorHuxFree(m_row);
        // This frees both info structs too, and m_palette points into m_info, so the palette must
        // not be used after the reader is gone.
        if (m_png != nullptr) png_destroy_read_struct(&m_png, &m_info, &m_endInfo);
    }

    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Open(const ImageSource& source, int32_t offset) {
        if (m_failed || !m_input.OpenFile(source, offset)) return Fail();
        return SetInput();
    }
    bool Open(const void* data, int32_t size) {
        if (m_failed) return false;
        m_input.OpenMemory(data, size);
        return SetInput();
    }

    bool ReadHeader() {
        if (m_failed || !m_inputSet) return false;
        // The header can be read from the stream just once. Later calls answer from the stored
        // fields, which lets StartDecode call this again after Begin has done so.
        if (m_headerRead) return true;
        // Zero on the direct call, 1 when OnError jumps back here. A buffer set by a function that
        // has since returned cannot be jumped to, so the other library calls set it anew.
        if (qorHuxSetjmp(m_jump) != 0) return false;
        png_read_info(m_png, m_info);
        png_uint_32 width = 0, height = 0;
        int compression = 0, filter = 0;
        png_get_IHDR(m_png, m_info, &width, &height, &m_bitDepth, &m_colourType, &m_interlace,
                     &compression, &filter);
        m_width = width;
        m_height = height;
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(m_png, m_info, &palette, &count) != 0) {
            // Borrowed from m_info, not copied.
            m_palette = palette;
            m_paletteCount = count;
        }
        m_headerRead = true;
        return true;
    }

    // Must run before StartRows, where libpng works out the row size with these transforms
    // included.
    void RequestTransforms(uint32_t flags) {
        if (flags & kUnpack) png_set_packing(m_png);
        // Pictures without alpha get an opaque one: the pixel 10, 20, 30 becomes 10, 20, 30, 255.
        if (flags & kFiller) png_set_filler(m_png, 255, PNG_FILLER_AFTER);
        if (flags & kStrip16) png_set_strip_16(m_png);
        if (flags & kGreyToRgb) png_set_gray_to_rgb(m_png);
        if (flags & kExpandGrey) png_set_expand_gray_1_2_4_to_8(m_png);
    }

    // Starts row reading: false when libpng fails or its rows would be longer than maxRowBytes.
    bool StartRows(int64_t maxRowBytes, int32_t* passes) {
        if (qorHuxSetjmp(m_jump) != 0) return false;
        *passes = png_set_interlace_handling(m_png);
        // Starts the rows as png_start_read_image does, and also brings the info's row size
        // up to date with the transforms, so the check below sees what a row will hold.
        png_read_update_info(m_png, m_info);
        // Callers pass the size of the buffer that rows go into, so a longer row is refused before
        // libpng can write past its end.
        return static_cast<int64_t>(png_get_rowbytes(m_png, m_info)) <= maxRowBytes;
    }

    // libpng writes only a partial last byte's own pixels: clear what it would leave.
    bool ReadRow(uint8_t* row, int64_t clear = 0) {
        // For example, 5 pixels of 2 bits fill 10 bits, so the low 6 bits of the second byte would
        // otherwise keep old contents.
        if (clear > 0) qorHuxMemset(row, 0, static_cast<int>(clear));
        if (qorHuxSetjmp(m_jump) != 0) return false;
        png_read_row(m_png, row, nullptr);
        return true;
    }

    bool ReadEnd() {
        if (qorHuxSetjmp(m_jump) != 0) return false;
        // Reads the chunks after the pixels, so damage near the end of the file can still fail the
        // decode.
        png_read_end(m_png, m_endInfo);
        return true;
    }

    // Transparency values of the palette, or 0.
    int32_t Transparency(png_bytep* values) {
        int count = 0;
        png_color_16p colour = nullptr;
        // When this returns 0 the caller must not read through values, which may not have been
        // set.
        if (!png_get_valid(m_png, m_info, PNG_INFO_tRNS) ||
            png_get_tRNS(m_png, m_info, values, &count, &colour) == 0) {
            return 0;
        }
        return count;
    }

    bool AllocateRow(int64_t bytes) {
        // Drops an earlier row first, so repeated calls do not leak. If the allocation fails m_row
        // is null, which the row methods of PngDecoder test for.
        qorHuxFree(m_row);
        m_row = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(bytes)));
        if (m_row != nullptr) return true;
        Image::SetLastError(ImageError::kAllocation);
        return false;
    }

    uint8_t* m_row = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_bitDepth = 0;
    int m_colourType = 0;
    int m_interlace = 0;
    png_colorp m_palette = nullptr;
    int32_t m_paletteCount = 0;

private:
    // libpng does not allow its error function to return, so control leaves by the jump, straight
    // to the last qorHuxSetjmp.
    [[noreturn]] static void OnError(png_structp png, png_const_charp) {
        auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
        qorHuxLongjmp(reader->m_jump, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnRead(png_structp png, png_bytep data, size_t length) {
        auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
        // libpng expects the full length. A short read, as in a truncated file, becomes a library
        // error and ends in OnError.
        if (!reader->m_input.ReadExactly(data, static_cast<int64_t>(length))) png_error(png, "Read Error");
    }

    bool SetInput() {
        png_set_read_fn(m_png, this, &PngReader::OnRead);
        m_inputSet = true;
        return true;
    }
    bool Fail() {
        m_failed = true;
        return false;
    }

    // Good only while the function that filled it is still running.
    QorHuxJmpBuf m_jump;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_infop m_endInfo = nullptr;
    bool m_failed = false;
    bool m_inputSet = false;
    bool m_headerRead = false;
    DecoderInput m_input;
};

// The most palette colours a palette picture of a depth may have; 0 for depths it cannot have.
int32_t MaxPaletteColours(int bitDepth) {
    switch (bitDepth) {
        case 1: return 2;
        case 2: return 4;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

// Holds what the query decided (m_flags, m_outputRowBytes, the decode path) and, on the row path,
// the open reader. Whole decodes use a local reader instead and leave m_reader alone.
class PngDecoder : public ImageDecoder {
public:
    PngDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}
    ~PngDecoder() override { Close(); }

    int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t, PlaneTable* pixels,
                            PlaneTable* palette, TextureFormat* format) override {
        if (format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        // Declared after the lock, so it is destroyed while the lock is still held.
        PngReader reader;
        return reader.Open(source, offset) && ChooseFormat(reader, pixels, palette, format);
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels,
                              PlaneTable* palette, TextureFormat* format) override {
        if (data == nullptr || size == 0 || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        PngReader reader;
        return reader.Open(data, size) && ChooseFormat(reader, pixels, palette, format);
    }

    int32_t BeginFromFile(const ImageSource& source, int32_t offset, int32_t) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        if (!NewReader()) return 0;
        // The query's reader is gone by now, so the source is opened and its header read again.
        return m_reader->Open(source, offset) && m_reader->ReadHeader();
    }

    int32_t BeginFromMemory(const void* data, int32_t size) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        if (!NewReader()) return 0;
        return m_reader->Open(data, size) && m_reader->ReadHeader();
    }

    int32_t StartDecode(PlaneTable* pixels, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        if (m_reader == nullptr || pixels == nullptr || pixels->PlaneCount() != 1) return 0;
        m_reader->RequestTransforms(m_flags);
        // Only the address is kept: the format must stay alive until FinishDecode has run or Close
        // has cleared the pointer.
        m_format = &format;
        if (!m_reader->ReadHeader()) return 0;
        // Rows come out as 8888, 4 bytes a pixel, so a picture 100 wide needs 400. The same number
        // sizes m_row and limits StartRows.
        const int64_t rowBytes = 4 * static_cast<int64_t>(m_reader->m_width);
        if (!m_reader->AllocateRow(rowBytes)) return 0;
        const ImageRect clip = format.clipRect;
        if (clip.width <= 0 || clip.height <= 0) return 0;
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == format.naturalWidth &&
                           clip.height == format.naturalHeight;
        *lineBytes = 4 * (whole ? static_cast<int32_t>(m_reader->m_width) : clip.width);
        *topDown = 1;
        int32_t passes = 0;
        // The pass count is not needed, since ChooseFormat selects the row path just for pictures
        // that are not interlaced, which have one pass.
        return m_reader->StartRows(rowBytes, &passes);
    }

    int32_t SupportsRows() override { return 1; }

    // libpng decodes full rows only, so the row goes to m_row first and the window is cut out of
    // it. The bounds are checked in 64 bits before anything is read, so a refused window does not
    // use up a row.
    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        if (m_reader == nullptr || m_reader->m_row == nullptr || window.clipX < 0 || window.clipWidth < 0 ||
            static_cast<int64_t>(window.clipX) + window.clipWidth > m_reader->m_width ||
            !m_reader->ReadRow(m_reader->m_row)) {
            return 0;
        }
        // With clipX 3 and clipWidth 5, this copies 20 bytes starting at byte 12.
        qorHuxMemcpy(buffer, m_reader->m_row + window.clipX * 4, window.clipWidth * 4);
        return 1;
    }

    int32_t SkipRow() override {
        // Rows of a PNG depend on the ones before them, so a skipped row must still be decoded.
        return m_reader != nullptr && m_reader->m_row != nullptr && m_reader->ReadRow(m_reader->m_row);
    }

    int32_t FinishDecode() override {
        if (m_reader == nullptr || m_reader->m_row == nullptr || m_format == nullptr) return 0;
        const ImageRect clip = m_format->clipRect;
        // libpng must have been given all its rows before the end is read, so the ones below the
        // clip are decoded and dropped. With a clip at y 10, 20 high, in a picture of 50 rows,
        // these are rows 30 to 49. The rows down to the clip's end must already have been read or
        // skipped.
        for (int64_t y = static_cast<int64_t>(clip.y) + clip.height; y < m_format->naturalHeight; ++y) {
            if (!m_reader->ReadRow(m_reader->m_row)) return 0;
        }
        return m_reader->ReadEnd();
    }

    // Can be called repeatedly, as the pointers are cleared; the destructor relies on this.
    int32_t Close() override {
        delete m_reader;
        m_reader = nullptr;
        m_format = nullptr;
        return 1;
    }

    int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                       const ImageSource& source, int32_t offset, int32_t, ImageCancelCallback cancel,
                       void* cookie) override {
        // Depends on an earlier query of the same picture by this object, for m_outputRowBytes
        // here and m_flags inside DecodeWhole.
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, m_outputRowBytes, [&](PlaneEntry& plane) {
            PngReader reader;
            return reader.Open(source, offset) && DecodeWhole(reader, plane, palette, *format, cancel, cookie);
        });
    }

    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                         const void* data, int32_t size, ImageCancelCallback cancel,
                         void* cookie) override {
        if (data == nullptr || size == 0) return 0;
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, m_outputRowBytes, [&](PlaneEntry& plane) {
            PngReader reader;
            return reader.Open(data, size) && DecodeWhole(reader, plane, palette, *format, cancel, cookie);
        });
    }

private:
    bool NewReader() {
        // Begin may follow a decode that was not closed, so a leftover reader is dropped first.
        delete m_reader;
        m_reader = new (std::nothrow) PngReader();
        return m_reader != nullptr;
    }

    bool ChooseFormat(PngReader& reader, PlaneTable* pixels, PlaneTable* palette, TextureFormat* format) {
        if (!reader.ReadHeader()) return false;
        if (!ImageLimits::SizeAllowed(reader.m_width, reader.m_height)) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        const int64_t width = reader.m_width;
        const bool interlaced = reader.m_interlace != PNG_INTERLACE_NONE;
        SetDecodedFormat(format, static_cast<int32_t>(reader.m_width), static_cast<int32_t>(reader.m_height),
                         ImageKind::kPng);
        // Starts from a fresh value, so no flag of an earlier picture carries over. 16-bit
        // channels are cut to their high byte.
        m_flags = reader.m_bitDepth == 16 ? uint32_t{kStrip16} : 0u;
        format->pixelFormat = PixelFormat::k8888;
        m_outputRowBytes = 4 * width;
        switch (reader.m_colourType) {
            case PNG_COLOR_TYPE_GRAY:
                // Small grey values are scaled to the full range, not just widened: 15 in 4 bits
                // becomes 255.
                if (reader.m_bitDepth < 8) m_flags |= kExpandGrey;
                m_flags |= kFiller | kGreyToRgb;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                // Grey with alpha already has its fourth channel, so no filler is asked for.
                m_flags |= kGreyToRgb;
                break;
            case PNG_COLOR_TYPE_RGB:
                m_flags |= kFiller;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                break;
            case PNG_COLOR_TYPE_PALETTE: {
                const int32_t most = MaxPaletteColours(reader.m_bitDepth);
                if (most == 0 || reader.m_paletteCount > most) {
                    Image::SetLastError(ImageError::kUnsupported);
                    return false;
                }
                if (reader.m_paletteCount == 0) return false;
                // 2- and 4-bit pictures become 4-bit indices, 1-bit and interlaced ones 8-bit.
                // Packed rows are cleared and rewritten whole, which would lose the pixels of
                // earlier interlace passes.
                const bool packed = !interlaced && (reader.m_bitDepth == 2 || reader.m_bitDepth == 4);
                if (!packed && reader.m_bitDepth < 8) m_flags |= kUnpack;
                format->pixelFormat = packed ? PixelFormat::kIndex4 : PixelFormat::kIndex8;
                // The table has the full size whatever the file's own colour count, so each
                // possible index has an entry; FillPalette fills the rest.
                format->paletteEntries = packed ? 16 : 256;
                format->paletteFormat = PixelFormat::k8888;
                // Rounded up to whole bytes: 5 packed pixels take 3.
                m_outputRowBytes = packed ? (width + 1) / 2 : width;
                break;
            }
            default:
                Image::SetLastError(ImageError::kUnsupported);
                return false;
        }
        // An interlaced row is not complete until the last pass, so it cannot be handed out one
        // row at a time.
        m_decodePath = format->pixelFormat == PixelFormat::k8888 && !interlaced ? DecodePath::kRows
                                                                                : DecodePath::kWhole;
        // SetDimensions refuses a table that still has entries, so the caller's tables must be new
        // or cleared.
        if (!pixels->SetDimensions(1, 1)) return false;
        if (format->paletteEntries > 0 && !palette->SetDimensions(1, 1)) return false;
        return true;
    }

    bool DecodeWhole(PngReader& reader, PlaneEntry& plane, PlaneTable* palette,
                     const TextureFormat& format, ImageCancelCallback cancel, void* cookie) {
        if (!reader.ReadHeader()) return false;
        // The plane was sized from the format, so a header that now gives another size must not be
        // decoded into it.
        if (reader.m_width != static_cast<uint32_t>(format.width) ||
            reader.m_height != static_cast<uint32_t>(format.height)) {
            return false;
        }
        const bool indexed = reader.m_colourType == PNG_COLOR_TYPE_PALETTE;
        if (indexed) {
            PlaneEntry* colours = palette == nullptr ? nullptr : palette->EntryAt(0);
            if (reader.m_paletteCount == 0 || colours == nullptr || colours->data == nullptr) return false;
            FillPalette(reader, static_cast<uint8_t*>(colours->data), format.paletteEntries);
        }
        reader.RequestTransforms(m_flags);
        const bool interlaced = reader.m_interlace != PNG_INTERLACE_NONE;
        const int depth = reader.m_bitDepth;
        // Non-interlaced 2- and 4-bit palette rows are repacked through a row of their own.
        const int64_t packedBytes = indexed && !interlaced && depth == 4   ? (format.width + 1) / 2
                                    : indexed && !interlaced && depth == 2 ? (format.width + 3) / 4
                                                                           : 0;
        // A 5-pixel row takes 3 bytes at 4 bits and 2 bytes at 2 bits.
        if (packedBytes > 0 && !reader.AllocateRow(packedBytes)) return false;
        const uint64_t pitch = format.RowBytes(0);
        int32_t passes = 0;
        // The limit is the size of the buffer libpng writes to: the reader's own row when
        // repacking, otherwise one row of the plane.
        if (!reader.StartRows(packedBytes > 0 ? packedBytes : static_cast<int64_t>(pitch), &passes)) return false;
        auto* base = static_cast<uint8_t*>(plane.data);
        // Interlaced pictures go over the same rows 7 times, each pass adding its pixels to those
        // already in the plane; others take one pass.
        for (int32_t pass = 0; pass < passes; ++pass) {
            for (int32_t y = 0; y < format.height; ++y) {
                // Asked before each row of each pass. On a stop, the rows written so far stay in
                // the plane.
                if (cancel != nullptr && cancel(cookie) != 0) {
                    Image::SetLastError(ImageError::kCancelled);
                    return false;
                }
                uint8_t* to = base + pitch * static_cast<uint64_t>(y);
                if (packedBytes == 0) {
                    if (!reader.ReadRow(to)) return false;
                    continue;
                }
                if (!reader.ReadRow(reader.m_row, packedBytes)) return false;
                if (depth == 4) {
                    for (int64_t k = 0; k < packedBytes; ++k) {
                        // PNG puts the first pixel in the high nibble and the output wants it in
                        // the low one: 0x12 becomes 0x21.
                        to[k] = static_cast<uint8_t>(reader.m_row[k] >> 4 | reader.m_row[k] << 4);
                    }
                } else {
                    RepackTwoBitRow(reader.m_row, format.width, to);
                }
            }
        }
        return reader.ReadEnd();
    }

    // Four 2-bit pixels (the first in the top bits) become two bytes of two pixels each, the
    // first in the low nibble.
    static void RepackTwoBitRow(const uint8_t* row, int32_t width, uint8_t* to) {
        for (int32_t x = 0; x < width; x += 4) {
            const uint8_t b = row[x / 4];
            // Byte 0x1B holds the pixels 0, 1, 2, 3 and becomes 0x10, 0x32.
            const uint8_t p0 = b >> 6, p1 = (b >> 4) & 3, p2 = (b >> 2) & 3, p3 = b & 3;
            to[x / 2] = static_cast<uint8_t>(p1 << 4 | p0);
            // The second byte exists only if the group has a third pixel. At width 5 the last
            // group has one pixel, and writing two bytes would exceed the row's 3.
            if (width - x > 2) to[x / 2 + 1] = static_cast<uint8_t>(p3 << 4 | p2);
        }
    }

    static void FillPalette(PngReader& reader, uint8_t* colours, int32_t entries) {
        for (int32_t i = 0; i < entries; ++i) {
            uint8_t* entry = colours + i * 4;
            if (i < reader.m_paletteCount) {
                entry[0] = reader.m_palette[i].red;
                entry[1] = reader.m_palette[i].green;
                entry[2] = reader.m_palette[i].blue;
            } else {
                // Entries past the file's colours become opaque black, so a pixel with too high an
                // index still finds a defined colour.
                entry[0] = entry[1] = entry[2] = 0;
            }
            entry[3] = 255;
        }
        png_bytep alphas = nullptr;
        const int32_t count = reader.Transparency(&alphas);
        // The file may give fewer alphas than colours: with 3 values, entries 0 to 2 change and
        // the rest stay at 255.
        for (int32_t j = 0; j < count && j < entries; ++j) colours[j * 4 + 3] = alphas[j];
    }

    uint32_t m_flags = 0;
    int64_t m_outputRowBytes = 0;
    PngReader* m_reader = nullptr;
    const TextureFormat* m_format = nullptr;
};

}  // namespace

// Null when memory runs out; otherwise the caller owns the decoder.
ImageDecoder* MakePngDecoder() { return new (std::nothrow) PngDecoder(); }
