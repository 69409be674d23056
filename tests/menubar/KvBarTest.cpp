// The menu bar on its own: columns made, hidden and shown, the left and right moves with their
// callbacks and row positions, jumps, shrinking, the relay table and the routing of packed ids.
#include "tests/menubar/KvBarFixture.h"

#include "hux/Plane.h"
#include "tests/menubar/KvItemFixture.h"

using namespace kvbartest;

namespace {

// Exercises the bar both by direct calls and by short pad scripts, then compares its state, its
// logged callbacks and the x positions with expected values. Tests start mostly with Three(),
// which makes three columns, gives the bar the focus, runs two frames and clears the call log, so
// m_calls holds what the test itself caused. Record() logs each callback and then runs m_hook,
// which is how a test acts from inside a bar operation. Further clears of m_calls separate the
// callbacks of one step from those of the setup before it.
constexpr uint32_t kBarMoveSound = KvBarCallback::kCursorMoveSound;
constexpr uint32_t kBarMove = KvBarCallback::kCursorMove;

// Expected x of every column 0-2 and of the row.
struct KvBarPlaces {
    // The focus column sits at 0, visible columns left of it at -5 and those right of it at 5.
    // With the focus on column 1 that gives c0 = -5, c1 = 0, c2 = 5, while the row itself stays at
    // 0.
    float row, c0, c1, c2;
};

}  // namespace

TEST_F(KvBarTest, StartsWithOneColumnInItsRowAndGrowsOnDemand) {
    EXPECT_TRUE(m_bar->IsKindOf(PhKvBar::StaticTypeName()));
    EXPECT_TRUE(m_bar->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_STREQ(m_bar->GetTypeName(), "PhKvBar");
    // Masking first means the three bits in 0x590 must all be set, while other category bits may
    // be set or clear.
    EXPECT_EQ(m_bar->m_categories & 0x590u, 0x590u);
    auto* plane = dynamic_cast<PhPlaneDraw*>(m_bar->DrawObject());
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->PlaneModeValue(), PlaneMode::kDefault);

    // The direct-child search proves that the row hangs straight under the bar, and the columns in
    // turn are children of the row.
    PhWidget* row = m_bar->FindChildByName("orig", PhFind::kDirectChild);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, m_bar->Row());
    EXPECT_EQ(m_bar->ColumnCount(), 1);
    ASSERT_NE(m_bar->GetColumn(0), nullptr);
    EXPECT_EQ(m_bar->GetColumn(0)->Parent(), row);
    EXPECT_EQ(m_bar->GetColumn(1), nullptr);

    // A negative count is refused and leaves the bar as it was; zero, by contrast, is a valid
    // count.
    EXPECT_EQ(m_bar->SetListCount(-1), -1);
    EXPECT_EQ(m_bar->ColumnCount(), 1);
    EXPECT_EQ(m_bar->SetListCount(3), 0);
    EXPECT_EQ(m_bar->ColumnCount(), 3);
    EXPECT_EQ(row->GetChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(m_bar->GetColumn(i), nullptr);
        EXPECT_EQ(m_bar->GetColumn(i)->m_visible, 1);
    }
    // Index -1 stands for the focus column. Here that column has no items, so the answer is -1 as
    // well, the same value that the out-of-range columns 3 and -2 give.
    EXPECT_EQ(m_bar->GetFocusItem(-1), -1);  // empty focus column
    EXPECT_EQ(m_bar->GetFocusItem(3), -1);
    EXPECT_EQ(m_bar->GetFocusItem(-2), -1);
}

