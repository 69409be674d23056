// The menu bar column on a page: construction and layouts, pad keys with repeats and locks,
// the window sliding over the list (every slot showing entry F - S + i, rows in place once the
// animations end), inserts and queued removals with their callbacks, and the parameter routing.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "tests/menubar/KvListFixture.h"

using namespace kvtest;
namespace C = KvListCallback;

namespace {

constexpr int kLayoutSeven = 4;  // seven slots, three either side of the focus

// One expected state after SetLayout(type). The rows are applied in order to a single column, so a
// layout that leaves something alone expects the value of the row before it: type 8 keeps the 7
// and 3 that type 7 set, and type 10 repeats the whole of type 19. Moving a row changes what those
// two prove.
struct KvListLayoutCase {
    int32_t type;
    float spacing, gapAbove, gapBelow;
    int32_t window, before;
    bool swapped;
};

}  // namespace

// Checks the column straight after the fixture has built it, before any entry exists. The items
// for the whole window are made up front and stay hidden, so a slot has an item even when the list
// has nothing to put in it.
TEST_F(KvListTest, ConstructionBuildsLayoutZero) {
    EXPECT_TRUE(m_column->IsKindOf(PhKvList::StaticTypeName()));
    EXPECT_TRUE(m_column->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_EQ(std::strcmp(m_column->GetTypeName(), "PhKvList"), 0);
    EXPECT_NE(dynamic_cast<PhKvListDraw*>(m_column->DrawObject()), nullptr);
    // Masking first and comparing with the full mask demands that the four bits 0x10, 0x80, 0x100
    // and 0x400 are set together; testing for non-zero would pass with one of them.
    EXPECT_EQ(m_column->m_categories & 0x590, 0x590u);
    EXPECT_EQ(m_column->m_drawBeforeChildren, 0);
    PhWidget* plane = m_column->ChildPlane();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane, m_column->FindChildByName("kvlist_orig", PhFind::kDirectChild));
    // The window is the slots before the focus, the focus itself and the slots after it: 2 + 1 + 2
    // = 5. The other layouts keep the same sum.
    EXPECT_EQ(m_column->WindowSize(), 5);
    EXPECT_EQ(m_column->SlotsBefore(), 2);
    EXPECT_EQ(m_column->SlotsAfter(), 2);
    EXPECT_FLOAT_EQ(m_column->Spacing(), 250.0f);
    EXPECT_EQ(m_column->FocusIndex(), 0);
    EXPECT_EQ(m_column->FocusSlot(), 0);
    for (int i = 0; i < 5; ++i) {
        PhKvItem* item = m_column->ItemAtSlot(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Parent(), plane);
        EXPECT_EQ(item->Name().CStr(), "item" + std::to_string(i));
        EXPECT_EQ(item->m_visible, 0);
        PhKvItemDraw* draw = item->ItemDraw();
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->Style(), 0);
    }
    // One past the last slot and -1 give null, so a caller can probe a slot without checking the
    // window size first.
    EXPECT_EQ(m_column->ItemAtSlot(5), nullptr);
    EXPECT_EQ(m_column->ItemAtSlot(-1), nullptr);
}

TEST_F(KvListTest, LayoutsSetTheWindowGapsAndAxes) {
    const KvListLayoutCase cases[] = {
        {1, 250, 60, 0, 6, 2, false},   {3, 45, 10, 10, 7, 3, false}, {kLayoutSeven, 54, 13, 13, 7, 3, false},
        {17, 54, 13, 13, 7, 3, false},  {5, 43, 17, 17, 7, 3, false}, {6, 40, 45, 45, 7, 3, false},
        {7, 54, 13.1f, 13, 7, 3, false}, {8, 45, 30.5f, 30.5f, 7, 3, false},  // window unchanged
        {12, 89, 0, 0, 9, 4, true},     {19, 60, 0, 0, 7, 3, true},   {10, 60, 0, 0, 7, 3, true},  // nothing
        {0x10000 | 2, 250, 250, 0, 5, 2, true},
    };
    for (const KvListLayoutCase& c : cases) {
        SCOPED_TRACE(c.type);
        // The second argument picks which items take the type as their style. 0xFFFF addresses the
        // whole window; a single list index restricts it to that item, as the layout parameter
        // does in ParametersGoToOneItemAllItemsOrTheColumn.
        m_column->SetLayout(c.type, 0xFFFF);
        EXPECT_FLOAT_EQ(m_column->Spacing(), c.spacing);
        EXPECT_FLOAT_EQ(m_column->GapAbove(), c.gapAbove);
        EXPECT_FLOAT_EQ(m_column->GapBelow(), c.gapBelow);
        EXPECT_EQ(m_column->WindowSize(), c.window);
        EXPECT_EQ(m_column->SlotsBefore(), c.before);
        EXPECT_EQ(m_column->AxesSwapped(), c.swapped);
        // Every window item has the type as its style parameter, all 32 bits of it.
        if (c.type < 20) {
            // The last slot is the one to look at because it is missed first when a window grows
            // and its new items are not styled. The row 0x10000 | 2 is 65538 as a whole number, so
            // it does not get here.
            EXPECT_EQ(m_column->ItemAtSlot(c.window - 1)->ItemDraw()->Style(), c.type);
        }
    }
    // The rotated layouts turn the column a quarter and the items back.
    Vector4 angles;
    // The loop's last row is still in force, so these checks need that row to be a swapped layout.
    // The column's +1.570796 and the item's -1.570796 add up to zero, which keeps the item's own
    // picture upright.
    m_column->GetRotation(&angles, nullptr, nullptr, 0);
    EXPECT_NEAR(angles.z, 1.570796f, 1e-5f);
    m_column->ItemAtSlot(0)->GetRotation(&angles, nullptr, nullptr, 0);
    EXPECT_NEAR(angles.z, -1.570796f, 1e-5f);
    // Layout 9 stops the column taking the focus; a smaller window hides the ring's spare items.
    m_column->SetLayout(9, 0xFFFF);
    EXPECT_EQ(m_column->m_categories & 0x590, 0u);
    EXPECT_EQ(m_column->WindowSize(), 11);
    m_column->SetLayout(0, 0xFFFF);
    EXPECT_EQ(m_column->WindowSize(), 5);
}

