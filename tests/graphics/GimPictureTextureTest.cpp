// Binding pictures as texture state: the commands written for frame blending, colour-table
// loads and render state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "GuTestFixture.h"
#include "hux/GimPicture.h"
#include "support/GimWriter.h"

namespace {

using gutest::Cursor;
using gutest::Device;

class GimPictureTextureTest : public gutest::GuTest {
protected:
    void SetUp() override {
        GuTest::SetUp();
        ASSERT_EQ(qorGuStart(kGuContextImmediate, gutest::ListBuffer(0), gutest::kListBytes), 0);
        m_picture = qorGimPictureCreate();
    }
    void TearDown() override {
        qorGimPictureRelease(m_picture);
        GuTest::TearDown();
    }
    // (command, argument) of every word SetupTexture writes.
    std::vector<std::pair<uint32_t, uint32_t>> WrittenBySetup(GimPicture* picture = nullptr) {
        uint32_t* from = Cursor();
        qorGimPictureSetupTexture(picture != nullptr ? picture : m_picture);
        std::vector<std::pair<uint32_t, uint32_t>> words;
        for (uint32_t w : gutest::WordsBetween(from, Cursor())) words.emplace_back(w >> 24, w & 0xFFFFFF);
        return words;
    }
    static std::vector<uint32_t> Arguments(const std::vector<std::pair<uint32_t, uint32_t>>& words, uint32_t cmd) {
        std::vector<uint32_t> out;
        for (auto [c, a] : words) {
            if (c == cmd) out.push_back(a);
        }
        return out;
    }
    GimPicture* m_picture = nullptr;
};

TEST_F(GimPictureTextureTest, FrameBlendBindsTwoFramesAsLevels) {
    ASSERT_EQ(qorGimPictureCreateImage(m_picture, 5, 16, 16, 1, 3, nullptr), 1);
    qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kFrameBlend | GimRender::kLevelMode);
    qorGimPictureSetImageFrame(m_picture, 2);
    qorGimPictureSetImageNextFrame(m_picture, 3);
    qorGimPictureSetFrameBlend(m_picture, 0.5f);
    auto words = WrittenBySetup();
    auto levels = Arguments(words, 0xA0);
    auto levels1 = Arguments(words, 0xA1);
    ASSERT_EQ(levels.size(), 1u);
    ASSERT_EQ(levels1.size(), 1u);
    EXPECT_EQ(levels[0], Device(qorGimPictureGetImageData(m_picture, 0, 2)) & 0xFFFFFF);
    EXPECT_EQ(levels1[0], Device(qorGimPictureGetImageData(m_picture, 0, 0)) & 0xFFFFFF);
    EXPECT_EQ(Arguments(words, 0xC8), std::vector<uint32_t>{1u | (8u << 16)});
}

// Two pictures bound in sequence, the first gone before the second: a second picture without
// an image turns texturing off, so the engine never samples the first one's freed levels.
TEST_F(GimPictureTextureTest, APictureWithoutAnImageTurnsTexturingOff) {
    constexpr int kTexture = 9;
    ASSERT_EQ(qorGimPictureCreateImage(m_picture, 3, 16, 16, 1, 1, nullptr), 1);
    qorGuEnable(kTexture);
    auto words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xA0).size(), 1u);
    EXPECT_TRUE(Arguments(words, 0x1E).empty());  // a picture with an image leaves it on
    qorGuSpriteMode(16, 16, 16, 16);
    qorGuDrawSprite(0, 0, 0, 0, 0, 0, 0);
    qorGimPictureRelease(m_picture);

    m_picture = qorGimPictureCreate();  // nothing loaded
    GimPicture* paletteOnly = qorGimPictureCreate();
    ASSERT_EQ(qorGimPictureCreatePalette(paletteOnly, 3, 16, 1, 1, nullptr), 1);
    for (GimPicture* picture : {m_picture, paletteOnly}) {
        qorGuEnable(kTexture);
        words = WrittenBySetup(picture);
        EXPECT_EQ(Arguments(words, 0x1E), std::vector<uint32_t>{0});
        EXPECT_TRUE(Arguments(words, 0xA0).empty());
        qorGuDrawSprite(16, 0, 0, 0, 0, 0, 0);
    }
    qorGimPictureRelease(paletteOnly);
    qorGuFinish();
    ASSERT_EQ(qorGuSync(0, 0), 0);
    const auto draws = GeTrace::Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].Register(0x1E), 1u);
    EXPECT_EQ(draws[1].Register(0x1E), 0u);
    EXPECT_EQ(draws[2].Register(0x1E), 0u);
}

