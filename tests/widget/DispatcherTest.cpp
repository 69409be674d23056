// Dispatchers: the current child, focusable children by direction, and the capture mask.
#include <gtest/gtest.h>

#include "hux/Widget.h"
#include "tests/widget/WidgetProbe.h"

using namespace PhEventBits;

namespace {

// The state bits make it an input event that is still pending; tests vary only the key. The
// listeners below see its delivery as id 0x10001.
PhEvent KeyDown(uint32_t key) { return PhEvent(0x11, kInput | kPending, key, 0, 0, 0, 0); }

class DispatcherTest : public ::testing::Test {
protected:
    // Children are created with plain new and mostly never deleted by the tests, so a live count
    // of zero shows that the parent took them with it. Probes on the stack are already gone, since
    // the test body has ended.
    void TearDown() override {
        delete m_parent;
        EXPECT_EQ(Probe::s_live, 0);
    }
    Probe* m_parent = new Probe(nullptr, 0, "parent");
    ListenerBoard m_board;
};

}  // namespace

TEST_F(DispatcherTest, FindFocusableWalksTheFocusOrderAndWraps) {
    // Creation order is the focus order a, b, c, and flag 0x80 is what makes a child focusable.
    Probe* a = new Probe(m_parent, 0x80, "a");
    Probe* b = new Probe(m_parent, 0, "b");  // not focusable itself
    Probe* c = new Probe(m_parent, 0x80, "c");
    // It has no parent, so it is in no focus order of m_parent and a walk from it finds nothing.
    Probe stranger(nullptr);
    // With only a and c eligible, each is the other's neighbour both ways round, so the rows
    // starting there test skipping b and wrapping. The rows starting at b tell the directions
    // apart: 2 goes forward to c, 1 goes back to a.
    struct Case {
        PhWidget* from;
        int direction;
        PhWidget* expected;
    } cases[] = {
        {nullptr, 0, a}, {a, 2, c}, {c, 2, a}, {a, 4, c}, {a, 1, c}, {c, 3, a}, {b, 2, c}, {b, 1, a},
        {&stranger, 2, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(m_parent->FindFocusable(k.from, k.direction), k.expected)
            << (k.from ? k.from->Name().Data() : "none") << " " << k.direction;
    }
    // A child with a focusable grandchild is eligible.
    new Probe(b, 0x80, "grandchild");
    // The same call gave c in the table; now the walk stops one child earlier.
    EXPECT_EQ(m_parent->FindFocusable(a, 2), b);
    // Alone, the starting child is found again, eligible or not.
    b->Destroy();
    c->Destroy();
    for (int direction : {1, 2, 3, 4, 0}) EXPECT_EQ(m_parent->FindFocusable(a, direction), a);
    a->Destroy();
    // A destroyed child still serves as a starting point until it is collected, but a walk without
    // a start no longer finds it.
    EXPECT_EQ(m_parent->FindFocusable(a, 2), a);
    EXPECT_EQ(m_parent->FindFocusable(nullptr, 2), nullptr);
    m_parent->CollectDestroyed();
    EXPECT_EQ(m_parent->GetFocusChildCount(), 0);
    EXPECT_EQ(m_parent->FindFocusable(nullptr, 0), nullptr);
}

TEST_F(DispatcherTest, FirstEventPicksTheCurrentChildBeforeItIsPassedOn) {
    // This child comes first in order but has only 0x100; the next adds 0x80 and 0x10. The first
    // event must therefore pass over it.
    Probe* plain = new Probe(m_parent, 0x100, "plain");
    Probe* child = new Probe(m_parent, 0x190, "child");
    m_board.Log(plain, 0x20008, "plain");
    m_board.Log(child, 0x20008, "child");
    m_board.Log(child, 0x10001, "child");
    PhEvent event = KeyDown(0x1A);
    m_parent->DispatchEvent(&event);
    // The notice of becoming current, 0x20008, arrives before the input event that caused the
    // choice.
    EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"child:20008", "child:10001"}));
    EXPECT_EQ(m_parent->CurrentChild(), child);
    EXPECT_TRUE(child->m_state & PhHandlerState::kCurrent);
    // Switching tells both; a child outside the focus order is refused.
    m_board.Log(child, 0x20009, "child");
    // An explicit call accepts the child that the automatic choice passed over.
    EXPECT_EQ(m_parent->SetCurrentChild(plain), 1);
    EXPECT_EQ(m_board.Seen().back(), "plain:20008");
    // Index 2 follows the two earlier entries, so the old child hears 0x20009 before the new one
    // hears 0x20008.
    EXPECT_EQ(m_board.Seen()[2], "child:20009");
    EXPECT_EQ(m_parent->SetCurrentChild(plain), 1);
    EXPECT_EQ(m_parent->SetCurrentChild(nullptr), 0);
    Probe stranger(nullptr);
    EXPECT_EQ(m_parent->SetCurrentChild(&stranger), 0);
    // Leaving the focus order clears the current child.
    delete plain;
    EXPECT_EQ(m_parent->CurrentChild(), nullptr);
    EXPECT_EQ(m_parent->DispatchEvent(nullptr), -1);
}

