// The engine's rasteriser on small scenes with pixels worked out by hand: coverage, textures of
// every format, filtering and wrap, blending, tests, lighting, transform and the faults it
// refuses. Scenes also go to raster-*.png in the working folder so a person can look.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GuTestFixture.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "support/TestEnv.h"

using namespace gutest;

namespace {

constexpr uint32_t kBufferOffset = 0x100000;  // VRAM offsets of the draw and depth buffers
constexpr uint32_t kDepthOffset = 0x140000;
constexpr uint32_t kTextureOffset = 0x180000;
constexpr uint32_t kClutOffset = 0x1C0000;
constexpr int kWidth = 16, kRows = 16;

// Float texture coordinates, 32-bit colour, float position; through mode.
constexpr uint32_t kThroughType = 0x80019F;
struct Vtx {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vtx) == 24);

uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f) >> 8; }

uint8_t* Vram(uint32_t offset) { return reinterpret_cast<uint8_t*>(DeviceWindow::kVramBase + offset); }

class RasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        GeTrace::ResetEngine();
        m_list = ListBuffer(1);
        m_data = reinterpret_cast<uint8_t*>(ListBuffer(2));
        Begin(3);
    }
    void TearDown() override { GeTrace::ResetEngine(); }

    void Set(uint32_t command, uint32_t argument) { m_words.push_back(command << 24 | (argument & 0xFFFFFF)); }
    void SetFloat(uint32_t command, float value) { Set(command, FloatWord(value)); }

    // A fresh engine and a kWidth x kRows draw buffer of the format, filled with `fill`.
    void Begin(uint32_t format, uint32_t fill = 0) {
        GeTrace::ResetEngine();
        m_format = format;
        m_words.clear();
        m_used = 0;
        const int bytes = format == 3 ? 4 : 2;
        for (int i = 0; i < kWidth * kRows; ++i) std::memcpy(Vram(kBufferOffset) + i * bytes, &fill, bytes);
        Set(0xD2, format), Set(0x9C, kBufferOffset), Set(0x9D, kWidth);
        Set(0xD4, 0), Set(0xD5, kWide), Set(0x15, 0), Set(0x16, kWide);
    }

    // Copies data into the list's data area and returns its device address.
    uint32_t Put(const void* data, size_t bytes) {
        uint8_t* at = m_data + m_used;
        std::memcpy(at, data, bytes);
        m_used += (bytes + 15) & ~size_t{15};
        return Device(at);
    }

    void Draw(uint32_t primitive, uint32_t type, const void* vertices, size_t bytes, uint32_t count,
              const std::vector<uint16_t>& indices = {}) {
        Set(0x12, type);
        const uint32_t v = Put(vertices, bytes);
        Set(0x10, (v >> 8) & 0xF0000), Set(0x01, v);
        if (!indices.empty()) {
            const uint32_t i = Put(indices.data(), indices.size() * 2);
            Set(0x10, (i >> 8) & 0xF0000), Set(0x02, i);
        }
        Set(0x04, primitive << 16 | count);
    }
    void Draw(uint32_t primitive, const std::vector<Vtx>& v) {
        Draw(primitive, kThroughType, v.data(), v.size() * sizeof(Vtx), uint32_t(v.size()));
    }
    void Sprite(float x0, float y0, float x1, float y1, uint32_t colour, float u0 = 0, float v0 = 0, float u1 = 0,
                float v1 = 0) {
        Draw(6, {{u0, v0, colour, x0, y0, 0}, {u1, v1, colour, x1, y1, 0}});
    }

    // Binds a texture of 2^wlog x 2^hlog texels, rows bufferWidth texels apart, drawn as is.
    void Texture(uint32_t format, const void* data, size_t bytes, int wlog, int hlog, int bufferWidth,
                 bool swizzled = false) {
        std::memcpy(Vram(kTextureOffset), data, bytes);
        const uint32_t address = uint32_t(DeviceWindow::kVramBase) + kTextureOffset;
        Set(0xA0, address), Set(0xA8, ((address >> 8) & 0xF0000) | uint32_t(bufferWidth));
        Set(0xB8, uint32_t(wlog) | uint32_t(hlog) << 8);
        Set(0xC2, swizzled ? 1 : 0), Set(0xC3, format);
        Set(0x1E, 1), Set(0xC9, 3 | 1 << 8);  // replace, with the texture's alpha
    }
    void Clut(uint32_t format, const void* data, size_t bytes, uint32_t shift = 0, uint32_t mask = 0xFF) {
        std::memcpy(Vram(kClutOffset), data, bytes);
        const uint32_t address = uint32_t(DeviceWindow::kVramBase) + kClutOffset;
        Set(0xB0, address), Set(0xB1, (address >> 8) & 0xF0000);
        Set(0xC5, mask << 8 | shift << 2 | format);
        Set(0xC4, uint32_t((bytes + 31) / 32));
    }

    int Run() {
        Set(0x0F, 0), Set(0x0C, 0);
        std::memcpy(m_list, m_words.data(), m_words.size() * 4);
        const int id = qorGeListEnQueue(m_list, nullptr, -1, nullptr);
        return id < 0 ? id : qorGeListSync(id, kGeSyncWait);
    }

    uint32_t Pixel(int x, int y) const {
        const int bytes = m_format == 3 ? 4 : 2;
        uint32_t v = 0;
        std::memcpy(&v, Vram(kBufferOffset) + (y * kWidth + x) * bytes, bytes);
        return v;
    }

    void SavePng(const std::string& name) const {
        std::vector<uint8_t> rgb;
        std::string error;
        if (DisplayCapture::ToRgb(Vram(kBufferOffset), kWidth, kRows, kWidth, int(m_format), &rgb))
            DisplayCapture::WritePng(TestEnv::PicturePath("raster-" + name + ".png"), rgb.data(), kWidth, kRows, &error);
    }

    uint32_t* m_list = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_used = 0;
    uint32_t m_format = 3;
    std::vector<uint32_t> m_words;
};

