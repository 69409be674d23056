// The engine's rasteriser on clears: pixels of each format, clipping, and what it leaves alone.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "GuTestFixture.h"
#include "hux/Gu.h"
#include "huxhost/graphics/Ge.h"

using namespace gutest;

namespace {

constexpr uint32_t kClearVertexType = 0x80011C;  // 32-bit colour, 16-bit x, y, z; through mode
constexpr uint32_t kClearAll = 0x701;            // clear mode on: colour, stencil and depth
constexpr uint8_t kUntouched = 0xA5;

uint32_t Word(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }

struct Sprite {
    int x0, y0, x1, y1;
};

// What one clear-mode draw sees besides its vertices.
struct DrawState {
    uint32_t format = 3;
    uint32_t bufferOffset = 0x100000;  // VRAM offset of the draw buffer
    uint32_t width = 8;
    uint32_t scissorStart = 0, scissorEnd = kWide;
    uint32_t regionStart = 0, regionEnd = kWide;
    uint32_t clearMode = kClearAll;
    uint32_t vertexType = kClearVertexType;
    uint32_t primitive = 6;
};

// Fills `bytes` of VRAM from `offset` with the untouched pattern.
uint8_t* Prepare(uint32_t offset, size_t bytes) {
    DeviceWindow::EnsureMapped();
    auto* at = reinterpret_cast<uint8_t*>(DeviceWindow::kVramBase + offset);
    std::memset(at, kUntouched, bytes);
    return at;
}

class GeRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        GeTrace::ResetEngine();
        m_list = ListBuffer(1);
        m_vertices = reinterpret_cast<ClearVertex*>(ListBuffer(2));
    }
    void TearDown() override { GeTrace::ResetEngine(); }

    // Runs one list that draws the sprites, each of the given colour, and returns its status.
    int Draw(const DrawState& s, uint32_t colour, std::initializer_list<Sprite> sprites) {
        uint32_t count = 0;
        for (const Sprite& sprite : sprites) {
            m_vertices[count++] = {colour, uint16_t(sprite.x0), uint16_t(sprite.y0), 0, 0};
            m_vertices[count++] = {colour, uint16_t(sprite.x1), uint16_t(sprite.y1), 0, 0};
        }
        const uint32_t v = Device(m_vertices);
        const std::vector<uint32_t> words = {
            Word(0xD2, s.format),       Word(0x9C, s.bufferOffset),  Word(0x9D, s.width),
            Word(0xD4, s.scissorStart), Word(0xD5, s.scissorEnd),    Word(0x15, s.regionStart),
            Word(0x16, s.regionEnd),    Word(0x12, s.vertexType),    Base(v),
            At(0x01, v),                Word(0xD3, s.clearMode),     Word(0x04, s.primitive << 16 | count),
            Word(0xD3, 0),              kFinish,                     kEnd};
        std::memcpy(m_list, words.data(), words.size() * 4);
        int id = qorGeListEnQueue(m_list, nullptr, -1, nullptr);
        return id < 0 ? id : qorGeListSync(id, kGeSyncWait);
    }

    uint32_t* m_list = nullptr;
    ClearVertex* m_vertices = nullptr;
};

uint32_t PixelAt(const uint8_t* buffer, uint32_t format, uint32_t width, int x, int y) {
    const size_t bytes = format == 3 ? 4 : 2;
    uint32_t pixel = 0;
    std::memcpy(&pixel, buffer + (size_t(y) * width + x) * bytes, bytes);
    return pixel;
}

// Checks every pixel of a width x rows buffer: inside `filled` it holds `value`, elsewhere the
// untouched pattern.
void ExpectFilled(const uint8_t* buffer, uint32_t format, uint32_t width, int rows, Sprite filled,
                  uint32_t value) {
    const uint32_t untouched = format == 3 ? 0xA5A5A5A5 : 0xA5A5;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < int(width); ++x) {
            bool inside = x >= filled.x0 && x < filled.x1 && y >= filled.y0 && y < filled.y1;
            EXPECT_EQ(PixelAt(buffer, format, width, x, y), inside ? value : untouched) << x << "," << y;
        }
    }
}

