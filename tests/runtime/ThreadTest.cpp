#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "hux/Thread.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"
#include "support/Watchdog.h"

namespace {

// Taken by the static initialisers, before any test can set the block.
const SystemParam s_paramAtStart = *qorHuxGetSystemParam();

class CountingThread : public QorHuxThread {
public:
    CountingThread(const char* name) : QorHuxThread(40, 0x4000, name, 0) {}
    std::atomic<int> runs{0};
    std::atomic<int> runThread{0};

protected:
    void Run() override {
        runThread = ThreadService::GetThreadId();
        ++runs;
    }
};

const HostControl::ThreadCreation* FindCreation(const std::vector<HostControl::ThreadCreation>& log,
                                                int id) {
    for (const auto& creation : log) {
        if (creation.id == id) return &creation;
    }
    return nullptr;
}

TEST(QorHuxThread, RunsItsBodyOnItsOwnThread) {
    CountingThread thread("worker");
    ASSERT_GT(thread.ThreadId(), 0);
    EXPECT_EQ(thread.Start(), 0);
    EXPECT_GE(thread.Join(), 0);
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(thread.runThread.load(), thread.ThreadId());
}

// A thread that hands work to the main thread and waits for it.
class HandingThread : public QorHuxThread {
public:
    HandingThread() : QorHuxThread(40, 0x4000, "handing", 0) {}
    std::atomic<int> ranOn{0};
    std::atomic<int> result{0};

protected:
    void Run() override { result = qorHuxGlobalSyncCall.Call(RanOn, this); }

private:
    static int RanOn(void* self) {
        static_cast<HandingThread*>(self)->ranOn = ThreadService::GetThreadId();
        return 5;
    }
};

// Joined on the main thread, the thread may be waiting for that thread's next frame: the join
// serves the call (a plain wait would never end).
TEST(QorHuxThread, JoinOnTheMainThreadServesTheCallTheThreadWaitsIn) {
    qorHuxGlobalSyncCall.Process();  // this thread is the main thread from here
    HandingThread thread;
    Watchdog watchdog(30, "the join of a thread waiting for the main thread");
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_EQ(thread.result.load(), 5);
    EXPECT_EQ(thread.ranOn.load(), ThreadService::GetThreadId());
}

TEST(QorHuxThread, NullNameAndPlainBody) {
    QorHuxThread plain(50, 0x1000, nullptr, 0);  // the base body does nothing
    const auto log = HostControl::ThreadCreations();
    const auto* creation = FindCreation(log, plain.ThreadId());
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->name, "QorHuxThread");
    EXPECT_EQ(creation->priority, 50);
    EXPECT_EQ(creation->stackSize, 0x1000);
    ASSERT_EQ(plain.Start(), 0);
    EXPECT_EQ(plain.Join(), 0);  // exit status 0
}

TEST(QorHuxThread, FailedCreationKeepsTheError) {
    HostControl::FailThreadCreations(1);
    QorHuxThread thread(50, 0x1000, "doomed", 0);
    EXPECT_LT(thread.ThreadId(), 0);
    EXPECT_LT(thread.Start(), 0);
}

TEST(SystemParam, ZeroUntilSetThenCopied) {
    const SystemParam zero{};
    EXPECT_EQ(std::memcmp(&s_paramAtStart, &zero, sizeof zero), 0);
    const SystemParam saved = *qorHuxGetSystemParam();
    const SystemParam param{0, 0, 5, 0x4000, 66, 16, nullptr, nullptr};
    EXPECT_EQ(qorHuxSetSystemParam(&param), 0);
    EXPECT_EQ(qorHuxGetSystemParam()->defaultStackSize, 0x4000);
    EXPECT_EQ(qorHuxGetSystemParam()->jobBasePriority, 66);
    qorHuxSetSystemParam(&saved);
}

}  // namespace