TEST_F(KvBarTest, LeftAndRightMoveTheFocusColumnAndTheRowAtOnce) {
    Three(5, 3, 0);
    // A focus item other than 0 makes the payload of the first right move telling: its last word
    // must be 2, the item of the column being left.
    m_bar->SelectItem(0, 2);
    EXPECT_EQ(PhSystem::GetFocusHandler(), m_bar->GetColumn(0));
    struct Step {
        const char* key;
        int focus;
        std::vector<uint32_t> ids;
        std::vector<int32_t> move;  // payload of the bar's cursor move
        KvBarPlaces at;
    };
    // The steps run in order and each starts where the one before ended. A move payload is {new
    // column, its focus item, old column, its focus item}: going right from column 0 at item 2
    // gives {1, 0, 0, 2}, and entering the empty column 2 gives {2, -1, 1, 0}. Pressing left on
    // the first column or right on the last produces no callback, not even the sound.
    const Step steps[] = {
        {"left", 0, {}, {}, {0, 0, 5, 5}},
        {"right", 1, {kBarMoveSound, kBarMove}, {1, 0, 0, 2}, {0, -5, 0, 5}},
        {"right", 2, {kBarMoveSound, kBarMove}, {2, -1, 1, 0}, {0, -5, -5, 0}},
        {"right", 2, {}, {}, {0, -5, -5, 0}},
        {"left", 1, {kBarMoveSound, kBarMove}, {1, 0, 2, -1}, {0, -5, 0, 5}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " to " + std::to_string(s.focus));
        m_calls.clear();
        Play(std::string("1 ") + s.key + "\n1 -", 3);
        EXPECT_EQ(m_bar->FocusColumn(), s.focus);
        EXPECT_EQ(Ids(), s.ids);
        // Steps at either end expect no move, so there is no payload to take the front of.
        if (!s.move.empty()) {
            EXPECT_EQ(Payloads(kBarMove, 4).front(), s.move);
        }
        // Key input has to follow the bar's focus: the system's focus handler is the column
        // itself, not the bar.
        EXPECT_EQ(PhSystem::GetFocusHandler(), m_bar->GetColumn(s.focus));
        EXPECT_FLOAT_EQ(X(m_bar->Row()), s.at.row);
        EXPECT_FLOAT_EQ(X(m_bar->GetColumn(0)), s.at.c0);
        EXPECT_FLOAT_EQ(X(m_bar->GetColumn(1)), s.at.c1);
        EXPECT_FLOAT_EQ(X(m_bar->GetColumn(2)), s.at.c2);
    }
}