// Additive blending shows a pixel drawn twice as 0x80 instead of 0x40.
TEST_F(RasterTest, AdjacentTrianglesCoverEachPixelOnce) {
    struct Case {
        const char* name;
        std::vector<Vtx> vertices;
        uint32_t primitive;
        int left, top, right, bottom;  // pixels expected, right and bottom exclusive
    };
    auto at = [](float x, float y) { return Vtx{0, 0, 0xFF000040, x, y, 0}; };
    const Vtx c = at(5.3f, 4.7f);
    const Vtx p0 = at(1.5f, 1.25f), p1 = at(10.75f, 1.25f), p2 = at(10.75f, 9.5f), p3 = at(1.5f, 9.5f);
    const Case cases[] = {
        {"quad", {at(1, 1), at(9, 1), at(1, 9), at(9, 1), at(9, 9), at(1, 9)}, 3, 1, 1, 9, 9},
        // Centres on the left and top edges belong to the quad, on the right and bottom do not.
        {"fan", {c, p0, p1, p2, p3, p0}, 5, 1, 1, 11, 9},
        {"strip", {at(2, 3), at(2, 12), at(7, 3), at(7, 12), at(14, 3), at(14, 12)}, 4, 2, 3, 14, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Begin(3);
        Set(0x21, 1), Set(0xDF, 0xA0A), Set(0xE0, 0xFFFFFF), Set(0xE1, 0xFFFFFF);  // one x source + one x destination
        Draw(k.primitive, k.vertices);
        ASSERT_EQ(Run(), 0);
        SavePng(std::string("coverage-") + k.name);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= k.left && x < k.right && y >= k.top && y < k.bottom;
                ASSERT_EQ(Pixel(x, y) & 0xFF, inside ? 0x40u : 0u) << x << "," << y;
            }
    }
}

TEST_F(RasterTest, IndexedDrawAndBezierPatchCoverTheirSquare) {
    const std::vector<Vtx> corners = {{0, 0, 0xFF000040, 2, 2, 0}, {0, 0, 0xFF000040, 14, 2, 0},
                                      {0, 0, 0xFF000040, 2, 14, 0}, {0, 0, 0xFF000040, 14, 14, 0}};
    // Evenly spaced control points make the patch the flat square itself.
    std::vector<Vtx> grid;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) grid.push_back({0, 0, 0xFF000040, 2.0f + 4 * i, 2.0f + 4 * j, 0});
    for (int scene = 0; scene < 2; ++scene) {
        SCOPED_TRACE(scene);
        Begin(3);
        Set(0x21, 1), Set(0xDF, 0xA0A), Set(0xE0, 0xFFFFFF), Set(0xE1, 0xFFFFFF);
        if (scene == 0) {
            Draw(3, kThroughType | 2 << 11, corners.data(), corners.size() * sizeof(Vtx), 6, {0, 1, 2, 1, 3, 2});
        } else {
            Set(0x36, 3 | 5 << 8), Set(0x37, 0);
            Set(0x12, kThroughType);
            const uint32_t v = Put(grid.data(), grid.size() * sizeof(Vtx));
            Set(0x10, (v >> 8) & 0xF0000), Set(0x01, v), Set(0x05, 4 | 4 << 8);
        }
        ASSERT_EQ(Run(), 0);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= 2 && x < 14 && y >= 2 && y < 14;
                ASSERT_EQ(Pixel(x, y) & 0xFF, inside ? 0x40u : 0u) << x << "," << y;
            }
    }
}

TEST_F(RasterTest, LinesAndPointsDrawTheirPixels) {
    Draw(1, {{0, 0, 0xFF0000FF, 1.5f, 2.5f, 0}, {0, 0, 0xFF0000FF, 6.5f, 2.5f, 0}});
    Draw(0, {{0, 0, 0xFF00FF00, 3.2f, 4.7f, 0}});
    ASSERT_EQ(Run(), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 2), x >= 1 && x <= 5 ? 0xFF0000FFu : 0u) << x;
    EXPECT_EQ(Pixel(3, 4), 0xFF00FF00u);
    EXPECT_EQ(Pixel(4, 4) | Pixel(3, 5) | Pixel(2, 4), 0u);
}

