// TIFF pictures through libtiff: palette pictures of 4 or 8 bits as indices with an 8888
// palette, every other picture libtiff can convert as 8888 through its RGBA readers. Stripped
// true-colour pictures go through the row driver strip by strip; the rest are decoded whole.
//
// libtiff reads through client procedures of our own, so it never touches the file system.
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "hux/Libc.h"
#include "hux/Stream.h"
#include "image/DecoderCommon.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"
#include "image/TiffPort.h"

namespace {

constexpr const char* kMemoryName = "Dummy Mem";
constexpr const char* kRowMemoryName = "Dummy";
constexpr const char* kFileName = "Dummy File";
// Read only, and never mapped: every byte comes through the read procedure.
constexpr const char* kReadMode = "rm";
constexpr toff_t kSeekFailed = static_cast<toff_t>(-1);
// libtiff's RGBA readers give up at the first failed read instead of delivering a partial picture.
constexpr int kStopOnError = 1;

int ClassLock() {
    static const int id = GraphicsLock::Create();
    return id;
}

bool Cancelled(ImageCancelCallback cancel, void* cookie) {
    if (cancel == nullptr || cancel(cookie) == 0) return false;
    Image::SetLastError(ImageError::kCancelled);
    return true;
}

// Working buffers come from libtiff's allocator, as the library's own do.
struct TiffFree {
    void operator()(void* p) const { _TIFFfree(p); }
};
template <typename T>
using TiffBuffer = std::unique_ptr<T[], TiffFree>;

template <typename T>
TiffBuffer<T> AllocateBuffer(uint64_t count) {
    void* p = count == 0 ? nullptr : _TIFFmalloc(static_cast<tmsize_t>(count * sizeof(T)));
    if (p == nullptr) Image::SetLastError(ImageError::kAllocation);
    return TiffBuffer<T>(static_cast<T*>(p));
}

// What one buffer of a picture may take: a band of its rows (a strip, a row of tiles) at its
// width, both to whole 16-pixel tiles, at sixteen bytes a pixel (eight 16-bit samples); never
// less than a 256 x 256 tile of such pixels, the tile most writers choose whatever the picture.
// Anything larger is asked for by the file's tags, not by the picture.
constexpr uint64_t kMaxPixelBytes = 16;
constexpr uint64_t kMinBufferBytes = 256 * 256 * kMaxPixelBytes;
constexpr uint64_t kTileGrain = 16;

uint64_t RoundToGrain(uint64_t n) { return (n + kTileGrain - 1) / kTileGrain * kTileGrain; }

uint64_t BufferLimit(uint32_t width, uint32_t height, uint64_t bandRows) {
    const uint64_t rows = RoundToGrain(bandRows < height ? bandRows : height);
    const uint64_t bytes = RoundToGrain(width) * rows * kMaxPixelBytes;
    return bytes < kMinBufferBytes ? kMinBufferBytes : bytes;
}

bool WithinLimit(int64_t bytes, uint64_t limit) { return bytes > 0 && static_cast<uint64_t>(bytes) <= limit; }

// libtiff's own buffers while decoding a picture of this size: a band as large as the picture,
// and the library's slack.
tmsize_t LibraryCap(uint32_t width, uint32_t height) {
    return static_cast<tmsize_t>(BufferLimit(width, height, height) + 4096);
}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// What libtiff reads: a file, with positions and size counted from the picture's start, or a
// block of memory. It must stay in place while a handle over it is open.
class TiffInput {
public:
    TiffInput() = default;
    TiffInput(const TiffInput&) = delete;
    TiffInput& operator=(const TiffInput&) = delete;

    // Error 5 or 6 when the file cannot be opened or positioned.
    bool OpenFile(const ImageSource& source, int32_t offset) {
        Close();
        return m_file.OpenFile(source, offset);
    }
    void OpenMemory(const void* data, int32_t size) {
        Close();
        m_data = static_cast<const uint8_t*>(data);
        m_size = size < 0 ? 0 : size;
        m_memory = true;
    }
    void Close() {
        m_file.Close();
        m_data = nullptr;
        m_size = 0;
        m_position = 0;
        m_memory = false;
    }

    // cap bounds each of libtiff's allocations (0: the bound of any allowed picture).
    TIFF* OpenHandle(const char* name, tmsize_t cap = 0) {
        return TiffPort::ClientOpen(name, kReadMode, this, OnRead, OnWrite, OnSeek, OnClose, OnSize,
                                    OnMap, OnUnmap, cap);
    }

private:
    static TiffInput& From(thandle_t handle) { return *static_cast<TiffInput*>(handle); }

