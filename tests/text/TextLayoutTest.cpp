// Line layout on fonts of fixed advances: where lines break, what they measure, which part of
// an over-long line is visible, image-font glyphs, auto-size and the caret on laid-out lines.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "support/ImageFontWriter.h"
#include "text/FontFixture.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/TextFixture.h"
#include "text/TextLine.h"

using namespace texttest;

namespace {

using Lines = std::vector<std::pair<uint32_t, uint32_t>>;  // start, next

// Owns the primitives its tests make. TearDown releases them first, then closes the image font,
// and only then lets the base end the font manager, so nothing is released after the fonts it uses
// are gone.
class TextLayoutTest : public TextTest {
protected:
    void TearDown() override {
        for (PhTextPrim* prim : m_prims) PhTextPrim::Release(prim);
        qorHuxImageFontClose();
        TextTest::TearDown();
    }
    // Settings here override those of MakePrim: hAlign 1 is left, 2 is right. The defaults give an
    // unwrapped, left-aligned line with the break rules on.
    PhTextPrim* Make(float width, const std::u16string& text, uint8_t wrap = 0, uint8_t rules = 1, int hAlign = 1) {
        PhTextPrim* prim = MakePrim(width, 100, text);
        m_prims.push_back(prim);
        prim->SetParamByte(TextParam::kWrap, wrap);
        prim->SetParamByte(TextParam::kBreakRules, rules);
        prim->SetParamInt(TextParam::kHAlign, hAlign);
        return prim;
    }
    // Reads m_lineCount, so it sees only lines that ApplyLayout has made current. Each pair is
    // half open: a line runs from start up to, but not including, next.
    static Lines LinesOf(const PhTextPrim& prim) {
        Lines out;
        for (uint32_t i = 0; i < prim.m_lineCount; ++i) out.emplace_back(prim.m_lines.Line(i).start, prim.m_lines.Line(i).next);
        return out;
    }
    std::vector<PhTextPrim*> m_prims;
};

// Each case lists its expected lines as unit ranges. For "ab (cd" at width 55, five units take 50
// pixels and 'd' would reach 60. Without rules the break falls right there, at 5; with them it
// goes back past the parenthesis to 3, after the space. With the stop at width 70, the units end
// at 10, 20, 30, 44, 58 and 72: the stop overflows but may not start a line, so the ideograph
// before it moves down too and the break is at 4.
TEST_F(TextLayoutTest, BreaksLines) {
    struct Case {
        const char* what;
        std::u16string text;
        float width;
        uint8_t wrap;
        uint8_t rules;
        int hAlign;
        Lines lines;
    };
    // Latin units advance 10 pixels, wide ones 14.
    const Case cases[] = {
        {"empty text: one empty line", u"", 100, 0, 1, 1, {{0, 0}}},
        {"a line feed stays in its line", u"ab\nc", 100, 0, 1, 1, {{0, 3}, {3, 4}}},
        {"a final line feed leaves an empty line", u"ab\n", 100, 0, 1, 1, {{0, 3}, {3, 3}}},
        {"an overflowing word moves after the space", u"ab cd", 45, 1, 1, 1, {{0, 3}, {3, 5}}},
        {"no break after an opening parenthesis", u"ab (cd", 55, 1, 1, 1, {{0, 3}, {3, 6}}},
        {"without rules: at the overflowing unit", u"ab (cd", 55, 1, 0, 1, {{0, 5}, {5, 6}}},
        {"no line starts with an ideographic stop", u"ab \u4E00\u4E00\u3002", 70, 1, 1, 1, {{0, 4}, {4, 6}}},
        {"a too wide unit starting line 2 ends the pass", u"a\u4E00b", 12, 1, 1, 1, {{0, 1}}},
        {"a too wide unit starting the text", u"\u4E00a", 12, 1, 1, 1, {{0, 0}}},
        {"left aligned: spaces after the break go", u"ab  cd", 35, 1, 1, 1, {{0, 4}, {4, 6}}},
        {"right aligned: spaces before a line go", u"  ab", 100, 1, 1, 2, {{2, 4}}},
        {"no wrap: one line", u"abcdefghij", 20, 0, 1, 1, {{0, 10}}},
    };
    // Every case gets a fresh primitive, and a failed comparison does not keep the later cases
    // from running.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhTextPrim* prim = Make(c.width, c.text, c.wrap, c.rules, c.hAlign);
        LayOut(*prim);
        EXPECT_EQ(c.lines, LinesOf(*prim));
    }
}

