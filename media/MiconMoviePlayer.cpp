/*
 * Plays a movie that lies whole in memory. A decode thread copies its packets into the decoder's
 * ring buffer, takes video and audio units out and decodes them into the slots of two queues,
 * while the drawing side calls Tick for the frame to show. Construction marks the player active
 * only when every part was made; Start then runs the thread, and Destroy stops it without waiting
 * for it. Owner and thread each hold the player, and the last to let go frees it. When the movie
 * loops, both sides share a tick count that steers the frame pacing to keep video with audio.
 */
#include "media/MiconMoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hux/GimPicture.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/MoviePlayerCount.h"
#include "huxhost/kernel/ThreadService.h"
#include "media/MiconAudioQueue.h"
#include "media/MiconGlobal.h"
#include "media/MiconVideoQueue.h"

namespace {

constexpr uint32_t kPendingVideo = 0x1;
constexpr uint32_t kPendingAudio = 0x2;
// Bit 0 stands for video and bit 1 for audio, in two words: m_loopBits is cleared after each
// measurement, while m_syncMode keeps its bits and so switches the pacing correction on for good.
constexpr uint32_t kBothLooped = 0x3;
constexpr size_t kAudioAlignment = 64;
constexpr int kAudioChannel = 0;
constexpr float kTimestampRate = 90000.0f;
constexpr uint32_t kPacketCountBits = 0x1FFFFF;  // the end candidate is taken to 21 bits
constexpr int32_t kDriftLimit = 6;

// Where the frame picture points until the first frame arrives; it is never drawn.
uint32_t s_placeholderPixel;

// A failed exchange reloads value, so the test against 0 is repeated on the fresh count before
// each new attempt.
void CountPlayer(int32_t delta) {
    std::atomic_ref<int32_t> count(qorHuxPhiMoviePlayerCount);
    int32_t value = count.load();
    while (true) {
        if (delta < 0 && value <= 0) return;  // never below 0
        if (count.compare_exchange_weak(value, value + delta)) return;
    }
}

}  // namespace

MiconMoviePlayer::MiconMoviePlayer(const PhMiconDataRef& data, uint32_t playFlags) : m_data(data) {
    // Counted before anything can fail, because the destructor takes one off for a half-built
    // player too.
    CountPlayer(1);
    if (!Construct(playFlags)) return;
    m_thread = ThreadService::CreateThread("movie_player", Run, kThreadPriority, kThreadStackSize, 0, nullptr);
    if (m_thread < 0) return;
    // Set last: a player that failed earlier stays inactive, so Start and Tick refuse it and only
    // Destroy has work to do.
    m_active.store(1);
    uint8_t clear = 0;
    // A player that finds the flag already set leaves it to the one that set it.
    m_ownsActiveFlag = MiconGlobal::g_movieActive.compare_exchange_strong(clear, 1);
}