TEST_F(RasterTest, NearestSpriteMapsTexelsOneToOne) {
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000 | i * 0x10101;
    Texture(3, texels, sizeof texels, 2, 2, 4);
    Sprite(5, 6, 9, 10, 0xFFFFFFFF, 0, 0, 4, 4);
    ASSERT_EQ(Run(), 0);
    SavePng("sprite");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(5 + x, 6 + y), texels[y * 4 + x]) << x << "," << y;
    EXPECT_EQ(Pixel(4, 6) | Pixel(9, 6) | Pixel(5, 5) | Pixel(5, 10), 0u);

    // A sprite reaching far off the buffer keeps its mapping where it shows.
    Begin(3);
    Texture(3, texels, sizeof texels, 2, 2, 4);
    Set(0xC7, 0x101);
    Sprite(-30000, 0, 2, 1, 0xFFFFFFFF, -30000, 0, 2, 1);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), texels[0]);
    EXPECT_EQ(Pixel(1, 0), texels[1]);
    EXPECT_EQ(Pixel(2, 0), 0u);
}

TEST_F(RasterTest, BilinearWeightsAtCentresAndMidpoints) {
    // Red 0 in column 0, 255 in column 1; clamped, so only these two mix.
    const uint32_t texels[4] = {0xFF000000, 0xFF0000FF, 0xFF000000, 0xFF0000FF};
    struct Case {
        float u;  // sampled at u + 0.5
        uint32_t red;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 128}, Case{0.75f, 191}, Case{1.0f, 255}}) {
        SCOPED_TRACE(c.u);
        Begin(3);
        Texture(3, texels, sizeof texels, 1, 1, 2);
        Set(0xC6, 1 | 1 << 8), Set(0xC7, 1 | 1 << 8);
        Sprite(0, 0, 1, 1, 0xFFFFFFFF, c.u, 0, c.u + 1, 1);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), 0xFF000000 | c.red);
    }
}

TEST_F(RasterTest, WrapRepeatsAndClampHoldsTheEdge) {
    const uint32_t a = 0xFF0000AA, b = 0xFF0000BB, c = 0xFF0000CC, d = 0xFF0000DD;
    const uint32_t texels[4] = {a, b, c, d};
    struct Case {
        uint32_t wrap;
        float u0, u1;
        uint32_t expected[4];
    };
    const Case cases[] = {
        {0, 0, 4, {a, b, a, b}},
        {1, 0, 4, {a, b, b, b}},
        {0, -2, 2, {a, b, a, b}},
        {1, -2, 2, {a, a, a, b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.u0);
        Begin(3);
        Texture(3, texels, sizeof texels, 1, 1, 2);
        Set(0xC7, k.wrap | k.wrap << 8);
        Sprite(0, 0, 4, 1, 0xFFFFFFFF, k.u0, 0, k.u1, 1);
        ASSERT_EQ(Run(), 0);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, 0), k.expected[x]) << x;
    }
}

TEST_F(RasterTest, EveryTextureFormat) {
    const uint32_t palette[8] = {0xFF000011, 0xFF002200, 0xFF330000, 0x44444444, 0, 0, 0, 0};
    const uint16_t palette4444[16] = {0xF00F, 0xF0F0, 0xFF00, 0x1234};
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<uint8_t> bytes;  // 2 x 2 texels, rows of bufferWidth texels
        int bufferWidth;
        uint32_t expected[4];
        uint32_t clutShift = 0;
        bool clut4444 = false;
    };
    const Case cases[] = {
        {"5650", 0, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, 2,
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"5551", 1, {0x1F, 0x80, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0xFF}, 2,
         {0xFF0000FF, 0x0000FF00, 0x00FF0000, 0xFFFFFFFF}},
        {"4444", 2, {0x0F, 0xF0, 0xF0, 0x00, 0x34, 0x12, 0xFF, 0xFF}, 2,
         {0xFF0000FF, 0x0000FF00, 0x11223344, 0xFFFFFFFF}},
        {"8888", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2,
         {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
        // The first texel of a byte is its low nibble; rows are 8 texels (4 bytes) apart here.
        {"index 4", 4, {0x21, 0, 0, 0, 0x03, 0, 0, 0}, 8, {palette[1], palette[2], palette[3], palette[0]}},
        {"index 8", 5, {1, 2, 3, 0}, 2, {palette[1], palette[2], palette[3], palette[0]}},
        // Shift 8 takes the index from the high byte.
        {"index 16 shifted", 6, {0x55, 1, 0x55, 2, 0x55, 3, 0x55, 0}, 2,
         {palette[1], palette[2], palette[3], palette[0]}, 8},
        {"index 32", 7, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, 2,
         {palette[1], palette[2], palette[3], palette[0]}},
        {"index 8, 4444 table", 5, {1, 2, 3, 0}, 2, {0xFF00FF00, 0xFFFF0000, 0x11223344, 0xFF0000FF}, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Begin(3);
        Texture(k.format, k.bytes.data(), k.bytes.size(), 1, 1, k.bufferWidth);
        if (k.clut4444)
            Clut(2, palette4444, sizeof palette4444, k.clutShift);
        else
            Clut(3, palette, sizeof palette, k.clutShift);
        Sprite(0, 0, 2, 2, 0xFFFFFFFF, 0, 0, 2, 2);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), k.expected[0]);
        EXPECT_EQ(Pixel(1, 0), k.expected[1]);
        EXPECT_EQ(Pixel(0, 1), k.expected[2]);
        EXPECT_EQ(Pixel(1, 1), k.expected[3]);
    }
}

