// The blitter into every target format, the glyph cache's edges, and the fallback bitmap font.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

#include "support/FontWriter.h"
#include "text/FontFixture.h"
#include "text/GlyphCache.h"

using namespace fonttest;

namespace {

// Checks the text drawing layers from the bottom up: the blitter's exact output bytes, the glyph
// cache through its hook table, and the fallback bitmap font from code lookup to drawn pixels.
// Blit places a bitmap of 4-bit values on a canvas at a position in 1/64 pixel, and the blitter
// adds to what is there, so repeated calls on one canvas build on each other. A slower reference
// blitter serves as the yardstick for random cases. The cache tests share a counting allocator
// that can be told to fail, and the fallback tests write their own font file before opening the
// font.
int32_t Blit(const std::vector<uint8_t>& bitmap, uint32_t width, Canvas& canvas, int32_t x, int32_t y = 0,
             int32_t clipX = 0, int32_t clipWidth = 1000) {
    canvas.image.x = x;
    canvas.image.y = y;
    // The height comes from the vector's size, so the bitmap must hold whole rows: an incomplete
    // last row would be dropped by the integer division.
    return qorHuxFontBlitGlyph(bitmap.data(), width, static_cast<uint32_t>(bitmap.size()) / width, &canvas.image, clipX, 0,
                               clipWidth, 1000, 0, 0);
}

TEST(GlyphBlitTest, EightBitFractionsSaturationAndClip) {
    Canvas canvas(4, 1);
    ASSERT_EQ(0, Blit({15}, 1, canvas, 32));  // half a pixel: V = 255, spill 127
    EXPECT_EQ((std::vector<uint8_t>{128, 127, 0, 0}), canvas.pixels);
    // The same blit again adds to the first result: 128 + 128 = 256 is cut to 255, while the spill
    // reaches 127 + 127 = 254.
    Blit({15}, 1, canvas, 32);
    EXPECT_EQ((std::vector<uint8_t>{255, 254, 0, 0}), canvas.pixels);
    Blit({15}, 1, canvas, 32);
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 0, 0}), canvas.pixels) << "saturates";

    // One pixel left of the clip: nothing at px, its spill still lands in the clip's first column.
    Canvas clipped(4, 1);
    // x = 96 is pixel 1 plus half a pixel, and the clip covers columns 2 and 3. The value 15 at
    // pixel 1 is clipped away, but its spill of 127 falls on column 2, where the bitmap's own
    // second value adds 0.
    Blit({15, 0}, 2, clipped, 64 + 32, 0, 2, 2);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 127, 0}), clipped.pixels);
    // Off every edge: nothing written, nothing read out of bounds.
    Canvas edges(2, 2);
    // Five pixels away in both directions keeps a 3x3 bitmap clear of the 2x2 canvas: on the near
    // side it spans pixels -5 to -3.
    EXPECT_EQ(0, Blit(std::vector<uint8_t>(9, 15), 3, edges, -64 * 5, -64 * 5));
    EXPECT_EQ(0, Blit(std::vector<uint8_t>(9, 15), 3, edges, 64 * 5, 64 * 5));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), edges.pixels);
    // At -1, -1 the bitmap's lower right 2x2 part covers the whole canvas, and with no fraction
    // nothing spills, so all four pixels get the full 255.
    EXPECT_EQ(0, Blit(std::vector<uint8_t>(9, 15), 3, edges, -64, -64));
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), edges.pixels);

    EXPECT_EQ(kFontErrorNoMemory, qorHuxFontBlitGlyph(nullptr, 1, 1, &canvas.image, 0, 0, 4, 1, 0, 0));
    // A width of 0 means there is nothing to draw and succeeds even without a bitmap, whereas the
    // 1x1 call above needs one and reports an error.
    EXPECT_EQ(0, qorHuxFontBlitGlyph(nullptr, 0, 1, &canvas.image, 0, 0, 4, 1, 0, 0));
    Canvas other(2, 1, 7);
    EXPECT_EQ(0, Blit({15}, 1, other, 0));
    EXPECT_EQ(std::vector<uint8_t>(2, 0), other.pixels) << "an unknown format receives nothing";
}