// Returns at the first failure without freeing the queues or the picture: what was made so far
// stays in the members for the destructor.
bool MiconMoviePlayer::Construct(uint32_t playFlags) {
    PhMiconData* data = m_data.Get();
    if (!data || !data->m_data) return false;
    const void* file = data->m_data;
    const size_t fileSize = data->m_size;
    uint32_t headerSize = 0, streamSize = 0;
    if (qorZkmvGetHeaderSize(file, fileSize, &headerSize) != 0 || qorZkmvGetStreamSize(file, fileSize, &streamSize) != 0)
        return false;
    // Added in 64 bits, as two large 32-bit sizes could wrap round and match the file size by
    // chance.
    if (uint64_t{headerSize} + streamSize != fileSize) return false;
    if (qorZkmvVerify(file, fileSize) != 0 || qorZkmvSetData(&m_zkmv, file, fileSize) != 0) return false;
    int version = qorZkmvGetVersion(&m_zkmv);
    if (version < 0 || version >= kRefusedVersion) return false;
    if (qorZkmvSelectStreamByType(&m_zkmv, kZkmvRowVideo, 0) != 0) return false;
    if (qorZkmvGetFirstTimestamp(&m_zkmv, &m_firstTimestamp) != 0 ||
        qorZkmvGetLastTimestamp(&m_zkmv, &m_lastTimestamp) != 0)
        return false;
    int size[2] = {0, 0};
    if (qorZkmvGetVideoInfo(&m_zkmv, size) != 0) return false;
    m_width = size[0];
    m_height = size[1];
    // About the movie's length in frames; at least 1, or the correction would never recover.
    float frames = static_cast<float>(m_lastTimestamp - m_firstTimestamp) * 0.000333f + 0.5f;
    // A first estimate, replaced by a real count at the first video loop when both streams play. A
    // movie of 10 seconds spans 900000 ticks, which gives 299.7 + 0.5 and so 300.
    m_period.store(std::max<int32_t>(1, static_cast<int32_t>(frames)));
    if (m_width == 0 || m_height == 0) return false;
    if (!SetUpDecoder()) return false;

    // A stream that was not asked for gets no queue; the null pointer is what later tells the
    // decode thread to drop that stream's units.
    if (playFlags & kPlayVideo) {
        m_videoQueue = new MiconVideoQueue(m_width, m_height);
        if (!m_videoQueue->IsActive()) return false;
    }
    if (playFlags & kPlayAudio) {
        m_audioQueue = new MiconAudioQueue(static_cast<size_t>(m_audioOutSize), kAudioChannel);
        if (!m_audioQueue->IsActive()) return false;
    }

    m_picture = qorGimPictureCreate();
    if (!m_picture || !qorGimPictureCreateImage(m_picture, 3, m_width, m_height, 1, 1, &s_placeholderPixel)) return false;
    if (const float* uv = qorGimPictureGetUvRect(m_picture)) {
        // Sample half a texel inside the frame, never the slot memory beside it.
        const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
        const float inset[4] = {0.5f / w, 0.5f / h, uv[2] - 1.0f / w, uv[3] - 1.0f / h};
        qorGimPictureSetUvRect(m_picture, inset);
    }

    uint32_t offset = 0, decoderStreamSize = 0;
    if (qorMpegQueryStreamOffset(m_handle, file, fileSize, &offset) != 0 ||
        qorMpegQueryStreamSize(file, fileSize, &decoderStreamSize) != 0 || offset > fileSize)
        return false;
    m_streamStart = static_cast<const uint8_t*>(file) + offset;
    // The decoder's answers are bounded by the data: the fill callback never reads past it.
    m_packetCount = static_cast<uint32_t>(
        std::min<uint64_t>(decoderStreamSize / kZkmvPacketSize, (fileSize - offset) / kZkmvPacketSize));
    m_nextPacket = 0;
    return true;
}

bool MiconMoviePlayer::SetUpDecoder() {
    const PhMiconData* data = m_data.Get();
    uint32_t streamSize = 0;
    if (qorZkmvGetStreamSize(data->m_data, data->m_size, &streamSize) != 0) return false;
    // Rounded up so that a part packet at the end still counts, then capped: long movies pass
    // through the ring piece by piece.
    const int packets = static_cast<int>(
        std::min<uint32_t>((streamSize + kZkmvPacketSize - 1) / kZkmvPacketSize, kMaxRingPackets));
    int ringMemorySize = qorMpegRingbufferQueryMemSize(packets);
    if (ringMemorySize <= 0) return false;
    m_ringMemory = qorHuxMalloc(static_cast<size_t>(ringMemorySize));
    m_ring = qorHuxMalloc(kMpegRingBlockSize);
    if (!m_ringMemory || !m_ring) return false;
    if (qorMpegRingbufferConstruct(m_ring, packets, m_ringMemory, ringMemorySize, RingbufferCallback, this) != 0) {
        // Freed and cleared here, since the destructor would otherwise call the ring's destruct
        // function on a ring that was not constructed.
        qorHuxFree(m_ring);
        m_ring = nullptr;
        return false;
    }
    int workSize = qorMpegQueryMemSize(0);
    if (workSize <= 0) return false;
    m_work = qorHuxMalloc(static_cast<size_t>(workSize));
    m_handle = static_cast<MpegHandle*>(qorHuxMalloc(sizeof(MpegHandle)));
    if (!m_work || !m_handle) return false;
    *m_handle = nullptr;
    if (qorMpegCreate(m_handle, m_work, workSize, m_ring, m_width, 0, 0) != 0) return false;
    m_videoStream = qorMpegRegisterStream(m_handle, kMpegStreamVideo, 0);
    m_audioStream = qorMpegRegisterStream(m_handle, kMpegStreamAudio, 0);
    if (!m_videoStream || !m_audioStream) return false;
    m_videoBuffer = qorMpegMallocVideoBuffer(m_handle);
    if (!m_videoBuffer) return false;
    qorMpegInitUnit(m_handle, m_videoBuffer, kMpegVideoBufferSize, &m_videoUnit);
    // The output size must fit m_audioScratch because the first unit after a start or a loop is
    // decoded there instead of into a queue slot.
    if (qorMpegQueryAudioSizes(m_handle, &m_audioEsSize, &m_audioOutSize) != 0 || m_audioEsSize <= 0 ||
        m_audioOutSize <= 0 || static_cast<size_t>(m_audioOutSize) > sizeof m_audioScratch)
        return false;
    m_audioBuffer = qorHuxMemalign(kAudioAlignment, static_cast<size_t>(m_audioEsSize));
    if (!m_audioBuffer) return false;
    qorMpegInitUnit(m_handle, m_audioBuffer, static_cast<size_t>(m_audioEsSize), &m_audioUnit);
    m_firstAudio.store(1);
    return true;
}

