// The spin box base, driven by key events: the key table over range, wrap and none at the
// ends in both editing styles, the callbacks in order, one announcement a frame, range changes,
// and a box whose decide listener ends its page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/Spin.h"
#include "widget/TextWidgetFixture.h"
#include "widget/WidgetProbe.h"

namespace {

// The base with its cursor layout counted and Setup in reach.
class CountingSpin : public PhSpin {
public:
    using PhSpin::PhSpin;
    using PhSpin::Setup;
    // Counts the call and lays out nothing, so a test can see how often the base asks for a
    // layout.
    void LayoutCursor() override { ++m_layouts; }
    int m_layouts = 0;
};

constexpr uint32_t kSpinUp = 1, kSpinDown = 2, kSpinLeft = 3, kSpinEnter = 0x1A, kSpinBack = 0x1B;

// Key and flags share one word: the shift is applied before the or, so the repeat flag sits
// kFlagsShift bits up and the key code stays below it.
PhEvent SpinKey(uint32_t key, bool repeat = false) {
    const uint32_t flags = repeat ? PhKeyParam::kRepeatFlag : 0;
    return PhEvent(PhEventCode::kKeyDown, PhEventBits::kInput, key | flags << PhKeyParam::kFlagsShift, 0, 0, 0, 0);
}

class SpinTest : public TextWidgetTest {
protected:
    // Setup runs before the listeners are attached, so whatever it fires straight away is not
    // logged. A log entry is the callback id in hex and the first payload word in decimal: a
    // change to value 5 reads 80004=5.
    CountingSpin* MakeSpin(int32_t min, int32_t max, uint8_t wrap) {
        auto* spin = new CountingSpin(m_scene, nullptr);
        EXPECT_EQ(0, spin->Setup(min, max, wrap));
        for (uint32_t id = 0x80001; id <= 0x80009; ++id) {
            m_board.Set(spin, id, [this, id](PhHandler*, PhEvent* e) {
                m_log.push_back(ListenerBoard::Hex(id) + "=" + std::to_string(e->m_payload[0]));
            });
        }
        return spin;
    }
    // Calls the key handler directly, without a frame, so the value, the direction and the
    // immediate callbacks can be read on the next line.
    void Press(PhSpin* spin, uint32_t key, bool repeat = false) {
        PhEvent event = SpinKey(key, repeat);
        spin->OnKeyEvent(&event);
    }

