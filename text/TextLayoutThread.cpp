#include "text/TextLayoutThread.h"

TextLayoutThread* qorHuxTextLayoutThread = nullptr;
MemoryPool* qorHuxTextPool = nullptr;

namespace {
constexpr int kLayoutStackSize = 4096;
}

TextLayoutThread::TextLayoutThread(int priority)
    : QorHuxThread(priority, kLayoutStackSize, nullptr, 0) {}

TextLayoutThread::~TextLayoutThread() = default;

// Nothing is laid out yet: there are no text primitives to apply.
void TextLayoutThread::Update() {}

int qorHuxTextSystemInit(MemoryPool* pool, int /*priority*/) {
    qorHuxTextPool = pool;
    return 0;
}

int qorHuxTextSystemTerm() {
    qorHuxTextPool = nullptr;
    return 0;
}