// Runs on whichever thread lets go last. The streams and the video buffer go back while the
// decoder still exists, and the ring and its memory are freed only after the decoder created over
// them is deleted. The audio queue is merely told to stop: its own thread fades out and frees it,
// possibly after the player is gone.
MiconMoviePlayer::~MiconMoviePlayer() {
    CountPlayer(-1);
    if (m_picture) qorGimPictureRelease(m_picture);
    MiconVideoQueue::Destroy(m_videoQueue);
    MiconAudioQueue::Stop(m_audioQueue);
    if (m_handle && *m_handle) {
        if (m_videoBuffer) qorMpegFreeVideoBuffer(m_handle, m_videoBuffer);
        if (m_videoStream) qorMpegUnregisterStream(m_handle, m_videoStream);
        if (m_audioStream) qorMpegUnregisterStream(m_handle, m_audioStream);
        qorMpegDelete(m_handle);
    }
    if (m_audioBuffer) qorHuxFree(m_audioBuffer);
    if (m_handle) qorHuxFree(m_handle);
    if (m_work) qorHuxFree(m_work);
    if (m_ring) {
        qorMpegRingbufferDestruct(m_ring);
        qorHuxFree(m_ring);
    }
    if (m_ringMemory) qorHuxFree(m_ringMemory);
    // A thread that was made and never started would stay behind.
    if (m_thread >= 0 && !m_started) ThreadService::DeleteThread(m_thread);
    if (m_ownsActiveFlag) MiconGlobal::g_movieActive.store(0);
}

void MiconMoviePlayer::Drop() {
    // fetch_sub gives the count before the subtraction, so 1 means this was the last hold.
    if (m_holders.fetch_sub(1) == 1) delete this;
}

void MiconMoviePlayer::Start(MiconMoviePlayer* player) {
    if (!player || player->m_thread < 0 || !player->IsActive()) return;
    // Hold and started mark are set before the thread starts: it may run to its end and drop its
    // hold before StartThread even returns here.
    player->m_holders.fetch_add(1);
    player->m_started = true;
    if (ThreadService::StartThread(player->m_thread, sizeof player, &player) < 0) {
        // The thread never runs: the player is stopped here and its owner's Destroy frees it.
        ThreadService::DeleteThread(player->m_thread);
        player->m_thread = -1;
        player->m_started = false;
        player->m_active.store(0);
        player->m_holders.fetch_sub(1);
    }
}

void MiconMoviePlayer::Destroy(MiconMoviePlayer* player) {
    if (!player) return;
    // The exchange lets only the call that ends the active state wake the decode thread. The
    // queues are still there to be used, as the owner's hold is dropped only afterwards.
    if (player->m_active.exchange(0)) {
        // One permit left: a decode thread about to wait returns and finds the player stopped.
        if (player->m_videoQueue) player->m_videoQueue->CancelPut(1);
        if (player->m_audioQueue) player->m_audioQueue->CancelPut(1);
    }
    player->Drop();
}

