#include "hux/Thread.h"

#include "huxhost/ThreadService.h"

namespace {
constexpr const char* kDefaultThreadName = "QorHuxThread";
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

int QorHuxThread::Join() { return ThreadService::WaitThreadEnd(m_threadId, nullptr); }

void QorHuxThread::Exit() { ThreadService::ExitThread(0); }

int QorHuxThread::EntryPoint(size_t argSize, void* argBlock) {
    if (argSize < sizeof(QorHuxThread*) || argBlock == nullptr) return 0;
    QorHuxThread* self = *static_cast<QorHuxThread**>(argBlock);
    self->Run();
    return 0;
}