TEST_F(GimPictureTextureTest, FrameBlendPalettesFillBothHalvesWithoutReadingBeforeTheBlock) {
    ASSERT_EQ(qorGimPictureCreatePalette(m_picture, 3, 16, 1, 3, nullptr), 1);
    for (int f = 0; f < 3; ++f) std::memset(qorGimPictureGetPaletteData(m_picture, 0, f), 0x10 * (f + 1), 64);
    qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kFrameBlend);
    // Adjacent palettes: one load of both.
    qorGimPictureSetPaletteFrame(m_picture, 0);
    qorGimPictureSetPaletteNextFrame(m_picture, 1);
    auto words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xC4), std::vector<uint32_t>{4});
    EXPECT_EQ(Arguments(words, 0xB0)[0], Device(qorGimPictureGetPaletteData(m_picture, 0, 0)) & 0xFFFFFF);
    // Next palette first in the block: its 2b-unit load comes from a copy in the list.
    qorGimPictureSetPaletteFrame(m_picture, 2);
    qorGimPictureSetPaletteNextFrame(m_picture, 0);
    words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xC4), (std::vector<uint32_t>{4, 2}));
    auto sources = Arguments(words, 0xB0);
    ASSERT_EQ(sources.size(), 2u);
    auto* block = reinterpret_cast<const uint8_t*>(qorGimPictureGetPalette(m_picture));
    uint32_t blockStart = Device(block) & 0xFFFFFF;
    EXPECT_TRUE(sources[0] < blockStart || sources[0] >= blockStart + qorGimPictureGetPalette(m_picture)->blockSize);
    // The device window sits at the engine's addresses, so the full address is the pointer.
    uintptr_t high = static_cast<uintptr_t>(Arguments(words, 0xB1)[0]) << 8;
    const auto* copy = reinterpret_cast<const uint8_t*>(high | sources[0]);
    EXPECT_EQ(std::memcmp(copy + 64, qorGimPictureGetPaletteData(m_picture, 0, 0), 64), 0);
    EXPECT_EQ(sources[1], Device(qorGimPictureGetPaletteData(m_picture, 0, 2)) & 0xFFFFFF);
    // Otherwise palette q is loaded from 2b units before it.
    qorGimPictureSetPaletteFrame(m_picture, 0);
    qorGimPictureSetPaletteNextFrame(m_picture, 2);
    words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xB0)[0], (Device(qorGimPictureGetPaletteData(m_picture, 0, 2)) - 64) & 0xFFFFFF);
}

TEST_F(GimPictureTextureTest, MipmapLevelsHalveWithTheirOwnRowWidths) {
    ASSERT_EQ(qorGimPictureCreateImage(m_picture, 3, 100, 60, 3, 1, nullptr), 1);
    ASSERT_EQ(qorGimPictureCreatePalette(m_picture, 3, 16, 2, 1, nullptr), 1);  // levelled palette: mode bit
    auto words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xC2), std::vector<uint32_t>{2u << 16 | 1u << 8});
    // Power-of-two sizes 128 x 64, 64 x 32, 32 x 16; rows of 100, 50 and 25 pixels rounded up
    // to 4 (16 bytes at 32 bits).
    const uint32_t sizes[3] = {7 | 6 << 8, 6 | 5 << 8, 5 | 4 << 8};
    const uint32_t rows[3] = {100, 52, 28};
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        void* texels = qorGimPictureGetImageData(m_picture, static_cast<int>(level), 0);
        EXPECT_EQ(Arguments(words, 0xA0 + level), std::vector<uint32_t>{Device(texels) & 0xFFFFFF});
        EXPECT_EQ(Arguments(words, 0xA8 + level), std::vector<uint32_t>{(Device(texels) >> 8 & 0xF0000) | rows[level]});
        EXPECT_EQ(Arguments(words, 0xB8 + level), std::vector<uint32_t>{sizes[level]});
    }
    EXPECT_TRUE(Arguments(words, 0xA3).empty());
}

