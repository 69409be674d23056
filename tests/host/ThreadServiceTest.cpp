/*
 * Exercises threads, semaphores, event flags and callbacks with real host threads. Helpers at the
 * top start a body on a service thread, or queue waiters one at a time and note the order in which
 * they come back. Where a test needs a thread to be asleep, it polls the service's own count of
 * waiting threads instead of sleeping for a guessed time. The tests then signal, cancel, delete or
 * terminate, and compare results, release order and what is left in the object.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"

namespace ts = ThreadService;

namespace {

// Spins (yielding) until the condition holds; false after a generous bound.
bool WaitUntil(const std::function<bool()>& condition) {
    // The steady clock does not jump when the system time is changed, so the limit of ten seconds
    // holds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// True once exactly `count` threads are queued on the object. A thread cannot announce that it is
// asleep, so the service's count is the evidence used.
bool Waiting(int id, int count) {
    return WaitUntil([&] { return HostControl::WaitingThreads(id) == count; });
}

// Runs `body` on a host thread created by the service; the block carries a pointer to it.
struct Body {
    std::function<int()> run;
};

// The block holds a pointer to the Body, not the Body itself, so the caller must keep that object
// alive until the thread has ended.
int RunBody(size_t argSize, void* argBlock) {
    EXPECT_EQ(argSize, sizeof(Body*));
    Body* body;
    std::memcpy(&body, argBlock, sizeof body);
    return body->run();
}

// `&body` is the address of this function's own parameter. That works because StartThread copies
// the block before it returns. The caller owns the returned id.
int StartBody(Body* body, const char* name = "test", int priority = 40) {
    int id = ts::CreateThread(name, RunBody, priority, 0x4000, 0, nullptr);
    EXPECT_GT(id, 0);
    EXPECT_EQ(ts::StartThread(id, sizeof body, &body), 0);
    return id;
}

// Many waiters queued one after another, in a known order.
struct Waiters {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::vector<int> released;  // indexes, in release order
    // One slot for each waiter, holding 1 until its wait has returned.
    std::vector<int> results;

    // Returns only when the new thread is seen in the object's queue, so the order of the Add
    // calls is the order of arrival. Add all waiters before anything releases one: this function
    // extends `results` without the lock, and a released thread writes to it.
    void Add(int objectId, const std::function<int()>& wait) {
        int index = static_cast<int>(threads.size());
        int before = HostControl::WaitingThreads(objectId);
        results.push_back(1);
        threads.emplace_back([this, index, wait] {
            int result = wait();
            std::lock_guard guard(lock);
            released.push_back(index);
            results[static_cast<size_t>(index)] = result;
        });
        ASSERT_TRUE(Waiting(objectId, before + 1));
    }
    size_t ReleasedCount() {
        std::lock_guard guard(lock);
        return released.size();
    }
    // The match is exact, so one release too many also fails, after the time limit.
    bool WaitReleased(size_t count) { return WaitUntil([&] { return ReleasedCount() == count; }); }
    // Needed before `released` and `results` are read without the lock, and before the object goes
    // away, since destroying a std::thread that is still joinable ends the program.
    void Join() {
        for (auto& thread : threads) thread.join();
    }
};

}  // namespace

TEST(Threads, StartCopiesTheArgumentBlockBeforeReturning) {
    struct Seen {
        int gate;
        char bytes[16];
        const void* address;
    };
    // A static can be used by a lambda without captures, and only such a lambda converts to the
    // plain function pointer that CreateThread takes.
    static Seen seen;
    seen.gate = ts::CreateEventFlag("gate", ts::kEventFlagMultipleWaiters, 0, nullptr);
    auto entry = [](size_t size, void* block) -> int {
        // Holds the new thread until the caller has overwritten its own block, so a thread reading
        // the caller's memory would see "caller changed".
        ts::WaitEventFlag(seen.gate, 1, ts::kEventWaitAnd, nullptr, nullptr);
        std::memcpy(seen.bytes, block, size);
        seen.address = block;
        return 42;
    };
    int id = ts::CreateThread("copier", entry, 50, 0, 0, nullptr);
    ASSERT_GT(id, 0);
    char block[16] = "original block";
    ASSERT_EQ(ts::StartThread(id, sizeof block, block), 0);
    std::strcpy(block, "caller changed");  // the caller's stack block is gone after start
    ts::SetEventFlag(seen.gate, 1);
    EXPECT_EQ(ts::WaitThreadEnd(id, nullptr), 42);
    EXPECT_STREQ(seen.bytes, "original block");
    EXPECT_NE(seen.address, static_cast<const void*>(block));
    EXPECT_EQ(ts::StartThread(id, 0, nullptr), HostError::kBadState);  // ended
    EXPECT_EQ(ts::DeleteThread(id), 0);
    EXPECT_EQ(ts::DeleteThread(id), HostError::kNotFound);
    ts::DeleteEventFlag(seen.gate);
}

TEST(Threads, RecordsNamePriorityStackAndId) {
    // Empties the log so that exactly one creation is expected below.
    HostControl::ClearThreadCreations();
    std::atomic<int> ownId{0}, priority{0}, changed{0};
    char name[32] = {};
    Body body{[&] {
        ownId = ts::GetThreadId();
        priority = ts::GetThreadCurrentPriority();
        // Id 0 stands for the calling thread.
        ts::ChangeThreadPriority(0, 70);
        changed = ts::GetThreadCurrentPriority();
        pthread_getname_np(pthread_self(), name, sizeof name);
        return 0;
    }};
    int id = StartBody(&body, "a_rather_long_thread_name", 68);
    EXPECT_EQ(ts::WaitThreadEnd(id, nullptr), 0);
    EXPECT_EQ(ownId, id);
    EXPECT_EQ(priority, 68);
    EXPECT_EQ(changed, 70);
    // Linux limits a thread's name to 16 bytes with the NUL. The service shortens only the host's
    // name; the creation log below keeps all of it.
    EXPECT_STREQ(name, "a_rather_long_t");  // 15 characters
    auto log = HostControl::ThreadCreations();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, id);
    EXPECT_EQ(log[0].name, "a_rather_long_thread_name");
    EXPECT_EQ(log[0].priority, 68);
    EXPECT_EQ(log[0].stackSize, 0x4000);
    ts::DeleteThread(id);

    // Threads the service did not create still get distinct positive ids.
    int mine = ts::GetThreadId();
    int other = 0;
    std::thread([&] { other = ts::GetThreadId(); }).join();
    EXPECT_GT(mine, 0);
    EXPECT_GT(other, 0);
    EXPECT_NE(mine, other);
    EXPECT_EQ(ts::GetThreadId(), mine);
    EXPECT_EQ(ts::WaitThreadEnd(mine, nullptr), HostError::kBadState);
}

TEST(Threads, ExitStatusAndRefusals) {
    Body exits{[] {
        // The status must be -7 and not the 0 of the return statement, because ExitThread does not
        // come back.
        ts::ExitThread(-7);
        return 0;
    }};
    int id = StartBody(&exits);
    EXPECT_EQ(ts::WaitThreadEnd(id, nullptr), -7);
    EXPECT_EQ(ts::DeleteThread(id), 0);

    EXPECT_EQ(ts::CreateThread("x", nullptr, 40, 0, 0, nullptr), HostError::kBadArgument);
    EXPECT_EQ(ts::CreateThread("x", RunBody, 0, 0, 0, nullptr), HostError::kBadArgument);
    ts::ThreadOption badOption{4, 0};
    EXPECT_EQ(ts::CreateThread("x", RunBody, 40, 0, 0, &badOption), HostError::kBadArgument);
    // Fails just the next creation; the one after it succeeds.
    HostControl::FailThreadCreations(1);
    EXPECT_EQ(ts::CreateThread("x", RunBody, 40, 0, 0, nullptr), HostError::kNoMemory);
    int dormant = ts::CreateThread("x", RunBody, 40, 0, 0, nullptr);
    EXPECT_GT(dormant, 0);
    EXPECT_EQ(ts::WaitThreadEnd(dormant, nullptr), HostError::kBadState);  // would never end
    EXPECT_EQ(ts::TerminateDeleteThread(dormant), 0);
    EXPECT_EQ(ts::StartThread(dormant, 0, nullptr), HostError::kNotFound);
    EXPECT_EQ(ts::ChangeThreadPriority(0, 500), HostError::kBadArgument);

    ts::DelayThread(1000);
    ts::DelayThread(2500);
    auto delays = HostControl::TakeDelays();
    // The log may already hold earlier delays, so only the last two entries are compared.
    ASSERT_GE(delays.size(), 2u);
    EXPECT_EQ(delays[delays.size() - 2], 1000u);
    EXPECT_EQ(delays.back(), 2500u);
}

TEST(Threads, TerminateEndsAWaitingThreadAtItsWait) {
    int sema = ts::CreateSema("never", 0, 0, 1, nullptr);
    std::atomic<bool> unwound{false}, returned{false};
    // Its destructor records that the terminated thread's stack was unwound and its local objects
    // destroyed, not simply abandoned.
    struct Unwind {
        std::atomic<bool>* flag;
        ~Unwind() { *flag = true; }
    };
    Body body{[&] {
        Unwind guard{&unwound};
        ts::WaitSema(sema, 1, nullptr);
        // Reached only if the wait returns, which termination must prevent.
        returned = true;
        return 0;
    }};
    int id = StartBody(&body);
    ASSERT_TRUE(Waiting(sema, 1));
    EXPECT_EQ(ts::TerminateDeleteThread(id), 0);
    EXPECT_TRUE(WaitUntil([&] { return unwound.load(); }));
    // The thread may still be unwinding when TerminateDeleteThread returns, so the test polls
    // until its id is gone.
    EXPECT_TRUE(WaitUntil([&] { return ts::DeleteThread(id) == HostError::kNotFound; }));
    EXPECT_FALSE(returned);
    EXPECT_EQ(HostControl::WaitingThreads(sema), 0);
    ts::DeleteSema(sema);

    // A delay is a wait too.
    std::atomic<bool> delayed{false};
    Body sleeper{[&] {
        delayed = true;
        // Sixty seconds is well over the ten that WaitUntil allows, so a thread that ends in time
        // cannot simply have finished its delay.
        ts::DelayThread(60u * 1000 * 1000);
        returned = true;
        return 0;
    }};
    id = StartBody(&sleeper);
    ASSERT_TRUE(WaitUntil([&] { return delayed.load(); }));
    EXPECT_EQ(ts::TerminateDeleteThread(id), 0);
    EXPECT_TRUE(WaitUntil([&] { return ts::DeleteThread(id) == HostError::kNotFound; }));
    EXPECT_FALSE(returned);
}

TEST(Semaphores, CountsPollAndFifoOrder) {
    // Starts with 1 unit and a maximum of 3. The first poll takes it to 0, the signal of 3 fills
    // it to 3, and one more would make 4, which is refused.
    int sema = ts::CreateSema("QorHuxMutex", 0x100, 1, 3, nullptr);
    ASSERT_GT(sema, 0);
    EXPECT_EQ(ts::PollSema(sema, 1), 0);
    EXPECT_EQ(ts::PollSema(sema, 1), HostError::kNotAvailable);
    EXPECT_EQ(ts::SignalSema(sema, 3), 0);
    EXPECT_EQ(ts::SignalSema(sema, 1), HostError::kBadState);  // above the maximum
    EXPECT_EQ(ts::WaitSema(sema, 3, nullptr), 0);
    // More than the maximum of 3 could never be available, so the call is refused at once instead
    // of waiting for good.
    EXPECT_EQ(ts::WaitSema(sema, 4, nullptr), HostError::kBadArgument);

    // The first waiter wants 2, the second 1: one unit serves nobody, since the first comes first.
    Waiters waiters;
    waiters.Add(sema, [&] { return ts::WaitSema(sema, 2, nullptr); });
    waiters.Add(sema, [&] { return ts::WaitSema(sema, 1, nullptr); });
    EXPECT_EQ(ts::SignalSema(sema, 1), 0);
    EXPECT_EQ(HostControl::WaitingThreads(sema), 2);
    // This makes two units, and the first waiter takes both. The second is served only by the next
    // signal, which is sent after the first release has been recorded, so the noted order is
    // reliable.
    EXPECT_EQ(ts::SignalSema(sema, 1), 0);
    ASSERT_TRUE(waiters.WaitReleased(1));
    EXPECT_EQ(ts::SignalSema(sema, 1), 0);
    ASSERT_TRUE(waiters.WaitReleased(2));
    waiters.Join();
    EXPECT_EQ(waiters.released, (std::vector<int>{0, 1}));
    EXPECT_EQ(waiters.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(ts::DeleteSema(sema), 0);
    EXPECT_EQ(ts::SignalSema(sema, 1), HostError::kNotFound);
}

TEST(Semaphores, CancelAndDeleteWakeEveryWaiterWithAnError) {
    for (bool cancel : {true, false}) {
        int sema = ts::CreateSema("media", 0, 0, 1, nullptr);
        Waiters waiters;
        for (int i = 0; i < 3; ++i) waiters.Add(sema, [&] { return ts::WaitSema(sema, 1, nullptr); });
        int count = -1;
        if (cancel) {
            // The waiters come back with an error instead of a unit, and `count` receives how many
            // there were.
            EXPECT_EQ(ts::CancelSema(sema, -1, &count), 0);
            EXPECT_EQ(count, 3);
        } else {
            EXPECT_EQ(ts::DeleteSema(sema), 0);
        }
        ASSERT_TRUE(waiters.WaitReleased(3));
        waiters.Join();
        int expected = cancel ? HostError::kCancelled : HostError::kDeleted;
        EXPECT_EQ(waiters.results, (std::vector<int>(3, expected)));
        if (cancel) {
            EXPECT_EQ(ts::PollSema(sema, 1), HostError::kNotAvailable);  // back to the initial 0
            EXPECT_EQ(ts::DeleteSema(sema), 0);
        }
    }
}

TEST(EventFlags, ClearBitsModeLetsExactlyOneWaiterTakeEachBitInArrivalOrder) {
    int flag = ts::CreateEventFlag("QorCriticalSection", ts::kEventFlagMultipleWaiters, 0, nullptr);
    Waiters waiters;
    // Sized in advance because the threads keep pointers to its elements; growing it later could
    // move them.
    std::vector<uint32_t> seen(4);
    for (int i = 0; i < 4; ++i)
        waiters.Add(flag, [&, i] { return ts::WaitEventFlag(flag, 1, ts::kEventWaitClear, &seen[i], nullptr); });
    for (size_t round = 1; round <= 4; ++round) {
        // Sets pattern 5. The first in the queue reads 5 and clears only bit 1, so the others find
        // 4 and go on waiting until the next round.
        ts::SetEventFlag(flag, 1 | 4);
        ASSERT_TRUE(waiters.WaitReleased(round));
        EXPECT_EQ(HostControl::WaitingThreads(flag), static_cast<int>(4 - round));
        uint32_t pattern = 0;
        EXPECT_EQ(ts::PollEventFlag(flag, 4, ts::kEventWaitAnd, &pattern), 0);
        EXPECT_EQ(pattern, 4u);  // the taken bit is gone, the other stays
    }
    waiters.Join();
    EXPECT_EQ(waiters.released, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(seen, (std::vector<uint32_t>(4, 5)));  // the pattern as the waiter found it
    ts::DeleteEventFlag(flag);
}

TEST(EventFlags, ClearAllModeEmptiesThePatternForLaterWaiters) {
    int flag = ts::CreateEventFlag("QorHuxCond", ts::kEventFlagMultipleWaiters, 0, nullptr);
    Waiters waiters;
    waiters.Add(flag, [&] { return ts::WaitEventFlag(flag, 1, ts::kEventWaitClearAll, nullptr, nullptr); });
    waiters.Add(flag, [&] { return ts::WaitEventFlag(flag, 2, ts::kEventWaitAnd, nullptr, nullptr); });
    waiters.Add(flag, [&] { return ts::WaitEventFlag(flag, 1, ts::kEventWaitAnd, nullptr, nullptr); });
    // The first waiter matches bit 1 and clears the entire pattern, bit 2 included. The waiter for
    // 2 therefore stays asleep although its bit was set by this very call.
    ts::SetEventFlag(flag, 1 | 2);
    ASSERT_TRUE(waiters.WaitReleased(1));
    EXPECT_EQ(ts::PollEventFlag(flag, 1, ts::kEventWaitAnd, nullptr), HostError::kNotAvailable);
    EXPECT_EQ(HostControl::WaitingThreads(flag), 2);
    // Mode 0 takes nothing: one set releases both remaining waiters and the bits stay.
    ts::SetEventFlag(flag, 1 | 2);
    ASSERT_TRUE(waiters.WaitReleased(3));
    waiters.Join();
    // Only the first place is certain, since the other two are released together and may record
    // themselves in either order.
    EXPECT_EQ(waiters.released[0], 0);
    EXPECT_EQ(ts::PollEventFlag(flag, 3, ts::kEventWaitAnd, nullptr), 0);
    ts::DeleteEventFlag(flag);
}

TEST(EventFlags, AnUnsatisfiedWaiterDoesNotHoldBackLaterOnes) {
    // As a critical section's lock: the first waiter needs both tokens, the second only one.
    int flag = ts::CreateEventFlag("lock", ts::kEventFlagMultipleWaiters, 0, nullptr);
    Waiters waiters;
    waiters.Add(flag, [&] { return ts::WaitEventFlag(flag, 1 | 2, ts::kEventWaitClear, nullptr, nullptr); });
    waiters.Add(flag, [&] { return ts::WaitEventFlag(flag, 1, ts::kEventWaitClear, nullptr, nullptr); });
    ts::SetEventFlag(flag, 1);
    ASSERT_TRUE(waiters.WaitReleased(1));
    EXPECT_EQ(waiters.released[0], 1);
    // The pattern is now 2, and the remaining waiter needs 3. Once bit 1 is set again it takes
    // both, which leaves 0 for the polls at the end.
    ts::SetEventFlag(flag, 2);
    EXPECT_EQ(HostControl::WaitingThreads(flag), 1);
    ts::SetEventFlag(flag, 1);
    ASSERT_TRUE(waiters.WaitReleased(2));
    waiters.Join();
    EXPECT_EQ(ts::PollEventFlag(flag, 1, ts::kEventWaitAnd, nullptr), HostError::kNotAvailable);
    EXPECT_EQ(ts::PollEventFlag(flag, 2, ts::kEventWaitAnd, nullptr), HostError::kNotAvailable);
    ts::DeleteEventFlag(flag);
}

TEST(EventFlags, ClearPollAndArguments) {
    int flag = ts::CreateEventFlag("f", ts::kEventFlagMultipleWaiters, 0x0F, nullptr);
    // The argument names the bits to keep: 0x0F with the complement of 2 leaves 0x0D.
    EXPECT_EQ(ts::ClearEventFlag(flag, ~2u), 0);  // callers pass the complement
    uint32_t pattern = 0;
    EXPECT_EQ(ts::PollEventFlag(flag, 2, ts::kEventWaitAnd, &pattern), HostError::kNotAvailable);
    EXPECT_EQ(ts::PollEventFlag(flag, 1 | 4, ts::kEventWaitClear, &pattern), 0);
    // The pattern is reported as it was before the clear. Taking 1 and 4 from 0x0D then leaves
    // 0x08 for the next poll.
    EXPECT_EQ(pattern, 0x0Du);
    EXPECT_EQ(ts::PollEventFlag(flag, 8, ts::kEventWaitAnd, &pattern), 0);
    EXPECT_EQ(pattern, 0x08u);
    EXPECT_EQ(ts::WaitEventFlag(flag, 8, ts::kEventWaitClearAll, &pattern, nullptr), 0);
    EXPECT_EQ(ts::PollEventFlag(flag, 8, ts::kEventWaitAnd, nullptr), HostError::kNotAvailable);
    EXPECT_EQ(ts::WaitEventFlag(flag, 0, ts::kEventWaitAnd, nullptr, nullptr), HostError::kBadArgument);
    EXPECT_EQ(ts::WaitEventFlag(flag, 1, 0x30, nullptr, nullptr), HostError::kBadArgument);
    EXPECT_EQ(ts::DeleteEventFlag(flag), 0);
    EXPECT_EQ(ts::SetEventFlag(flag, 1), HostError::kNotFound);

    // Without the multiple-waiters attribute a second waiter is refused.
    int single = ts::CreateEventFlag("single", 0, 0, nullptr);
    Waiters waiters;
    waiters.Add(single, [&] { return ts::WaitEventFlag(single, 1, ts::kEventWaitAnd, nullptr, nullptr); });
    // The first waiter is already queued, so this call returns an error at once and does not block
    // the test.
    EXPECT_EQ(ts::WaitEventFlag(single, 1, ts::kEventWaitAnd, nullptr, nullptr), HostError::kBadState);
    ts::SetEventFlag(single, 1);
    waiters.Join();
    ts::DeleteEventFlag(single);
}

TEST(EventFlags, CancelAndDeleteWakeEveryWaiterWithAnError) {
    for (bool cancel : {true, false}) {
        int flag = ts::CreateEventFlag("f", ts::kEventFlagMultipleWaiters, 0, nullptr);
        Waiters waiters;
        // One waiter for each mode, to show that none of them affects being woken by a cancel or a
        // delete.
        for (uint32_t mode : {ts::kEventWaitAnd, ts::kEventWaitClearAll, ts::kEventWaitClear})
            waiters.Add(flag, [&, mode] { return ts::WaitEventFlag(flag, 1, mode, nullptr, nullptr); });
        int count = -1;
        if (cancel) {
            // The new pattern 6 does not contain bit 1, so the waiters cannot have been released
            // by a match. It stays in the flag, as the poll below shows.
            EXPECT_EQ(ts::CancelEventFlag(flag, 6, &count), 0);
            EXPECT_EQ(count, 3);
        } else {
            EXPECT_EQ(ts::DeleteEventFlag(flag), 0);
        }
        ASSERT_TRUE(waiters.WaitReleased(3));
        waiters.Join();
        int expected = cancel ? HostError::kCancelled : HostError::kDeleted;
        EXPECT_EQ(waiters.results, (std::vector<int>(3, expected)));
        if (cancel) {
            uint32_t pattern = 0;
            EXPECT_EQ(ts::PollEventFlag(flag, 6, ts::kEventWaitAnd, &pattern), 0);
            EXPECT_EQ(pattern, 6u);
            ts::DeleteEventFlag(flag);
        }
    }
}

TEST(EventFlags, TokenLockExcludesUnderContention) {
    // The framework's locks: take the token with mode 0x20, give it back by setting it.
    int flag = ts::CreateEventFlag("token", ts::kEventFlagMultipleWaiters, 1, nullptr);
    int counter = 0;  // guarded by the token only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ts::WaitEventFlag(flag, 1, ts::kEventWaitClear, nullptr, nullptr);
                ++counter;
                ts::SetEventFlag(flag, 1);
            }
        });
    for (auto& thread : threads) thread.join();
    // Four threads with 2000 rounds each. The counter is a plain int, so two threads inside at
    // once could lose an increment and end below 8000.
    EXPECT_EQ(counter, 8000);
    ts::DeleteEventFlag(flag);
}

TEST(Callbacks, NotifyCallsEachRegisteredCallback) {
    static int calls;
    static void* seenArgument;
    // Statics keep their values when the test is repeated in one process, so both are reset here.
    calls = 0;
    seenArgument = nullptr;
    auto callback = [](int arg1, int arg2, void* argument) {
        calls += arg1 + arg2;
        seenArgument = argument;
        return 0;
    };
    int marker = 0;
    int id = ts::CreateCallback("power", callback, &marker);
    ASSERT_GT(id, 0);
    // Returns how many callbacks it called. The callback adds its two arguments, so a total of 5
    // means that it ran once with 2 and 3.
    EXPECT_EQ(HostControl::NotifyCallbacks(2, 3), 1);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(seenArgument, &marker);
    EXPECT_EQ(ts::DeleteCallback(id), 0);
    EXPECT_EQ(HostControl::NotifyCallbacks(2, 3), 0);
    EXPECT_EQ(ts::DeleteCallback(id), HostError::kNotFound);
}
