// The text system's background layout thread and its start-up and shut-down, called by the
// widget system: text primitives are laid out on this one thread and their results applied
// once a frame on the main thread by Update.
//
// A primitive moves pending (queued) -> current (its pass runs) -> finished -> applied by
// Update. A request during its pass sends it back to pending and the pass's result is dropped;
// Withdraw takes it out at any point and says whether the thread is working on it, so that a
// primitive is never applied or deleted while its pass runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "hux/List.h"
#include "hux/Thread.h"

class MemoryPool;
class PhTextPrim;

class TextLayoutThread : public QorHuxThread {
public:
    explicit TextLayoutThread(int priority);
    ~TextLayoutThread() override;

    int Start();  // 1
    // Ends the thread and deletes the finished primitives marked for deletion; 1.
    int Stop();
    // Queues the primitive for a pass; 1.
    int Enqueue(PhTextPrim* prim);
    // Takes the primitive out of both lists; 0 when its pass is running now, else 1.
    int Withdraw(PhTextPrim* prim);

    // Main thread, once a frame: applies finished layout passes.
    void Update();

    void SetBoostPriority(int priority) { m_modePriority.store(priority, std::memory_order_relaxed); }
    void SetPriorityMode(uint8_t mode) { m_requestedMode.store(mode, std::memory_order_relaxed); }
    uint8_t AppliedMode() const { return m_appliedMode.load(std::memory_order_relaxed); }
    int SavedPriority() const { return m_savedPriority.load(std::memory_order_relaxed); }

    // Runs fn at the thread's saved priority when mode 1 is in force (glyph rendering keeps the
    // thread's own priority), and returns to the priority it had.
    template <class Fn>
    void AtRenderPriority(Fn&& fn);

    // Called on the layout thread when a pass starts and once it is filed (the primitive is then
    // only a key: the main thread may have deleted it), or null. Tests hold a pass with it.
    using PassHook = void (*)(PhTextPrim* prim, bool ending);
    static void SetPassHook(PassHook hook);

protected:
    void Run() override;

private:
    void ApplyRequestedMode();
    void EnterRenderPriority(int* noted);
    void LeaveRenderPriority(int noted);

    List<PhTextPrim*> m_pendingQueue;
    List<PhTextPrim*> m_finishedList;
    PhTextPrim* m_currentPrim = nullptr;
    int m_semaphore;
    QorHuxCond m_cond;
    bool m_quit = false;
    bool m_changed = false;
    bool m_started = false;
    // Written by any thread through the exported setter, read by the thread at each pass.
    std::atomic<uint8_t> m_appliedMode{0};
    std::atomic<uint8_t> m_requestedMode{0};
    std::atomic<int32_t> m_savedPriority{0};
    std::atomic<int32_t> m_modePriority{0};
};

template <class Fn>
void TextLayoutThread::AtRenderPriority(Fn&& fn) {
    int noted = 0;
    EnterRenderPriority(&noted);
    fn();
    LeaveRenderPriority(noted);
}

extern TextLayoutThread* qorHuxTextLayoutThread;  // the one thread, or null
extern MemoryPool* qorHuxTextPool;                // the pool given at start-up

int qorHuxTextSystemInit(MemoryPool* pool, int priority);  // 0, or -1 without memory
int qorHuxTextSystemTerm();                                // 0