// Follows F (the focus index) and S (the focus slot) through 20 entries and 7 slots. The window
// starts at entry F - S, so it stands still while S can grow and slides once S has reached 3.
TEST_F(KvListTest, DownKeysSlideTheWindowAndEverySlotShowsItsEntry) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(20);
    ExpectWindow("filled");
    std::vector<Fired> filled = TakeEvents();
    ASSERT_EQ(filled.size(), 7u);
    // Filling the list announces the visible entries in ascending order, one scroll-in per slot,
    // and entries 7 to 19 are not announced until they slide in.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(filled[i], (Fired{C::kScrollIn, i, 0}));
    ASSERT_EQ(m_column->Activate(nullptr, 1), 1);

    // Three presses move inside the window; the fourth slides it: entry 0 out, entry 7 in.
    for (int i = 1; i <= 3; ++i) Play("1 down\n1 -", 2);
    EXPECT_EQ(m_column->FocusIndex(), 3);
    EXPECT_EQ(m_column->FocusSlot(), 3);
    Take();
    Play("1 down\n1 -", 2);
    // F goes from 3 to 4 with S fixed at 3, so the window changes from 0..6 to 1..7. The order is
    // part of the contract: the sound first, then the entry leaving, the entry arriving, and last
    // the move with its new and old index.
    EXPECT_EQ(TakeEvents(), (std::vector<Fired>{{C::kCursorMoveSound, 0, 0},
                                                {C::kScrollOut, 0, 0},
                                                {C::kScrollIn, 7, 0},
                                                {C::kCursorMove, 4, 3}}));
    EXPECT_EQ(m_column->FocusSlot(), 3);
    ExpectWindow("after one slide");
    Settle();
    ExpectRows("after one slide");

    // Held down: the first press and the repeats each move one entry, to the list's end.
    Play("60 down\n1 -", 61);
    EXPECT_EQ(m_column->FocusIndex(), 19);
    EXPECT_EQ(m_column->FocusSlot(), 19 + 7 - 20);  // no empty slots below the last entry
    ExpectWindow("at the end");
    Settle();
    ExpectRows("at the end");

    // Up again, past the slide back.
    Take();
    Play("40 up\n1 -", 41);
    // How far 40 frames carry the focus depends on the repeat rate, so the landing place is read
    // back and the events are counted against it: 19 - f moves, with one sound for each.
    const int32_t f = m_column->FocusIndex();
    EXPECT_LT(f, 19);
    int moves = 0, sounds = 0;
    for (const Fired& e : TakeEvents()) {
        moves += e.id == C::kCursorMove;
        sounds += e.id == C::kCursorMoveSound;
    }
    EXPECT_EQ(moves, 19 - f);
    EXPECT_EQ(sounds, moves);
    ExpectWindow("back up");
    Settle();
    ExpectRows("back up");
}

// Four entries fit the window of five, so no slide can happen and the ends of the list are the
// sole limit. A key that cannot move the focus has to be silent for its repeats as well as its
// first press.
TEST_F(KvListTest, RepeatedUpAtTheTopNeitherSoundsNorMoves) {
    Fill(4);
    ASSERT_EQ(m_column->Activate(nullptr, 1), 1);
    Take();
    Play("30 up\n1 -", 31);
    EXPECT_EQ(TakeEvents(), std::vector<Fired>{});
    EXPECT_EQ(m_column->FocusIndex(), 0);
    // Down at the last entry likewise.
    m_column->SetFocusIndex(3);
    Take();
    Play("30 down\n1 -", 31);
    EXPECT_EQ(TakeEvents(), std::vector<Fired>{});
}

// Each script holds one key for 20 frames. The table tells keys that act once per press from the
// one case that acts again on repeats, the enter key on an empty list. Where a callback carries an
// index, an empty list sends -1.
TEST_F(KvListTest, EnterBackAndContextKeys) {
    struct Case {
        int count;
        const char* script;
        std::vector<Fired> first;  // fired by the first press
        bool everyRepeat;          // the first press's events again on each repeat
    };
    const Case cases[] = {
        {3, "20 face1\n1 -", {{C::kPushSound, 0, 0}, {C::kPush, 2, 0}}, false},
        {0, "20 face1\n1 -", {{C::kPush, -1, 0}}, true},
        {3, "20 face2\n1 -", {{C::kCancelSound, 0, 0}}, false},
        {0, "20 face2\n1 -", {}, false},
        {3, "20 face3\n1 -", {{C::kContextMenu, 2, 0}}, false},
        {0, "20 face3\n1 -", {{C::kContextMenu, -1, 0}}, false},
        {0, "20 up\n1 -", {}, false},
        {0, "20 down\n1 -", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.script);
        Fill(c.count);
        // With three entries this focuses the last one, which is the 2 in the expected events.
        // With none the focus stays 0, although the callbacks then report -1.
        m_column->SetFocusIndex(2);
        ASSERT_EQ(m_column->Activate(nullptr, 1), 1);
        // Both logs are emptied after activation, so the counts below cover this case's key alone.
        m_driver->TakePosted();
        Take();
        Play(c.script, 21);
        int downs = 0;
        for (const FrameDriver::Posted& p : m_driver->TakePosted()) downs += p.code == 0x11;
        // Without at least three posted key-downs the hold produced too few repeats, and the rows
        // that expect a single reaction would pass without having tested anything.
        ASSERT_GT(downs, 2);
        std::vector<Fired> want;
        // Builds the expected list by repeating the first press's events once per key-down, or
        // once in total. For an empty first list both give an empty result.
        for (int i = 0; i < (c.everyRepeat ? downs : 1); ++i) want.insert(want.end(), c.first.begin(), c.first.end());
        EXPECT_EQ(TakeEvents(), want);
        EXPECT_EQ(m_column->FocusIndex(), c.count > 0 ? 2 : 0);
    }
}

