// The menu list: focus-row moves and the window that follows them, jumps placed by the focus
// offset, the callbacks in order with their payloads, the highlight gliding frame by frame and
// pulsing, the focus row's ticker, the parameters, and listeners that rebuild the list from
// inside the menu's own callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/MenuList.h"
#include "widget/PhSystem.h"
#include "widget/TextWidgetFixture.h"
#include "widget/WidgetProbe.h"

namespace {

// Easing 4 as the animation system steps it, one step a frame until the value reaches 1:
// v = (v + (1 - v) d) x 1.0001, d fixed by the duration in frames.
std::vector<float> MenuDampedSteps(float damping) {
    std::vector<float> values;
    float v = 0.0f;
    while (v < 1.0f) {
        v = (v + (1.0f - v) * damping) * 1.0001f;
        values.push_back(std::min(v, 1.0f));
    }
    return values;
}

class MenuListTest : public TextWidgetTest {
protected:
    PhMenuList* MakeMenu(int32_t items, int32_t rows, int32_t top, int32_t columns = 3) {
        auto* menu = new PhMenuList(m_scene, nullptr);
        EXPECT_EQ(0, menu->Setup(items, rows, top, columns));
        m_board.Set(menu, PhListCallback::kScrollIn, [this](PhHandler*, PhEvent* e) { m_in.push_back(e->m_payload[0]); });
        return menu;
    }
    static void Key(PhMenuList* menu, uint32_t code, uint32_t parameter) {
        PhEvent event(code, menu);
        event.m_parameter = parameter;
        if (code == PhEventCode::kFocusMove) menu->OnFocusMove(&event);
        else menu->OnKeyEvent(&event);
    }
    static void Down(PhMenuList* menu, uint32_t key) { Key(menu, PhEventCode::kKeyDown, key); }
    // Frames until the menu's scroll and highlight animations are over.
    void Settled(PhMenuList* menu) {
        for (int i = 0; i < 200 && (menu->IsAnimating(0x100000A) || menu->IsAnimating(PhMenuListAnim::kHighlight)); ++i) {
            Frame();
        }
    }
    // Gives items 0 .. n - 1 (shown, or before the first update) texts and waits for their layout.
    void MenuFill(PhMenuList* menu, const std::vector<std::u16string>& texts) {
        menu->SetElementParamFloat(100, TextParam::kFontSize, 14.0f);
        for (size_t item = 0; item < texts.size(); ++item) {
            const int32_t address = static_cast<int32_t>(item << 16) | 200;
            ASSERT_EQ(0, menu->SetString(Str(texts[item]), address));
            Watch(PhLabelTextDraw::From(menu->GetItemWidget(address)->DrawObject())->Text());
        }
    }
    static Vector4 HighlightSize(PhMenuList* menu) {
        Vector4 size{};
        menu->Highlight()->GetParamVector(PrimParam::kSize, &size);
        return size;
    }

    ListenerBoard m_board;
    std::vector<int32_t> m_in;
};

TEST_F(MenuListTest, KeysMoveTheFocusRowAndTheWindowFollowsOnlyWhenItMustWithEasing4) {
    PhMenuList* menu = MakeMenu(20, 5, 0);
    Frame();
    for (int i = 0; i < 4; ++i) Down(menu, 2);  // within the window: no scrolling
    Settled(menu);
    EXPECT_EQ(4, menu->FocusRow());
    EXPECT_EQ(0.0f, menu->ScrollPosition());

    Down(menu, 2);
    EXPECT_EQ(5, menu->FocusRow());
    EXPECT_EQ(1, menu->TopItem());
    // 200 ms of easing 4: the damping of 12 frames, one step a frame.
    const std::vector<float> expected = MenuDampedSteps(1.0f / 3.13f);
    std::vector<float> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        Frame();
        seen.push_back(menu->ScrollPosition());
    }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(expected[i], seen[i]) << i;
    EXPECT_EQ(1.0f, seen.back());
    Frame();
    EXPECT_FALSE(menu->IsAnimating(0x100000A));

