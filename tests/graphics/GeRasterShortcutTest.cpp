// The rasteriser's shortcuts (4-bit textures, palettes of one varying value, texels inside a
// linear texture, stepped spans, texels straight into the buffer, the four-pixel blends, clears
// and opaque colours as row fills) against its general per-pixel code: random textures, colour tables,
// coordinates, filters, texture functions, blends and clears, drawn both ways into the same
// buffers, must leave the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "GuTestFixture.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

using namespace gutest;

namespace shortcut {

constexpr uint32_t kBufferOffset = 0x100000;
constexpr uint32_t kTextureOffset = 0x140000;
constexpr uint32_t kClutOffset = 0x1C0000;
constexpr uint32_t kDepthOffset = 0x1D0000;
constexpr int kWidth = 96, kRows = 48;
constexpr uint32_t kThroughType = 0x80019F;  // float texture coordinates, 32-bit colour, float position

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

uint8_t* Vram(uint32_t offset) { return reinterpret_cast<uint8_t*>(DeviceWindow::kVramBase + offset); }
uint32_t Address(uint32_t offset) { return uint32_t(DeviceWindow::kVramBase) + offset; }

// One random scene: a texture with its colour table and state, and a few primitives over it.
class Scene {
public:
    explicit Scene(std::mt19937& random) : m_random(random) {}

    // What a scene draws: anything; a swizzled 4-bit texture filtered linearly, as the text
    // strips are drawn; or a linear 32-bit texture read nearest, as a full-screen copy is.
    enum class Kind { kAny, kText, kCopy };

    // Writes the texture, colour table and the list.
    void Build(Kind kind) {
        const bool textLike = kind == Kind::kText, copyLike = kind == Kind::kCopy;
        m_format = copyLike ? 3 : Pick(4);
        m_fill.resize(size_t{kWidth} * kRows * 6);  // the colour buffer at most 4 bytes a pixel, then depth
        for (uint8_t& b : m_fill) b = uint8_t(m_random());
        const uint32_t texelFormat = textLike ? 4 : copyLike ? 3 : Pick(8);
        const bool swizzled = textLike || (!copyLike && Pick(2) == 1);
        const int wlog = 2 + int(Pick(5)), hlog = 2 + int(Pick(5));
        const uint32_t bufferWidth = (1u << wlog) + 16 * Pick(2);
        std::vector<uint8_t> texels(64 * 1024);
        // Text-like textures are mostly empty, as glyph strips are between and around glyphs.
        for (uint8_t& b : texels) b = textLike && Pick(4) != 0 ? 0 : uint8_t(m_random());
        std::memcpy(Vram(kTextureOffset), texels.data(), texels.size());
        std::vector<uint8_t> clut(1024);
        for (uint8_t& b : clut) b = uint8_t(m_random());
        // Glyph palettes: one colour whose entries hold one value in some channels (alpha
        // coverage, grey levels).
        const bool oneChannel = textLike && Pick(2) == 0;
        if (oneChannel) {
            uint32_t repeat = 0;
            while (repeat == 0) repeat = (Pick(2) | Pick(2) << 8 | Pick(2) << 16 | Pick(2) << 24);
            const uint32_t base = m_random() & ~(repeat * 0xFF);
            for (size_t i = 0; i < clut.size(); i += 4) {
                const uint32_t c = base | (m_random() & 0xFF) * repeat;
                std::memcpy(&clut[i], &c, 4);
            }
        }
        std::memcpy(Vram(kClutOffset), clut.data(), clut.size());

        Set(0xD2, m_format), Set(0x9C, kBufferOffset), Set(0x9D, kWidth);
        Set(0x9E, kDepthOffset), Set(0x9F, kWidth);
        Set(0xD4, 0), Set(0xD5, kWide), Set(0x15, 0), Set(0x16, kWide);
        Set(0xA0, Address(kTextureOffset)), Set(0xA8, ((Address(kTextureOffset) >> 8) & 0xF0000) | bufferWidth);
        Set(0xB8, uint32_t(wlog | hlog << 8)), Set(0xC2, swizzled ? 1 : 0), Set(0xC3, texelFormat);
        Set(0xB0, Address(kClutOffset)), Set(0xB1, (Address(kClutOffset) >> 8) & 0xF0000);
        // Colour table: format, shift, mask and base at random (mostly the whole table).
        const uint32_t clutMode = (oneChannel ? 3 : Pick(4)) | (Pick(4) == 0 ? Pick(8) : 0) << 2 |
                                  (Pick(4) == 0 ? Pick(256) : 0xFF) << 8 | (Pick(4) == 0 ? Pick(32) : 0) << 16;
        Set(0xC5, clutMode), Set(0xC4, 32);
        const uint32_t function = copyLike ? (Pick(2) == 0 ? 3 : 0) | 1 << 8 : Pick(5) | Pick(2) << 8;
        // Now and then untextured: plain colours, opaque ones among them.
        Set(0x1E, kind == Kind::kAny && Pick(4) == 0 ? 0 : 1), Set(0xC9, function), Set(0xCA, m_random() & 0xFFFFFF);
        Set(0xC6, textLike ? 0x101 : copyLike ? 0 : Pick(2) | Pick(2) << 8), Set(0xC7, Pick(2) | Pick(2) << 8);
        if (Pick(3) != 0) {
            Set(0x21, 1);
            // Mostly source over, else any operation and factors.
            Set(0xDF, Pick(2) == 0 ? 0x32 : Pick(6) << 8 | Pick(11) << 4 | Pick(11));
            Set(0xE0, m_random() & 0xFFFFFF), Set(0xE1, m_random() & 0xFFFFFF);
        }
        if (Pick(3) == 0) {
            // A clear of colour, alpha (stencil) and depth in any mix, before the rest.
            Set(0xD3, 1 | Pick(8) << 8);
            const float z = Coordinate(0, 65535);
            Draw(6, {{0, 0, uint32_t(m_random()), Coordinate(-8, kWidth), Coordinate(-8, kRows), z},
                     {0, 0, uint32_t(m_random()), Coordinate(0, kWidth + 8), Coordinate(0, kRows + 8), z}});
            Set(0xD3, 0);
        }
        const float textureWidth = float(1 << wlog), textureHeight = float(1 << hlog);
        for (int n = 1 + int(Pick(3)); n > 0; --n) {
            const uint32_t colour = Pick(2) == 0 ? 0xFFFFFFFF : m_random();
            if (Pick(3) != 0) {
                // A sprite, magnified, minified or 1:1, now and then flipped or reaching past an edge.
                const float x0 = Coordinate(-8, kWidth), y0 = Coordinate(-8, kRows);
                const float w = Coordinate(1, kWidth), h = Coordinate(1, kRows);
                const float u0 = Coordinate(-textureWidth / 4, textureWidth), v0 = Coordinate(-textureHeight / 4, textureHeight);
                const float scale = Pick(3) == 0 ? 1.0f : Coordinate(-2, 2);
                Draw(6, {{u0, v0, colour, x0, y0, 0}, {u0 + w * scale, v0 + h * scale, colour, x0 + w, y0 + h, 0}});
            } else {
                std::vector<Vertex> triangle(3);
                for (Vertex& v : triangle)
                    v = {Coordinate(-textureWidth / 2, textureWidth * 1.5f), Coordinate(-textureHeight / 2, textureHeight * 1.5f),
                         Pick(2) == 0 ? colour : uint32_t(m_random()), Coordinate(-8, kWidth + 8), Coordinate(-8, kRows + 8), 0};
                Draw(3, triangle);
            }
        }
        Set(0x0F, 0), Set(0x0C, 0);
    }

