/*
 * A condition variable made of an event flag and the caller's semaphore. Wait must be entered
 * holding the semaphore; it releases it, waits for the signal bit and takes it again. A signal
 * sent in between stays set, but several unconsumed signals merge into one.
 */
#include "hux/Thread.h"

#include "huxhost/kernel/ThreadService.h"

namespace {
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kEventFlagAttributes = ThreadService::kEventFlagMultipleWaiters;
}  // namespace

QorHuxCond::QorHuxCond(int* mutexSemaphore, const char* name)
    : m_mutex(mutexSemaphore),
      m_eventFlag(ThreadService::CreateEventFlag(name, kEventFlagAttributes, 0, nullptr)) {}

QorHuxCond::~QorHuxCond() { ThreadService::DeleteEventFlag(m_eventFlag); }

int QorHuxCond::Wait() {
    ThreadService::SignalSema(*m_mutex, 1);
    // The satisfied wait clears the whole pattern, so one signal releases one waiter.
    ThreadService::WaitEventFlag(m_eventFlag, kSignalled, ThreadService::kEventWaitClearAll, nullptr,
                                 nullptr);
    ThreadService::WaitSema(*m_mutex, 1, nullptr);
    return 0;
}

int QorHuxCond::Signal() { return ThreadService::SetEventFlag(m_eventFlag, kSignalled); }

int QorHuxCond::Cancel() { return ThreadService::CancelEventFlag(m_eventFlag, 0, nullptr); }