    static tmsize_t OnRead(thandle_t handle, void* buffer, tmsize_t count) {
        TiffInput& in = From(handle);
        if (count <= 0) return 0;
        if (!in.m_memory) return in.m_file.Read(buffer, count);
        const int64_t left = in.m_size - in.m_position;
        const int64_t n = count < left ? count : left;
        if (n <= 0) return 0;
        std::memcpy(buffer, in.m_data + in.m_position, static_cast<size_t>(n));
        in.m_position += n;
        return n;
    }

    static tmsize_t OnWrite(thandle_t, void*, tmsize_t) { return 0; }

    // libtiff passes backward offsets as large unsigned values; the answer is the new position.
    static toff_t OnSeek(thandle_t handle, toff_t offset, int origin) {
        TiffInput& in = From(handle);
        const auto delta = static_cast<int64_t>(offset);
        if (!in.m_memory) {
            if (delta < INT32_MIN || delta > INT32_MAX || in.m_file.Seek(delta, origin) != 0) return kSeekFailed;
            const int32_t at = qorHuxFtell(in.m_file.Stream());
            return at < in.m_file.Base() ? kSeekFailed : static_cast<toff_t>(at - in.m_file.Base());
        }
        int64_t target = 0;
        switch (origin) {
            case SEEK_SET: target = delta; break;
            case SEEK_CUR:
                if (__builtin_add_overflow(in.m_position, delta, &target)) return kSeekFailed;
                break;
            case SEEK_END:
                if (delta > 0) return kSeekFailed;
                target = in.m_size + delta;
                break;
            default: return kSeekFailed;
        }
        if (target < 0 || target > in.m_size) return kSeekFailed;
        in.m_position = target;
        return static_cast<toff_t>(target);
    }

    // The decoder closes its input itself.
    static int OnClose(thandle_t) { return 0; }

    static toff_t OnSize(thandle_t handle) {
        TiffInput& in = From(handle);
        if (in.m_memory) return static_cast<toff_t>(in.m_size);
        FileStream* stream = in.m_file.Stream();
        if (stream == nullptr || qorHuxFseek(stream, 0, SEEK_END) != 0) return 0;
        const int32_t end = qorHuxFtell(stream);
        qorHuxFseek(stream, in.m_file.Base(), SEEK_SET);
        return end > in.m_file.Base() ? static_cast<toff_t>(end - in.m_file.Base()) : 0;
    }

    static int OnMap(thandle_t, void**, toff_t*) { return 0; }
    static void OnUnmap(thandle_t, void*, toff_t) {}

    DecoderInput m_file;
    const uint8_t* m_data = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
    bool m_memory = false;
};

// The tags a decode depends on, as the open handle reports them.
struct TiffHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
};

// What the pixels become.
struct TiffLayout {
    int32_t pixelFormat = PixelFormat::k8888;
    int32_t paletteEntries = 0;
    int64_t rowBytes = 0;
};

bool Refuse() {
    Image::SetLastError(ImageError::kUnsupported);
    return false;
}

// False with error 2 for pictures refused by kind or size, without a code when a tag is missing.
bool ReadHeader(TIFF* tif, TiffHeader* h, TiffLayout* layout) {
    uint16_t compression = 0;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) != 1 || compression == COMPRESSION_OJPEG) {
        return Refuse();
    }
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &h->bits) != 1 || h->bits < 1 || h->bits > 16 ||
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &h->samples) != 1 || h->samples == 0 ||
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &h->width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h->height) != 1) {
        return false;
    }
    if (!ImageLimits::SizeAllowed(h->width, h->height)) return Refuse();
    h->tiled = TIFFIsTiled(tif) != 0;
    if (h->tiled) {
        // A tile beyond the pixel limit would need a raster larger than any allowed picture.
        if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &h->tileWidth) != 1 ||
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &h->tileLength) != 1 || h->tileWidth == 0 ||
            h->tileLength == 0 || uint64_t{h->tileWidth} * h->tileLength > ImageLimits::kMaxPixels) {
            return Refuse();
        }
    }
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &h->photometric) != 1) return false;
    switch (h->photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_MASK:
        case PHOTOMETRIC_SEPARATED:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV:
            *layout = {PixelFormat::k8888, 0, 4 * int64_t{h->width}};
            return true;
        case PHOTOMETRIC_PALETTE:
            if (h->bits == 4) {
                *layout = {PixelFormat::kIndex4, 16, (int64_t{h->width} + 1) / 2};
                return true;
            }
            if (h->bits == 8) {
                *layout = {PixelFormat::kIndex8, 256, int64_t{h->width}};
                return true;
            }
            return Refuse();
        default:
            return Refuse();
    }
}