bool MiconMoviePlayer::IsAnyActive() { return MiconGlobal::g_movieActive.load() != 0; }

int MiconMoviePlayer::Run(size_t /*argSize*/, void* argBlock) {
    MiconMoviePlayer* player;
    // The argument block holds the bytes of the player pointer, not the player. After Drop the
    // player may be deleted, so nothing of it is touched from there on.
    std::memcpy(&player, argBlock, sizeof player);
    player->Decode();
    player->Drop();
    ThreadService::ExitDeleteThread(0);
}

// Each round tops up the ring, takes at most one unit of each kind and decodes one of them. A
// false result means that waiting for a slot ended without one or that the player was stopped, and
// ends the thread's work.
void MiconMoviePlayer::Decode() {
    while (IsActive()) {
        const bool hasVideo = m_videoQueue != nullptr;
        const bool hasAudio = m_audioQueue != nullptr;
        const bool both = hasVideo && hasAudio;
        int free = qorMpegRingbufferAvailableSize(m_ring);
        if (free > 0) qorMpegRingbufferPut(m_ring, kPutPackets, free);
        TakeUnits(both);

        const bool video = hasVideo && (m_pending & kPendingVideo);
        const bool audio = hasAudio && (m_pending & kPendingAudio);
        bool ok = true;
        if (video && audio) {
            // With units of both kinds at hand, the queue that is shorter by weight is served. One
            // frame and one block queued give 33 < 46, so video goes first; two frames and one
            // block give 66 against 46, so audio does. A tie, such as two empty queues, goes to
            // audio.
            bool videoFirst = 33 * MiconVideoQueue::GetQueued(m_videoQueue) < 46 * MiconAudioQueue::GetQueued(m_audioQueue);
            ok = videoFirst ? DecodeVideo() : DecodeAudio();
        } else if (video) {
            ok = DecodeVideo();
        } else if (audio) {
            ok = DecodeAudio();
        } else {
            // Units of a kind nobody plays are dropped as they come.
            if (!hasVideo) DrainVideo();
            if (!hasAudio) DrainAudio();
            ThreadService::DelayThread(kIdleMicroseconds);
        }
        if (!ok) return;
    }
}

// Holds at most one undecoded unit of each kind: while a pending bit is set, no further unit is
// taken, as it would overwrite the one waiting. Loops are looked for only when both streams play,
// since they serve to match one to the other.
void MiconMoviePlayer::TakeUnits(bool both) {
    if (!(m_pending & kPendingVideo) && qorMpegGetVideoUnit(m_handle, m_videoStream, &m_videoUnit, nullptr) == 0) {
        uint32_t t = m_videoUnit.pts;
        if (t == kMpegNoTimestamp) {
            // A unit without a stamp is taken to follow the previous one by one frame.
            m_currentTimestamp.fetch_add(kFrameTicks);
        } else {
            m_currentTimestamp.store(t);
            if (both && LoopedBack(m_recentVideoStamps, m_recentVideoCount, t)) {
                m_syncMode.fetch_or(0x1);
                // The units counted since the last loop are the true length of a pass in frames,
                // which is the span Tick spreads its correction over. The unit in hand already
                // belongs to the new pass and is counted below.
                m_period.store(static_cast<int32_t>(std::max<uint32_t>(1, m_unitsSinceLoop)));
                m_unitsSinceLoop = 0;
                m_loopBits |= 0x1;
                LoopBookkeeping(true);
                // The old pass's stamps are forgotten, or the next low stamps of the new pass
                // would be reported as further loops.
                m_recentVideoCount = 0;
            }
            // A full window drops its oldest stamp to make room for the new one.
            if (m_recentVideoCount == kLoopWindow) {
                std::copy(m_recentVideoStamps + 1, m_recentVideoStamps + kLoopWindow, m_recentVideoStamps);
                --m_recentVideoCount;
            }
            m_recentVideoStamps[m_recentVideoCount++] = t;
        }
        ++m_unitsSinceLoop;
        m_pending |= kPendingVideo;
    }
    if (!(m_pending & kPendingAudio) && qorMpegGetAudioUnit(m_handle, m_audioStream, &m_audioUnit, nullptr) == 0) {
        uint32_t t = m_audioUnit.pts;
        if (t != kMpegNoTimestamp) {
            // For audio one earlier stamp is enough to compare with: a stamp that does not rise
            // means the stream began again.
            if (both && t <= m_lastAudioTimestamp) {
                m_syncMode.fetch_or(0x2);
                // Makes DecodeAudio treat this unit as the first of a new run.
                m_firstAudio.store(1);
                m_loopBits |= 0x2;
                LoopBookkeeping(false);
            }
            m_lastAudioTimestamp = t;
        }
        m_pending |= kPendingAudio;
    }
}

