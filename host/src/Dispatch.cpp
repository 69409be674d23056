// Dispatch and interrupt suspension, and the microsecond clocks.
#include <chrono>
#include <ctime>
#include <mutex>

#include "HostClock.h"
#include "huxhost/HostControl.h"
#include "huxhost/KernelService.h"
#include "huxhost/ThreadService.h"

namespace {

std::recursive_mutex& DispatchLock() {
    static std::recursive_mutex lock;
    return lock;
}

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
    DispatchLock().lock();
    return t_dispatchDepth++;
}

int ResumeDispatchThread(int state) {
    if (t_dispatchDepth <= 0) return HostError::kBadState;
    // Unwind to the depth the matching suspend found.
    while (t_dispatchDepth > state && t_dispatchDepth > 0) {
        --t_dispatchDepth;
        DispatchLock().unlock();
    }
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
