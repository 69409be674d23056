/*
 * Decodes music held in memory on its own thread and passes it in whole blocks to an audio queue.
 * The constructor makes everything or leaves the player inactive; Start then hands the thread a
 * second hold on the player. Play loops until Destroy clears the active flag, and whichever side
 * drops its hold last runs the destructor.
 */
#include "media/MiconMusicPlayer.h"

#include <algorithm>
#include <cstring>

#include "hux/Heap.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/media/Vennic3plus.h"
#include "media/MiconAudioQueue.h"
#include "media/MiconGlobal.h"
#include "media/MiconReblock.h"

// Each early return leaves m_active at 0 and m_thread at -1, so Start does nothing and the
// destructor releases only what was made.
MiconMusicPlayer::MiconMusicPlayer(const PhMiconDataRef& music, uint32_t playFlags) : m_music(music) {
    const PhMiconData* data = m_music.Get();
    if (!data || !data->m_data) return;
    m_decoder = qorVennic3plusSetDataAndGetID(data->m_data, data->m_size);
    if (m_decoder < 0) return;
    qorVennic3plusSetLoopNum(m_decoder, kVennic3plusLoopEndless);
    m_decodeBuffer = static_cast<uint8_t*>(qorHuxMemalign(kBufferAlignment, kBufferBytes));
    m_stagingBuffer = static_cast<uint8_t*>(qorHuxMemalign(kBufferAlignment, kBufferBytes));
    if (!m_decodeBuffer || !m_stagingBuffer) return;
    if (playFlags & kPlayMusic) m_queue = new MiconAudioQueue(kMiconAudioBlockBytes, kChannel);
    const int thread = ThreadService::CreateThread("music_player", Run, kThreadPriority, kThreadStackSize, 0, nullptr);
    if (thread < 0) return;
    m_thread = thread;
    m_active.store(1);
    uint8_t clear = 0;
    // A player that finds the flag already set leaves it to the one that set it.
    m_ownsActiveFlag = MiconGlobal::g_musicActive.compare_exchange_strong(clear, 1);
}

MiconMusicPlayer::~MiconMusicPlayer() {
    MiconAudioQueue::Stop(m_queue);
    if (m_decoder >= 0) qorVennic3plusReleaseID(m_decoder);
    if (m_decodeBuffer) qorHuxFree(m_decodeBuffer);
    if (m_stagingBuffer) qorHuxFree(m_stagingBuffer);
    // A second player made while this one was active never owned the flag.
    if (m_ownsActiveFlag) MiconGlobal::g_musicActive.store(0);
    // A started thread deletes itself at the end of Run, so only one that never ran is deleted
    // here.
    if (m_thread >= 0 && !m_started) ThreadService::DeleteThread(m_thread);
}

void MiconMusicPlayer::Start() {
    if (m_thread < 0 || m_started) return;
    // Counted before the start, because the new thread may run and drop its hold before
    // StartThread returns.
    m_holders.store(2);
    MiconMusicPlayer* self = this;
    if (ThreadService::StartThread(m_thread, sizeof self, &self) < 0) {
        m_holders.store(1);
        return;
    }
    m_started = true;
}

int MiconMusicPlayer::Destroy(MiconMusicPlayer* player) {
    if (!player) return 0;
    // The queue lives until the player is freed, and this call still holds the player.
    if (player->m_active.exchange(0) && player->m_queue) player->m_queue->CancelPut(1);
    player->Drop();
    return 0;
}

void MiconMusicPlayer::Drop() {
    // fetch_sub gives the count before the subtraction: of two holders the first sees 2 and
    // leaves, the second sees 1 and frees.
    if (m_holders.fetch_sub(1) == 1) delete this;
}

int MiconMusicPlayer::IsPlaying(const MiconMusicPlayer* player, uint32_t mask) {
    if (!player) return 0;
    if (mask == 0) return player->IsActive() ? 1 : 0;
    return (mask & kAudioMask) && player->m_decoded.load() ? 1 : 0;
}

void MiconMusicPlayer::SetLoop(int loop) {
    if (m_decoder >= 0) qorVennic3plusSetLoopNum(m_decoder, loop ? kVennic3plusLoopEndless : 0);
}

void MiconMusicPlayer::SetVolume(float volume) { MiconAudioQueue::SetVolume(m_queue, volume); }

void MiconMusicPlayer::Play() {
    // Without a queue that plays, nothing would be heard: decode nothing.
    bool finished = !m_queue || !m_queue->IsActive();
    size_t staged = 0;
    while (IsActive()) {
        if (finished) {
            // A finished player idles instead of leaving, since its thread ends only once Destroy
            // has cleared the flag.
            ThreadService::DelayThread(kIdleMicroseconds);
            continue;
        }
        uint32_t samples = 0;
        int32_t end = 0;
        uint32_t remaining = 0;
        if (qorVennic3plusDecode(m_decoder, m_decodeBuffer, &samples, &end, &remaining) < 0) {
            finished = true;
            continue;
        }
        m_decoded.store(1);
        // Tested on the next pass only, so samples that came with the end mark still go through
        // the reblocking below.
        if (end) finished = true;
        const size_t bytes = std::min<size_t>(size_t{samples} * kVennic3plusBytesPerFrame, kBufferBytes);
        bool consumerGone = false;
        auto getSlot = [&]() -> void* {
            void* slot = m_queue->GetPutSlot();
            // A player being destroyed puts nothing more, whatever it was woken with.
            if (slot && IsActive()) return slot;
            consumerGone = true;
            return nullptr;
        };
        // Bytes short of a block stay staged for the next pass: 3,000 staged plus 6,000 decoded
        // fill one 8,192-byte block and leave 808.
        staged = MiconReblock(m_stagingBuffer, staged, m_decodeBuffer, bytes, getSlot, [&] { m_queue->CommitPut(); });
        m_staged.store(staged);
        if (consumerGone) finished = true;
    }
}

int MiconMusicPlayer::Run(size_t /*argSize*/, void* argBlock) {
    MiconMusicPlayer* player;
    std::memcpy(&player, argBlock, sizeof player);
    player->Play();
    // This may free the player, so nothing after it may use the pointer.
    player->Drop();
    ThreadService::ExitDeleteThread(0);
}
