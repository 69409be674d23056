// Clears and sprites: their vertices as the engine copied them out of the list.
#include <cstring>
#include <vector>

#include "GuTestFixture.h"
#include "graphics/Gu.h"

using namespace gutest;

namespace {

// Five 16-bit fields make 10 bytes with no padding, so a whole vertex can be checked with one
// memcmp in the sprite test.
struct SpriteVertex {
    uint16_t u, v, x, y, z;
};

// Vertex has to match the byte layout of the recorded draw, because the bytes are copied as they
// stand and no field is converted.
template <typename Vertex>
std::vector<Vertex> VerticesOf(const GeTrace::Draw& draw) {
    // The division rounds down, so bytes left over after the last whole vertex are not read.
    std::vector<Vertex> vertices(draw.vertices.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), draw.vertices.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

using GuDrawTest = GuTest;

TEST_F(GuDrawTest, CopyImageMovesTheRectangleInsideTheWindowOnly) {
    auto* source = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + 0x180000);
    auto* destination = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + 0x1C0000);
    // Each pixel carries its own index, so a pixel copied from the wrong place shows up as a wrong
    // value.
    for (uint32_t i = 0; i < 8 * 4; ++i) source[i] = 0xFF000000u | i;  // 8 pixels a row
    std::memset(destination, 0, 512 * 8 * 4);
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    // 4 x 2 pixels from (1, 1) of the 8-wide source to (2, 3) of a 512-wide buffer.
    qorGuCopyImage(3, 1, 1, 4, 2, 8, source, 2, 3, 512, destination);
    qorGuFinish();
    qorGuSync(0, 0);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            // Pixel (2, 3) must hold 1 * 8 + 1 = 9, the index of source pixel (1, 1), and (5, 4)
            // must hold 2 * 8 + 4 = 20.
            const uint32_t expected = inside ? 0xFF000000u | ((y - 3 + 1) * 8 + (x - 2 + 1)) : 0;
            EXPECT_EQ(destination[y * 512 + x], expected) << x << "," << y;
        }
    }
    // A rectangle that reaches past the end of video memory is not copied at all.
    const uint64_t rejected = GeTrace::RejectedCount();
    // This address is one 512-pixel row before the end, so the second of the two rows would start
    // outside video memory.
    auto* last = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + DeviceWindow::kVramMaxSize - 512 * 4);
    last[0] = 0;
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    qorGuCopyImage(3, 0, 0, 4, 2, 8, source, 0, 0, 512, last);
    qorGuFinish();
    qorGuSync(0, 0);
    EXPECT_EQ(GeTrace::RejectedCount(), rejected + 1);
    EXPECT_EQ(last[0], 0u);
}

TEST_F(GuDrawTest, ClearPacksTheStencilByPixelFormatAndWrapsTheDrawInClearMode) {
    uint32_t* list = ListBuffer(0);
    qorGuDrawBuffer(3, 0, 512);  // pixel format 3
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    qorGuClearColor(0x00112233);
    qorGuClearStencil(5);
    qorGuClearDepth(0x1234);
    qorGuScissor(10, 20, 100, 50);
    // Taken after the settings above, so the indexes below count only the words that the clear
    // writes.
    uint32_t* from = Cursor();
    qorGuClear(3);
    // reserved memory (2 jump words + 24 bytes), clear mode, draw state and draw, clear mode off
    EXPECT_EQ(from[8], 0xD3000301u);
    EXPECT_EQ(Cursor()[-1], 0xD3000000u);
    // The draw is primitive 6 with 2 vertices, and it comes just before the word that switches
    // clear mode off.
    EXPECT_EQ(Cursor()[-2], 0x04060002u);

    ASSERT_EQ(GeTrace::DrawCount(), 1u);
    GeTrace::Draw draw = GeTrace::Draws()[0];
    EXPECT_EQ(draw.vertexType, 0x80011Cu);
    // The flags sit above the on bit: 3 << 8 | 1 = 0x301.
    EXPECT_EQ(draw.Register(0xD3), 0x301u);
    auto vertices = VerticesOf<ClearVertex>(draw);
    ASSERT_EQ(vertices.size(), 2u);
    // For pixel format 3 the stencil value fills the top byte: 5 << 24 | 0x112233.
    EXPECT_EQ(vertices[0].colour, 0x05112233u);
    EXPECT_EQ(vertices[0].x, 10);
    EXPECT_EQ(vertices[0].y, 20);
    // The second corner is exclusive: 10 + 100 = 110 here and 20 + 50 = 70 below.
    EXPECT_EQ(vertices[1].x, 110);
    EXPECT_EQ(vertices[1].y, 70);
    EXPECT_EQ(vertices[1].z, 0x1234);
    qorGuFinish();
    // The draw recorded 0x301, while the register reads 0 once the closing word has run.
    EXPECT_EQ(GeTrace::Register(0xD3), 0u);
}

