/*
 * Builds small BMP files in memory with BmpWriter, has them decoded through Image, and compares
 * the pixels, palette or error word with what is expected. Decode covers the ordinary path; tests
 * that need the image itself, for a file on a device, a cancel or a refusal at creation, call
 * Image directly and delete what they get. The error word is read through a static call and not
 * from an image, so Decode and the refusal test reset it before they create one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "DecodeHelpers.h"
#include "hux/Image.h"
#include "huxhost/kernel/HostControl.h"
#include "support/BmpWriter.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<uint8_t>;

using decodetest::Decode;
using decodetest::Decoded;

// Builds a picture whose pixel at (x, y), counted from the top left, has blue x, green y and red
// 10x + y, so a swapped axis, row order or channel shows. A negative height marks rows stored from
// the top; both forms must decode to the same picture.
Bytes Rgb24(int32_t width, int32_t height, bool topDown) {
    BmpWriter::Bmp bmp;
    bmp.width = width;
    bmp.height = topDown ? -height : height;
    bmp.bitsPerPixel = 24;
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) row.insert(row.end(), {uint8_t(x), uint8_t(y), uint8_t(10 * x + y)});
        rows.push_back(row);
    }
    if (topDown) std::reverse(rows.begin(), rows.end());  // stored top row first
    bmp.pixelData = BmpWriter::PackRows(24, width, rows);
    return BmpWriter::File(bmp);
}

TEST(BmpDecoder, RowOrderFollowsTheSignOfTheHeight) {
    for (bool topDown : {false, true}) {
        const Decoded d = Decode(Rgb24(3, 2, topDown));
        ASSERT_EQ(ImageError::kOk, d.error);
        ASSERT_EQ(PixelFormat::k8888, d.format.pixelFormat);
        ASSERT_EQ(24u, d.pixels.size());
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                // The 24 bytes are 2 rows of 3 pixels at 4 bytes, with no padding between rows.
                // Pixel (2, 1) starts at (1 * 3 + 2) * 4 = 20 and reads 21, 1, 2, 255: red first,
                // alpha opaque.
                const uint8_t* p = &d.pixels[(y * 3 + x) * 4];
                // Written as B, G, R: blue x, green y, red 10x + y.
                EXPECT_EQ(10 * x + y, p[0]);
                EXPECT_EQ(y, p[1]);
                EXPECT_EQ(x, p[2]);
                EXPECT_EQ(255, p[3]);
            }
        }
    }
}

Bytes Bmp16(std::vector<uint32_t> masks, uint16_t pixel) {
    BmpWriter::Bmp bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.bitsPerPixel = 16;
    // Has to look at the masks before the next statement moves them away. Without masks the
    // decoder must assume 5-5-5.
    bmp.compression = masks.empty() ? 0 : 3;
    bmp.masks = std::move(masks);
    bmp.pixelData = {uint8_t(pixel), uint8_t(pixel >> 8), 0, 0};
    return BmpWriter::File(bmp);
}

// The 16-bit output holds red in the low bits and alpha at the top. Red 0x7C00 in 5-5-5 becomes
// 0x801F, stored as 1F 80; green 0x03E0 stays in the middle and gains the alpha bit, 0x83E0.
// Widths of 6-5-5 match none of the 16-bit formats, so that picture widens to 8888 and its full
// red becomes 255.
TEST(BmpDecoder, SixteenBitLayoutsFollowTheMaskWidths) {
    struct Case {
        std::vector<uint32_t> masks;
        uint16_t pixel;
        int32_t format;
        Bytes out;
    } cases[] = {
        {{}, 0x7C00, PixelFormat::k5551, {0x1F, 0x80}},
        {{0xF800, 0x07E0, 0x001F}, 0xF800, PixelFormat::k5650, {0x1F, 0x00}},
        {{0x0F00, 0x00F0, 0x000F}, 0x0F00, PixelFormat::k4444, {0x0F, 0xF0}},
        {{0xFC00, 0x03E0, 0x001F}, 0xFC00, PixelFormat::k8888, {255, 0, 0, 255}},
        {{0x7C00, 0x03E0, 0x001F}, 0x03E0, PixelFormat::k5551, {0xE0, 0x83}},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(Bmp16(c.masks, c.pixel));
        ASSERT_EQ(ImageError::kOk, d.error);
        EXPECT_EQ(c.format, d.format.pixelFormat);
        ASSERT_GE(d.pixels.size(), c.out.size());
        EXPECT_EQ(c.out, Bytes(d.pixels.begin(), d.pixels.begin() + c.out.size())) << c.pixel;
    }
    EXPECT_EQ(ImageError::kUnsupported, Decode(Bmp16({0xF800, 0, 0x001F}, 1)).error);
}

TEST(BmpDecoder, WideMasksKeepTheirTopBits) {
    BmpWriter::Bmp bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.bitsPerPixel = 32;
    bmp.compression = 3;
    bmp.masks = {0xFFF00000, 0x000FFC00, 0x000003FF};  // 12, 10, 10 bits
    // Each channel keeps its highest eight bits: 0xABC >> 4 = 0xAB, 0x2AA >> 2 = 0xAA and 0x155 >>
    // 2 = 0x55. Keeping the low bits would give 0xBC for red.
    const uint32_t pixel = 0xABC00000 | (0x2AAu << 10) | 0x155u;
    bmp.pixelData = {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16), uint8_t(pixel >> 24)};
    const Decoded d = Decode(BmpWriter::File(bmp));
    ASSERT_EQ(4u, d.pixels.size());
    EXPECT_EQ(0xAB, d.pixels[0]);
    EXPECT_EQ(0xAA, d.pixels[1]);
    EXPECT_EQ(0x55, d.pixels[2]);
}

TEST(BmpDecoder, IndexedPicturesAndTheirPalettes) {
    BmpWriter::Bmp one;
    one.width = 8;
    one.height = 1;
    one.bitsPerPixel = 1;
    one.palette = {0x000000, 0xFFFFFF};
    // 0xA5 is 1010 0101, with the leftmost pixel in the highest bit. The output puts the left
    // pixel of a pair in the low nibble, so the pairs 1,0 1,0 0,1 0,1 become 01 01 10 10.
    one.pixelData = {0xA5, 0, 0, 0};
    Decoded d = Decode(BmpWriter::File(one));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(PixelFormat::kIndex4, d.format.pixelFormat);
    EXPECT_EQ((Bytes{0x01, 0x01, 0x10, 0x10}), d.pixels);
    // The two colours are filled up to sixteen with opaque black, 16 * 4 = 64 bytes.
    ASSERT_EQ(64u, d.palette.size());
    EXPECT_EQ((Bytes{255, 255, 255, 255}), Bytes(d.palette.begin() + 4, d.palette.begin() + 8));
    EXPECT_EQ((Bytes{0, 0, 0, 255}), Bytes(d.palette.begin() + 60, d.palette.end()));

    BmpWriter::Bmp four;
    four.width = 3;
    four.height = 1;
    four.bitsPerPixel = 4;
    four.palette.assign(16, 0x102030);
    // Pixels 1, 2, 3, the left one of a pair in the high nibble. The output swaps the first pair
    // to 0x21, and the odd last pixel leaves its upper nibble 0.
    four.pixelData = {0x12, 0x30, 0, 0};
    d = Decode(BmpWriter::File(four));
    EXPECT_EQ((Bytes{0x21, 0x03}), d.pixels);

    BmpWriter::Bmp eight;
    eight.width = 2;
    eight.height = 1;
    eight.bitsPerPixel = 8;
    // More colours than eight bits can index: 256 are kept, 256 * 4 = 1,024 bytes, yet the rows
    // must still be found behind all 300 entries.
    eight.coloursUsed = 300;
    for (uint32_t i = 0; i < 300; ++i) eight.palette.push_back(i);
    eight.pixelData = {7, 255, 0, 0};
    d = Decode(BmpWriter::File(eight));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(1024u, d.palette.size());
    EXPECT_EQ((Bytes{7, 255}), d.pixels);
    EXPECT_EQ(255, d.palette[255 * 4 + 2]);  // blue of colour 255
}

TEST(BmpDecoder, PixelOffsetsAndLongHeaders) {
    BmpWriter::Bmp bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.bitsPerPixel = 24;
    bmp.infoSize = 56;
    bmp.pixelData = {1, 2, 3, 0};
    EXPECT_EQ((Bytes{3, 2, 1, 255}), Decode(BmpWriter::File(bmp)).pixels);  // offset 70
    bmp.pixelOffset = 0;
    Bytes file = BmpWriter::File(bmp);
    // 54 is 14 + 40, a file header and a 40-byte info header, and so lies inside this 56-byte one.
    // The 1, 2, 3 stored at offset 70 must be ignored.
    std::memcpy(&file[54], "\x09\x08\x07\x00", 4);  // with offset 0 the rows start at 54
    EXPECT_EQ((Bytes{7, 8, 9, 255}), Decode(file).pixels);

    // A palette picture with offset 0: its rows follow its palette, which follows its header.
    BmpWriter::Bmp indexed;
    indexed.width = 1;
    indexed.height = 1;
    indexed.bitsPerPixel = 8;
    indexed.infoSize = 56;
    indexed.palette = {0x112233, 0x445566};
    indexed.coloursUsed = 2;
    // The rows are then expected at 14 + 56 + 2 * 4 = 78.
    indexed.pixelOffset = 0;
    indexed.pixelData = {1, 0, 0, 0};
    const Decoded d = Decode(BmpWriter::File(indexed));
    ASSERT_EQ(ImageError::kOk, d.error);
    EXPECT_EQ(1, d.pixels[0]);
    EXPECT_EQ((Bytes{0x44, 0x55, 0x66, 255}), Bytes(d.palette.begin() + 4, d.palette.begin() + 8));

    for (uint32_t size : {108u, 124u}) {
        BmpWriter::Bmp modern = bmp;
        modern.infoSize = size;
        modern.pixelOffset = -1;
        EXPECT_EQ(ImageError::kUnsupported, Decode(BmpWriter::File(modern)).error) << size;
    }
}

// The refusal has to come at creation, before pixels are asked for. INT_MIN has no positive
// counterpart in 32 bits, so the sign of such a height cannot simply be dropped. 40,000 by 1 is
// few pixels but too long a side; 9,000 by 9,000 is 81 million pixels.
TEST(BmpDecoder, HostileHeadersAreRefusedAtTheHeader) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint16_t bits;
        uint32_t compression;
        int32_t error = ImageError::kUnsupported;
    } cases[] = {
        {"rle8", 2, 2, 8, 1},         {"rle4", 2, 2, 4, 2},        {"min height", 2, INT_MIN, 24, 0},
        {"zero width", 0, 2, 24, 0},  {"negative width", -3, 2, 24, 0}, {"zero height", 2, 0, 24, 0},
        {"too wide", 40000, 1, 24, 0}, {"too many pixels", 9000, 9000, 24, 0},
        {"2 bits", 2, 2, 2, 0},
        {"16 bits, unknown compression", 2, 2, 16, 5, ImageError::kLibrary},
        {"32 bits, unknown compression", 2, 2, 32, 4, ImageError::kLibrary},
    };
    for (const Case& c : cases) {
        BmpWriter::Bmp bmp;
        bmp.width = c.width;
        bmp.height = c.height;
        bmp.bitsPerPixel = c.bits;
        bmp.compression = c.compression;
        bmp.pixelData.assign(64, 0);
        const Bytes file = BmpWriter::File(bmp);
        // Clears the error of the case before, which could otherwise pass for this one's.
        Image::SetLastError(ImageError::kOk);
        Image* image = Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
        EXPECT_EQ(nullptr, image) << c.name;
        EXPECT_EQ(c.error, Image::GetLastError()) << c.name;
        delete image;
    }
}

TEST(BmpDecoder, EveryTruncationFailsInBounds) {
    BmpWriter::Bmp indexed;
    indexed.width = 5;
    indexed.height = 3;
    indexed.bitsPerPixel = 4;
    indexed.palette.assign(16, 0x808080);
    indexed.pixelData.assign(12, 0x5A);
    for (const Bytes& file : {Rgb24(5, 3, false), BmpWriter::File(indexed)}) {
        // Even a file short of just its last byte must fail, though that byte is row padding: 5
        // pixels of 3 bytes fill 15 of 16, and 5 pixels of 4 bits fill 3 of 4.
        for (size_t size = 1; size < file.size(); ++size) {
            // An exact-size copy, so any read past it is caught.
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            const Decoded d = Decode(cut);
            EXPECT_TRUE(d.pixels.empty()) << size;
            EXPECT_NE(ImageError::kOk, d.error) << size;
        }
        EXPECT_TRUE(Decode(file).error == ImageError::kOk);
    }
}

TEST(BmpDecoder, FileMemoryAndOffsetAgree) {
    TestEnv::DataRoot();
    const std::filesystem::path folder = std::filesystem::path(HostControl::DeviceFolder("flash1:")) / "bmp";
    std::filesystem::create_directories(folder);
    const Bytes file = Rgb24(4, 3, false);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened for decoding.
    std::ofstream(folder / "plain.bmp", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    Bytes padded(1000, 0xEE);
    padded.insert(padded.end(), file.begin(), file.end());
    std::ofstream(folder / "inside.bin", std::ios::binary).write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));

    const Bytes expected = Decode(file).pixels;
    ASSERT_EQ(48u, expected.size());
    for (auto [path, offset] : {std::pair{"flash1:/bmp/plain.bmp", 0}, std::pair{"flash1:/bmp/inside.bin", 1000}}) {
        Image* image = Image::CreateFromFile(path, nullptr, ImageKind::kBmp, offset, 0);
        ASSERT_NE(nullptr, image) << path;
        const PlaneEntry plane = image->GetPixels(1);
        ASSERT_NE(nullptr, plane.data);
        EXPECT_EQ(expected, Bytes(static_cast<uint8_t*>(plane.data), static_cast<uint8_t*>(plane.data) + plane.size));
        delete image;
    }
}

TEST(BmpDecoder, ACancelStopsTheWholeDecode) {
    BmpWriter::Bmp bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.bitsPerPixel = 8;
    bmp.palette = {1, 2};
    bmp.coloursUsed = 2;
    bmp.pixelData.assign(8, 1);
    const Bytes file = BmpWriter::File(bmp);
    Image* image = Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
    ASSERT_NE(nullptr, image);
    // Set after creation, so reading the header is not affected and the decode is told to stop the
    // first time it asks. No partial picture may be handed out.
    image->SetCancelCallback([](void*) -> int32_t { return 1; }, nullptr);
    EXPECT_EQ(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(ImageError::kCancelled, Image::GetLastError());
    delete image;
}

}  // namespace