// A colour table is read by its load command: later draws use what the load read, even once
// the memory it came from has been reused (a picture freed after it was bound).
TEST_F(RasterTest, DrawsUseTheColourTableAsItsLoadReadIt) {
    const uint32_t palette[8] = {0xFF000011, 0xFF002200, 0xFF330000, 0xFF444444, 0, 0, 0, 0};
    const uint8_t texels[4] = {1, 2, 3, 0};
    Texture(5, texels, sizeof texels, 1, 1, 2);
    Clut(3, palette, sizeof palette);
    ASSERT_EQ(Run(), 0);
    std::memset(Vram(kClutOffset), 0xEE, sizeof palette);
    m_words.clear();
    Sprite(0, 0, 2, 2, 0xFFFFFFFF, 0, 0, 2, 2);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), palette[1]);
    EXPECT_EQ(Pixel(1, 0), palette[2]);
    EXPECT_EQ(Pixel(0, 1), palette[3]);
    EXPECT_EQ(Pixel(1, 1), palette[0]);
}

// Byte x of row y of a swizzled picture: bands of 8 rows, blocks of 16 bytes by 8 rows.
size_t SwizzledAt(size_t x, size_t y, size_t pitch) { return (y / 8) * pitch * 8 + (x / 16) * 128 + (y % 8) * 16 + x % 16; }

TEST_F(RasterTest, SwizzledTexturesReadLikeLinearOnes) {
    // 8888, 8 x 8 texels: 32-byte rows, two blocks a band.
    std::vector<uint8_t> swizzled(8 * 32);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t texel = 0xFF000000 | y << 8 | x;
            for (int b = 0; b < 4; ++b) swizzled[SwizzledAt(x * 4 + b, y, 32)] = uint8_t(texel >> (8 * b));
        }
    Texture(3, swizzled.data(), swizzled.size(), 3, 3, 8, true);
    Sprite(0, 0, 8, 8, 0xFFFFFFFF, 0, 0, 8, 8);
    ASSERT_EQ(Run(), 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, y), 0xFF000000 | y << 8 | x) << x << "," << y;

    // 4-bit, 32 x 8 texels in one block: texel x is nibble x & 1 of byte x / 2.
    Begin(3);
    std::vector<uint8_t> nibbles(128);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; x += 2)
            nibbles[SwizzledAt(x / 2, y, 16)] = uint8_t(((x + y) & 15) | ((x + 1 + y) & 15) << 4);
    uint32_t palette[16];
    for (uint32_t i = 0; i < 16; ++i) palette[i] = 0xFF000000 | i;
    Texture(4, nibbles.data(), nibbles.size(), 5, 3, 32, true);
    Clut(3, palette, sizeof palette);
    Sprite(0, 0, 16, 8, 0xFFFFFFFF, 8, 0, 24, 8);
    ASSERT_EQ(Run(), 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, y), 0xFF000000 | ((x + 8 + y) & 15)) << x << "," << y;
}

TEST_F(RasterTest, TextureFunctionsAndColourDoubling) {
    const uint32_t texel = 0x80FF8040;  // a 0x80, b 0xFF, g 0x80, r 0x40
    const uint32_t fragment = 0xC0204080;
    struct Case {
        const char* name;
        uint32_t function;
        uint32_t expected;
    };
    const Case cases[] = {
        {"modulate", 0x100, 0x60202020},           // rgb t x f, alpha t x f
        {"modulate, fragment alpha", 0x000, 0xC0202020},
        {"decal", 0x101, 0xC0906060},              // f (1 - ta) + t ta, fragment alpha
        {"blend", 0x102, 0x60FFA0A0},              // f (1 - t) + environment t
        {"replace", 0x103, 0x80FF8040},
        {"replace, fragment alpha", 0x003, 0xC0FF8040},
        {"add", 0x104, 0x60FFC0C0},
        {"modulate doubled", 0x10100, 0x60404040},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Begin(3);
        Texture(3, &texel, 4, 0, 0, 4);
        Set(0xC9, k.function), Set(0xCA, 0x00FFFFFF);
        Sprite(0, 0, 1, 1, fragment, 0, 0, 1, 1);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), k.expected);
    }
}

