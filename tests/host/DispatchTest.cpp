#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "huxhost/Sanitizers.h"
#include "huxhost/kernel/DispatchLock.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"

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

namespace {

// Takes the lock alone until this thread holds the lock's bias (or a bound is reached).
bool RunUntilBiased() {
    for (int i = 0; i < (1 << 26) && !DispatchLock::t_biased; ++i)
        ThreadService::ResumeDispatchThread(ThreadService::SuspendDispatchThread());
    return DispatchLock::t_biased;
}

constexpr bool kBiasAvailable = !HUX_THREAD_SANITIZER;

enum class First { Plain, SleepsWhileHolding, BiasedBeforehand };

// Runs `threads` threads that each add 1 to a plain counter `rounds` times inside a
// suspension (every fourth one nested); a lost exclusion loses increments. The first thread
// may now and then hold the lock long enough for the others to sleep, or may first take the
// bias, which the others then have to take back.
long CountUnderSuspension(int threads, int rounds, First first, bool* biased = nullptr) {
    long counter = 0;
    std::atomic<bool> go{first != First::BiasedBeforehand};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            if (t == 0 && first == First::BiasedBeforehand) {
                *biased = RunUntilBiased();
                go = true;
            }
            while (!go) std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                int outer = ThreadService::SuspendDispatchThread();
                int inner = i % 4 == 0 ? ThreadService::SuspendDispatchThread() : -1;
                long seen = counter;
                if (t == 0 && first == First::SleepsWhileHolding && i % 1000 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                counter = seen + 1;
                if (inner >= 0) ThreadService::ResumeDispatchThread(inner);
                ThreadService::ResumeDispatchThread(outer);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return counter;
}

}  // namespace

TEST(Dispatch, ContendedSuspensionsExcludeEachOther) {
    EXPECT_EQ(CountUnderSuspension(4, 20000, First::Plain), 80000);
    // Waiters that give up spinning sleep, and each release while one sleeps wakes one.
    EXPECT_EQ(CountUnderSuspension(4, 3000, First::SleepsWhileHolding), 12000);
    // More waiters than processors: a queued one that sleeps is woken when the front passes on.
    EXPECT_EQ(CountUnderSuspension(12, 1000, First::SleepsWhileHolding), 12000);
}

TEST(Dispatch, ABiasedThreadIsExcludedOnceAnotherAsks) {
    bool biased = false;
    EXPECT_EQ(CountUnderSuspension(2, 50000, First::BiasedBeforehand, &biased), 100000);
    EXPECT_EQ(biased, kBiasAvailable);
}

TEST(Dispatch, ABiasedThreadThatEndsLeavesTheLockFree) {
    bool biased = false;
    std::thread([&] { biased = RunUntilBiased(); }).join();
    EXPECT_EQ(biased, kBiasAvailable);
    // Nobody is left to take the bias back from: entering must not wait on the ended thread.
    EXPECT_EQ(CountUnderSuspension(2, 10000, First::Plain), 20000);
}

TEST(Dispatch, ManualClockDrivesSystemTime) {
    HostControl::UseManualClock(0xFFFFFFF0ull);
    EXPECT_EQ(ThreadService::GetSystemTimeLow(), 0xFFFFFFF0u);
    HostControl::AdvanceClock(0x20);
    EXPECT_EQ(ThreadService::GetSystemTimeLow(), 0x10u);  // the low word wraps
    HostControl::UseHostClock();
}