TEST_F(GuDrawTest, FullScreenClearDrawsEightStripsOfTheDisplayHeight) {
    // Stencil 1 lands at a place set by the format: nowhere for 0, 1 << 31 for 1 and 1 << 28 for
    // 2. The 0xFF on top of the clear colour does not come through.
    const std::pair<int, uint32_t> formats[] = {{0, 0x112233}, {1, 0x80112233}, {2, 0x10112233}, {4, 0}};
    for (auto [format, colour] : formats) {
        SCOPED_TRACE(format);
        GeTrace::Clear();
        uint32_t* list = ListBuffer(0);
        qorGuDrawBuffer(format, 0, 512);
        ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
        qorGuClearColor(0xFF112233);
        qorGuClearStencil(1);
        qorGuClear(0x17);
        qorGuFinish();
        ASSERT_EQ(GeTrace::DrawCount(), 1u);
        auto vertices = VerticesOf<ClearVertex>(GeTrace::Draws()[0]);
        ASSERT_EQ(vertices.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(vertices[i].colour, colour);
            // Vertices come in pairs, one pair a strip: x runs 0, 64, then 64, 128, up to 448,
            // 512.
            EXPECT_EQ(vertices[i].x, (i / 2 + i % 2) * 64);
            EXPECT_EQ(vertices[i].y, (i % 2) * 272);
            EXPECT_EQ(vertices[i].z, 0xFFFF);
        }
        // Only the low three flag bits reach the word: (0x17 & 7) << 8 | 1 = 0x701.
        EXPECT_EQ(GeTrace::Draws()[0].Register(0xD3), 0x701u);
    }
}

TEST_F(GuDrawTest, SpriteFlipsAndSwapsCorners) {
    struct Case {
        int flip, swap;
        SpriteVertex first, second;
    };
    // Flip 1 exchanges u, 2 exchanges v and 3 both. Swap 1 exchanges y, 2 exchanges x and y, and 3
    // only x. A value of 4 changes nothing in either.
    const Case cases[] = {
        {0, 0, {1, 2, 10, 20, 5}, {33, 18, 74, 52, 5}},
        {1, 1, {33, 2, 10, 52, 5}, {1, 18, 74, 20, 5}},
        {2, 3, {1, 18, 74, 20, 5}, {33, 2, 10, 52, 5}},
        {3, 2, {33, 18, 74, 52, 5}, {1, 2, 10, 20, 5}},
        {4, 4, {1, 2, 10, 20, 5}, {33, 18, 74, 52, 5}},
    };
    for (const Case& c : cases) {
        // The failure label joins both arguments, so 23 means flip 2 with swap 3.
        SCOPED_TRACE(c.flip * 10 + c.swap);
        GeTrace::Clear();
        uint32_t* list = ListBuffer(0);
        ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
        // The size is 32 x 16 texels drawn as 64 x 32 pixels, which puts the far corner at u 1 +
        // 32 = 33, v 2 + 16 = 18, x 10 + 64 = 74 and y 20 + 32 = 52.
        qorGuSpriteMode(32, 16, 64, 32);
        qorGuDrawSprite(10, 20, 5, 1, 2, c.flip, c.swap);
        qorGuFinish();
        ASSERT_EQ(GeTrace::DrawCount(), 1u);
        EXPECT_EQ(GeTrace::Draws()[0].vertexType, 0x800102u);
        auto v = VerticesOf<SpriteVertex>(GeTrace::Draws()[0]);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(std::memcmp(&v[0], &c.first, sizeof(SpriteVertex)), 0);
        EXPECT_EQ(std::memcmp(&v[1], &c.second, sizeof(SpriteVertex)), 0);
    }
}

}  // namespace
