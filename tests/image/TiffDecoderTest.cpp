/*
 * Writes TIFF files at test time, some with tags patched to bad values, and checks what the
 * decoder makes of them. True-colour results are compared with libtiff's own RGBA output, palette
 * results with the indices and colour map that went into the file. Most tests go through
 * DecodeTiff, which uses Image as a caller would; a few drive an ImageDecoder directly and then
 * have to call GetInfoFromMemory before sizing the planes and decoding. The last image error
 * outlives a decode, so DecodeTiff clears it first. The final test reads and writes through
 * TiffPort instead of the image classes.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "hux/Image.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "image/ImageDecoder.h"
#include "image/TiffPort.h"
#include "support/AllocationWatch.h"
#include "support/TestEnv.h"
#include "support/TiffWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TiffWriter::Tiff;

// Describes an uncompressed-looking raw picture with a byte pattern, and adds a colour map when
// the photometric asks for one. Strip rows, tile sizes and compression are left for the tests to
// set.
Tiff Picture(uint32_t width, uint32_t height, uint16_t photometric, uint16_t bits, uint16_t samples) {
    Tiff t;
    t.width = width;
    t.height = height;
    t.photometric = photometric;
    t.bits = bits;
    t.samples = samples;
    // RowBytes works from the fields of t, so they have to be set before this.
    t.pixels.resize(static_cast<size_t>(t.RowBytes()) * height);
    // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 11, byte 256 is
    // 47. Misplaced rows or tiles therefore differ from the right ones.
    for (size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<uint8_t>(i * 37 + i / 7 + 11);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The map is stored by channel: n reds, then n greens, then n blues. Four bits give n = 16
        // and 48 values.
        const size_t n = size_t{1} << bits;
        t.colourMap.resize(3 * n);
        // Spreads the values over 16 bits, so that the map is taken as a wide one. Value 1 is
        // 0x3779, which decodes to 0x37.
        for (size_t i = 0; i < 3 * n; ++i) t.colourMap[i] = static_cast<uint16_t>((i * 2654435761u) >> 8);
    }
    return t;
}

// Works on its own copy, so a picture can be wrapped in place inside a case table.
Tiff Tiled(Tiff t, uint32_t tileWidth, uint32_t tileLength) {
    t.tileWidth = tileWidth;
    t.tileLength = tileLength;
    return t;
}

// Holds copies of the planes, so a result stays usable after its image is deleted.
struct TiffDecoded {
    int32_t error = 0;
    TextureFormat format;
    Bytes pixels;
    Bytes palette;
};

// A plane without data becomes an empty vector, which is how the tests recognise a decode that
// produced nothing.
Bytes Copy(const PlaneEntry& plane) {
    if (plane.data == nullptr) return {};
    const auto* p = static_cast<const uint8_t*>(plane.data);
    return Bytes(p, p + plane.size);
}

// Runs one decode from creation to deletion and gathers the outcome. A clip of width 0 means the
// whole picture. If the image cannot be created, only the error is filled in.
TiffDecoded DecodeTiff(const Bytes& file, ImageRect clip = {0, 0, 0, 0}, ImageCancelCallback cancel = nullptr) {
    TiffDecoded out;
    // Without this an error left by an earlier decode would be reported for a file that decodes
    // well.
    Image::SetLastError(ImageError::kOk);
    Image* image = Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
    if (image == nullptr) {
        out.error = Image::GetLastError();
        return out;
    }
    if (clip.width > 0) {
        image->SetClipRect(clip);
        // The decode size equals the clip, so the window comes out pixel for pixel and can be
        // compared with a crop.
        image->SetDecodeSize({clip.width, clip.height}, 0);
    }
    // The clip, size and callback have to be set before the planes are asked for, since they
    // decide what those calls return.
    image->SetCancelCallback(cancel, nullptr);
    out.pixels = Copy(image->GetPixels(1));
    out.palette = Copy(image->GetPalette(1));
    out.format = image->m_format;
    // Read after both planes, so that an error raised while getting either one is seen.
    out.error = Image::GetLastError();
    delete image;
    return out;
}

// The header's decode path, through the decoder itself.
int32_t PathOf(const Bytes& file) {
    ImageDecoder* decoder = CreateImageDecoder(file.data(), static_cast<int32_t>(file.size()), ImageKind::kTiff);
    // A result of 0 stands for failure here and below; the callers expect 1 for true-colour strips
    // and 2 for tiles.
    if (decoder == nullptr) return 0;
    PlaneTable pixels;
    PlaneTable palette;
    TextureFormat format;
    // The path is read only after the header has been accepted, since that call settles it for
    // this file.
    const int32_t path = decoder->GetInfoFromMemory(file.data(), static_cast<int32_t>(file.size()), &pixels,
                                                    &palette, &format)
                             ? decoder->m_decodePath
                             : 0;
    delete decoder;
    return path;
}

// Cuts the expected window out of a full RGBA picture, four bytes a pixel. In a picture 11 wide, a
// clip at (2, 9) starts at byte (9 * 11 + 2) * 4 = 404.
Bytes Crop(const Bytes& rgba, uint32_t width, ImageRect r) {
    Bytes out;
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        const auto row = rgba.begin() + (static_cast<std::ptrdiff_t>(y) * width + r.x) * 4;
        out.insert(out.end(), row, row + r.width * 4);
    }
    return out;
}

// Accepts "II" with 42 in little-endian order and "MM" with 42 in big-endian order. Mixed letters
// fail, and so do three correct bytes, as the mark needs four.
TEST(TiffDecoder, ProbeNeedsEitherByteOrderHeader) {
    const struct {
        Bytes bytes;
        bool tiff;
    } cases[] = {{{0x49, 0x49, 0x2A, 0x00}, true},
                 {{0x4D, 0x4D, 0x00, 0x2A}, true},
                 {{0x49, 0x4D, 0x2A, 0x00}, false},
                 {{0x49, 0x49, 0x2A}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.tiff, ProbeImageKind(ImageKind::kTiff, c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
    }
}

// Several sizes leave partial blocks on purpose: 10 rows in strips of 8 end with a strip of 2, and
// 100 columns in tiles of 64 leave 36 for the second tile.
TEST(TiffDecoder, TrueColourPicturesEqualLibtiffsOwnDecode) {
    const struct Case {
        const char* name;
        Tiff tiff;
        uint32_t rowsPerStrip;
        uint16_t compression;
        int32_t path;
    } cases[] = {
        {"rgb, 8-row strips over 10 rows", Picture(7, 10, PHOTOMETRIC_RGB, 8, 3), 8, COMPRESSION_NONE, 1},
        {"rgb, strips taller than the picture", Picture(7, 10, PHOTOMETRIC_RGB, 8, 3), 64, COMPRESSION_NONE, 1},
        {"rgba lzw", Picture(9, 5, PHOTOMETRIC_RGB, 8, 4), 2, COMPRESSION_LZW, 1},
        {"rgb 16-bit deflate", Picture(5, 6, PHOTOMETRIC_RGB, 16, 3), 4, COMPRESSION_ADOBE_DEFLATE, 1},
        {"grey 1-bit", Picture(13, 4, PHOTOMETRIC_MINISBLACK, 1, 1), 3, COMPRESSION_NONE, 1},
        {"grey 8-bit, white is zero", Picture(6, 3, PHOTOMETRIC_MINISWHITE, 8, 1), 1, COMPRESSION_NONE, 1},
        {"grey 16-bit", Picture(6, 5, PHOTOMETRIC_MINISBLACK, 16, 1), 2, COMPRESSION_NONE, 1},
        {"rgb 100x50 in 64x64 tiles", Tiled(Picture(100, 50, PHOTOMETRIC_RGB, 8, 3), 64, 64), 0, COMPRESSION_NONE, 2},
        {"grey 40x40 in 16x32 tiles", Tiled(Picture(40, 40, PHOTOMETRIC_MINISBLACK, 8, 1), 16, 32), 0,
         COMPRESSION_LZW, 2},
    };
    // Taken by value because the strip rows and compression are filled in on the copy.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.tiff.rowsPerStrip = c.rowsPerStrip;
        c.tiff.compression = c.compression;
        const Bytes file = TiffWriter::Encode(c.tiff);
        // With libtiff as the reference, the test needs no formulas of its own for inverted grey,
        // 1-bit expansion or 16-bit reduction.
        const Bytes expected = TiffWriter::ReadRgba(file);
        // Makes sure the reference itself was read. An empty one would otherwise equal an empty
        // decode.
        ASSERT_EQ(size_t{c.tiff.width} * c.tiff.height * 4, expected.size());
        EXPECT_EQ(c.path, PathOf(file));
        const TiffDecoded d = DecodeTiff(file);
        ASSERT_EQ(ImageError::kOk, d.error);
        EXPECT_EQ(PixelFormat::k8888, d.format.pixelFormat);
        EXPECT_EQ(ImageKind::kTiff, d.format.kind);
        EXPECT_EQ(expected, d.pixels);
    }
}

TEST(TiffDecoder, AClipSkipsTheStripsAboveItAndReadsOnlyItsWindow) {
    Tiff t = Picture(11, 17, PHOTOMETRIC_RGB, 8, 3);
    // Seventeen rows in strips of 4 make four full strips and one of a single row.
    t.rowsPerStrip = 4;
    const Bytes file = TiffWriter::Encode(t);
    const Bytes expected = TiffWriter::ReadRgba(file);
    // Top 9 lies in the third strip; the clip ends inside the partial last strip of one row.
    for (ImageRect clip : {ImageRect{2, 9, 5, 8}, ImageRect{0, 0, 11, 3}, ImageRect{10, 16, 1, 1}}) {
        const TiffDecoded d = DecodeTiff(file, clip);
        ASSERT_EQ(ImageError::kOk, d.error);
        // The last clip is the bottom right pixel alone, the four bytes from (16 * 11 + 10) * 4 =
        // 744.
        EXPECT_EQ(Crop(expected, t.width, clip), d.pixels) << clip.x << "," << clip.y;
    }
}

TEST(TiffDecoder, PalettePicturesKeepTheirIndicesAndEveryEntry) {
    const struct Case {
        const char* name;
        Tiff tiff;
    } cases[] = {
        {"8-bit strips", Picture(9, 5, PHOTOMETRIC_PALETTE, 8, 1)},
        {"4-bit strips, odd width", Picture(9, 5, PHOTOMETRIC_PALETTE, 4, 1)},
        {"8-bit tiles", Tiled(Picture(37, 20, PHOTOMETRIC_PALETTE, 8, 1), 16, 16)},
        {"4-bit tiles, odd width", Tiled(Picture(37, 20, PHOTOMETRIC_PALETTE, 4, 1), 16, 16)},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Five rows then lie in strips of 2, 2 and 1.
        c.tiff.rowsPerStrip = 2;
        const TiffDecoded d = DecodeTiff(TiffWriter::Encode(c.tiff));
        ASSERT_EQ(ImageError::kOk, d.error);
        const bool four = c.tiff.bits == 4;
        EXPECT_EQ(four ? PixelFormat::kIndex4 : PixelFormat::kIndex8, d.format.pixelFormat);
        // The palette plane has every entry the depth can address, whether or not a pixel uses it.
        const size_t entries = four ? 16 : 256;
        ASSERT_EQ(entries * 4, d.palette.size());
        for (size_t i = 0; i < entries; ++i) {
            for (size_t k = 0; k < 3; ++k) {
                // Turns the map's channel order into RGBA entries. With 16 entries, entry 1 takes
                // its red from value 1, green from 17 and blue from 33, and keeps the high byte of
                // each.
                ASSERT_EQ(c.tiff.colourMap[k * entries + i] >> 8, d.palette[i * 4 + k]) << i;
            }
            ASSERT_EQ(255, d.palette[i * 4 + 3]);
        }
        const uint32_t rowBytes = c.tiff.RowBytes();
        // Plane rows are as long as the file's rows: nine 4-bit pixels take 5 bytes, and 37 take
        // 19.
        ASSERT_EQ(size_t{rowBytes} * c.tiff.height, d.pixels.size());
        for (uint32_t y = 0; y < c.tiff.height; ++y) {
            for (uint32_t x = 0; x < c.tiff.width; ++x) {
                // Only real pixels are compared. With an odd width the spare nibble of the last
                // byte is never looked at.
                const uint8_t in = c.tiff.pixels[y * rowBytes + (four ? x / 2 : x)];
                const uint8_t out = d.pixels[y * rowBytes + (four ? x / 2 : x)];
                // The file holds the first of two pixels high, the plane low.
                const uint32_t want = four ? ((x & 1) ? in & 15 : in >> 4) : in;
                const uint32_t got = four ? ((x & 1) ? out >> 4 : out & 15) : out;
                ASSERT_EQ(want, got) << x << "," << y;
            }
        }
    }
}

TEST(TiffDecoder, FourBitPixelsSwapIntoTheLowNibbleFirst) {
    Tiff t = Picture(2, 1, PHOTOMETRIC_PALETTE, 4, 1);
    // Two 4-bit pixels in one byte: 1 first, in the high nibble, then 2. In the plane the first
    // moves to the low nibble, which gives 0x21.
    t.pixels = {0x12};
    const TiffDecoded d = DecodeTiff(TiffWriter::Encode(t));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ((Bytes{0x21}), d.pixels);
}

// Some files hold 8-bit values in the 16-bit colour map. The decoder tells by the whole map: if no
// value exceeds 255 they are used unshifted, otherwise each one is shifted down by 8.
TEST(TiffDecoder, ColourMapsOfEightBitValuesAreUsedAsTheyAre) {
    Tiff t = Picture(4, 2, PHOTOMETRIC_PALETTE, 4, 1);
    for (size_t i = 0; i < t.colourMap.size(); ++i) t.colourMap[i] = static_cast<uint16_t>(i * 5);  // all < 256
    TiffDecoded d = DecodeTiff(TiffWriter::Encode(t));
    ASSERT_EQ(ImageError::kOk, d.error);
    // With 16 entries, entry 0 takes values 0, 16 and 32, which are 0, 80 and 160. Entry 1 takes
    // 1, 17 and 33, which are 5, 85 and 165.
    EXPECT_EQ((Bytes{0, 80, 160, 255, 5, 85, 165, 255}), Bytes(d.palette.begin(), d.palette.begin() + 8));
    t.colourMap[40] = 256;  // one wide entry: every entry is a 16-bit value
    d = DecodeTiff(TiffWriter::Encode(t));
    ASSERT_EQ(ImageError::kOk, d.error);
    // The same small values now lose their low byte and turn black, though they did not change
    // themselves.
    EXPECT_EQ((Bytes{0, 0, 0, 255, 0, 0, 0, 255}), Bytes(d.palette.begin(), d.palette.begin() + 8));
    // Value 40 is the blue of entry 8, as blues start at 32; 256 >> 8 gives 1.
    EXPECT_EQ(1, d.palette[8 * 4 + 2]);
}

// Rows wider than one sample per pixel must not be copied whole into the plane.
TEST(TiffDecoder, PaletteRowsWithExtraSamplesStayInsideThePlane) {
    for (Tiff t : {Picture(9, 4, PHOTOMETRIC_PALETTE, 8, 3), Tiled(Picture(40, 4, PHOTOMETRIC_PALETTE, 8, 3), 32, 16),
                   Picture(9, 4, PHOTOMETRIC_PALETTE, 4, 4)}) {
        const TiffDecoded d = DecodeTiff(TiffWriter::Encode(t));
        ASSERT_EQ(ImageError::kOk, d.error) << t.width;
        // The plane has room for one sample a pixel. At 9 pixels of 8 bits that is 9 bytes a row,
        // while the file's row of three samples takes 27.
        const uint32_t rowBytes = (t.width * t.bits + 7) / 8;
        ASSERT_EQ(size_t{rowBytes} * t.height, d.pixels.size());
        // The first sample of each pixel is its index.
        const uint32_t step = t.RowBytes();
        // Looks at the start of the second row, which is wrong if the first row ran over or the
        // source step was taken from the plane. At 4 bits the file's high nibble is compared with
        // the plane's low one.
        EXPECT_EQ(t.pixels[step] >> (t.bits == 4 ? 4 : 0), d.pixels[rowBytes] & (t.bits == 4 ? 15 : 255));
    }
}

// Starts from valid files and patches one or two tags, so that each case is refused for the named
// reason. A tag of 0 means the file is used as written.
TEST(TiffDecoder, RefusedPicturesGiveTheirErrors) {
    const Bytes rgb = TiffWriter::Encode(Picture(4, 4, PHOTOMETRIC_RGB, 8, 3));
    const Bytes tiled = TiffWriter::Encode(Tiled(Picture(20, 20, PHOTOMETRIC_RGB, 8, 3), 16, 16));
    // The second tag serves limits on area. 32767 x 2049 is 67,139,583 pixels, just over 2^26 =
    // 67,108,864, with each side still below 32768. The tile of 8192 x 8208 is also just over.
    const struct Case {
        const char* name;
        Bytes file;
        uint16_t tag;
        uint32_t value;
        int32_t error;
        uint16_t secondTag = 0;
        uint32_t secondValue = 0;
    } cases[] = {
        {"old-style jpeg", rgb, TIFFTAG_COMPRESSION, COMPRESSION_OJPEG, ImageError::kUnsupported},
        {"unknown photometric", rgb, TIFFTAG_PHOTOMETRIC, 7, ImageError::kUnsupported},
        {"palette of 2 bits", TiffWriter::Encode(Picture(4, 4, PHOTOMETRIC_PALETTE, 2, 1)), 0, 0,
         ImageError::kUnsupported},
        {"32768 wide", rgb, TIFFTAG_IMAGEWIDTH, 32768, ImageError::kUnsupported},
        {"32768 high", rgb, TIFFTAG_IMAGELENGTH, 32768, ImageError::kUnsupported},
        {"over 2^26 pixels", rgb, TIFFTAG_IMAGELENGTH, 2049, ImageError::kUnsupported, TIFFTAG_IMAGEWIDTH, 32767},
        {"tile over the pixel limit", tiled, TIFFTAG_TILEWIDTH, 8192, ImageError::kUnsupported, TIFFTAG_TILELENGTH,
         8208},
        {"17 bits", rgb, TIFFTAG_BITSPERSAMPLE, 17, ImageError::kLibrary},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tag != 0) {
            // Asserted because a file left unpatched would decode and hide what the case is about.
            ASSERT_TRUE(TiffWriter::PatchTag(c.file, c.tag, c.value));
        }
        if (c.secondTag != 0) {
            ASSERT_TRUE(TiffWriter::PatchTag(c.file, c.secondTag, c.secondValue));
        }
        const TiffDecoded d = DecodeTiff(c.file);
        EXPECT_EQ(c.error, d.error);
        EXPECT_TRUE(d.pixels.empty());
    }
}

// A file's tags may ask for buffers no picture of its size needs: one 65,520 x 16 tile of a
// 21 x 18 picture with 62,976 four-bit samples a pixel is 33 GB. Such a picture is refused
// before anything like that is asked for, while the same pictures in tiles writers choose decode.
TEST(TiffDecoder, BuffersStayWithinWhatThePictureNeeds) {
    // Written as a valid file first; the two patched tags then claim far more data per tile than
    // the file holds.
    Bytes hostile = TiffWriter::Encode(Tiled(Picture(21, 18, PHOTOMETRIC_PALETTE, 4, 1), 16, 16));
    ASSERT_TRUE(TiffWriter::PatchTag(hostile, TIFFTAG_SAMPLESPERPIXEL, 62976));
    ASSERT_TRUE(TiffWriter::PatchTag(hostile, TIFFTAG_TILEWIDTH, 65520));
    // Compresses the pictures with big tiles. A 4096 x 1024 RGB tile unpacks to 12,582,912 bytes
    // for a picture that needs 1,134.
    const auto deflated = [](Tiff t) {
        t.compression = COMPRESSION_ADOBE_DEFLATE;
        return TiffWriter::Encode(t);
    };
    const struct Case {
        const char* name;
        Bytes file;
        int32_t error;
    } cases[] = {
        {"4-bit palette, 62976 samples, 65520 x 16 tiles", hostile, ImageError::kLibrary},
        // Each of these decodes when nothing bounds what its tile may take.
        {"8-bit palette in 4096 x 1024 tiles", deflated(Tiled(Picture(21, 18, PHOTOMETRIC_PALETTE, 8, 1), 4096, 1024)),
         ImageError::kLibrary},
        {"rgb in 4096 x 1024 tiles", deflated(Tiled(Picture(21, 18, PHOTOMETRIC_RGB, 8, 3), 4096, 1024)),
         ImageError::kLibrary},
        {"8-bit palette in 256 x 256 tiles", deflated(Tiled(Picture(21, 18, PHOTOMETRIC_PALETTE, 8, 1), 256, 256)),
         ImageError::kOk},
        {"rgba in 256 x 256 tiles", deflated(Tiled(Picture(21, 18, PHOTOMETRIC_RGB, 8, 4), 256, 256)),
         ImageError::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created after all the files are encoded, so the writer's own tile buffers do not count.
        const AllocationWatch watch;
        const TiffDecoded d = DecodeTiff(c.file);
        EXPECT_EQ(c.error, d.error);
        // Pixels have to be there exactly when the decode succeeds.
        EXPECT_EQ(c.error == ImageError::kOk, !d.pixels.empty());
        // A 256 x 256 tile of 16-bit samples is the most any of them may take at once.
        if (AllocationWatch::Supported()) {
            // The limit is 2,097,152 bytes. One 8-bit tile of 4096 x 1024 takes 4,194,304 and
            // would break it alone, while an RGBA tile of 256 x 256 takes 262,144.
            EXPECT_LE(watch.LargestAllocation(), size_t{2} << 20);
        }
    }
}

// Finding the strip or tile of a row means dividing by these sizes, so a zero has to be refused
// before that.
TEST(TiffDecoder, ZeroStripRowsAndTileSizesFail) {
    Bytes strips = TiffWriter::Encode(Picture(4, 4, PHOTOMETRIC_RGB, 8, 3));
    Bytes tiles = TiffWriter::Encode(Tiled(Picture(20, 20, PHOTOMETRIC_RGB, 8, 3), 16, 16));
    ASSERT_TRUE(TiffWriter::PatchTag(strips, TIFFTAG_ROWSPERSTRIP, 0));
    ASSERT_TRUE(TiffWriter::PatchTag(tiles, TIFFTAG_TILELENGTH, 0));
    for (const Bytes& file : {strips, tiles}) {
        const TiffDecoded d = DecodeTiff(file);
        // Which error is reported is left open; what matters is that there is one and no pixels.
        EXPECT_NE(ImageError::kOk, d.error);
        EXPECT_TRUE(d.pixels.empty());
    }
}

TEST(TiffDecoder, EveryTruncationFailsInsideTheBuffer) {
    // Five rows in strips of 2 give three LZW strips, so cuts fall inside compressed data as well
    // as in the header and directory.
    Tiff strips = Picture(6, 5, PHOTOMETRIC_RGB, 8, 3);
    strips.rowsPerStrip = 2;
    strips.compression = COMPRESSION_LZW;
    for (const Bytes& file : {TiffWriter::Encode(strips),
                              TiffWriter::Encode(Tiled(Picture(20, 18, PHOTOMETRIC_PALETTE, 4, 1), 16, 16))}) {
        // Tries each shorter length, down to a single byte.
        for (size_t size = 1; size < file.size(); ++size) {
            // An exact-size copy, so any read past it is caught.
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            const TiffDecoded d = DecodeTiff(cut);
            EXPECT_TRUE(d.pixels.empty()) << size;
            EXPECT_NE(ImageError::kOk, d.error) << size;
        }
        // Shows that the failures above come from the cut and not from the picture.
        EXPECT_EQ(ImageError::kOk, DecodeTiff(file).error);
    }
}

// Decodes the same bytes from memory, from a plain file and from the middle of a larger file, and
// expects equal planes.
TEST(TiffDecoder, FileMemoryAndOffsetAgree) {
    TestEnv::DataRoot();
    // The test writes through the host's path of the device folder and reads back through the
    // flash1: name.
    const std::filesystem::path folder = std::filesystem::path(HostControl::DeviceFolder("flash1:")) / "tiff";
    std::filesystem::create_directories(folder);
    Tiff strips = Picture(9, 7, PHOTOMETRIC_RGB, 8, 3);
    strips.rowsPerStrip = 3;
    for (const Bytes& file : {TiffWriter::Encode(strips),
                              TiffWriter::Encode(Tiled(Picture(20, 18, PHOTOMETRIC_PALETTE, 8, 1), 16, 16))}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // an image opens it.
        std::ofstream(folder / "plain.tif", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        // Offsets inside a TIFF count from its own header. With 1000 bytes in front, data at
        // offset 8 lies at byte 1008, so the decoder has to add the start to each seek.
        Bytes padded(1000, 0xEE);
        padded.insert(padded.end(), file.begin(), file.end());
        std::ofstream(folder / "inside.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));

        const TiffDecoded expected = DecodeTiff(file);
        ASSERT_EQ(ImageError::kOk, expected.error);
        for (auto [path, offset] : {std::pair{"flash1:/tiff/plain.tif", 0}, std::pair{"flash1:/tiff/inside.bin", 1000}}) {
            Image* image = Image::CreateFromFile(path, nullptr, ImageKind::kTiff, offset, 0);
            ASSERT_NE(nullptr, image) << path;
            EXPECT_EQ(expected.pixels, Copy(image->GetPixels(1))) << path;
            EXPECT_EQ(expected.palette, Copy(image->GetPalette(1))) << path;
            delete image;
        }
    }
}

TEST(TiffDecoder, ACancelStopsEitherDecode) {
    // One picture in strips with a palette and one in true-colour tiles, so that both layouts have
    // to heed the callback.
    for (const Tiff& t : {Picture(4, 4, PHOTOMETRIC_PALETTE, 8, 1), Tiled(Picture(20, 20, PHOTOMETRIC_RGB, 8, 3), 16, 16)}) {
        const TiffDecoded d = DecodeTiff(TiffWriter::Encode(t), {0, 0, 0, 0}, [](void*) -> int32_t { return 1; });
        EXPECT_EQ(ImageError::kCancelled, d.error);
        EXPECT_TRUE(d.pixels.empty());
    }
}

TEST(TiffDecoder, DecoderSlotsRefuseWhatTheyCannotServe) {
    const Bytes file = TiffWriter::Encode(Picture(5, 3, PHOTOMETRIC_PALETTE, 8, 1));
    ImageDecoder* decoder = CreateImageDecoder(file.data(), static_cast<int32_t>(file.size()), ImageKind::kTiff);
    ASSERT_NE(nullptr, decoder);
    // A valid little-endian mark followed by a directory offset of 0x7FFFFFFF, far past these
    // eight bytes. The probe would accept it, so the failure has to come from opening it.
    const Bytes junk = {0x49, 0x49, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(0, decoder->BeginFromMemory(junk.data(), static_cast<int32_t>(junk.size())));
    // Closing after a failed begin succeeds, and the same decoder then takes a good file below.
    EXPECT_EQ(1, decoder->Close());

    PlaneTable pixels;
    PlaneTable palette;
    TextureFormat format;
    ASSERT_EQ(1, decoder->GetInfoFromMemory(file.data(), static_cast<int32_t>(file.size()), &pixels, &palette, &format));
    EXPECT_EQ(DecodePath::kWhole, decoder->m_decodePath);
    // The picture needs 5 * 3 = 15 bytes, so 14 is the largest size that has to be refused.
    pixels.SetSizeAt(0, 5 * 3 - 1);
    palette.SetPaletteSizes(format);
    ASSERT_EQ(1, pixels.Allocate());
    ASSERT_EQ(1, palette.Allocate());
    EXPECT_EQ(0, decoder->DecodeMemory(&pixels, &palette, &format, file.data(), static_cast<int32_t>(file.size()),
                                       nullptr, nullptr));
    // As nothing sets an error, a caller has to look at the returned 0.
    EXPECT_EQ(ImageError::kOk, Image::GetLastError());
    delete decoder;
}

// Images take stripped true-colour pictures row by row; the whole decode reads them too.
TEST(TiffDecoder, WholeDecodeOfStripsEqualsLibtiff) {
    Tiff t = Picture(7, 10, PHOTOMETRIC_RGB, 8, 3);
    t.rowsPerStrip = 4;
    const Bytes file = TiffWriter::Encode(t);
    ImageDecoder* decoder = CreateImageDecoder(file.data(), static_cast<int32_t>(file.size()), ImageKind::kTiff);
    ASSERT_NE(nullptr, decoder);
    PlaneTable pixels;
    PlaneTable palette;
    TextureFormat format;
    ASSERT_EQ(1, decoder->GetInfoFromMemory(file.data(), static_cast<int32_t>(file.size()), &pixels, &palette, &format));
    // Confirms that this file is one that images would take row by row, so the DecodeMemory call
    // below covers the other way of reading it.
    ASSERT_EQ(DecodePath::kRows, decoder->m_decodePath);
    // Four bytes a pixel, 280 in all. The palette table stays unallocated, since a true-colour
    // picture does not fill it.
    pixels.SetSizeAt(0, 7 * 10 * 4);
    ASSERT_EQ(1, pixels.Allocate());
    ASSERT_EQ(1, decoder->DecodeMemory(&pixels, &palette, &format, file.data(), static_cast<int32_t>(file.size()),
                                       nullptr, nullptr));
    EXPECT_EQ(TiffWriter::ReadRgba(file), Copy(*pixels.EntryAt(0)));
    delete decoder;
}

TEST(TiffPort, OpensByNameAndDescriptorOverTheFileService) {
    TestEnv::DataRoot();
    std::filesystem::create_directories(std::filesystem::path(HostControl::DeviceFolder("flash1:")) / "tiff");
    const char* path = "flash1:/tiff/port.tif";
    // Writes a one-pixel file through the port, so the reads below also prove that its writing
    // works.
    TIFF* out = TiffPort::TIFFOpen(path, "w");
    ASSERT_NE(nullptr, out);
    EXPECT_GE(TIFFFileno(out), 0);
    const uint8_t row[3] = {10, 20, 30};
    // TIFFSetField takes variable arguments and cannot convert them, so the 32-bit tags are given
    // unsigned values.
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1u);
    ASSERT_EQ(1, TIFFWriteScanline(out, const_cast<uint8_t*>(row), 0, 0));
    // Closing writes the directory; before that the file could not be opened for reading.
    TIFFClose(out);

    TIFF* in = TiffPort::TIFFOpen(path, "r");
    ASSERT_NE(nullptr, in);
    uint32_t pixel = 0;
    ASSERT_EQ(1, TIFFReadRGBAImage(in, 1, 1, &pixel, 1));
    // Puts the channels together with red lowest: 10, 20 and 30 are 0x0A, 0x14 and 0x1E, which
    // makes 0x1E140A.
    EXPECT_EQ(TIFFGetR(pixel) | TIFFGetG(pixel) << 8 | TIFFGetB(pixel) << 16, 0x1E140Au);
    TIFFClose(in);

    // An unknown mode and a missing file both give null instead of a handle that fails later.
    EXPECT_EQ(nullptr, TiffPort::TIFFOpen(path, "x"));
    EXPECT_EQ(nullptr, TiffPort::TIFFOpen("flash1:/tiff/missing.tif", "r"));
    const int fd = FileService::Open(path, FileService::kOpenRead, 0);
    ASSERT_GE(fd, 0);
    TIFF* byDescriptor = TiffPort::TIFFFdOpen(fd, "port", "r");
    ASSERT_NE(nullptr, byDescriptor);
    // The handle reports the very descriptor it was given, so the port has not opened the file a
    // second time.
    EXPECT_EQ(fd, TIFFFileno(byDescriptor));
    TIFFClose(byDescriptor);
}

}  // namespace