TEST_F(KvListTest, RotatedLayoutsMoveWithLeftAndRight) {
    for (int32_t layout : {12, 19}) {
        SCOPED_TRACE(layout);
        m_column->SetLayout(layout, 0xFFFF);
        Fill(30);
        ASSERT_EQ(m_column->Activate(nullptr, 1), 1);
        // Two steps right and one left end on entry 1. The second round expects 1 as well, so it
        // relies on the focus being back at 0 after the refill.
        Play("1 right\n1 -\n1 right\n1 -\n1 left\n1 -", 6);
        EXPECT_EQ(m_column->FocusIndex(), 1);
        // The unused axis is pressed an odd number of times. If down and up still worked, the net
        // result would be entry 2; an even number of opposite presses would cancel out and hide
        // it.
        Play("1 down\n1 -\n1 up\n1 -\n1 down\n1 -", 6);
        EXPECT_EQ(m_column->FocusIndex(), 1);
        ExpectWindow("rotated");
    }
}

// The mask passed in replaces the old one, and the old one is returned. First up is locked and
// down takes F from 5 to 6; then down is locked and up takes it back to 5. Were the locks added
// together, the second round would leave F at 6.
TEST_F(KvListTest, KeyLocksIgnoreTheirKey) {
    Fill(10);
    m_column->SetFocusIndex(5);
    ASSERT_EQ(m_column->Activate(nullptr, 1), 1);
    EXPECT_EQ(m_column->SetKeyLocks(KvListKeyLock::kUp), 0u);
    Take();
    Play("1 up\n1 -\n1 down\n1 -", 4);
    EXPECT_EQ(m_column->FocusIndex(), 6);
    EXPECT_EQ(m_column->SetKeyLocks(KvListKeyLock::kDown), KvListKeyLock::kUp);
    Play("1 down\n1 -\n1 up\n1 -", 4);
    EXPECT_EQ(m_column->FocusIndex(), 5);
    int sounds = 0;
    for (const Fired& e : TakeEvents()) sounds += e.id == C::kCursorMoveSound;
    // Four presses but two sounds: a locked key makes no move sound either.
    EXPECT_EQ(sounds, 2);
}

// Near the top S equals F, in the middle it is the layout's 3, and near the end it is F + W - N.
// The last rule needs a list at least as long as the window: for three entries and F = 2 it would
// give 6, where the expected slot is 2.
TEST_F(KvListTest, FocusIndexIsClampedAndTheSlotDerived) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    struct Case {
        int count;
        int32_t index;
        int32_t focus, slot;
    };
    const Case cases[] = {
        {3, 8, 2, 2},     // N smaller than W: slots beyond the list stay hidden
        {20, 19, 19, 6},  // the last entry: S = F + W - N
        {20, 17, 17, 4},  {20, 10, 10, 3}, {20, 1, 1, 1},
        {20, -7, 0, 0},   {0, 5, 0, 0},    // an empty list keeps F = S = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.index));
        Fill(c.count);
        m_column->SetFocusIndex(c.index);
        EXPECT_EQ(m_column->FocusIndex(), c.focus);
        EXPECT_EQ(m_column->FocusSlot(), c.slot);
        ExpectWindow("set");
        // -1 is a special value that leaves the focus alone, unlike -7 in the table, which goes to
        // entry 0.
        m_column->SetFocusIndex(-1);  // keeps F
        EXPECT_EQ(m_column->FocusIndex(), c.focus);
        Settle();
        ExpectRows("set");
    }
    // Empty: moves do nothing and a later insert starts at the origin.
    EXPECT_EQ(m_column->MoveUp(nullptr, 0), 0);
    EXPECT_EQ(m_column->MoveDown(nullptr, 0), -1);
    EXPECT_EQ(m_column->SetItemCount(-1), -1);
}

// Parameter 68 gives the slots before the focus and 69 the slots after it; the other side is
// worked out from the window size. With W = 5 and the value 1 that is 1 and 3 for 68, then 3 and 1
// for 69.
TEST_F(KvListTest, FocusSlotParametersRefuseSlotsOutsideTheWindow) {
    Fill(10);
    const int32_t w = m_column->WindowSize();
    for (int id : {68, 69}) {
        for (int32_t v : {-1, w, 1 << 20}) EXPECT_EQ(m_column->SetParamInt(id, v), -1) << id << " " << v;
        // A refused value must leave the slot as it was, not clamp it to the nearest valid one.
        EXPECT_EQ(m_column->FocusSlot(), 0);
    }
    EXPECT_EQ(m_column->SetParamInt(68, 1), 0);
    EXPECT_EQ(m_column->SlotsBefore(), 1);
    EXPECT_EQ(m_column->SlotsAfter(), w - 2);
    EXPECT_EQ(m_column->SetParamInt(69, 1), 0);
    EXPECT_EQ(m_column->SlotsBefore(), w - 2);
    EXPECT_EQ(m_column->SlotsAfter(), 1);
    // S is the value passed in, 1, and not the number of slots before the focus, which is 3 by
    // now.
    EXPECT_EQ(m_column->FocusSlot(), 1);
}