TEST_F(RasterTest, EachBlendOperationAndFactor) {
    const uint32_t source = 0x803264C8;       // r 200, g 100, b 50, a 128
    const uint32_t destination = 0x40FF8040;  // r 64, g 128, b 255, a 64
    struct Case {
        uint32_t operation, sourceFactor, destinationFactor;
        uint32_t fixedSource, fixedDestination;
        uint32_t expected;  // alpha is the source's
    };
    const Case cases[] = {
        {0, 2, 3, 0, 0, 0x80987284},                // source alpha, one minus source alpha
        {1, 10, 10, 0xFFFFFF, 0x808080, 0x800024A8},  // subtract, fixed colours
        {2, 2, 10, 0, 0xFFFFFF, 0x80E64E00},        // reverse subtract
        {3, 2, 3, 0, 0, 0x80326440},                // min ignores the factors
        {4, 2, 3, 0, 0, 0x80FF80C8},                // max
        {5, 2, 3, 0, 0, 0x80CD1C88},                // absolute difference
        {0, 0, 0, 0, 0, 0x80646464},                // destination colour, source colour
        {0, 1, 1, 0, 0, 0x80CD80A4},                // one minus those
        {0, 4, 5, 0, 0, 0x80CC7962},                // destination alpha, one minus it
        {0, 6, 7, 0, 0, 0x803264C9},                // double source alpha, one minus it
        {0, 8, 9, 0, 0, 0x80987284},                // double destination alpha, one minus it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.operation << " " << k.sourceFactor << " " << k.destinationFactor);
        Begin(3, destination);
        Set(0x21, 1), Set(0xDF, k.operation << 8 | k.destinationFactor << 4 | k.sourceFactor);
        Set(0xE0, k.fixedSource), Set(0xE1, k.fixedDestination);
        Sprite(0, 0, 1, 1, source);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), k.expected);
    }
}

TEST_F(RasterTest, BlendingIntoSixteenBitFormats) {
    // Half-transparent white over 5650 black: 128 a channel, cut to 5 and 6 bits.
    Begin(0, 0);
    Set(0x21, 1), Set(0xDF, 0x32);
    Sprite(0, 0, 1, 1, 0x80FFFFFF);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), 0x8410u);
    // 4444 keeps the source alpha in its top bits.
    Begin(2, 0);
    Set(0x21, 1), Set(0xDF, 0x32);
    Sprite(0, 0, 1, 1, 0x80FFFFFF);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), 0x8888u);
}

TEST_F(RasterTest, AlphaAndColourTests) {
    struct Case {
        uint32_t function, reference;
        bool drawn;
    };
    const Case alpha[] = {{0, 0, false},    {1, 0, true},     {2, 0x80, true},  {3, 0x80, false},
                          {4, 0x81, true},  {5, 0x7F, false}, {6, 0x7F, true},  {7, 0x81, false}};
    for (const Case& k : alpha) {
        SCOPED_TRACE(testing::Message() << "alpha " << k.function << " " << k.reference);
        Begin(3);
        Set(0x22, 1), Set(0xDB, 0xFF << 16 | k.reference << 8 | k.function);
        Sprite(0, 0, 1, 1, 0x80123456);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), k.drawn ? 0x80123456u : 0u);
    }
    // The colour test compares the masked colour: here only the red byte counts.
    const Case colour[] = {{2, 0x000056, true}, {2, 0x000057, false}, {3, 0xFFFF57, true}, {0, 0x56, false}};
    for (const Case& k : colour) {
        SCOPED_TRACE(testing::Message() << "colour " << k.function << " " << k.reference);
        Begin(3);
        Set(0x27, 1), Set(0xD8, k.function), Set(0xD9, k.reference), Set(0xDA, 0xFF);
        Sprite(0, 0, 1, 1, 0x80123456);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(0, 0), k.drawn ? 0x80123456u : 0u);
    }
}

TEST_F(RasterTest, DepthTestWriteAndMask) {
    struct Case {
        uint32_t function;
        uint32_t mask;
        bool drawn;
        uint16_t depthAfter;
    };
    // The fragment's depth is 1000, the buffer's 2000.
    const Case cases[] = {{0, 0, false, 2000}, {1, 0, true, 1000}, {2, 0, false, 2000}, {3, 0, true, 1000},
                          {4, 0, true, 1000},  {5, 1, true, 2000}, {6, 0, false, 2000}, {7, 0, false, 2000}};
    auto* depth = reinterpret_cast<uint16_t*>(Vram(kDepthOffset));
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.function << " mask " << k.mask);
        Begin(3);
        for (int i = 0; i < kWidth * kRows; ++i) depth[i] = 2000;
        Set(0x9E, kDepthOffset), Set(0x9F, kWidth);
        Set(0x23, 1), Set(0xDE, k.function), Set(0xE7, k.mask);
        Draw(6, {{0, 0, 0xFF00FF00, 3, 3, 1000}, {0, 0, 0xFF00FF00, 4, 4, 1000}});
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(3, 3), k.drawn ? 0xFF00FF00u : 0u);
        EXPECT_EQ(depth[3 * kWidth + 3], k.depthAfter);
        EXPECT_EQ(depth[3 * kWidth + 4], 2000);
    }
}

