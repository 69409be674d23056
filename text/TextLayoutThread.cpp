/*
 * Runs layout passes on a worker thread and brings their results back to the main thread. The
 * worker takes the first queued primitive, lets go of the semaphore while Layout runs, then takes
 * it again to file the result for Update. The queue, the finished list, the current primitive and
 * the changed flag are shared, and are read and written under that semaphore. The start-up and
 * shut-down functions own the one thread and tie its life to that of the fonts it uses.
 */
#include "text/TextLayoutThread.h"

#include "graphics/SemaGuard.h"
#include "hux/TextLayout.h"
#include "huxhost/kernel/ThreadService.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/PhTextPrim.h"

TextLayoutThread* qorHuxTextLayoutThread = nullptr;
MemoryPool* qorHuxTextPool = nullptr;

namespace {

constexpr int kLayoutStackSize = 4096;
constexpr uint8_t kModeBoost = 1;

std::atomic<TextLayoutThread::PassHook> s_passHook{nullptr};

using Hold = GraphicsLock::Guard;

// Deletes what was taken out of the lists; run without the thread's semaphore, since a
// primitive's destructor may call back into the thread.
void DeleteAll(List<PhTextPrim*>& doomed) {
    while (doomed.Count() > 0) {
        PhTextPrim* prim = doomed.First()->value;
        // The node goes before the primitive does, so the list holds no dead pointer while the
        // destructor runs.
        doomed.PopFront();
        delete prim;
    }
}

}  // namespace

// The semaphore is declared before the condition and so is created before the condition is built
// on its address.
TextLayoutThread::TextLayoutThread(int priority)
    : QorHuxThread(priority, kLayoutStackSize, nullptr, 0),
      m_semaphore(GraphicsLock::Create()),
      m_cond(&m_semaphore, "QorHuxCond") {}

TextLayoutThread::~TextLayoutThread() { GraphicsLock::Delete(m_semaphore); }

void TextLayoutThread::SetPassHook(PassHook hook) { s_passHook.store(hook); }

int TextLayoutThread::Start() {
    Hold hold(m_semaphore);
    // Started once: a running thread is never started again.
    if (!m_started && QorHuxThread::Start() >= 0) m_started = true;
    // The result is 1 even when the thread could not be started; m_started then stays false and a
    // later call tries again.
    return 1;
}

int TextLayoutThread::Stop() {
    {
        Hold hold(m_semaphore);
        m_quit = true;
        m_cond.Signal();
    }
    // Joined without the semaphore, because the worker has to take it again to file its pass and
    // leave its loop.
    Join();
    List<PhTextPrim*> doomed;
    {
        Hold hold(m_semaphore);
        m_started = false;
        // Deletes marked primitives only; the others stay in the list, still owned elsewhere.
        for (auto* node = m_finishedList.First(); node != m_finishedList.End();) {
            PhTextPrim* prim = node->value;
            if (prim->m_deleteMark.load() != 0) {
                doomed.PushBack(prim);
                node = m_finishedList.Erase(node);
            } else {
                node = node->next;
            }
        }
    }
    DeleteAll(doomed);
    return 1;
}

int TextLayoutThread::Enqueue(PhTextPrim* prim) {
    Hold hold(m_semaphore);
    m_finishedList.Remove(prim);  // a result not applied yet is overtaken
    // A request during the primitive's own pass makes that pass stale. The primitive is queued
    // again below, and Run discards the result.
    if (prim == m_currentPrim) m_changed = true;
    for (auto* node = m_pendingQueue.First(); node != m_pendingQueue.End(); node = node->next) {
        if (node->value == prim) return 1;
    }
    m_pendingQueue.PushBack(prim);
    m_cond.Signal();
    return 1;
}

int TextLayoutThread::Withdraw(PhTextPrim* prim) {
    Hold hold(m_semaphore);
    m_pendingQueue.Remove(prim);
    m_finishedList.Remove(prim);
    if (prim != m_currentPrim) return 1;
    // The pass cannot be interrupted, so it is only marked stale. The 0 tells the caller that the
    // worker is still using the primitive.
    m_changed = true;
    return 0;
}

void TextLayoutThread::Update() {
    List<PhTextPrim*> doomed;
    {
        Hold hold(m_semaphore);
        for (auto* node = m_finishedList.First(); node != m_finishedList.End();) {
            PhTextPrim* prim = node->value;
            if (prim == m_currentPrim) {
                node = node->next;
                continue;
            }
            // Taken out before it is applied, since ApplyLayout may request another pass and so
            // change the lists.
            node = m_finishedList.Erase(node);
            if (prim->m_deleteMark.load() != 0) {
                if (!doomed.PushBack(prim)) delete prim;  // no list node: delete it here instead
            } else {
                // The thread's semaphore is held here while ApplyLayout takes the primitive's; Run
                // nests them in the same order around DiscardPending.
                prim->ApplyLayout();
            }
        }
    }
    DeleteAll(doomed);
}