// With F = 10 and S = 3 the window covers 7..13. Inserting at or above the focus moves F down by
// one so that the same entry stays focused, and inserting below it leaves F alone. An insert
// outside the window changes no visible entry and so fires nothing.
TEST_F(KvListTest, InsertsRecycleTheRightItem) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);  // W = 7, three slots either side
    struct Case {
        const char* name;
        int count;
        int32_t focus, index;
        int32_t newFocus, newSlot;
        std::vector<Fired> events;
    };
    // Scroll-out carries the index from before the insert and scroll-in the index after it. That
    // is why "last slot" names 13 twice: the old entry 13 leaves and the new entry 13 arrives. In
    // "appended at the end" N becomes 21, so S drops to 19 + 7 - 21 = 5 and the window moves from
    // 13..19 to 14..20.
    const Case cases[] = {
        {"empty list", 0, 0, 0, 0, 0, {{C::kScrollIn, 0, 0}}},
        {"above the window", 20, 10, 2, 11, 3, {}},
        {"top of the list, slots to spare below", 20, 1, 0, 2, 2, {{C::kScrollOut, 6, 0}, {C::kScrollIn, 0, 0}}},
        {"inside, above the focus", 20, 10, 9, 11, 3, {{C::kScrollOut, 7, 0}, {C::kScrollIn, 9, 0}}},
        {"at the focus", 20, 10, 10, 11, 3, {{C::kScrollOut, 7, 0}, {C::kScrollIn, 10, 0}}},
        {"below the window near the top", 20, 1, 15, 1, 1, {}},
        {"below the window", 20, 10, 18, 10, 3, {}},
        {"appended at the end", 20, 19, 20, 19, 5, {{C::kScrollOut, 13, 0}, {C::kScrollIn, 20, 0}}},
        {"inside, below the focus", 20, 10, 12, 10, 3, {{C::kScrollOut, 13, 0}, {C::kScrollIn, 12, 0}}},
        {"last slot", 20, 10, 13, 10, 3, {{C::kScrollOut, 13, 0}, {C::kScrollIn, 13, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browse(c.count, c.focus);
        // The owner's list is changed before the column is told, because the scroll-in comes out
        // of InsertItem itself: the events are taken below without a frame having run.
        m_entries.insert(m_entries.begin() + c.index, NextTag());
        EXPECT_EQ(m_column->InsertItem(c.index, 200), 0);
        EXPECT_EQ(TakeEvents(), c.events);
        EXPECT_EQ(m_column->FocusIndex(), c.newFocus);
        EXPECT_EQ(m_column->FocusSlot(), c.newSlot);
        ExpectWindow("inserted");
        Settle();
        ExpectRows("inserted");
    }
    // Outside 0..N nothing happens.
    EXPECT_EQ(m_column->InsertItem(-1, 0), 0);
    EXPECT_EQ(m_column->InsertItem(m_column->ItemCount() + 1, 0), 0);
    EXPECT_EQ(m_column->ItemCount(), static_cast<int32_t>(m_entries.size()));
}

// A duration of 0 finishes the removal inside the call. Above the focus F drops by one and the
// window draws in an entry from above: removing 8 from 7..13 gives 6..12, so 6 scrolls in. At or
// below the focus F stays and the gap is filled from below.
TEST_F(KvListTest, RemovalsAtOnce) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    struct Case {
        const char* name;
        int count;
        int32_t focus, index;
        int32_t newFocus;
        std::vector<Fired> events;
    };
    // Here scroll-out carries the old index and scroll-in the new one: after entry 12 is gone, the
    // old entry 14 arrives as 13. Removing the focus fires a cursor move even when the index stays
    // 10, because another entry is now under it. When the list becomes empty the callback says -1
    // while FocusIndex() returns 0.
    const Case cases[] = {
        {"above the window", 20, 10, 2, 9, {}},
        {"below the window", 20, 10, 18, 10, {}},
        {"inside, above the focus", 20, 10, 8, 9, {{C::kScrollOut, 8, 0}, {C::kScrollIn, 6, 0}}},
        {"inside, below the focus", 20, 10, 12, 10, {{C::kScrollOut, 12, 0}, {C::kScrollIn, 13, 0}}},
        {"the focus", 20, 10, 10, 10, {{C::kScrollOut, 10, 0}, {C::kScrollIn, 13, 0}, {C::kCursorMove, 10, 10}}},
        // The focused last entry: the focus moves up and says so.
        {"the focused last entry", 5, 4, 4, 3, {{C::kScrollOut, 4, 0}, {C::kCursorMove, 3, 4}}},
        {"the only entry", 1, 0, 0, 0, {{C::kScrollOut, 0, 0}, {C::kCursorMove, -1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browse(c.count, c.focus);
        m_entries.erase(m_entries.begin() + c.index);
        EXPECT_EQ(m_column->RemoveItem(c.index, 0), 0);
        EXPECT_EQ(TakeEvents(), c.events);
        EXPECT_EQ(m_column->FocusIndex(), c.newFocus);
        // -2 stands for no removal under way; it cannot be confused with a list index.
        EXPECT_EQ(m_column->PendingRemoval(), -2);
        ExpectWindow("removed");
        Settle();
        ExpectRows("removed");
    }
    // These last checks need the table to end with "the only entry", which leaves the list empty.
    EXPECT_EQ(m_column->FocusSlot(), 0);
    EXPECT_EQ(m_column->RemoveItem(0, 0), 0);  // nothing left
    EXPECT_EQ(m_column->ItemCount(), 0);
}

// While an entry zooms out the column still counts it, so the owner's indices and the column's
// differ from that entry on. F = 5 and S = 3 put the window at 2..8, so entries 6 and 2 are both
// visible and their removals are queued.
TEST_F(KvListTest, QueuedRemovalsFinishOldestFirst) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Browse(20, 5);
    const std::vector<int> before = m_entries;

    // Entry 6 zooms out; its item still shows, so entry 7 is now the owner's 6.
    m_entries.erase(m_entries.begin() + 6);
    EXPECT_EQ(m_column->RemoveItem(6, 200), 0);
    EXPECT_EQ(m_column->PendingRemoval(), 6);
    EXPECT_EQ(m_column->ItemCount(), 20);
    // A texture for the owner's 6 reaches the item still showing entry 7.
    EXPECT_EQ(m_column->SetTexture(Texture(before[7], 1), KvElement::kIcon | 6 << 16), 0);
    EXPECT_EQ(TagOf(m_column->GetItem(7)), before[7]);
    Take();

    // A second, longer removal within the first's duration.
    m_entries.erase(m_entries.begin() + 2);
    // Index 2 lies above the pending entry 6, so here both numberings agree.
    EXPECT_EQ(m_column->RemoveItem(2, 1000), 0);
    EXPECT_EQ(m_column->QueuedRemovals(), 2);
    EXPECT_EQ(TakeEvents(), (std::vector<Fired>{{C::kScrollOut, 2, 0}}));
    Frames(15);
    EXPECT_EQ(m_column->QueuedRemovals(), 1);
    // The finished removal takes its entry out of the count; the one at 2 is still included.
    EXPECT_EQ(m_column->ItemCount(), 19);
    // A third while the second waits: its timer must not replace the second's.
    m_entries.erase(m_entries.begin() + 7);
    EXPECT_EQ(m_column->RemoveItem(7, 200), 0);
    EXPECT_EQ(m_column->QueuedRemovals(), 2);
    Frames(15);
    EXPECT_EQ(m_column->QueuedRemovals(), 1);  // the oldest (the second) finished first
    Settle();
    EXPECT_EQ(m_column->QueuedRemovals(), 0);
    EXPECT_EQ(m_column->PendingRemoval(), -2);
    // Three entries of the original 20 are gone, whichever order their timers ran out in.
    EXPECT_EQ(m_column->ItemCount(), 17);
    ExpectWindow("all finished");
    ExpectRows("all finished");
}

namespace {

// The column's list as its own count sees it: entries still zooming out stay in until their
// removal finishes, oldest first.
struct KvListModel {
    std::vector<int> internal;
    // Indices of removals that have not finished, oldest at the front. Finish() must be called in
    // this order, since an index is only right once the older removals have been applied.
    std::vector<int32_t> queue;
    int32_t focus = 0;

    int32_t Count() const { return static_cast<int32_t>(internal.size()); }
    // Mirrors the column's insert rule: at or above the focus the focused entry is pushed down, so
    // focus 10 with an insert at 10 becomes 11. An empty list is handled apart, as its focus of 0
    // points at no entry and must not become 1.
    void Insert(int32_t index, int tag) {
        if (internal.empty()) {
            focus = 0;
        } else if (index <= focus) {
            ++focus;
        }
        internal.insert(internal.begin() + index, tag);
    }
    void Finish(int32_t index) {
        if (index < 0 || index >= Count()) return;
        // The focus steps back when an earlier entry goes or when it sat on the last one;
        // otherwise the next entry moves under the same index. It has to run before the erase,
        // because Count() - 1 must still mean the old last entry.
        if (index < focus || (index == focus && focus == Count() - 1)) --focus;
        internal.erase(internal.begin() + index);
        // Removing the sole entry has just taken the focus to -1; an empty list keeps it at 0.
        if (internal.empty()) focus = 0;
    }
};

}  // namespace

// Applies the same operations to the column and to a simple list, then compares count, focus and
// queue after every step. The seed is fixed, so a failing step number can be reproduced by running
// the test again.
TEST_F(KvListTest, RandomEditsAgreeWithAModelOfTheList) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(12);
    KvListModel model;
    model.internal = m_entries;
    uint32_t seed = 12345;
    // Returns a number from 0 to n - 1. It uses the bits above the sixteenth because the low bits
    // of such a generator repeat after a short cycle, and n == 0 is caught to avoid dividing by
    // zero.
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return n == 0 ? 0u : (seed >> 16) % n;
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const int32_t owned = static_cast<int32_t>(m_entries.size());
        switch (next(6)) {
        case 0:
            m_column->MoveUp(nullptr, static_cast<float>(next(3) * 100));
            if (model.focus > 0) --model.focus;
            break;
        case 1:
            m_column->MoveDown(nullptr, static_cast<float>(next(3) * 100));
            if (model.focus < model.Count() - 1) ++model.focus;
            break;
        case 2: {
            // Edits address the column's own list, which still holds the entries zooming out:
            // the owner edits only while nothing is being removed.
            if (!model.queue.empty() || owned >= 40) break;
            // One more choice than there are entries, because inserting at the count itself
            // appends.
            const int32_t index = static_cast<int32_t>(next(static_cast<uint32_t>(owned) + 1));
            const int tag = NextTag();
            m_entries.insert(m_entries.begin() + index, tag);
            model.Insert(index, tag);
            m_column->InsertItem(index, 200);
            break;
        }
        case 3: {
            if (!model.queue.empty() || owned == 0) break;
            const int32_t index = static_cast<int32_t>(next(static_cast<uint32_t>(owned)));
            const float duration = next(2) == 0 ? 0.0f : 100.0f + static_cast<float>(next(4) * 100);
            // The window's first entry is read before the removal, since RemoveItem may change
            // both the focus index and the slot.
            const int32_t first = m_column->FocusIndex() - m_column->FocusSlot();
            // A removal waits in the queue when it has a duration and its entry is in the window,
            // because only then is there an item to zoom out. Otherwise it takes effect within the
            // call, and the model finishes it at once.
            const bool queued = duration > 0 && index >= first && index < first + m_column->WindowSize();
            m_entries.erase(m_entries.begin() + index);
            m_column->RemoveItem(index, duration);
            if (queued) {
                model.queue.push_back(index);
            } else {
                model.Finish(index);
            }
            break;
        }
        case 4: {
            // Covers -2 up to Count() + 1, so with 12 entries -2..13: a plain negative, the
            // special -1, valid indices and two values past the end.
            const int32_t index = static_cast<int32_t>(next(static_cast<uint32_t>(model.Count()) + 4)) - 2;
            m_column->SetFocusIndex(index);
            if (index < -1) model.focus = 0;
            if (index >= 0) model.focus = index < model.Count() ? index : model.Count() - 1;
            // In an empty list the clamp above gives Count() - 1 = -1, which is brought back to 0
            // here.
            if (model.focus < 0) model.focus = 0;
            break;
        }
        default: {
            // The model has no clock. It reads the queue length before and after the frames and
            // finishes that many of its own removals from the front, so the queue must be sampled
            // before Frames() runs.
            const int32_t queued = m_column->QueuedRemovals();
            Frames(static_cast<int>(next(20)));
            for (int32_t done = queued - m_column->QueuedRemovals(); done > 0; --done) {
                model.Finish(model.queue.front());
                model.queue.erase(model.queue.begin());
            }
            break;
        }
        }
        // These are ASSERTs because once column and model disagree, the later steps would only
        // report the same difference again.
        ASSERT_EQ(m_column->ItemCount(), model.Count());
        ASSERT_EQ(m_column->FocusIndex(), model.focus);
        ASSERT_EQ(m_column->QueuedRemovals(), static_cast<int32_t>(model.queue.size()));
        ASSERT_GE(m_column->FocusSlot(), 0);
        ASSERT_LT(m_column->FocusSlot(), m_column->WindowSize());
        if (model.queue.empty()) {
            ASSERT_EQ(model.internal, m_entries);
            // ExpectWindow compares with the owner's list, which no longer holds entries that are
            // zooming out, so it has to wait for an empty queue. The wrapper stops this test on a
            // fatal failure inside the helper, which would otherwise just return from the helper.
            ASSERT_NO_FATAL_FAILURE(ExpectWindow("no removal pending"));
        }
    }
    Settle();
    // Settling finishes what was queued without replaying it in the model. The model's list and
    // focus are out of date from here on and must not be compared again.
    model.queue.clear();
    ExpectRows("at the end");
}

// Each case builds its own column with a slide and two queued removals in progress, removes it at
// a different moment, and then keeps the frames running so that leftover animations or timers
// would have to act on the missing column.
TEST_F(KvListTest, DestroyedDuringFocusMovesAndPendingRemovals) {
    struct Case {
        const char* name;
        uint32_t destroyOn;  // the column destroys itself from this callback; 0: from the test
        bool deleteOutright;
    };
    const Case cases[] = {
        {"on scroll-out while sliding", C::kScrollOut, false},
        {"on scroll-in while sliding", C::kScrollIn, false},
        {"on cursor move", C::kCursorMove, false},
        {"on the move sound", C::kCursorMoveSound, false},
        {"between frames with removals queued", 0, false},
        {"deleted with removals queued", 0, true},
    };
    // The fixture's own column is set aside while m_column points at the temporary ones, and is
    // put back at the end.
    PhKvList* const original = m_column;
    const int32_t children = m_scene->GetChildCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_column = new PhKvList(m_scene, nullptr);
        for (uint32_t i = 0; i < 9; ++i) m_column->SetCallback(0x80001 + i, &KvListTest::Record, &m_users[i]);
        m_column->SetLayout(kLayoutSeven, 0xFFFF);
        Fill(30);
        m_column->SetFocusIndex(10);
        PhKvList* column = m_column;
        // Armed only after the fill and the focus change, because those fire scroll-in callbacks
        // themselves and would end the column before the slide under test.
        m_destroyOn = c.destroyOn;
        ASSERT_EQ(column->Activate(nullptr, 1), 1);
        m_entries.erase(m_entries.begin() + 9);
        // F = 10 and S = 3 give the window 7..13, so 9 and 11 are both visible. With their
        // durations they stay queued and do not finish within the call.
        column->RemoveItem(9, 300);
        m_entries.erase(m_entries.begin() + 11);
        column->RemoveItem(11, 500);
        ASSERT_TRUE(m_driver->Script("20 down\n1 -\n20 up"));
        // Stops after 8 of the script's 41 frames, with down still held, so the destruction from
        // the test falls in the middle of a key repeat. The 60 frames further down play the
        // remaining 33 and go beyond them.
        Frames(8);
        if (c.destroyOn == 0) {
            if (c.deleteOutright) {
                delete column;
            } else {
                column->Destroy();
            }
        }
        m_fillOnScrollIn = false;
        Frames(60);
        m_fillOnScrollIn = true;
        m_destroyOn = 0;
        // Back to the count from before the loop: neither the column nor anything it added to the
        // scene may remain.
        EXPECT_EQ(m_scene->GetChildCount(), children);
    }
    m_column = original;
}