TEST_F(RasterTest, StencilTestAndOperations) {
    // Stencil in the alpha byte: pixel 0 holds 5, pixel 1 holds 7. Equal to 5 passes.
    Begin(3);
    const uint32_t before[2] = {0x05000000, 0x07000000};
    std::memcpy(Vram(kBufferOffset), before, sizeof before);
    Set(0x24, 1), Set(0xDC, 0xFF << 16 | 5 << 8 | 2);
    Set(0xDD, 4 << 16 | 0 << 8 | 1);  // pass: increment, fail: zero
    Sprite(0, 0, 2, 1, 0xFF123456);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), 0x06123456u);
    EXPECT_EQ(Pixel(1, 0), 0x00000000u);
}

TEST_F(RasterTest, ScissorPixelMaskAndLogicalOperation) {
    Set(0xD4, 2 | 3 << 10), Set(0xD5, 4 | 5 << 10);
    Sprite(0, 0, 16, 16, 0xFF0000FF);
    ASSERT_EQ(Run(), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(x, y), x >= 2 && x <= 4 && y >= 3 && y <= 5 ? 0xFF0000FFu : 0u) << x << "," << y;

    // Set mask bits are kept; the logical operation works on the pixel's bits.
    Begin(3, 0x0F0F0F0F);
    Set(0xE8, 0x0000FF), Set(0xE9, 0);
    Set(0x28, 1), Set(0xE6, 6);  // exclusive or
    Sprite(0, 0, 1, 1, 0xFFFFFFFF);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Pixel(0, 0), 0xF0F0F00Fu);
}

TEST_F(RasterTest, DitherAddsOrderedOffsetsBeforeCuttingBits) {
    // Red 135 with the first row's offsets -4, 0, -3, +1 gives 131, 135, 132, 136: five bits
    // 16, 16, 16, 17. Without dithering all four are 16.
    for (uint32_t dither : {1u, 0u}) {
        Begin(0);
        Set(0x20, dither);
        Sprite(0, 0, 4, 1, 0xFF000087);
        ASSERT_EQ(Run(), 0);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, 0) & 31, dither && x == 3 ? 17u : 16u) << x;
    }
}

TEST_F(RasterTest, VertexColourFormatsAndShortPositions) {
    struct Vertex16 {
        uint16_t colour;
        int16_t x, y, z;
    };
    struct Case {
        uint32_t colourFormat;
        uint16_t colour;
        uint32_t expected;
    };
    for (const Case& k : {Case{4, 0x001F, 0xFF0000FF}, Case{5, 0x83E0, 0xFF00FF00}, Case{6, 0x4F00, 0x44FF0000}}) {
        SCOPED_TRACE(k.colourFormat);
        Begin(3);
        const Vertex16 v[2] = {{k.colour, 1, 1, 0}, {k.colour, 3, 2, 0}};
        Draw(6, 0x800000 | 2 << 7 | k.colourFormat << 2, v, sizeof v, 2);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(1, 1), k.expected);
        EXPECT_EQ(Pixel(2, 1), k.expected);
        EXPECT_EQ(Pixel(3, 1) | Pixel(1, 2), 0u);
    }
}