TEST_F(GimPictureTextureTest, FlagsZeroBindsLevelZeroOfFrameZeroWhateverTheRenderFlags) {
    ASSERT_EQ(qorGimPictureCreateImage(m_picture, 3, 64, 32, 1, 1, nullptr), 1);
    ASSERT_EQ(qorGimPictureCreatePalette(m_picture, 3, 16, 1, 1, nullptr), 1);
    ASSERT_EQ(m_picture->flags, 0u);
    qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kFrameBlend);
    qorGimPictureSetPaletteNextFrame(m_picture, 1);
    auto words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xC2), std::vector<uint32_t>{0});
    EXPECT_EQ(Arguments(words, 0xA0), std::vector<uint32_t>{Device(qorGimPictureGetImageData(m_picture, 0, 0)) & 0xFFFFFF});
    EXPECT_EQ(Arguments(words, 0xA8)[0] & 0xFFFF, 64u);
    EXPECT_EQ(Arguments(words, 0xB8), std::vector<uint32_t>{6 | 5 << 8});
    EXPECT_TRUE(Arguments(words, 0xA1).empty());
    // One colour-table load of the palette load size, not the frame-blend pair.
    EXPECT_EQ(Arguments(words, 0xC4), std::vector<uint32_t>{2});
    EXPECT_EQ(Arguments(words, 0xB0), std::vector<uint32_t>{Device(qorGimPictureGetPaletteData(m_picture, 0, 0)) & 0xFFFFFF});
}

TEST_F(GimPictureTextureTest, FrameBlendTextureModeFollowsThePaletteFrames) {
    struct Case {
        int paletteFrames;
        int order;
        uint32_t mode;  // 0xC2: one level above 0, the palette-frame bit, the swizzle flag
    };
    const Case cases[] = {{1, 0, 1u << 16}, {2, 0, 1u << 16 | 1u << 8}, {2, 1, 1u << 16 | 1u << 8 | 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paletteFrames * 10 + c.order);
        ASSERT_EQ(qorGimPictureCreateImage(m_picture, 5, 40, 16, 2, 3, nullptr), 1);
        ASSERT_EQ(qorGimPictureCreatePalette(m_picture, 3, 16, 1, c.paletteFrames, nullptr), 1);
        // Palette bytes copied into the list must not read as commands.
        for (int f = 0; f < c.paletteFrames; ++f) std::memset(qorGimPictureGetPaletteData(m_picture, 0, f), 0, 64);
        m_picture->image->order = static_cast<uint16_t>(c.order);
        qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kFrameBlend);
        qorGimPictureSetImageFrame(m_picture, 1);
        qorGimPictureSetImageNextFrame(m_picture, 2);
        auto words = WrittenBySetup();
        EXPECT_EQ(Arguments(words, 0xC2), std::vector<uint32_t>{c.mode});
        // Both levels have the power-of-two size (64 x 16) and level 0's row (48 pixels at 8 bits).
        EXPECT_EQ(Arguments(words, 0xB8), std::vector<uint32_t>{6 | 4 << 8});
        EXPECT_EQ(Arguments(words, 0xB9), std::vector<uint32_t>{6 | 4 << 8});
        EXPECT_EQ(Arguments(words, 0xA8)[0] & 0xFFFF, 48u);
        EXPECT_EQ(Arguments(words, 0xA9)[0] & 0xFFFF, 48u);
        EXPECT_EQ(Arguments(words, 0xA1), std::vector<uint32_t>{Device(qorGimPictureGetImageData(m_picture, 0, 2)) & 0xFFFFFF});
    }
}

