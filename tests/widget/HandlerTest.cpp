// Handlers: routing by category, listeners and the consumption rules, re-entrant walks, and
// the animation records and their pump.
#include <gtest/gtest.h>

#include "hux/Widget.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhSystem.h"

int Probe::s_live = 0;

using namespace PhEventBits;

namespace {

PhEvent Pending(uint32_t code, uint32_t parameter = 0) {
    return PhEvent(code, kInput | kPending, parameter, 0, 0, 0, 0);
}

uint32_t StateOf(const PhEvent& event) { return event.m_code & kStateMask; }

class HandlerTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete m_widget;
        qorHuxPhiPumpAnimations();  // nothing may be left in the running list
        EXPECT_EQ(Probe::s_live, 0);
    }
    Probe* m_widget = new Probe(nullptr);
    ListenerBoard m_board;
};

}  // namespace

TEST_F(HandlerTest, FiredEventIsConsumedByExactListenersOnly) {
    enum Listen { kNone, kExact, kExactPassing, kQuietA, kQuietB, kRemovedExact };
    struct Case {
        Listen listen;
        uint32_t state;
        int calls;
    } cases[] = {
        {kNone, kPending, 0},         {kExact, kConsumed, 1},  {kExactPassing, kPending, 1},
        {kQuietA, kPending, 1},       {kQuietB, kPending, 1},  {kRemovedExact, kConsumed, 0},
    };
    for (const Case& c : cases) {
        Probe widget(nullptr);
        int calls = 0;
        uint32_t seenParameter = 0;
        auto count = [&](PhHandler*, PhEvent* copy) {
            ++calls;
            seenParameter = copy->m_parameter;
            if (c.listen == kExactPassing) copy->SetState(kPassedOn);
        };
        switch (c.listen) {
        case kNone: break;
        case kExact:
        case kExactPassing: m_board.Set(&widget, 0x80001, count); break;
        case kQuietA: m_board.Set(&widget, 0x180001, count); break;
        case kQuietB: m_board.Set(&widget, 0x280001, count); break;
        case kRemovedExact:
            m_board.Set(&widget, 0x80001, count);
            EXPECT_EQ(widget.SetCallback(0x80001, nullptr, nullptr), 0);
            break;
        }
        PhEvent event = Pending(0x200, 0x1234);
        EXPECT_EQ(widget.FireCallback(0x80001, &event), 0);
        EXPECT_EQ(StateOf(event), c.state) << c.listen;
        EXPECT_EQ(calls, c.calls) << c.listen;
        if (calls > 0) {
            EXPECT_EQ(seenParameter, 0x1234u);
        }
    }
}

TEST_F(HandlerTest, HandleEventRoutesByCategoryAndMarksTheEvent) {
    struct Case {
        uint32_t code;
        uint32_t listenId;  // 0: none
        bool listenerPasses;
        int result;
        uint32_t state;
    } cases[] = {
        {0x11, 0, false, 1, kPassedOn},          // key handling passes a key on
        {0x11, 0x10001, false, 1, kConsumed},    // unless a listener takes it
        {0x11, 0x10001, true, 1, kPassedOn},
        {0x12, 0x10002, false, 1, kConsumed},
        {0x21, 0x10006, false, 1, kConsumed},
        {0x101, 0x20008, true, 1, kConsumed},    // state events are consumed anyway
        {0x200, 0x2000E, true, 1, kConsumed},
        {0x401, 0x20000, true, 1, kConsumed},
        {0x40, 0, false, -1, kConsumed},          // a category the widget does not accept
        {0x30, 0, false, -1, kConsumed},          // several categories at once
    };
    for (const Case& c : cases) {
        Probe widget(nullptr, 0x7B0);
        int calls = 0;
        if (c.listenId != 0) {
            m_board.Set(&widget, c.listenId, [&](PhHandler*, PhEvent* copy) {
                ++calls;
                if (c.listenerPasses) copy->SetState(kPassedOn);
            });
        }
        PhEvent event = Pending(c.code);
        EXPECT_EQ(widget.HandleEvent(&event), c.result) << std::hex << c.code;
        EXPECT_EQ(StateOf(event), c.state) << std::hex << c.code;
        EXPECT_EQ(calls, c.listenId != 0 ? 1 : 0) << std::hex << c.code;
        // A consumed event is ignored.
        EXPECT_EQ(widget.HandleEvent(&event), event.Is(kConsumed) ? 0 : c.result);
    }
    EXPECT_EQ(m_widget->HandleEvent(nullptr), -1);
}