    // Back up to the top of the window, then one more: the window goes back to item 0.
    for (int i = 0; i < 4; ++i) Down(menu, 1);
    Settled(menu);
    EXPECT_EQ(1, menu->FocusRow());
    EXPECT_EQ(1.0f, menu->ScrollPosition());
    Down(menu, 1);
    Settled(menu);
    EXPECT_EQ(0, menu->TopItem());
    EXPECT_EQ(0.0f, menu->ScrollPosition());

    // At the first item the key only sets the edge flag.
    Down(menu, 1);
    EXPECT_EQ(0, menu->FocusRow());
    EXPECT_TRUE(menu->EdgeFlag());
    EXPECT_EQ(-1, menu->MoveFocus(20));
    EXPECT_EQ(-1, menu->MoveFocus(-1));
}

TEST_F(MenuListTest, SetFocusRowPlacesTheWindowByTheFocusOffset) {
    struct Case {
        int32_t offset, row, top;
    } cases[] = {{-1, 10, 7}, {-1, 1, 0}, {-1, 6, 4}, {2, 0, -2}, {4, 11, 7}, {0, 11, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.row);
        PhMenuList* menu = MakeMenu(12, 5, 0);
        ASSERT_EQ(0, menu->SetFocusOffset(c.offset));
        ASSERT_EQ(0, menu->SetFocusRow(c.row));
        EXPECT_EQ(c.row, menu->FocusRow());
        EXPECT_EQ(c.top, menu->TopItem());
        EXPECT_EQ(static_cast<float>(c.top), menu->ScrollPosition());
        EXPECT_EQ(-23.0f * static_cast<float>(c.row), menu->HighlightY());
        m_in.clear();
        Frame();
        // Rows before item 0 or after the last item stay empty.
        std::vector<int32_t> shown;
        for (int32_t i = std::max(c.top, 0); i <= std::min(c.top + 4, 11); ++i) shown.push_back(i);
        EXPECT_EQ(shown, m_in);
        menu->Destroy();
    }
    PhMenuList* menu = MakeMenu(12, 5, 0);
    EXPECT_EQ(-1, menu->SetFocusOffset(-2));
    EXPECT_EQ(-1, menu->SetFocusOffset(5));
    EXPECT_EQ(-1, menu->SetFocusRow(12));
    EXPECT_EQ(-1, menu->SetFocusRow(-1));
    auto* loose = new PhMenuList(m_scene, nullptr);
    EXPECT_EQ(-1, loose->SetFocusOffset(0));
    EXPECT_EQ(-1, loose->SetFocusRow(0));

    // Item 0 in the third row of a window starting at -2, and moves from there.
    ASSERT_EQ(0, menu->SetFocusOffset(2));
    ASSERT_EQ(0, menu->SetFocusRow(0));
    Frame();
    EXPECT_EQ(-2, menu->FirstShown());
    EXPECT_EQ(0.0f, menu->RowsContainer()->Position().y);  // item 0 on the centre line
    Down(menu, 2);
    Down(menu, 2);
    EXPECT_EQ(-2, menu->TopItem());  // row 2 is still inside -2..2
    Down(menu, 2);
    EXPECT_EQ(-1, menu->TopItem());
    Settled(menu);
    Frame();
    EXPECT_EQ(-1, menu->FirstShown());
}

TEST_F(MenuListTest, CallbacksFireInOrderWithTheFocusRow) {
    PhMenuList* menu = MakeMenu(10, 4, 0);
    std::vector<std::string> seen;
    const auto log = [&](uint32_t id) {
        m_board.Set(menu, id, [&, id, menu](PhHandler*, PhEvent* e) {
            seen.push_back(ListenerBoard::Hex(id) + " row " + std::to_string(menu->FocusRow()) + " payload " +
                           std::to_string(e->m_payload[0]));
        });
    };
    for (uint32_t id = 0x80003; id <= 0x80008; ++id) log(id);
    Frame();
    Down(menu, 2);
    Down(menu, 0x1A);
    Down(menu, 0x1A | 0x8000);  // repeats push nothing
    ASSERT_EQ(0, menu->SetItemState((1 << 16) | 200, 1));
    Down(menu, 0x1A);  // a dim row: no push sound
    Down(menu, 0x1C);
    Down(menu, 0x1C | 0x8000);
    Down(menu, 0x1B | 0x8000);
    Down(menu, 0x1B);
    EXPECT_EQ(0, menu->SetFocusRow(1));  // the same row still reports
    const std::vector<std::string> expected = {
        "80008 row 0 payload 0", "80006 row 1 payload 1", "80007 row 1 payload 0", "80004 row 1 payload 1",
        "80004 row 1 payload 1", "80005 row 1 payload 1", "80003 row 1 payload 0", "80006 row 1 payload 1",
    };
    EXPECT_EQ(expected, seen);
}