    ListenerBoard m_board;
    std::vector<std::string> m_log;
};

TEST_F(SpinTest, KeysRollTheValueByRangeWrapAndNoneAtTheEnds) {
    struct Case {
        const char* name;
        uint8_t wrap, noneAtEnds;
        int32_t start;
        uint32_t key;
        int32_t value;  // after the key
        int8_t direction;
        std::vector<std::string> fired;
    };
    // With none at the ends, -1 is an extra stop. With wrap, up goes 9, -1, 0 and down from -1
    // gives 9; without wrap, down from 0 still reaches -1 but goes no further. Direction is -1 for
    // a step up, 1 for a step down and 0 when the key moves nothing, in which case no callback
    // fires. A move fires 80009 before 80004, and 80004 carries the new value.
    const Case cases[] = {
        {"up in range", 0, 0, 4, kSpinUp, 5, -1, {"80009=0", "80004=5"}},
        {"down in range", 0, 0, 4, kSpinDown, 3, 1, {"80009=0", "80004=3"}},
        {"up at the top", 0, 0, 9, kSpinUp, 9, 0, {}},
        {"down at the bottom", 0, 0, 0, kSpinDown, 0, 0, {}},
        {"up wraps", 1, 0, 9, kSpinUp, 0, -1, {"80009=0", "80004=0"}},
        {"down wraps", 1, 0, 0, kSpinDown, 9, 1, {"80009=0", "80004=9"}},
        {"up past the top to none", 1, 1, 9, kSpinUp, -1, -1, {"80009=0", "80004=-1"}},
        {"up from none", 1, 1, -1, kSpinUp, 0, -1, {"80009=0", "80004=0"}},
        {"down past the bottom to none", 0, 1, 0, kSpinDown, -1, 1, {"80009=0", "80004=-1"}},
        {"down from none wraps", 1, 1, -1, kSpinDown, 9, 1, {"80009=0", "80004=9"}},
        {"down from none without wrap", 0, 1, -1, kSpinDown, -1, 0, {}},
        {"left keeps the value", 1, 1, 4, kSpinLeft, 4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        CountingSpin* spin = MakeSpin(0, 9, c.wrap);
        spin->SetParamByte(PhSpinParam::kNoneAtEnds, c.noneAtEnds);
        ASSERT_EQ(0, spin->SetValue(c.start));
        Press(spin, kSpinUp);  // not editing yet: nothing moves
        EXPECT_EQ(c.start, spin->Value());
        ASSERT_EQ(1, spin->Activate(nullptr, 0));
        ASSERT_TRUE(spin->IsEditing());
        m_log.clear();
        Press(spin, c.key);
        EXPECT_EQ(c.value, spin->Value());
        EXPECT_EQ(c.direction, spin->Direction());
        EXPECT_EQ(!c.fired.empty(), spin->IsRolling());
        EXPECT_EQ(c.fired, m_log);
        spin->Destroy();
        Frame();
    }
}

TEST_F(SpinTest, EnterAndBackFireOnlyOnTheFirstPressAndToggleEditingWithEnterToEdit) {
    for (uint8_t enterToEdit : {0, 1}) {
        SCOPED_TRACE(enterToEdit);
        CountingSpin* spin = MakeSpin(0, 9, 0);
        // Set before Activate, because it decides what Activate does: with 0 the box goes straight
        // into editing, with 1 it stays idle until Enter is pressed.
        spin->SetParamByte(PhSpinParam::kEnterToEdit, enterToEdit);
        ASSERT_EQ(0, spin->SetValue(3));
        spin->Activate(nullptr, 0);
        EXPECT_EQ(enterToEdit ? PhSpinState::kIdle : PhSpinState::kEditing, spin->StateValue());
        m_log.clear();
        Press(spin, kSpinEnter);
        // Neither repeat leaves an entry in the log: a held Enter does not decide what its first
        // press began, and a held Back does not leave editing.
        Press(spin, kSpinEnter, true);
        Press(spin, kSpinBack, true);
        if (enterToEdit) {
            EXPECT_EQ((std::vector<std::string>{"80007=0", "80001=3"}), m_log);
            EXPECT_TRUE(spin->IsEditing());
            m_log.clear();
            Press(spin, kSpinBack);
            EXPECT_EQ((std::vector<std::string>{"80008=0", "80003=3"}), m_log);
            EXPECT_FALSE(spin->IsEditing());
            m_log.clear();
            Press(spin, kSpinBack);  // not editing: only the sound
            EXPECT_EQ((std::vector<std::string>{"80008=0"}), m_log);
        } else {
            // Editing lasts while the box has the focus: decide does not end it.
            EXPECT_EQ((std::vector<std::string>{"80007=0", "80002=3"}), m_log);
            EXPECT_TRUE(spin->IsEditing());
        }
        spin->Destroy();
        Frame();
    }
}

TEST_F(SpinTest, ValuesAreAnnouncedOnceAFrameAndAgainAfterSetColor) {
    CountingSpin* spin = MakeSpin(0, 9, 0);
    Frame();
    EXPECT_EQ((std::vector<std::string>{"80005=0"}), m_log);  // first announcement: no roll out
    m_log.clear();
    // Both changes fire 80004 at once, but the frame announces the outcome alone: 80006 rolls out
    // 0, the last value announced, and 80005 rolls in 6. The 4 in between is never announced.
    ASSERT_EQ(0, spin->SetValue(4));
    ASSERT_EQ(0, spin->RollTo(6, 1));
    EXPECT_EQ((std::vector<std::string>{"80004=4", "80004=6"}), m_log);
    m_log.clear();
    Frame();
    EXPECT_EQ((std::vector<std::string>{"80006=0", "80005=6"}), m_log);
    m_log.clear();
    Frame();
    EXPECT_TRUE(m_log.empty());
    const Vector4 red{1, 0, 0, 1};
    // SetColor drops the roll and what was announced, so the next frame rolls 6 in again without
    // rolling anything out, as for a new box.
    spin->SetColor(&red);
    EXPECT_FALSE(spin->IsRolling());
    Frame();
    EXPECT_EQ((std::vector<std::string>{"80005=6"}), m_log);
}

TEST_F(SpinTest, RangeAndValueChecks) {
    // Before Setup there is no range, so values, rolls and range changes are refused. Setup itself
    // refuses a minimum above the maximum and a negative minimum; -1 is the value of none.
    auto* fresh = new CountingSpin(m_scene, nullptr);
    EXPECT_EQ(-1, fresh->SetValue(0));
    EXPECT_EQ(-1, fresh->RollTo(0, 0));
    EXPECT_EQ(-1, fresh->SetRange(0, 1));
    EXPECT_EQ(-1, fresh->Setup(3, 2, 0));
    EXPECT_EQ(-1, fresh->Setup(-1, 2, 0));

    CountingSpin* spin = MakeSpin(0, 9, 0);
    EXPECT_EQ(-1, spin->Setup(0, 9, 0));
    EXPECT_EQ(-1, spin->SetValue(10));
    EXPECT_EQ(-1, spin->SetValue(-2));
    EXPECT_EQ(-1, spin->RollTo(3, 2));
    EXPECT_EQ(-1, spin->SetRollDuration(0.0f));
    ASSERT_EQ(0, spin->SetValue(7));
    m_log.clear();
    // The value is pulled to the nearest end of the new range: 7 becomes 5 in 2 to 5, which fires
    // 80004, and 5 then becomes 6 in 6 to 8.
    EXPECT_EQ(0, spin->SetRange(2, 5));
    EXPECT_EQ(5, spin->Value());
    EXPECT_EQ((std::vector<std::string>{"80004=5"}), m_log);
    EXPECT_EQ(0, spin->SetRange(6, 8));
    EXPECT_EQ(6, spin->Value());
    ASSERT_EQ(0, spin->SetValue(-1));
    m_log.clear();
    EXPECT_EQ(0, spin->SetRange(1, 3));  // none stays none
    EXPECT_EQ(-1, spin->Value());
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(-1, spin->SetRange(3, 1));
}

TEST_F(SpinTest, ArrowsShowWhereTheValueCanMoveAndTheAnchorPlacesThem) {
    CountingSpin* spin = MakeSpin(0, 9, 0);
    spin->SetParamByte(PhSpinParam::kNoneAtEnds, 1);
    auto opacity = [&](int i) { return spin->Arrow(i).m_opacity; };
    EXPECT_EQ(1.0f, opacity(0));
    EXPECT_EQ(1.0f, opacity(2));  // none lies below the minimum
    // Arrows 0 and 1 follow the room above the value, 2 and 3 the room below it. Without wrap,
    // none lies below the minimum but not above the maximum, so at 9 there is nowhere further up.
    spin->SetValue(9);
    EXPECT_EQ(0.0f, opacity(0));
    EXPECT_EQ(0.0f, opacity(1));
    spin->SetParamByte(PhSpinParam::kNoneAtEnds, 0);
    spin->SetValue(0);
    EXPECT_EQ(0.0f, opacity(2));
    EXPECT_EQ(0.0f, opacity(3));

    const Vector4 size{60, 20, 0, 1};
    spin->SetSize(&size);
    Vector4 frame;
    spin->Cursor()->GetParamVector(PrimParam::kSize, &frame);
    EXPECT_EQ(100.0f, frame.x);
    EXPECT_EQ(0, spin->SetParamInt(PhSpinParam::kAnchor, 1));
    EXPECT_EQ(1, spin->m_layouts);
    EXPECT_EQ(30.0f, spin->Arrow(0).m_position.x);
    EXPECT_EQ(33.0f, spin->Arrow(3).m_position.x);
    EXPECT_EQ(-8.0f, spin->Arrow(3).m_position.y);
    // Idle boxes hide their arrows; editing shows them.
    EXPECT_EQ(0.0f, spin->Arrow(0).m_colour.w);
    // Two factors decide whether an arrow is seen: m_opacity says whether the value can move that
    // way, the alpha of m_colour whether the box is being edited. At value 0 arrow 0 has room
    // above, yet stays hidden until editing starts.
    spin->Activate(nullptr, 0);
    EXPECT_EQ(1.0f, spin->Arrow(0).m_colour.w);
}

TEST_F(SpinTest, ADecideListenerMayEndThePage) {
    auto* page = new Probe(m_scene);
    auto* spin = new CountingSpin(page, nullptr);
    ASSERT_EQ(0, spin->Setup(0, 9, 0));
    spin->SetParamByte(PhSpinParam::kEnterToEdit, 1);
    int fired = 0;
    // The listener runs inside the spin's own key handling and destroys its parent, so the spin is
    // destroyed while OnKeyEvent is still on the stack.
    m_board.Set(spin, PhSpinCallback::kDecide, [&](PhHandler*, PhEvent*) { ++fired; page->Destroy(); });
    spin->Activate(nullptr, 0);
    Press(spin, kSpinEnter);  // starts editing
    Press(spin, kSpinEnter);  // decides, and the page goes
    EXPECT_EQ(1, fired);
    EXPECT_TRUE(spin->IsDestroyed());
    // The destroyed box stays in memory until the frame collects it, so it can still be handed a
    // key here, but not after the frame.
    Press(spin, kSpinUp);
    Frame();
    EXPECT_EQ(nullptr, m_scene->FindDescendant(page, PhFind::kTarget));
}

// The item spin as the page builder makes it: items 0 and 1 land in the cells before the first
// announcement, later items only through onRollIn.
TEST_F(SpinTest, ItemCellsTakeTurnsAndRollByTheKey) {
    auto* spin = new PhItemSpin(m_scene, nullptr);
    EXPECT_EQ(-1, spin->Setup(0, 0));
    ASSERT_EQ(0, spin->Setup(5, 0));
    EXPECT_EQ(-1, spin->Setup(5, 0));
    const char16_t* items[] = {u"zero", u"one", u"two", u"three", u"four"};
    // The item index goes in the upper 16 bits of the second argument. Before the first
    // announcement there are two cells to fill, so items 2 to 4 are refused.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i <= 1 ? 0 : -1, spin->SetString(Str(items[i]), i << 16 | 8)) << i;
    auto text = [](PhLabelText* cell) {
        String16 s;
        cell->GetString(&s, 0);
        return std::u16string(s.Data(), static_cast<size_t>(s.Length()));
    };
    Frame();
    EXPECT_EQ(0, spin->FrontCell());
    EXPECT_EQ(u"zero", text(spin->Cell(0)));
    EXPECT_EQ(1.0f, spin->Cell(0)->Colour().w);
    EXPECT_EQ(0.0f, spin->Cell(1)->Colour().w);

    spin->Activate(nullptr, 0);
    Press(spin, kSpinDown);  // no wrap: nothing below item 0
    EXPECT_EQ(0, spin->Value());
    Press(spin, kSpinUp);
    Frames(2);  // the roll starts in the frame's update
    EXPECT_EQ(1, spin->FrontCell());
    EXPECT_EQ(u"one", text(spin->Cell(1)));
    // Up rolls the new item in from above, the old one out below, over 100 ms.
    const float inY = spin->Cell(1)->Position().y, outY = spin->Cell(0)->Position().y;
    EXPECT_GT(inY, 0.0f);
    EXPECT_LT(inY, 5.0f);
    EXPECT_LT(outY, 0.0f);
    // A roll of 100 ms takes about 6 frames, so 20 more bring the new item to rest at 0 and the
    // old one 5 below.
    Frames(20);
    EXPECT_NEAR(0.0f, spin->Cell(1)->Position().y, 0.01f);
    EXPECT_NEAR(-5.0f, spin->Cell(0)->Position().y, 0.01f);

    // Without a writer the reused cell still holds item 0; onRollIn writes the new item.
    Press(spin, kSpinUp);
    Frame();
    EXPECT_EQ(0, spin->FrontCell());
    EXPECT_EQ(u"zero", text(spin->Cell(0)));
    // Called during the frame with the new item as payload, when its cell has been chosen:
    // SetString then accepts an item above 1, here 3 into cell 1.
    m_board.Set(spin, PhSpinCallback::kRollIn, [&](PhHandler*, PhEvent* e) {
        EXPECT_EQ(0, spin->SetString(Str(items[e->m_payload[0]]), e->m_payload[0] << 16 | 8));
    });
    Press(spin, kSpinUp);
    Frame();
    EXPECT_EQ(u"three", text(spin->Cell(1)));

    const Vector4 size{60, 20, 0, 1};
    spin->SetSize(&size);
    spin->SetParamInt(PhSpinParam::kAnchor, 1);
    // PhItemSpin has a working LayoutCursor, so the anchor's effect on the cursor itself can be
    // read here, which the counting class above hides.
    Vector4 cursor;
    spin->Cursor()->GetParamVector(PrimParam::kPosition, &cursor);
    EXPECT_EQ(-20.0f, cursor.x);
    EXPECT_EQ(30.0f, spin->Arrow(0).m_position.x);
}

}  // namespace