TEST_F(KvBarTest, MovesSkipHiddenColumnsAndHidingTheFocusColumnMovesTheFocus) {
    Three(4, 4, 4);
    EXPECT_EQ(m_bar->HideColumn(1), 1);
    EXPECT_EQ(m_bar->GetColumn(1)->m_visible, 0);
    // Hiding must clear the flag for the children too, not just the column's own visibility.
    EXPECT_EQ(m_bar->GetColumn(1)->m_childrenVisible, 0);
    m_calls.clear();
    EXPECT_EQ(m_bar->MoveRight(nullptr, 0), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 2);
    // Payloads name columns by their real index, so skipping the hidden column 1 reports 2 and not
    // 1, unlike the positions checked next.
    EXPECT_EQ(Payloads(kBarMove, 4), (std::vector<std::vector<int32_t>>{{2, 0, 0, 0}}));
    // Column 2 is the second visible one: the row counts visible columns only.
    EXPECT_FLOAT_EQ(X(m_bar->GetColumn(0)), -5);
    EXPECT_FLOAT_EQ(X(m_bar->GetColumn(2)), 0);
    m_calls.clear();
    EXPECT_EQ(m_bar->MoveLeft(nullptr, 0), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    EXPECT_EQ(Payloads(kBarMove, 4), (std::vector<std::vector<int32_t>>{{0, 0, 2, 0}}));

    // Hiding the last column while it has the focus gives it to the previous visible one.
    m_bar->MoveRight(nullptr, 0);
    m_bar->HideColumn(2);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    EXPECT_EQ(PhSystem::GetFocusHandler(), m_bar->GetColumn(0));
    EXPECT_EQ(m_bar->MoveRight(nullptr, 0), 0);  // nothing visible to the right
    // Showing a column lays it out again relative to the focus: column 1 lies right of column 0
    // and so lands at 5, and it can be reached by a move once more.
    m_bar->ShowColumn(1);
    EXPECT_FLOAT_EQ(X(m_bar->GetColumn(1)), 5);
    EXPECT_EQ(m_bar->MoveRight(nullptr, 0), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 1);
}

TEST_F(KvBarTest, ShrinkingMovesLeftFirstThenHidesAndGrowingShowsThemAgain) {
    Three(1, 1, 1);
    m_bar->JumpTo(2, -1);
    // Kept to prove later that growing the bar brings back the same widget.
    PhKvList* second = m_bar->GetColumn(1);
    m_calls.clear();
    EXPECT_EQ(m_bar->SetListCount(1), 0);
    // From column 2 down to a count of 1 takes two single steps left, 2 to 1 and then 1 to 0, each
    // reported as an ordinary cursor move. Columns 1 and 2 must still be visible while this
    // happens, since moves skip hidden columns; that is why hiding comes after the moves.
    EXPECT_EQ(Payloads(kBarMove, 4), (std::vector<std::vector<int32_t>>{{1, 0, 2, 0}, {0, 0, 1, 0}}));
    EXPECT_EQ(m_bar->ColumnCount(), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    EXPECT_EQ(m_bar->GetColumn(1)->m_visible, 0);
    EXPECT_EQ(m_bar->GetColumn(2)->m_visible, 0);
    // The shrinking moves are animated, so positions are compared after enough frames for them to
    // finish.
    Frames(30);  // the 200 ms moves have ended
    EXPECT_FLOAT_EQ(X(m_bar->Row()), 0);
    EXPECT_FLOAT_EQ(X(m_bar->GetColumn(0)), 0);
    EXPECT_EQ(m_bar->Row()->IsAnimating(PhAnimId::kPosition), 0);

    EXPECT_EQ(m_bar->SetListCount(2), 0);
    EXPECT_EQ(m_bar->GetColumn(1), second);  // kept, not made anew
    EXPECT_EQ(second->m_visible, 1);
    // The row still has three children although the count is 2: column 2 stays in the row, hidden,
    // until the count grows to include it.
    EXPECT_EQ(m_bar->Row()->GetChildCount(), 3);
    EXPECT_FLOAT_EQ(X(second), 5);
}

TEST_F(KvBarTest, ShrinkingStopsWhenNoVisibleColumnLiesLeftOfTheFocus) {
    Three(1, 1, 1);
    m_bar->JumpTo(2, -1);
    m_bar->HideColumn(0);
    m_bar->HideColumn(1);
    ASSERT_EQ(m_bar->FocusColumn(), 2);
    // With columns 0 and 1 hidden, a left move from column 2 finds no target and the focus does
    // not change. A loop that waits for the focus to drop below the new count would not end, so
    // the shrink has to give up on moving and still leave the focus at 0.
    EXPECT_EQ(m_bar->SetListCount(1), 0);  // returns instead of moving left for ever
    EXPECT_EQ(m_bar->ColumnCount(), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    EXPECT_EQ(m_bar->GetColumn(2)->m_visible, 0);
    // With no columns in use, moves and jumps answer 0 for nothing done, while SelectItem answers
    // -1 because it has no column to clamp to.
    EXPECT_EQ(m_bar->SetListCount(0), 0);
    EXPECT_EQ(m_bar->MoveLeft(nullptr, 0), 0);
    EXPECT_EQ(m_bar->MoveRight(nullptr, 0), 0);
    EXPECT_EQ(m_bar->JumpTo(0, 0), 0);
    EXPECT_EQ(m_bar->SelectItem(0, 0), -1);
}

TEST_F(KvBarTest, JumpPlacesEverythingAtOnceAndRefreshesTheOtherColumns) {
    Three(6, 6, 6);
    // The jump has to cancel this move; otherwise the running animation would carry the columns
    // away from the places the jump sets. The IsAnimating checks below look for exactly that, with
    // no frame run in between.
    m_bar->MoveRight(nullptr, 300);  // still running when the jump comes
    EXPECT_EQ(m_bar->JumpTo(9, 4), 1);  // clamped to the last column
    EXPECT_EQ(m_bar->FocusColumn(), 2);
    EXPECT_EQ(m_bar->GetFocusItem(2), 4);
    EXPECT_EQ(m_bar->GetFocusItem(-1), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_bar->GetColumn(i)->IsAnimating(PhAnimId::kPosition), 0) << i;
        EXPECT_FLOAT_EQ(X(m_bar->GetColumn(i)), i < 2 ? -5.0f : 0.0f) << i;
    }
    EXPECT_EQ(m_bar->Row()->IsAnimating(PhAnimId::kPosition), 0);

    // Column -1 keeps the focus column and has every other visible column filled anew.
    m_calls.clear();
    m_bar->HideColumn(1);
    // Cleared again so that callbacks caused by hiding column 1 are not counted as part of the
    // jump's refresh.
    m_calls.clear();
    EXPECT_EQ(m_bar->JumpTo(-1, -1), 1);
    std::map<int, int> scrolledIn;
    for (const auto& p : Payloads(KvBarCallback::kScrollIn, 2)) ++scrolledIn[p[0]];
    EXPECT_GT(scrolledIn[0], 0);
    // count() is used because indexing the map would insert an entry for column 1. A hidden column
    // must not be asked to fill its items.
    EXPECT_EQ(scrolledIn.count(1), 0u);
    EXPECT_EQ(m_bar->FocusColumn(), 2);
}

TEST_F(KvBarTest, ColumnCallbacksAreRelayedWithTheColumnIndex) {
    Three(3, 3, 3);
    // The focus is on column 0 here. Ids 0x80001 to 0x80003 pass from the focus column but are
    // dropped from column 2, whereas 0x80004 and 0x80005 pass from column 2 as well. Where the
    // column index is added it becomes word 0 and the item moves to word 1, so (7, 4, 9, 9) from
    // column 2 turns into (2, 7, 9, 9). For 0x80003 both items are paired with the column, giving
    // (0, 7, 0, 4). The last three rows pass their words unchanged.
    struct Relay {
        uint32_t columnId;
        int column;
        uint32_t barId;  // 0: not relayed
        std::vector<int32_t> payload;
    };
    // Column payloads: words (7, 4, 9, 9).
    const Relay relays[] = {
        {0x80001, 0, 0x80001, {0, 7, 9, 9}},  {0x80001, 2, 0, {}},
        {0x80002, 0, 0x80002, {0, 7, 9, 9}},  {0x80002, 2, 0, {}},
        {0x80003, 0, 0x80005, {0, 7, 0, 4}},  {0x80003, 2, 0, {}},
        {0x80004, 0, 0x80003, {0, 7, 9, 9}},  {0x80004, 2, 0x80003, {2, 7, 9, 9}},
        {0x80005, 2, 0x80004, {2, 7, 9, 9}},  {0x80006, 0, 0, {}},
        {0x80007, 2, 0x80006, {7, 4, 9, 9}},  {0x80008, 2, 0x80007, {7, 4, 9, 9}},
        {0x80009, 1, 0x80008, {7, 4, 9, 9}},
    };
    for (const Relay& r : relays) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.columnId << " from column " << r.column);
        m_calls.clear();
        PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, 7, 4, 9, 9);
        // Firing on the column directly tests the relay alone, without pad input or a real move.
        m_bar->GetColumn(r.column)->FireCallback(r.columnId, &event);
        if (r.barId == 0) {
            EXPECT_TRUE(m_calls.empty());
            continue;
        }
        // Exactly one call must arrive, and the check stops the test before m_calls[0] is read
        // from an empty log.
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].id, r.barId);
        EXPECT_EQ(std::vector<int32_t>(m_calls[0].w, m_calls[0].w + 4), r.payload);
    }
}