TEST_F(MenuListTest, TheEdgeFlagLetsTheFocusLeaveAndAnnouncesIt) {
    auto* before = new Probe(m_scene);
    PhMenuList* menu = MakeMenu(3, 3, 0);
    int sounds = 0;
    m_board.Set(menu, PhMenuListCallback::kMoveSound, [&](PhHandler*, PhEvent*) { ++sounds; });
    // A page's direction handler takes the focus away during the focus-move event.
    m_board.Set(menu, PhCallbackId::kFocusUp, [&](PhHandler*, PhEvent*) { before->Activate(nullptr, 0); });
    ASSERT_EQ(1, menu->Activate(nullptr, 0));
    Frame();
    PhWidget* first = menu->SlotWidget(0, 0);
    EXPECT_EQ(1.0f, first->Colour().x);  // focused: lifted to white

    Key(menu, PhEventCode::kFocusMove, 1);  // no edge: swallowed
    EXPECT_EQ(menu, PhSystem::GetFocusHandler());
    Down(menu, 1);
    EXPECT_TRUE(menu->EdgeFlag());
    Key(menu, PhEventCode::kFocusMove, 1);
    EXPECT_EQ(before, PhSystem::GetFocusHandler());
    EXPECT_EQ(1, sounds);
    EXPECT_FLOAT_EQ(0.9f, first->Colour().x);
    EXPECT_FALSE(menu->EdgeFlag());
}

TEST_F(MenuListTest, TheHighlightGlidesWithEasing4ThenPulses) {
    PhMenuList* menu = MakeMenu(10, 4, 0, 1);
    ASSERT_EQ(0, menu->SetParamFloat(52, 20.0f));
    MenuFill(menu, {u"AB", u"ABCDEFGH"});
    ASSERT_EQ(1, menu->Activate(nullptr, 0));
    PhWidget* highlight = menu->Highlight();
    EXPECT_TRUE(highlight->IsAnimating(PhAnimId::kColour));  // pulsing while focused
    Frames(3);
    // Once the row's widget is ready the highlight takes its size, plus the margin.
    Vector4 row0{}, row1{};
    menu->SlotWidget(0, 0)->GetParamVector(PrimParam::kSize, &row0);
    menu->SlotWidget(1, 0)->GetParamVector(PrimParam::kSize, &row1);
    ASSERT_GT(row0.x, 0.0f);
    ASSERT_NE(row0.x, row1.x);
    EXPECT_EQ(row0.x, menu->HighlightWidth());
    EXPECT_EQ(row0.x + 40.0f, HighlightSize(menu).x);

    Down(menu, 2);
    const std::vector<float> t = MenuDampedSteps(1.0f / 1.86f);  // 100 ms: 6 frames' damping
    std::vector<float> ys;
    for (size_t i = 0; i < t.size(); ++i) {
        Frame();
        ys.push_back(menu->HighlightY());
        EXPECT_EQ(ys.back(), highlight->Position().y);
    }
    for (size_t i = 0; i < t.size(); ++i) EXPECT_FLOAT_EQ(-20.0f * t[i], ys[i]) << i;
    EXPECT_EQ(-20.0f, ys.back());
    // The size measured at the start arrives with the move.
    EXPECT_EQ(row1.x, menu->HighlightWidth());
    EXPECT_EQ(row1.x + 40.0f, HighlightSize(menu).x);
    // The move made the bar solid; once there it pulses again, out and back.
    EXPECT_TRUE(highlight->IsAnimating(PhAnimId::kColour));
    float low = 1.0f;
    for (int i = 0; i < 40; ++i) {
        Frame();
        low = std::min(low, highlight->Colour().w);
    }
    EXPECT_LT(low, 0.5f);

    // Losing the focus fades it out in 100 ms.
    auto* other = new Probe(m_scene);
    other->Activate(nullptr, 0);
    Frames(7);
    EXPECT_EQ(0.0f, highlight->Colour().w);
    EXPECT_FALSE(highlight->IsAnimating(PhAnimId::kColour));
}