TEST_F(KvListTest, DestroyedItemsAndPlaneLeaveHoles) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(30);
    m_column->SetFocusIndex(10);
    m_fillOnScrollIn = false;  // only robustness counts here
    // The owner destroys one item, and deletes another outright.
    PhKvItem* doomed = m_column->GetItem(12);
    doomed->Destroy();
    delete m_column->GetItem(8);
    Frames(2);
    EXPECT_EQ(m_column->GetItem(12), nullptr);
    EXPECT_EQ(m_column->GetItem(8), nullptr);
    for (int i = 0; i < 8; ++i) {
        m_column->MoveDown(nullptr, 100);
        // Even rounds remove at once and odd rounds queue the removal, so both paths have to cope
        // with empty slots while the window slides and an insert follows in the same round.
        m_column->RemoveItem(m_column->FocusIndex() + 1, i % 2 == 0 ? 0.0f : 100.0f);
        m_column->InsertItem(m_column->FocusIndex(), 100);
        Frames(3);
    }
    // A new layout makes new items for the holes.
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    for (int32_t i = 0; i < m_column->WindowSize(); ++i) EXPECT_NE(m_column->ItemAtSlot(i), nullptr) << i;
    // Without the plane the column goes on, showing nothing.
    m_column->ChildPlane()->Destroy();
    Frames(2);
    EXPECT_EQ(m_column->ChildPlane(), nullptr);
    EXPECT_EQ(m_column->ItemAtSlot(0), nullptr);
    m_column->MoveUp(nullptr, 100);
    m_column->InsertItem(0, 100);
    m_column->RemoveItem(m_column->FocusIndex(), 100);
    m_column->SetLayout(3, 0xFFFF);
    for (int32_t i = 0; i < m_column->WindowSize(); ++i) EXPECT_EQ(m_column->ItemAtSlot(i), nullptr) << i;
    m_column->SetFocusIndex(5);
    Frames(20);
}

