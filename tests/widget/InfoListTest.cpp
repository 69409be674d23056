// The info list: setup rules, rows laid out into line records once their texts are laid out,
// snapping scrolls, line fades frame by frame, width measurement and container placement,
// addressing, and listeners that shrink the rows while the list walks them or fades lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hux/InfoList.h"
#include "hux/Label.h"
#include "hux/Scroll.h"
#include "text/TextLine.h"
#include "widget/TextWidgetFixture.h"

namespace {

constexpr uint32_t kInfoFadeBase = 0x100000B;

// State the callbacks share with a test through their user pointer. The fixture holds it, so it
// outlives a single list: tests that build several lists zero laidOut before each one.
struct InfoListLog {
    int laidOut = 0;
    int cancel = 0;
    PhInfoList* shrink = nullptr;  // SetRowCount (shrinkTo) on it at the next callback
    int32_t shrinkTo = 1;
};

// The user pointer is one int counter, not the whole log, so the same function serves both the
// laid-out and the cancel callback.
int InfoListCount(PhHandler*, PhEvent*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

// Works once per arming. The target is cleared before SetRowCount runs, because removing rows can
// fire this same listener again from inside the call; the nested call then finds null and does
// nothing.
int InfoListShrink(PhHandler*, PhEvent*, void* user) {
    auto* log = static_cast<InfoListLog*>(user);
    if (PhInfoList* list = log->shrink) {
        log->shrink = nullptr;
        EXPECT_EQ(0, list->SetRowCount(log->shrinkTo));
    }
    return 0;
}

class InfoListTest : public TextWidgetTest {
protected:
    // Setup comes first, since the row widgets must exist before element parameters and WatchRows
    // can reach them. The font size goes in before a test sets its strings, so the first layout
    // already uses it.
    PhInfoList* MakeInfoList(int32_t rows, float offset) {
        auto* list = new PhInfoList(m_scene, nullptr);
        EXPECT_EQ(0, list->Setup(rows, offset));
        list->SetCallback(PhInfoListCallback::kLaidOut, InfoListCount, &m_log.laidOut);
        list->SetCallback(PhInfoListCallback::kCancel, InfoListCount, &m_log.cancel);
        // The test font's metrics are whole pixels at 14 points.
        list->SetElementParamFloat(1, 28, 14.0f);
        WatchRows(list);
        return list;
    }
    // The text primitives the frames wait for: the rows there are now.
    void WatchRows(PhInfoList* list) {
        // Rebuilt from nothing rather than added to, so primitives of removed rows drop out. Call
        // it again after each change of the row count.
        m_watched.clear();
        for (int32_t r = 0; r < list->RowCount(); ++r) {
            for (int32_t c = 0; c < 2; ++c) {
                // A row can lack a widget after somebody else destroyed it, and Prim would
                // dereference null.
                if (list->GetItemWidget(r << 16 | (200 + c)) != nullptr) Watch(Prim(list, r, c));
            }
        }
    }
    // Rows of one line each, gap 20: the lines at 0, 20, .. 20 (rows - 1).
    PhInfoList* MakeSingleLines(int32_t rows, float offset) {
        // Addresses 100 and 101 reach the first and second column of all rows. Row r then has its
        // line at 20 r: eleven rows end at 200, three rows at 40. Content height is the position
        // of the last line, without that line's own height.
        PhInfoList* list = MakeInfoList(rows, offset);
        EXPECT_EQ(0, list->SetString(Str(u"A"), 100));
        EXPECT_EQ(0, list->SetString(Str(u"B"), 101));
        EXPECT_EQ(0, list->SetParamFloat(52, 20.0f));
        Frames(3);
        EXPECT_EQ(1, m_log.laidOut);
        return list;
    }
    // The low 16 bits of an address hold 200 plus the column, the bits above them the row: row 2,
    // column 1 is 2 << 16 | 201. The widget must exist, as there is no null check here.
    static PhTextPrim* Prim(PhInfoList* list, int32_t row, int32_t column) {
        PhWidget* w = list->GetItemWidget(row << 16 | (200 + column));
        return PhLabelTextDraw::From(w->DrawObject())->Text();
    }
    // Reads the second column, the one whose text wraps and produces the line records. The fade
    // shows as the alpha of the single line's colour, not as the opacity of the widget.
    static float LineAlpha(PhInfoList* list, int32_t row, uint32_t line) {
        return Prim(list, row, 1)->m_lines.Line(line).color.w;
    }
    static uint8_t LineVisible(PhInfoList* list, int32_t row, uint32_t line) {
        return Prim(list, row, 1)->m_lines.Line(line).visible;
    }
    // Hands the event straight to the list, so the effect on the target can be read before any
    // frame runs.
    static void Key(PhInfoList* list, uint32_t parameter) {
        PhEvent event(PhEventCode::kKeyDown, list);
        event.m_parameter = parameter;
        list->OnKeyEvent(&event);
    }
    void ScrollFully(PhInfoList* list) {
        // The bound of 30 frames keeps a scroll that never ends from hanging the test; the offset
        // checked afterwards then fails instead.
        for (int i = 0; i < 30 && list->IsAnimating(0x100000A); ++i) Frame();
        Frames(8);  // the last fades end
    }
    InfoListLog m_log;
};

// Refused setups must leave the list not set up, and operations that need the rows answer -1 until
// a setup succeeds. The cases cover a negative offset, a negative row count, one row above the
// limit and an offset that is not a number; zero rows and a fractional offset are accepted.
TEST_F(InfoListTest, SetupChecksItsArgumentsAndTheOperationsWaitForIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t rows;
        float offset;
        int result;
    } cases[] = {{3, -1.0f, -1}, {-1, 0.0f, -1}, {PhInfoListLimit::kMaxRows + 1, 0.0f, -1}, {2, nan, -1},
                 {0, 0.0f, 0},   {3, 7.5f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " " << c.offset);
        auto* list = new PhInfoList(m_scene, nullptr);
        EXPECT_EQ(-1, list->SetRowCount(2));
        EXPECT_EQ(-1, list->ScrollTo(10.0f));
        EXPECT_EQ(-1, list->SetShadowRenderParam(nullptr));
        EXPECT_EQ(-1, list->SetGlyphPool(nullptr));
        ASSERT_EQ(c.result, list->Setup(c.rows, c.offset));
        EXPECT_EQ(c.result == 0, list->IsSetUp());
        if (c.result == 0) {
            EXPECT_EQ(c.rows, list->RowCount());
            EXPECT_EQ(2 * c.rows, list->RowsContainer()->GetChildCount());
            EXPECT_EQ(c.offset, list->ScrollOffset());
            EXPECT_EQ(124.0f, list->ViewHeight());
            EXPECT_FALSE(list->LayoutPending());
            // Setup works once: even the same arguments are refused the second time.
            EXPECT_EQ(-1, list->Setup(c.rows, c.offset));
            // Zero rows can be asked for in Setup but not through SetRowCount, which needs at
            // least one.
            EXPECT_EQ(-1, list->SetRowCount(0));
            EXPECT_EQ(0, list->SetShadowRenderParam(nullptr));
            EXPECT_EQ(0, list->SetGlyphPool(nullptr));
        }
        m_watched.clear();
        list->Destroy();
    }

    // No rows: a requested layout finds nothing and shows nothing.
    auto* empty = new PhInfoList(m_scene, nullptr);
    const Vector4 size{0.0f, 80.0f, 0.0f, 1.0f};
    // The height is given before Setup, which takes it as the view height in place of the 124 seen
    // above.
    empty->SetSize(&size);
    ASSERT_EQ(0, empty->Setup(0, 0.0f));
    EXPECT_EQ(80.0f, empty->ViewHeight());
    empty->SetCallback(PhInfoListCallback::kLaidOut, InfoListCount, &m_log.laidOut);
    Frame();
    EXPECT_EQ(0, m_log.laidOut);  // nothing requested a layout yet
    // Byte parameter 53 is the layout request itself: 1 asks for a layout at a coming frame, 0
    // withdraws it. The callback is reported even though there are no rows to place.
    EXPECT_EQ(0, empty->SetParamByte(53, 1));
    Frame();
    EXPECT_EQ(1, m_log.laidOut);
    EXPECT_EQ(0, empty->Lines().Count());
    EXPECT_EQ(0.0f, empty->ContentHeight());
}

TEST_F(InfoListTest, AWrappedValueGivesALineRecordPerLineAndTheNextRowFollowsTheGap) {
    PhInfoList* list = MakeInfoList(2, 0.0f);
    // Line pitch 30: the line height plus the spacing (points) in pixels.
    const float lineHeight = static_cast<PhLabelText*>(list->GetItemWidget(201))->GetLineHeight();
    ASSERT_GT(lineHeight, 0.0f);
    ASSERT_LT(lineHeight, 30.0f);
    // Turns the missing pixels into points, the inverse of points * 128 / 72. With a line height
    // of 20, for example, the spacing would be 10 * 72 / 128 = 5.625 points.
    EXPECT_EQ(0, list->SetElementParamFloat(1, 33, (30.0f - lineHeight) * 72.0f / 128.0f));
    EXPECT_EQ(0, list->SetParamFloat(52, 30.0f));
    // A negative gap still answers 0, so the return value does not tell that the old gap was kept;
    // the RowGap check does.
    EXPECT_EQ(0, list->SetParamFloat(52, -4.0f));  // ignored
    EXPECT_EQ(30.0f, list->RowGap());
    EXPECT_EQ(0, list->SetString(Str(u"Name"), 200));
    // 20 characters are 200 pixels: two words never share the 310-pixel value line.
    EXPECT_EQ(0, list->SetString(Str(u"AAAAAAAAAAAAAAAAAAAA BBBBBBBBBBBBBBBBBBBB CCCCCCCCCCCCCCCCCCCC"), 201));
    EXPECT_EQ(0, list->SetString(Str(u"Next"), 1 << 16 | 201));
    EXPECT_TRUE(list->LayoutPending());
    float opacity = -1.0f;
    list->GetItemWidget(201)->GetParamFloat(20, &opacity);
    EXPECT_EQ(0.0f, opacity);  // transparent until laid out

    Frames(3);
    ASSERT_EQ(1, m_log.laidOut);
    EXPECT_FALSE(list->LayoutPending());
    ASSERT_EQ(3u, static_cast<PhLabelText*>(list->GetItemWidget(201))->GetLineCount());
    const struct {
        uint32_t row, line;
        float y;
    } expected[] = {{0, 0, 0.0f}, {0, 1, 30.0f}, {0, 2, 60.0f}, {1, 0, 90.0f}};
    // Three lines for row 0 and one for row 1. The name in the first column adds no record of its
    // own, and the records run in order from top to bottom.
    ASSERT_EQ(4, list->Lines().Count());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].row, list->Lines()[i].row);
        EXPECT_EQ(expected[i].line, list->Lines()[i].line);
        EXPECT_NEAR(expected[i].y, list->Lines()[i].y, 0.01f);
    }
    // The gap counts from the last line of a row, not from its first: 60 + 30 = 90. That is also
    // the last line, hence the content height.
    EXPECT_NEAR(90.0f, list->ContentHeight(), 0.01f);
    EXPECT_EQ(0, list->FirstVisibleLine());
    EXPECT_EQ(3, list->LastVisibleLine());
    for (int32_t c = 0; c < 2; ++c) {
        PhWidget* next = list->GetItemWidget(1 << 16 | (200 + c));
        // Widget positions grow upwards while line records grow downwards, so the sign flips. Both
        // columns of a row move together.
        EXPECT_NEAR(-90.0f, next->Position().y, 0.01f);
        next->GetParamFloat(20, &opacity);
        EXPECT_EQ(1.0f, opacity);
    }
    // Every line is inside the 124-pixel view: shown.
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(1.0f, LineAlpha(list, 0, k));
}