TEST_F(KvBarTest, PackedIdsReachOnlyColumnsInUse) {
    Three(4, 4, 4);
    const SurfaceRef texture = kvtest::Texture(16, 8);
    const String16 title(u"Music");
    // Column 1: its header icon (38) and title (39) land on the column's own draw object.
    EXPECT_EQ(m_bar->SetTexture(texture, 0x01000026), 0);
    SurfaceRef got;
    EXPECT_GE(m_bar->GetElementTexture(&got, 0x01000026), 0);
    EXPECT_EQ(got.Get(), texture.Get());
    EXPECT_EQ(m_bar->SetString(title, 0x01000027), 0);
    auto* header = dynamic_cast<PhKvListDraw*>(m_bar->GetColumn(1)->DrawObject());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Title()->m_visible, 1);
    // Item 2 of column 0 through the item bits.
    EXPECT_EQ(m_bar->SetString(title, 0x00020004), 0);
    PhKvItem* item = m_bar->GetColumn(0)->GetItem(2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ItemDraw()->Text(KvElement::kTitle)->m_visible, 1);

    m_bar->SetListCount(2);  // column 2 still exists, hidden and out of use
    const Vector4 v{1, 2, 3, 4};
    struct Refused {
        const char* what;
        int result;
    };
    // The calls run while the array is being built, before the loop checks their results. The rows
    // cover columns out of use, among them the existing but hidden column 2, and also ids that do
    // not fit the call on a valid column: 39 takes a string but 38 does not, and 38 takes a
    // texture but 40 does not.
    const Refused refused[] = {
        {"int column 2", m_bar->SetParamInt(0x02FF003C, 1)},
        {"float column 255", m_bar->SetParamFloat(static_cast<int>(0xFF000041), 1.0f)},
        {"vector column 5", m_bar->SetParamVector(0x05000050, &v)},
        {"int id 85", m_bar->SetParamInt(0x00000055, 1)},
        {"element int column 2", m_bar->SetElementParamInt(0x02000004, 19, 1)},
        {"element float column 9", m_bar->SetElementParamFloat(0x09000004, 20, 1.0f)},
        {"element vector column 2", m_bar->SetElementParamVector(0x02000000, 16, &v)},
        {"element 38", m_bar->SetElementParamInt(0x00000026, 13, 1)},
        {"texture column 2", m_bar->SetTexture(texture, 0x02000026)},
        {"texture property 40", m_bar->SetTexture(texture, 0x00000028)},
        {"get texture column 3", m_bar->GetElementTexture(&got, 0x03000026)},
        {"string column 2", m_bar->SetString(title, 0x02000027)},
        {"string 38", m_bar->SetString(title, 0x00000026)},
        {"string 40", m_bar->SetString(title, 0x00000028)},
    };
    for (const Refused& r : refused) EXPECT_EQ(r.result, -1) << r.what;
}