// Transformed mode: identity world and view, the given projection, a 16 x 16 viewport.
class TransformTest : public RasterTest {
protected:
    void Matrices(const float projection[16]) {
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        Set(0x3A, 0);
        for (float f : identity) SetFloat(0x3B, f);
        Set(0x3C, 0);
        for (float f : identity) SetFloat(0x3D, f);
        Set(0x3E, 0);
        for (int i = 0; i < 16; ++i) SetFloat(0x3F, projection[i]);
        SetFloat(0x42, 8), SetFloat(0x43, -8), SetFloat(0x44, 0);
        SetFloat(0x45, 8), SetFloat(0x46, 8), SetFloat(0x47, 0);
        Set(0x4C, 0), Set(0x4D, 0);
    }
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct LitVertex {
    float nx, ny, nz;
    float x, y, z;
};
constexpr uint32_t kLitType = 3 << 5 | 3 << 7;  // float normal and position

TEST_F(TransformTest, LitTriangleTakesItsVertexColour) {
    struct Case {
        const char* name;
        float normal[3];
        uint32_t type;  // light type word
        float position[3];
        uint32_t grey;
    };
    const Case cases[] = {
        {"facing the light", {0, 0, 1}, 0, {0, 0, 1}, 160},       // 32 ambient + 128 diffuse
        {"edge on", {1, 0, 0}, 0, {0, 0, 1}, 32},
        {"tilted", {0, 0.6f, 0.8f}, 0, {0, 0, 1}, 134},          // 32 + 0.8 x 128
        {"point light, attenuated", {0, 0, 1}, 1 << 8, {0, 0, 2}, 96},  // 32 + 128 / (1 + 0.25 x 2^2)
        {"spot light, outside its cone", {0, 0, 1}, 2 << 8, {1, 0, 1}, 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Begin(3);
        Matrices(kIdentity);
        Set(0x17, 1), Set(0x18, 1), Set(0x5F, k.type);
        for (int i = 0; i < 3; ++i) SetFloat(0x63 + i, k.position[i]);
        SetFloat(0x6F, 0), SetFloat(0x70, 0), SetFloat(0x71, -1);  // spot direction: down z
        SetFloat(0x8B, 0.99f), SetFloat(0x87, 1);
        SetFloat(0x7B, 1), SetFloat(0x7C, 0), SetFloat(0x7D, 0.25f);
        Set(0x8F, 0), Set(0x90, 0x808080), Set(0x91, 0);
        Set(0x5C, 0x202020), Set(0x5D, 0xFF);
        Set(0x55, 0xFFFFFF), Set(0x58, 0xFF), Set(0x56, 0xFFFFFF), Set(0x57, 0);
        Set(0x50, 0);  // flat: the last vertex's colour
        const LitVertex v[3] = {{0, 0, 1, -1, -1, 0}, {0, 0, 1, 1, -1, 0}, {k.normal[0], k.normal[1], k.normal[2], 0, 0, 0}};
        Draw(3, kLitType, v, sizeof v, 3);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(8, 12), 0xFF000000 | k.grey * 0x010101);
    }
}

TEST_F(TransformTest, ViewportCornersCullingAndTheNearPlane) {
    // A full-screen quad in normalised coordinates fills the 16 x 16 viewport exactly.
    Matrices(kIdentity);
    Set(0x55, 0x0000FF), Set(0x58, 0xFF);
    const LitVertex quad[4] = {{0, 0, 1, -1, 1, 0}, {0, 0, 1, -1, -1, 0}, {0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, -1, 0}};
    Draw(4, kLitType, quad, sizeof quad, 4);
    ASSERT_EQ(Run(), 0);
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) EXPECT_EQ(Pixel(x, y), 0xFF0000FFu);

    // The strip winds counter-clockwise as seen: front face 1 keeps it, 0 culls it.
    for (uint32_t front : {1u, 0u}) {
        Begin(3);
        Matrices(kIdentity);
        Set(0x55, 0x0000FF), Set(0x58, 0xFF);
        Set(0x1D, 1), Set(0x9B, front);
        Draw(4, kLitType, quad, sizeof quad, 4);
        ASSERT_EQ(Run(), 0);
        EXPECT_EQ(Pixel(8, 8), front ? 0xFF0000FFu : 0u) << front;
    }

    // A floor reaching behind the eye: only the part beyond the near plane is drawn, at the
    // bottom of the screen. Perspective with near 1, far 3, 90 degrees.
    Begin(3);
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    Matrices(perspective);
    Set(0x55, 0x00FF00), Set(0x58, 0xFF);
    const LitVertex floor[3] = {{0, 1, 0, -1, -1, -2}, {0, 1, 0, 1, -1, -2}, {0, 1, 0, 0, -1, 5}};
    Draw(3, kLitType, floor, sizeof floor, 3);
    ASSERT_EQ(Run(), 0);
    SavePng("near-plane");
    EXPECT_EQ(GeTrace::RejectedCount(), 0u);
    EXPECT_EQ(Pixel(8, 14), 0xFF00FF00u);
    EXPECT_EQ(Pixel(8, 10), 0u);
}

TEST_F(TransformTest, MorphCopiesBlendAndBonesMove) {
    // Two morph copies weighted a half each, then bone 0 moves right by 0.5 (weight 128: one).
    struct MorphVertex {
        uint8_t weight, pad[3];
        float x, y, z;
    };
    const MorphVertex v[4] = {{128, {}, -1, -1, 0}, {128, {}, -0.5f, -1, 0}, {128, {}, 0, 0, 0}, {128, {}, 0.5f, 0, 0}};
    Matrices(kIdentity);
    Set(0x55, 0x0000FF), Set(0x58, 0xFF);
    SetFloat(0x2C, 0.5f), SetFloat(0x2D, 0.5f);
    const float bone[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, 0};
    Set(0x2A, 0);
    for (float f : bone) SetFloat(0x2B, f);
    Draw(6, 1 << 9 | 3 << 7 | 1 << 18, v, sizeof v, 2);
    ASSERT_EQ(Run(), 0);
    // Corners (-0.25, -1) and (0.75, 0): pixels 6 to 13 across, 8 to 15 down.
    EXPECT_EQ(Pixel(6, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(13, 15), 0xFF0000FFu);
    EXPECT_EQ(Pixel(5, 8) | Pixel(14, 8) | Pixel(6, 7), 0u);
}

TEST_F(RasterTest, FaultsSkipTheDrawAndCountIt) {
    for (int fault = 0; fault < 4; ++fault) {
        SCOPED_TRACE(fault);
        Begin(3);
        const uint32_t texel = 0xFFFFFFFF;
        if (fault == 0) {
            Sprite(0, 0, 4, std::nanf(""), 0xFFFFFFFF);
        } else if (fault == 1) {
            Texture(3, &texel, 4, 0, 0, 4);
            Set(0xA0, 0x100000), Set(0xA8, 4);  // address 0x00100000: outside the window
            Sprite(0, 0, 4, 4, 0xFFFFFFFF, 0, 0, 1, 1);
        } else if (fault == 2) {
            const uint8_t index = 0;
            Texture(5, &index, 1, 0, 0, 1);
            Set(0xB0, 0x000100), Set(0xB1, 0), Set(0xC4, 1);  // colour table outside the window
            Sprite(0, 0, 4, 4, 0xFFFFFFFF, 0, 0, 1, 1);
        } else {
            // Vertices at an address outside the window stop the list as well.
            Set(0x12, kThroughType), Set(0x10, 0x0F0000), Set(0x01, 0), Set(0x04, 6 << 16 | 2);
        }
        const int status = Run();
        EXPECT_EQ(status, fault == 3 ? kGeErrorBadAddress : 0);
        EXPECT_EQ(GeTrace::RejectedCount(), 1u);
        EXPECT_EQ(Pixel(1, 1), 0u);
    }
}

}  // namespace