uint64_t BufferLimit(const TiffHeader& h, uint64_t bandRows) { return BufferLimit(h.width, h.height, bandRows); }

// The samples a 4-bit palette row may hold, as its rows are read.
bool PaletteSamplesServed(const TiffHeader& h) {
    return h.bits != 4 || h.samples == 1 || h.samples == 3 || h.samples == 4;
}

// Raster words hold R in the low byte, then G, B and A.
void WriteRgba(const uint32_t* words, int64_t count, uint8_t* to) {
    for (int64_t i = 0; i < count; ++i, to += 4) {
        const uint32_t w = words[i];
        to[0] = static_cast<uint8_t>(TIFFGetR(w));
        to[1] = static_cast<uint8_t>(TIFFGetG(w));
        to[2] = static_cast<uint8_t>(TIFFGetB(w));
        to[3] = static_cast<uint8_t>(TIFFGetA(w));
    }
}

// A 4-bit row keeps its first pixel in the low nibble.
void CopyIndices(const uint8_t* from, int64_t count, int32_t bits, uint8_t* to) {
    if (bits == 8) {
        std::memcpy(to, from, static_cast<size_t>(count));
        return;
    }
    for (int64_t i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] >> 4 | from[i] << 4);
}

// Rows of a stripped picture, top-down, through libtiff's RGBA strip reader. Each strip's raster
// holds its rows bottom-up, a last partial strip only the rows it has.
class StripReader {
public:
    // False when rows per strip are missing or zero, error 8 when the raster cannot be had.
    bool Start(TIFF* tif, uint32_t width, uint32_t height) {
        m_raster.reset();
        uint32_t rowsPerStrip = 0;
        if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1 || rowsPerStrip == 0) return false;
        if (rowsPerStrip > height) {
            rowsPerStrip = height;
            if (TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1) return false;
        }
        // The strip libtiff decodes before converting it must be one of the picture's bands.
        if (!WithinLimit(TIFFStripSize(tif), BufferLimit(width, height, rowsPerStrip))) return false;
        m_tif = tif;
        m_width = width;
        m_rowsPerStrip = rowsPerStrip;
        m_strips = (height + rowsPerStrip - 1) / rowsPerStrip;
        m_rowsInLastStrip = height % rowsPerStrip;
        m_nextStrip = 0;
        m_rowsLeft = 0;
        m_raster = AllocateBuffer<uint32_t>(uint64_t{rowsPerStrip} * width);
        return m_raster != nullptr;
    }

    bool NeedsStrip() const { return m_rowsLeft == 0; }

    // The next row; a new strip is decoded only when it reaches row decodeFrom, else it is
    // counted and its rows are not the picture's. Null when the strips are done or a read fails.
    const uint32_t* Next(int64_t decodeFrom = 0) {
        if (m_raster == nullptr) return nullptr;
        if (m_rowsLeft == 0) {
            if (m_nextStrip >= m_strips) return nullptr;
            const bool last = m_nextStrip == m_strips - 1;
            const uint32_t top = m_nextStrip * m_rowsPerStrip;
            if (decodeFrom < int64_t{top} + m_rowsPerStrip &&
                TIFFReadRGBAStripExt(m_tif, top, m_raster.get(), kStopOnError) != 1) {
                return nullptr;
            }
            m_rowsLeft = last && m_rowsInLastStrip != 0 ? m_rowsInLastStrip : m_rowsPerStrip;
            ++m_nextStrip;
        }
        --m_rowsLeft;
        return m_raster.get() + uint64_t{m_rowsLeft} * m_width;
    }

    uint32_t Width() const { return m_width; }
    void Reset() { m_raster.reset(); }

private:
    TIFF* m_tif = nullptr;
    TiffBuffer<uint32_t> m_raster;
    uint32_t m_width = 0;
    uint32_t m_rowsPerStrip = 0;
    uint32_t m_strips = 0;
    uint32_t m_nextStrip = 0;
    uint32_t m_rowsLeft = 0;
    uint32_t m_rowsInLastStrip = 0;
};

