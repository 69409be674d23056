// The control thread against recording stand-ins of what it calls: which request is acted on,
// what waits, and that a held thread sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/TzoBridge.h"
#include "quillview/QuillView.h"
#include "support/ShellDriver.h"
#include "support/TestEnv.h"
#include "support/Watchdog.h"

QuillViewState* qv = nullptr;

namespace {

std::mutex s_actionLock;
std::vector<std::string> s_actions;

void Act(const std::string& action) {
    std::lock_guard guard(s_actionLock);
    s_actions.push_back(action);
}

std::vector<std::string> Actions() {
    std::lock_guard guard(s_actionLock);
    return s_actions;
}

}  // namespace

// What the control thread reaches of the rest of the viewer, recorded.
void QuillViewWaitSessionIdle() {}
const void* QuillViewFindInterface(const char*, Plugin** plugin) {
    if (plugin != nullptr) *plugin = nullptr;
    return nullptr;
}
void QuillViewVideoDone(int) {}
int QuillViewReturnToHost() {
    Act("ReturnToHost");
    return 0;
}
void QuillViewResumeHost(int mode) { Act("ResumeHost(" + std::to_string(mode) + ")"); }
void QuillViewCloseDialogOfKind(int kind) { Act("CloseDialog(" + std::to_string(kind) + ")"); }
void QuillViewCloseAuthDialog() { Act("CloseAuthDialog"); }
void QuillViewCloseMessage() { Act("CloseMessage"); }
void QuillViewReleaseEngine() { Act("ReleaseEngine"); }
int QuillViewSaveCookies() {
    Act("SaveCookies");
    return 0;
}
void QuillViewShellClientBusy(int busy) { Act("ShellClientBusy(" + std::to_string(busy) + ")"); }
void QuillViewSetNetwork(int on) { Act("SetNetwork(" + std::to_string(on) + ")"); }
void QuillViewUnloadModules(int mask) { Act("UnloadModules(" + std::to_string(mask) + ")"); }

namespace {

class ControlThreadTest : public ::testing::Test {
protected:
    // Also called again inside a test, to run a table of cases each on a fresh thread.
    void SetUp() override {
        TearDown();
        m_shell = std::make_unique<ShellDriver>();
        {
            std::lock_guard guard(s_actionLock);
            s_actions.clear();
        }
        TzoBridgeControl::Reset();
        qv = new QuillViewState;
        qv->promptState = PromptState::kNoPrompt;
        qv->suspendFlag = ThreadService::CreateEventFlag("test-suspend", ThreadService::kEventFlagMultipleWaiters, 1, nullptr);
        qv->prepareUnloadFlag =
            ThreadService::CreateEventFlag("test-prepare", ThreadService::kEventFlagMultipleWaiters, 0x3f, nullptr);
        qv->thread = new QorQuillViewThread;
        ASSERT_GE(qv->thread->Start(), 0);
    }

    void TearDown() override {
        if (qv == nullptr) return;
        delete qv->thread;  // null once a test has stopped it
        ThreadService::DeleteEventFlag(qv->suspendFlag);
        ThreadService::DeleteEventFlag(qv->prepareUnloadFlag);
        delete qv;
        qv = nullptr;
        m_shell.reset();
    }

    // Frames until the request word is empty again and something was done, or 30 seconds.
    std::vector<std::string> RunUntilActed() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(!Actions().empty() && qv->thread->Requests() == 0) && std::chrono::steady_clock::now() < deadline)
            m_shell->Frame();
        return Actions();
    }

    std::unique_ptr<ShellDriver> m_shell;
};

