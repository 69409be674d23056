// The menu bar with working columns: pad keys that reach the focus column (held keys repeating,
// enter, back, key 28, rotated layouts, key locks) and come back as the bar's callbacks, the
// owner's window filled through the relayed scroll-ins, and widgets destroyed while moves,
// pulses and removals are under way.
#include "tests/menubar/KvBarFixture.h"

using namespace kvbartest;

namespace {

constexpr uint32_t kKvBarSound = KvBarCallback::kCursorMoveSound;
constexpr uint32_t kKvBarMove = KvBarCallback::kCursorMove;

class KvBarColumnTest : public KvBarTest {
protected:
    int KeyDowns(uint32_t key) {
        int n = 0;
        for (const FrameDriver::Posted& p : m_driver.PostedEvents()) n += p.code == 0x11 && (p.parameter & 0xFF) == key;
        return n;
    }
    // Every shown slot of the column holds the item the owner filled for its list index.
    void ExpectWindowFilled(int column) {
        PhKvList* c = m_bar->GetColumn(column);
        ASSERT_NE(c, nullptr);
        const int first = c->FocusIndex() - c->FocusSlot();
        for (int slot = 0; slot < c->WindowSize(); ++slot) {
            const int index = first + slot;
            if (index < 0 || index >= c->ItemCount()) continue;
            PhKvItem* item = c->GetItem(index);
            ASSERT_NE(item, nullptr) << index;
            EXPECT_EQ(item, c->ItemAtSlot(slot));
            EXPECT_EQ(m_filled[item], index) << "slot " << slot;
            EXPECT_EQ(item->m_visible, 1) << index;
        }
    }
};

}  // namespace

TEST_F(KvBarColumnTest, UpAndDownWithRepeatMoveTheFocusColumnAndReportThroughTheBar) {
    Three(20, 20, 2);
    ExpectWindowFilled(0);
    Play("40 down\n1 -", 45);
    const int downs = KeyDowns(2);
    ASSERT_GT(downs, 3);  // the press and its repeats
    PhKvList* column = m_bar->GetColumn(0);
    EXPECT_EQ(column->FocusIndex(), downs);
    EXPECT_EQ(m_bar->GetFocusItem(0), downs);
    const auto moves = Payloads(kKvBarMove, 4);
    ASSERT_EQ(static_cast<int>(moves.size()), downs);
    for (int k = 0; k < downs; ++k) EXPECT_EQ(moves[k], (std::vector<int32_t>{0, k + 1, 0, k})) << k;
    EXPECT_EQ(static_cast<int>(Payloads(kKvBarSound, 1).size()), downs);
    // Scroll-ins and -outs come from column 0 only, and the window shows what the owner filled.
    for (uint32_t id : {KvBarCallback::kScrollIn, KvBarCallback::kScrollOut}) {
        for (const auto& p : Payloads(id, 1)) EXPECT_EQ(p[0], 0);
    }
    EXPECT_FALSE(Payloads(KvBarCallback::kScrollIn, 2).empty());
    Frames(60);  // the 600 ms steps have ended
    ExpectWindowFilled(0);
    EXPECT_FLOAT_EQ(column->ChildPlane()->Position().y, column->FocusIndex() * column->Spacing());

    m_calls.clear();
    Play("1 up\n1 -", 3);
    EXPECT_EQ(Payloads(kKvBarMove, 4), (std::vector<std::vector<int32_t>>{{0, downs - 1, 0, downs}}));
    const int f = downs - 1;

    struct Key {
        const char* name;
        std::vector<uint32_t> ids;
        std::vector<int32_t> last;  // first two words of the last call
    };
    const Key keys[] = {
        {"face1", {KvBarCallback::kPushSound, KvBarCallback::kPush}, {0, f}},
        {"face2", {KvBarCallback::kCancelSound}, {}},
        {"face3", {KvBarCallback::kContextMenu}, {0, f}},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        m_calls.clear();
        Play(std::string("1 ") + k.name + "\n1 -", 3);
        EXPECT_EQ(Ids(), k.ids);
        if (!k.last.empty() && !m_calls.empty()) {
            EXPECT_EQ(std::vector<int32_t>(m_calls.back().w, m_calls.back().w + 2), k.last);
        }
    }
}

TEST_F(KvBarColumnTest, KeyLocksAndTheListEndsStopTheColumnButNotTheBar) {
    Three(3, 3, 0);
    m_bar->GetColumn(0)->SetKeyLocks(KvListKeyLock::kDown);
    Play("1 down\n1 -", 3);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_bar->GetFocusItem(0), 0);
    Play("1 up\n1 -", 3);  // nothing above the first entry: no sound either
    EXPECT_TRUE(m_calls.empty());

    Play("1 right\n1 -\n1 right\n1 -", 5);
    EXPECT_EQ(m_bar->FocusColumn(), 2);
    m_calls.clear();
    Play("1 down\n1 -\n1 up\n1 -\n1 face2\n1 -", 7);  // an empty column: nothing to move, no cancel sound
    EXPECT_TRUE(m_calls.empty());
    Play("1 face1\n1 -", 3);
    EXPECT_EQ(Payloads(KvBarCallback::kPush, 2), (std::vector<std::vector<int32_t>>{{2, -1}}));
}