TEST(GlyphBlitTest, FourBitNibbles) {
    Canvas canvas(4, 1, kGlyphImage4Bit, 0);
    Blit({8}, 1, canvas, 64);  // pixel 1: the high nibble of byte 0
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x00}), canvas.pixels);
    // Coverage 15 at half a pixel gives a spill of (32 * 15) >> 6 = 7 and leaves 8. Pixel 0 takes
    // 8 in the low nibble of byte 0; its 7 joins the 8 already in the high nibble and makes 15.
    // Pixel 1 then adds 8 more there, which is cut to 15, and spills 7 into byte 1.
    Blit({15, 15}, 2, canvas, 32);  // half a pixel: 8 stays, 7 spills right
    EXPECT_EQ(0xFu, canvas.pixels[0] >> 4) << "saturates at 15";
    EXPECT_EQ(8u, canvas.pixels[0] & 0xF);
    EXPECT_EQ(7u, canvas.pixels[1] & 0xF) << "odd pixel spills into the next byte's low nibble";
}

TEST(GlyphBlitTest, ThirtyTwoBitSetsCoverageAndOpaqueAlpha) {
    Canvas canvas(3, 1, kGlyphImage32Bit, 4);
    Blit({0, 15}, 2, canvas, 32);
    // Pixel 0 got a glyph pixel of value 0: bytes 1-3 opaque. Pixel 2 only a spill: untouched.
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 255, 255, 128, 255, 255, 255, 127, 0, 0, 0}), canvas.pixels);
}

