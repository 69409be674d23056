// The scrolling list: setup rules, the window reconciled with the scroll position frame by frame
// (callback order and the partial rows' opacities), keys and the edge flag, addressing, the
// content measurement and listeners that rebuild the list from inside its callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/MenuList.h"
#include "hux/Scroll.h"
#include "hux/WidgetList.h"
#include "widget/TextWidgetFixture.h"
#include "widget/WidgetProbe.h"

namespace {

struct ListLog {
    std::vector<int32_t> in, out;
    int measured = 0, cancel = 0, focusDown = 0;
    PhList* rebuild = nullptr;  // SetItemCount (5) on it at the first scroll-in
};

int ListLogIn(PhHandler*, PhEvent* e, void* user) {
    auto* log = static_cast<ListLog*>(user);
    log->in.push_back(e->m_payload[0]);
    if (log->rebuild != nullptr) {
        PhList* list = log->rebuild;
        log->rebuild = nullptr;
        EXPECT_EQ(0, list->SetItemCount(5));
    }
    return 0;
}
int ListLogOut(PhHandler*, PhEvent* e, void* user) {
    static_cast<ListLog*>(user)->out.push_back(e->m_payload[0]);
    return 0;
}
int ListLogCount(PhHandler*, PhEvent*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

class WidgetListTest : public TextWidgetTest {
protected:
    PhList* MakeList(int32_t items, int32_t rows, int32_t top) {
        auto* list = new PhList(m_scene, nullptr);
        EXPECT_EQ(0, list->Setup(items, rows, top, 3));
        list->SetCallback(PhListCallback::kScrollIn, ListLogIn, &m_log);
        list->SetCallback(PhListCallback::kScrollOut, ListLogOut, &m_log);
        list->SetCallback(PhListCallback::kMeasured, ListLogCount, &m_log.measured);
        list->SetCallback(PhListCallback::kCancel, ListLogCount, &m_log.cancel);
        list->SetCallback(PhCallbackId::kFocusUp + 1, ListLogCount, &m_log.focusDown);
        return list;
    }
    static float RowOpacity(PhList* list, int32_t item) {
        float opacity = -1.0f;
        list->GetItemWidget((item << 16) | 200)->GetParamFloat(20, &opacity);
        return opacity;
    }
    static void Key(PhList* list, uint32_t code, uint32_t parameter) {
        PhEvent event(code, list);
        event.m_parameter = parameter;
        if (code == PhEventCode::kFocusMove) list->OnFocusMove(&event);
        else list->OnKeyEvent(&event);
    }
    ListLog m_log;
};

TEST_F(WidgetListTest, SetupChecksItsCountsAndBuildsTheSlots) {
    struct Case {
        int32_t items, rows, top, columns, result, visible;
    } cases[] = {
        {10, 4, 7, 3, -1, 0},  {10, 4, 6, 3, 0, 4},  {5, 0, 0, 3, 0, 5},   {3, 4, 0, 2, 0, 3},
        {-1, 4, 0, 3, -1, 0},  {10, -1, 0, 3, -1, 0}, {10, 4, -1, 3, -1, 0}, {10, 4, 0, 0, -1, 0},
        {10, PhListLimit::kMaxRows + 1, 0, 1, -1, 0}, {10, 4, 0, PhListLimit::kMaxColumns + 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " " << c.rows << " " << c.top << " " << c.columns);
        auto* list = new PhList(m_scene, nullptr);
        ASSERT_EQ(c.result, list->Setup(c.items, c.rows, c.top, c.columns));
        if (c.result == 0) {
            EXPECT_EQ(c.visible, list->VisibleCount());
            EXPECT_EQ(c.columns, list->ColumnCount());
            EXPECT_EQ((list->RowCount() + 1) * c.columns, list->RowsContainer()->GetChildCount());
            EXPECT_EQ(-1, list->Setup(c.items, c.rows, c.top, c.columns));
            // Down arrow only while there is more below.
            EXPECT_EQ(c.items > list->RowCount() + c.top ? 1.0f : 0.0f, list->ArrowPlane(2)->m_opacity);
        } else {
            EXPECT_FALSE(list->IsSetUp());
        }
        list->Destroy();
    }
}

TEST_F(WidgetListTest, TheFirstUpdateShowsTheWindowInOrder) {
    PhList* list = MakeList(10, 4, 6);
    EXPECT_EQ(1, list->RefreshAll());
    Frame();
    EXPECT_EQ((std::vector<int32_t>{6, 7, 8, 9}), m_log.in);
    EXPECT_TRUE(m_log.out.empty());
    m_log.in.clear();
    EXPECT_EQ(0, list->RefreshAll());
    EXPECT_EQ((std::vector<int32_t>{6, 7, 8, 9}), m_log.in);
    EXPECT_EQ(-1, list->RefreshItem(5));
}

TEST_F(WidgetListTest, ScrollingOneRowFadesThePartialRowsAndClearsTheOneThatLeft) {
    PhList* list = MakeList(20, 4, 2);
    Frame();
    m_log.in.clear();
    ASSERT_EQ(0, list->ScrollTo(3));
    EXPECT_EQ(3, list->TopItem());
    int midway = 0;
    for (int frame = 0; frame < 20 && list->ScrollPosition() < 3.0f; ++frame) {
        Frame();
        const float f = list->ScrollPosition() - 2.0f;
        if (f <= 0.0f || f >= 1.0f) continue;
        ++midway;
        EXPECT_EQ(2, list->FirstShown());
        EXPECT_EQ(6, list->LastShown());
        EXPECT_FLOAT_EQ(1.0f - f, RowOpacity(list, 2));
        EXPECT_FLOAT_EQ(f, RowOpacity(list, 6));
        EXPECT_TRUE(m_log.out.empty());
    }
    EXPECT_GE(midway, 10);
    EXPECT_EQ(3.0f, list->ScrollPosition());
    Frame();
    EXPECT_EQ((std::vector<int32_t>{6}), m_log.in);
    EXPECT_EQ((std::vector<int32_t>{2}), m_log.out);
    EXPECT_EQ(1.0f, RowOpacity(list, 6));
    EXPECT_EQ(nullptr, list->GetItemWidget((2 << 16) | 200));
}

TEST_F(WidgetListTest, KeysScrollAndTheEdgeFlagLetsTheFocusMoveThrough) {
    PhList* list = MakeList(10, 4, 5);
    Key(list, PhEventCode::kFocusMove, 2);  // can still scroll: swallowed
    EXPECT_EQ(0, m_log.focusDown);
    Key(list, PhEventCode::kKeyDown, 2);
    EXPECT_EQ(6, list->TopItem());
    EXPECT_FALSE(list->EdgeFlag());
    Key(list, PhEventCode::kKeyDown, 2);  // at the end
    EXPECT_EQ(6, list->TopItem());
    EXPECT_TRUE(list->EdgeFlag());
    Key(list, PhEventCode::kFocusMove, 2);
    EXPECT_EQ(1, m_log.focusDown);
    EXPECT_FALSE(list->EdgeFlag());

    Key(list, PhEventCode::kKeyDown, 0x1B | 0x8000);
    EXPECT_EQ(0, m_log.cancel);
    Key(list, PhEventCode::kKeyDown, 0x1B);
    EXPECT_EQ(1, m_log.cancel);
}

TEST_F(WidgetListTest, SetItemCountRebuildsWithTheTopClamped) {
    PhList* list = MakeList(20, 5, 10);
    Frame();
    EXPECT_EQ(0, list->SetItemCount(3));
    EXPECT_TRUE(list->IsSetUp());
    EXPECT_EQ(0, list->TopItem());
    EXPECT_EQ(3, list->VisibleCount());
    EXPECT_EQ(3, list->ColumnCount());
    EXPECT_EQ(-1, list->SetItemCount(0));
    EXPECT_EQ(-1, list->AddItems(INT32_MAX));
    m_log.in.clear();
    Frame();
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), m_log.in);
    EXPECT_EQ(0, list->AddItems(4));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), m_log.in);
}