// Exactly one of 1, 2 and 8 is acted on, then 4; the whole word is cleared.
TEST_F(ControlThreadTest, RequestWordsAsATable) {
    struct Case {
        uint32_t bits;
        int engineState;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {1, 2, {"ReturnToHost"}},
        {2, 2, {"ResumeHost(3)"}},
        {8, 2, {"ReleaseEngine", "ReturnToHost"}},
        {1 | 8, 2, {"ReturnToHost"}},
        {2 | 8, 2, {"ResumeHost(3)"}},
        {4, 9, {"SaveCookies", "ShellClientBusy(0)"}},
        {4, 2, {"SetNetwork(0)", "SaveCookies", "UnloadModules(2)", "ShellClientBusy(0)"}},
        {1 | 4, 5, {"ReturnToHost", "SetNetwork(0)", "SaveCookies", "UnloadModules(2)", "ShellClientBusy(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " state " << c.engineState);
        SetUp();
        qv->engineState = c.engineState;
        QuillViewPostRequest(c.bits);
        EXPECT_EQ(RunUntilActed(), c.actions);
        EXPECT_EQ(qv->thread->Requests(), 0u);
        const auto bridge = TzoBridgeControl::TakeViewerCalls();
        EXPECT_EQ(bridge == std::vector<std::string>{"AckPowerSlot(2)"}, (c.bits & 4) != 0);
        EXPECT_EQ(qv->thread->Hold(), (c.bits & 3) == 0 && (c.bits & 8) != 0 ? 1 : 0);
        TearDown();
    }
}

// An unload waits until no load is in flight; a suspend until no video plug-in takes over.
TEST_F(ControlThreadTest, RequestsWaitForWhatIsInFlight) {
    struct Case {
        uint32_t bits;
        bool prepareFlag;
        uint32_t bit;
    };
    for (const Case c : {Case{8, true, 0x04}, Case{8, true, 0x10}, Case{4, false, 1}}) {
        SetUp();
        qv->engineState = EngineState::kReleased;
        const int flag = c.prepareFlag ? qv->prepareUnloadFlag : qv->suspendFlag;
        ThreadService::ClearEventFlag(flag, ~c.bit);
        QuillViewPostRequest(c.bits);
        m_shell->FramesUntil([] { return false; }, 20);
        EXPECT_TRUE(Actions().empty());
        ThreadService::SetEventFlag(flag, c.bit);
        EXPECT_FALSE(RunUntilActed().empty());
        TearDown();
    }
}

// While hold is set a posted request is not acted on and the thread sleeps; it runs once hold
// clears.
TEST_F(ControlThreadTest, HeldThreadWaitsWithoutSpinning) {
    QuillViewSetHold(1);
    const uint32_t before = qv->thread->Wakeups();
    QuillViewPostRequest(Request::kExit);
    m_shell->FramesUntil([] { return false; }, 30);
    EXPECT_TRUE(Actions().empty());
    EXPECT_LE(qv->thread->Wakeups() - before, 2u);
    QuillViewSetHold(0);
    EXPECT_EQ(RunUntilActed(), std::vector<std::string>{"ReturnToHost"});
}

// The module's stop joins the thread on the main thread. Held after its last quit check until
// the stop has begun, the thread then hands its work over and waits for a frame that only the
// join can give: the join serves it, and the cancelled hand-over does nothing.
TEST_F(ControlThreadTest, StopJoinsAThreadWaitingForTheFrame) {
    static std::atomic<bool> held;
    held = false;
    QorQuillViewThread::SetHandOverHook([](QorQuillViewThread* thread) {
        held = true;
        TestEnv::WaitFor([thread] { return thread->Quitting(); }, 10000);
    });
    m_shell->Frame();  // this thread serves the sync calls from now on
    qv->engineState = EngineState::kPageUp;
    QuillViewPostRequest(Request::kExit);
    ASSERT_TRUE(TestEnv::WaitFor([] { return held.load(); }));
    {
        Watchdog watchdog(30, "the control thread's stop");
        delete qv->thread;
        qv->thread = nullptr;
    }
    QorQuillViewThread::SetHandOverHook(nullptr);
    EXPECT_TRUE(Actions().empty());
}

// Ended ahead of the stop (as the viewer's exit does, off the main thread), the work it handed
// over is still done.
TEST_F(ControlThreadTest, EndServesTheHandOverInFlight) {
    static std::atomic<bool> held;
    held = false;
    QorQuillViewThread::SetHandOverHook([](QorQuillViewThread* thread) {
        held = true;
        TestEnv::WaitFor([thread] { return thread->Quitting(); }, 10000);
    });
    m_shell->Frame();
    qv->engineState = EngineState::kPageUp;
    QuillViewPostRequest(Request::kExit);
    ASSERT_TRUE(TestEnv::WaitFor([] { return held.load(); }));
    Watchdog watchdog(30, "the control thread's end");
    std::thread ender([] { qv->thread->End(); });
    m_shell->FramesUntil([] { return !Actions().empty(); }, 3000);
    ender.join();
    QorQuillViewThread::SetHandOverHook(nullptr);
    EXPECT_EQ(Actions(), std::vector<std::string>{"ReturnToHost"});
}

}  // namespace