// One whole decode: the open handle, the checked destination and the cancel callback.
struct WholeDecode {
    TIFF* tif;
    const TiffHeader& header;
    const TiffLayout& layout;
    uint8_t* base;
    uint64_t pitch;
    ImageCancelCallback cancel;
    void* cookie;

    uint8_t* Row(uint32_t y) const { return base + pitch * y; }

    // A map of 8-bit values never holds 256 or more; one such entry means 16-bit values.
    bool FillPalette(uint8_t* colours) const {
        uint16_t* maps[3] = {nullptr, nullptr, nullptr};
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &maps[0], &maps[1], &maps[2]) != 1 || maps[0] == nullptr ||
            maps[1] == nullptr || maps[2] == nullptr) {
            return false;
        }
        const int32_t entries = layout.paletteEntries;
        bool wide = false;
        for (const uint16_t* map : maps) {
            for (int32_t i = 0; i < entries; ++i) wide = wide || map[i] >= 256;
        }
        for (int32_t i = 0; i < entries; ++i) {
            for (int32_t c = 0; c < 3; ++c) {
                colours[i * 4 + c] = static_cast<uint8_t>(wide ? maps[c][i] >> 8 : maps[c][i] & 0xFF);
            }
            colours[i * 4 + 3] = 255;
        }
        return true;
    }

    // Each row is read whole, whatever its samples, and its first sample's indices are copied.
    bool PaletteStrips() const {
        if (!PaletteSamplesServed(header)) return false;
        const tmsize_t scanline = TIFFScanlineSize(tif);
        if (!WithinLimit(scanline, BufferLimit(header, 1))) return false;
        TiffBuffer<uint8_t> row = AllocateBuffer<uint8_t>(static_cast<uint64_t>(scanline));
        if (row == nullptr) return false;
        const int64_t copy = layout.rowBytes < scanline ? layout.rowBytes : scanline;
        for (uint32_t y = 0; y < header.height; ++y) {
            if (Cancelled(cancel, cookie)) return false;
            if (TIFFReadScanline(tif, row.get(), y, 0) < 0) return false;
            CopyIndices(row.get(), copy, header.bits, Row(y));
            std::memset(Row(y) + copy, 0, static_cast<size_t>(layout.rowBytes - copy));
        }
        return true;
    }

    bool PaletteTiles() const {
        const tmsize_t tileBytes = TIFFTileSize(tif);
        const tmsize_t tileRowBytes = TIFFTileRowSize(tif);
        // A 4-bit tile must start on a whole byte of the row.
        if (!PaletteSamplesServed(header) || !WithinLimit(tileBytes, BufferLimit(header, header.tileLength)) ||
            tileRowBytes <= 0 || (header.bits == 4 && header.tileWidth % 2 != 0)) {
            return false;
        }
        TiffBuffer<uint8_t> tile = AllocateBuffer<uint8_t>(static_cast<uint64_t>(tileBytes));
        if (tile == nullptr) return false;
        const int64_t sampleRowBytes = (int64_t{header.tileWidth} * header.bits + 7) / 8;
        for (uint32_t ty = 0; ty < header.height; ty += header.tileLength) {
            const uint32_t rows = header.height - ty < header.tileLength ? header.height - ty : header.tileLength;
            if (int64_t{rows} * tileRowBytes > tileBytes) return false;
            for (uint32_t tx = 0; tx < header.width; tx += header.tileWidth) {
                if (Cancelled(cancel, cookie)) return false;
                if (TIFFReadTile(tif, tile.get(), tx, ty, 0, 0) < 0) return false;
                const int64_t at = int64_t{tx} * header.bits / 8;
                int64_t copy = layout.rowBytes - at;
                if (copy > sampleRowBytes) copy = sampleRowBytes;
                if (copy > tileRowBytes) copy = tileRowBytes;
                for (uint32_t k = 0; k < rows; ++k) {
                    CopyIndices(tile.get() + k * tileRowBytes, copy, header.bits, Row(ty + k) + at);
                }
            }
        }
        return true;
    }

    bool RgbaStrips() const {
        StripReader strips;
        if (!strips.Start(tif, header.width, header.height)) return false;
        for (uint32_t y = 0; y < header.height; ++y) {
            if (strips.NeedsStrip() && Cancelled(cancel, cookie)) return false;
            const uint32_t* row = strips.Next();
            if (row == nullptr) return false;
            WriteRgba(row, header.width, Row(y));
        }
        return true;
    }

    // Each tile's raster holds its rows bottom-up at the full tile size, edge tiles included.
    bool RgbaTiles() const {
        const uint32_t tw = header.tileWidth;
        const uint32_t tl = header.tileLength;
        // Both the raster and the tile libtiff decodes before converting it.
        const uint64_t limit = BufferLimit(header, tl);
        if (uint64_t{tw} * tl * 4 > limit || !WithinLimit(TIFFTileSize(tif), limit)) return false;
        TiffBuffer<uint32_t> raster = AllocateBuffer<uint32_t>(uint64_t{tw} * tl);
        if (raster == nullptr) return false;
        for (uint32_t ty = 0; ty < header.height; ty += tl) {
            const uint32_t rows = header.height - ty < tl ? header.height - ty : tl;
            for (uint32_t tx = 0; tx < header.width; tx += tw) {
                if (Cancelled(cancel, cookie)) return false;
                if (TIFFReadRGBATileExt(tif, tx, ty, raster.get(), kStopOnError) != 1) return false;
                const uint32_t columns = header.width - tx < tw ? header.width - tx : tw;
                for (uint32_t k = 0; k < rows; ++k) {
                    WriteRgba(raster.get() + uint64_t{tl - 1 - k} * tw, columns, Row(ty + k) + uint64_t{tx} * 4);
                }
            }
        }
        return true;
    }
};