TEST_F(HandlerTest, RegistrationReplacesMarksAndPurges) {
    EXPECT_EQ(m_board.Log(m_widget, 0x20001, "first"), 0);
    EXPECT_EQ(m_board.Log(m_widget, 0x20001, "second"), 1);
    EXPECT_EQ(m_widget->HasCallback(0x20001), 1);
    EXPECT_EQ(m_widget->ListenersOf(0x20001)->Count(), 2);  // the first is marked, not erased
    PhEvent event = Pending(0x81);
    m_widget->FireCallback(0x20001, &event);
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"second:20001"});
    m_widget->Update();  // purges
    EXPECT_EQ(m_widget->ListenersOf(0x20001)->Count(), 1);
    EXPECT_EQ(m_widget->SetCallback(0x20001, nullptr, nullptr), 0);
    EXPECT_EQ(m_widget->HasCallback(0x20001), 1);  // until purged
    m_widget->Update();
    EXPECT_EQ(m_widget->HasCallback(0x20001), 0);
    // Ids without class.
    EXPECT_EQ(m_widget->SetCallback(0x1234, &NoOpListener, nullptr), -1);
    EXPECT_EQ(m_widget->HasCallback(0x1234), 0);
    EXPECT_EQ(m_widget->FireCallback(0x1234, &event), -1);
}

TEST_F(HandlerTest, OnlyWidgetsFireAndDestroyedOnesDoNot) {
    PhDispatcher dispatcher;
    dispatcher.SetCallback(0x80001, &NoOpListener, nullptr);
    PhEvent event = Pending(0x200);
    EXPECT_EQ(dispatcher.FireCallback(0x80001, &event), -5);
    m_board.Log(m_widget, 0x80001, "w");
    m_widget->Destroy();
    EXPECT_EQ(m_widget->FireCallback(0x80001, &event), -1);
    EXPECT_TRUE(m_board.Seen().empty());
    EXPECT_EQ(StateOf(event), kPending);
}

TEST_F(HandlerTest, StateEventsFireOnChangeOnly) {
    m_board.Log(m_widget, 0x20008, "current");
    m_board.Log(m_widget, 0x20009, "left");
    for (uint32_t code : {0x101u, 0x101u, 0x102u, 0x102u, 0x101u}) {
        PhEvent event = Pending(code);
        m_widget->HandleEvent(&event);
    }
    EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"current:20008", "left:20009", "current:20008"}));
}

// Listeners that change the handler while it walks them.
TEST_F(HandlerTest, ListenersMayAddRemoveAndFireAgainDuringAWalk) {
    auto& seen = m_board.Seen();
    m_board.Set(m_widget, 0x80001, [&](PhHandler* h, PhEvent*) {
        seen.push_back("outer");
        // Added now: not called in this fire, in place for the next.
        m_board.Log(h, 0x80001 | 0x100000, "added");
        // Removed now: skipped by this walk.
        h->SetCallback(0x80002, nullptr, nullptr);
        // A nested fire on the same handler walks only what it found and must not merge the
        // pending record into the vector the outer walk is on.
        PhEvent inner = Pending(0x200);
        h->FireCallback(0x80003, &inner);
        m_board.Log(h, 0x80003, "late");
    });
    m_board.Log(m_widget, 0x80002, "removed");
    m_board.Set(m_widget, 0x80003, [&](PhHandler* h, PhEvent*) {
        seen.push_back("inner");
        m_board.Log(h, 0x80002 | 0x200000, "from-inner");
    });
    PhEvent event = Pending(0x200);
    m_widget->FireCallback(0x80001, &event);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
    seen.clear();
    // The removed listener is skipped; the one the nested walk added is in place.
    m_widget->FireCallback(0x80002, &event);
    EXPECT_EQ(seen, std::vector<std::string>{"from-inner:280002"});
    seen.clear();
    PhEvent again = Pending(0x200);
    m_widget->FireCallback(0x80001, &again);
    // The outer listener replaced "added" before the walk reached it.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "late:80003"}));
}