// A stamp counts as a loop only when it is no higher than every recent one, so stamps that merely
// come out of order do not. Against 6000 and 12000, a stamp of 9000 is no loop, while 3000 is one.
// An empty window reports none.
bool MiconMoviePlayer::LoopedBack(const uint32_t* recent, int count, uint32_t stamp) {
    return count > 0 && std::all_of(recent, recent + count, [stamp](uint32_t r) { return stamp <= r; });
}

// Measures, once both streams have looped, how far audio ran from video in display ticks and
// moves the correction step towards it.
void MiconMoviePlayer::LoopBookkeeping(bool videoLooped) {
    const int32_t elapsed = m_elapsed.load();
    // The first stream to loop only notes the time. If the same stream loops again before the
    // other does, the later time replaces the mark.
    if (m_loopBits != kBothLooped) {
        m_mark = elapsed;
        return;
    }
    m_loopBits = 0;
    // Either way this is audio's loop time minus video's. Video at tick 100 and audio at 104 give
    // 4; audio at 100 and video at 104 give -4.
    const int32_t d = videoLooped ? m_mark - elapsed : elapsed - m_mark;
    // The first measurement changes nothing, as the correction also needs the one before it.
    if (m_hasDrift) m_step.store(CorrectedStep(m_step.load(), d, m_drift, videoLooped));
    m_drift = d;
    m_hasDrift = true;
    m_mark = elapsed;
}

// Adds to the step according to the drift and its change. Beyond the limit it reacts strongly:
// drift 8 after 3 adds 16 - 3 = 13. Within it, drift 4 after 1 adds 765 / 256 = 2 and 4 / 4 = 1,
// so 3 in all. The divisions drop fractions, so a steady drift of up to 3 ticks leaves the step
// alone.
int32_t MiconMoviePlayer::CorrectedStep(int32_t step, int32_t drift, int32_t previous, bool videoLooped) {
    const bool far = videoLooped ? drift < -kDriftLimit : drift > kDriftLimit;
    return step + (far ? 2 * drift - previous : (drift - previous) * 255 / 256 + drift / 4);
}

bool MiconMoviePlayer::DecodeVideo() {
    // Only a written picture is shown: a slot whose unit gave none stays ours for the next.
    if (!m_putSlot) m_putSlot = m_videoQueue->GetPutSlot();
    if (!m_putSlot || !IsActive()) return false;
    int result = 0;
    qorMpegDecodeVideo(m_handle, &m_videoUnit, m_width, &m_putSlot, m_videoQueue->SlotSize(), &result);
    if (result == 1) {
        m_videoQueue->CommitPut();
        m_putSlot = nullptr;
        m_framesWritten.fetch_add(1);
    }
    // The unit is used up whether or not it gave a picture.
    m_pending &= ~kPendingVideo;
    if (!m_audioQueue) DrainAudio();
    return true;
}

