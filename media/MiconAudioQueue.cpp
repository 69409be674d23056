#include "media/MiconAudioQueue.h"

#include <cmath>
#include <cstring>

#include "huxhost/kernel/ThreadService.h"
#include "media/MiconQueueCommon.h"
#include "media/Wave.h"

MiconAudioQueue::MiconAudioQueue(size_t slotSize, int channel) : m_channel(channel), m_slotSize(slotSize) {
    m_canPut = ThreadService::CreateSema("audio_canput", 0, MiconQueue::kPutPermits, MiconQueue::kMaxPermits, nullptr);
    if (m_canPut < 0) return;
    m_canGet = ThreadService::CreateSema("audio_canget", 0, 0, MiconQueue::kMaxPermits, nullptr);
    if (m_canGet < 0) return;
    if (slotSize == 0 || slotSize > MiconQueue::kMaxSlotSize) return;
    m_slots = MiconQueue::AllocateSlots(slotSize);
    if (!m_slots) return;
    int thread = ThreadService::CreateThread("audio_buffer", Run, kThreadPriority, kThreadStackSize, 0, nullptr);
    if (thread < 0) return;
    m_active.store(1);
    m_thread = thread;
    MiconAudioQueue* self = this;
    if (ThreadService::StartThread(thread, sizeof self, &self) < 0) {
        // A thread that never runs would never free the queue: the owner's stop does.
        ThreadService::DeleteThread(thread);
        m_thread = -1;
        m_active.store(0);
    }
}

MiconAudioQueue::~MiconAudioQueue() {
    if (m_canPut >= 0) ThreadService::DeleteSema(m_canPut);
    if (m_canGet >= 0) ThreadService::DeleteSema(m_canGet);
    if (m_slots) qorHuxFree(m_slots);
}

void MiconAudioQueue::Stop(MiconAudioQueue* queue) {
    if (!queue) return;
    // Once inactive, the output thread may free the queue at any moment: read first.
    const int thread = queue->m_thread;
    const int canPut = queue->m_canPut;
    const int canGet = queue->m_canGet;
    queue->m_active.store(0);
    if (canPut >= 0) ThreadService::CancelSema(canPut, 0, nullptr);
    if (canGet >= 0) ThreadService::CancelSema(canGet, 0, nullptr);
    if (thread < 0) {
        delete queue;
        return;
    }
    // The output thread may have seen the queue active just before and not be waiting yet:
    // a permit lets that late wait return, and the thread then finds the queue inactive.
    ThreadService::SignalSema(canGet, 1);
}

void* MiconAudioQueue::GetPutSlot() {
    if (!IsActive()) return nullptr;
    if (ThreadService::WaitSema(m_canPut, 1, nullptr) < 0 || !IsActive()) return nullptr;
    return Slot(m_filled.load());
}

void MiconAudioQueue::CommitPut() {
    if (!IsActive()) return;
    m_filled.fetch_add(1);
    ThreadService::SignalSema(m_canGet, 1);
}

int MiconAudioQueue::GetQueued(const MiconAudioQueue* queue) {
    if (!queue) return MiconQueue::kNoQueue;
    return static_cast<int>(queue->m_filled.load() - queue->m_played.load());
}

void MiconAudioQueue::SetVolume(MiconAudioQueue* queue, float volume) {
    if (!queue) return;
    // The channel refuses anything outside 0-0x8000, which would silence every block.
    float scaled = std::isnan(volume) ? 0.0f : std::fmin(std::fmax(volume * 32768.0f, 0.0f), 32768.0f);
    queue->m_volume.store(static_cast<int32_t>(scaled));
}

void MiconAudioQueue::CancelPut(int permitsLeft) {
    if (m_canPut >= 0) ThreadService::CancelSema(m_canPut, permitsLeft, nullptr);
}

int MiconAudioQueue::Run(size_t /*argSize*/, void* argBlock) {
    MiconAudioQueue* queue;
    std::memcpy(&queue, argBlock, sizeof queue);
    while (queue->IsActive()) {
        if (ThreadService::WaitSema(queue->m_canGet, 1, nullptr) < 0 || !queue->IsActive()) break;
        int32_t volume = queue->m_volume.load();
        qorWaveAudioOutputBlocking(queue->m_channel, volume, volume, queue->Slot(queue->m_played.load()));
        queue->m_played.fetch_add(1);
        ThreadService::SignalSema(queue->m_canPut, 1);
    }
    for (int32_t v = queue->m_volume.load(); v > 0; v -= kFadeStep) {
        qorWaveAudioChangeVolume(queue->m_channel, v, v);
        ThreadService::DelayThread(kFadeStepMicroseconds);
    }
    qorWaveAudioChangeVolume(queue->m_channel, 0, 0);
    qorWaveAudioOutputBlocking(queue->m_channel, 0, 0, nullptr);
    delete queue;
    ThreadService::ExitDeleteThread(0);
}