TEST_F(HandlerTest, ListenerThatDestroysItsWidgetStopsTheWalk) {
    Probe* parent = new Probe(nullptr);
    Probe* child = new Probe(parent);
    m_board.Set(child, 0x80001, [&](PhHandler*, PhEvent*) { parent->Destroy(); });
    m_board.Log(child, 0x80001 | 0x100000, "after");
    m_board.Log(child, 0x2000B, "destroyed");
    PhEvent event = Pending(0x200);
    EXPECT_EQ(child->FireCallback(0x80001, &event), 0);
    EXPECT_TRUE(child->IsDestroyed());
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"destroyed:2000b"});
    EXPECT_TRUE(parent->CollectDestroyed());
    EXPECT_EQ(Probe::s_live, 1);
}

// ---- animations

namespace {

struct AnimLog {
    std::vector<std::pair<uint32_t, float>> calls;
    std::function<void(PhHandler*, AnimValue*, uint32_t)> action;
};

int Record(PhHandler* handler, AnimValue* value, uint32_t id, void* user) {
    auto* log = static_cast<AnimLog*>(user);
    log->calls.emplace_back(id, value->m_value);
    if (log->action) log->action(handler, value, id);
    // The interpolator must still be readable after the action (ASan checks).
    return value->m_state;
}

}  // namespace

