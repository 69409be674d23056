// The moving icon's music player: decodes music held in memory with the system's music decoder
// on its thread "music_player" and plays it in 8,192-byte blocks through an audio queue on
// direct channel 1. At most one music player is active in the system.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hux/MiconData.h"

class MiconAudioQueue;

class MiconMusicPlayer {
public:
    static constexpr int kThreadPriority = 30;
    static constexpr int kThreadStackSize = 0x4000;
    static constexpr size_t kBufferBytes = 16384;
    static constexpr size_t kBufferAlignment = 64;
    static constexpr int kChannel = 1;
    static constexpr uint32_t kPlayMusic = 0x20;   // play flag: decode into an audio queue
    static constexpr uint32_t kAudioMask = 0xF0;   // IsPlaying: the music is heard
    static constexpr uint32_t kIdleMicroseconds = 1000;

    // Active, with its thread made, only when the decoder took the data and everything was made.
    MiconMusicPlayer(const PhMiconDataRef& music, uint32_t playFlags);
    MiconMusicPlayer(const MiconMusicPlayer&) = delete;
    MiconMusicPlayer& operator=(const MiconMusicPlayer&) = delete;

    // Starts the thread, when there is one.
    void Start();
    // Null gives 0. Stops the player; it is freed at once without a running thread, else by its
    // thread. The caller forgets the pointer.
    static int Destroy(MiconMusicPlayer* player);
    // Mask 0: the player is active; mask with 0xF0: music has been decoded.
    static int IsPlaying(const MiconMusicPlayer* player, uint32_t mask);
    void SetLoop(int loop);
    void SetVolume(float volume);

    bool IsActive() const { return m_active.load() != 0; }
    MiconAudioQueue* AudioQueue() const { return m_queue; }
    // Decoded bytes waiting for a whole block (written by the player's thread).
    size_t StagedBytes() const { return m_staged.load(); }

private:
    ~MiconMusicPlayer();
    static int Run(size_t argSize, void* argBlock);
    void Play();
    // Destroy and the running thread each hold the player; the last to let go frees it, so
    // neither touches a freed player.
    void Drop();

    std::atomic<uint8_t> m_active{0};
    int m_thread = -1;
    int m_decoder = -1;
    uint8_t* m_decodeBuffer = nullptr;
    uint8_t* m_stagingBuffer = nullptr;
    std::atomic<uint8_t> m_decoded{0};
    MiconAudioQueue* m_queue = nullptr;
    PhMiconDataRef m_music;
    bool m_ownsActiveFlag = false;
    bool m_started = false;
    std::atomic<int> m_holders{1};
    std::atomic<size_t> m_staged{0};
};