TEST_F(DispatcherTest, CaptureMaskWithholdsCategoriesFromTheDispatcherAndWithBlockFromItsChild) {
    struct Case {
        uint32_t mask;
        uint8_t block;
        bool childSees;
        bool parentSees;
        int result;
    } cases[] = {
        {0, 0, true, true, 1},
        {0x10, 0, true, false, 1},  // the child's result
        {0x10, 1, false, false, 0},
        {0x20, 1, true, true, 1},   // another category passes
    };
    // The parent was created with no flags, so it needs this category bit to receive input events
    // itself; otherwise the parentSees rows could not hold.
    m_parent->m_categories |= 0x10;
    Probe* child = new Probe(m_parent, 0x10, "child");
    ASSERT_EQ(m_parent->SetCurrentChild(child), 1);
    bool childSaw = false, parentSaw = false;
    m_board.Set(child, 0x10001, [&](PhHandler*, PhEvent* copy) {
        childSaw = true;
        copy->SetState(kPassedOn);  // let the parent see it too
    });
    m_board.Set(m_parent, 0x10001, [&](PhHandler*, PhEvent*) { parentSaw = true; });
    for (const Case& c : cases) {
        childSaw = parentSaw = false;
        // Each call replaces the mask of the row before, and no Update runs in this loop, so only
        // the row's own values decide.
        m_parent->SetCaptureMask(c.mask, c.block, 0.0f);
        PhEvent event = KeyDown(0x1A);
        EXPECT_EQ(m_parent->DispatchEvent(&event), c.result) << std::hex << c.mask;
        EXPECT_EQ(childSaw, c.childSees) << std::hex << c.mask << " block " << int(c.block);
        EXPECT_EQ(parentSaw, c.parentSees) << std::hex << c.mask << " block " << int(c.block);
    }
    // A focused dispatcher keeps events to itself.
    m_parent->SetCaptureMask(0, 0, 0.0f);
    // The child is still current and the mask is now clear, so only the focus flag can keep the
    // event from it.
    m_parent->m_state |= PhHandlerState::kFocused;
    childSaw = parentSaw = false;
    PhEvent event = KeyDown(0x1A);
    m_parent->DispatchEvent(&event);
    EXPECT_FALSE(childSaw);
    EXPECT_TRUE(parentSaw);
}

TEST_F(DispatcherTest, CaptureFadeOfHalfASecondEndsAfterThirtyUpdates) {
    EXPECT_EQ(m_parent->SetCaptureMask(0x10, 1, 500.0f), 0u);
    for (int i = 0; i < 29; ++i) m_parent->Update();
    // Bit 16 carries the block flag above the category mask: 1 << 16 | 0x10 gives 0x10010. 500 ms
    // at 60 updates a second is 30 updates, so after 29 the mask still holds.
    EXPECT_EQ(m_parent->CaptureMask(), 0x10010u);
    m_parent->Update();
    EXPECT_EQ(m_parent->CaptureMask(), 0u);
    // A new call replaces a running fade.
    m_parent->SetCaptureMask(0x20, 0, 500.0f);
    for (int i = 0; i < 20; ++i) m_parent->Update();
    // The return value is the mask being replaced. Twenty updates of the old fade have passed; had
    // its count carried over, the new mask would end after 10 more instead of 30.
    EXPECT_EQ(m_parent->SetCaptureMask(0x40, 0, 500.0f), 0x20u);
    for (int i = 0; i < 29; ++i) m_parent->Update();
    EXPECT_EQ(m_parent->CaptureMask(), 0x40u);
    m_parent->Update();
    EXPECT_EQ(m_parent->CaptureMask(), 0u);
}