bool MiconMoviePlayer::DecodeAudio() {
    m_pending &= ~kPendingAudio;
    if (m_firstAudio.load()) {
        // This block goes to the scratch buffer and is not heard; the last argument is 1 only for
        // this first unit.
        qorMpegDecodeAudio(m_handle, &m_audioUnit, m_audioScratch, sizeof m_audioScratch, 1);
        m_firstAudio.store(0);
    } else {
        void* slot = m_audioQueue->GetPutSlot();
        // Destroy ends the wait through the queue's semaphore while the queue itself is still
        // active, so the player's own flag has to be checked as well.
        if (!slot || !IsActive()) return false;
        qorMpegDecodeAudio(m_handle, &m_audioUnit, slot, static_cast<size_t>(m_audioOutSize), 0);
        m_audioQueue->CommitPut();
    }
    if (!m_videoQueue) DrainVideo();
    return true;
}

// Drops the unit in hand along with all the decoder has ready; clearing the bit lets TakeUnits
// fetch again.
void MiconMoviePlayer::DrainVideo() {
    m_pending &= ~kPendingVideo;
    while (qorMpegGetVideoUnit(m_handle, m_videoStream, &m_videoUnit, nullptr) == 0) {
    }
}

void MiconMoviePlayer::DrainAudio() {
    m_pending &= ~kPendingAudio;
    while (qorMpegGetAudioUnit(m_handle, m_audioStream, &m_audioUnit, nullptr) == 0) {
    }
}

// Fills the ring with up to the wanted number of packets and returns how many it copied. The
// position is kept between calls, so a movie that ran out with looping off goes on from packet 0
// once looping is switched on.
int MiconMoviePlayer::RingbufferCallback(void* destination, int wanted, void* argument) {
    auto* player = static_cast<MiconMoviePlayer*>(argument);
    auto* to = static_cast<uint8_t*>(destination);
    const uint32_t count = player->m_packetCount;
    const uint32_t rangeStart = player->m_rangeStart.load();
    const uint32_t rangeEnd = player->m_rangeEnd.load();
    uint32_t p = player->m_nextPacket;
    int copied = 0;
    while (copied < wanted && count > 0) {
        // The end packet is not played: with a range of 10 to 20, packet 10 follows packet 19,
        // whatever the loop flag says. An end at or before the start means no range. A position
        // already past the end plays on to the end of the data.
        if (p == rangeEnd && p > rangeStart) p = rangeStart;
        if (p >= count) {
            if (player->m_loop.load() == 0) break;
            p = 0;
        }
        std::memcpy(to + size_t(copied) * kZkmvPacketSize, player->m_streamStart + size_t(p) * kZkmvPacketSize,
                    kZkmvPacketSize);
        ++p;
        ++copied;
    }
    player->m_nextPacket = p;
    return copied;
}

// Called by the drawing side with the display ticks gone by. Returns the frame to draw with its
// texture set up, or null until a first frame has arrived.
void* MiconMoviePlayer::Tick(MiconMoviePlayer* player, int n) {
    if (!player || !player->IsActive()) return nullptr;
    MiconMoviePlayer& p = *player;
    p.m_countdown -= n;
    if (p.m_countdown <= 0) {
        // The shown slot goes back only when a new frame replaces it: a late decoder leaves the
        // old frame on screen and its slot with the drawing side.
        if (void* next = p.m_videoQueue ? p.m_videoQueue->PollNextFrame(p.m_currentFrame != nullptr) : nullptr) {
            p.m_currentFrame = next;
            qorGimPictureSetImageData(p.m_picture, 0, 0, next);
        }
        // Added rather than assigned, so a late tick shortens the next wait: a countdown of 1 less
        // 2 ticks carries -1 over.
        p.m_countdown += kTicksPerFrame;
        if (p.m_syncMode.load() == kBothLooped) {
            // The step is the number of ticks to correct in one period of frames. With a period of
            // 300 and a step of 3, the accumulator runs out every 100 frames and that frame lasts
            // one tick longer, three ticks over the pass. A negative step shortens frames in the
            // same way. One frame is changed by one tick at most.
            const int32_t step = p.m_step.load();
            if (step > 0) {
                p.m_accumulator -= step;
                if (p.m_accumulator <= 0) {
                    p.m_countdown += 1;
                    p.m_accumulator += p.m_period.load();
                }
            } else {
                p.m_accumulator += step;
                if (p.m_accumulator <= 0) {
                    p.m_countdown -= 1;
                    p.m_accumulator += p.m_period.load();
                }
            }
        }
    }
    // Counted even when no new frame came, as the decode thread reads it as the clock for its loop
    // measurements.
    p.m_elapsed.fetch_add(n);
    if (!p.m_currentFrame) return nullptr;
    qorGimPictureSetupTexture(p.m_picture);
    static constexpr float kFullRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float* uv = qorGimPictureGetUvRect(p.m_picture);
    if (!uv) uv = kFullRect;
    qorGuTexOffset(uv[0], uv[1]);
    qorGuTexScale(uv[2], uv[3]);
    return p.m_currentFrame;
}

