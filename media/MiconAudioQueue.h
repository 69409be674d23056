// Four slots of audio blocks with their own output thread "audio_buffer", which plays them on
// a direct channel of the wave library. Stopping fades the channel out over about 40
// milliseconds; the output thread then frees the queue.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class MiconAudioQueue {
public:
    static constexpr int kThreadPriority = 29;
    static constexpr int kThreadStackSize = 8192;
    static constexpr int32_t kFullVolume = 0x8000;
    static constexpr int32_t kFadeStep = 2048;
    static constexpr uint32_t kFadeStepMicroseconds = 2500;

    // Active, with its output thread running, only when every part was made.
    MiconAudioQueue(size_t slotSize, int channel);
    MiconAudioQueue(const MiconAudioQueue&) = delete;
    MiconAudioQueue& operator=(const MiconAudioQueue&) = delete;

    // Null is ignored. Wakes both sides; the output thread fades out and frees the queue, or
    // the queue is freed at once when it has no thread.
    static void Stop(MiconAudioQueue* queue);

    void* GetPutSlot();
    void CommitPut();
    static int GetQueued(const MiconAudioQueue* queue);
    // 1.0 is full volume; the value is kept within what the channel takes (0-1.0).
    static void SetVolume(MiconAudioQueue* queue, float volume);
    // As MiconVideoQueue::CancelPut.
    void CancelPut(int permitsLeft = 0);
    bool IsActive() const { return m_active.load() != 0; }
    int ThreadId() const { return m_thread; }

private:
    ~MiconAudioQueue();
    static int Run(size_t argSize, void* argBlock);
    uint8_t* Slot(uint32_t count) const { return m_slots + (count & 3) * m_slotSize; }

    std::atomic<uint8_t> m_active{0};
    int m_channel;
    int m_thread = -1;
    int m_canPut = -1;
    int m_canGet = -1;
    uint8_t* m_slots = nullptr;
    size_t m_slotSize;
    std::atomic<uint32_t> m_played{0};  // written by the output thread only
    std::atomic<uint32_t> m_filled{0};  // written by the producer only
    std::atomic<int32_t> m_volume{kFullVolume};
};