// The blitter pixel by pixel, as it was before it worked a glyph's columns out once: every
// clip, placement, fraction and target format must give the same bytes.
namespace reference {

// Adds to one nibble and leaves the other as it was. The sum is capped at 15 before it is shifted
// back, since a carry would run into the neighbouring pixel.
void AddNibble(uint8_t* byte, bool high, uint32_t add) {
    const uint32_t shift = high ? 4 : 0;
    const uint32_t sum = std::min(((*byte >> shift) & 0xFu) + add, 15u);
    *byte = static_cast<uint8_t>((*byte & ~(0xF << shift)) | (sum << shift));
}

// Positions and offsets are in 1/64 pixel, the clip in whole pixels. Each source value is split
// between its pixel and the one to the right; there is no such split between rows, so the fraction
// of y is dropped.
void Blit(const uint8_t* bitmap, uint32_t width, uint32_t height, const GlyphImage* image, int32_t clipX, int32_t clipY,
          int32_t clipWidth, int32_t clipHeight, int32_t offsetX, int32_t offsetY) {
    const uint32_t format = image->pixelFormat;
    const int32_t bytesPerLine = image->bytesPerLine;
    // The image's stated width may exceed what a line holds, so the smaller of the two bounds the
    // columns; otherwise a write could run into the next line or past the buffer.
    const int32_t pixelsPerLine = format == kGlyphImage4Bit ? bytesPerLine * 2 : format == kGlyphImage8Bit ? bytesPerLine : bytesPerLine / 4;
    const int32_t bufferWidth = std::min<int32_t>(image->bufferWidth, pixelsPerLine);
    const int32_t px0 = (image->x + offsetX) >> 6, y0 = (image->y + offsetY) >> 6;
    // The fraction comes from x alone, although offsetX takes part in the whole-pixel position.
    // With x = 32 and offsetX = 32 the glyph starts at pixel 1 and still has a fraction of 32.
    const uint32_t fraction = static_cast<uint32_t>(image->x) & 63;
    const int32_t colBegin = std::max(clipX, 0);
    // The sum is formed in 64 bits because a large clip origin plus a large width could overflow
    // an int32_t.
    const auto colEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{clipX} + clipWidth, bufferWidth));
    const int32_t rowBegin = std::max(clipY, 0);
    const auto rowEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{clipY} + clipHeight, image->bufferHeight));
    auto* buffer = static_cast<uint8_t*>(image->buffer);
    for (uint32_t r = 0; r < height; ++r) {
        const int64_t row = int64_t{y0} + r;
        if (row < rowBegin) continue;
        if (row >= rowEnd) break;
        uint8_t* line = buffer + row * bytesPerLine;
        for (uint32_t k = 0; k < width; ++k) {
            // Columns left of the clip are still visited, since their spill may land in a visible
            // column; the loop ends at the right edge because later columns can add nothing.
            const int64_t px = int64_t{px0} + k;
            if (px >= colEnd) break;
            const uint32_t v = bitmap[static_cast<size_t>(r) * width + k];
            // A 4-bit value is widened by 17 so that 15 becomes 255. Values above 15 are not
            // masked: 20 gives 340, and the sums are capped when they are stored.
            const uint32_t coverage = format == kGlyphImage4Bit ? v : v * 17;
            const uint32_t spill = (fraction * coverage) >> 6;
            const bool inside = px >= colBegin;
            if (format == kGlyphImage4Bit) {
                const bool odd = (px & 1) != 0;
                if (inside) AddNibble(&line[px >> 1], odd, coverage - spill);
                // An even pixel's spill goes to the high nibble of the same byte and is dropped if
                // the pixel is outside the clip. An odd pixel's spill crosses into the next byte
                // and is bounded by the line alone. For px = -1, which counts as odd, next is 0,
                // so the spill enters the first byte.
                if (!odd) {
                    if (inside) AddNibble(&line[px >> 1], true, spill);
                } else if (const int64_t next = (px + 1) >> 1; next >= 0 && next < bytesPerLine) {
                    AddNibble(&line[next], false, spill);
                }
                continue;
            }
            const uint32_t step = format == kGlyphImage8Bit ? 1 : 4;
            if (inside) {
                uint8_t* pixel = line + px * step;
                pixel[0] = static_cast<uint8_t>(std::min(pixel[0] + coverage - spill, 255u));
                // Opacity is set even where the coverage is 0, but not by a spill, so the column
                // after the glyph keeps its other three bytes.
                if (step == 4) pixel[1] = pixel[2] = pixel[3] = 0xFF;
            }
            // The spill is bounded by the buffer and not by the clip, so the clip's last column
            // can still colour the pixel just right of it.
            if (px + 1 >= 0 && px + 1 < bufferWidth) {
                uint8_t* next = line + (px + 1) * step;
                next[0] = static_cast<uint8_t>(std::min(next[0] + spill, 255u));
            }
        }
    }
}

}  // namespace reference