// Positions are in 1/64 pixel, and one entry more than there are units closes the line. 'a' takes
// 10 + 3 and 'b' 10 + 5, so the ideograph starts at 28 and ends at 42.
TEST_F(TextLayoutTest, MeasuresWithSpacingByClass) {
    PhTextPrim* prim = Make(1000, u"ab\u4E00");
    // Spacing in whole pixels (the parameters take points, which need not convert exactly).
    prim->m_style.pairSpacing[0] = 3;  // L then L
    prim->m_style.pairSpacing[1] = 5;  // L then X
    LayOut(*prim);
    const TextLine& line = prim->m_lines.Line(0);
    ASSERT_EQ(4u, line.advanceCount);
    EXPECT_EQ(0, line.advances[0].x);
    EXPECT_EQ(13 * 64, line.advances[1].x);
    EXPECT_EQ(28 * 64, line.advances[2].x);
    EXPECT_EQ(42 * 64, line.advances[3].x);  // no spacing after the last unit
    // The glyph's ink starts one pixel after its origin, at its left bearing.
    EXPECT_EQ(64, line.advances[0].inkStart);
    EXPECT_EQ(42 * 64, line.width);
    EXPECT_EQ(42.0f, prim->m_laidOutSize.x);
    EXPECT_FLOAT_EQ(prim->m_lineHeight, prim->m_laidOutSize.y);
    EXPECT_EQ(42.0f, prim->m_publishedWidth);

    // Two lines add the line spacing once.
    const String16 two = Text(u"a\nb");
    prim->SetString(&two);
    prim->m_style.lineSpacing = 4;
    LayOut(*prim);
    EXPECT_FLOAT_EQ(2 * prim->m_lineHeight + 4, prim->m_laidOutSize.y);
}

TEST_F(TextLayoutTest, ClippedLinesShowAPartAndAnEllipsis) {
    PhTextPrim* prim = Make(50, u"abcdefghij");
    prim->SetParamInt(TextParam::kClip, 1);
    LayOut(*prim);
    const TextLine& line = prim->m_lines.Line(0);
    EXPECT_EQ(1, line.ellipsis);
    EXPECT_EQ(0u, line.firstVisible);
    EXPECT_EQ(2u, line.lastVisible);  // "ab" and "..." fill the 50 pixels
    EXPECT_EQ(0, line.offset);

    // Scrolled by 25 pixels: 'c' is partly visible, and the ellipsis still fits.
    prim->SetWidth(25);
    LayOut(*prim);
    EXPECT_EQ(-25 * 64, line.offset);
    EXPECT_EQ(2u, line.firstVisible);
    EXPECT_EQ(4u, line.lastVisible);

    // Short enough: no ellipsis.
    const String16 shorter = Text(u"abc");
    prim->SetString(&shorter);
    prim->SetWidth(0);
    LayOut(*prim);
    EXPECT_EQ(0, line.ellipsis);
    EXPECT_EQ(3u, line.lastVisible);
}

// With both marks on, a line ending in a line feed gets one and the last line the other. Both
// codes are in the wide font of the fixture.
TEST_F(TextLayoutTest, MarksFollowLineFeedsAndTheEnd) {
    PhTextPrim* prim = Make(1000, u"ab\ncd");
    prim->SetParamInt(TextParam::kMarks, 3);
    LayOut(*prim);
    ASSERT_EQ(2u, prim->m_lineCount);
    EXPECT_EQ(0x21E9, prim->m_lines.Line(0).markCode);
    EXPECT_EQ(0x25C1, prim->m_lines.Line(1).markCode);
    prim->SetParamInt(TextParam::kMarks, 0);
    LayOut(*prim);
    EXPECT_EQ(0, prim->m_lines.Line(0).markCode);
}

// An image glyph is scaled so that its height becomes the pixel size of the font set. At a pixel
// size of 14, for example, 32 by 16 becomes 28 wide, or 1792 in 1/64 pixel, with any remaining
// fraction cut off.
TEST_F(TextLayoutTest, ImageGlyphsTakeTheLineHeight) {
    imagefontwriter::Written written = imagefontwriter::Write(
        {imagefontwriter::PatternGlyph(0xF888, 32, 16, 1), imagefontwriter::PatternGlyph(0xF889, 8, 0, 2)});
    written.path = "flash0:/font/layouttest.bin";
    fonttest::WriteFile(fonttest::FontFolder() + "/layouttest.bin", written.file);
    const ImageFontDescriptor descriptor = written.Descriptor(kImageFontGlyphSet);
    qorHuxImageFontOpen(1, &descriptor);

    PhTextPrim* prim = Make(1000, u"\uF888a\uF889b");
    LayOut(*prim);
    const TextLine& line = prim->m_lines.Line(0);
    ASSERT_EQ(5u, line.advanceCount);
    const auto wide = static_cast<int32_t>(std::trunc(32.0 * prim->m_style.fontSet.GetPixelSize() / 16 * 64));
    EXPECT_EQ(0, line.advances[0].inkStart);
    EXPECT_EQ(wide, line.advances[0].inkEnd);
    EXPECT_EQ(wide, line.advances[1].x);
    // A glyph of height 0 cannot be scaled: it is measured as text (no font has it).
    EXPECT_EQ(line.advances[2].x, line.advances[3].x);

    prim->SetParamByte(TextParam::kNoImageGlyphs, 1);
    // Asks for breaking again, so that the advances are measured anew. The first unit is then
    // treated as text that no font has and takes no width, which puts 'a' at 0.
    prim->RequestLayout(TextStage::kBreak);
    LayOut(*prim);
    EXPECT_EQ(0, line.advances[1].x);
}

