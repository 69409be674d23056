// The dispatch lock's uncontended path, inline for the callers that take it on every call (the
// heaps). Behaves exactly as ThreadService::SuspendDispatchThread and ResumeDispatchThread,
// which use it too.
//
// Suspending is one atomic compare-exchange on the outermost level and resuming one atomic
// subtraction; only a lock held by another thread, or a sleeper to wake on release, calls into
// the host library. A thread that takes the lock many times in a row, nobody else asking, is
// given the lock's bias: from then on it enters and leaves with plain stores to its own flag.
// The next other thread that takes the lock word takes the bias back first: it clears the
// owner, makes every running thread pass a memory barrier (membarrier) so that the biased
// thread either sees the owner gone or has its flag seen, and waits until the flag is down.
#pragma once
#include <atomic>

#include "huxhost/HostApi.h"

namespace DispatchLock {

// The lock word: bit 0 is set while a thread holds it; bit 1 while a sleeper has been woken and
// not yet run; the rest counts the threads that sleep (or are about to) until it is released,
// in steps of kSleeper.
constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kWaking = 2;
constexpr int kSleeper = 4;

struct alignas(64) Word {
    std::atomic<int> state{kFree};
    // Changed only by the holder of the lock word: who entered last and how often in a row,
    // and how long a run gives the bias.
    unsigned streak = 0;
    unsigned biasAfter = 0;
    const void* lastOwner = nullptr;
};

// The lock word; the biased thread's flag (null while nobody has the bias); this thread's
// nesting depth, its flag, and whether it took the bias. Initial-exec: huxhost is loaded with
// the process, never by dlopen.
HOST_API extern Word g_word;
HOST_API extern std::atomic<std::atomic<int>*> g_biasOwner;
HOST_API extern constinit thread_local int t_depth __attribute__((tls_model("initial-exec")));
HOST_API extern constinit thread_local std::atomic<int> t_inside __attribute__((tls_model("initial-exec")));
HOST_API extern constinit thread_local bool t_biased __attribute__((tls_model("initial-exec")));

HOST_API void LockContended();
HOST_API void WakeSleeper();  // after a release that found sleepers
HOST_API void BiasRevoked();     // this thread lost its bias: it uses the lock word again
HOST_API void EnteredAnew();     // another thread held the lock last, or this one's run is long
HOST_API int ResumeNested(int state);  // a resume that does not release the lock

// Leaves the outermost level.
inline void Release() {
    if (t_biased) {
        t_inside.store(0, std::memory_order_release);
        return;
    }
    if (g_word.state.fetch_sub(kHeld, std::memory_order_release) != kHeld) [[unlikely]]
        WakeSleeper();
}

// Returns the state word for Resume: the depth that this suspension found.
inline int Suspend() {
    const int depth = t_depth;
    t_depth = depth + 1;  // only this thread reads it
    if (depth != 0) return depth;
    if (t_biased) {
        t_inside.store(1, std::memory_order_relaxed);
        // Only the compiler needs a fence: a revoking thread's membarrier orders the store
        // above before the load below, as seen from that thread.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (g_biasOwner.load(std::memory_order_relaxed) == &t_inside) [[likely]]
            return 0;
        BiasRevoked();
    }
    int expected = kFree;
    if (!g_word.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) [[unlikely]]
        LockContended();
    if (g_word.lastOwner != &t_depth || ++g_word.streak == g_word.biasAfter) [[unlikely]]
        EnteredAnew();
    return 0;
}

// Restores the depth that the matching Suspend found; the lock goes when nothing is left.
inline int Resume(int state) {
    if (state != 0 || t_depth != 1) [[unlikely]]
        return ResumeNested(state);
    t_depth = 0;
    Release();
    return 0;
}

}  // namespace DispatchLock
