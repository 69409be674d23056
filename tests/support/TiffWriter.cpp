/*
 * Encodes and decodes TIFF pictures wholly in memory by giving libtiff a MemoryFile in place of a
 * file on disk. Encode sets the tags, hands the packed rows over as scanlines or cut into tiles,
 * and takes the bytes once libtiff has closed the file. ReadRgba runs the same client procedures
 * over existing bytes to get a reference decode. PatchTag works on the finished bytes without
 * libtiff, so it can store values the encoder would not write.
 */
#include "support/TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace TiffWriter {

namespace {

// A growing file in memory under libtiff's client procedures.
struct MemoryFile {
    Bytes data;
    // May lie past the end of data after a seek; Read and Write both allow for that.
    uint64_t position = 0;
};

MemoryFile& From(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& f = From(handle);
    // The position is clamped to the size first, since the unsigned subtraction would wrap
    // otherwise: with 10 bytes and position 12 it leaves 0 to read, not a huge count.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f.data.size() - std::min<uint64_t>(f.position, f.data.size()));
    if (n > 0) std::memcpy(buffer, f.data.data() + f.position, n);
    f.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& f = From(handle);
    const uint64_t end = f.position + static_cast<uint64_t>(size);
    // Growing to the end of the write also fills any gap left by a seek past the old end with
    // zeros. Writes inside the file overwrite in place, as when libtiff goes back to patch the
    // header.
    if (end > f.data.size()) f.data.resize(end);
    std::memcpy(f.data.data() + f.position, buffer, static_cast<size_t>(size));
    f.position = end;
    return size;
}

toff_t Seek(thandle_t handle, toff_t offset, int origin) {
    MemoryFile& f = From(handle);
    // toff_t is unsigned, so a backward seek arrives as a huge number; the signed cast brings back
    // the negative step.
    const auto delta = static_cast<int64_t>(offset);
    const int64_t base = origin == SEEK_CUR ? static_cast<int64_t>(f.position)
                         : origin == SEEK_END ? static_cast<int64_t>(f.data.size())
                                              : 0;
    if (base + delta < 0) return static_cast<toff_t>(-1);
    f.position = static_cast<uint64_t>(base + delta);
    return f.position;
}

// Nothing to release: the MemoryFile belongs to the function that opened the TIFF and is read
// after the close.
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return From(handle).data.size(); }
// Answering 0 says that mapping is not available, so libtiff goes through Read instead.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

bool WriteStrips(TIFF* tif, const Tiff& t) {
    Bytes row(t.RowBytes());
    for (uint32_t y = 0; y < t.height; ++y) {
        // Each row is copied out because TIFFWriteScanline takes a non-const buffer and may change
        // it while encoding.
        std::copy_n(t.pixels.begin() + static_cast<std::ptrdiff_t>(y * t.RowBytes()), row.size(), row.begin());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
    }
    return true;
}

// Edge tiles are padded with zeros.
bool WriteTiles(TIFF* tif, const Tiff& t) {
    const uint32_t tileRowBytes = (t.tileWidth * t.bits * t.samples + 7) / 8;
    const uint32_t pixelBits = t.bits * t.samples;
    for (uint32_t ty = 0; ty < t.height; ty += t.tileLength) {
        for (uint32_t tx = 0; tx < t.width; tx += t.tileWidth) {
            // libtiff expects a full tile even at the right and bottom edges, so the buffer has
            // the full size and only the part inside the picture is copied over the zeros.
            Bytes tile(static_cast<size_t>(tileRowBytes) * t.tileLength, 0);
            const uint32_t columns = std::min(t.tileWidth, t.width - tx);
            const uint32_t bytes = (columns * pixelBits + 7) / 8;
            for (uint32_t k = 0; k < t.tileLength && ty + k < t.height; ++k) {
                // Tile widths are multiples of 16, so tx * pixelBits is a whole number of bytes.
                // For a 1-bit picture 20 wide with tiles of 16, the second tile starts at byte 2
                // of each 3-byte row and takes 1 byte for its 4 columns.
                const size_t from = (ty + k) * t.RowBytes() + tx * pixelBits / 8;
                std::copy_n(t.pixels.begin() + static_cast<std::ptrdiff_t>(from), bytes, tile.begin() + k * tileRowBytes);
            }
            if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
        }
    }
    return true;
}

}  // namespace

Bytes Encode(const Tiff& t) {
    // Both writers copy rows without checking bounds, so too few pixels are turned away here;
    // surplus ones are ignored.
    if (t.pixels.size() < static_cast<size_t>(t.RowBytes()) * t.height) return {};
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("writer", "w", &file, Read, Write, Seek, Close, Size, Map, Unmap);
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (t.samples == 4 && t.photometric == PHOTOMETRIC_RGB) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    if (!t.colourMap.empty()) {
        // libtiff wants three separate arrays: 768 entries give n = 256, with green at 256 and
        // blue at 512.
        const size_t n = t.colourMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, t.colourMap.data(), t.colourMap.data() + n, t.colourMap.data() + 2 * n);
    }
    bool ok;
    if (t.tileWidth != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tileLength);
        ok = WriteTiles(tif, t);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip == 0 ? t.height : t.rowsPerStrip);
        ok = WriteStrips(tif, t);
    }
    // Closing flushes the pending data and writes the directory, so file.data is complete only
    // after this.
    TIFFClose(tif);
    return ok ? file.data : Bytes{};
}

Bytes ReadRgba(const Bytes& data) {
    MemoryFile file{data, 0};
    // The m in the mode turns off memory mapping, so the bytes come through Read.
    TIFF* tif = TIFFClientOpen("oracle", "rm", &file, Read, Write, Seek, Close, Size, Map, Unmap);
    if (tif == nullptr) return {};
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    Bytes out;
    if (TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) == 1) {
        for (uint32_t w : raster) {
            out.insert(out.end(), {static_cast<uint8_t>(TIFFGetR(w)), static_cast<uint8_t>(TIFFGetG(w)),
                                   static_cast<uint8_t>(TIFFGetB(w)), static_cast<uint8_t>(TIFFGetA(w))});
        }
    }
    TIFFClose(tif);
    return out;
}

// Walks the 12-byte entries of the first directory: tag, type, count, then a four-byte value field
// at offset 8. Only that field changes; where the values do not fit in it, it holds their offset,
// and the offset is what gets replaced.
bool PatchTag(Bytes& file, uint16_t tag, uint32_t value) {
    auto le16 = [&](size_t at) { return static_cast<uint32_t>(file[at] | file[at + 1] << 8); };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (file.size() < 8 || file[0] != 'I') return false;
    const size_t ifd = le32(4);
    if (ifd + 2 > file.size()) return false;
    const uint32_t count = le16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > file.size()) return false;
        if (le16(entry) != tag) continue;
        const uint32_t type = le16(entry + 2);
        const int bytes = type == TIFF_SHORT ? 2 : 4;
        // A SHORT sits in the first two bytes and the rest are cleared: 300 becomes 2C 01 00 00.
        // Other types get all four bytes.
        for (int b = 0; b < 4; ++b) file[entry + 8 + b] = b < bytes ? static_cast<uint8_t>(value >> (8 * b)) : 0;
        return true;
    }
    return false;
}

}  // namespace TiffWriter