namespace {

// The span loops take four pixels at a time where they can; pixel by pixel they must agree.
TEST_F(RasterTest, WideSpansMatchPixelByPixelDrawing) {
    uint32_t texels[8], destination[8];
    for (uint32_t i = 0; i < 8; ++i) {
        texels[i] = (i * 0x1F3D5B79u) ^ 0x80402010u;
        destination[i] = i * 0x2468ACE1u;
    }
    uint32_t wide[7];
    for (int pass = 0; pass < 2; ++pass) {
        Begin(3);
        std::memcpy(Vram(kBufferOffset), destination, sizeof destination);
        Texture(3, texels, sizeof texels, 3, 0, 8);
        Set(0xC9, 0x100);  // modulate
        Set(0x21, 1), Set(0xDF, 0x32);
        if (pass == 0) {
            Sprite(0, 0, 7, 1, 0xC0E0F0FF, 0, 0, 7, 1);
        } else {
            for (int x = 0; x < 7; ++x) Sprite(float(x), 0, float(x + 1), 1, 0xC0E0F0FF, float(x), 0, float(x + 1), 1);
        }
        ASSERT_EQ(Run(), 0);
        for (int x = 0; x < 7; ++x) {
            if (pass == 0)
                wide[x] = Pixel(x, 0);
            else
                EXPECT_EQ(wide[x], Pixel(x, 0)) << x;
        }
    }
}

}  // namespace

namespace {

// Opaque white over a 32-bit texture sends texels straight to the pixels, four at a time and
// the last few together; each pixel must still match the one-pixel code, which an alpha test
// that always passes forces.
TEST_F(RasterTest, StraightTexelsMatchThePixelByPixelStages) {
    uint32_t texels[16], destination[11];
    for (uint32_t i = 0; i < 16; ++i) texels[i] = (i * 0x1F3D5B79u) ^ 0x80402010u;
    for (uint32_t i = 0; i < 11; ++i) destination[i] = i * 0x2468ACE1u;
    struct Case {
        uint32_t colour;
        bool blend;
        uint32_t pixelMask;
        float texelsPerPixel;  // 1: neighbouring texels; 0.5: each texel twice
    };
    const Case cases[] = {
        {0xFFFFFFFF, true, 0, 1},          {0xFFFFFFFF, false, 0, 1},         {0xFFFFFFFF, true, 0x00F00F, 1},
        {0xFFFFFFFF, true, 0, 0.5f},       {0xFFFFFFFF, false, 0x0000FF, 0.5f}, {0xC0E0F0FF, true, 0, 1},
    };
    for (const Case& c : cases) {
        uint32_t straight[11];
        for (int pass = 0; pass < 2; ++pass) {
            Begin(3);
            std::memcpy(Vram(kBufferOffset), destination, sizeof destination);
            Texture(3, texels, sizeof texels, 4, 0, 16);
            Set(0xC9, 0x100);  // modulate
            Set(0x21, c.blend ? 1 : 0), Set(0xDF, 0x32);
            Set(0xE8, c.pixelMask), Set(0xE9, 0);
            const float k = c.texelsPerPixel;
            if (pass == 0) {
                Sprite(0, 0, 11, 1, c.colour, 0, 0, 11 * k, 1);
            } else {
                Set(0x22, 1), Set(0xDB, 0xFF << 16 | 1);  // alpha test: always
                for (int x = 0; x < 11; ++x) Sprite(float(x), 0, float(x + 1), 1, c.colour, x * k, 0, (x + 1) * k, 1);
            }
            ASSERT_EQ(Run(), 0);
            for (int x = 0; x < 11; ++x) {
                if (pass == 0)
                    straight[x] = Pixel(x, 0);
                else
                    EXPECT_EQ(straight[x], Pixel(x, 0)) << std::hex << c.colour << " blend " << c.blend << " mask "
                                                        << c.pixelMask << " step " << k << " x " << std::dec << x;
            }
        }
    }
}

}  // namespace