// Parameter ids and element ids carry a list index in their upper 16 bits. The tests cover one
// item, the whole window and an index outside it, then the ids that belong to the column itself.
TEST_F(KvListTest, ParametersGoToOneItemAllItemsOrTheColumn) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(20);
    m_column->SetFocusIndex(10);
    // With F = 10 the window is 7..13: 11 has an item, while 2 is a valid entry without a slot.
    const int32_t one = 11 << 16, all = 0xFFFF << 16, none = 2 << 16;
    const Vector4 v = V(0.25f, 0.5f, 0.75f, 1.0f);
    // Item parameters: one item by list index, every window item, or -1 without a slot.
    EXPECT_EQ(m_column->SetParamInt(one | 50, 7), 0);
    EXPECT_EQ(m_column->GetItem(11)->ItemDraw()->Style(), 7);
    EXPECT_EQ(m_column->GetItem(10)->ItemDraw()->Style(), kLayoutSeven);
    EXPECT_EQ(m_column->SetParamInt(all | 50, 20), -1);  // ORed: every item refuses style 20
    EXPECT_EQ(m_column->SetParamInt(none | 50, 3), -1);
    // For the same target the float setter returns 0 where the int setter returns -1, so its
    // result does not show whether an item was reached.
    EXPECT_EQ(m_column->SetParamFloat(none | 50, 3.0f), 0);
    EXPECT_EQ(m_column->SetParamVector(one | 53, &v), 0);
    EXPECT_V4(m_column->GetItem(11)->ItemDraw()->Colour(0), 0.25f, 0.5f, 0.75f, 1.0f);
    // The column's own ids.
    EXPECT_EQ(m_column->SetParamFloat(65, 60.0f), 0);
    EXPECT_EQ(m_column->SetParamFloat(66, 7.0f), 0);
    EXPECT_EQ(m_column->SetParamFloat(67, 9.0f), 0);
    Settle();
    ExpectRows("new spacing and gaps");
    EXPECT_EQ(m_column->SetParamByte(73, 1), 0);
    EXPECT_TRUE(m_column->ColumnFocused());
    EXPECT_EQ(m_column->SetParamInt(82, 5), 0);
    EXPECT_EQ(m_column->SetParamVector(81, &v), 0);
    EXPECT_EQ(m_column->SetParamVector(78, &v), -1);
    EXPECT_EQ(m_column->SetParamVector(76, &v), 0);  // the header icon's focused place
    // Parameter 76 stores a place that is taken up when the column gains the focus. A duration of
    // 0 jumps there, so the position can be read without running a frame.
    m_column->AnimateFocusIn(0);
    EXPECT_XY(static_cast<PhKvListDraw*>(m_column->DrawObject())->Plane(KvListElement::kIcon)->m_position, 0.25f,
              0.5f);
    for (int id : {70, 72, 83, 100}) EXPECT_EQ(m_column->SetParamInt(id, 1), -1) << id;
    // The two halves act separately: the column takes layout 3's spacing of 45, while the index in
    // the upper half limits the style to item 11 and leaves item 12 with its old one.
    EXPECT_EQ(m_column->SetParamInt(71 | 11 << 16, 3), 0);  // layout, the style to item 11 only
    EXPECT_FLOAT_EQ(m_column->Spacing(), 45.0f);
    EXPECT_EQ(m_column->GetItem(11)->ItemDraw()->Style(), 3);
    EXPECT_EQ(m_column->GetItem(12)->ItemDraw()->Style(), kLayoutSeven);

    // Elements: items by index, the plane's visibility on element 27, the rest to the header.
    EXPECT_EQ(m_column->SetElementParamByte(one | KvElement::kMarker, 13, 1), 0);
    EXPECT_EQ(m_column->SetElementParamByte(none | KvElement::kMarker, 13, 1), -1);
    EXPECT_EQ(m_column->SetElementParamByte(27, 13, 0), 0);
    EXPECT_EQ(m_column->ChildPlane()->m_visible, 0);
    EXPECT_EQ(m_column->SetElementParamByte(27, 13, 1), 0);
    EXPECT_EQ(m_column->ChildPlane()->m_visible, 1);
    EXPECT_EQ(m_column->SetElementParamVector(KvListElement::kIconFrame, 16, &v), 0);
    EXPECT_XY(static_cast<PhKvListDraw*>(m_column->DrawObject())->Plane(KvListElement::kIconFrame)->m_position, 0.25f,
              0.5f);
    EXPECT_EQ(m_column->SetElementParamFloat(KvListElement::kIconFrame, 20, 0.5f), 0);

    // Textures: items, four stored slots, header planes sized to their texture.
    SurfaceRef got;
    EXPECT_EQ(m_column->SetTexture(Texture(9, 1), KvElement::kIcon | one), 0);
    EXPECT_EQ(TagOf(m_column->GetItem(11)), 9);
    EXPECT_EQ(m_column->SetTexture(Texture(9, 1), KvElement::kIcon | none), -1);
    // The texture's width equals the slot number, which makes it easy to recognise when it is read
    // back.
    EXPECT_EQ(m_column->SetTexture(Texture(33, 2), 33), 0);
    EXPECT_EQ(m_column->GetElementTexture(&got, 33), 0);
    EXPECT_EQ(got->Width(), 33);
    EXPECT_EQ(m_column->SetTexture(Texture(64, 32), KvListElement::kIcon), 0);
    EXPECT_XY(static_cast<PhKvListDraw*>(m_column->DrawObject())->Plane(KvListElement::kIcon)->m_size, 64, 32);
    EXPECT_EQ(m_column->GetElementTexture(&got, KvListElement::kIcon), 0);
    EXPECT_EQ(got->Width(), 64);
    EXPECT_EQ(m_column->SetTexture(Texture(1, 1), 36), -1);
    EXPECT_EQ(m_column->GetElementTexture(&got, 36), -1);
    EXPECT_EQ(m_column->SetString(String16(), 27), -1);
    EXPECT_EQ(m_column->SetString(String16(), KvElement::kTitle | none), -1);
}