// Without auto-size the width of 5 could not hold even the first letter. Here the box grows
// instead: 3 * 10 + 0.5 + 14 = 44.5, rounded up to whole pixels, as is the height.
TEST_F(TextLayoutTest, AutoSizeFollowsTheText) {
    PhTextPrim* prim = Make(5, u"abc\u4E00");
    prim->SetParamByte(TextParam::kWrap, 1);
    prim->SetParamInt(TextParam::kAutoSize, 0x30);
    prim->m_style.pairSpacing[1] = 0.5f;
    LayOut(*prim);
    EXPECT_EQ(1u, prim->m_lineCount);  // no width limit
    EXPECT_EQ(45.0f, prim->m_size.x);  // 44.5 rounded up
    EXPECT_EQ(std::ceil(prim->m_lineHeight), prim->m_size.y);
}

// With a spacing of 4 the letters start at 0, 14 and 28, and the carets before them stand at 0, 12
// and 26. So x 15 is nearest to index 1, and an x past the end gives 3, before the line feed
// rather than after it.
TEST_F(TextLayoutTest, CaretQueriesOnLaidOutLines) {
    PhTextPrim* prim = Make(1000, u"abc\nde");
    prim->m_style.pairSpacing[0] = 4;
    prim->RequestLayout(TextStage::kBreak);
    LayOut(*prim);
    const TextLine& line = prim->m_lines.Line(0);
    float x = -1;
    ASSERT_TRUE(line.CaretX(2, &x));
    EXPECT_EQ(28.0f - 2.0f, x);  // half the spacing before the caret's unit
    ASSERT_TRUE(line.CaretX(0, &x));
    EXPECT_EQ(0.0f, x);
    EXPECT_FALSE(prim->m_lines.Line(1).CaretX(2, &x));  // not on that line
    uint32_t index = 0;
    ASSERT_TRUE(line.CaretFromX(&index, 15.0f));
    EXPECT_EQ(1u, index);
    ASSERT_TRUE(line.CaretFromX(&index, 100.0f));
    EXPECT_EQ(3u, index);

    // Down from x 26 on line 0 lands nearest to it on line 1: after 'e'.
    ASSERT_EQ(0, prim->SetCaret(2));
    EXPECT_EQ(1u, prim->MoveCaretDown(1));
    LayOut(*prim);
    EXPECT_EQ(6u, prim->m_caret);
}

// The pass ends after one line of three. Nothing is applied here, so the check reads
// m_lines.count, the count of the pass itself, and not m_lineCount.
TEST_F(TextLayoutTest, AMarkForDeletionStopsThePass) {
    PhTextPrim* prim = Make(1000, u"a\nb\nc");
    prim->m_deleteMark.store(1);
    prim->m_flags.fetch_and(~TextFlag::kHandOver);
    prim->Layout();
    EXPECT_EQ(1u, prim->m_lines.count);
    // Cleared so that TearDown releases an unmarked primitive.
    prim->m_deleteMark.store(0);
}

TEST_F(TextLayoutTest, OnlyVisibleLinesKeepStrips) {
    PhTextPrim* prim = Make(1000, u"a\nb\nc\nd");
    // m_lineHeight is already usable before the first layout.
    const Vector4 size{1000, 2 * prim->m_lineHeight, 0, 0};
    prim->SetParamVector(TextParam::kSize, &size);
    prim->SetScrollLine(1);
    LayOut(*prim);
    ASSERT_EQ(4u, prim->m_lineCount);
    EXPECT_EQ(nullptr, prim->m_lines.Line(0).current);
    EXPECT_NE(nullptr, prim->m_lines.Line(1).current);
    EXPECT_NE(nullptr, prim->m_lines.Line(2).current);
    EXPECT_EQ(nullptr, prim->m_lines.Line(3).current);
    EXPECT_EQ(TextStage::kRender, prim->m_lines.Line(3).stage.load());
}

}  // namespace
