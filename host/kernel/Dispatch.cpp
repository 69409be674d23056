// Dispatch and interrupt suspension, and the microsecond clocks.
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "kernel/HostClock.h"
#include "huxhost/Sanitizers.h"
#include "huxhost/kernel/DispatchLock.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/KernelService.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

std::recursive_mutex& InterruptLock() {
    static std::recursive_mutex lock;
    return lock;
}

__attribute__((tls_model("initial-exec"))) thread_local int t_interruptDepth = 0;

// Checks before sleeping (a pause is tens of nanoseconds): of a held lock word by the front
// waiter, of its own flag by a queued one, of a biased thread's flag by a revoking one.
constexpr int kFrontSpins = 4096;
constexpr int kQueuedSpins = 8192;
constexpr int kSpins = 16;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void Futex(std::atomic<int>* word, int op, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

std::mutex s_clockLock;
bool s_manualClock = false;
uint64_t s_manualMicroseconds = 0;

}  // namespace

// The dispatch lock: its uncontended path is inline in DispatchLock.h; a waiter sleeps on a
// futex. Nesting is counted per thread, so the lock changes only on the outermost suspend and
// the matching resume.
namespace DispatchLock {

constinit Word g_word;
constinit std::atomic<std::atomic<int>*> g_biasOwner{nullptr};
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
// The state word counts nesting so that a resume restores what its suspend found.
constinit thread_local int t_depth = 0;
constinit thread_local std::atomic<int> t_inside{0};
constinit thread_local bool t_biased = false;

namespace {

// A run of this many entries by one thread gives it the bias; every bias taken back doubles
// it, so that threads that take turns soon stop paying for the membarrier.
constexpr unsigned kFirstBiasAfter = 1024;
constexpr unsigned kLastBiasAfter = 1u << 24;

// Set up once, under the lock word: -1 untried, 0 unavailable, 1 ready.
int s_biasReady = -1;
pthread_key_t s_exitKey;

long Membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

// Takes the lock word without counting the entry, for the bias's own bookkeeping.
void LockWord() {
    int expected = kFree;
    if (!g_word.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire))
        LockContended();
}

void UnlockWord() {
    if (g_word.state.fetch_sub(kHeld, std::memory_order_release) != kHeld) WakeSleeper();
}

// A biased thread that ends gives its bias up, so that nobody waits on its flag after it.
void BiasedThreadEnds(void*) {
    t_biased = false;
    LockWord();
    if (g_biasOwner.load(std::memory_order_relaxed) == &t_inside)
        g_biasOwner.store(nullptr, std::memory_order_relaxed);
    UnlockWord();
}

bool BiasReady() {
    if (s_biasReady < 0) {
        // The thread sanitizer does not see the order that membarrier gives.
        s_biasReady = !HUX_THREAD_SANITIZER &&
                      Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
                      pthread_key_create(&s_exitKey, BiasedThreadEnds) == 0;
    }
    return s_biasReady == 1;
}

void Revoke(std::atomic<int>* flag) {
    g_biasOwner.store(nullptr, std::memory_order_relaxed);
    Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    // The biased thread is inside for one short call at most.
    for (int i = 0; flag->load(std::memory_order_acquire) != 0; ++i) {
        if (i < kSpins)
            Pause();
        else
            sched_yield();
    }
    g_word.biasAfter = g_word.biasAfter < kLastBiasAfter ? g_word.biasAfter * 2 : kLastBiasAfter;
}

// Waiters queue up behind the lock word, so that only the front one reads it while it is held
// and each of the others spins on a flag in its own cache line: a release then costs the
// holder one line moving to one waiter, not to all of them. The front takes the word (a thread
// arriving at a free word may still take it first) and then hands the front on.
struct alignas(64) QueueNode {
    std::atomic<QueueNode*> next{nullptr};
    std::atomic<int> turn{0};
};
constexpr int kQueued = 0;
constexpr int kFront = 1;
constexpr int kAsleep = 2;

constinit thread_local QueueNode t_node;
alignas(64) constinit std::atomic<QueueNode*> s_queueTail{nullptr};

// Holders stay for well under a microsecond, so the front spins on the lock word and sleeps only
// when the holder does not come back (descheduled on a loaded machine). A sleeper stays counted
// in the lock word until it takes the lock. A release that finds sleepers wakes one, unless one
// woken before has not run yet: that one clears the waking bit when it runs, and never sleeps
// while the bit is set, so the bit cannot outlive every sleeper's attention.
void TakeWord() {
    for (int i = 0; i < kFrontSpins; ++i) {
        int state = g_word.state.load(std::memory_order_relaxed);
        if ((state & kHeld) == 0 &&
            g_word.state.compare_exchange_weak(state, state | kHeld, std::memory_order_acquire))
            return;
        Pause();
    }
    int state = g_word.state.fetch_add(kSleeper, std::memory_order_relaxed) + kSleeper;
    for (;;) {
        if ((state & kHeld) == 0) {
            if (g_word.state.compare_exchange_weak(state, ((state - kSleeper) & ~kWaking) | kHeld,
                                                   std::memory_order_acquire))
                return;
            continue;
        }
        if (state & kWaking) {
            if (!g_word.state.compare_exchange_weak(state, state & ~kWaking, std::memory_order_relaxed))
                continue;
            state &= ~kWaking;
        }
        Futex(&g_word.state, FUTEX_WAIT_PRIVATE, state);
        state = g_word.state.load(std::memory_order_relaxed);
    }
}

// A queued waiter spins on its own flag, then sleeps on it until the one before wakes it.
void AwaitFront(QueueNode* node) {
    for (int i = 0; i < kQueuedSpins; ++i) {
        if (node->turn.load(std::memory_order_acquire) == kFront) return;
        Pause();
    }
    int turn = kQueued;
    if (node->turn.compare_exchange_strong(turn, kAsleep, std::memory_order_acquire)) {
        do {
            Futex(&node->turn, FUTEX_WAIT_PRIVATE, kAsleep);
        } while (node->turn.load(std::memory_order_acquire) != kFront);
    }
}

void HandFrontOn(QueueNode* node) {
    QueueNode* next = node->next.load(std::memory_order_acquire);
    if (next == nullptr) {
        QueueNode* last = node;
        if (s_queueTail.compare_exchange_strong(last, nullptr, std::memory_order_release, std::memory_order_relaxed))
            return;
        // A waiter has joined behind this one and is about to link itself.
        while ((next = node->next.load(std::memory_order_acquire)) == nullptr) Pause();
    }
    if (next->turn.exchange(kFront, std::memory_order_release) == kAsleep) Futex(&next->turn, FUTEX_WAKE_PRIVATE, 1);
}

}  // namespace

