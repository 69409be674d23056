// Glyph strips: the run split, strip textures against a direct blit of the same glyphs, image
// strips and their missing shadow, clipping, and the shared palettes and ellipsis.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/SemaGuard.h"
#include "graphics/Swizzle.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/TextPrim.h"
#include "support/ImageFontWriter.h"
#include "text/FixedFont.h"
#include "text/FontFixture.h"
#include "text/FontMgr.h"
#include "text/GlyphStripList.h"
#include "text/ImageFont.h"
#include "text/LineStrips.h"
#include "text/TextLine.h"
#include "text/TextPalettes.h"

using namespace fonttest;

namespace {

// The same constant sizes the allocation and tells MemoryPool its extent, so the two cannot
// disagree.
constexpr uint32_t kStripPoolSize = 1u << 20;
constexpr int32_t kAdvance = fixedfont::kAdvance;
// Written again as \xF888 in the test strings. SetUp registers this one code, so 0xF889 next to it
// stays ordinary text.
constexpr char16_t kSymbol = 0xF888;

class GlyphStripTest : public ::testing::Test {
protected:
    // The image font file is written once for the whole suite and only reopened per test. The
    // device path and the host path must end in the same file name, or the blocks would not be
    // found.
    static void SetUpTestSuite() {
        s_symbols = imagefontwriter::Write({imagefontwriter::PatternGlyph(kSymbol, 16, 16, 3)});
        s_symbols.path = "flash0:/font/strip-symbols.bin";
        WriteFile(FontFolder() + "/strip-symbols.bin", s_symbols.file);
    }

    void SetUp() override {
        fixedfont::StartManager();
        const ImageFontDescriptor descriptor = s_symbols.Descriptor(kImageFontGlyphSet);
        qorHuxImageFontOpen(1, &descriptor);
        m_area = qorHuxMemalign(64, kStripPoolSize);
        m_pool = new MemoryPool(m_area, kStripPoolSize, "Text");
        m_style = new TextStyle(14.0f);
        // Shadows are off unless a test turns them on before building its strips.
        m_style->shadow = 0;
        m_semaphore = GraphicsLock::Create();
    }
    void TearDown() override {
        // Ends the line's contents while the pool, the image font and the font manager still
        // exist. The placement new then leaves a fresh object, because the fixture's own
        // destructor will destroy m_line a second time after all of those are gone.
        m_line.~TextLine();
        new (&m_line) TextLine();
        m_style->fontSet.ReleaseAll();
        delete m_style;
        qorHuxImageFontClose();
        delete m_pool;
        qorHuxFree(m_area);
        GraphicsLock::Delete(m_semaphore);
        fixedfont::StopManager();
    }

    // Lays the text out on m_line as the layout would: every unit kAdvance pixels wide
    // (image glyphs too), all of it visible.
    void Lay(const std::u16string& text) {
        m_text = String16();
        m_text.AssignN(text.data(), static_cast<int32_t>(text.size()));
        const auto n = static_cast<uint32_t>(text.size());
        // Lay may run several times in one test, so the array of the previous text is freed first.
        qorHuxFree(m_line.advances);
        m_line.advances = static_cast<GlyphAdvance*>(qorHuxMalloc(sizeof(GlyphAdvance) * (n + 1)));
        // Positions are cumulative and in 1/64 pixel: with 8-pixel units, entry 3 is 3 * 8 * 64 =
        // 1536. The extra entry n holds the right edge of the last unit.
        for (uint32_t i = 0; i <= n; ++i) m_line.advances[i] = {static_cast<int32_t>(i) * kAdvance * 64, 64, 7 * 64};
        m_line.advanceCount = n + 1;
        m_line.start = m_line.advanceBase = m_line.firstVisible = 0;
        // An exclusive end: for "ab" it is 2, one past the last unit.
        m_line.lastVisible = n;
    }
    // Holds addresses of fixture members, so a source sees later changes to the text and style and
    // must not outlive the test. The fixture itself is the owner.
    StripSource Source() { return {this, m_semaphore, &m_text, m_style, &m_style->fontSet, m_pool, 0}; }