// Runs both blitters on equal copies of a random target and compares whole buffers, so a stray
// write into a line's spare bytes fails too. The fixed seed repeats the sequence from run to run,
// and the round number in a failure identifies the case.
TEST(GlyphBlitTest, MatchesThePixelByPixelBlitterEverywhere) {
    std::mt19937 random(50);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    for (int round = 0; round < 3000; ++round) {
        const uint32_t format = std::array<uint32_t, 3>{kGlyphImage4Bit, kGlyphImage8Bit, kGlyphImage32Bit}[round % 3];
        // Odd widths, lines with spare bytes and widths that claim more than the line holds.
        const int pixels = pick(1, 21), rows = pick(1, 9);
        const int lineBytes = (format == kGlyphImage4Bit ? (pixels + 1) / 2 : format == kGlyphImage8Bit ? pixels : pixels * 4) + pick(0, 8);
        std::vector<uint8_t> target(size_t(lineBytes) * size_t(rows));
        // About three quarters of the bytes start between 0 and 8, the rest anywhere, so both
        // plain and saturating sums occur.
        for (uint8_t& b : target) b = uint8_t(pick(0, 3) == 0 ? random() : pick(0, 8));
        GlyphImage image{format, 0, 0, uint16_t(pixels + pick(0, 3)), uint16_t(rows), uint16_t(lineBytes), 0, target.data()};
        const uint32_t width = uint32_t(pick(1, 12)), height = uint32_t(pick(1, 6));
        std::vector<uint8_t> bitmap(width * height);
        for (uint8_t& v : bitmap) v = uint8_t(pick(0, 5) == 0 ? random() : pick(0, 15));  // also values above 15
        image.x = pick(-8 * 64, 24 * 64);
        image.y = pick(-4 * 64, 10 * 64);
        const int32_t clipX = pick(-4, 20), clipY = pick(-3, 8), clipWidth = pick(0, 24), clipHeight = pick(0, 10);
        // offsetX carries a fraction of its own, which exercises the rule that it may move the
        // whole pixel but not the split between pixels.
        const int32_t offsetX = pick(-2, 2) * 64 + pick(0, 63), offsetY = pick(-2, 2) * 64;
        std::vector<uint8_t> expected = target;
        GlyphImage expectedImage = image;
        expectedImage.buffer = expected.data();
        reference::Blit(bitmap.data(), width, height, &expectedImage, clipX, clipY, clipWidth, clipHeight, offsetX, offsetY);
        ASSERT_EQ(0, qorHuxFontBlitGlyph(bitmap.data(), width, height, &image, clipX, clipY, clipWidth, clipHeight, offsetX, offsetY));
        ASSERT_EQ(expected, target) << "round " << round;
    }
}

// ---- glyph cache ----

struct CacheAllocator {
    static inline int live = 0;
    // Negative means no failure, 0 makes every allocation fail, and n above 0 lets n more succeed
    // first. It stays at 0 once reached, until a test resets it.
    static inline int failAfter = -1;
    static void* Alloc(uint32_t size) {
        if (failAfter == 0) return nullptr;
        if (failAfter > 0) --failAfter;
        ++live;
        // malloc(0) may return null, which a caller could take for lack of memory, so an empty
        // request gets one byte.
        return std::malloc(size == 0 ? 1 : size);
    }
    static void Free(void* block) {
        --live;
        std::free(block);
    }
    static void Copy(void* d, const void* s, uint32_t n) { std::memcpy(d, s, n); }
};

// Gives each test a fresh cache of 71 entries. The allocation count must be back at 0 after
// Destroy, so each test also checks for leaks on its own paths, failed ones included.
class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        CacheAllocator::live = 0;
        CacheAllocator::failAfter = -1;
        m_cache = GlyphCache::Create(&m_callbacks, 71);
        ASSERT_NE(nullptr, m_cache);
        m_hooks = m_cache->Hooks();
    }
    void TearDown() override {
        GlyphCache::Destroy(m_cache);
        EXPECT_EQ(0, CacheAllocator::live);
    }
    // Stores an entry in the order the hooks need: find picks the entry for the slot, claim gives
    // it the key, then the parts are put. Fewer than four parts leave it incomplete. It uses
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    void* Fill(uint32_t slot, const uint8_t* key, int parts = 4) {
        int found = -1;
        void* entry = m_hooks->find(m_hooks->user, slot, key, &found);
        EXPECT_EQ(0, m_hooks->claim(m_hooks->user, entry, key));
        const uint8_t data[3] = {1, 2, 3};
        for (int p = 0; p < parts; ++p) EXPECT_EQ(0, m_hooks->putPart[p](m_hooks->user, entry, data, p == 3 ? 0 : 3));
        return entry;
    }
    bool Hit(uint32_t slot, const uint8_t* key) {
        int found = -1;
        m_hooks->find(m_hooks->user, slot, key, &found);
        return found == 1;
    }

    GlyphCacheCallbacks m_callbacks{CacheAllocator::Alloc, CacheAllocator::Free, CacheAllocator::Copy};
    GlyphCache* m_cache = nullptr;
    GlyphCacheHooks* m_hooks = nullptr;
    const uint8_t m_keyA[16] = {1};
    const uint8_t m_keyB[16] = {2};
};

