/*
 * Passes video frames from one producer to one consumer through a ring of four slots and two
 * semaphores. The producer calls GetPutSlot, fills the slot and calls CommitPut; the consumer
 * polls for a frame and later gives its slot back with ReleaseGet. Slots are picked by running
 * counts that only CommitPut and ReleaseGet advance, so each side must keep to its order.
 */
#include "media/MiconVideoQueue.h"

#include "hux/Heap.h"
#include "huxhost/kernel/ThreadService.h"
#include "media/MiconQueueCommon.h"

MiconVideoQueue::MiconVideoQueue(int width, int height) {
    m_slotSize = MiconQueue::FrameSlotSize(width, height);
    // No picture: the semaphores stay -1 and the slots null, which the destructor skips.
    if (m_slotSize == 0) return;
    m_canPut = ThreadService::CreateSema("video_canput", 0, MiconQueue::kPutPermits, MiconQueue::kMaxPermits, nullptr);
    m_canGet = ThreadService::CreateSema("video_canget", 0, 0, MiconQueue::kMaxPermits, nullptr);
    m_slots = MiconQueue::AllocateSlots(m_slotSize);
    if (m_canPut >= 0 && m_canGet >= 0 && m_slots) m_active.store(1);
}

MiconVideoQueue::~MiconVideoQueue() {
    if (m_canPut >= 0) ThreadService::DeleteSema(m_canPut);
    if (m_canGet >= 0) ThreadService::DeleteSema(m_canGet);
    if (m_slots) qorHuxFree(m_slots);
}

void MiconVideoQueue::Destroy(MiconVideoQueue* queue) {
    if (!queue) return;
    queue->m_active.store(0);
    if (queue->m_canPut >= 0) ThreadService::CancelSema(queue->m_canPut, 0, nullptr);
    if (queue->m_canGet >= 0) ThreadService::CancelSema(queue->m_canGet, 0, nullptr);
    delete queue;
}

void* MiconVideoQueue::GetPutSlot() {
    if (!IsActive()) return nullptr;
    if (ThreadService::WaitSema(m_canPut, 1, nullptr) < 0) return nullptr;
    return Slot(m_filled.load());
}

void MiconVideoQueue::CommitPut() {
    if (!IsActive()) return;
    // Counted before the signal; otherwise a consumer could release the frame first and bring
    // GetQueued below zero.
    m_filled.fetch_add(1);
    ThreadService::SignalSema(m_canGet, 1);
}

void* MiconVideoQueue::PollGetSlot() {
    if (!IsActive() || ThreadService::PollSema(m_canGet, 1) < 0) return nullptr;
    return Slot(m_consumed.load());
}

void* MiconVideoQueue::PollNextFrame(bool showing) {
    if (!IsActive() || ThreadService::PollSema(m_canGet, 1) < 0) return nullptr;
    // The shown frame still sits at m_consumed. With m_consumed 5, slot 1 goes back and slot 2 is
    // returned.
    if (showing) ReleaseGet();
    return Slot(m_consumed.load());
}

void MiconVideoQueue::ReleaseGet() {
    if (!IsActive()) return;
    m_consumed.fetch_add(1);
    ThreadService::SignalSema(m_canPut, 1);
}

int MiconVideoQueue::GetQueued(const MiconVideoQueue* queue) {
    if (!queue) return MiconQueue::kNoQueue;
    return static_cast<int>(queue->m_filled.load() - queue->m_consumed.load());
}

void MiconVideoQueue::CancelPut(int permitsLeft) {
    if (m_canPut >= 0) ThreadService::CancelSema(m_canPut, permitsLeft, nullptr);
}