TEST_F(WidgetListTest, AddressesReachItemsColumnsEveryWidgetAndArrows) {
    PhList* list = MakeList(10, 4, 0);
    // Before the first update nothing is shown, so any item reaches its slot.
    EXPECT_EQ(list->SlotWidget(2, 0), list->GetItemWidget((7 << 16) | 200));
    Frame();
    EXPECT_EQ(list->SlotWidget(2, 1), list->GetItemWidget((2 << 16) | 201));
    EXPECT_EQ(nullptr, list->GetItemWidget((7 << 16) | 200));  // not shown
    EXPECT_EQ(nullptr, list->GetItemWidget((2 << 16) | 203));  // column 3 of 3
    String16 out;
    EXPECT_EQ(-1, list->SetString(Str(u"x"), (2 << 16) | 203));  // the list's own: no draw object

    EXPECT_EQ(0, list->SetString(Str(u"col"), 101));
    for (int32_t s = 0; s < 5; ++s) {
        EXPECT_EQ(0, list->SlotWidget(s, 1)->GetString(&out, 0));
        EXPECT_EQ(3, out.Length());
    }
    EXPECT_EQ(0, list->SetString(Str(u"one"), (1 << 16) | 200));
    EXPECT_EQ(0, list->GetString(&out, (1 << 16) | 200));
    EXPECT_EQ(3, out.Length());

    EXPECT_EQ(0, list->SetItemState((1 << 16) | 200, 1));
    EXPECT_EQ(1, list->GetItemState((1 << 16) | 200));
    EXPECT_EQ(0.5f, list->SlotWidget(1, 0)->Colour().x);
    EXPECT_EQ(0, list->SetItemState((8 << 16) | 200, 1));  // reaches nothing: the list's own
    EXPECT_EQ(1, list->StateValue());

    EXPECT_EQ(0, list->SetElementParamFloat(2, 20, 0.25f));
    EXPECT_EQ(0.25f, list->ArrowPlane(0)->m_opacity);
    EXPECT_EQ(0.25f, list->ArrowPlane(2)->m_opacity);
    EXPECT_EQ(0.0f, list->ArrowPlane(1)->m_opacity);  // at the top: hidden, untouched

    // Below the item form only the low half is read: whatever an item number in the high
    // half says, the column, every-widget and arrow forms still reach their targets.
    EXPECT_EQ(0, list->SetString(Str(u"column"), (9 << 16) | 101));
    for (int32_t s = 0; s < 5; ++s) {
        EXPECT_EQ(0, list->SlotWidget(s, 1)->GetString(&out, 0));
        EXPECT_EQ(6, out.Length()) << "slot " << s;
    }
    EXPECT_EQ(0, list->SetItemState((3 << 16) | 1, 1));
    EXPECT_EQ(1, list->SlotWidget(4, 2)->StateValue());
    EXPECT_EQ(0, list->SetElementParamFloat((5 << 16) | 5, 20, 0.75f));
    EXPECT_EQ(0.75f, list->ArrowPlane(1)->m_opacity);
}

