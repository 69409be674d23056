// Threads, semaphores, event flags, callbacks, dispatch suspension and time.
// Host threads are pthreads; priorities are recorded, not enforced.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/HostApi.h"

namespace ThreadService {

// The entry receives the size of the argument block and a pointer to the thread's own copy.
using ThreadEntry = int (*)(size_t argSize, void* argBlock);

struct ThreadOption {
    uint32_t size;             // 8
    int32_t stackPartition;
};

// Every thread's stack is at least this: console stacks are sized for another processor, and what
// runs on them here (the host's stand-ins, sanitizer-grown frames) needs more. Untouched stack
// pages cost no memory.
constexpr size_t kMinStackSize = 1024 * 1024;

HOST_API int CreateThread(const char* name, ThreadEntry entry, int priority, int stackSize,
                          uint32_t attributes, const ThreadOption* option);
// The argument block is copied before StartThread returns.
HOST_API int StartThread(int id, size_t argSize, const void* argBlock);
[[noreturn]] HOST_API void ExitThread(int status);
[[noreturn]] HOST_API void ExitDeleteThread(int status);
// A running thread cannot be stopped safely here: the request marks it and it ends at its next wait.
HOST_API int TerminateDeleteThread(int id);
HOST_API int DeleteThread(int id);
// Returns the thread's exit status. With a time-out (microseconds), HostError::kTimedOut once it
// passes with the thread still running; `*timeout` is then 0.
HOST_API int WaitThreadEnd(int id, uint32_t* timeout);
HOST_API int ChangeThreadPriority(int id, int priority);  // id 0: the calling thread; 1..127
HOST_API int GetThreadCurrentPriority();
HOST_API int GetThreadId();
HOST_API int DelayThread(uint32_t microseconds);

// One process-wide recursive lock stands in for "no other thread runs".
HOST_API int SuspendDispatchThread();
HOST_API int ResumeDispatchThread(int state);

// Free-running 32-bit microsecond counter.
HOST_API uint32_t GetSystemTimeLow();

// Semaphores.
HOST_API int CreateSema(const char* name, uint32_t attributes, int initialCount, int maxCount,
                        const void* option);
HOST_API int DeleteSema(int id);
HOST_API int WaitSema(int id, int count, uint32_t* timeout);
HOST_API int SignalSema(int id, int count);
HOST_API int PollSema(int id, int count);
// Releases every waiter with HostError::kCancelled; the count becomes setCount (-1: the initial one).
// Deleting releases them with HostError::kDeleted.
HOST_API int CancelSema(int id, int setCount, int* numWaitThreads);

// Event flags. Wait returns when all the given bits are set.
constexpr uint32_t kEventWaitAnd = 0x00;
constexpr uint32_t kEventWaitClearAll = 0x10;
constexpr uint32_t kEventWaitClear = 0x20;
constexpr uint32_t kEventFlagMultipleWaiters = 0x200;

HOST_API int CreateEventFlag(const char* name, uint32_t attributes, uint32_t initialPattern,
                             const void* option);
HOST_API int SetEventFlag(int id, uint32_t bits);
HOST_API int ClearEventFlag(int id, uint32_t mask);  // keeps only the bits of mask
HOST_API int WaitEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* outPattern,
                           uint32_t* timeout);
HOST_API int PollEventFlag(int id, uint32_t bits, uint32_t mode, uint32_t* outPattern);
// Waiters are served in arrival order; a set releases each waiter it satisfies and applies that
// waiter's clear mode before looking at the next. Cancel and delete release every waiter with
// HostError::kCancelled or HostError::kDeleted.
HOST_API int CancelEventFlag(int id, uint32_t newPattern, int* numWaitThreads);
HOST_API int DeleteEventFlag(int id);

// Callbacks (power notifications).
using CallbackFunction = int (*)(int arg1, int arg2, void* argument);
HOST_API int CreateCallback(const char* name, CallbackFunction function, void* argument);
HOST_API int DeleteCallback(int id);

}  // namespace ThreadService
