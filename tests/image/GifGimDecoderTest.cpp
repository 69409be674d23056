/*
 * Builds GIF and GIM files in memory with the two writers, decodes them and compares pixels,
 * palettes and errors with values worked out by hand. The GIF tests pass the encoded bytes to
 * Decode and inspect the result it returns. The GIM tests mostly open the bytes in place, so the
 * byte vector has to outlive the Image made over it. Where a test damages a GIM file, it
 * overwrites fields at fixed offsets, which depends on the order in which Picture nests its
 * blocks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DecodeHelpers.h"
#include "hux/Image.h"
#include "image/ImageDecoder.h"
#include "support/GifWriter.h"
#include "support/GimWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Entry i is (i, 2i, 3i) with each channel cut to 8 bits, so entry 200 is (200, 400 - 256, 600 -
// 512) = (200, 144, 88).
GifWriter::Colours Ramp(int n) {
    GifWriter::Colours c;
    for (int i = 0; i < n; ++i) c.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
    return c;
}

using decodetest::Decode;
using decodetest::Decoded;

TEST(GifDecoder, TheFirstImageLandsOnABackgroundCanvas) {
    GifWriter::Gif gif;
    gif.width = 100;
    gif.height = 80;
    gif.background = 7;
    gif.globalColours = Ramp(256);
    GifWriter::Frame frame;
    frame.left = 20;
    frame.top = 30;
    frame.width = 10;
    frame.height = 10;
    frame.transparentBefore = 5;
    // The 100 pixels hold 100 to 199, a range without the background index 7, so a misplaced frame
    // cannot pass for background.
    for (int i = 0; i < 100; ++i) frame.pixels.push_back(static_cast<uint8_t>(100 + i));
    gif.frames = {frame, frame};
    gif.frames[1].transparentBefore = 9;  // after the first image: no effect
    const Decoded d = Decode(GifWriter::Encode(gif));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(PixelFormat::kIndex8, d.format.pixelFormat);
    ASSERT_EQ(8000u, d.pixels.size());
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 20 && x < 30 && y >= 30 && y < 40;
            // Row by row the frame counts up from 100: canvas pixel (25, 32) is column 5 of frame
            // row 2, so it holds 100 + 20 + 5 = 125.
            const int expected = inside ? 100 + (y - 30) * 10 + (x - 20) : 7;
            ASSERT_EQ(expected, d.pixels[y * 100 + x]) << x << "," << y;
        }
    }
    // 256 colours of four bytes each, with alpha as the fourth.
    ASSERT_EQ(1024u, d.palette.size());
    // Index 5 was declared transparent ahead of the first frame and loses its alpha; index 9
    // belongs to the second frame and stays opaque.
    EXPECT_EQ(0, d.palette[5 * 4 + 3]);
    EXPECT_EQ(255, d.palette[9 * 4 + 3]);
    EXPECT_EQ((Bytes{200, 144, 88, 255}), Bytes(d.palette.begin() + 200 * 4, d.palette.begin() + 201 * 4));
}

TEST(GifDecoder, InterlacedRowsAndLocalTables) {
    GifWriter::Gif gif;
    gif.width = 3;
    gif.height = 8;
    gif.globalColours = Ramp(256);
    GifWriter::Frame frame;
    frame.width = 3;
    frame.height = 8;
    frame.interlaced = true;
    frame.localColours = Ramp(4);
    // Rows are listed from top to bottom and must come back that way. GIF interlacing stores eight
    // rows as 0, 4, 2, 6, 1, 3, 5, 7, so rows left in stored order would put row 4's value 0 into
    // row 1, where 1 is expected.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 3; ++x) frame.pixels.push_back(static_cast<uint8_t>(y % 4));
    }
    gif.frames = {frame};
    const Decoded d = Decode(GifWriter::Encode(gif));
    ASSERT_EQ(ImageError::kOk, d.error);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(y % 4, d.pixels[y * 3]) << y;
    // Entry 3 is the same in both ramps, so this line alone does not show which table was used.
    EXPECT_EQ((Bytes{3, 6, 9, 255}), Bytes(d.palette.begin() + 12, d.palette.begin() + 16));
    // Entry 4 tells the tables apart: the global ramp has (4, 8, 12) there, while the local one
    // ends after entry 3 and the rest is opaque black.
    EXPECT_EQ((Bytes{0, 0, 0, 255}), Bytes(d.palette.begin() + 16, d.palette.begin() + 20));
}

TEST(GifDecoder, ImagesOutsideTheScreenAndTerminatorOnlyFiles) {
    GifWriter::Gif gif;
    gif.width = 4;
    gif.height = 4;
    gif.globalColours = Ramp(2);
    GifWriter::Frame frame;
    // Columns 2 to 5 on a screen 4 wide: the frame overhangs the right edge by two pixels. The
    // result is an empty pixel buffer, yet the error stays kOk.
    frame.left = 2;
    frame.width = 4;
    frame.height = 1;
    frame.pixels.assign(4, 1);
    gif.frames = {frame};
    const Decoded outside = Decode(GifWriter::Encode(gif));
    EXPECT_TRUE(outside.pixels.empty());
    EXPECT_EQ(ImageError::kOk, outside.error);

    // With no frame at all the canvas is still delivered: 4 x 4 = 16 pixels of background index 1,
    // whose ramp colour is (1, 2, 3).
    gif.frames.clear();
    gif.background = 1;
    const Decoded empty = Decode(GifWriter::Encode(gif));
    ASSERT_EQ(ImageError::kOk, empty.error);
    EXPECT_EQ(Bytes(16, 1), empty.pixels);
    EXPECT_EQ((Bytes{1, 2, 3, 255}), Bytes(empty.palette.begin() + 4, empty.palette.begin() + 8));

    // The probe needs the whole six-byte signature, so five correct bytes are too few, and six
    // bytes with an unknown version fail too.
    EXPECT_FALSE(ProbeImageKind(ImageKind::kGif, reinterpret_cast<const uint8_t*>("GIF89"), 5));
    EXPECT_FALSE(ProbeImageKind(ImageKind::kGif, reinterpret_cast<const uint8_t*>("GIF90a"), 6));
}

TEST(GifDecoder, ScreensBeyondTheLimitsAreRefused) {
    GifWriter::Gif gif;
    // 40000 still fits the 16-bit screen width of a GIF header, so it is the size itself, not a
    // wrapped value, that is refused.
    gif.width = 40000;
    gif.height = 1;
    gif.globalColours = Ramp(2);
    EXPECT_EQ(ImageError::kUnsupported, Decode(GifWriter::Encode(gif)).error);
}

Bytes GimFile(const std::vector<GimWriter::Bytes>& pictures) { return GimWriter::File(pictures); }

// The image block goes in ahead of the optional palette, so the image header is always at byte 48
// of a file's first picture and its data header at 64. The tests that patch bytes rely on this.
GimWriter::Bytes Picture(const GimWriter::Block& image, const GimWriter::Block* palette = nullptr) {
    std::vector<GimWriter::Bytes> children = {GimWriter::Chunk(4, GimWriter::BlockBytes(image))};
    if (palette != nullptr) children.push_back(GimWriter::Chunk(5, GimWriter::BlockBytes(*palette)));
    return GimWriter::Chunk(3, {}, children);
}

TEST(GimDecoder, PlanesPointIntoTheCallersMemory) {
    GimWriter::Block image;
    image.format = 5;
    image.bitsPerPixel = 8;
    image.width = 8;
    image.height = 4;
    // Three levels of two frames make the six planes counted below.
    image.levels = 3;
    image.frames = 2;
    GimWriter::Block palette;
    palette.format = 3;
    palette.width = 256;
    palette.height = 1;
    const Bytes file = GimFile({Picture(image, &palette)});
    Image* in = Image::CreateInPlace(file.data(), static_cast<int32_t>(file.size()));
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(PixelFormat::kIndex8, in->m_format.pixelFormat);
    EXPECT_EQ(256, in->m_format.paletteEntries);
    ASSERT_EQ(6, in->m_pixels.PlaneCount());
    ASSERT_NE(nullptr, in->GetPixels(1).data);
    std::vector<uint32_t> offsets;
    // The block is encoded a second time just for its plane offsets; the returned bytes are
    // dropped. The offsets count from the data header, not from the start of the file.
    GimWriter::BlockBytes(image, &offsets);
    // The image block's data header sits behind the file header, the root, picture and image
    // block headers.
    const uint8_t* header = file.data() + 16 + 16 + 16 + 16;
    // Comparing addresses rather than contents proves that no plane was copied out of the caller's
    // buffer.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(header + offsets[static_cast<size_t>(i)], in->m_pixels.EntryAt(i)->data) << i;
    EXPECT_NE(nullptr, in->GetPalette(1).data);
    delete in;

    // From memory the header is read, but pixels come only in place.
    Image* copy = Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(nullptr, copy->GetPixels(1).data);
    delete copy;
}

TEST(GimDecoder, BrokenBlockTreesAreRefused) {
    GimWriter::Block image;
    const Bytes good = GimFile({Picture(image)});
    EXPECT_EQ(4, Decode(good).format.width);
    // One byte less than the 16-byte file header.
    EXPECT_FALSE(ProbeImageKind(ImageKind::kGim, good.data(), 15));

    // Offsets into the good file: the root header is at 16, the picture at 32, the image block at
    // 48 and its data header at 64. A block's size is 4 bytes into its header, so 48 + 4 = 52 is
    // the image block's size, and the value 8 there is less than the 16 bytes its own header
    // takes.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"root longer than the buffer", 20, 0x10000},
        {"picture of size 0", 32 + 4, 0},
        {"picture past its parent", 32 + 4, 0x10000},
        {"image block under its header", 48 + 4, 8},
        {"data header past the block", 48 + 12, 0x1000},
        {"level table past the block", 64 + 24, 0x100000},
        {"plane past the block", 64 + 48, 0x100000},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one bad field is tested at a time.
        Bytes bad = good;
        GimWriter::Set32(bad, c.at, c.value);
        Image* in = Image::CreateInPlace(bad.data(), static_cast<int32_t>(bad.size()));
        // Damage may be noticed at open or when pixels are first asked for. Both count as refusal,
        // so a null image passes without a further check.
        if (in != nullptr) {
            EXPECT_EQ(nullptr, in->GetPixels(1).data) << c.name;
            delete in;
        }
    }
    // An unknown pixel format is no broken tree: the file opens, and the format reads kNone.
    GimWriter::Block odd = image;
    odd.format = 9;
    const Bytes oddFile = GimFile({Picture(odd)});
    // A length of 0 is refused even though the pointer leads to a complete file.
    EXPECT_EQ(nullptr, Image::CreateInPlace(oddFile.data(), 0));
    Image* in = Image::CreateInPlace(oddFile.data(), static_cast<int32_t>(oddFile.size()));
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(PixelFormat::kNone, in->m_format.pixelFormat);
    delete in;
}

// A small file declaring far more planes than its bytes can hold a table for is refused at
// open, not on every later read of its pixels.
TEST(GimDecoder, PlanesAreBoundedByTheBytesPresent) {
    GimWriter::Block image;
    Bytes file = GimFile({Picture(image)});
    // One little-endian word covers two 16-bit fields: the low half becomes 0 and the high half
    // 0x4000, which is 16,384.
    GimWriter::Set32(file, 64 + 44, 0x40000000);  // frame type 0, 16,384 frames
    file[64 + 42] = 4;                             // 4 levels: 65,536 planes
    EXPECT_EQ(nullptr, Image::CreateInPlace(file.data(), static_cast<int32_t>(file.size())));
    EXPECT_EQ(nullptr, Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0));
}

// The bytes of an image made in place do not change: a decode that failed is not tried again
// (so mending the bytes afterwards does not make it decode).
TEST(GimDecoder, AFailedDecodeInPlaceIsRemembered) {
    GimWriter::Block image;
    Bytes file = GimFile({Picture(image)});
    // Keeps the original offset, read as little-endian, so it can be put back later. The top byte
    // is widened to unsigned first, because shifting it as a signed int could reach the sign bit.
    const uint32_t plane = file[64 + 48] | file[64 + 49] << 8 | file[64 + 50] << 16 | uint32_t(file[64 + 51]) << 24;
    GimWriter::Set32(file, 64 + 48, 0x100000);  // the plane past its block
    Image* in = Image::CreateInPlace(file.data(), static_cast<int32_t>(file.size()));
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(nullptr, in->GetPixels(1).data);
    GimWriter::Set32(file, 64 + 48, plane);
    EXPECT_EQ(nullptr, in->GetPixels(1).data);
    // The failure belongs to the Image and not to the bytes: a new Image over the same mended
    // buffer decodes.
    delete in;
    in = Image::CreateInPlace(file.data(), static_cast<int32_t>(file.size()));
    ASSERT_NE(nullptr, in);
    EXPECT_NE(nullptr, in->GetPixels(1).data);
    delete in;
}

// The two widths differ so that the picture which won can be told from the format: 4 means the
// first.
TEST(GimDecoder, FirstPictureAndFirstImageWin) {
    GimWriter::Block a;
    a.width = 4;
    GimWriter::Block b;
    b.width = 8;
    const Bytes two = GimFile({Picture(a), Picture(b)});
    Image* in = Image::CreateInPlace(two.data(), static_cast<int32_t>(two.size()));
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(4, in->m_format.width);
    delete in;
    const Bytes empty = GimFile({GimWriter::Chunk(3, {}, {})});
    in = Image::CreateInPlace(empty.data(), static_cast<int32_t>(empty.size()));
    ASSERT_NE(nullptr, in);  // a picture with no image: the format stays as it was
    EXPECT_EQ(0, in->m_format.width);
    delete in;
}

}  // namespace