TEST_F(MenuListTest, AFixedSizeHoldsTheHighlightWhateverTheRowHolds) {
    PhMenuList* menu = MakeMenu(10, 4, 0, 1);
    const Vector4 size{200.0f, 20.0f, 0.0f, 1.0f};
    ASSERT_EQ(0, menu->SetSize(&size));
    EXPECT_EQ(240.0f, HighlightSize(menu).x);
    const Vector4 box{90.0f, 20.0f, 0.0f, 1.0f};
    menu->SetElementParamVector(100, PrimParam::kSize, &box);
    Frame();
    Down(menu, 2);
    Settled(menu);
    Frame();
    EXPECT_EQ(240.0f, HighlightSize(menu).x);
    EXPECT_EQ(20.0f, HighlightSize(menu).y);
}

TEST_F(MenuListTest, ParametersOfTheMenu) {
    PhMenuList* menu = MakeMenu(10, 4, 2);
    uint8_t ticker = 9;
    EXPECT_EQ(0, menu->SetParamByte(53, 1));
    EXPECT_EQ(0, menu->GetParamByte(52, &ticker));
    EXPECT_EQ(1, ticker);
    EXPECT_EQ(-1, menu->SetParamFloat(54, 0.0f));
    EXPECT_EQ(-1, menu->SetParamFloat(54, -3.0f));
    EXPECT_EQ(20.0f, menu->TickerSpeed());
    EXPECT_EQ(0, menu->SetParamFloat(54, 10.0f));
    EXPECT_EQ(10.0f, menu->TickerSpeed());

    // Row height moves the highlight to the focus row at once.
    EXPECT_EQ(0, menu->SetParamFloat(52, 30.0f));
    EXPECT_EQ(-60.0f, menu->Highlight()->Position().y);
    EXPECT_EQ(0, menu->SetParamFloat(52, -1.0f));
    EXPECT_EQ(-60.0f, menu->Highlight()->Position().y);

    // The anchor goes to the highlight without its vertical bits and shifts its frame.
    EXPECT_EQ(0, menu->SetParamInt(14, 0x11));
    int32_t anchor = 0;
    EXPECT_EQ(0, menu->GetParamInt(14, &anchor));
    EXPECT_EQ(0x11, anchor);
    Vector4 frame{};
    menu->Highlight()->GetParamVector(PrimParam::kPosition, &frame);
    EXPECT_EQ(-20.0f, frame.x);
    EXPECT_EQ(6.0f, frame.y);

    // Alignment hides the highlight until the content has been measured.
    EXPECT_EQ(0, menu->SetParamInt(51, 1));
    EXPECT_EQ(0, menu->Highlight()->m_visible);
    Frame();
    EXPECT_EQ(0, menu->Highlight()->m_visible);
    EXPECT_EQ(menu->Highlight(), menu->GetItemWidget(0x50008));
    EXPECT_EQ(0, menu->SetElementParamFloat(8, PrimParam::kOpacity, 0.5f));
    float opacity = 0.0f;
    menu->Highlight()->GetParamFloat(PrimParam::kOpacity, &opacity);
    EXPECT_EQ(0.5f, opacity);
}