TEST_F(KvBarColumnTest, RotatedLayoutsTakeLeftAndRightForTheColumn) {
    for (int layout : {12, 19}) {
        SCOPED_TRACE(layout);
        Three(5, 5, 5);
        m_bar->JumpTo(1, 0);
        EXPECT_EQ(m_bar->SetParamInt(0x01FF0047, layout), 0);  // every item of column 1
        EXPECT_TRUE(m_bar->GetColumn(1)->AxesSwapped());
        m_calls.clear();
        Play("1 right\n1 -\n1 right\n1 -\n1 left\n1 -", 7);
        EXPECT_EQ(m_bar->FocusColumn(), 1);
        EXPECT_EQ(Payloads(kKvBarMove, 4),
                  (std::vector<std::vector<int32_t>>{{1, 1, 1, 0}, {1, 2, 1, 1}, {1, 1, 1, 2}}));
        m_calls.clear();
        Play("1 down\n1 -\n1 up\n1 -", 5);  // the column's up and down do not move it
        EXPECT_EQ(m_bar->GetFocusItem(1), 1);
        EXPECT_TRUE(Payloads(kKvBarMove, 4).empty());
        m_bar->SetParamInt(0x01FF0047, 0);
    }
}

TEST_F(KvBarColumnTest, TheBarMayBeDestroyedByItsOwnCallbacks) {
    Three(8, 8, 8);
    m_hook = [this](uint32_t id, PhEvent*) {
        if (id == kKvBarMove) m_bar->Destroy();
    };
    Play("1 down\n1 -\n1 right\n1 -\n1 left\n1 -", 7);
    m_hook = nullptr;
    Frames(40);  // glow pulses and tickers of the focused items end with their widgets
    EXPECT_EQ(m_page->GetChildCount(), 0);
}

TEST_F(KvBarColumnTest, ADestroyedColumnOrRowIsSkipped) {
    Three(6, 6, 6);
    m_bar->GetColumn(1)->Destroy();
    Frames(2);
    EXPECT_EQ(m_bar->GetColumn(1), nullptr);
    Play("1 right\n1 -", 3);
    EXPECT_EQ(m_bar->FocusColumn(), 2);
    EXPECT_EQ(m_bar->SetParamInt(0x0100003C, 1), -1);
    EXPECT_EQ(m_bar->RemoveItem(1, 0, 0), -1);
    EXPECT_EQ(m_bar->HideColumn(1), -1);
    Play("1 left\n1 -", 3);
    EXPECT_EQ(m_bar->FocusColumn(), 0);
    m_bar->SetListCount(1);
    EXPECT_EQ(m_bar->FocusColumn(), 0);

    m_bar->Row()->Destroy();
    Frames(2);
    EXPECT_EQ(m_bar->Row(), nullptr);
    EXPECT_EQ(m_bar->GetColumn(0), nullptr);
    EXPECT_EQ(m_bar->SetListCount(3), 0);
    EXPECT_EQ(m_bar->ColumnCount(), 1);  // nothing could be made without the row
    EXPECT_EQ(m_bar->MoveRight(nullptr, 0), 0);
    EXPECT_EQ(m_bar->JumpTo(0, 0), 0);
    EXPECT_EQ(m_bar->Activate(nullptr, 0), 0);
    EXPECT_EQ(m_bar->FadeColumns(1.0f, 100, 0), 0);
    Play("1 right\n1 -\n1 down\n1 -\n1 face1\n1 -", 7);
}

TEST_F(KvBarColumnTest, DestroyingDuringMovesAndPendingRemovals) {
    struct Case {
        const char* what;
        std::function<void(KvBarColumnTest*)> act;
    };
    const Case cases[] = {
        {"focused item from the cursor move",
         [](KvBarColumnTest* t) {
             t->m_hook = [t](uint32_t id, PhEvent*) {
                 PhKvList* c = t->m_bar->GetColumn(0);
                 if (id == kKvBarMove && c != nullptr && c->GetItem(c->FocusIndex()) != nullptr) {
                     c->GetItem(c->FocusIndex())->Destroy();
                 }
             };
             t->Play("30 down\n1 -", 40);
         }},
        {"bar with removals queued",
         [](KvBarColumnTest* t) {
             t->m_bar->RemoveItem(0, 3, 500);
             t->m_bar->RemoveItem(0, 4, 500);
             t->Frames(3);
             t->m_bar->Destroy();
         }},
        {"column from a scroll-in while removals finish",
         [](KvBarColumnTest* t) {
             t->m_bar->RemoveItem(0, 1, 100);
             t->m_bar->RemoveItem(0, 0, 100);
             t->m_hook = [t](uint32_t id, PhEvent*) {
                 if (id == KvBarCallback::kScrollIn && t->m_bar->GetColumn(0) != nullptr) t->m_bar->GetColumn(0)->Destroy();
             };
         }},
        {"column in the middle of a left move",
         [](KvBarColumnTest* t) {
             t->m_bar->JumpTo(2, 3);
             t->m_bar->MoveLeft(nullptr, 400);
             t->Frames(4);
             t->m_bar->GetColumn(2)->Destroy();
             t->Play("1 left\n1 -\n1 right\n1 -", 5);
         }},
    };
    m_bar->Destroy();
    Frames(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_bar = new PhKvBar(m_page, nullptr);
        Listen(m_bar);
        Three(12, 12, 12);
        c.act(this);
        Frames(60);
        m_hook = nullptr;
        if (m_page->GetChildCount() > 0) m_page->GetChildAt(0)->Destroy();  // the bar, unless gone already
        Frames(2);
        EXPECT_EQ(m_page->GetChildCount(), 0);
        m_filled.clear();
    }
}
