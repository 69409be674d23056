#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "huxhost/HostControl.h"
#include "huxhost/ThreadService.h"

TEST(Dispatch, SuspensionNestsAndExcludesOtherThreads) {
    int outer = ThreadService::SuspendDispatchThread();
    int inner = ThreadService::SuspendDispatchThread();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        int state = ThreadService::SuspendDispatchThread();
        entered = true;
        ThreadService::ResumeDispatchThread(state);
    });
    ThreadService::ResumeDispatchThread(inner);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    ThreadService::ResumeDispatchThread(outer);
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(Dispatch, ManualClockDrivesSystemTime) {
    HostControl::UseManualClock(0xFFFFFFF0ull);
    EXPECT_EQ(ThreadService::GetSystemTimeLow(), 0xFFFFFFF0u);
    HostControl::AdvanceClock(0x20);
    EXPECT_EQ(ThreadService::GetSystemTimeLow(), 0x10u);  // the low word wraps
    HostControl::UseHostClock();
}
