// Threads and the framework's locks, each lock built on one host event flag whose bits stand
// for free tokens: a thread takes a token by waiting for its bit with the mode that clears the
// bits it matched, and gives it back by setting the bit. None of these may be used inside a
// heap operation or with thread dispatch suspended: every operation can wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"

// The block of partitions, stack size and priorities used when threads and modules are created.
// Zero until qorHuxSetSystemParam; the framework object sets it from its start-up parameters.
struct SystemParam {
    int32_t modulePartition;     // memory partition for loaded modules
    int32_t stackPartition;      // memory partition for thread stacks
    int32_t alternatePartition;  // for module loads that ask for it
    int32_t defaultStackSize;    // bytes
    int32_t jobBasePriority;     // job threads; also a started module's entry
    int32_t wavePriority;        // the wave library's thread
    void (*beforeModuleLoad)();  // or null
    void (*afterModuleLoad)();   // or null
};

extern "C" {
int qorHuxSetSystemParam(const SystemParam* param);  // copies the block; returns 0
SystemParam* qorHuxGetSystemParam();
}

// A thread whose body is Run. The destructor deletes the kernel thread without stopping it:
// owners join first.
class QorHuxThread {
public:
    // A null name gives "QorHuxThread". A failed creation leaves its negative code as the id.
    HUX_EXPORT QorHuxThread(int priority, int stackSize, const char* name, uint32_t attributes);
    HUX_EXPORT virtual ~QorHuxThread();

    HUX_EXPORT int Start();  // the start status
    // Waits without time-out; the wait status. On the main thread it goes on running the calls
    // posted to qorHuxGlobalSyncCall meanwhile: the thread may be waiting in one of them.
    HUX_EXPORT int Join();
    [[noreturn]] static void Exit();  // status 0

    int ThreadId() const { return m_threadId; }

protected:
    virtual void Run() {}

private:
    static int EntryPoint(size_t argSize, void* argBlock);

    int m_threadId;
};

// Condition variable over an event flag, paired with the caller's "QorHuxMutex" semaphore.
// A signal given while nobody waits is kept for the next wait; several count as one.
class QorHuxCond {
public:
    HUX_EXPORT QorHuxCond(int* mutexSemaphore, const char* name);
    HUX_EXPORT ~QorHuxCond();
    HUX_EXPORT int Wait();  // the caller holds the mutex; returns holding it again
    HUX_EXPORT int Signal();
    int Cancel();  // releases every waiter

private:
    int* m_mutex;
    int m_eventFlag;
};

// Recursive lock. The owner may lock again; each lock needs its unlock. An unlock by a thread
// that does not hold the lock is ignored.
class QorCriticalSection {
public:
    HUX_EXPORT QorCriticalSection();
    HUX_EXPORT ~QorCriticalSection();
    QorCriticalSection(const QorCriticalSection&) = delete;
    QorCriticalSection& operator=(const QorCriticalSection&) = delete;
    HUX_EXPORT void Lock();
    HUX_EXPORT void Unlock();

private:
    int m_eventFlag;
    int m_owner;    // thread id, 0 = none; read and changed only by the guard token's holder
    int32_t m_count;
};

// Reader-writer lock: readers share it, a writer holds it alone. Readers that keep arriving can
// hold a writer off; neither side is recursive.
class QorRWLock {
public:
    QorRWLock();
    ~QorRWLock();
    QorRWLock(const QorRWLock&) = delete;
    QorRWLock& operator=(const QorRWLock&) = delete;
    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

private:
    int m_eventFlag;
    int32_t m_readers;
};

// Runs a function on the processing thread (for qorHuxGlobalSyncCall, the framework's main
// thread, once a frame) and hands the result back to the calling thread. A call made on the
// processing thread itself runs at once.
class QorHuxSyncCall {
public:
    using Function = int (*)(void* argument);

    QorHuxSyncCall();
    ~QorHuxSyncCall();
    QorHuxSyncCall(const QorHuxSyncCall&) = delete;
    QorHuxSyncCall& operator=(const QorHuxSyncCall&) = delete;
    HUX_EXPORT int Call(Function function, void* argument);
    void Process();  // runs at most one posted call
    bool OnProcessThread() const;  // the calling thread is the one that last processed

private:
    int m_eventFlag;
    Function m_function;
    void* m_argument;
    int32_t m_result;
    std::atomic<int> m_processThread;  // the thread that last processed; 0 before the first
};

extern "C" {
HUX_EXPORT extern QorCriticalSection qorHuxGlobalLock;  // the framework lock
HUX_EXPORT extern QorHuxSyncCall qorHuxGlobalSyncCall;  // processed by the main thread
}
