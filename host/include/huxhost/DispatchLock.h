// The dispatch lock's uncontended path, inline for the callers that take it on every call (the
// heaps). Suspending is one atomic exchange on the outermost level; only a lock held by
// another thread, or a waiter to wake on release, calls into the host library. Behaves exactly
// as ThreadService::SuspendDispatchThread and ResumeDispatchThread, which use it too.
#pragma once
#include <atomic>

#include "huxhost/HostApi.h"

namespace DispatchLock {

constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kWaited = 2;  // held, and someone may sleep on it

// The lock word and this thread's nesting depth. Initial-exec: huxhost is loaded with the
// process, never by dlopen.
HOST_API extern std::atomic<int> g_state;
HOST_API extern thread_local int t_depth __attribute__((tls_model("initial-exec")));

HOST_API void LockContended();
HOST_API void WakeWaiter();
HOST_API int ResumeNested(int state);  // a resume that does not release the lock

// Returns the state word for Resume: the depth that this suspension found.
inline int Suspend() {
    const int depth = t_depth;
    t_depth = depth + 1;  // only this thread reads it
    if (depth != 0) return depth;
    int expected = kFree;
    if (!g_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) [[unlikely]]
        LockContended();
    return 0;
}

// Restores the depth that the matching Suspend found; the lock goes when nothing is left.
inline int Resume(int state) {
    if (state != 0 || t_depth != 1) [[unlikely]]
        return ResumeNested(state);
    t_depth = 0;
    if (g_state.exchange(kFree, std::memory_order_release) == kWaited) [[unlikely]]
        WakeWaiter();
    return 0;
}

}  // namespace DispatchLock