    std::vector<TextRun> Split() {
        // One slot more than there are units, since each unit can be a run of its own and the
        // ellipsis can add an empty one: "a" plus a glyph with an ellipsis gives three runs from
        // two units. The split returns how many it filled.
        std::vector<TextRun> runs(m_line.lastVisible - m_line.firstVisible + 1);
        runs.resize(TextSplitRuns(Source(), m_line, runs.data()));
        return runs;
    }

    static imagefontwriter::Written s_symbols;
    void* m_area = nullptr;
    MemoryPool* m_pool = nullptr;
    TextStyle* m_style = nullptr;
    int m_semaphore = 0;
    String16 m_text;
    TextLine m_line;
};
imagefontwriter::Written GlyphStripTest::s_symbols;

// Expected runs are half-open unit ranges, so each start equals the previous end.
struct RunCase {
    const char* name;
    std::u16string text;
    uint8_t ellipsis;
    std::vector<TextRun> runs;
};

TEST_F(GlyphStripTest, SplitsRunsAtImageGlyphsKindChangesAndTheRunCap) {
    // Unit 57 starts at 456 pixels and still fits under the cap; unit 58 starts at 464, past 462,
    // and opens the second run.
    std::u16string sixty(60, u'a');
    // The first literal is split before "cd" because c and d are hex digits and would be taken
    // into the \xF888 escape. In the ellipsis case after a glyph, the text run {2, 2} covers no
    // units and exists just to carry the ellipsis, which an image run does not take.
    const RunCase cases[] = {
        {"two glyphs between text", u"ab\xF888\xF888" u"cd", 0,
         {{0, 2, kRunText}, {2, 3, kRunImage}, {3, 4, kRunImage}, {4, 6, kRunText}}},
        // 58 x 8 pixels lie more than 462 pixels right of the first unit.
        {"capped at 462 pixels", sixty, 0, {{0, 58, kRunText}, {58, 60, kRunText}}},
        {"ellipsis after a glyph", u"a\xF888", 1,
         {{0, 1, kRunText}, {1, 2, kRunImage}, {2, 2, kRunText | kRunEllipsis}}},
        {"ellipsis on the text run", u"ab", 1, {{0, 2, kRunText | kRunEllipsis}}},
        {"unregistered private use is text", u"a\xF889", 0, {{0, 2, kRunText}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lay(c.text);
        // Lay leaves this field alone, so it is set for each case or the previous one's value
        // would carry over.
        m_line.ellipsis = c.ellipsis;
        const std::vector<TextRun> runs = Split();
        // Must stop here on a mismatch, as the loop below indexes both lists with one counter.
        ASSERT_EQ(c.runs.size(), runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(c.runs[i].start, runs[i].start) << i;
            EXPECT_EQ(c.runs[i].end, runs[i].end) << i;
            EXPECT_EQ(c.runs[i].kind, runs[i].kind) << i;
        }
    }
}

TEST_F(GlyphStripTest, StripTextureIsTheDirectBlitOfItsGlyphsSwizzled) {
    Lay(u"abc");
    const std::vector<TextRun> runs = Split();
    ASSERT_EQ(1u, runs.size());
    const uint32_t h = m_style->fontSet.largestBitmapHeight + 4;
    GlyphStripList list(kStripPassMain);
    ASSERT_TRUE(list.Build(Source(), m_line, runs.data(), 1, h, 0, 0, nullptr));
    ASSERT_EQ(1u, list.count);
    const GlyphStrip& strip = list.strips[0];
    ASSERT_TRUE(strip.surface);
    Surface& surface = *strip.surface;
    const uint32_t w = 3 * kAdvance;
    // Three units of 8 pixels make 24, and the one-pixel border on both sides makes the texture 26
    // wide.
    EXPECT_EQ(static_cast<int>(w + 2), surface.Width());
    EXPECT_EQ(static_cast<int>(h + 2), surface.Height());
    EXPECT_EQ(2, surface.Layout());
    EXPECT_EQ(qorHuxTextGlyphPalette().Get(), surface.GetPalette().Get());
    // The coordinates leave the border out: they start at 1/26 and span 24/26 of the texture.
    EXPECT_FLOAT_EQ(1.0f / static_cast<float>(w + 2), strip.uStart);
    EXPECT_FLOAT_EQ(1.0f - 2.0f / static_cast<float>(w + 2), strip.uExtent);
    // The full width carries the font set's scale while the advance stays in unscaled pixels.
    EXPECT_FLOAT_EQ(static_cast<float>(w) * m_style->fontSet.scale, strip.fullWidth);
    EXPECT_FLOAT_EQ(static_cast<float>(w), strip.advance);

    // The same glyphs blitted straight into a linear 4-bit buffer: one-pixel border, four-pixel
    // top margin, baseline at the set's largest ascent.
    const uint32_t rowBytes = (static_cast<uint32_t>(surface.Width()) + 1) / 2;
    const auto rows = static_cast<uint32_t>(surface.Height());
    Canvas expected(static_cast<uint32_t>(surface.Width()), rows, kGlyphImage4Bit, 0);
    Font* font = m_style->fontSet.GetFont(0);
    ASSERT_NE(nullptr, font);
    for (int i = 0; i < 3; ++i) {
        // In 1/64 pixel like the advances. For the third glyph this is 64 + 17 * 64 = 1152.
        expected.image.x = 64 + (i * kAdvance + 1) * 64;
        expected.image.y = 64 + 4 * 64 + m_style->fontSet.largestMetric2 - 9 * 64;
        ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, static_cast<uint32_t>('a' + i), &expected.image));
    }
    std::vector<uint8_t> actual(size_t{rowBytes} * rows);
    // Unswizzled to the same tight row size as the expected buffer, so whole vectors can be
    // compared, border and margin included.
    Swizzle::SwizzledToLinear(actual.data(), rowBytes, static_cast<const uint8_t*>(surface.GetBuffer(0)),
                              surface.Pitch(), rowBytes, rows);
    EXPECT_EQ(expected.pixels, actual);
    // Without this check two blank buffers would count as a match.
    bool inked = false;
    for (uint8_t b : actual) inked |= b != 0;
    EXPECT_TRUE(inked);
}

TEST_F(GlyphStripTest, ImageGlyphsGetTheirSurfaceAndCastNoShadow) {
    m_style->shadow = 1;
    Lay(u"a\xF888");
    m_line.firstVisible = 0;
    LineStrips strips(&m_line);
    const StripSource source = Source();
    strips.SetGeometry(source, 16, m_style->fontSet.largestBitmapHeight + 4);
    ASSERT_TRUE(strips.Build(source, 16, m_style->fontSet.largestBitmapHeight + 4));
    ASSERT_EQ(2u, strips.main.count);
    ASSERT_EQ(2u, strips.shadow.count);
    const GlyphStrip& image = strips.main.strips[1];
    EXPECT_EQ(kRunImage, image.kind);
    ASSERT_TRUE(image.surface);
    EXPECT_NE(nullptr, image.glyph);
    // The pixel size with the scale divided out. The image is 16 by 16, so its advance, width * r
    // / height, is r itself; multiplying by the scale again gives the drawn height.
    const float r = m_style->fontSet.GetPixelSize() / m_style->fontSet.scale;
    EXPECT_FLOAT_EQ(16.0f * r / 16.0f, image.advance);
    EXPECT_FLOAT_EQ(r * m_style->fontSet.scale, image.glyphHeight);
    EXPECT_EQ(qorHuxTextShadowPalette().Get(), strips.shadow.strips[0].surface->GetPalette().Get());
    // The image keeps an entry in the shadow list without a surface. Its advance matches the main
    // strip, so both lists stay in step.
    EXPECT_FALSE(strips.shadow.strips[1].surface);
    EXPECT_FLOAT_EQ(image.advance, strips.shadow.strips[1].advance);
    EXPECT_EQ(1u, ImageFontTesting::OwnerCount());  // the strip's use is the line's owner's
}

TEST_F(GlyphStripTest, ClippingCutsTheTextureAtBothEdges) {
    Lay(u"abcdefghij");  // one strip of 80 pixels, 82 texels
    const std::vector<TextRun> runs = Split();
    GlyphStripList list(kStripPassMain);
    ASSERT_TRUE(list.Build(Source(), m_line, runs.data(), static_cast<uint32_t>(runs.size()), 16, 0, 0, nullptr));
    // One texel of border, and the 80/82 of the texture that holds the text.
    const float t = 1.0f / 82.0f, r = 1.0f - 2.0f * t;
    struct Case {
        float visible, left;
        // Cut left by 20 of 80 pixels, u starts at 1/82 + 80/82 * 0.25 = 21/82. Cut right by 30,
        // it ends at 51/82, which is the border texel plus the 50 pixels still shown.
        float drawWidth, clipLeft, uStart, uEnd;
    } cases[] = {
        {100.0f, 0.0f, 80.0f, 0.0f, t, 1.0f - t},                                      // inside
        {100.0f, -20.0f, 60.0f, 20.0f, t + r * 0.25f, 1.0f - t},                       // cut left
        {50.0f, 0.0f, 50.0f, 0.0f, t, 1.0f - r * 30.0f / 80.0f - t},                   // cut right
        {50.0f, -100.0f, 0.0f, 0.0f, 0.0f, 0.0f},                                      // wholly left
        {50.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f},                                        // wholly right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        // Cleared so that the coordinates checked below come from this Clip call and not from
        // Build or the case before.
        list.strips[0].uStart = list.strips[0].uExtent = 0.0f;
        list.Clip(c.visible, 0.0f, c.left, 1.0f, 1.0f);
        const GlyphStrip& s = list.strips[0];
        EXPECT_FLOAT_EQ(c.left, list.skip);
        EXPECT_FLOAT_EQ(c.drawWidth, s.drawWidth);
        // For a strip wholly outside, the zero width is the whole result; the other expected
        // values in those rows are not compared.
        if (c.drawWidth == 0.0f) continue;
        EXPECT_FLOAT_EQ(c.clipLeft, s.clipLeft);
        EXPECT_NEAR(c.uStart, s.uStart, 1e-6);
        EXPECT_NEAR(c.uEnd, s.uStart + s.uExtent, 1e-6);
    }
}

TEST(TextPaletteTest, GlyphCoverageIsWhiteAlphaAndShadowIsOpaqueGrey) {
    const PaletteRef& glyph = qorHuxTextGlyphPalette();
    const PaletteRef& shadow = qorHuxTextShadowPalette();
    ASSERT_TRUE(glyph && shadow);
    EXPECT_EQ(2, glyph->Format());
    EXPECT_EQ(16, glyph->Count());
    EXPECT_EQ(16, shadow->Count());
    const auto* g = static_cast<const uint16_t*>(glyph->Storage());
    const auto* s = static_cast<const uint16_t*>(shadow->Storage());
    for (int i = 0; i < 16; ++i) {
        // Alpha is the top four bits and runs from 0x0FFF to 0xFFFF over constant white.
        EXPECT_EQ(0x0FFF + i * 0x1000, g[i]) << i;
        // Here alpha stays at 15 and the three colour digits rise together, from 0xF000 to 0xFFFF.
        EXPECT_EQ(0xF000 + i * 0x111, s[i]) << i;
    }
    EXPECT_EQ(glyph.Get(), qorHuxTextGlyphPalette().Get());  // made once
    // Wrapped in strings to compare characters rather than addresses. The ellipsis is three full
    // stops, not the single ellipsis character.
    EXPECT_EQ(std::u16string(u"..."), std::u16string(qorHuxTextEllipsis));
}

}  // namespace