TEST_F(GimPictureTextureTest, FrameBlendPaletteLoadsStayInsideNarrowPalettes) {
    // 4-bit entries: 256 of them fill 128 bytes, while the frame-blend units count 512.
    ASSERT_EQ(qorGimPictureCreatePalette(m_picture, 4, 256, 1, 5, nullptr), 1);
    const GimBlock* palette = qorGimPictureGetPalette(m_picture);
    ASSERT_EQ(palette->dataOffset, 80u);
    ASSERT_EQ(palette->blockSize, 80u + 5 * 128);
    qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kFrameBlend);
    struct Case {
        int p, q;
        std::vector<uint32_t> units;
    };
    // q first: the copy holds 128 bytes of it and zeros; p's load stops at the block's end.
    // q last: the 2b units before it start inside the block and stop at its end.
    const Case cases[] = {{4, 0, {32, 4}}, {0, 4, {20, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        qorGimPictureSetPaletteFrame(m_picture, c.p);
        qorGimPictureSetPaletteNextFrame(m_picture, c.q);
        EXPECT_EQ(Arguments(WrittenBySetup(), 0xC4), c.units);
    }
}

TEST_F(GimPictureTextureTest, RenderStateFollowsTheRenderFlags) {
    ASSERT_EQ(qorGimPictureCreateImage(m_picture, 3, 100, 60, 1, 1, nullptr), 1);
    qorGimPictureSetRenderFlags(m_picture, 0xFFF, GimRender::kBlend | GimRender::kFilter | GimRender::kWrap);
    qorGimPictureSetBlendMode(m_picture, 3);
    qorGimPictureSetBlendMode(m_picture, 7);  // outside the table: ignored
    qorGimPictureSetTexWrap(m_picture, 1, 0);
    auto words = WrittenBySetup();
    EXPECT_EQ(Arguments(words, 0xC6), std::vector<uint32_t>{1u | (7u << 8)});
    EXPECT_EQ(Arguments(words, 0xC7), std::vector<uint32_t>{1u});
    EXPECT_EQ(Arguments(words, 0xA8).size(), 1u);
    EXPECT_EQ(Arguments(words, 0xA8)[0] & 0xFFFF, 100u);
    EXPECT_FALSE(Arguments(words, 0xDF).empty());  // blend equation
}

TEST_F(GimPictureTextureTest, LoadedPaletteLoadsStayInsideTheLoadedBytes) {
    GimWriter::Block palette;
    palette.width = 16;
    palette.height = 1;
    palette.levelType = 2;
    palette.levels = 2;
    GimWriter::Bytes block = GimWriter::BlockBytes(palette);
    // Level 0 placed last and a block size word of 0: a load of both levels from level 0
    // would run 64 bytes past the block.
    std::swap_ranges(block.begin() + 48, block.begin() + 52, block.begin() + 52);
    std::fill(block.begin() + 32, block.begin() + 36, 0);
    auto file = [](const GimWriter::Bytes& data) {
        return GimWriter::File({GimWriter::Chunk(3, {}, {GimWriter::Chunk(5, data)})});
    };
    GimWriter::Bytes bytes = file(block);
    ASSERT_EQ(qorGimPictureLoad(m_picture, bytes.data(), bytes.size(), 0), 1);
    EXPECT_EQ(m_picture->paletteLoadSize, 4u);
    EXPECT_EQ(Arguments(WrittenBySetup(), 0xC4), std::vector<uint32_t>{2});
    // A palette of no rows has levels of no bytes, whose entries the table check cannot bound.
    palette.height = 0;
    bytes = file(GimWriter::BlockBytes(palette));
    EXPECT_EQ(qorGimPictureLoad(m_picture, bytes.data(), bytes.size(), 0), 0);
}

}  // namespace
