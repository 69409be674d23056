// The text system's background layout thread and its start-up and shut-down, called by the
// widget system: text primitives are laid out on this one thread and their results applied
// once a frame on the main thread by Update.
#pragma once

#include <cstdint>

#include "hux/Thread.h"

class MemoryPool;

class TextLayoutThread : public QorHuxThread {
public:
    explicit TextLayoutThread(int priority);
    ~TextLayoutThread() override;

    // Main thread, once a frame: applies finished layout passes.
    void Update();
};

extern TextLayoutThread* qorHuxTextLayoutThread;  // the one thread, or null
extern MemoryPool* qorHuxTextPool;                // the pool given at start-up

int qorHuxTextSystemInit(MemoryPool* pool, int priority);  // 0, or -1 without memory
int qorHuxTextSystemTerm();                                // 0