TEST_F(GlyphCacheTest, DirectMappedEntries) {
    void* entry = Fill(5, m_keyA);
    EXPECT_TRUE(Hit(5, m_keyA)) << "a size-0 part is present";
    uint8_t out[3] = {};
    EXPECT_EQ(0, m_hooks->getPart[1](m_hooks->user, entry, out));
    EXPECT_EQ(2, out[1]);
    Fill(76, m_keyB);  // 76 mod 71 = 5
    EXPECT_FALSE(Hit(5, m_keyA)) << "evicted by the other key";
    // The lookup just before matters: key B's parts were stored in this entry, and looking up A
    // there emptied it, so neither key's data can be read through the old pointer.
    EXPECT_EQ(-1, m_hooks->getPart[0](m_hooks->user, entry, out)) << "the entry was emptied";

    Fill(7, m_keyA, 3);
    EXPECT_FALSE(Hit(7, m_keyA)) << "three parts are no hit";
    // The second lookup shows that the first one did not turn the incomplete entry into a hit.
    EXPECT_FALSE(Hit(7, m_keyA));
}

TEST_F(GlyphCacheTest, FlushKeepsTheLastTouchedEntry) {
    Fill(1, m_keyA);
    Fill(2, m_keyB);
    // Slot 2 was filled last, so a plain flush spares it and drops slot 1.
    EXPECT_EQ(0, m_cache->Flush(false));
    EXPECT_FALSE(Hit(1, m_keyA));
    EXPECT_TRUE(Hit(2, m_keyB));

    EXPECT_EQ(0, m_hooks->lock(m_hooks->user));
    // The lock does not nest: a second attempt fails at once instead of waiting. A forced flush
    // goes ahead while the lock is held and does not release it, which is why the first unlock
    // below still succeeds.
    EXPECT_EQ(-1, m_hooks->lock(m_hooks->user));
    EXPECT_EQ(-1, m_cache->Flush(false)) << "busy";
    EXPECT_EQ(0, m_cache->Flush(true));
    EXPECT_EQ(0, m_hooks->unlock(m_hooks->user));
    EXPECT_EQ(-1, m_hooks->unlock(m_hooks->user));
}

TEST_F(GlyphCacheTest, FailingAllocations) {
    Fill(3, m_keyA);
    CacheAllocator::failAfter = 0;
    int found = -1;
    // A hit needs no memory, so the lookup succeeds even while allocations fail.
    void* entry = m_hooks->find(m_hooks->user, 3, m_keyA, &found);
    ASSERT_EQ(1, found);
    const uint8_t data[1] = {9};
    // Replacing one part of a complete entry fails here, and the whole entry is given up with it,
    // so no mix of old and new parts can be found.
    EXPECT_EQ(-1, m_hooks->putPart[2](m_hooks->user, entry, data, 1));
    CacheAllocator::failAfter = -1;
    EXPECT_FALSE(Hit(3, m_keyA)) << "a failed put empties the entry";
    EXPECT_EQ(nullptr, m_hooks->find(m_hooks->user, 3, m_keyA, nullptr));
    EXPECT_EQ(-1, m_hooks->claim(m_hooks->user, nullptr, m_keyA));

    for (int fail = 0; fail < 2; ++fail) {
        // Lets first none and then one allocation succeed. In the second case Create has to give
        // back the block it already got, or the count in TearDown would not be 0.
        CacheAllocator::failAfter = fail;
        EXPECT_EQ(nullptr, GlyphCache::Create(&m_callbacks, 71));
    }
    CacheAllocator::failAfter = -1;
    GlyphCacheCallbacks missing{CacheAllocator::Alloc, nullptr, CacheAllocator::Copy};
    EXPECT_EQ(nullptr, GlyphCache::Create(&missing, 71));
}

// ---- fallback bitmap font ----

