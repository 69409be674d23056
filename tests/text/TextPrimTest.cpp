// The text primitive: its parameters through the eight accessors, editing with caret and style
// ranges following, caret moves by units and lines, and what it refuses.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hux/TextBlink.h"
#include "text/FontMgr.h"
#include "text/TextFixture.h"
#include "text/TextLine.h"

using namespace texttest;

namespace {

// Bits, so that one word can name several accessors or, as 0, none.
enum Access : uint32_t { kByte = 1, kInt = 2, kFloat = 4, kVector = 8 };

// Reading and writing are kept apart because they differ for two ids: 43 can only be set, and 48
// is set as an integer but read as a float.
struct IdAccess {
    int id;
    uint32_t get;
    uint32_t set;
};

// Every served id with the accessors that serve it; all others answer -1 everywhere.
constexpr IdAccess kServed[] = {
    {13, kByte, kByte},     {14, kInt, kInt},       {15, kInt, kInt},       {16, kVector, kVector},
    {18, kVector, kVector}, {20, kFloat, kFloat},   {28, kFloat, kFloat},   {29, kFloat, kFloat},
    {30, kFloat, kFloat},   {31, kFloat, kFloat},   {32, kFloat, kFloat},   {33, kFloat, kFloat},
    {34, kByte, kByte},     {35, kInt, kInt},       {36, kByte, kByte},     {37, kInt, kInt},
    {38, kVector, kVector}, {39, kVector, kVector}, {40, kByte, kByte},     {41, kVector, kVector},
    {42, kVector, kVector}, {43, 0, kVector},       {44, kByte, kByte},     {45, kVector, kVector},
    {46, kVector, kVector}, {47, kInt, kInt},       {48, kFloat, kInt},     {49, kByte, kByte},
};

// Collects the primitives a test makes and releases them before the base fixture's own tear-down,
// also when an ASSERT ends the test early.
class TextPrimTest : public TextTest {
protected:
    void TearDown() override {
        for (PhTextPrim* prim : m_prims) PhTextPrim::Release(prim);
        TextTest::TearDown();
    }
    PhTextPrim* Make(float width, float height, const std::u16string& text) {
        m_prims.push_back(MakePrim(width, height, text));
        return m_prims.back();
    }
    // Lays out and leaves the primitive idle.
    PhTextPrim* Laid(float width, float height, const std::u16string& text) {
        PhTextPrim* prim = Make(width, height, text);
        LayOut(*prim);
        // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(prim->IsLayoutDone());
        return prim;
    }
    std::vector<PhTextPrim*> m_prims;
};

// Runs from below the first served id to well past the last. An id missing from kServed leaves
// both masks 0, so all eight calls have to answer -1.
TEST_F(TextPrimTest, EveryIdThroughTheEightAccessors) {
    PhTextPrim* prim = Make(100, 50, u"");
    for (int id = -1; id <= 60; ++id) {
        uint32_t get = 0;
        uint32_t set = 0;
        for (const IdAccess& served : kServed) {
            if (served.id == id) {
                get = served.get;
                set = served.set;
            }
        }
        uint8_t b = 0;
        int32_t i = 0;
        float f = 0;
        Vector4 v{0.5f, 0.5f, 0.5f, 1.0f};
        SCOPED_TRACE(id);
        EXPECT_EQ((get & kByte) != 0 ? 0 : -1, prim->GetParamByte(id, &b));
        EXPECT_EQ((get & kInt) != 0 ? 0 : -1, prim->GetParamInt(id, &i));
        EXPECT_EQ((get & kFloat) != 0 ? 0 : -1, prim->GetParamFloat(id, &f));
        EXPECT_EQ((get & kVector) != 0 ? 0 : -1, prim->GetParamVector(id, &v));
        EXPECT_EQ((set & kByte) != 0 ? 0 : -1, prim->SetParamByte(id, 1));
        EXPECT_EQ((set & kInt) != 0 ? 0 : -1, prim->SetParamInt(id, 1));
        // Id 28 is given 14, its default in the next test; the other ids take 1.
        EXPECT_EQ((set & kFloat) != 0 ? 0 : -1, prim->SetParamFloat(id, id == 28 ? 14.0f : 1.0f));
        EXPECT_EQ((set & kVector) != 0 ? 0 : -1, prim->SetParamVector(id, &v));
    }
}

TEST_F(TextPrimTest, DefaultsAndStoredForms) {
    PhTextPrim* prim = Make(0, 0, u"");
    float f = 0;
    ASSERT_EQ(0, prim->GetParamFloat(48, &f));
    EXPECT_EQ(-1.0f, f);
    ASSERT_EQ(0, prim->GetParamFloat(28, &f));
    EXPECT_EQ(14.0f, f);
    EXPECT_EQ(qorHuxFontMgrPointToPixelH(14.0f), prim->m_lineHeight);
    // The count of visible lines comes from the height, which is 0 here.
    EXPECT_EQ(0.0f, prim->m_visibleLines);  // no height yet
    uint8_t b = 0;
    ASSERT_EQ(0, prim->GetParamByte(36, &b));
    EXPECT_EQ(1, b);

    // Spacing is given in points and kept in pixels.
    ASSERT_EQ(0, prim->SetParamFloat(29, 10.0f));
    // The value read back is converted again, from pixels to points, hence the comparison with a
    // tolerance.
    EXPECT_EQ(qorHuxFontMgrPointToPixelH(10.0f), prim->m_style.pairSpacing[0]);
    ASSERT_EQ(0, prim->GetParamFloat(29, &f));
    EXPECT_FLOAT_EQ(10.0f, f);

    // Colours clamp; the cursor colour packs red into the low byte; the offset is not clamped.
    const Vector4 wild{2.0f, -1.0f, 0.5f, 1.0f};
    ASSERT_EQ(0, prim->SetParamVector(38, &wild));
    EXPECT_EQ(0.0f, prim->m_style.topColor.y);
    EXPECT_EQ(1.0f, prim->m_style.topColor.x);
    ASSERT_EQ(0, prim->SetParamVector(43, &wild));
    // Clamped, the colour is 1, 0, 0.5, 1. Half of 255 is cut down to 0x7F, so alpha FF, blue 7F,
    // green 00 and red FF give 0xFF7F00FF.
    EXPECT_EQ(0xFF7F00FFu, prim->m_cursorColor);
    ASSERT_EQ(0, prim->SetParamVector(45, &wild));
    EXPECT_EQ(-1.0f, prim->m_style.shadowOffset.y);

    // Parameter 48 keeps the low 16 bits, signed.
    ASSERT_EQ(0, prim->SetParamInt(48, 0x1FFFF));
    ASSERT_EQ(0, prim->GetParamFloat(48, &f));
    EXPECT_EQ(-1.0f, f);
    int32_t i = 0;
    ASSERT_EQ(0, prim->SetParamInt(35, 7));
    ASSERT_EQ(0, prim->GetParamInt(35, &i));
    // 7 reads back as 1: the parameter is kept as a flag, not as the number given.
    EXPECT_EQ(1, i);
}

TEST_F(TextPrimTest, AnchorAndAutoSizeShareTheAlignWord) {
    PhTextPrim* prim = Make(0, 0, u"");
    // The auto-size value 0x20 is kept from bit 16 up, as 0x00200000. The anchor 0x7FF0012 loses
    // everything above its low 16 bits and leaves 0x0012, so together they read 0x00200012.
    ASSERT_EQ(0, prim->SetParamInt(15, 0x20));
    // The anchor is masked to its 16 bits: the auto-size byte above it stays.
    ASSERT_EQ(0, prim->SetParamInt(14, 0x7FF0012));
    EXPECT_EQ(0x00200012u, prim->m_align);
    int32_t i = 0;
    ASSERT_EQ(0, prim->GetParamInt(14, &i));
    EXPECT_EQ(0x12, i);
    ASSERT_EQ(0, prim->GetParamInt(15, &i));
    EXPECT_EQ(0x20, i);
}

// Each line's stage names the step at which the next layout pass takes it up, so a change should
// send lines back no further than it must. LayOut between the checks brings the primitive back to
// idle, so that each stage seen comes from one setter alone.
TEST_F(TextPrimTest, OnlyChangesRequestALayout) {
    PhTextPrim* prim = Laid(100, 50, u"ab");
    ASSERT_EQ(0, prim->SetParamByte(34, 0));  // wrap is already off
    ASSERT_EQ(0, prim->SetParamInt(37, 1));
    EXPECT_TRUE(prim->IsLayoutDone());
    // A refused value must neither replace the stored 1 nor ask for a layout.
    EXPECT_EQ(-1, prim->SetParamInt(37, 3));
    EXPECT_EQ(-1, prim->SetParamInt(37, -1));
    int32_t align = -1;
    prim->GetParamInt(37, &align);
    EXPECT_EQ(1, align);
    EXPECT_TRUE(prim->IsLayoutDone());

    const Vector4 red{1, 0, 0, 1};
    ASSERT_EQ(0, prim->SetParamVector(38, &red));  // colours need no pass
    EXPECT_TRUE(prim->IsLayoutDone());

    ASSERT_EQ(0, prim->SetParamByte(44, 0));  // shadow: re-render
    EXPECT_EQ(TextFlag::kRequest, prim->m_flags.load());
    EXPECT_EQ(TextStage::kRender, prim->m_lines.Line(0).stage.load());
    LayOut(*prim);
    ASSERT_EQ(0, prim->SetParamFloat(33, 3.0f));  // line spacing: re-place
    EXPECT_EQ(TextStage::kPlace, prim->m_lines.Line(0).stage.load());
    LayOut(*prim);
    ASSERT_EQ(0, prim->SetParamInt(15, 0));  // auto-size requests even unchanged
    // Auto-size can alter the box the text is broken in, so the lines go all the way back to
    // breaking.
    EXPECT_EQ(TextStage::kBreak, prim->m_lines.Line(0).stage.load());
}

// Setting an equal text still succeeds, and it still drops the style ranges. What it spares is the
// caret and the line breaks; a different text resets the caret to 0.
TEST_F(TextPrimTest, SetStringReplacesOnlyADifferentText) {
    PhTextPrim* prim = Laid(100, 50, u"abcd");
    ASSERT_EQ(0, prim->SetCaret(3));
    // Positions 0 and 1 get the range, which gives the call below something to drop.
    ASSERT_EQ(1, prim->AddStyleRange(0, 0, 2));
    LayOut(*prim);
    const String16 same = Text(u"abcd");
    ASSERT_EQ(0, prim->SetString(&same));
    EXPECT_EQ(3u, prim->m_caret);
    EXPECT_EQ(TextStage::kRanges, prim->m_lines.Line(0).stage.load());  // the lines stay broken
    EXPECT_EQ(0, prim->m_styleRanges.Count());

    const String16 other = Text(u"xy");
    ASSERT_EQ(0, prim->SetString(&other));
    EXPECT_EQ(0u, prim->m_caret);
    EXPECT_EQ(u"xy", Units(*prim));
    String16 piece;
    // A count past the end is cut to what is there: 10 units from position 1 of "xy" give just
    // "y". A start at the length gives an empty piece.
    prim->GetSubstring(&piece, 1, 10);
    EXPECT_EQ(1, piece.Length());
    EXPECT_EQ(u'y', piece.Data()[0]);
    prim->GetSubstring(&piece, 2, 1);
    EXPECT_EQ(0, piece.Length());
}

// After a successful edit a caret behind the replaced span moves by the change in length, and one
// inside it goes to the end of the new text. A refused edit returns -1 and leaves text and caret
// alone.
TEST_F(TextPrimTest, EditsMoveTheCaret) {
    struct Case {
        const char* what;
        uint32_t caret;
        int (*edit)(PhTextPrim&);
        int result;
        std::u16string text;
        uint32_t caretAfter;
    };
    const String16 five = Text(u"VWXYZ");
    // The cases hold plain function pointers, so their lambdas cannot capture a local. A static
    // can be reached without capturing; it is set on each run and is valid only while five lives.
    static const String16* s_five;
    s_five = &five;
    // Worked through: replacing 2 units by 5 takes a caret at 8 to 8 - 2 + 5 = 11, and one at 3 to
    // 2 + 5 = 7. Deleting 5 before a caret at 3 removes only the 3 units there are. Inserting at
    // the length leaves a caret at 5 where it is, as the new text lies behind it, whereas
    // InsertAtCaret ends up after its text, at 10.
    const Case cases[] = {
        {"replace 2 at 2 by 5", 8, [](PhTextPrim& p) { return p.ReplaceText(2, 2, s_five); }, 0, u"01VWXYZ456789", 11},
        {"replace around the caret", 3, [](PhTextPrim& p) { return p.ReplaceText(2, 2, s_five); }, 0,
         u"01VWXYZ456789", 7},
        {"delete 5 before the caret at 3", 3, [](PhTextPrim& p) { return p.DeleteAtCaret(-5); }, 0, u"3456789", 0},
        {"delete 2 after the caret", 3, [](PhTextPrim& p) { return p.DeleteAtCaret(2); }, 0, u"01256789", 3},
        {"delete a span holding the caret", 5, [](PhTextPrim& p) { return p.DeleteText(4, 3); }, 0, u"0123789", 4},
        {"delete at the end", 5, [](PhTextPrim& p) { return p.DeleteText(10, 1); }, -1, u"0123456789", 5},
        {"insert at the length appends", 5, [](PhTextPrim& p) { return p.InsertText(10, s_five); }, 0,
         u"0123456789VWXYZ", 5},
        {"insert past the length", 5, [](PhTextPrim& p) { return p.InsertText(11, s_five); }, -1, u"0123456789", 5},
        {"insert at the caret", 5, [](PhTextPrim& p) { return p.InsertAtCaret(s_five); }, 0, u"01234VWXYZ56789", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh primitive for each case, wide enough to keep the text on one line, so that
        // Line(0) is the edited line.
        PhTextPrim* prim = Laid(1000, 50, u"0123456789");
        ASSERT_EQ(0, prim->SetCaret(c.caret));
        // Any value but 0 would do: a successful edit has to restart the blink, and this makes the
        // restart visible.
        qorHuxTextBlinkCounter = 9;
        EXPECT_EQ(c.result, c.edit(*prim));
        EXPECT_EQ(c.text, Units(*prim));
        EXPECT_EQ(c.caretAfter, prim->m_caret);
        if (c.result == 0) {
            EXPECT_EQ(0u, qorHuxTextBlinkCounter);
            EXPECT_EQ(TextStage::kBreak, prim->m_lines.Line(0).stage.load());
            EXPECT_NE(0u, prim->m_flags.load() & TextFlag::kRequest);
        }
    }
}

TEST_F(TextPrimTest, EditsShiftLinesFromTheEditOn) {
    PhTextPrim* prim = Laid(1000, 100, u"ab\ncd\nef");
    ASSERT_EQ(3u, prim->m_lineCount);
    const String16 two = Text(u"XY");
    ASSERT_EQ(0, prim->InsertText(4, &two));
    EXPECT_EQ(TextStage::kDone, prim->m_lines.Line(0).stage.load());  // before the edit: kept
    EXPECT_EQ(TextStage::kBreak, prim->m_lines.Line(1).stage.load());
    EXPECT_EQ(3u, prim->m_lines.Line(1).start);
    EXPECT_EQ(8u, prim->m_lines.Line(1).next);
    EXPECT_EQ(8u, prim->m_lines.Line(2).start);
    LayOut(*prim);
    // The new layout finds the same start, so the shift made at once by the edit agrees with a
    // full break.
    EXPECT_EQ(8u, prim->m_lines.Line(2).start);
    EXPECT_EQ(u"ab\ncXYd\nef", Units(*prim));
}

// The text has 11 units and its lines start at 0, 3, 6 and 10. Moves by units take effect at once
// and return how far the caret went; a move by lines may have to wait for the layout.
TEST_F(TextPrimTest, CaretMovesByUnitsAndLines) {
    PhTextPrim* prim = Laid(1000, 100, u"ab\ncd\nefg\nh");
    ASSERT_EQ(4u, prim->m_lineCount);
    // 12 is refused because the last valid caret is 11, just after the final unit.
    EXPECT_EQ(-1, prim->SetCaret(12));
    ASSERT_EQ(0, prim->SetCaret(7));
    EXPECT_EQ(2u, prim->m_caretLine);
    EXPECT_EQ(10.0f, prim->m_caretX);
    EXPECT_EQ(0, prim->MoveCaretLeft(0));
    EXPECT_EQ(7, prim->MoveCaretLeft(9));
    EXPECT_EQ(0u, prim->m_caret);
    EXPECT_EQ(11, prim->MoveCaretRight(20));
    EXPECT_EQ(3u, prim->m_caretLine);

    // Up by one line keeps the x: from 'f' (x 10) on line 2 to 'd' on line 1.
    ASSERT_EQ(0, prim->SetCaret(7));
    // The result is the number of lines, but the caret itself is placed by the next layout. Until
    // then the flag stays set, and moves by units and edits answer -2 instead of working from a
    // caret that is about to change.
    EXPECT_EQ(1u, prim->MoveCaretUp(1));
    EXPECT_EQ(TextFlag::kRequest | TextFlag::kCaretByLines, prim->m_flags.load());
    EXPECT_EQ(-2, prim->MoveCaretLeft(1));
    const String16 one = Text(u"Z");
    EXPECT_EQ(-2, prim->InsertAtCaret(&one));
    LayOut(*prim);
    EXPECT_EQ(4u, prim->m_caret);
    EXPECT_EQ(1u, prim->m_caretLine);

    // Past the first line: to the text's start, reporting the lines there were.
    ASSERT_EQ(0, prim->SetCaret(7));
    EXPECT_EQ(2u, prim->MoveCaretUp(10));
    EXPECT_EQ(0u, prim->m_caret);
    EXPECT_EQ(0u, prim->m_caretLine);
    LayOut(*prim);
    EXPECT_EQ(3u, prim->MoveCaretDown(10));
    EXPECT_EQ(11u, prim->m_caret);
    EXPECT_EQ(0u, prim->MoveCaretDown(1));
}

TEST_F(TextPrimTest, StyleRangesMergeSplitAndFollowEdits) {
    PhTextPrim* prim = Laid(1000, 50, u"0123456789");
    // Reads the list in its stored order as key, start and end, with the end not included, so the
    // comparisons check the order as well as the contents.
    auto ranges = [&] {
        std::vector<std::vector<uint32_t>> out;
        for (auto* node = prim->m_styleRanges.First(); node != prim->m_styleRanges.End(); node = node->next) {
            out.push_back({static_cast<uint32_t>(node->value->key), node->value->start, node->value->end});
        }
        return out;
    };
    using R = std::vector<std::vector<uint32_t>>;
    // The arguments are key, start and count: this is [2, 5).
    EXPECT_EQ(1, prim->AddStyleRange(0, 2, 3));
    EXPECT_EQ(1, prim->AddStyleRange(0, 5, 2));  // touches [2, 5)
    EXPECT_EQ(1, prim->AddStyleRange(1, 0, 100));  // another key, clipped to the text
    EXPECT_EQ((R{{0, 2, 7}, {1, 0, 10}}), ranges());
    // A range that starts at the text's length covers nothing, so it is refused with 0.
    EXPECT_EQ(0, prim->AddStyleRange(0, 10, 1));
    EXPECT_EQ(TextStage::kRanges, prim->m_lines.Line(0).stage.load());

    EXPECT_EQ(1, prim->RemoveStyleRange(1, 0, 10));
    EXPECT_EQ(1, prim->AddStyleRange(0, 0, 0));  // an empty range apart from [2, 7)
    // Takes [4, 6) out of [2, 7) and leaves two pieces, [2, 4) and [6, 7).
    EXPECT_EQ(1, prim->RemoveStyleRange(0, 4, 2));
    EXPECT_EQ((R{{0, 6, 7}, {0, 2, 4}, {0, 0, 0}}), ranges());  // last range first
    EXPECT_EQ(0, prim->RemoveStyleRange(0, 10, 1));

    // Deleting [1, 5) swallows [2, 4) whole and moves [6, 7) back.
    EXPECT_EQ(0, prim->DeleteText(1, 4));
    EXPECT_EQ((R{{0, 2, 3}}), ranges());  // and the empty one goes
    prim->ClearStyleRanges();
    EXPECT_TRUE(ranges().empty());
}

// Ranges of a key stay disjoint and in order from the last to the first whatever the adds and
// removes before, so an add merges every range it overlaps or touches, also after a split.
TEST_F(TextPrimTest, StyleRangesMergeAfterEverySequenceOfEdits) {
    // One call on key 0: add or remove n units from start.
    struct Op {
        bool add;
        uint32_t start, n;
    };
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    // The expected ranges are pairs of start and end, last range first. In the last case the
    // removals leave [0, 2), [3, 6) and [7, 10); adding [1, 8) overlaps all three, and one range
    // [0, 10) remains.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        R ranges;
    } cases[] = {
        {"touching adds merge", {{true, 2, 3}, {true, 5, 2}}, {{2, 7}}},
        {"apart adds stay apart, last first", {{true, 2, 2}, {true, 6, 2}}, {{6, 8}, {2, 4}}},
        {"an add covering two merges all three", {{true, 1, 1}, {true, 6, 2}, {true, 0, 9}}, {{0, 9}}},
        {"a split", {{true, 2, 7}, {false, 4, 2}}, {{6, 9}, {2, 4}}},
        {"add after a split into the upper piece", {{true, 2, 7}, {false, 4, 2}, {true, 5, 3}}, {{5, 9}, {2, 4}}},
        {"add after a split into the lower piece", {{true, 2, 7}, {false, 4, 2}, {true, 3, 2}}, {{6, 9}, {2, 5}}},
        {"add refilling the gap of a split", {{true, 2, 7}, {false, 4, 2}, {true, 4, 2}}, {{2, 9}}},
        {"two splits then one add over all", {{true, 0, 10}, {false, 2, 1}, {false, 6, 1}, {true, 1, 7}}, {{0, 10}}},
    };
    for (const Case& c : cases) {
        PhTextPrim* prim = Laid(1000, 50, u"0123456789");
        for (const Op& op : c.ops) {
            // Every operation starts inside the text of 10 units, so each has to return 1.
            EXPECT_EQ(1, op.add ? prim->AddStyleRange(0, op.start, op.n) : prim->RemoveStyleRange(0, op.start, op.n))
                << c.name;
        }
        R got;
        for (auto* node = prim->m_styleRanges.First(); node != prim->m_styleRanges.End(); node = node->next) {
            got.emplace_back(node->value->start, node->value->end);
        }
        EXPECT_EQ(c.ranges, got) << c.name;
    }
}

TEST_F(TextPrimTest, LineColourAndVisibilityAreBounded) {
    PhTextPrim* prim = Laid(1000, 50, u"ab\ncd");
    const Vector4 blue{0, 0, 1, 1};
    EXPECT_EQ(0, prim->SetLineColor(1, &blue));
    EXPECT_EQ(1.0f, prim->m_lines.Line(1).color.z);
    EXPECT_EQ(0, prim->SetLineColor(5, &blue));  // a line the text may still have
    EXPECT_EQ(6u, prim->m_lines.count);
    // Past every line a 5-unit text can have, or wrapping to 0: refused, nothing grows.
    EXPECT_EQ(-1, prim->SetLineColor(6, &blue));
    EXPECT_EQ(-1, prim->SetLineColor(0xFFFFFFFFu, &blue));
    EXPECT_EQ(6u, prim->m_lines.count);

    LayOut(*prim);
    prim->SetLineVisible(7, 0);  // ignored
    // Hiding a line asks for no layout, but showing it again does.
    prim->SetLineVisible(0, 0);
    EXPECT_TRUE(prim->IsLayoutDone());
    prim->SetLineVisible(0, 1);
    EXPECT_EQ(TextFlag::kRequest, prim->m_flags.load());
}

TEST_F(TextPrimTest, ScrollingRecomputesTheVisibleLines) {
    PhTextPrim* prim = Make(100, 0, u"a\nb\nc\nd\ne");
    // The line height is known only once the primitive exists, so the box is made without a height
    // and then set to exactly two lines.
    const Vector4 size{100, 2 * prim->m_lineHeight, 0, 0};
    prim->SetParamVector(TextParam::kSize, &size);
    LayOut(*prim);
    EXPECT_EQ(2.0f, prim->m_visibleLines);
    // A negative scroll position is held at the first line.
    prim->SetScrollLine(-3);
    EXPECT_EQ(0.0f, prim->m_firstLine);
    prim->SetScrollLine(0.5f);
    // The half line scrolled past is added to the two lines the box holds.
    EXPECT_EQ(2.5f, prim->m_visibleLines);
    EXPECT_TRUE(prim->IsLayoutDone());  // scrolling lines asks for nothing

    ASSERT_EQ(0, prim->SetCaret(8));  // line 4
    prim->ScrollToCaret();
    // The rounded-up 3 lines end with the caret's line: 2, 3 and 4.
    EXPECT_EQ(2.0f, prim->m_firstLine);  // 4 - ceil(2.5) + 1
    ASSERT_EQ(0, prim->SetCaret(0));
    prim->ScrollToCaret();
    // The caret is now above the first line shown, so its own line becomes the first.
    EXPECT_EQ(0.0f, prim->m_firstLine);

    // SetWidth: idle requests a placement, pending only notes it for the application.
    EXPECT_EQ(0, prim->SetWidth(0.0f));
    EXPECT_TRUE(prim->IsLayoutDone());
    EXPECT_EQ(0, prim->SetWidth(5.0f));
    EXPECT_EQ(TextStage::kPlace, prim->m_lines.Line(0).stage.load());
    // A pass is already pending, so the new value is only marked. The pass that follows takes it
    // over and leaves a request of its own, which is why the primitive is not idle after LayOut.
    EXPECT_EQ(0, prim->SetWidth(6.0f));
    EXPECT_NE(0u, prim->m_flags.load() & TextFlag::kScrollChanged);
    LayOut(*prim);
    EXPECT_EQ(TextFlag::kRequest, prim->m_flags.load());  // the noted change asks again
}

TEST_F(TextPrimTest, ReleaseWithoutAThreadDeletesAtOnce) {
    // Null has to be accepted without effect.
    PhTextPrim::Release(nullptr);
    PhTextPrim* prim = MakePrim(10, 10, u"abc");
    PhTextPrim::Release(prim);  // the sanitizer sees a leak or a double free
}

}  // namespace