TEST_F(KvBarTest, OneColumnOperationsRefuseColumnsOutOfUse) {
    Three(4, 4, 4);
    const Vector4 v{0, 0, 0, 1};
    const SurfaceRef none;
    // With three columns in use, 3 is the first index past the end and -1 the first below the
    // start. These calls do not treat -1 as the focus column, as GetFocusItem and JumpTo do.
    const std::vector<std::pair<const char*, int>> results = {
        {"SetListItemCount", m_bar->SetListItemCount(3, 2)},
        {"ShowColumn", m_bar->ShowColumn(-1)},
        {"HideColumn", m_bar->HideColumn(3)},
        {"RemoveItem", m_bar->RemoveItem(3, 0, 0)},
        {"InsertItem", m_bar->InsertItem(-1, 0)},
        {"AnimateItemOpen", m_bar->AnimateItemOpen(7, 0, 0, 0, 100, 0)},
        {"AnimateItemClose", m_bar->AnimateItemClose(-3, 0, 100, 0)},
        {"ZoomItemIcon", m_bar->ZoomItemIcon(3, 0, &v, 100, 0)},
        {"ShowColumnItems", m_bar->ShowColumnItems(3, 100, 0)},
        {"HideColumnItems", m_bar->HideColumnItems(-1, 100, 0)},
        {"AnimateColumnItemsColor3", m_bar->AnimateColumnItemsColor3(3, &v, 100, 0)},
        {"SetColumnBadges", m_bar->SetColumnBadges(3, none, none, &v, &v, 1, 1)},
        {"ShowColumnItemBadge", m_bar->ShowColumnItemBadge(3, 0, 1)},
        {"StopColumnItemBadgeFrames", m_bar->StopColumnItemBadgeFrames(-1, 0)},
        {"SetColumnItemGauge", m_bar->SetColumnItemGauge(3, 0, 0.5f)},
        {"RefreshColumns", m_bar->RefreshColumns(3)},
    };
    for (const auto& [what, result] : results) EXPECT_EQ(result, -1) << what;
    // The refused calls must not have moved the focus. SelectItem differs from them in that it
    // clamps a bad column index.
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    m_bar->SelectItem(-4, 3);  // clamped to column 0
    EXPECT_EQ(m_bar->GetFocusItem(0), 3);
    m_bar->SelectItem(9, 3);  // clamped to column 2
    EXPECT_EQ(m_bar->GetFocusItem(2), 3);
}