TEST_F(HandlerTest, PropertyAnimationsCallBackEverySubFrameTimersOnce) {
    AnimLog property, timer;
    EXPECT_EQ(m_widget->StartAnimation(0x1000001, AnimType::kLinear, Record, &property, 50.0f, 0.0f), 0);
    EXPECT_EQ(m_widget->StartAnimation(0x7, AnimType::kLinear, Record, &timer, 50.0f, 0.0f), 0);
    for (int i = 0; i < 5; ++i) qorHuxPhiPumpAnimations();
    ASSERT_EQ(property.calls.size(), 3u);  // 1/3, 2/3, 1; then removed
    EXPECT_NEAR(property.calls[0].second, 1.0f / 3.0f, 1e-4f);
    EXPECT_EQ(property.calls[2].second, 1.0f);
    ASSERT_EQ(timer.calls.size(), 1u);
    EXPECT_EQ(m_widget->IsAnimating(0x1000001), 0);
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

TEST_F(HandlerTest, StartingARunningIdReplacesItAndRotationFormsShareOne) {
    AnimLog a, b;
    m_widget->StartAnimation(0x1000006, AnimType::kLinear, Record, &a, 500.0f, 0.0f);
    m_widget->StartAnimation(0x1000007, AnimType::kLinear, Record, &b, 500.0f, 0.0f);
    EXPECT_EQ(m_widget->AnimationCount(), 1);
    EXPECT_EQ(m_widget->IsAnimating(0x1000006), 1);
    qorHuxPhiPumpAnimations();
    EXPECT_TRUE(a.calls.empty());
    EXPECT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(m_widget->StopAnimation(0x1000006), 1);
    EXPECT_EQ(m_widget->StopAnimation(0x1000006), 0);
}

TEST_F(HandlerTest, SuspendedAnimationsNeitherStartStopNorRun) {
    AnimLog log;
    m_widget->StartAnimation(0x1000001, AnimType::kLinear, Record, &log, 500.0f, 0.0f);
    EXPECT_EQ(m_widget->SuspendAnimations(), 0);
    EXPECT_EQ(m_widget->SuspendAnimations(), 1);
    EXPECT_EQ(m_widget->StartAnimation(0x1000002, AnimType::kLinear, Record, &log, 500.0f, 0.0f), -1);
    EXPECT_EQ(m_widget->StopAnimation(0x1000001), 0);
    EXPECT_EQ(m_widget->IsAnimating(0x1000001), 1);
    qorHuxPhiPumpAnimations();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(m_widget->ResumeAnimations(), 0);
    EXPECT_EQ(m_widget->ResumeAnimations(), 1);
    qorHuxPhiPumpAnimations();
    EXPECT_EQ(log.calls.size(), 1u);
}

// Callbacks that stop, restart or stop their neighbours, and handlers that leave the pump.
TEST_F(HandlerTest, CallbacksMayStopOrRestartTheirOwnAndOtherAnimations) {
    AnimLog self, next, last;
    // Newest first: the walk meets 3, then 2, then 1.
    m_widget->StartAnimation(0x1000001, AnimType::kLinear, Record, &last, 500.0f, 0.0f);
    m_widget->StartAnimation(0x1000002, AnimType::kLinear, Record, &next, 500.0f, 0.0f);
    m_widget->StartAnimation(0x1000003, AnimType::kLinear, Record, &self, 500.0f, 0.0f);
    int round = 0;
    self.action = [&](PhHandler* h, AnimValue* value, uint32_t id) {
        if (round == 0) {
            h->StopAnimation(id);  // its own record: freed after this returns
            EXPECT_EQ(h->IsAnimating(id), 0);
            EXPECT_GE(value->m_value, 0.0f);
            h->StartAnimation(id, AnimType::kLinear, Record, &self, 500.0f, 0.0f);  // restart
        }
    };
    next.action = [&](PhHandler* h, AnimValue*, uint32_t id) {
        if (round == 1) h->StopAnimation(id);  // the record under the cursor, then the next runs
    };
    qorHuxPhiPumpAnimations();
    EXPECT_EQ(self.calls.size(), 1u);
    EXPECT_EQ(next.calls.size(), 1u);
    EXPECT_EQ(last.calls.size(), 1u);
    round = 1;
    qorHuxPhiPumpAnimations();
    EXPECT_EQ(self.calls.size(), 2u);
    EXPECT_NEAR(self.calls[1].second, 1.0f / 30.0f, 1e-4f);  // the restarted one
    EXPECT_EQ(next.calls.size(), 2u);
    EXPECT_EQ(last.calls.size(), 2u);  // not skipped
    EXPECT_EQ(m_widget->IsAnimating(0x1000002), 0);
    EXPECT_EQ(m_widget->AnimationCount(), 2);
}

// In the first handler's callback the second handler's interpolator has already advanced in
// the same pump: one frame's callbacks all see that frame's values.
TEST_F(HandlerTest, PumpAdvancesEveryHandlerBeforeAnyCallback) {
    Probe other(nullptr);
    AnimLog mine, theirs;
    m_widget->StartAnimation(0x1000001, AnimType::kLinear, Record, &mine, 500.0f, 0.0f);
    other.StartAnimation(0x1000001, AnimType::kLinear, Record, &theirs, 500.0f, 0.0f);
    AnimValue* theirValue = nullptr;
    std::vector<float> seen;
    theirs.action = [&](PhHandler*, AnimValue* value, uint32_t) { theirValue = value; };
    mine.action = [&](PhHandler*, AnimValue*, uint32_t) {
        if (theirValue != nullptr) seen.push_back(theirValue->m_value);
    };
    for (int frame = 0; frame < 3; ++frame) qorHuxPhiPumpAnimations();
    ASSERT_EQ(3u, theirs.calls.size());  // the first handler's callbacks run first
    ASSERT_EQ(2u, seen.size());
    EXPECT_NEAR(2.0f / 30.0f, seen[0], 1e-4f);
    EXPECT_NEAR(3.0f / 30.0f, seen[1], 1e-4f);
    other.StopAnimation(0x1000001);
}

TEST_F(HandlerTest, PumpAdvancesEveryHandlerBeforeAnyCallbackAndSurvivesLeavers) {
    Probe other(nullptr);
    AnimLog mine, theirs;
    m_widget->StartAnimation(0x1000001, AnimType::kLinear, Record, &mine, 500.0f, 0.0f);
    other.StartAnimation(0x1000001, AnimType::kLinear, Record, &theirs, 500.0f, 0.0f);
    // The first handler's callback stops the second's only animation: it leaves the running
    // list while the pump's cursor points at it.
    mine.action = [&](PhHandler*, AnimValue*, uint32_t) {
        EXPECT_NEAR(other.IsAnimating(0x1000001) ? 1.0f / 30.0f : 0.0f, 1.0f / 30.0f, 1e-4f);
        other.StopAnimation(0x1000001);
    };
    qorHuxPhiPumpAnimations();
    EXPECT_EQ(mine.calls.size(), 1u);
    EXPECT_TRUE(theirs.calls.empty());
    // A destroyed handler's callbacks stop.
    m_widget->Destroy();
    qorHuxPhiPumpAnimations();
    EXPECT_EQ(mine.calls.size(), 1u);
}