TEST_F(KvListTest, ItemShownReportsIndexAndTitleLines) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(10);
    m_column->SetFocusIndex(5);
    // Marks the item as not ready, drops older events and lets UpdateVisibility() notice that it
    // can be shown. Take() has to stand between the two, or earlier callbacks would appear in the
    // result.
    auto shownAt = [&](int32_t index) {
        PhKvItem* item = m_column->GetItem(index);
        item->m_state |= PhHandlerState::kDrawNotReady;  // as while its title was being laid out
        Take();
        item->UpdateVisibility();
        return Take();
    };
    EXPECT_EQ(shownAt(6), (std::vector<Fired>{{C::kItemShown, 6, 0}}));
    // Above a pending removal an item reports the owner's index.
    m_column->RemoveItem(4, 300);
    // Entry 4 is still zooming out, so the column's item 6 is the owner's 5. Item 3 lies above the
    // removal and keeps its number.
    EXPECT_EQ(shownAt(6), (std::vector<Fired>{{C::kItemShown, 5, 0}}));
    EXPECT_EQ(shownAt(3), (std::vector<Fired>{{C::kItemShown, 3, 0}}));
}

// The gap values and the focus state change when an animation starts, while the rows reach their
// places later. So the getters are checked right after the call, and the rows and the drawn focus
// after Settle().
TEST_F(KvListTest, ColumnAnimationsMoveTheGapsAndTheFocusLook) {
    m_column->SetLayout(kLayoutSeven, 0xFFFF);
    Fill(20);
    m_column->SetFocusIndex(10);
    auto* draw = static_cast<PhKvListDraw*>(m_column->DrawObject());
    EXPECT_EQ(m_column->AnimateFocusIn(100), 0);
    EXPECT_TRUE(m_column->ColumnFocused());
    EXPECT_NE(m_column->GetItem(10)->ItemDraw()->Record().glowHigh, 0.0f);
    Settle();
    EXPECT_EQ(draw->Focused(), 1);
    EXPECT_EQ(m_column->AnimateOpen(200, -20.0f, 30.0f), 0);
    EXPECT_FALSE(m_column->ColumnFocused());
    EXPECT_FLOAT_EQ(m_column->ExtraGap(), 30.0f);
    Settle();
    ExpectRows("opened");
    EXPECT_EQ(m_column->WidenGap(200), 0);
    // The extra gap cancels the layout's gap above the focus: this layout has 13, so the value is
    // -13.
    EXPECT_FLOAT_EQ(m_column->ExtraGap(), -m_column->GapAbove());
    Settle();
    ExpectRows("widened");
    EXPECT_EQ(m_column->AnimateItemOpen(10, 1, 1, 200, 0), 0);
    EXPECT_FLOAT_EQ(m_column->ExtraGapNext(), 15.0f);
    Settle();
    ExpectRows("item opened");
    EXPECT_EQ(m_column->AnimateItemClose(10, 200, 0), 0);
    EXPECT_FLOAT_EQ(m_column->ExtraGapNext(), 0.0f);
    EXPECT_EQ(m_column->AnimateFocusOut(100), 0);
    Settle();
    EXPECT_EQ(draw->Focused(), 0);
    EXPECT_EQ(m_column->HideChildPlane(100, 0), 0);
    Settle();
    EXPECT_FLOAT_EQ(m_column->ChildPlane()->Alpha(), 0.0f);
    // With a duration of 0 the alpha is set within the call, which is why no Settle() is needed
    // before reading it.
    EXPECT_EQ(m_column->ShowChildPlane(0, 0), 0);
    EXPECT_FLOAT_EQ(m_column->ChildPlane()->Alpha(), 1.0f);
    // An empty column forgets its focus too.
    Fill(0);
    m_column->AnimateFocusIn(0);
    m_column->AnimateFocusOut(0);
    EXPECT_FALSE(m_column->ColumnFocused());
}

