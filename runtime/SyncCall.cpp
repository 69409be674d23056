/*
 * Lets any thread have a function run on the thread that calls Process, and waits for its result.
 * The event flag passes one call slot around: Call takes the free bit, fills the slot and posts;
 * Process takes the posted bit, runs the function and sets done; Call then reads the result and
 * frees the slot. Without a thread that keeps calling Process, a posted call waits without end.
 */
#include "hux/Thread.h"

#include "huxhost/kernel/ThreadService.h"

namespace {
// Event flag bits: a call is posted, the posted call is done, the call slot is free.
constexpr uint32_t kPosted = 1;
constexpr uint32_t kDone = 2;
constexpr uint32_t kSlotFree = 4;
constexpr uint32_t kTake = ThreadService::kEventWaitClear;
}  // namespace

QorHuxSyncCall qorHuxGlobalSyncCall;

QorHuxSyncCall::QorHuxSyncCall()
    : m_eventFlag(ThreadService::CreateEventFlag("QorHuxSyncCall",
                                                 ThreadService::kEventFlagMultipleWaiters, kSlotFree,
                                                 nullptr)),
      m_function(nullptr),
      m_argument(nullptr),
      m_result(0),
      m_processThread(0) {}

QorHuxSyncCall::~QorHuxSyncCall() { ThreadService::DeleteEventFlag(m_eventFlag); }

int QorHuxSyncCall::Call(Function function, void* argument) {
    // On the processing thread the call would wait for its own processing.
    if (OnProcessThread()) {
        return function(argument);
    }
    ThreadService::WaitEventFlag(m_eventFlag, kSlotFree, kTake, nullptr, nullptr);
    m_function = function;
    m_argument = argument;
    m_result = 0;
    ThreadService::SetEventFlag(m_eventFlag, kPosted);
    ThreadService::WaitEventFlag(m_eventFlag, kDone, kTake, nullptr, nullptr);
    // Read before the slot is freed, because the next caller resets it.
    const int result = m_result;
    ThreadService::SetEventFlag(m_eventFlag, kSlotFree);
    return result;
}

bool QorHuxSyncCall::OnProcessThread() const {
    return m_processThread.load(std::memory_order_relaxed) == ThreadService::GetThreadId();
}

void QorHuxSyncCall::Process() {
    // Recorded before the poll, so even a Process that finds no call marks its thread, and a Call
    // made inside the function runs directly.
    m_processThread.store(ThreadService::GetThreadId(), std::memory_order_relaxed);
    if (ThreadService::PollEventFlag(m_eventFlag, kPosted, kTake, nullptr) < 0) return;
    m_result = m_function(m_argument);
    m_function = nullptr;
    m_argument = nullptr;
    ThreadService::SetEventFlag(m_eventFlag, kDone);
}