void TextLayoutThread::Run() {
    ThreadService::WaitSema(m_semaphore, 1, nullptr);
    for (;;) {
        while (!m_quit && m_pendingQueue.Count() == 0) m_cond.Wait();
        // Quitting comes before the queue: primitives still waiting get no pass.
        if (m_quit) break;
        ApplyRequestedMode();
        PhTextPrim* prim = m_pendingQueue.First()->value;
        m_pendingQueue.PopFront();
        // Cleared before the semaphore is released, so that it reports just what happens during
        // this pass.
        m_changed = false;
        m_currentPrim = prim;
        ThreadService::SignalSema(m_semaphore, 1);

        // Read once, so that the start and the end of a pass go to the same hook.
        const PassHook hook = s_passHook.load();
        if (hook != nullptr) hook(prim, false);
        prim->Layout();

        ThreadService::WaitSema(m_semaphore, 1, nullptr);
        // A primitive marked for deletion is filed even when its pass is stale, because Update or
        // Stop deletes it from the finished list.
        const bool doomed = prim->m_deleteMark.load() != 0;
        if (m_changed && !doomed) {
            prim->DiscardPending();  // a newer request has it queued again, or it was withdrawn
        } else if (!m_finishedList.PushBack(prim) && !doomed) {
            prim->DiscardPending();  // no list node: the primitive stays requested
        }
        m_currentPrim = nullptr;
        if (hook != nullptr) {  // the pass is filed; the primitive may be gone once released
            ThreadService::SignalSema(m_semaphore, 1);
            hook(prim, true);
            ThreadService::WaitSema(m_semaphore, 1, nullptr);
        }
    }
    ThreadService::SignalSema(m_semaphore, 1);
}

// Called between passes with the semaphore held, so a new mode takes effect at the next pass and
// not in the middle of one.
void TextLayoutThread::ApplyRequestedMode() {
    const uint8_t requested = m_requestedMode.load(std::memory_order_relaxed);
    if (requested == m_appliedMode.load(std::memory_order_relaxed)) return;
    m_appliedMode.store(requested, std::memory_order_relaxed);
    if (requested == kModeBoost) {
        m_savedPriority.store(ThreadService::GetThreadCurrentPriority(), std::memory_order_relaxed);
        ThreadService::ChangeThreadPriority(0, m_modePriority.load(std::memory_order_relaxed));
        return;
    }
    // Before mode 1 was ever applied there is no saved priority to return to.
    const int saved = m_savedPriority.load(std::memory_order_relaxed);
    if (saved > 0) ThreadService::ChangeThreadPriority(0, saved);
}

void TextLayoutThread::EnterRenderPriority(int* noted) {
    *noted = 0;
    // Outside mode 1 the noted priority stays 0, which makes LeaveRenderPriority do nothing.
    if (m_appliedMode.load(std::memory_order_relaxed) != kModeBoost) return;
    *noted = ThreadService::GetThreadCurrentPriority();
    const int saved = m_savedPriority.load(std::memory_order_relaxed);
    if (saved > 0) ThreadService::ChangeThreadPriority(0, saved);
}

void TextLayoutThread::LeaveRenderPriority(int noted) {
    if (noted > 0) ThreadService::ChangeThreadPriority(0, noted);
}

int qorHuxTextSystemInit(MemoryPool* pool, int priority) {
    qorHuxTextPool = pool;
    // A second call keeps the existing thread, and Start does nothing while it is running.
    if (qorHuxTextLayoutThread == nullptr) {
        qorHuxTextLayoutThread = new TextLayoutThread(priority);
        if (qorHuxTextLayoutThread == nullptr) return -1;
    }
    qorHuxTextLayoutThread->Start();
    qorHuxImageFontOpen(qorHuxImageFontDescriptorCount, qorHuxImageFontDescriptors);  // once: kept open
    return 0;
}

int qorHuxTextSystemTerm() {
    if (qorHuxTextLayoutThread != nullptr) {
        // The worker must have ended before the fonts and images below are closed, as a running
        // pass still uses them.
        qorHuxTextLayoutThread->Stop();
        delete qorHuxTextLayoutThread;
        qorHuxTextLayoutThread = nullptr;
    }
    qorHuxTextPool = nullptr;
    qorHuxFontMgrTerm();
    qorHuxImageFontClose();
    return 0;
}

void qorHuxTextSetWorkerPriority(uint8_t mode, int priority) {
    TextLayoutThread* thread = qorHuxTextLayoutThread;
    if (thread == nullptr) return;
    // The priority matters to mode 1 only; the worker picks up both values before its next pass.
    if (mode == kModeBoost) thread->SetBoostPriority(priority);
    thread->SetPriorityMode(mode);
}
