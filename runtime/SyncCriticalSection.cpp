#include "hux/Thread.h"

#include "huxhost/kernel/ThreadService.h"

namespace {
// Event flag bits: the guard token (its holder may read and change owner and count) and the
// lock itself.
constexpr uint32_t kGuard = 1;
constexpr uint32_t kFree = 2;
constexpr uint32_t kTake = ThreadService::kEventWaitClear;

void TakeGuard(int flag) { ThreadService::WaitEventFlag(flag, kGuard, kTake, nullptr, nullptr); }
void GiveGuard(int flag) { ThreadService::SetEventFlag(flag, kGuard); }
}  // namespace

QorCriticalSection qorHuxGlobalLock;

QorCriticalSection::QorCriticalSection()
    : m_eventFlag(ThreadService::CreateEventFlag("QorCriticalSection",
                                                 ThreadService::kEventFlagMultipleWaiters,
                                                 kGuard | kFree, nullptr)),
      m_owner(0),
      m_count(0) {}

QorCriticalSection::~QorCriticalSection() { ThreadService::DeleteEventFlag(m_eventFlag); }

void QorCriticalSection::Lock() {
    TakeGuard(m_eventFlag);
    const int self = ThreadService::GetThreadId();
    if (self != m_owner) {
        GiveGuard(m_eventFlag);
        // Takes the guard and the lock in one step.
        ThreadService::WaitEventFlag(m_eventFlag, kGuard | kFree, kTake, nullptr, nullptr);
        m_owner = self;
    }
    ++m_count;
    GiveGuard(m_eventFlag);
}

void QorCriticalSection::Unlock() {
    TakeGuard(m_eventFlag);
    // Only the owner's unlocks count; anything else would free the lock under its owner.
    if (m_owner == ThreadService::GetThreadId() && m_count > 0 && --m_count == 0) {
        m_owner = 0;
        ThreadService::SetEventFlag(m_eventFlag, kFree);
    }
    GiveGuard(m_eventFlag);
}