class TiffDecoder : public ImageDecoder {
public:
    TiffDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}
    ~TiffDecoder() override { Close(); }

    int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t, PlaneTable* pixels,
                            PlaneTable* palette, TextureFormat* format) override {
        if (format == nullptr || pixels == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        TiffInput input;
        if (!input.OpenFile(source, offset)) return 0;
        return Finish(FillHeader(input, kFileName, pixels, palette, format));
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels, PlaneTable* palette,
                              TextureFormat* format) override {
        if (data == nullptr || size <= 0 || format == nullptr || pixels == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        TiffInput input;
        input.OpenMemory(data, size);
        return Finish(FillHeader(input, kMemoryName, pixels, palette, format));
    }

    int32_t BeginFromFile(const ImageSource& source, int32_t offset, int32_t) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        Close();
        if (!m_input.OpenFile(source, offset)) return 0;
        m_tif.reset(m_input.OpenHandle(kFileName, m_libraryCap));
        if (m_tif == nullptr) m_input.Close();
        return m_tif != nullptr;
    }

    int32_t BeginFromMemory(const void* data, int32_t size) override {
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        Close();
        m_input.OpenMemory(data, size);
        m_tif.reset(m_input.OpenHandle(kRowMemoryName, m_libraryCap));
        return m_tif != nullptr;
    }

    int32_t StartDecode(PlaneTable* pixels, const TextureFormat& format, int32_t* lineBytes,
                        uint8_t* topDown) override {
        if (m_tif == nullptr || pixels == nullptr || pixels->PlaneCount() != 1) return 0;
        uint32_t width = 0;
        uint32_t height = 0;
        if (TIFFGetField(m_tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(m_tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
            width != static_cast<uint32_t>(format.naturalWidth) ||
            height != static_cast<uint32_t>(format.naturalHeight) || !ImageLimits::SizeAllowed(width, height) ||
            !m_strips.Start(m_tif.get(), width, height)) {
            return 0;
        }
        const ImageRect clip = format.clipRect;
        if (clip.width <= 0 || clip.height <= 0) return 0;
        const bool whole = clip.x == 0 && clip.y == 0 && clip.width == format.naturalWidth &&
                           clip.height == format.naturalHeight;
        *lineBytes = 4 * (whole ? static_cast<int32_t>(width) : clip.width);
        *topDown = 1;
        m_clipTop = clip.y;
        return 1;
    }

    int32_t SupportsRows() override { return 1; }

    int32_t ReadRow(uint8_t* buffer, const RowWindow& window) override {
        if (window.clipX < 0 || window.clipWidth < 0 ||
            int64_t{window.clipX} + window.clipWidth > m_strips.Width()) {
            return 0;
        }
        const uint32_t* row = m_strips.Next();
        if (row == nullptr) return 0;
        WriteRgba(row + window.clipX, window.clipWidth, buffer);
        return 1;
    }

    int32_t SkipRow() override { return m_strips.Next(m_clipTop) != nullptr; }

    int32_t FinishDecode() override { return 1; }

    int32_t Close() override {
        m_tif.reset();
        m_strips.Reset();
        m_input.Close();
        return 1;
    }

    int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                       const ImageSource& source, int32_t offset, int32_t, ImageCancelCallback cancel,
                       void* cookie) override {
        if (pixels == nullptr || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        PlaneEntry* plane = WholeDecodeTarget(pixels, palette, *format, m_outputRowBytes);
        if (plane == nullptr) return 0;
        TiffInput input;
        if (!input.OpenFile(source, offset)) return 0;
        return Finish(DecodeWhole(input, kFileName, *plane, palette, *format, cancel, cookie));
    }

    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, const void* data,
                         int32_t size, ImageCancelCallback cancel, void* cookie) override {
        if (pixels == nullptr || format == nullptr || data == nullptr || size <= 0) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        PlaneEntry* plane = WholeDecodeTarget(pixels, palette, *format, m_outputRowBytes);
        if (plane == nullptr) return 0;
        TiffInput input;
        input.OpenMemory(data, size);
        return Finish(DecodeWhole(input, kMemoryName, *plane, palette, *format, cancel, cookie));
    }

private:
    // A failure that set no code of its own is the library's.
    static int32_t Finish(bool ok) {
        if (!ok) Image::SetLastErrorIfUnset(ImageError::kLibrary);
        return ok ? 1 : 0;
    }

    bool FillHeader(TiffInput& input, const char* name, PlaneTable* pixels, PlaneTable* palette,
                    TextureFormat* format) {
        const TiffHandle tif(input.OpenHandle(name));
        TiffHeader h;
        TiffLayout layout;
        if (tif == nullptr || !ReadHeader(tif.get(), &h, &layout)) return false;
        SetDecodedFormat(format, static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), ImageKind::kTiff);
        format->pixelFormat = layout.pixelFormat;
        format->paletteEntries = layout.paletteEntries;
        format->paletteFormat = layout.paletteEntries > 0 ? PixelFormat::k8888 : PixelFormat::kNone;
        m_outputRowBytes = layout.rowBytes;
        m_libraryCap = LibraryCap(h.width, h.height);
        m_decodePath = layout.paletteEntries > 0 || h.tiled || layout.pixelFormat != PixelFormat::k8888
                           ? DecodePath::kWhole
                           : DecodePath::kRows;
        if (!pixels->SetDimensions(1, 1)) return false;
        return layout.paletteEntries == 0 || (palette != nullptr && palette->SetDimensions(1, 1));
    }

    // The picture must still be the one the format describes, and fit the plane at its pitch.
    static bool DecodeWhole(TiffInput& input, const char* name, PlaneEntry& plane, PlaneTable* palette,
                            const TextureFormat& format, ImageCancelCallback cancel, void* cookie) {
        if (format.width <= 0 || format.height <= 0) return false;
        const TiffHandle tif(input.OpenHandle(
            name, LibraryCap(static_cast<uint32_t>(format.width), static_cast<uint32_t>(format.height))));
        TiffHeader h;
        TiffLayout layout;
        if (tif == nullptr || !ReadHeader(tif.get(), &h, &layout)) return false;
        const uint64_t pitch = format.RowBytes(0);
        if (h.width != static_cast<uint32_t>(format.width) || h.height != static_cast<uint32_t>(format.height) ||
            layout.pixelFormat != format.pixelFormat || pitch < static_cast<uint64_t>(layout.rowBytes) ||
            plane.size < pitch * (h.height - 1) + static_cast<uint64_t>(layout.rowBytes)) {
            return false;
        }
        const WholeDecode decode{tif.get(), h, layout, static_cast<uint8_t*>(plane.data), pitch, cancel, cookie};
        if (layout.paletteEntries == 0) return h.tiled ? decode.RgbaTiles() : decode.RgbaStrips();
        const PlaneEntry* colours = palette == nullptr ? nullptr : palette->EntryAt(0);
        if (colours == nullptr || colours->data == nullptr ||
            colours->size < static_cast<uint64_t>(layout.paletteEntries) * 4 ||
            !decode.FillPalette(static_cast<uint8_t*>(colours->data))) {
            return false;
        }
        return h.tiled ? decode.PaletteTiles() : decode.PaletteStrips();
    }

    int64_t m_outputRowBytes = 0;
    tmsize_t m_libraryCap = 0;
    TiffInput m_input;
    TiffHandle m_tif;
    StripReader m_strips;
    int64_t m_clipTop = 0;
};

}  // namespace

ImageDecoder* MakeTiffDecoder() { return new (std::nothrow) TiffDecoder(); }
