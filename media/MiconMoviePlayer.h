// The moving icon's movie player: checks a ZKMV movie held in memory, feeds its packets to the
// system's MPEG decoder through a ring buffer, decodes video into a MiconVideoQueue and audio
// into a MiconAudioQueue on its thread "movie_player", and hands the current frame to the
// drawing thread once per draw. Loops, plays an A-B range, and corrects the frame rate so that
// video and audio stay together across loops. At most one player decodes in the system.
//
// Ownership: the owner and the decode thread each hold the player; Destroy drops the owner's
// hold, the thread drops its own when it leaves its loop, and whoever is last frees it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "huxhost/media/Mpeg.h"
#include "hux/MiconData.h"
#include "media/Zkmv.h"

class MiconVideoQueue;
class MiconAudioQueue;
struct GimPicture;

class MiconMoviePlayer {
public:
    static constexpr uint32_t kPlayVideo = 0x1;
    static constexpr uint32_t kPlayAudio = 0x10;
    static constexpr int kThreadPriority = 31;
    static constexpr int kThreadStackSize = 0x4000;
    static constexpr int kMaxRingPackets = 611;
    static constexpr int kPutPackets = 32;
    static constexpr uint32_t kIdleMicroseconds = 1000;
    static constexpr int kTicksPerFrame = 2;
    static constexpr int kRefusedVersion = 15;
    static constexpr uint32_t kFrameTicks = 3003;  // 90 kHz ticks of one frame at 29.97 Hz

    // Inactive (no thread, global flag untouched) on any failure.
    MiconMoviePlayer(const PhMiconDataRef& data, uint32_t playFlags);
    MiconMoviePlayer(const MiconMoviePlayer&) = delete;
    MiconMoviePlayer& operator=(const MiconMoviePlayer&) = delete;

    static void Start(MiconMoviePlayer* player);
    // Null is ignored. Stops the player; the caller forgets the pointer at once.
    static void Destroy(MiconMoviePlayer* player);
    // n display ticks have passed; the current frame's pixels or null.
    static void* Tick(MiconMoviePlayer* player, int n);
    static int IsPlaying(const MiconMoviePlayer* player, uint32_t mask);
    static void SetLoop(MiconMoviePlayer* player, int flag);
    static void SetVolume(MiconMoviePlayer* player, float volume);
    static void SetRange(MiconMoviePlayer* player, float start, float end);
    static int GetWidth(const MiconMoviePlayer* player);
    static int GetHeight(const MiconMoviePlayer* player);
    static float GetCurrentTime(const MiconMoviePlayer* player);
    // Byte offset of the entry point nearest to the time, or the stream's end.
    static uint32_t FindPacketOffset(const MiconMoviePlayer* player, float seconds);
    // The ring buffer's fill callback: up to `wanted` packets in stream order.
    static int RingbufferCallback(void* destination, int wanted, void* player);

    // Whether a video unit's stamp means the stream looped: not above any of the last `count`
    // stamps (oldest first). A B-frame comes after a later picture, so a stamp below the last
    // one alone is no loop.
    static bool LoopedBack(const uint32_t* recent, int count, uint32_t stamp);
    static constexpr int kLoopWindow = 4;  // more than the B-frames between two references

    // The correction step after both streams looped with audio `drift` display ticks behind
    // video (`previous`: the drift measured at the loop before).
    static int32_t CorrectedStep(int32_t step, int32_t drift, int32_t previous, bool videoLooped);

    // The system-wide movie-active flag.
    static bool IsAnyActive();
    bool IsActive() const { return m_active.load() != 0; }
    GimPicture* Picture() const { return m_picture; }
    // Pictures handed to the video queue so far, each visible to the display once counted.
    uint32_t FramesWritten() const { return m_framesWritten.load(); }

private:
    ~MiconMoviePlayer();
    bool Construct(uint32_t playFlags);
    bool SetUpDecoder();
    static int Run(size_t argSize, void* argBlock);
    void Decode();
    void TakeUnits(bool both);
    void LoopBookkeeping(bool videoLooped);
    bool DecodeVideo();
    bool DecodeAudio();
    void DrainVideo();
    void DrainAudio();
    void Drop();

    std::atomic<uint8_t> m_active{0};
    std::atomic<int> m_holders{1};
    int m_thread = -1;
    bool m_started = false;
    MpegHandle* m_handle = nullptr;  // the handle cell
    void* m_ring = nullptr;
    MpegStream* m_videoStream = nullptr;
    MpegStream* m_audioStream = nullptr;
    MpegAccessUnit m_videoUnit{};
    MpegAccessUnit m_audioUnit{};
    void* m_work = nullptr;
    void* m_ringMemory = nullptr;
    void* m_videoBuffer = nullptr;
    void* m_audioBuffer = nullptr;
    int m_audioEsSize = 0;
    int m_audioOutSize = 0;
    std::atomic<uint8_t> m_firstAudio{1};
    MiconVideoQueue* m_videoQueue = nullptr;
    void* m_putSlot = nullptr;  // taken from the video queue, not yet filled (decode thread only)
    std::atomic<uint32_t> m_framesWritten{0};
    MiconAudioQueue* m_audioQueue = nullptr;
    GimPicture* m_picture = nullptr;
    void* m_currentFrame = nullptr;  // drawing thread only
    std::atomic<int32_t> m_elapsed{0};
    int32_t m_countdown = 0;  // drawing thread only
    std::atomic<uint32_t> m_syncMode{0};
    std::atomic<int32_t> m_step{4};
    std::atomic<int32_t> m_period{300};
    int32_t m_accumulator = 0;  // drawing thread only
    std::atomic<uint32_t> m_currentTimestamp{0};
    PhMiconDataRef m_data;
    const uint8_t* m_streamStart = nullptr;
    uint32_t m_packetCount = 0;
    uint32_t m_nextPacket = 0;  // the fill callback's, on the decode thread
    std::atomic<int32_t> m_loop{1};
    std::atomic<uint32_t> m_rangeStart{0};
    std::atomic<uint32_t> m_rangeEnd{0};
    ZkmvStream m_zkmv{};
    int m_width = 0;
    int m_height = 0;
    uint32_t m_firstTimestamp = 0;
    uint32_t m_lastTimestamp = 0;
    bool m_ownsActiveFlag = false;

    // Decode thread state.
    uint32_t m_pending = 0;
    uint32_t m_recentVideoStamps[kLoopWindow] = {};
    int m_recentVideoCount = 0;
    uint32_t m_lastAudioTimestamp = 0;
    uint32_t m_unitsSinceLoop = 0;
    uint32_t m_loopBits = 0;
    int32_t m_mark = 0;
    int32_t m_drift = 0;
    bool m_hasDrift = false;
    // The decoded first unit after a start or a loop only primes the decoder.
    alignas(64) uint8_t m_audioScratch[8192];
};