TEST_F(KvListTest, PerItemForwardersCheckTheIndex) {
    Fill(3);  // window of five: slots 3 and 4 hold no entry
    const Vector4 t = V(1, 2, 0, 1);
    EXPECT_EQ(m_column->ZoomItemIcon(1, &t, 0, 0), 0);
    // Slot 3 exists in the window of five but holds no entry: the index is checked against the
    // three entries, not against the slots.
    EXPECT_EQ(m_column->ZoomItemIcon(3, &t, 0, 0), -1);
    EXPECT_EQ(m_column->SetItemGauge(5, 0.5f), -1);
    EXPECT_EQ(m_column->ShowItemBadge(4, 1.0f), -1);
    EXPECT_EQ(m_column->AnimateItemScale(2, &t, 0, 0), 0);
    EXPECT_XY(m_column->GetItem(2)->Scale(), 1, 2);
    EXPECT_EQ(m_column->PlaceItem(3, 2), 0);  // one past the end is allowed
    EXPECT_EQ(m_column->PlaceItem(5, 2), -1);
    PhWidget* child = m_column->CreateItemChildPlane(1);
    ASSERT_NE(child, nullptr);
    // A second request does not replace or return the existing plane; it gives null, and the first
    // plane stays reachable through the getter.
    EXPECT_EQ(m_column->CreateItemChildPlane(1), nullptr);
    EXPECT_EQ(m_column->GetItemChildPlane(1), child);
    EXPECT_EQ(m_column->GetItemChildPlane(9), nullptr);
    // A relative icon target is in the column's space.
    EXPECT_EQ(m_column->MoveItemIcon(1, &t, 0, 0, 0), 0);
    EXPECT_EQ(m_column->MoveItemIcon(7, &t, 0, 0, 0), -1);
    EXPECT_EQ(m_column->HideItemText(0xFFFF, KvElement::kTitle), 0);
}

TEST_F(KvListTest, SidewaysFocusMovesCarryTheFocusIndex) {
    std::vector<Fired> seen;
    // What a callback needs to log its event: the list to add to and the id it was registered for.
    // The column is handed pointers to these locals, so they must stay in place while keys are
    // played.
    struct Seen {
        std::vector<Fired>* out;
        uint32_t id;
    } users[4];
    for (uint32_t i = 0; i < 4; ++i) {
        users[i] = {&seen, PhCallbackId::kFocusUp + i};
        // The lambda captures nothing so that it can be passed as a plain function; its state
        // comes in through the user pointer instead.
        m_column->SetCallback(PhCallbackId::kFocusUp + i, [](PhHandler*, PhEvent* event, void* user) {
            auto* u = static_cast<Seen*>(user);
            u->out->push_back({u->id, event->m_payload[0], 0});
            return 0;
        }, &users[i]);
    }
    Fill(6);
    m_column->SetFocusIndex(4);
    ASSERT_EQ(m_column->Activate(nullptr, 1), 1);
    // From entry 4, left and right are passed on with index 4 and do not move the focus. The final
    // up is handled by the column, which goes to 3 without calling the focus-up callback.
    Play("1 left\n1 -\n1 right\n1 -\n1 up\n1 -", 6);
    EXPECT_EQ(seen, (std::vector<Fired>{{PhCallbackId::kFocusUp + 2, 4, 0}, {PhCallbackId::kFocusUp + 3, 4, 0}}))
        << "left and right carry F; up and down are the column's own";
    EXPECT_EQ(m_column->FocusIndex(), 3);
    seen.clear();
    Fill(0);
    Play("1 left\n1 -", 2);
    // An empty column reports -1 here, as it does for the enter key, so the receiver can tell it
    // from entry 0.
    EXPECT_EQ(seen, (std::vector<Fired>{{PhCallbackId::kFocusUp + 2, -1, 0}}));
}