// A fallback font file whose glyph g carries g: its low byte in row 0 and high byte in row 2,
// one bit in every other column, so the emboldening cannot blur it.
std::vector<uint8_t> NumberedFallbackFile(uint32_t glyphs) {
    std::vector<uint8_t> bytes(glyphs * 36, 0);
    for (uint32_t g = 0; g < glyphs; ++g) {
        for (int half = 0; half < 2; ++half) {
            // Bit n goes to column 2n, counted from the left. Glyph 7326 is 0x1C9E: its low byte
            // 0x9E sets columns 2, 4, 6, 8 and 14, so row 0 is 0x2A82, and its high byte 0x1C
            // makes row 2 0x0A80.
            uint32_t row = 0;
            for (int bit = 0; bit < 8; ++bit)
                if ((g >> (8 * half + bit)) & 1) row |= 0x8000u >> (2 * bit);
            // A row is two bytes with the left half first, so half * 4 is the start of row 0 or
            // row 2.
            bytes[g * 36 + half * 4] = static_cast<uint8_t>(row >> 8);
            bytes[g * 36 + half * 4 + 1] = static_cast<uint8_t>(row);
        }
    }
    return bytes;
}

// Undoes NumberedFallbackFile from the drawn pixels. Reading just the even columns of rows 0 and 2
// skips the pixels that widening and deepening add beside and below the real ones. It needs a
// canvas with one byte per pixel.
uint32_t DrawnNumber(const Canvas& canvas) {
    uint32_t g = 0;
    for (int half = 0; half < 2; ++half)
        for (int bit = 0; bit < 8; ++bit)
            if (canvas.pixels[(2 * half) * canvas.width + 2 * bit] != 0) g |= 1u << (8 * half + bit);
    return g;
}

class FallbackFontTest : public LibraryTest {
protected:
    void SetUp() override { ASSERT_NE(nullptr, Create()); }
};

TEST_F(FallbackFontTest, LookupNumbersGlyphsInTableOrder) {
    struct Case {
        uint32_t code;
        int32_t result;
        uint32_t glyph;
    } cases[] = {
        {0x00A4, 0, 0}, {0x00A7, 0, 1}, {0x00A8, 0, 2}, {0x4E00, 0, 7326}, {0xFF3F, 0, 28389}, {0xFF5E, 0, 28420},
        {0x00A5, -7, 0}, {0x0041, -7, 0}, {0xFF5F, -7, 0}, {0x10000, -7, 0},
    };
    for (const Case& c : cases) {
        // second starts at 5 so that the 0 expected after a successful lookup must have been
        // written by the call.
        uint32_t offset = 0, second = 5;
        EXPECT_EQ(c.result, qorHuxFontFallbackLookup(c.code, &offset, &second)) << std::hex << c.code;
        if (c.result == 0) {
            // Records are 36 bytes long, so U+4E00 with number 7326 starts at byte 263736. Gaps in
            // the code table take no number: U+00A7 directly follows U+00A4.
            EXPECT_EQ(c.glyph * 36, offset) << std::hex << c.code;
            EXPECT_EQ(0u, second);
        }
    }
    uint32_t offset = 0;
    EXPECT_EQ(-4, qorHuxFontFallbackLookup(0x4E00, &offset, nullptr));
}

