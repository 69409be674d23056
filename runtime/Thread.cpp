/*
 * Wraps a kernel thread whose entry point calls the object's Run. The constructor creates the
 * thread and Start launches it, passing the object's address in the argument block. The object
 * must therefore outlive the run.
 */
#include "hux/Thread.h"

#include "huxhost/kernel/ThreadService.h"

namespace {
constexpr const char* kDefaultThreadName = "QorHuxThread";
constexpr uint32_t kJoinSliceMicroseconds = 1000;
}

QorHuxThread::QorHuxThread(int priority, int stackSize, const char* name, uint32_t attributes) {
    ThreadService::ThreadOption option{sizeof(ThreadService::ThreadOption),
                                       qorHuxGetSystemParam()->stackPartition};
    m_threadId = ThreadService::CreateThread(name != nullptr ? name : kDefaultThreadName, &EntryPoint,
                                             priority, stackSize, attributes, &option);
}

QorHuxThread::~QorHuxThread() { ThreadService::DeleteThread(m_threadId); }

int QorHuxThread::Start() {
    QorHuxThread* self = this;
    return ThreadService::StartThread(m_threadId, sizeof self, &self);
}

int QorHuxThread::Join() {
    // Other threads can simply block, as they do not serve synchronous calls.
    if (!qorHuxGlobalSyncCall.OnProcessThread()) return ThreadService::WaitThreadEnd(m_threadId, nullptr);
    // The main thread serves the calls the thread may be waiting in until it has ended.
    for (;;) {
        // Set anew for each wait, which gets it by address. After 1000 microseconds without an
        // end, one pending call is served.
        uint32_t slice = kJoinSliceMicroseconds;
        const int status = ThreadService::WaitThreadEnd(m_threadId, &slice);
        if (status != HostError::kTimedOut) return status;
        qorHuxGlobalSyncCall.Process();
    }
}

void QorHuxThread::Exit() { ThreadService::ExitThread(0); }

int QorHuxThread::EntryPoint(size_t argSize, void* argBlock) {
    if (argSize < sizeof(QorHuxThread*) || argBlock == nullptr) return 0;
    QorHuxThread* self = *static_cast<QorHuxThread**>(argBlock);
    self->Run();
    return 0;
}