TEST_F(WidgetListTest, ContentIsMeasuredOnceWhenTheTextsAreLaidOut) {
    PhList* list = MakeList(6, 3, 0);
    EXPECT_EQ(0, list->SetParamInt(51, 1));
    EXPECT_EQ(0.0f, RowOpacity(list, 0));
    Frames(3);  // no text yet: nothing to measure
    EXPECT_EQ(0, m_log.measured);
    EXPECT_EQ(0.0f, list->ContentWidth());

    const Vector4 box{200.0f, 20.0f, 0.0f, 1.0f};
    list->SetElementParamVector(100, 18, &box);
    list->SetElementParamFloat(100, 28, 14.0f);
    // Only shown rows get text: a hidden text is never laid out and would hold the measurement.
    for (int32_t item = 0; item < 3; ++item) {
        EXPECT_EQ(0, list->SetString(Str(item == 1 ? u"ABCDE" : u"AB"), (item << 16) | 200));
        Watch(PhLabelTextDraw::From(list->SlotWidget(item, 0)->DrawObject())->Text());
    }
    Frames(4);
    EXPECT_EQ(1, m_log.measured);
    EXPECT_EQ(50.0f, list->ContentWidth());
    EXPECT_EQ(1.0f, RowOpacity(list, 0));
    EXPECT_EQ(25.0f, list->RowsContainer()->Position().x);  // anchor 0, aligned left: W / 2
    Frames(2);
    EXPECT_EQ(1, m_log.measured);
}

