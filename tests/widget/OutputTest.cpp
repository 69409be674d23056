// Output changes through frames: the notifications the planes get, the hold count, dropped and
// refused requests, the bridge calls in order, the VRAM size answer and the display field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hux/DisplaySurface.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "huxhost/shell/TzoBridge.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhSystem.h"

namespace {

using Calls = std::vector<std::string>;

// Requests output changes, runs frames and checks two logs: the notifications a listener received
// and the bridge calls made. A request only marks a change as pending. The next frame asks the
// bridge about TV output and, for a new mode, sends 402 directly; unless held, it then switches
// and queues 401 for the frame after. TakeSeen and TakeOutputCalls empty their logs, so each check
// covers what came since the last take. kHandOver is the run of calls that ends a change while
// variant and options are at their defaults.
const Calls kHandOver = {"SetOutputOption(0)", "EnableOutput(1)", "SetOutputFormat(1, 0, 3)"};

Calls Join(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OutputTest : public ::testing::Test {
protected:
    // Each event is logged as its hex code and four payload numbers: new mode, new variant, old
    // mode, old variant. The frame and the take at the end clear away the start-up calls, so a
    // test begins with an empty call log.
    void SetUp() override {
        m_scene = new PhScene;
        m_board.Set(m_scene, 0x20000, [this](PhHandler*, PhEvent* event) {
            m_seen.push_back(ListenerBoard::Hex(event->Code()) + " " + std::to_string(event->m_payload[0]) + " " +
                             std::to_string(event->m_payload[1]) + " " + std::to_string(event->m_payload[2]) + " " +
                             std::to_string(event->m_payload[3]));
        });
        m_driver.Frame();  // the scene joins the draw snapshot
        TzoBridgeControl::TakeOutputCalls();
    }
    // The scene goes while the whole fixture still exists: the handler writes to m_seen, which as
    // the last member would be the first destroyed.
    void TearDown() override {
        m_scene->Destroy();
        m_driver.Frame();
    }

    std::vector<std::string> TakeSeen() { return std::exchange(m_seen, {}); }

    FrameDriver m_driver;
    PhScene* m_scene = nullptr;
    ListenerBoard m_board;
    std::vector<std::string> m_seen;
};

}  // namespace

TEST_F(OutputTest, HeldChangeNotifiesOnceThenSwitchesAndQueuesTheSecondNotification) {
    EXPECT_EQ(PhSystem::SetOutputMode(1), 1);
    EXPECT_EQ(PhSystem::SetOutputMode(1), 0);  // one change, not two
    // A hold stops the switch but not the notice: 402 goes out once, the mode stays 0 and the
    // change stays pending.
    PhSystem::HoldOutputChange();
    m_driver.Frame();
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"402 1 1 0 1"});  // at once, inside Present
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(), Calls{"QueryTvOut()"});
    EXPECT_EQ(qorHuxPhiOutputMode, 0);
    EXPECT_TRUE(PhSystem::OutputChangePending());

    m_driver.Frame();  // still held: no second notification
    EXPECT_TRUE(TakeSeen().empty());
    PhSystem::ReleaseOutputChange();
    // One release more than there were holds: the count stops at 0 instead of going negative.
    PhSystem::ReleaseOutputChange();
    EXPECT_EQ(PhSystem::OutputHoldCount(), 0);
    TzoBridgeControl::TakeOutputCalls();

    m_driver.Frame();
    EXPECT_TRUE(TakeSeen().empty());  // the second notification is queued
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(),
              Join({"QueryTvOut()", "SetOutputKind(0)", "SetOutputMode(465, 720, 503)"}, kHandOver));
    EXPECT_EQ(qorHuxPhiOutputMode, 1);
    EXPECT_FALSE(PhSystem::OutputChangePending());
    const Surface* main = qorHuxPhiGetMainSurface()->Get();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Width(), 720);
    EXPECT_EQ(main->Height(), 503);

    m_driver.Frame();
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"401 1 1 0 1"});
    EXPECT_TRUE(TzoBridgeControl::TakeOutputCalls().empty());

    // The second interlaced row with a variant: its own kind and the variant's format code.
    PhSystem::SetOutputMode(3);
    PhSystem::SetOutputVariant(0);
    m_driver.Frame();
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(),
              (Calls{"QueryTvOut()", "SetOutputKind(2)", "SetOutputMode(465, 720, 503)", "SetOutputOption(0)",
                     "EnableOutput(1)", "SetOutputFormat(2, 0, 3)"}));
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"402 3 0 1 1"});
    m_driver.Frame();
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"401 3 0 1 1"});
    EXPECT_EQ(qorHuxPhiOutputVariant, 0);
}