TEST_F(KvBarTest, OwnerCodeInsideAJumpMayShrinkOrDestroyTheBar) {
    Three(4, 4, 4);
    m_bar->JumpTo(2, 0);
    // Limits the shrink to the first scroll-in. The same hook is still installed when the bar
    // grows back to three columns below, and without the flag the scroll-ins from that would
    // shrink it again.
    bool once = true;
    m_hook = [&](uint32_t id, PhEvent*) {
        if (id == KvBarCallback::kScrollIn && once) {
            once = false;
            m_bar->SetListCount(1);
        }
    };
    // The jump refreshes the other columns, whose scroll-ins run the hook, so the column count
    // falls from 3 to 1 in the middle of the call. The jump must look at the count and focus
    // afresh after each callback; it still reports 1.
    EXPECT_EQ(m_bar->JumpTo(-1, -1), 1);
    EXPECT_EQ(m_bar->ColumnCount(), 1);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    EXPECT_EQ(m_bar->GetColumn(2)->m_visible, 0);

    m_bar->SetListCount(3);
    m_bar->JumpTo(2, 0);
    m_hook = [&](uint32_t id, PhEvent*) {
        if (id == KvBarCallback::kScrollIn) m_bar->Destroy();
    };
    // A result of 0 tells the caller that the bar was destroyed during the jump. From here on the
    // test leaves m_bar alone and checks the page instead, after two frames.
    EXPECT_EQ(m_bar->JumpTo(-1, -1), 0);
    m_hook = nullptr;
    Frames(2);
    EXPECT_EQ(m_page->GetChildCount(), 0);
}

TEST_F(KvBarTest, LookForwardersReachEveryColumnAndTheChildPlanesFollowTheFocus) {
    Three(3, 3, 3);
    // Focusing the middle column gives an unfocused neighbour on both sides to compare with.
    m_bar->JumpTo(1, 0);
    auto header = [this](int i) { return static_cast<PhKvListDraw*>(m_bar->GetColumn(i)->DrawObject()); };
    auto items = [this](int i) { return m_bar->GetColumn(i)->ChildPlane()->Alpha(); };
    // A duration of 0 applies the values at once, so they can be read without running a frame. The
    // three tints get different values, 0.5, 0.25 and 0.75, so that a call forwarded to the wrong
    // tint shows up.
    EXPECT_EQ(m_bar->FadeColumns(0.5f, 0, 0), 0);
    m_bar->AnimateColumnsTitleTint(0.25f, 0, 0);
    m_bar->AnimateColumnsUnfocusedTint(0.75f, 0, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(header(i)->FocusedTint().w, 0.5f);
        EXPECT_FLOAT_EQ(header(i)->UnfocusedTint().w, 0.75f);
        EXPECT_FLOAT_EQ(header(i)->TitleTint().w, 0.25f);
        // The headers of all three columns take the fade, but the items follow it in the focus
        // column alone; the child planes of columns 0 and 2 stay at 0.
        EXPECT_FLOAT_EQ(items(i), i == 1 ? 0.5f : 0.0f);
    }
    // Showing the columns must not reveal the items of unfocused ones: column 2 gets its header
    // back at full alpha, while the child plane of column 0 remains at 0.
    m_bar->ShowColumns(0, 0);
    EXPECT_FLOAT_EQ(items(1), 1.0f);
    EXPECT_FLOAT_EQ(items(0), 0.0f);
    EXPECT_FLOAT_EQ(header(2)->FocusedTint().w, 1.0f);
    m_bar->HideColumns(0, 0);
    EXPECT_FLOAT_EQ(items(1), 0.0f);
}