TEST_F(FallbackFontTest, DrawsTheGlyphTheTableNames) {
    WriteFile(FontFolder() + "/gb3s1518.bwfon", NumberedFallbackFile(28421));
    int32_t error = 0;
    for (int mode : {0, 1}) {
        Font* font = qorHuxFontOpenFallback(m_library, 0, mode, &error);
        ASSERT_NE(nullptr, font) << error;
        // U+9FA5 lies 20901 codes after U+4E00, and 7326 + 20901 = 28227. 'A' is not in the table
        // and is drawn with glyph 28389, the one for U+FF3F, although qorHuxFontHasGlyph below
        // denies having it.
        for (auto [code, glyph] : {std::pair{0x4E00u, 7326u}, {0x00A7u, 1u}, {0x0041u, 28389u}, {0x9FA5u, 28227u}}) {
            Canvas canvas(16, 19);
            ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, code, &canvas.image));
            EXPECT_EQ(glyph, DrawnNumber(canvas)) << std::hex << code;
        }
        CharInfo info{};
        ASSERT_EQ(0, qorHuxFontGetCharInfo(font, 'x', &info));
        EXPECT_EQ(16u, info.bitmapWidth);
        EXPECT_EQ(19u, info.bitmapHeight);
        // The metrics are in 1/64 pixel: 1088 is 17 pixels, one more than the bitmap's width, and
        // -480 is -7.5 pixels.
        EXPECT_EQ(1088, info.horizontalAdvance);
        EXPECT_EQ(-480, info.verticalBearingX);
        ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, 'x', &info));
        EXPECT_EQ(13u, info.bitmapWidth);
        EXPECT_EQ(-2, info.bitmapLeft);
        FontInfo fontInfo{};
        ASSERT_EQ(0, qorHuxFontGetInfo(font, &fontInfo));
        // The reported count is six more than the 28421 records in the file, so it cannot serve to
        // work out the file's size.
        EXPECT_EQ(28427u, fontInfo.glyphCount);
        EXPECT_EQ(1161, fontInfo.metrics[0]);
        EXPECT_EQ(-580, fontInfo.metrics[6]);
        EXPECT_FLOAT_EQ(10.125f, fontInfo.hSize);
        EXPECT_EQ(1, fontInfo.depth);
        EXPECT_EQ(1, qorHuxFontHasGlyph(font, 0x4E00));
        EXPECT_EQ(0, qorHuxFontHasGlyph(font, 'A'));
        EXPECT_EQ(0, qorHuxFontClose(font));
    }
}

TEST_F(FallbackFontTest, EmboldensAndDrawsTheBuiltInShadow) {
    std::vector<uint8_t> file = NumberedFallbackFile(28421);
    // Glyph of U+00A4 (number 0): a single leftmost pixel in row 0.
    std::fill(file.begin(), file.begin() + 36, 0);
    file[0] = 0x80;
    WriteFile(FontFolder() + "/gb3s1518.bwfon", file);
    int32_t error = 0;
    Font* font = qorHuxFontOpenFallback(m_library, 0, 1, &error);
    ASSERT_NE(nullptr, font);
    Canvas canvas(16, 19);
    ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, 0xA4, &canvas.image));
    std::vector<uint8_t> expected(16 * 19, 0);
    // With 16 pixels to a row, indexes 0 and 1 are the pixel and its widened neighbour, and 16 and
    // 17 are their copies one row down.
    expected[0] = expected[1] = expected[16] = expected[17] = 255;  // widened, then deepened
    EXPECT_EQ(expected, canvas.pixels);
    Canvas thirtyTwo(16, 19, kGlyphImage32Bit, 4);
    ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, 0xA4, &thirtyTwo.image));
    // At four bytes per pixel, byte 4 is the coverage of pixel 1, which is lit by the widening
    // alone.
    EXPECT_EQ(255, thirtyTwo.pixels[4]);

    // The two space characters succeed but leave the canvas blank, so a caller cannot tell from
    // the result that nothing was drawn.
    for (uint32_t none : {0x20u, 0x3000u}) {
        Canvas shadow(13, 15);
        ASSERT_EQ(0, qorHuxFontGetShadowGlyphImage(font, none, &shadow.image));
        EXPECT_EQ(std::vector<uint8_t>(13 * 15, 0), shadow.pixels);
    }
    Canvas shadow(13, 15);
    ASSERT_EQ(0, qorHuxFontGetShadowGlyphImage(font, 0x4E00, &shadow.image));
    // The stored 188 is rounded to 4 bits and widened again: 196 >> 4 = 12, and 12 * 17 = 204.
    EXPECT_EQ(((188 + 8) >> 4) * 17, shadow.pixels[6 * 13 + 6]);  // the built-in image, centre
    EXPECT_EQ(0, shadow.pixels[0]);
    qorHuxFontClose(font);
}

}  // namespace
