#include "hux/Thread.h"

#include "huxhost/kernel/ThreadService.h"

namespace {
// Event flag bits: no readers, and the guard token (held by a writer for the whole write).
constexpr uint32_t kNoReaders = 1;
constexpr uint32_t kGuard = 2;
constexpr uint32_t kTake = ThreadService::kEventWaitClear;
}  // namespace

QorRWLock::QorRWLock()
    : m_eventFlag(ThreadService::CreateEventFlag("QorRWLock", ThreadService::kEventFlagMultipleWaiters,
                                                 kNoReaders | kGuard, nullptr)),
      m_readers(0) {}

QorRWLock::~QorRWLock() { ThreadService::DeleteEventFlag(m_eventFlag); }

void QorRWLock::ReadLock() {
    ThreadService::WaitEventFlag(m_eventFlag, kGuard, kTake, nullptr, nullptr);
    if (++m_readers == 1) ThreadService::ClearEventFlag(m_eventFlag, ~kNoReaders);
    ThreadService::SetEventFlag(m_eventFlag, kGuard);
}

void QorRWLock::ReadUnlock() {
    ThreadService::WaitEventFlag(m_eventFlag, kGuard, kTake, nullptr, nullptr);
    if (--m_readers == 0) ThreadService::SetEventFlag(m_eventFlag, kNoReaders);
    ThreadService::SetEventFlag(m_eventFlag, kGuard);
}

void QorRWLock::WriteLock() {
    // No readers and the guard, both taken at once; the reader bit goes straight back, while the
    // guard stays taken and keeps new readers and writers out.
    ThreadService::WaitEventFlag(m_eventFlag, kNoReaders | kGuard, kTake, nullptr, nullptr);
    ThreadService::SetEventFlag(m_eventFlag, kNoReaders);
}

void QorRWLock::WriteUnlock() { ThreadService::SetEventFlag(m_eventFlag, kGuard); }
