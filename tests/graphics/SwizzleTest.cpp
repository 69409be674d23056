/*
 * Checks conversions to and from the swizzled layout, and the padding of texture edges, against an
 * address formula kept in the test itself. Conversions run on seeded random bytes and are compared
 * byte by byte through that formula or by a full round trip. The edge test works out the padded
 * size of each case, lets ReplicateEdges fill it in both layouts and reads pixels back through one
 * helper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/SurfaceLayout.h"
#include "graphics/Swizzle.h"

namespace {

// The byte position of the swizzled arrangement, written out independently of the code.
size_t Reference(uint32_t x, uint32_t y, uint32_t pitch) {
    // Blocks are 16 bytes wide and 8 rows high, 128 bytes each, stored left to right and then band
    // by band. With pitch 48, byte (20, 9) is at 384 + 128 + 16 + 4 = 532. The pitch must be a
    // multiple of 16.
    return (y / 8) * pitch * 8 + (x / 16) * 128 + (y % 8) * 16 + (x % 16);
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    // A fixed seed yields the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace

TEST(Swizzle, OffsetMatchesTheArrangement) {
    for (uint32_t pitch : {16u, 48u, 2048u}) {
        for (uint32_t y = 0; y < 20; ++y) {
            // The step of 7 shares no factor with 16, so the samples fall on varying positions
            // within the blocks.
            for (uint32_t x = 0; x < pitch; x += 7) {
                EXPECT_EQ(Swizzle::Offset(x, y, pitch), Reference(x, y, pitch));
            }
        }
    }
}

// Every format, widths that end inside a 16-byte unit and on one, heights off the 8-row bands.
TEST(Swizzle, RoundTripsEveryFormatThroughTightlyPackedRows) {
    for (int32_t format : {0, 1, 2, 3, 4, 5, 6, 7, SurfaceFormat::kDepth}) {
        const int32_t shift = qorHuxPixelFormatShift(format);
        for (uint32_t width : {1u, 7u, 16u, 33u, 100u}) {
            for (uint32_t height : {1u, 8u, 13u}) {
                SCOPED_TRACE(testing::Message() << "format " << format << " " << width << "x" << height);
                const uint32_t rowBytes = PixelsToBytes(width, shift);
                // Rounds up to whole 16-byte units: 33 pixels of 32 bits are 132 bytes and get a
                // pitch of 144.
                const uint32_t pitch = (rowBytes + 15) / 16 * 16;
                const uint32_t rows = (height + 7) / 8 * 8;
                // Exactly height x rowBytes: ASan sees any read past the last row.
                const auto source = Random(size_t{rowBytes} * height, width * 31 + height);
                std::vector<uint8_t> swizzled(size_t{pitch} * rows, 0xEE);
                Swizzle::LinearToSwizzled(swizzled.data(), pitch, source.data(), rowBytes, rowBytes, height);
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < rowBytes; ++x) {
                        ASSERT_EQ(swizzled[Reference(x, y, pitch)], source[size_t{y} * rowBytes + x]);
                    }
                }
                std::vector<uint8_t> back(source.size());
                // The output pitch equals the row size, so there is no padding and the whole
                // vector can be compared with the source.
                Swizzle::SwizzledToLinear(back.data(), rowBytes, swizzled.data(), pitch, rowBytes, height);
                EXPECT_EQ(back, source);
            }
        }
    }
}

TEST(Swizzle, SwizzledToSwizzledCopiesTheBlocksBothPitchesHold) {
    const auto source = Random(64 * 16, 5);  // pitch 64, 16 rows
    std::vector<uint8_t> narrow(32 * 16, 0);
    // A band takes 512 bytes in the source but 256 here, so one straight copy would mix up the
    // bands; the first two blocks of each band have to be picked out.
    Swizzle::SwizzledToSwizzled(narrow.data(), 32, source.data(), 64, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(narrow[Reference(x, y, 32)], source[Reference(x, y, 64)]);
        }
    }
    std::vector<uint8_t> wide(96 * 16, 0xAB);
    Swizzle::SwizzledToSwizzled(wide.data(), 96, source.data(), 64, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 96; ++x) {
            // Columns 64 to 95 have no counterpart in the source and must keep their filler.
            ASSERT_EQ(wide[Reference(x, y, 96)], x < 64 ? source[Reference(x, y, 64)] : 0xAB);
        }
    }
}

namespace {

struct EdgeCase {
    // Base-2 logarithm of the bits per pixel: 2 stands for 4 bits, 5 for 32.
    int32_t shift;
    uint32_t width;
    uint32_t height;
};

// Reads pixel (x, y) of a 4/8/16/32-bit buffer in either layout.
uint32_t PixelAt(const std::vector<uint8_t>& buf, uint32_t pitch, bool swizzled, int32_t shift,
                 uint32_t x, uint32_t y) {
    auto at = [&](uint32_t bx) { return swizzled ? Reference(bx, y, pitch) : size_t{y} * pitch + bx; };
    // The even pixel of a pair sits in the low nibble, the odd one in the high nibble.
    if (shift == 2) return x % 2 ? buf[at(x / 2)] >> 4 : buf[at(x / 2)] & 0xF;
    const uint32_t bytes = 1u << (shift - 3);
    uint32_t v = 0;
    // A pixel of 1, 2 or 4 bytes never crosses a 16-byte unit, so its bytes are contiguous in the
    // swizzled layout too.
    std::memcpy(&v, &buf[at(x * bytes)], bytes);
    return v;
}

}  // namespace

TEST(Swizzle, ReplicatesTheLastColumnAndRowIntoThePadding) {
    const EdgeCase cases[] = {
        {2, 5, 3}, {2, 6, 3}, {2, 9, 9},  // odd and even 4-bit widths
        {3, 5, 5}, {4, 3, 7}, {5, 100, 50}, {5, 8, 5}, {5, 5, 8},
    };
    for (bool swizzled : {false, true}) {
        for (const EdgeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "shift " << c.shift << " " << c.width << "x" << c.height
                                            << (swizzled ? " swizzled" : " linear"));
            // A power-of-two size fills the texture and has no spare column or row.
            const uint32_t columns = c.width + (IsPowerOfTwo(c.width) ? 0 : 1);
            const uint32_t pitch = (PixelsToBytes(columns, c.shift) + 15) / 16 * 16;
            uint32_t rows = c.height + (IsPowerOfTwo(c.height) ? 0 : 1);
            // Swizzled storage exists only in whole bands: 50 rows plus the spare one become 56.
            if (swizzled) rows = (rows + 7) / 8 * 8;
            auto buf = Random(size_t{pitch} * rows, c.width * 7 + c.shift);
            const auto before = buf;
            Swizzle::ReplicateEdges(buf.data(), pitch, swizzled, c.shift, c.width, c.height);
            for (uint32_t y = 0; y < rows; ++y) {
                for (uint32_t x = 0; x < columns; ++x) {
                    const uint32_t fromX = x == c.width ? c.width - 1 : x;
                    const uint32_t fromY = y == c.height ? c.height - 1 : y;
                    // Padding is compared with its source pixel in the finished buffer; all other
                    // pixels are compared with the copy taken beforehand, which proves they were
                    // left alone.
                    const auto& source = (fromX != x || fromY != y) ? buf : before;
                    // With height 3 in the swizzled layout, row 3 is checked as the spare row and
                    // rows 4 to 7 are skipped.
                    if (y > c.height || (y == c.height && IsPowerOfTwo(c.height))) continue;  // band padding
                    ASSERT_EQ(PixelAt(buf, pitch, swizzled, c.shift, x, y),
                              PixelAt(source, pitch, swizzled, c.shift, fromX, fromY))
                        << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Swizzle, EvenFourBitWidthFillsTheNextByteWithTheLastHighNibble) {
    // Width 6: pixel 5 is the high nibble of byte 2; pixel 6 goes to the low nibble of byte 3.
    std::vector<uint8_t> buf(16 * 4, 0);
    buf[2] = 0xA5;
    buf[3] = 0xFF;
    Swizzle::ReplicateEdges(buf.data(), 16, false, 2, 6, 4);
    // The whole byte is written: the high nibble, pixel 7, changes from F to 0.
    EXPECT_EQ(buf[3], 0x0A);
    // Width 5: pixel 4 is the low nibble of byte 2; the high nibble takes it.
    buf[2] = 0x3C;
    Swizzle::ReplicateEdges(buf.data(), 16, false, 2, 5, 4);
    // Pixel 4 holds C, and its copy replaces the old 3 in the high nibble.
    EXPECT_EQ(buf[2], 0xCC);
}
