/*
 * Builds 5 x 3 pictures from a formula, encodes them in memory, decodes them and checks each pixel
 * against the same formula, so no reference image is stored. Sample is the one source of truth:
 * Picture packs its values into rows, and the tests call it again for the expected result. Most
 * tests go through the shared Decode helper. The last one drives an ImageDecoder itself, where
 * GetInfoFromMemory has to fill the format before the planes are sized, allocated and handed to
 * DecodeMemory.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "DecodeHelpers.h"
#include "hux/Image.h"
#include "image/ImageDecoder.h"
#include "support/PngWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The odd width leaves packed rows with a half-used last byte: five 4-bit pixels take three bytes.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// Gives a repeatable value that fits the depth. For x 4, y 2, c 0 the sum is 28 + 26 + 0 + 24 =
// 78, which stays 78 at depth 8 and becomes 78 & 15 = 14 at depth 4.
uint32_t Sample(int x, int y, int c, int depth) {
    const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + c * 29 + x * y * 3);
    // The sums stay below 256, so at depth 16 the multiplication is what fills the high byte, the
    // one To8 keeps. 78 becomes 202254 & 0xFFFF = 5646.
    return depth == 16 ? (v * 2593u) & 0xFFFF : v & ((1u << depth) - 1);
}

// Scales a sample so that the largest value of its depth becomes 255: at depth 2 a 2 gives 2 * 255
// / 3 = 170. Sixteen bits keep the high byte, without rounding.
uint8_t To8(uint32_t v, int depth) {
    if (depth == 16) return static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// The default covers grey and palette pictures, which both store one sample per pixel.
int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// A non-zero paletteColours does two things: it limits the samples to valid indices and adds that
// many palette entries. Entry i is (3i, 5i, 7i), so a swapped channel or a shifted entry shows.
PngWriter::Png Picture(int colourType, int depth, bool interlaced, int paletteColours = 0) {
    PngWriter::Png png;
    png.width = kWidth;
    png.height = kHeight;
    png.colourType = colourType;
    png.bitDepth = depth;
    png.interlaced = interlaced;
    for (int y = 0; y < kHeight; ++y) {
        std::vector<uint32_t> samples;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < Channels(colourType); ++c) {
                uint32_t s = Sample(x, y, c, depth);
                // Without this an index could lie past the palette: with three colours at depth 2,
                // a sample of 3 wraps to 0.
                if (paletteColours > 0) s %= static_cast<uint32_t>(paletteColours);
                samples.push_back(s);
            }
        }
        png.rows.push_back(PngWriter::PackRow(depth, samples));
    }
    for (int i = 0; i < paletteColours; ++i) {
        png.palette.push_back({static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i * 7)});
    }
    return png;
}

using decodetest::Decode;
using decodetest::Decoded;

TEST(PngDecoder, TrueColourAndGreyPicturesComeOutAs8888) {
    struct Case {
        int colourType;
        int depth;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1}, {PNG_COLOR_TYPE_GRAY, 2}, {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8}, {PNG_COLOR_TYPE_GRAY, 16}, {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8}, {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const Case& c : cases) {
        // Interlacing changes only the order of pixels in the file, so both runs expect the same
        // plane.
        for (bool interlaced : {false, true}) {
            const Decoded d = Decode(PngWriter::Encode(Picture(c.colourType, c.depth, interlaced)));
            SCOPED_TRACE(testing::Message() << "type " << c.colourType << " depth " << c.depth << " interlaced " << interlaced);
            ASSERT_EQ(ImageError::kOk, d.error);
            ASSERT_EQ(PixelFormat::k8888, d.format.pixelFormat);
            // Rows follow each other without padding: 5 * 3 * 4 = 60 bytes. The indexing below
            // relies on this size.
            ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), d.pixels.size());
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t expected[4];
                    const int channels = Channels(c.colourType);
                    // Grey pictures repeat sample 0 in red, green and blue.
                    for (int k = 0; k < 3; ++k) expected[k] = To8(Sample(x, y, channels >= 3 ? k : 0, c.depth), c.depth);
                    // Alpha is the last sample, number 1 for grey with alpha and 3 for RGBA.
                    // Pictures without one come out opaque.
                    expected[3] = channels == 2 || channels == 4 ? To8(Sample(x, y, channels - 1, c.depth), c.depth) : 255;
                    for (int k = 0; k < 4; ++k) ASSERT_EQ(expected[k], d.pixels[(y * kWidth + x) * 4 + k]) << x << "," << y << " " << k;
                }
            }
        }
    }
}

TEST(PngDecoder, PalettePicturesKeepTheirIndices) {
    for (int depth : {1, 2, 4, 8}) {
        for (bool interlaced : {false, true}) {
            // Depths 1, 2 and 4 fill their whole index range with 2, 4 and 16 colours. Depth 8
            // stops at 16, so most of its 256 entries are not in the file.
            const int colours = 1 << (depth > 4 ? 4 : depth);
            const Decoded d = Decode(PngWriter::Encode(Picture(PNG_COLOR_TYPE_PALETTE, depth, interlaced, colours)));
            SCOPED_TRACE(testing::Message() << "depth " << depth << " interlaced " << interlaced);
            ASSERT_EQ(ImageError::kOk, d.error);
            // Only 2-bit and 4-bit pictures without interlacing get a four-bit plane. One-bit and
            // interlaced ones take a byte per pixel.
            const bool packed = !interlaced && (depth == 2 || depth == 4);
            EXPECT_EQ(packed ? PixelFormat::kIndex4 : PixelFormat::kIndex8, d.format.pixelFormat);
            // Four bytes an entry: 16 entries make 64 bytes, 256 make 1024, however few colours
            // the file lists.
            ASSERT_EQ(static_cast<size_t>(packed ? 64 : 1024), d.palette.size());
            for (int i = 0; i < colours; ++i) {
                EXPECT_EQ((Bytes{uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7), 255}), Bytes(d.palette.begin() + i * 4, d.palette.begin() + i * 4 + 4));
            }
            // Entries the file does not list read as opaque black. A packed 4-bit picture has no
            // such entry, hence the condition.
            if (d.palette.size() / 4 > static_cast<size_t>(colours)) {
                EXPECT_EQ((Bytes{0, 0, 0, 255}), Bytes(d.palette.end() - 4, d.palette.end()));
            }
            const int rowBytes = packed ? (kWidth + 1) / 2 : kWidth;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const uint32_t index = Sample(x, y, 0, depth) % static_cast<uint32_t>(colours);
                    const uint8_t byte = d.pixels[y * rowBytes + (packed ? x / 2 : x)];
                    // The plane keeps the even pixel in the low nibble and the odd one in the high
                    // nibble.
                    const uint32_t got = packed ? ((x & 1) ? byte >> 4 : byte & 0x0F) : byte;
                    ASSERT_EQ(index, got) << x << "," << y;
                }
            }
        }
    }
}

TEST(PngDecoder, TwoBitRowsRepackIntoNibblePairs) {
    PngWriter::Png png = Picture(PNG_COLOR_TYPE_PALETTE, 2, false, 4);
    // The height has to follow the single row set below.
    png.height = 1;
    png.rows = {{0x1B, 0x9C}};  // pixels 0 1 2 3, then 2 then 1 3 0 as padding
    const Decoded d = Decode(PngWriter::Encode(png));
    ASSERT_EQ(ImageError::kOk, d.error);
    // The bits after the fifth pixel are not the picture's: they read as zero.
    EXPECT_EQ(0x10, d.pixels[0]);
    // Pixels 2 and 3 have the values 2 and 3: the first goes low and the second high.
    EXPECT_EQ(0x32, d.pixels[1]);
    // The fifth pixel is 2. Had the padding been copied along, its next value 1 would make this
    // 0x12.
    EXPECT_EQ(0x02, d.pixels[2]);
}

TEST(PngDecoder, PaletteLimitsAndTransparency) {
    Decoded d = Decode(PngWriter::Encode(Picture(PNG_COLOR_TYPE_PALETTE, 1, false, 2)));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(PixelFormat::kIndex8, d.format.pixelFormat);
    // Bytes 8 to 11 are entry 2, the first one past the two colours of the file.
    EXPECT_EQ((Bytes{0, 0, 0, 255}), Bytes(d.palette.begin() + 8, d.palette.begin() + 12));

    PngWriter::Png withAlpha = Picture(PNG_COLOR_TYPE_PALETTE, 8, false, 6);
    // Three alpha values for six entries: entries 0 to 2 take them, and entry 3, whose alpha is
    // byte 15, stays opaque.
    withAlpha.transparency = {10, 20, 30};
    d = Decode(PngWriter::Encode(withAlpha));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(10, d.palette[3]);
    EXPECT_EQ(30, d.palette[11]);
    EXPECT_EQ(255, d.palette[15]);

    // The encoder refuses to write three colours at depth 1: make it at depth 2 and relabel.
    PngWriter::Png three = Picture(PNG_COLOR_TYPE_PALETTE, 2, false, 3);
    Bytes file = PngWriter::Encode(three);
    EXPECT_EQ(ImageError::kOk, Decode(file).error);
}

TEST(PngDecoder, TheCancelCallbackIsAskedBeforeEveryRowOfEveryPass) {
    int32_t polls = 0;
    // The lambda captures nothing, so it can be passed as a plain callback; the counter travels
    // through the cookie.
    auto count = [](void* cookie) -> int32_t {
        ++*static_cast<int32_t*>(cookie);
        return 0;
    };
    Decoded d = Decode(PngWriter::Encode(Picture(PNG_COLOR_TYPE_PALETTE, 8, true, 16)), count, &polls);
    ASSERT_EQ(ImageError::kOk, d.error);
    // Seven passes of three rows give 21 polls. The third pass starts at row 4 and has no pixels
    // in this picture, yet its rows are counted too.
    EXPECT_EQ(7 * kHeight, polls);
    // Any non-zero answer cancels, and a cancelled decode hands out no partial pixels.
    d = Decode(PngWriter::Encode(Picture(PNG_COLOR_TYPE_RGB, 8, false)), [](void*) -> int32_t { return 1; });
    EXPECT_EQ(ImageError::kCancelled, d.error);
    EXPECT_TRUE(d.pixels.empty());
}

TEST(PngDecoder, ShortInputFailsInsideTheBuffer) {
    for (const Bytes& file : {PngWriter::Encode(Picture(PNG_COLOR_TYPE_PALETTE, 4, false, 16)),
                              PngWriter::Encode(Picture(PNG_COLOR_TYPE_RGB_ALPHA, 16, false))}) {
        // Even a file that lacks just its last byte must give no pixels.
        for (size_t size = 1; size < file.size(); ++size) {
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            const Decoded d = Decode(cut);
            EXPECT_TRUE(d.pixels.empty()) << size;
        }
    }
}

TEST(PngDecoder, OversizedPicturesAreRefusedAtTheHeader) {
    PngWriter::Png wide;
    // At 40,000 x 1 the picture is wide but small in area, so the width is what gets tested.
    wide.width = 40000;
    wide.height = 1;
    wide.rows = {Bytes(40000, 0)};
    EXPECT_EQ(ImageError::kUnsupported, Decode(PngWriter::Encode(wide)).error);
}

TEST(PngDecoder, ASmallDestinationPlaneIsRefusedWithoutACode) {
    const Bytes file = PngWriter::Encode(Picture(PNG_COLOR_TYPE_PALETTE, 8, false, 16));
    ImageDecoder* decoder = CreateImageDecoder(file.data(), static_cast<int32_t>(file.size()), ImageKind::kPng);
    ASSERT_NE(nullptr, decoder);
    PlaneTable pixels;
    PlaneTable palette;
    TextureFormat format;
    ASSERT_EQ(1, decoder->GetInfoFromMemory(file.data(), static_cast<int32_t>(file.size()), &pixels, &palette, &format));
    // An 8-bit palette picture needs 15 bytes here, so the plane is one byte short.
    pixels.SetSizeAt(0, kWidth * kHeight - 1);
    palette.SetPaletteSizes(format);
    ASSERT_EQ(1, pixels.Allocate());
    ASSERT_EQ(1, palette.Allocate());
    EXPECT_EQ(0, decoder->DecodeMemory(&pixels, &palette, &format, file.data(), static_cast<int32_t>(file.size()), nullptr, nullptr));
    // The refusal shows only in the returned 0; the last error stays as it was.
    EXPECT_EQ(ImageError::kOk, Image::GetLastError());
    delete decoder;
}

}  // namespace