TEST_F(OutputTest, BackToTheCurrentModeOnlyHandsTheValuesOver) {
    PhSystem::SetOutputMode(2);
    // Asking for mode 0 again cancels the switch to 2, yet a request stays pending: the frame
    // still queries and hands the options over, without notifying or rebuilding the surface.
    PhSystem::SetOutputMode(0);
    const Surface* main = qorHuxPhiGetMainSurface()->Get();
    m_driver.Frame();
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(), Join({"QueryTvOut()"}, kHandOver));
    EXPECT_EQ(qorHuxPhiGetMainSurface()->Get(), main);  // not rebuilt
    m_driver.Frame();
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(OutputTest, DroppedChangeIsForgottenSoALaterOptionChangeKeepsTheMode) {
    TzoBridgeControl::SetTvOutAnswer(0);
    PhSystem::SetOutputMode(2);
    m_driver.Frame();
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(), Calls{"QueryTvOut()"});
    EXPECT_FALSE(PhSystem::OutputChangePending());

    TzoBridgeControl::SetTvOutAnswer(1);
    // If the dropped mode 2 lingered, these option changes would carry it along. Both go out in
    // one hand-over: 5 as the option, 4 and 6 as the last two format arguments.
    EXPECT_EQ(PhSystem::SetOutputOption(5), 1);
    EXPECT_EQ(PhSystem::SetOutputOptionPair(4, 6), 1);
    EXPECT_EQ(PhSystem::SetOutputOptionPair(4, 6), 0);
    m_driver.Frames(2);
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_EQ(qorHuxPhiOutputMode, 0);
    EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(),
              (Calls{"QueryTvOut()", "SetOutputOption(5)", "EnableOutput(1)", "SetOutputFormat(1, 4, 6)"}));
    // The dropped mode can be asked for again.
    EXPECT_EQ(PhSystem::SetOutputMode(2), 1);
}

TEST_F(OutputTest, ModesAndVariantsOutsideTheTableAreRefused) {
    // Mode 4 and variant 3 lie just past the table. A refused value leaves nothing pending, so the
    // frame doesn't even query TV output.
    for (int32_t mode : {-1, 4, 0x7fffffff}) EXPECT_EQ(PhSystem::SetOutputMode(mode), -1) << mode;
    for (int32_t variant : {-1, 3}) EXPECT_EQ(PhSystem::SetOutputVariant(variant), -1) << variant;
    EXPECT_FALSE(PhSystem::OutputChangePending());
    m_driver.Frame();
    EXPECT_TRUE(TzoBridgeControl::TakeOutputCalls().empty());
}

TEST_F(OutputTest, QueriesAskTheBridge) {
    struct Case {
        int vram;
        int32_t size;
        Calls calls;
    } cases[] = {
        // The bridge's grant switches the engine to 4 MB, which the query then reports.
        {0x400000, 0x400000, {"QueryVram()", "SetVramSize(4194304, 2097152)"}},
        {0x200000, 0x200000, {"QueryVram()"}},
        {0x800000, 0x200000, {"QueryVram()"}},
    };
    for (const Case& c : cases) {
        // The first case leaves the engine at 4 MB, so each case starts again from 2 MB. An answer
        // of 8 MB is not taken up: the size stays 0x200000 and no SetVramSize call follows.
        ASSERT_EQ(0, qorGeEdramSetSize(0x200000));
        TzoBridgeControl::SetVramAnswer(c.vram);
        EXPECT_EQ(qorHuxPhiQueryVramSize(), c.size) << c.vram;
        EXPECT_EQ(TzoBridgeControl::TakeOutputCalls(), c.calls) << c.vram;
    }
    TzoBridgeControl::SetOutputInfoAnswer(7);
    EXPECT_EQ(PhSystem::QueryOutput(), 7);
}

TEST_F(OutputTest, DisplayFieldComesOnlyFromTheInterlacedSurface) {
    PhSystem::SetCurrentSurface(*qorHuxPhiGetMainSurface());
    EXPECT_EQ(qorHuxPhiGetDisplayField(), 0);  // LCD

    PhSystem::SetOutputMode(1);
    m_driver.Frame();
    // Fetched after the frame, because the switch replaces the main surface. The cast below relies
    // on mode 1 having built an interlaced one.
    const SurfaceRef interlaced = *qorHuxPhiGetMainSurface();
    PhSystem::SetCurrentSurface(interlaced);
    m_driver.Frame();  // one field step: the second field is up
    // With the clock stopped, no vblank can step the field between the two reads; it is started
    // again before the next frame.
    InterruptService::StopVblankClock();
    EXPECT_TRUE(static_cast<InterlacedDisplaySurface*>(interlaced.Get())->SecondStep());
    EXPECT_EQ(qorHuxPhiGetDisplayField(), 1);
    // Any other current surface has no field byte to read.
    const SurfaceRef other(new QorVblankSync());
    PhSystem::SetCurrentSurface(other);
    EXPECT_EQ(qorHuxPhiGetDisplayField(), 0);
    PhSystem::SetCurrentSurface(SurfaceRef());
    EXPECT_EQ(qorHuxPhiGetDisplayField(), 0);
    InterruptService::StartVblankClock(2000.0);

    PhSystem::SetOutputMode(2);  // progressive TV
    m_driver.Frame();
    PhSystem::SetCurrentSurface(*qorHuxPhiGetMainSurface());
    m_driver.Frame();
    EXPECT_EQ(qorHuxPhiGetDisplayField(), 0);
    // TearDown leaves the current surface alone, so the test lets go of it here.
    PhSystem::SetCurrentSurface(SurfaceRef());
}
