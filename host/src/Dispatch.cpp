// Dispatch and interrupt suspension, and the microsecond clocks.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "HostClock.h"
#include "huxhost/DispatchLock.h"
#include "huxhost/HostControl.h"
#include "huxhost/KernelService.h"
#include "huxhost/ThreadService.h"

namespace {

std::recursive_mutex& InterruptLock() {
    static std::recursive_mutex lock;
    return lock;
}

__attribute__((tls_model("initial-exec"))) thread_local int t_interruptDepth = 0;

constexpr int kSpins = 100;

void Futex(int op, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(&DispatchLock::g_state), op, value, nullptr, nullptr, 0);
}

std::mutex s_clockLock;
bool s_manualClock = false;
uint64_t s_manualMicroseconds = 0;

}  // namespace

// The dispatch lock: its uncontended path is inline in DispatchLock.h; a waiter sleeps on a
// futex. Nesting is counted per thread, so the lock word changes only on the outermost
// suspend and the matching resume.
namespace DispatchLock {

constinit std::atomic<int> g_state{kFree};
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
// The state word counts nesting so that a resume restores what its suspend found.
constinit thread_local int t_depth = 0;

void LockContended() {
    // Holders stay briefly: spin a little before sleeping.
    for (int i = 0; i < kSpins; ++i) {
        int expected = kFree;
        if (g_state.load(std::memory_order_relaxed) == kFree &&
            g_state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire))
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // From here on the lock is taken as kWaited, since other sleepers may remain.
    while (g_state.exchange(kWaited, std::memory_order_acquire) != kFree) Futex(FUTEX_WAIT_PRIVATE, kWaited);
}

void WakeWaiter() { Futex(FUTEX_WAKE_PRIVATE, 1); }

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
    if (g_state.exchange(kFree, std::memory_order_release) == kWaited) WakeWaiter();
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