TEST_F(MenuListTest, TheTickerScrollsAWideFocusRowForItsWholeWidth) {
    PhMenuList* menu = MakeMenu(6, 3, 0, 1);
    const Vector4 size{190.0f, 20.0f, 0.0f, 1.0f};
    ASSERT_EQ(0, menu->SetSize(&size));
    ASSERT_EQ(0, menu->SetParamByte(53, 1));
    // 30 characters of 10 pixels in a column 200 wide.
    MenuFill(menu, {u"abcdefghijklmnopqrstuvwxyz0123", u"short"});
    auto* label = static_cast<PhLabelText*>(menu->SlotWidget(0, 0));
    Frames(2);
    EXPECT_FALSE(label->IsAnimating(PhMenuListAnim::kTicker));  // not focused
    ASSERT_EQ(1, menu->Activate(nullptr, 0));
    int frames = 0;
    while (frames < 20 && !label->IsAnimating(PhMenuListAnim::kTicker)) {
        Frame();
        ++frames;
    }
    ASSERT_TRUE(label->IsAnimating(PhMenuListAnim::kTicker));
    EXPECT_EQ(300.0f, label->GetTextWidth());
    // (300 + 5) x 20 ms = 6,100 ms = 366 frames, then the text vanishes and fades back.
    int pass = 0;
    while (pass < 400 && label->Colour().w > 0.0f) {
        Frame();
        ++pass;
    }
    EXPECT_EQ(366, pass);
    Frames(30);
    EXPECT_EQ(1.0f, label->Colour().w);

    // A refill of the focus row with another text puts the ticker back at its start.
    m_board.Set(menu, PhListCallback::kScrollIn, [&](PhHandler*, PhEvent*) {
        menu->SetString(Str(u"0123abcdefghijklmnopqrstuvwxyz"), 200);
    });
    ASSERT_TRUE(label->IsAnimating(PhMenuListAnim::kTicker));
    EXPECT_EQ(0, menu->RefreshItem(0));
    EXPECT_FALSE(label->IsAnimating(PhMenuListAnim::kTicker));
    Frames(2);
    EXPECT_TRUE(label->IsAnimating(PhMenuListAnim::kTicker));

    // The focus leaving stops it and clips the text again.
    auto* other = new Probe(m_scene);
    other->Activate(nullptr, 0);
    EXPECT_FALSE(label->IsAnimating(PhMenuListAnim::kTicker));
    int32_t clip = 0;
    label->GetParamInt(35, &clip);
    EXPECT_EQ(1, clip);
}

TEST_F(MenuListTest, ListenersRebuildingTheMenuFromItsCallbacksAreSafe) {
    PhMenuList* menu = MakeMenu(10, 4, 0);
    ASSERT_EQ(1, menu->Activate(nullptr, 0));
    Frame();
    // A move announced by the sound listener that rebuilt the list is dropped.
    m_board.Set(menu, PhMenuListCallback::kMoveSound, [&](PhHandler*, PhEvent*) { EXPECT_EQ(0, menu->SetItemCount(6)); });
    Down(menu, 2);
    EXPECT_EQ(0, menu->FocusRow());
    EXPECT_EQ(6, menu->ItemCount());
    menu->SetCallback(PhMenuListCallback::kMoveSound, nullptr, nullptr);

    // The cursor listener rebuilds on every move.
    int32_t count = 6;
    m_board.Set(menu, PhMenuListCallback::kFocusChanged, [&](PhHandler*, PhEvent*) { menu->SetItemCount(--count); });
    Down(menu, 2);
    Down(menu, 2);
    Frames(3);
    EXPECT_EQ(4, menu->ItemCount());
    EXPECT_EQ(0, menu->FocusRow());
    menu->SetCallback(PhMenuListCallback::kFocusChanged, nullptr, nullptr);

    // A refill of the focus row that rebuilds the list.
    m_board.Set(menu, PhListCallback::kScrollIn, [&](PhHandler*, PhEvent* e) {
        if (e->m_payload[0] == 0 && count == 4) menu->SetItemCount(++count);
    });
    EXPECT_EQ(0, menu->RefreshItem(0));
    EXPECT_EQ(5, menu->ItemCount());
    Frames(2);
    EXPECT_EQ(0, menu->RefreshAll());

    // A row widget's destroy listener reaching the list while a rebuild tears the rows down.
    int reached = 0;
    m_board.Set(menu->SlotWidget(2, 0), PhCallbackId::kDestroyed, [&](PhHandler*, PhEvent*) {
        ++reached;
        EXPECT_EQ(0, menu->SetFocusRow(3));
        EXPECT_EQ(0, menu->SetString(Str(u"x"), 100));
        EXPECT_EQ(nullptr, menu->GetItemWidget((3 << 16) | 200));
        EXPECT_EQ(0, menu->AddItems(1));
    });
    EXPECT_EQ(0, menu->SetItemCount(7));
    EXPECT_EQ(1, reached);
    EXPECT_EQ(7, menu->ItemCount());
    EXPECT_EQ(0, menu->FocusRow());
    EXPECT_EQ(5 * 3 + 1, menu->RowsContainer()->GetChildCount());
    Frame();
}

}  // namespace