TEST_F(WidgetListTest, AListenerRebuildingTheListInsideScrollInStopsTheWalk) {
    PhList* list = MakeList(10, 4, 6);
    m_log.rebuild = list;
    Frame();
    EXPECT_EQ((std::vector<int32_t>{6}), m_log.in);
    EXPECT_EQ(5, list->ItemCount());
    EXPECT_EQ(1, list->TopItem());  // clamped into 0 .. 5 - 4
    m_log.in.clear();
    Frame();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), m_log.in);
}

TEST_F(WidgetListTest, AListenerRebuildingTheListWhileItsWidgetsAreDestroyedWins) {
    PhList* list = MakeList(10, 4, 2);
    Frame();
    list->SlotWidget(0, 0)->SetCallback(PhCallbackId::kDestroyed, ListLogIn, &m_log);
    m_log.rebuild = list;
    EXPECT_EQ(0, list->SetItemCount(8));
    EXPECT_EQ(5, list->ItemCount());  // the listener's count stands
    EXPECT_EQ(1, list->TopItem());
    EXPECT_EQ(5 * 3, list->RowsContainer()->GetChildCount());  // no widget left over
    m_log.in.clear();
    Frame();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), m_log.in);
}

TEST_F(WidgetListTest, AListenerRebuildingTheListInsideAnAddressedSetStringStopsTheWalk) {
    // A new text is not laid out yet: the visibility listener of a laid-out widget fires inside
    // SetString, rebuilds the list and so destroys that very widget and the rest of the walk's copy.
    for (const int32_t address : {100, 1}) {
        SCOPED_TRACE(address);
        PhList* list = MakeList(10, 4, 2);
        Frame();
        EXPECT_EQ(0, list->SetString(Str(u"A"), 100));
        m_watched.clear();
        for (int32_t item = 2; item < 6; ++item) {
            Watch(PhLabelTextDraw::From(list->GetItemWidget((item << 16) | 200)->DrawObject())->Text());
        }
        Frames(3);
        m_watched.clear();
        PhWidget* cell = list->GetItemWidget((3 << 16) | 200);  // slot 3, inside either walk
        cell->SetCallback(PhCallbackId::kShown, ListLogIn, &m_log);
        cell->SetCallback(PhCallbackId::kHidden, ListLogIn, &m_log);
        m_log.rebuild = list;
        list->SetString(Str(u"again"), address);
        EXPECT_EQ(nullptr, m_log.rebuild);  // the listener ran
        EXPECT_EQ(5, list->ItemCount());
        EXPECT_EQ(5 * 3, list->RowsContainer()->GetChildCount());  // the old widgets are gone
        m_log.in.clear();
        Frame();
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), m_log.in);
        list->Destroy();
        m_scene->CollectDestroyed();
        m_log.in.clear();
    }
}

}  // namespace

