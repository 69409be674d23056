// Dispatch and interrupt suspension, and the microsecond clocks.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "HostClock.h"
#include "huxhost/HostControl.h"
#include "huxhost/KernelService.h"
#include "huxhost/ThreadService.h"

namespace {

// The dispatch lock. Every heap call takes it, so the uncontended path is one atomic operation
// each way; a waiter sleeps on a futex. Nesting is counted per thread (t_dispatchDepth), so the
// lock itself is taken only on the outermost suspend and released on the matching resume.
class DispatchLock {
public:
    void Lock() {
        int expected = kFree;
        if (m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) [[likely]]
            return;
        LockContended();
    }

    void Unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kWaited) [[unlikely]]
            Futex(FUTEX_WAKE_PRIVATE, 1);
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kWaited = 2;  // held, and someone may sleep on it
    static constexpr int kSpins = 100;

    __attribute__((noinline)) void LockContended() {
        // Holders stay briefly: spin a little before sleeping.
        for (int i = 0; i < kSpins; ++i) {
            int expected = kFree;
            if (m_state.load(std::memory_order_relaxed) == kFree &&
                m_state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // From here on the lock is taken as kWaited, since other sleepers may remain.
        while (m_state.exchange(kWaited, std::memory_order_acquire) != kFree)
            Futex(FUTEX_WAIT_PRIVATE, kWaited);
    }

    void Futex(int op, int value) {
        syscall(SYS_futex, reinterpret_cast<int*>(&m_state), op, value, nullptr, nullptr, 0);
    }

    std::atomic<int> m_state{kFree};
};
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

constinit DispatchLock s_dispatchLock;

std::recursive_mutex& InterruptLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The state word counts nesting so that a resume restores what its suspend found.
// Initial-exec: the heaps take this lock on every call, and huxhost is never dlopened.
__attribute__((tls_model("initial-exec"))) thread_local int t_dispatchDepth = 0;
__attribute__((tls_model("initial-exec"))) thread_local int t_interruptDepth = 0;

std::mutex s_clockLock;
bool s_manualClock = false;
uint64_t s_manualMicroseconds = 0;

}  // namespace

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

int SuspendDispatchThread() {
    int depth = t_dispatchDepth;
    t_dispatchDepth = depth + 1;  // only this thread reads it
    if (depth != 0) return depth;
    s_dispatchLock.Lock();
    return 0;
}

int ResumeDispatchThread(int state) {
    int depth = t_dispatchDepth;
    if (depth <= 0) return HostError::kBadState;
    // Unwind to the depth the matching suspend found; the lock goes when nothing is left.
    if (state >= depth) return 0;
    if (state > 0) {
        t_dispatchDepth = state;
        return 0;
    }
    t_dispatchDepth = 0;
    s_dispatchLock.Unlock();
    return 0;
}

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
