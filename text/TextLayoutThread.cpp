#include "text/TextLayoutThread.h"

#include "graphics/SemaGuard.h"
#include "hux/TextLayout.h"

TextLayoutThread* qorHuxTextLayoutThread = nullptr;
MemoryPool* qorHuxTextPool = nullptr;

namespace {
constexpr int kLayoutStackSize = 4096;
}

TextLayoutThread::TextLayoutThread(int priority)
    : QorHuxThread(priority, kLayoutStackSize, nullptr, 0),
      m_semaphore(GraphicsLock::Create()),
      m_cond(&m_semaphore, "QorHuxCond") {}

TextLayoutThread::~TextLayoutThread() { GraphicsLock::Delete(m_semaphore); }

// Nothing is laid out yet: there are no text primitives to apply.
void TextLayoutThread::Update() {}

void TextLayoutThread::Run() {}

int qorHuxTextSystemInit(MemoryPool* pool, int /*priority*/) {
    qorHuxTextPool = pool;
    return 0;
}

int qorHuxTextSystemTerm() {
    qorHuxTextPool = nullptr;
    return 0;
}

void qorHuxTextSetWorkerPriority(uint8_t mode, int priority) {
    TextLayoutThread* thread = qorHuxTextLayoutThread;
    if (thread == nullptr) return;
    if (mode == 1) thread->SetBoostPriority(priority);
    thread->SetPriorityMode(mode);
}