namespace {

TEST_F(WidgetListTest, ArrowsArePlacedByTheAnchorWord) {
    // Four rows of 23: M = 69. Up arrow, its under-plane, down arrow, its under-plane.
    struct Case {
        int32_t anchor;
        float x, top, bottom;
    } cases[] = {
        {0x00, 0.0f, 45.5f, -45.5f}, {0x01, 6.0f, 45.5f, -45.5f}, {0x12, -6.0f, 11.0f, -80.0f},
        {0x20, 0.0f, 80.0f, -11.0f}, {0x30, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.anchor);
        PhList* list = MakeList(10, 4, 0);
        ASSERT_EQ(0, list->SetParamInt(14, c.anchor));
        const float expected[4][2] = {
            {c.x, c.top + 6.0f}, {c.x + 3.0f, c.top + 3.0f}, {c.x, c.bottom + 6.0f}, {c.x + 3.0f, c.bottom + 3.0f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(expected[i][0], list->ArrowPlane(i)->m_position.x) << i;
            EXPECT_EQ(expected[i][1], list->ArrowPlane(i)->m_position.y) << i;
        }
        list->Destroy();
    }
}

TEST_F(WidgetListTest, ImageAndFrameColumnsAndTheFrameSizedAroundTheImage) {
    PhList* list = MakeList(10, 4, 0);
    ASSERT_EQ(0, list->RemoveColumns(2));
    ASSERT_EQ(0, list->AddImageColumns(1));
    ASSERT_EQ(0, list->AddFrameColumns(1));
    EXPECT_EQ(-1, list->AddFrameColumns(PhListLimit::kMaxColumns));
    ASSERT_EQ(3, list->ColumnCount());
    PhWidget* rows = list->RowsContainer();
    EXPECT_EQ(5 * 3, rows->GetChildCount());
    for (int32_t s = 0; s < 5; ++s) {
        PhWidget* image = list->SlotWidget(s, 1);
        PhWidget* frame = list->SlotWidget(s, 2);
        ASSERT_TRUE(image->IsKindOf(PhLabelPrim::StaticTypeName()));
        ASSERT_TRUE(frame->IsKindOf(PhLabelPrimDiv::StaticTypeName()));
        // The frame is drawn beneath the image it surrounds.
        int32_t imageAt = -1, frameAt = -1;
        for (int32_t i = 0; i < rows->GetChildCount(); ++i) {
            if (rows->GetChildAt(i) == image) imageAt = i;
            if (rows->GetChildAt(i) == frame) frameAt = i;
        }
        EXPECT_EQ(imageAt - 1, frameAt);
    }
    Vector4 at{};
    list->SlotWidget(0, 1)->GetParamVector(PrimParam::kPosition, &at);
    EXPECT_EQ(6.0f, at.y);
    list->SlotWidget(0, 2)->GetParamVector(PrimParam::kPosition, &at);
    EXPECT_EQ(3.0f, at.x);
    EXPECT_EQ(3.0f, at.y);

    Frame();
    // The image's width follows its texture (bit 0x10), its height stays 14: the frame adds 16.
    ASSERT_EQ(0, list->SetElementParamInt(101, PrimParam::kSizeFromTexture, 0x10));
    EXPECT_EQ(0, list->SetTexture(Texture(20, 10), (1 << 16) | 201));
    EXPECT_EQ(0, list->SetTexture(Texture(8, 8), (1 << 16) | 202));
    const Vector4& framed = list->SlotWidget(1, 2)->Size();
    EXPECT_EQ(36.0f, framed.x);
    EXPECT_EQ(30.0f, framed.y);
    // A whole column of frames: each sized around its own row's image.
    EXPECT_EQ(0, list->SetTexture(Texture(8, 8), 102));
    EXPECT_EQ(30.0f, list->SlotWidget(0, 2)->Size().x);
    EXPECT_EQ(36.0f, list->SlotWidget(1, 2)->Size().x);

    ASSERT_EQ(0, list->RemoveColumns(2));
    EXPECT_EQ(5, rows->GetChildCount());
}

TEST_F(WidgetListTest, RowsDrawAtTheirItemsPlacesInTheTrace) {
    PhList* list = MakeList(10, 4, 2);
    ASSERT_EQ(0, list->RemoveColumns(2));
    ASSERT_EQ(0, list->AddImageColumns(1));
    ASSERT_EQ(0, list->SetTexture(Texture(8, 8), 101));
    const auto rowYs = [this] {
        std::vector<float> ys;
        for (const GeTrace::Draw& d : Draws()) {
            if (d.Register(0xA0) != 0) ys.push_back(d.world[10]);  // textured: the images
        }
        std::sort(ys.begin(), ys.end());
        return ys;
    };
    Frame();
    // A centred window of 4 rows of 23 over items 2..5: the container at 23 x (2 + 1.5), each
    // image 6 above its item's line.
    EXPECT_EQ((std::vector<float>{-28.5f, -5.5f, 17.5f, 40.5f}), rowYs());
    ASSERT_EQ(0, list->SetTop(3));
    Frame();
    EXPECT_EQ((std::vector<float>{-28.5f, -5.5f, 17.5f, 40.5f}), rowYs());
    EXPECT_EQ(34.5f, list->GetItemWidget((3 << 16) | 201)->WorldMatrix().m[3].y);
}

TEST_F(WidgetListTest, ALinkedScrollBarFollowsTheListInsteadOfTheArrows) {
    auto* list = new PhList(m_scene, nullptr);
    auto* scroll = new PhScroll(list, nullptr);
    ASSERT_EQ(0, list->Setup(20, 5, 4, 1));
    ASSERT_EQ(scroll, list->ScrollBar());
    EXPECT_EQ(19.0f, scroll->Total());
    EXPECT_EQ(4.0f, scroll->PageSize());
    EXPECT_EQ(4.0f, scroll->DisplayedPosition());
    EXPECT_EQ(1, scroll->m_visible);

    ASSERT_EQ(0, list->ScrollTo(6));
    EXPECT_EQ(6.0f, scroll->Target());
    Frames(15);
    EXPECT_EQ(6.0f, scroll->DisplayedPosition());
    EXPECT_EQ(0.0f, list->ArrowPlane(0)->m_opacity);  // the scroll bar shows where the list is
    ASSERT_EQ(0, list->SetTop(2));
    EXPECT_EQ(2.0f, scroll->DisplayedPosition());
    ASSERT_EQ(0, list->AddItems(10));
    EXPECT_EQ(29.0f, scroll->Total());

    // Without it the arrows return.
    ASSERT_EQ(1, list->RemoveChild(scroll));
    EXPECT_EQ(nullptr, list->ScrollBar());
    ASSERT_EQ(0, list->SetTop(3));
    EXPECT_EQ(1.0f, list->ArrowPlane(0)->m_opacity);
    delete scroll;

    // A list that shows every item hides its scroll bar.
    auto* full = new PhList(m_scene, nullptr);
    auto* idle = new PhScroll(full, nullptr);
    ASSERT_EQ(0, full->Setup(3, 5, 0, 1));
    EXPECT_EQ(0, idle->m_visible);
}

// A page may destroy a list's scroll bar at any time; once it is collected the list runs on
// its arrows and never reaches the freed bar (under AddressSanitizer a stale link fails here).
TEST_F(WidgetListTest, AScrollBarDestroyedByAListenerIsForgottenByBothListClasses) {
    ListenerBoard board;  // outlives the lists
    PhScroll* doomed = nullptr;
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "PhMenuList" : "PhList");
        PhList* list = menu ? new PhMenuList(m_scene, nullptr) : new PhList(m_scene, nullptr);
        auto* scroll = new PhScroll(list, nullptr);
        ASSERT_EQ(0, list->Setup(20, 5, 0, 1));
        ASSERT_EQ(scroll, list->ScrollBar());
        doomed = scroll;
        board.Set(list, PhListCallback::kScrollIn, [&doomed](PhHandler*, PhEvent*) {
            if (doomed != nullptr) doomed->Destroy();
            doomed = nullptr;
        });
        Frames(2);  // the first update destroys it, the render pass collects it
        EXPECT_EQ(nullptr, list->ScrollBar());

        for (int i = 0; i < 6; ++i) Key(list, PhEventCode::kKeyDown, 2);  // scrolls both kinds
        Frames(40);
        EXPECT_NEAR(menu ? 2.0f : 6.0f, list->ScrollPosition(), 0.01f);
        ASSERT_EQ(0, list->SetTop(3));
        EXPECT_EQ(1.0f, list->ArrowPlane(0)->m_opacity);  // the arrows are back
        list->Destroy();
        Frame();
    }
}

// A page destroys a list right after moving it: the frame before the collection neither shows
// nor hides items on widgets that went down with the list.
TEST_F(WidgetListTest, AListDestroyedAfterAMoveLeavesItsItemsToTheCollection) {
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "PhMenuList" : "PhList");
        PhList* list = menu ? new PhMenuList(m_scene, nullptr) : new PhList(m_scene, nullptr);
        ASSERT_EQ(0, list->Setup(20, 5, 0, 2));
        Frame();
        ASSERT_EQ(0, list->SetTop(7));
        list->Destroy();
        Frames(2);
    }
}

}  // namespace
