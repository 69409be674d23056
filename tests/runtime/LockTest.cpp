/*
 * Runs real threads against a recursive lock, a reader-writer lock and a condition that works with
 * a semaphore used as a mutex. Most cases hold a lock, start a thread that sets an atomic once it
 * gets in, pause in Settle, check that nothing got in, then release and join. That check is
 * one-sided: it shows the thread had not entered within about 30 ms, and a thread slow to start
 * passes it too. The checks after the joins show that release really lets the others through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hux/Thread.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a thread that could get in to have done so.
void Settle() { std::this_thread::sleep_for(30ms); }

TEST(QorCriticalSection, RecursiveHoldKeepsOthersOutUntilTheLastUnlock) {
    QorCriticalSection lock;
    // Three Lock calls by one thread need three Unlock calls. After the two below, one hold
    // remains and the other thread must still be shut out.
    for (int i = 0; i < 3; ++i) lock.Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    lock.Unlock();
    lock.Unlock();
    Settle();
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(QorCriticalSection, UnlockByANonOwnerIsIgnored) {
    QorCriticalSection lock;
    lock.Lock();
    // The temporary thread is joined at once, so its unlock is over before the next thread tries
    // to get in.
    std::thread([&] { lock.Unlock(); }).join();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    Settle();
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
    lock.Unlock();  // an extra unlock by the former owner is ignored too
    // Taking the lock again shows that the surplus unlock left it usable.
    lock.Lock();
    lock.Unlock();
}

TEST(QorCriticalSection, ExcludesUnderContention) {
    QorCriticalSection lock;
    long counter = 0;  // plain: the lock is the only thing that orders these writes
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Locking twice per round tests recursion under contention. Four threads of 500
                // rounds must give 2000, and a lost increment would leave less.
                lock.Lock();
                lock.Lock();
                ++counter;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 2000);
}

TEST(QorCriticalSection, TheGlobalLockWorks) {
    qorHuxGlobalLock.Lock();
    qorHuxGlobalLock.Lock();
    // Gives back one hold of two, so the global lock is still held when the thread tries it.
    qorHuxGlobalLock.Unlock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        qorHuxGlobalLock.Lock();
        entered = true;
        qorHuxGlobalLock.Unlock();
    });
    Settle();
    EXPECT_FALSE(entered.load());
    qorHuxGlobalLock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(QorRWLock, ReadersShareAndAWriterWaitsForThemAll) {
    QorRWLock lock;
    lock.ReadLock();
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        lock.WriteLock();
        writing = true;
        lock.WriteUnlock();
    });
    Settle();
    EXPECT_FALSE(writing.load());
    std::atomic<bool> secondReader{false};
    std::thread reader([&] {
        lock.ReadLock();
        secondReader = true;
        // The main thread drops its own read hold during this sleep, so the writer should now be
        // waiting for this reader alone.
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(writing.load());
        lock.ReadUnlock();
    });
    // Readers share the lock, so the second one gets in while the first still holds it.
    for (int i = 0; i < 1000 && !secondReader.load(); ++i) std::this_thread::sleep_for(10ms);
    // The poll gives up after 1000 sleeps of 10 ms, about ten seconds. If the waiting writer kept
    // new readers out, the failure would be reported here and the joins below could still finish.
    EXPECT_TRUE(secondReader.load());
    lock.ReadUnlock();
    reader.join();
    writer.join();
    EXPECT_TRUE(writing.load());
}

TEST(QorRWLock, AWriterIsAlone) {
    QorRWLock lock;
    lock.WriteLock();
    // Counts entries and is not lowered on exit, so it must read 0 while the main thread writes
    // and 2 after the joins.
    std::atomic<int> inside{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        lock.ReadLock();
        ++inside;
        lock.ReadUnlock();
    });
    threads.emplace_back([&] {
        lock.WriteLock();
        ++inside;
        lock.WriteUnlock();
    });
    Settle();
    EXPECT_EQ(inside.load(), 0);
    lock.WriteUnlock();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(inside.load(), 2);
}

TEST(QorRWLock, ReadersSeeWholeWrites) {
    QorRWLock lock;
    long a = 0, b = 0;  // written together by writers, read together by readers
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.WriteLock();
                // Between these two increments a is one ahead of b. A reader let in here would see
                // them differ and set torn.
                ++a;
                ++b;
                lock.WriteUnlock();
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.ReadLock();
                if (a != b) torn = true;
                lock.ReadUnlock();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(torn.load());
    // Two writers of 300 rounds each make 600, so writers must exclude one another as well as
    // readers.
    EXPECT_EQ(a, 600);
}

// Supplies a semaphore as the mutex: waiting for one unit takes it, signalling one unit gives it
// back. Conditions receive the address of m_mutex, so the id must be set before one is built. They
// are locals of the test bodies, so they are gone before TearDown deletes the semaphore.
class QorHuxCondTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_mutex = ThreadService::CreateSema("QorHuxMutex", 0x100, 1, 1, nullptr);
        // A fatal failure in SetUp keeps the test body from running without a usable id.
        ASSERT_GT(m_mutex, 0);
    }
    void TearDown() override { ThreadService::DeleteSema(m_mutex); }
    void LockMutex() { ThreadService::WaitSema(m_mutex, 1, nullptr); }
    void UnlockMutex() { ThreadService::SignalSema(m_mutex, 1); }

    int m_mutex = 0;
};

TEST_F(QorHuxCondTest, SignalsBeforeAWaitCountAsOne) {
    QorHuxCond cond(&m_mutex, "QorHuxCond");
    EXPECT_GE(cond.Signal(), 0);
    // With nobody waiting, two signals leave one wake-up pending. The first Wait uses it up and
    // the next one blocks.
    EXPECT_GE(cond.Signal(), 0);
    LockMutex();
    EXPECT_EQ(cond.Wait(), 0);  // returns at once
    UnlockMutex();

    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        LockMutex();
        // Wait is entered with the mutex held and returns with it held, which is why UnlockMutex
        // follows.
        cond.Wait();
        woke = true;
        UnlockMutex();
    });
    Settle();
    EXPECT_FALSE(woke.load());  // the second signal was not kept
    cond.Signal();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST_F(QorHuxCondTest, WaitReleasesTheMutexWhileWaiting) {
    QorHuxCond cond(&m_mutex, "QorHuxCond");
    bool ready = false;  // guarded by the mutex
    std::thread waiter([&] {
        LockMutex();
        while (!ready) cond.Wait();
        UnlockMutex();
    });
    Settle();
    LockMutex();  // only possible while the waiter waits
    ready = true;
    UnlockMutex();
    // ready is set under the mutex before the signal, so the waiter either sees it or is woken to
    // look again. A signal sent ahead of the wait would be kept for it.
    cond.Signal();
    waiter.join();
}

TEST_F(QorHuxCondTest, CancelReleasesEveryWaiter) {
    QorHuxCond cond(&m_mutex, "QorHuxCond");
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            LockMutex();
            cond.Wait();
            ++released;
            UnlockMutex();
        });
    }
    Settle();
    EXPECT_EQ(released.load(), 0);
    while (released.load() < 3) {  // a waiter that was late to wait is caught by the next one
        cond.Cancel();
        std::this_thread::sleep_for(5ms);
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released.load(), 3);
}

}  // namespace