void LockContended() {
    QueueNode* node = &t_node;
    node->next.store(nullptr, std::memory_order_relaxed);
    node->turn.store(kQueued, std::memory_order_relaxed);
    if (QueueNode* before = s_queueTail.exchange(node, std::memory_order_acq_rel)) {
        before->next.store(node, std::memory_order_release);
        AwaitFront(node);
    }
    TakeWord();
    HandFrontOn(node);
}

void WakeSleeper() {
    int state = g_word.state.load(std::memory_order_relaxed);
    // Nobody to wake, one already on its way, or a new holder whose release will see to it.
    while (state >= kSleeper && (state & (kHeld | kWaking)) == 0) {
        if (g_word.state.compare_exchange_weak(state, state | kWaking, std::memory_order_relaxed)) {
            Futex(&g_word.state, FUTEX_WAKE_PRIVATE, 1);
            return;
        }
    }
}

void BiasRevoked() {
    t_inside.store(0, std::memory_order_release);
    t_biased = false;
}

void EnteredAnew() {
    if (g_word.lastOwner != &t_depth) {
        if (std::atomic<int>* flag = g_biasOwner.load(std::memory_order_relaxed)) Revoke(flag);
        if (g_word.biasAfter == 0) g_word.biasAfter = kFirstBiasAfter;
        g_word.lastOwner = &t_depth;
        g_word.streak = 0;
        return;
    }
    // A long run: take the bias unless somebody sleeps on the lock word.
    g_word.streak = 0;
    if (g_word.state.load(std::memory_order_relaxed) != kHeld || !BiasReady()) return;
    pthread_setspecific(s_exitKey, &t_inside);
    t_inside.store(1, std::memory_order_relaxed);
    g_biasOwner.store(&t_inside, std::memory_order_relaxed);
    t_biased = true;
    UnlockWord();
}

int ResumeNested(int state) {
    const int depth = t_depth;
    if (depth <= 0) return HostError::kBadState;
    // Unwind to the depth the matching suspend found.
    if (state >= depth) return 0;
    if (state > 0) {
        t_depth = state;
        return 0;
    }
    t_depth = 0;
    Release();
    return 0;
}

}  // namespace DispatchLock

namespace HostClock {

uint64_t NowMicroseconds() {
    {
        std::lock_guard guard(s_clockLock);
        if (s_manualClock) return s_manualMicroseconds;
    }
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

bool ManualMicroseconds(uint64_t* microseconds) {
    std::lock_guard guard(s_clockLock);
    if (s_manualClock) *microseconds = s_manualMicroseconds;
    return s_manualClock;
}

}  // namespace HostClock

namespace ThreadService {

int SuspendDispatchThread() { return DispatchLock::Suspend(); }

int ResumeDispatchThread(int state) { return DispatchLock::Resume(state); }

uint32_t GetSystemTimeLow() { return static_cast<uint32_t>(HostClock::NowMicroseconds()); }

}  // namespace ThreadService

namespace KernelService {

int SuspendInterrupts() {
    InterruptLock().lock();
    return t_interruptDepth++;
}

void ResumeInterrupts(int state) {
    while (t_interruptDepth > state && t_interruptDepth > 0) {
        --t_interruptDepth;
        InterruptLock().unlock();
    }
}

}  // namespace KernelService

namespace HostControl {

void UseManualClock(uint64_t startMicroseconds) {
    std::lock_guard guard(s_clockLock);
    s_manualClock = true;
    s_manualMicroseconds = startMicroseconds;
}

void AdvanceClock(uint64_t microseconds) {
    std::lock_guard guard(s_clockLock);
    s_manualMicroseconds += microseconds;
}

void UseHostClock() {
    std::lock_guard guard(s_clockLock);
    s_manualClock = false;
}

}  // namespace HostControl