// A mask of 0 asks whether the player is active. The low four bits ask whether a frame has been
// shown, the next four whether audio has got past its first unit; with both given, either is
// enough. The audio answer falls back to 0 for a moment at each loop.
int MiconMoviePlayer::IsPlaying(const MiconMoviePlayer* player, uint32_t mask) {
    if (!player) return 0;
    if (mask == 0) return player->IsActive() ? 1 : 0;
    if ((mask & 0x0F) && player->m_currentFrame) return 1;
    if ((mask & 0xF0) && player->m_firstAudio.load() == 0) return 1;
    return 0;
}

void MiconMoviePlayer::SetLoop(MiconMoviePlayer* player, int flag) {
    if (player) player->m_loop.store(flag);
}

void MiconMoviePlayer::SetVolume(MiconMoviePlayer* player, float volume) {
    // The queue keeps the volume within what the direct channel takes.
    if (player) MiconAudioQueue::SetVolume(player->m_audioQueue, volume);
}

void MiconMoviePlayer::SetRange(MiconMoviePlayer* player, float start, float end) {
    if (!player) return;
    // An inactive player gets 0 for both ends, which the fill callback takes as no range.
    player->m_rangeStart.store(FindPacketOffset(player, start) / kZkmvPacketSize);
    player->m_rangeEnd.store(FindPacketOffset(player, end) / kZkmvPacketSize);
}

int MiconMoviePlayer::GetWidth(const MiconMoviePlayer* player) { return player ? player->m_width : 0; }

int MiconMoviePlayer::GetHeight(const MiconMoviePlayer* player) { return player ? player->m_height : 0; }

// Seconds from the movie's first stamp to the unit last taken from the decoder, which runs ahead
// of the picture on screen by the frames still queued.
float MiconMoviePlayer::GetCurrentTime(const MiconMoviePlayer* player) {
    if (!player) return 0.0f;
    const uint32_t current = player->m_currentTimestamp.load();
    if (current == 0) return 0.0f;
    return static_cast<float>(current - player->m_firstTimestamp) / kTimestampRate;
}

// Gives the byte offset of the entry point nearest to a time. With a first stamp of 90000, 2
// seconds mean stamp 270000; of entries at 240000 and 330000 the first wins, 30000 away against
// 60000.
uint32_t MiconMoviePlayer::FindPacketOffset(const MiconMoviePlayer* player, float seconds) {
    if (!player || !player->IsActive()) return 0;
    // Times before the start or beyond the stamps' range are taken to their ends.
    const float ticks = std::isnan(seconds) ? 0.0f : std::clamp(seconds * kTimestampRate, 0.0f, 4294967040.0f);
    const int64_t target = int64_t{player->m_firstTimestamp} + static_cast<int64_t>(ticks);
    // The end of the stream is the first candidate, set at the last stamp, so a time near the
    // movie's end can select it.
    uint32_t best = player->m_packetCount & kPacketCountBits;
    int64_t bestDistance = std::llabs(int64_t{player->m_lastTimestamp} - target);
    const int entries = qorZkmvGetEntryPointCount(&player->m_zkmv);
    for (int i = 0; i < entries; ++i) {
        ZkmvEntryPoint entry;
        if (qorZkmvGetEntryPoint(&player->m_zkmv, i, &entry) != 0) continue;
        const int64_t distance = std::llabs(int64_t{entry.timestamp} - target);
        // On equal distances the candidate found earlier stays.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint32_t>(entry.offset / kZkmvPacketSize);
        }
    }
    return best * kZkmvPacketSize;
}
