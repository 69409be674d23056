// Four slots of decoded 32-bit video frames between the movie player's decode thread and the
// drawing thread. Producer and consumer meet only through two counting semaphores and their
// own counts; at most three slots hold undisplayed frames while the fourth is on display.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class MiconVideoQueue {
public:
    // Active only when the slots and both semaphores were made.
    MiconVideoQueue(int width, int height);
    MiconVideoQueue(const MiconVideoQueue&) = delete;
    MiconVideoQueue& operator=(const MiconVideoQueue&) = delete;

    // Inactivates the queue, wakes both sides with an error and frees it at once.
    static void Destroy(MiconVideoQueue* queue);

    // Waits for a free slot; null when inactive or the wait was cancelled.
    void* GetPutSlot();
    void CommitPut();
    // The oldest undisplayed frame when one is there, without waiting.
    void* PollGetSlot();
    void ReleaseGet();
    // Polls for the next frame; when one came and a frame is on display, the shown frame's
    // slot goes back to the producer first. Null (the shown frame stays) when none came.
    void* PollNextFrame(bool showing);
    // Frames filled and not yet released; 255 for no queue.
    static int GetQueued(const MiconVideoQueue* queue);
    bool IsActive() const { return m_active.load() != 0; }
    // Wakes a producer waiting in GetPutSlot with an error. With a permit left, a producer that
    // was about to wait returns at once instead of waiting for good (its owner has stopped).
    void CancelPut(int permitsLeft = 0);
    size_t SlotSize() const { return m_slotSize; }

private:
    ~MiconVideoQueue();
    uint8_t* Slot(uint32_t count) const { return m_slots + (count & 3) * m_slotSize; }

    std::atomic<uint8_t> m_active{0};
    int m_canPut = -1;
    int m_canGet = -1;
    uint8_t* m_slots = nullptr;
    size_t m_slotSize = 0;
    std::atomic<uint32_t> m_consumed{0};  // written by the consumer only
    std::atomic<uint32_t> m_filled{0};    // written by the producer only
};