// The first column does not wrap, so a new text there cannot move other rows and needs no layout.
// The second column can change its line count, so it requests one, as does address 1, which covers
// it. Addresses that match no row or column answer -1 and request nothing.
TEST_F(InfoListTest, SettingAStringRequestsALayoutOnlyOnAWrappingColumn) {
    PhInfoList* list = MakeSingleLines(3, 0.0f);
    const struct {
        int32_t address;
        int result;
        bool pending;
    } cases[] = {
        {200, 0, false},       {1 << 16 | 200, 0, false}, {100, 0, false}, {201, 0, true}, {101, 0, true},
        {1, 0, true},          {3 << 16 | 200, -1, false},  // past the rows: the list's own, no draw object
        {202, -1, false},      {102, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Withdraws the request of the case before, so that pending shows just what this SetString
        // did.
        EXPECT_EQ(0, list->SetParamByte(53, 0));
        EXPECT_EQ(c.result, list->SetString(Str(u"xyz"), c.address));
        EXPECT_EQ(c.pending, list->LayoutPending());
    }
    String16 out;
    // The value set through a column address or through address 1 has to arrive in the last row
    // too, not just in the first.
    EXPECT_EQ(0, list->GetItemWidget(2 << 16 | 201)->GetString(&out, 0));
    EXPECT_EQ(3, out.Length());

    const struct {
        int32_t address;
        int32_t row, column;  // -1: none
    } widgets[] = {{200, 0, 0}, {201, 0, 1}, {2 << 16 | 201, 2, 1}, {202, -1, -1},
                   {3 << 16 | 200, -1, -1}, {100, -1, -1}, {1, -1, -1}, {-1, -1, -1}};
    for (const auto& w : widgets) {
        SCOPED_TRACE(w.address);
        PhWidget* got = list->GetItemWidget(w.address);
        if (w.row < 0) {
            EXPECT_EQ(nullptr, got);
        } else {
            // The container holds the children row by row, two to a row: row 2, column 1 is child
            // 5.
            EXPECT_EQ(list->RowsContainer()->GetChildAt(2 * w.row + w.column), got);
        }
    }

    // Element parameters reach the same widgets; colour reaches every row and is clamped.
    EXPECT_EQ(0, list->SetElementParamInt(100, 37, 1));
    int32_t align = 0;
    list->GetItemWidget(2 << 16 | 200)->GetParamInt(37, &align);
    EXPECT_EQ(1, align);
    const Vector4 colour{2.0f, 0.5f, -1.0f, 1.0f};
    list->SetColor(&colour);
    EXPECT_EQ(1.0f, list->Colour().x);
    EXPECT_EQ(0.0f, list->Colour().z);
    EXPECT_EQ(0.5f, list->GetItemWidget(1 << 16 | 201)->Colour().y);
}

// Key 2 scrolls down and key 1 up. From 70 a step gives 82, past the end at 200 - 124 = 76, so the
// target is 76; from 10 it gives -2 and ends at 0. From 40 both directions take the plain step, to
// 52 and 28.
TEST_F(InfoListTest, KeysScrollByTwelveAndSnapWithinSixOfTheEnds) {
    // Eleven single-line rows: content height 200 under a 124-pixel view, end at 76.
    const struct {
        float start;
        uint32_t key;
        float target;
    } cases[] = {{70.0f, 2, 76.0f}, {10.0f, 1, 0.0f}, {40.0f, 2, 52.0f}, {40.0f, 1, 28.0f},
                 {76.0f, 2, 76.0f}, {0.0f, 1, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " key " << c.key);
        m_log.laidOut = 0;
        PhInfoList* list = MakeSingleLines(11, c.start);
        ASSERT_EQ(200.0f, list->ContentHeight());
        Key(list, c.key);
        EXPECT_EQ(c.target, list->ScrollTarget());
        // A key pressed at the end it points to must not start an animation, as there is nothing
        // to move.
        EXPECT_EQ(c.target != c.start, list->IsAnimating(0x100000A) != 0);
        ScrollFully(list);
        EXPECT_EQ(c.target, list->ScrollOffset());
        // Anchor 0 centres the view on the list: the container sits half a view lower.
        EXPECT_EQ(c.target + 62.0f, list->RowsContainer()->Position().y);
        m_watched.clear();
        list->Destroy();
    }

    m_log.laidOut = 0;
    PhInfoList* list = MakeSingleLines(3, 0.0f);  // content 40: shorter than the view
    // With 40 pixels of content in a view of 124 the largest offset is 0, so calls from both sides
    // are clamped to it. They still answer 0: clamping is not a failure.
    EXPECT_EQ(0, list->ScrollTo(30.0f));
    EXPECT_EQ(0.0f, list->ScrollTarget());
    EXPECT_EQ(0, list->ScrollTo(-8.0f));
    EXPECT_EQ(0.0f, list->ScrollTarget());
    Key(list, 2);
    EXPECT_EQ(0.0f, list->ScrollTarget());

    // Bit 0x8000 marks a repeated key. A held cancel key must not cancel again and again, so the
    // callback waits for a plain press.
    Key(list, 0x1B | 0x8000);
    EXPECT_EQ(0, m_log.cancel);
    Key(list, 0x1B);
    EXPECT_EQ(1, m_log.cancel);
}

TEST_F(InfoListTest, LinesFadeAsTheyCrossTheViewInTheDurationTheKeyChose) {
    // 100 milliseconds for a key, 50 for a repeat: six and three frames at 60 a second.
    for (const uint32_t repeat : {0u, 0x8000u}) {
        SCOPED_TRACE(repeat);
        m_log.laidOut = 0;
        // Row r stands at 20 r. Moving from 10 to 22 shifts the view from 10 .. 134 to 22 .. 146,
        // so row 1 at 20 leaves and row 7 at 140 enters: one fade in each direction to measure.
        PhInfoList* list = MakeSingleLines(11, 10.0f);
        EXPECT_EQ(0, list->SetParamByte(54, 1));  // line release
        Frames(2);
        // View 9.9 .. 134.1: rows 1-6 shown, row 0 above and row 7 below hidden.
        EXPECT_EQ(1, list->FirstVisibleLine());
        EXPECT_EQ(6, list->LastVisibleLine());
        EXPECT_EQ(0.0f, LineAlpha(list, 0, 0));
        EXPECT_EQ(0, LineVisible(list, 0, 0));
        EXPECT_EQ(1.0f, LineAlpha(list, 3, 0));
        EXPECT_EQ(0.0f, LineAlpha(list, 7, 0));

        Key(list, 2 | repeat);
        EXPECT_EQ(22.0f, list->ScrollTarget());
        // The duration is chosen when the key arrives, before any line has crossed the edge. Fades
        // started later in the scroll use it.
        EXPECT_EQ(repeat ? 50.0f : 100.0f, list->FadeDuration());
        std::vector<float> in, out;
        for (int i = 0; i < 30; ++i) {
            Frame();
            const float a = LineAlpha(list, 7, 0);
            const float b = LineAlpha(list, 1, 0);
            // Records from the first frame that shows any change up to the one that reaches the
            // end value, and then stops. The steady frames before and after are left out, so the
            // vector's size is the length of the fade in frames.
            if (a > 0.0f && (in.empty() || in.back() < 1.0f)) in.push_back(a);
            if (b < 1.0f && (out.empty() || out.back() > 0.0f)) out.push_back(b);
        }
        const size_t frames = repeat ? 3 : 6;
        ASSERT_EQ(frames, in.size());
        ASSERT_EQ(frames, out.size());
        for (size_t i = 0; i < frames; ++i) {
            // The first sample already holds one frame of progress, therefore i + 1. With six
            // frames the alpha goes 1/6, 2/6 up to 1, and the leaving line mirrors it.
            const float t = static_cast<float>(i + 1) / static_cast<float>(frames);
            EXPECT_NEAR(t, in[i], 0.01f);
            EXPECT_NEAR(1.0f - t, out[i], 0.01f);
        }
        EXPECT_EQ(2, list->FirstVisibleLine());
        EXPECT_EQ(7, list->LastVisibleLine());
        EXPECT_EQ(1, LineVisible(list, 7, 0));
        EXPECT_EQ(0, LineVisible(list, 1, 0));  // faded out and released
        m_watched.clear();
        list->Destroy();
    }
}

TEST_F(InfoListTest, AlignmentMeasuresTheWidthOnceAndPlacesTheContainer) {
    PhInfoList* list = MakeInfoList(2, 0.0f);
    // The columns meet around x = 0 with a space of 5 on either side: names end at -5, values
    // start at 5. The longest value, 50 pixels, therefore ends at 55.
    EXPECT_EQ(0, list->SetString(Str(u"AB"), 100));       // 20 pixels, ends at -5
    EXPECT_EQ(0, list->SetString(Str(u"ABCDE"), 201));    // 50 pixels from 5
    EXPECT_EQ(0, list->SetString(Str(u"ABC"), 1 << 16 | 201));
    EXPECT_EQ(0, list->SetParamInt(51, 1));
    // A width of -1 stands for not measured yet; the first layout replaces it.
    EXPECT_EQ(-1.0f, list->Size().x);
    Frames(3);
    ASSERT_EQ(1, m_log.laidOut);
    const float width = list->Size().x;
    const float centring = list->CentringOffset();
    EXPECT_GT(width, 0.0f);
    // Aligned left: the content's left edge at the list's origin.
    const float leftEdge = -centring - width * 0.5f;
    EXPECT_EQ(-leftEdge, list->RowsContainer()->Position().x);
    EXPECT_EQ(55.0f, leftEdge + width);  // the right edge: the value's end

    // Placement by anchor and alignment; the width is not measured again.
    const struct {
        int32_t anchor, align;
        // The anchor's upper digit places the 124-pixel view against the list: centred at 62, at 0
        // for 0x10, and a full view away for 0x20. Position follows at once, with no frame in
        // between.
        float x, y;
    } places[] = {{0x00, 1, -leftEdge, 62.0f}, {0x10, 1, -leftEdge, 0.0f}, {0x20, 1, -leftEdge, 124.0f}};
    for (const auto& p : places) {
        SCOPED_TRACE(p.anchor);
        EXPECT_EQ(0, list->SetParamInt(14, p.anchor));
        EXPECT_EQ(p.x, list->RowsContainer()->Position().x);
        EXPECT_EQ(p.y, list->RowsContainer()->Position().y);
    }
    int32_t value = 0;
    EXPECT_EQ(0, list->GetParamInt(51, &value));
    EXPECT_EQ(1, value);
    // A value of 100 pixels would reach 105, well past the old edge at 55. The layout runs again
    // but keeps the measured width, so the block does not jump sideways when a text changes.
    EXPECT_EQ(0, list->SetString(Str(u"ABCDEFGHIJ"), 201));
    Frames(3);
    EXPECT_EQ(2, m_log.laidOut);
    EXPECT_EQ(width, list->Size().x);
}

TEST_F(InfoListTest, ShrinkingTheRowsDuringFadesStopsThemAndLaysOutAgain) {
    PhInfoList* list = MakeSingleLines(11, 0.0f);
    EXPECT_EQ(0, list->ScrollTo(76.0f));
    Frames(6);  // mid-scroll: lines below are fading in
    ASSERT_TRUE(list->IsAnimating(0x100000A));
    bool fading = false;
    for (int32_t i = 7; i < 11; ++i) fading = fading || list->IsAnimating(kInfoFadeBase + i) != 0;
    ASSERT_TRUE(fading);

    EXPECT_EQ(0, list->SetRowCount(3));
    WatchRows(list);
    EXPECT_EQ(3, list->RowCount());
    EXPECT_EQ(6, list->RowsContainer()->GetChildCount());
    // Records, visible range and content height are cut down inside SetRowCount, before the
    // requested layout runs. A reader between the two must not meet an index of a removed row.
    EXPECT_EQ(3, list->Lines().Count());
    // A fade left running would write to a line whose text is gone. With one line per row, line
    // indices equal row indices, so 3 to 10 are the removed ones.
    for (int32_t i = 3; i < 11; ++i) EXPECT_EQ(0, list->IsAnimating(kInfoFadeBase + i)) << i;
    EXPECT_LE(list->FirstVisibleLine(), 2);
    EXPECT_LE(list->LastVisibleLine(), 2);
    EXPECT_EQ(40.0f, list->ContentHeight());
    EXPECT_TRUE(list->LayoutPending());
    Frames(20);
    // The second layout is the one requested by shrinking; twenty frames bring no further one.
    EXPECT_EQ(2, m_log.laidOut);
    EXPECT_EQ(3, list->Lines().Count());

    // Growing adds transparent rows and requests nothing.
    EXPECT_EQ(0, list->SetRowCount(5));
    EXPECT_EQ(10, list->RowsContainer()->GetChildCount());
    EXPECT_FALSE(list->LayoutPending());
}

TEST_F(InfoListTest, ListenersThatShrinkTheRowsStopTheWalkThatCalledThem) {
    PhInfoList* list = MakeSingleLines(4, 0.0f);
    // A row widget's visibility listener fires inside SetString (a new text is not laid out
    // yet): it removes that very widget.
    PhWidget* last = list->GetItemWidget(3 << 16 | 201);
    // Both events are hooked so that it does not matter which change of visibility comes first.
    // The first to fire disarms the log.
    last->SetCallback(PhCallbackId::kShown, InfoListShrink, &m_log);
    last->SetCallback(PhCallbackId::kHidden, InfoListShrink, &m_log);
    m_log.shrink = list;
    m_log.shrinkTo = 2;
    // The walk over column 1 meets its own list shortened from 4 rows to 2, so it must not go on
    // to rows that no longer exist. Its result is left unchecked; the row and child counts tell.
    list->SetString(Str(u"again"), 101);
    WatchRows(list);
    EXPECT_EQ(2, list->RowCount());
    EXPECT_EQ(4, list->RowsContainer()->GetChildCount());

    // A destroy listener of a removed row shrinks further while the rows are being removed.
    list->GetItemWidget(1 << 16 | 200)->SetCallback(PhCallbackId::kDestroyed, InfoListShrink, &m_log);
    m_log.shrink = list;
    m_log.shrinkTo = 1;
    // The listener runs a second SetRowCount(1) inside this one, and both must answer 0.
    // Afterwards exactly one row with its two widgets is left, so no widget was removed twice.
    EXPECT_EQ(0, list->SetRowCount(1));
    WatchRows(list);
    EXPECT_EQ(1, list->RowCount());
    EXPECT_EQ(2, list->RowsContainer()->GetChildCount());
    Frames(3);
    EXPECT_EQ(1, list->Lines().Count());

    // A row widget destroyed by somebody else is forgotten, never used again.
    EXPECT_EQ(0, list->SetRowCount(2));
    PhWidget* gone = list->GetItemWidget(1 << 16 | 201);
    gone->Destroy();
    // Collected right here instead of in a frame, so the lookup below already runs without the
    // widget.
    list->CollectDestroyed();
    WatchRows(list);
    EXPECT_EQ(nullptr, list->GetItemWidget(1 << 16 | 201));
    // Text, colour and layout each walk all rows and have to step over the hole. Row 1 still gets
    // its line record, which is why two are counted afterwards.
    EXPECT_EQ(0, list->SetString(Str(u"still"), 1));
    const Vector4 grey{0.5f, 0.5f, 0.5f, 1.0f};
    list->SetColor(&grey);
    Frames(3);
    EXPECT_EQ(2, list->Lines().Count());
    // Removing a row of which one widget is already gone must work as well.
    EXPECT_EQ(0, list->SetRowCount(1));
}

TEST_F(InfoListTest, TheScrollBarFollowsTheContentAndTheTarget) {
    auto* list = new PhInfoList(m_scene, nullptr);
    // Creating the bar as a child of the list is all it takes to connect the two; no call hands it
    // over.
    auto* bar = new PhScroll(list, nullptr);
    ASSERT_EQ(0, list->Setup(11, 0.0f));
    ASSERT_EQ(bar, list->ScrollBar());
    EXPECT_EQ(0, bar->m_visible);  // nothing laid out: nothing to scroll
    list->SetString(Str(u"A"), 101);
    WatchRows(list);
    Frames(3);
    EXPECT_EQ(1, bar->m_visible);
    EXPECT_EQ(1, bar->m_childrenVisible);
    // No gap was set here, so this also fixes the default: ten gaps of 20 give 200.
    EXPECT_EQ(200.0f, bar->Total());
    EXPECT_EQ(124.0f, bar->PageSize());
    EXPECT_EQ(0, list->ScrollTo(40.0f));
    // The bar takes the scroll's target at once, while the list itself is still moving towards it.
    EXPECT_EQ(40.0f, bar->Target());

    EXPECT_EQ(0, list->SetRowCount(3));  // content 40 after the next layout
    WatchRows(list);
    Frames(3);
    // Content of 40 fits the view of 124, so the bar hides itself again.
    EXPECT_EQ(0, bar->m_visible);

    bar->Destroy();
    list->CollectDestroyed();
    EXPECT_EQ(nullptr, list->ScrollBar());
    EXPECT_EQ(0, list->SetRowCount(11));
    WatchRows(list);
    EXPECT_EQ(0, list->SetParamByte(53, 1));
    Frames(3);
    // Layout and scrolling both report to the bar when there is one. With enough rows to scroll
    // again, they must manage without it.
    EXPECT_EQ(0, list->ScrollTo(50.0f));
}

}  // namespace