TEST_F(GeRasterTest, ClearFillsTheSpriteInEachPixelFormat) {
    // 0xAABBGGRR: red 0x40, green 0x80, blue 0xFF, alpha 0x80.
    constexpr uint32_t kColour = 0x80FF8040;
    struct Case {
        uint32_t format;
        uint32_t pixel;
    };
    for (const Case& c : {Case{0, 0xFC08}, Case{1, 0xFE08}, Case{2, 0x8F84}, Case{3, 0x80FF8040}}) {
        SCOPED_TRACE(c.format);
        DrawState s;
        s.format = c.format;
        uint8_t* buffer = Prepare(s.bufferOffset, 8 * 8 * 4);
        ASSERT_EQ(Draw(s, kColour, {{2, 1, 5, 4}}), 0);
        ExpectFilled(buffer, c.format, 8, 8 * 4 / (c.format == 3 ? 4 : 2), {2, 1, 5, 4}, c.pixel);
    }
}

TEST_F(GeRasterTest, SpritesAreClippedToTheBufferScissorAndRegion) {
    struct Case {
        const char* name;
        DrawState state;
        Sprite sprite;
        Sprite filled;
    };
    DrawState scissor;
    scissor.scissorStart = 1 | 2 << 10;
    scissor.scissorEnd = 6 | 4 << 10;
    DrawState region;
    region.regionStart = 3 | 0 << 10;
    region.regionEnd = 7 | 1 << 10;
    DrawState nothing;
    nothing.scissorEnd = 0;  // one pixel, outside the sprite
    const Case cases[] = {
        {"corners in either order", {}, {5, 4, 2, 1}, {2, 1, 5, 4}},
        // A sprite wider than the buffer does not wrap into the next rows.
        {"buffer width", {}, {6, 0, 40, 2}, {6, 0, 8, 2}},
        {"scissor", scissor, {0, 0, 8, 8}, {1, 2, 7, 5}},
        {"region", region, {0, 0, 8, 8}, {3, 0, 8, 2}},
        {"empty sprite", {}, {3, 3, 3, 6}, {0, 0, 0, 0}},
        {"clipped away", nothing, {2, 2, 6, 6}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* buffer = Prepare(c.state.bufferOffset, 8 * 8 * 4);
        ASSERT_EQ(Draw(c.state, 0x11223344, {c.sprite}), 0);
        ExpectFilled(buffer, 3, 8, 8, c.filled, 0x11223344);
    }
}

TEST_F(GeRasterTest, OneDrawFillsEverySpriteInTheSecondVertexColour) {
    DrawState s;
    uint8_t* buffer = Prepare(s.bufferOffset, 8 * 8 * 4);
    m_vertices[0] = {0xFF0000FF, 0, 0, 0, 0};
    m_vertices[1] = {0xFF00FF00, 2, 2, 0, 0};
    m_vertices[2] = {0xFF00FF00, 4, 4, 0, 0};
    m_vertices[3] = {0xFFFF0000, 6, 6, 0, 0};
    const uint32_t v = Device(m_vertices);
    const uint32_t words[] = {Word(0xD2, 3),   Word(0x9C, s.bufferOffset), Word(0x9D, 8), Word(0xD5, kWide),
                              Word(0x16, kWide), Word(0x12, kClearVertexType), Base(v), At(0x01, v),
                              Word(0xD3, kClearAll), 0x04060004, Word(0xD3, 0), kFinish, kEnd};
    std::memcpy(m_list, words, sizeof words);
    ASSERT_EQ(qorGeListSync(qorGeListEnQueue(m_list, nullptr, -1, nullptr), kGeSyncWait), 0);
    EXPECT_EQ(PixelAt(buffer, 3, 8, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(buffer, 3, 8, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(buffer, 3, 8, 3, 3), 0xA5A5A5A5u);
}

TEST_F(GeRasterTest, ClearWritesOnlyTheBitsItsModeNames) {
    struct Case {
        const char* name;
        uint32_t clearMode;
        uint32_t format;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"colour keeps alpha", 0x101, 3, 0xA5332211},
        {"stencil only", 0x201, 3, 0x44A5A5A5},
        {"colour keeps the 5551 alpha bit", 0x101, 1, 0x9882},
        {"stencil only in 4444", 0x201, 2, 0x45A5},
        {"depth only", 0x401, 3, 0xA5A5A5A5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState s;
        s.format = c.format;
        s.clearMode = c.clearMode;
        uint8_t* buffer = Prepare(s.bufferOffset, 8 * 8 * 4);
        ASSERT_EQ(Draw(s, 0x44332211, {{0, 0, 1, 1}}), 0);
        EXPECT_EQ(PixelAt(buffer, c.format, 8, 0, 0), c.pixel);
    }
}

TEST_F(GeRasterTest, LeavesWhatItDoesNotDrawAlone) {
    struct Case {
        const char* name;
        DrawState state;
    };
    DrawState noWidth;
    noWidth.width = 0;
    DrawState badFormat;
    badFormat.format = 4;
    for (const Case& c : {Case{"no buffer width", noWidth}, Case{"unknown pixel format", badFormat}}) {
        SCOPED_TRACE(c.name);
        uint8_t* buffer = Prepare(c.state.bufferOffset, 8 * 8 * 4);
        ASSERT_EQ(Draw(c.state, 0x11223344, {{0, 0, 4, 4}}), 0);
        ExpectFilled(buffer, 3, 8, 8, {0, 0, 0, 0}, 0);
        EXPECT_EQ(GeTrace::DrawCount(), 1u);
        GeTrace::Clear();
    }
}

TEST_F(GeRasterTest, NeverWritesPastTheEndOfVram) {
    const uint32_t vram = qorGeEdramGetSize();
    // A buffer whose last two rows are VRAM's last bytes; the memory after them is the
    // engine window's spare VRAM, where a runaway fill would show.
    DrawState s;
    s.width = 16;
    s.bufferOffset = vram - 16 * 4 * 2;
    uint8_t* buffer = Prepare(s.bufferOffset, 16 * 4 * 2);
    uint8_t* after = vram < DeviceWindow::kVramMaxSize ? Prepare(vram, 16 * 4 * 4) : nullptr;
    ASSERT_EQ(Draw(s, 0x11223344, {{0, 0, 16, 6}}), 0);
    ExpectFilled(buffer, 3, 16, 2, {0, 0, 16, 2}, 0x11223344);
    if (after) ExpectFilled(after, 3, 16, 4, {0, 0, 0, 0}, 0);

    // A buffer offset past every mapped byte draws nothing and does not fault.
    s.bufferOffset = 0xFFFF00;
    ASSERT_EQ(Draw(s, 0x11223344, {{0, 0, 16, 6}}), 0);
}

// The library's own clear, through the engine, ends up in the draw buffer.
class GuClearTest : public GuTest {};

TEST_F(GuClearTest, LibraryClearsFillTheScissorOrTheWholeScreen) {
    constexpr uint32_t kOffset = 0x100000;
    constexpr uint32_t kWidth = 512;
    constexpr int kRows = 280;
    uint32_t* list = ListBuffer(0);
    for (int flags : {7, 0x17}) {
        SCOPED_TRACE(flags);
        uint8_t* buffer = Prepare(kOffset, kWidth * kRows * 4);
        qorGuStart(kGuContextImmediate, list, kListBytes);
        qorGuDrawBuffer(3, kOffset, kWidth);
        qorGuScissor(0, 0, 480, 272);
        qorGuEnable(2);
        qorGuClearColor(0x00603010);
        qorGuClearStencil(1);
        qorGuClearDepth(0x1234);
        qorGuClear(flags);
        qorGuFinish();
        ASSERT_EQ(qorGuSync(0, 0), 0);
        const uint32_t expected = 0x01603010;
        EXPECT_EQ(PixelAt(buffer, 3, kWidth, 0, 0), expected);
        EXPECT_EQ(PixelAt(buffer, 3, kWidth, 479, 271), expected);
        EXPECT_EQ(PixelAt(buffer, 3, kWidth, 240, 136), expected);
        // The full-screen strips reach x 512; the scissor stops them at the screen's edge.
        EXPECT_EQ(PixelAt(buffer, 3, kWidth, 480, 0), 0xA5A5A5A5u);
        // The depth buffer follows the draw buffer, one 16-bit value a pixel.
        const uint8_t* depth = buffer + kWidth * 272 * 4;
        EXPECT_EQ(PixelAt(depth, 0, kWidth, 0, 0), 0x1234u);
        EXPECT_EQ(PixelAt(depth, 0, kWidth, 479, 271), 0x1234u);
        EXPECT_EQ(PixelAt(depth, 0, kWidth, 480, 0), 0xA5A5u);
    }
}

}  // namespace