    // Runs the list over the scene's starting buffer and returns the buffer it leaves.
    std::vector<uint8_t> Run(bool generalOnly) {
        GeTrace::ResetEngine();
        GeTrace::SetGeneralPathsOnly(generalOnly);
        const size_t colourBytes = size_t{kWidth} * kRows * 4;
        std::memcpy(Vram(kBufferOffset), m_fill.data(), colourBytes);
        std::memcpy(Vram(kDepthOffset), m_fill.data() + colourBytes, m_fill.size() - colourBytes);
        uint32_t* list = ListBuffer(1);
        std::memcpy(list, m_words.data(), m_words.size() * 4);
        const int id = qorGeListEnQueue(list, nullptr, -1, nullptr);
        EXPECT_GE(id, 0);
        if (id >= 0) qorGeListSync(id, kGeSyncWait);
        GeTrace::SetGeneralPathsOnly(false);
        std::vector<uint8_t> left(Vram(kBufferOffset), Vram(kBufferOffset) + colourBytes);
        left.insert(left.end(), Vram(kDepthOffset), Vram(kDepthOffset) + (m_fill.size() - colourBytes));
        return left;
    }

private:
    uint32_t Pick(uint32_t n) { return m_random() % n; }
    float Coordinate(float from, float to) {
        // A quarter land on whole or half texels, where rounding is closest to a tie.
        const float f = std::uniform_real_distribution<float>(from, to)(m_random);
        return Pick(4) == 0 ? float(int(f * 2)) / 2 : f;
    }
    void Set(uint32_t command, uint32_t argument) { m_words.push_back(command << 24 | (argument & 0xFFFFFF)); }
    void Draw(uint32_t primitive, const std::vector<Vertex>& vertices) {
        auto* at = reinterpret_cast<uint8_t*>(kListArea + 2 * kListBytes) + m_used;
        std::memcpy(at, vertices.data(), vertices.size() * sizeof(Vertex));
        m_used += (vertices.size() * sizeof(Vertex) + 15) & ~size_t{15};
        const uint32_t v = Device(at);
        Set(0x12, kThroughType), Set(0x10, (v >> 8) & 0xF0000), Set(0x01, v);
        Set(0x04, primitive << 16 | uint32_t(vertices.size()));
    }

    std::mt19937& m_random;
    uint32_t m_format = 3;
    std::vector<uint8_t> m_fill;
    std::vector<uint32_t> m_words;
    size_t m_used = 0;
};

TEST(GeRasterShortcutTest, EveryShortcutDrawsWhatTheGeneralCodeDraws) {
    DeviceWindow::EnsureMapped();
    std::mt19937 random(20261215);
    for (int scene = 0; scene < 400; ++scene) {
        Scene s(random);
        s.Build(scene % 3 == 0 ? Scene::Kind::kText : scene % 3 == 1 ? Scene::Kind::kCopy : Scene::Kind::kAny);
        const std::vector<uint8_t> general = s.Run(true);
        const std::vector<uint8_t> fast = s.Run(false);
        size_t first = 0;
        while (first < general.size() && general[first] == fast[first]) ++first;
        ASSERT_EQ(first, general.size()) << "scene " << scene << ": first differing byte " << first;
    }
    GeTrace::ResetEngine();
}

}  // namespace shortcut
