// The wave library: eight software voices summed by one mixer thread into a stereo channel of
// the audio service, plus three direct channels passed through to callers.
//
// Callers and the mixer share the voice records. Each voice has a lock that the mixer holds
// for one slice of that voice and every voice call holds while it reads or writes the record,
// so a change shows from the next slice; the hand-over of a playing voice still goes through
// the pending record and the fade bits, which only the mixer clears.
#include "media/Wave.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>

#include "huxhost/media/Audio.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

enum class LifeState { kUninitialised, kInitialised, kRunning };

constexpr int kMixerStackSize = 4096;
constexpr uint32_t kWakeBit = 1;
constexpr int kDirectChannelSamples = 256;
constexpr int kDirectVolumeMax = 0x8000;
constexpr int kMaxVolume127 = 127;
constexpr int kFullGain = 127;
// One slice of 16-bit samples: two bytes a frame in mono, four in stereo.
constexpr int kPcmMonoChunk = kWaveSliceFrames * 2;    // bytes
constexpr int kPcmStereoChunk = kWaveSliceFrames * 4;  // bytes
constexpr int kAdpcmEndBlock = 7;
constexpr int kAdpcmLoopStart = 6;
constexpr int kAdpcmLoopEnd = 3;
constexpr int kModeOnce = 0;
constexpr int kModeLoop = 1;
// The host thread service refuses a priority outside its range with this answer.
constexpr int kThreadBadPriority = HostError::kBadArgument;

// Weights of the last two decoded samples, in 64ths: {60, 0} adds 60/64 of the previous sample.
constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// The voices, their pending records and the decode scratch. The scratch is shared by all voices,
// which works because they are mixed one after another.
WaveBank s_bank;
std::mutex s_voiceLocks[kWaveVoiceCount];
// Held for a whole life-cycle call, even while it waits for the mixer. The mixer never takes it,
// so that wait can end. It is taken before voice locks, never after them.
std::mutex s_lifeLock;  // the life-cycle calls
LifeState s_state = LifeState::kUninitialised;
// 0 while no mixer exists, which Wake takes as nothing to wake.
std::atomic<int> s_eventFlag{0};
std::atomic<bool> s_quit{false};
// Set by the mixer thread once it runs; the start waits for it.
std::mutex s_runningLock;
std::condition_variable s_runningChanged;
bool s_mixerRunning = false;
int s_thread = 0;
int s_mixerChannel = -1;
int s_directChannels[kWaveDirectChannels] = {-1, -1, -1};
// Two output buffers used in turn, so the mixer does not write into the one it has just handed to
// the audio service.
int16_t s_halves[2][kWaveHalfFrames * 2];

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

int Mode(const WaveVoice& v) { return static_cast<int>(v.flags & kWaveModeMask); }

// Copies `bytes` bytes of sample data into the decode buffer at byte offset `at`.
void CopyBytes(int16_t* decode, int at, const uint8_t* from, int bytes) {
    std::memcpy(reinterpret_cast<uint8_t*>(decode) + at, from, static_cast<size_t>(bytes));
}

// Fills the decode buffer with one slice of PCM and moves the position on. A looping voice always
// gets a full slice, wrapping as often as needed; in the other modes the voice ends when a full
// slice is no longer left.
void FillPcm(WaveVoice& v, int16_t* decode) {
    const int chunk = (v.flags & kWaveStereo) ? kPcmStereoChunk : kPcmMonoChunk;
    const int size = v.size;
    const int position = std::clamp(v.position, 0, size);
    if (Mode(v) == kModeLoop) {
        if (size < chunk) {
            // Data shorter than a slice repeats within it. With a chunk of 100, size 40 and
            // position 10, 30 bytes come from the tail, then 40 from a whole round, then 30 from
            // the start, and the position becomes 30.
            int filled = size - position;
            CopyBytes(decode, 0, v.data + position, filled);
            while (filled + size <= chunk) {
                CopyBytes(decode, filled, v.data, size);
                filled += size;
            }
            CopyBytes(decode, filled, v.data, chunk - filled);
            v.position = chunk - filled;
        } else if (position + chunk < size) {
            // When the slice ends exactly at the end of the data, the last branch takes it: the
            // tail fills the slice, nothing is copied from the start and the position returns to
            // 0.
            CopyBytes(decode, 0, v.data + position, chunk);
            v.position = position + chunk;
        } else {
            int tail = size - position;
            CopyBytes(decode, 0, v.data + position, tail);
            CopyBytes(decode, tail, v.data, chunk - tail);
            v.position = chunk - tail;
        }
        return;
    }
    if (position + chunk <= size) {
        CopyBytes(decode, 0, v.data + position, chunk);
        v.position = position + chunk;
        return;
    }
    // The last partial slice is padded with silence. Data that fills its slices exactly leaves the
    // position at the end, so such a voice stops one silent slice later. Position 0 makes a later
    // resume begin at the start.
    std::fill_n(decode, kWaveSliceFrames * 2, int16_t{0});
    CopyBytes(decode, 0, v.data + position, size - position);
    v.position = 0;
    v.playing = 0;
}

// Decodes one block into one slice of mono samples. Mode 0 runs through the data once and ignores
// the block flags. The other modes follow the flags, and differ when the data runs out: mode 1
// goes back to loopStart, the rest stop. The buffer is cleared first because the decoder writes
// nothing for an end block or an unknown filter.
void FillAdpcm(WaveVoice& v, int16_t* decode, uint8_t* block) {
    std::fill_n(decode, kWaveSliceFrames * 2, int16_t{0});
    const int size = v.size;
    const int left = size - v.position;
    if (Mode(v) == kModeOnce) {
        if (left < kWaveBlockBytes) {
            v.position = 0;
            v.playing = 0;
            return;
        }
        std::memcpy(block, v.data + v.position, kWaveBlockBytes);
        v.position += kWaveBlockBytes;
        qorWaveDecodeBlock(block, v.history, decode);
        return;
    }
    // Looping data with no whole block has nothing to decode: the slice is silent and the voice
    // stays playing.
    if (size < kWaveBlockBytes) return;
    if (left < kWaveBlockBytes) {
        if (Mode(v) != kModeLoop) {
            v.position = 0;
            v.playing = 0;
            return;
        }
        // loopStart is 0 or the position of a block that was read whole, so a full block is there.
        v.position = v.loopStart;
    }
    std::memcpy(block, v.data + v.position, kWaveBlockBytes);
    int flag = qorWaveDecodeBlock(block, v.history, decode);
    if (flag == kAdpcmLoopEnd) {
        v.position = v.loopStart;
    } else {
        // Stores the position of the marked block itself, so that block is heard again on each
        // round.
        if (flag == kAdpcmLoopStart) v.loopStart = v.position;
        v.position += kWaveBlockBytes;
    }
}

// Ends a completed fade: the first pending action applies.
void ApplyPending(WaveVoice& v, const WaveVoice& p) {
    v.flags &= ~kWaveFading;
    v.fadeCounter = 0;
    // A restart is tested before a stop and a stop before a pause, but all take `playing` from the
    // one pending record, which the latest call wrote. A play followed by a stop before the fade
    // ends therefore takes the restart branch and still ends with playing 0.
    if (v.flags & kWavePendingRestart) {
        v.flags &= ~kWavePendingRestart;
        v.playing = p.playing;
        v.position = p.position;
        v.leftVolume = p.leftVolume;
        v.rightVolume = p.rightVolume;
        v.history[0] = p.history[0];
        v.history[1] = p.history[1];
    } else if (v.flags & kWavePendingStop) {
        v.flags &= ~kWavePendingStop;
        v.playing = p.playing;
        v.position = p.position;
        v.history[0] = p.history[0];
        v.history[1] = p.history[1];
    } else if (v.flags & kWavePendingPause) {
        // A pause changes only `playing`, so the position and history stay where the fade left
        // them and a resume goes on from there.
        v.flags &= ~kWavePendingPause;
        v.playing = p.playing;
    }
}

// Adds one decoded slice of a voice to the slice being mixed, scaling each frame by the fade gain
// and the voice's volumes.
void MixFrames(WaveVoice& v, const WaveVoice& p, const int16_t* decode, int16_t* slice) {
    for (int i = 0; i < kWaveSliceFrames; ++i) {
        int32_t gain = kFullGain;
        if (v.flags & kWaveFading) {
            // A record faded without ever being bound has no length: its fade ends at once.
            int32_t length = v.fadeLength;
            // The gain falls in a straight line from full: with length 4 the frames get 127, 95,
            // 63 and 31, and the pending action applies after the fourth.
            gain = length > 0 ? std::max(0, (length - v.fadeCounter) * kFullGain / length) : 0;
            if (++v.fadeCounter >= length) ApplyPending(v, p);
        }
        v.fadeGain = gain;
        // Gain 63 at volume 4096 gives 63 * 4096 / 127 = 2031, which turns a sample of 10000 into
        // 4958. Both factors are bounded, so the products fit in 32 bits.
        int32_t leftGain = gain * v.leftVolume / kFullGain;
        int32_t rightGain = gain * v.rightVolume / kFullGain;
        int32_t left;
        int32_t right;
        // Only stereo PCM has two samples a frame. Mono PCM and ADPCM have one, which goes to both
        // sides.
        if ((v.flags & (kWavePcm | kWaveStereo)) == (kWavePcm | kWaveStereo)) {
            left = decode[2 * i] * leftGain / kWaveUnity;
            right = decode[2 * i + 1] * rightGain / kWaveUnity;
        } else {
            left = leftGain * decode[i] / kWaveUnity;
            right = rightGain * decode[i] / kWaveUnity;
        }
        // Clipping happens after each voice and not on the total, so the order of voices can
        // matter: 30000 + 10000 clips to 32767, and adding -10000 then gives 22767, not 30000.
        slice[2 * i] = Saturate(slice[2 * i] + left);
        slice[2 * i + 1] = Saturate(slice[2 * i + 1] + right);
    }
}

bool MixVoice(WaveBank& bank, int index, int16_t* slice) {
    WaveVoice& v = bank.voices[index];
    // The result says whether the voice was playing when the slice began, so a voice that ends
    // within the slice still counts and its last samples are output.
    if (!v.playing) return false;
    if (v.data && !(v.flags & kWaveNoData)) {
        if (v.flags & kWavePcm)
            FillPcm(v, bank.decode);
        else
            FillAdpcm(v, bank.decode, bank.block);
    } else {
        // A voice without data is heard as silence, never as another voice's samples.
        std::fill_n(bank.decode, kWaveSliceFrames * 2, int16_t{0});
    }
    // Runs for a voice without data too, so that its fades advance and its pending actions apply.
    MixFrames(v, bank.pending[index], bank.decode, slice);
    return true;
}

// The mixer thread: mixes half a buffer slice by slice, hands it to the audio channel, which paces
// the loop by blocking, and changes to the other half. It sleeps on the event flag when a whole
// half had no playing voice.
int qorWaveMainThread(size_t /*argSize*/, void* argBlock) {
    int32_t block[3];
    // The start passes thread, channel and priority in this order; only the channel is used.
    std::memcpy(block, argBlock, sizeof block);
    const int channel = block[1];
    {
        std::lock_guard guard(s_runningLock);
        s_mixerRunning = true;
    }
    s_runningChanged.notify_all();
    int half = 0;
    while (!s_quit.load()) {
        int16_t* out = s_halves[half];
        int active = 0;
        for (int slice = 0; slice < kWaveSlicesPerHalf; ++slice)
            active += WaveMixSlice(s_bank, out + slice * kWaveSliceFrames * 2, s_voiceLocks);
        if (active == 0) {
            uint32_t pattern = 0;
            // A wake that comes just before this wait is not lost, because the bit stays set until
            // a wait clears it. A bit left over from a wake during mixing ends the next wait at
            // once. In both cases the silent half already mixed goes out before the new voice is
            // heard.
            ThreadService::WaitEventFlag(s_eventFlag.load(), kWakeBit,
                                         ThreadService::kEventWaitAnd | ThreadService::kEventWaitClearAll,
                                         &pattern, nullptr);
        }
        qorAudioOutputBlocking(channel, kDirectVolumeMax, kDirectVolumeMax, out);
        half ^= 1;
    }
    qorAudioOutputBlocking(channel, 0, 0, nullptr);
    return 0;
}

void Wake() {
    int flag = s_eventFlag.load();
    if (flag > 0) ThreadService::SetEventFlag(flag, kWakeBit);
}

bool ValidVoice(int voice) { return voice >= 0 && voice < kWaveVoiceCount; }
bool ValidDirect(int channel) { return channel >= 0 && channel < kWaveDirectChannels; }
bool ValidVolume127(int v) { return v >= 0 && v <= kMaxVolume127; }
bool ValidVolumeRaw(int v) { return v >= 0 && v <= kWaveUnity; }
bool ValidDirectVolume(int v) { return v >= 0 && v <= kDirectVolumeMax; }

// Maps 0-127 to 0-4096: 127 gives 4096 and 64 gives 2064.
int Scale127(int v) { return v * kWaveUnity / kMaxVolume127; }
// Undoes Scale127 for each of its results: 2064 gives 2063 / 32 = 64, and 4096 gives 4095 / 32 =
// 127, where a plain division would give 128. Below 128 the scaled values are exact multiples of
// 32, so nothing is subtracted there.
int Unscale127(int x) { return x == 0 ? 0 : x < 128 ? x / 32 : (x - 1) / 32; }

// Play with volumes already in 0-4096.
int PlayScaled(int voice, int left, int right) {
    std::unique_lock guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    // Refuses a voice that was never set up or has been cut.
    if (!v.data && !(v.flags & kWaveNoData)) return WaveError::kData;
    // An idle voice has nothing to fade out, so the new values go straight into its record.
    if (!v.playing) {
        v.playing = 1;
        v.position = 0;
        v.history[0] = v.history[1] = 0;
        v.leftVolume = left;
        v.rightVolume = right;
        // Released before the wake, so the mixer does not run into a lock still held here.
        guard.unlock();
        Wake();
        return 0;
    }
    WaveVoice& p = s_bank.pending[voice];
    p.playing = 1;
    p.position = 0;
    p.history[0] = p.history[1] = 0;
    p.leftVolume = left;
    p.rightVolume = right;
    // The running fade counter is left alone: another play during a fade replaces the pending
    // values without starting the fade again.
    v.flags |= kWavePendingRestart | kWaveFading;
    return 0;
}

// Each channel becomes -1 once released, so this also serves a qorWaveInit that reserved only some
// of them.
void ReleaseChannels() {
    for (int& channel : s_directChannels) {
        if (channel >= 0) qorAudioChRelease(channel);
        channel = -1;
    }
    if (s_mixerChannel >= 0) qorAudioChRelease(s_mixerChannel);
    s_mixerChannel = -1;
}

}  // namespace

// Decodes one ADPCM block: the low half of byte 0 is the shift, the high half the filter, byte 1
// the flag, and the rest are 4-bit codes, low half first. It returns the flag. `history` carries
// the last two samples, newest first, from block to block, so blocks must be decoded in order.
int qorWaveDecodeBlock(const uint8_t* block, int16_t* history, int16_t* samples) {
    const int shift = block[0] & 0x0F;
    const int filter = block[0] >> 4;
    const int flag = block[1];
    // A filter outside the table is no valid data: the block stays silent.
    if (flag == kAdpcmEndBlock || filter >= static_cast<int>(std::size(kFilters))) return flag;
    const int32_t first = kFilters[filter][0];
    const int32_t second = kFilters[filter][1];
    // The scale carries six extra bits that the shift by 6 below removes again, matching the
    // filter weights in 64ths. Shift 0 turns code 7 into 28672; shift 12 turns code 1 into 1.
    const int32_t scale = int32_t{1} << (18 - shift);  // shifts 0-15 stay in range
    int32_t h1 = history[0];
    int32_t h2 = history[1];
    for (int i = 0; i < kWaveSliceFrames; ++i) {
        int code = (block[2 + i / 2] >> ((i & 1) * 4)) & 0x0F;
        // Codes are signed four-bit numbers: 8 to 15 stand for -8 to -1.
        if (code >= 8) code -= 16;
        // With shift 12, filter 1, code 1 and a previous sample of 1000 this is (64 + 60000) >> 6
        // = 938.
        int32_t sample = (code * scale + h1 * first + h2 * second) >> 6;
        sample = Saturate(sample);
        samples[i] = static_cast<int16_t>(sample);
        // The clipped sample feeds the next prediction, so the history always fits in 16 bits.
        h2 = h1;
        h1 = sample;
    }
    history[0] = static_cast<int16_t>(h1);
    history[1] = static_cast<int16_t>(h2);
    return flag;
}

// Clears one stereo slice, adds every playing voice and returns how many were playing. `locks` may
// be null when nothing else touches the bank; otherwise it holds one lock for each voice.
int WaveMixSlice(WaveBank& bank, int16_t* slice, std::mutex* locks) {
    std::fill_n(slice, kWaveSliceFrames * 2, int16_t{0});
    int active = 0;
    for (int i = 0; i < kWaveVoiceCount; ++i) {
        if (locks) {
            std::lock_guard guard(locks[i]);
            active += MixVoice(bank, i, slice);
        } else {
            active += MixVoice(bank, i, slice);
        }
    }
    return active;
}

// Life cycle.

int qorWaveInit() {
    std::lock_guard life(s_lifeLock);
    if (s_state != LifeState::kUninitialised) return WaveError::kInit;
    for (int i = 0; i < kWaveVoiceCount; ++i) {
        std::lock_guard guard(s_voiceLocks[i]);
        s_bank.voices[i] = WaveVoice{};
        s_bank.pending[i] = WaveVoice{};
    }
    s_mixerChannel = qorAudioChReserve(-1, kWaveHalfFrames, kAudioFormatStereo);
    if (s_mixerChannel < 0) {
        s_mixerChannel = -1;
        return WaveError::kInit;
    }
    for (int& channel : s_directChannels) {
        channel = qorAudioChReserve(-1, kDirectChannelSamples, kAudioFormatStereo);
        if (channel < 0) {
            channel = -1;
            // All or nothing: the channels already reserved are given back and the state stays
            // uninitialised, so init can be tried again.
            ReleaseChannels();
            return WaveError::kInit;
        }
    }
    s_state = LifeState::kInitialised;
    return 0;
}

// Makes the event flag before the thread, because the mixer may wait on it as soon as it runs.
int qorWaveStart(int priority) {
    std::lock_guard life(s_lifeLock);
    if (s_state != LifeState::kInitialised) return WaveError::kStart;
    int flag = ThreadService::CreateEventFlag("QorWaveMainEvf", ThreadService::kEventFlagMultipleWaiters,
                                              0, nullptr);
    if (flag < 0) return flag;
    s_eventFlag.store(flag);
    s_quit.store(false);
    {
        std::lock_guard guard(s_runningLock);
        // Cleared before the thread is made, or the wait below would see the mark of an earlier
        // mixer.
        s_mixerRunning = false;
    }
    int thread = ThreadService::CreateThread("QorWaveMain", qorWaveMainThread, priority,
                                             kMixerStackSize, 0, nullptr);
    int result = 0;
    if (thread < 0) {
        result = thread == kThreadBadPriority ? WaveError::kPriority : WaveError::kStart;
    } else {
        const int32_t block[3] = {thread, s_mixerChannel, priority};
        if (ThreadService::StartThread(thread, sizeof block, block) < 0) {
            ThreadService::DeleteThread(thread);
            result = WaveError::kStart;
        }
    }
    if (result < 0) {
        // The flag is forgotten before it is deleted, and the state stays initialised so that a
        // later start can try again.
        s_eventFlag.store(0);
        ThreadService::DeleteEventFlag(flag);
        return result;
    }
    s_thread = thread;
    // The mixer runs before the start returns: waited for, not slept for.
    {
        std::unique_lock guard(s_runningLock);
        while (!s_mixerRunning) s_runningChanged.wait(guard);
    }
    s_state = LifeState::kRunning;
    return 0;
}

int qorWaveEnd() {
    std::lock_guard life(s_lifeLock);
    if (s_state != LifeState::kRunning) return WaveError::kEnd;
    // Takes each voice lock under the life lock; no voice call takes them the other way round.
    qorWaveStopAll();
    // Quit is stored before the event bit is set, so a sleeping mixer that wakes finds it and
    // leaves the loop.
    s_quit.store(true);
    int flag = s_eventFlag.load();
    ThreadService::SetEventFlag(flag, kWakeBit);
    ThreadService::WaitThreadEnd(s_thread, nullptr);
    ThreadService::DeleteThread(s_thread);
    s_thread = 0;
    s_quit.store(false);
    s_state = LifeState::kInitialised;
    // Only after the thread has ended, since the mixer waits on this flag. The stored id goes
    // first, so that later wakes find 0.
    s_eventFlag.store(0);
    ThreadService::DeleteEventFlag(flag);
    return 0;
}

int qorWaveExit() {
    std::lock_guard life(s_lifeLock);
    if (s_state != LifeState::kInitialised) return WaveError::kExit;
    ReleaseChannels();
    s_state = LifeState::kUninitialised;
    return 0;
}

// Voices.

int qorWaveSetVoice(int voice, const void* data, int32_t size, uint32_t flags) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    // A negative size would make every length computed from it negative.
    if (size > kWaveMaxSize || size < 0) return WaveError::kSize;
    std::lock_guard guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    if (v.playing) return WaveError::kPlaying;
    if (flags & kWaveNoData) {
        if (data) return WaveError::kData;
        if (size != 0) return WaveError::kSize;
    } else {
        if (!data) return WaveError::kData;
        if (size == 0) return WaveError::kSize;
    }
    v.data = static_cast<const uint8_t*>(data);
    v.size = size;
    // Replaces the whole word, so fade and pending bits from earlier use go as well unless the
    // caller passes them.
    v.flags = flags;
    v.leftVolume = v.rightVolume = kWaveUnity;
    v.fadeLength = kWaveFadeLength;
    v.fadeCounter = 0;
    v.position = 0;
    v.playing = 0;
    // Back to the start of the data: a loop point from longer data could lie beyond the end of the
    // new one.
    v.loopStart = 0;
    v.history[0] = v.history[1] = 0;
    return 0;
}

int qorWavePlay(int voice, int left, int right) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!ValidVolume127(left) || !ValidVolume127(right)) return WaveError::kVolume;
    return PlayScaled(voice, Scale127(left), Scale127(right));
}

int qorWavePlayRaw(int voice, int left, int right) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!ValidVolumeRaw(left) || !ValidVolumeRaw(right)) return WaveError::kVolume;
    return PlayScaled(voice, left, right);
}

// A playing voice fades out first and rewinds when the fade ends, so qorWaveIsPlaying still gives
// 1 for a while after this returns. An idle voice, such as a paused one, is rewound at once.
int qorWaveStop(int voice) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    std::lock_guard guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    if (v.playing) {
        WaveVoice& p = s_bank.pending[voice];
        p.playing = 0;
        p.position = 0;
        p.history[0] = p.history[1] = 0;
        v.flags |= kWavePendingStop | kWaveFading;
    } else {
        v.position = 0;
        v.history[0] = v.history[1] = 0;
    }
    return 0;
}

int qorWavePause(int voice) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    std::lock_guard guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    if (v.playing) {
        // Only `playing` is written, since the pause branch of ApplyPending reads nothing else.
        s_bank.pending[voice].playing = 0;
        v.flags |= kWavePendingPause | kWaveFading;
    }
    return 0;
}

// Continues an idle voice from its kept position, history and volumes. After a pause that is where
// the sound left off, after a stop the beginning.
int qorWaveResume(int voice) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    {
        std::lock_guard guard(s_voiceLocks[voice]);
        WaveVoice& v = s_bank.voices[voice];
        if (v.playing) return 0;
        v.playing = 1;
    }
    Wake();
    return 0;
}

// Ends a voice at once, without a fade, and detaches its data. After it returns no slice reads
// that data, and playing the voice gives an error until qorWaveSetVoice binds it again.
void WaveCutVoice(int voice) {
    if (!ValidVoice(voice)) return;
    // The mixer holds this lock for a whole slice of the voice.
    std::lock_guard guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    v.playing = 0;
    v.data = nullptr;
    v.size = 0;
    v.flags = 0;
    v.position = 0;
    v.history[0] = v.history[1] = 0;
    s_bank.pending[voice].playing = 0;
}

int qorWaveStopAll() {
    for (int i = 0; i < kWaveVoiceCount; ++i) qorWaveStop(i);
    return 0;
}

int qorWaveIsPlaying(int voice) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    std::lock_guard guard(s_voiceLocks[voice]);
    return s_bank.voices[voice].playing;
}

// Changes the mode even during playback. Mode 1 repeats the data; mode 2 lets ADPCM follow its own
// block flags and runs PCM through once. Mode 0 is set only through the flags of qorWaveSetVoice.
int qorWaveSetMode(int voice, int mode) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (mode != 1 && mode != 2) return WaveError::kMode;
    std::lock_guard guard(s_voiceLocks[voice]);
    WaveVoice& v = s_bank.voices[voice];
    v.flags = (v.flags & ~kWaveModeMask) | static_cast<uint32_t>(mode);
    return 0;
}

// Takes no lock itself, because the raw call does and the mutex cannot be taken twice by one
// thread.
int qorWaveSetVolume(int voice, int left, int right) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!ValidVolume127(left) || !ValidVolume127(right)) return WaveError::kVolume;
    return qorWaveSetVolumeRaw(voice, Scale127(left), Scale127(right));
}

int qorWaveGetVolume(int voice, int* left, int* right) {
    // The raw call checks the voice and both pointers, so they are read only after it succeeded.
    int result = qorWaveGetVolumeRaw(voice, left, right);
    if (result < 0) return result;
    *left = Unscale127(*left);
    *right = Unscale127(*right);
    return 0;
}

// Acts from the next slice without a fade. When a restart is pending, its own volumes replace
// these once the fade ends.
int qorWaveSetVolumeRaw(int voice, int left, int right) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!ValidVolumeRaw(left) || !ValidVolumeRaw(right)) return WaveError::kVolume;
    std::lock_guard guard(s_voiceLocks[voice]);
    s_bank.voices[voice].leftVolume = left;
    s_bank.voices[voice].rightVolume = right;
    return 0;
}

int qorWaveGetVolumeRaw(int voice, int* left, int* right) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!left || !right) return WaveError::kVolume;
    std::lock_guard guard(s_voiceLocks[voice]);
    *left = s_bank.voices[voice].leftVolume;
    *right = s_bank.voices[voice].rightVolume;
    return 0;
}

// Gives the bytes between the position and the end of the data, without counting loops. An idle
// voice, even a paused one, gives 0, as does one without data.
int qorWaveGetRestBytes(int voice, int* rest) {
    if (!ValidVoice(voice)) return WaveError::kVoice;
    if (!rest) return WaveError::kRestPointer;
    std::lock_guard guard(s_voiceLocks[voice]);
    const WaveVoice& v = s_bank.voices[voice];
    *rest = v.playing && v.data ? v.size - v.position : 0;
    return 0;
}

// Direct channels.

int qorWaveAudioSetSample(int channel, int samples) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    // Lengths must be multiples of 64 samples within the audio service's limits: 256 fits the
    // step, 300 does not.
    if (samples < kAudioSampleMin || samples > kAudioSampleMax || samples % 64 != 0)
        return WaveError::kSamples;
    return qorAudioSetChannelDataLen(s_directChannels[channel], samples);
}

int qorWaveAudioChangeVolume(int channel, int left, int right) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    if (!ValidDirectVolume(left) || !ValidDirectVolume(right)) return WaveError::kVolume;
    return qorAudioChangeChannelVolume(s_directChannels[channel], left, right);
}

int qorWaveAudioOutput(int channel, int left, int right, const void* buffer) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    if (!ValidDirectVolume(left) || !ValidDirectVolume(right)) return WaveError::kVolume;
    return qorAudioOutput(s_directChannels[channel], left, right, buffer);
}

int qorWaveAudioOutputBlocking(int channel, int left, int right, const void* buffer) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    if (!ValidDirectVolume(left) || !ValidDirectVolume(right)) return WaveError::kVolume;
    return qorAudioOutputBlocking(s_directChannels[channel], left, right, buffer);
}

int qorWaveAudioChangeConfig(int channel, int format) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    return qorAudioChangeChannelConfig(s_directChannels[channel], format);
}

int qorWaveAudioGetRestLength(int channel) {
    if (!ValidDirect(channel)) return WaveError::kChannel;
    return qorAudioGetChannelRestLength(s_directChannels[channel]);
}

// -1 while no channel is reserved, which is the state before init and after exit.
int WaveMixerChannel() { return s_mixerChannel; }
int WaveAudioChannel(int direct) { return ValidDirect(direct) ? s_directChannels[direct] : -1; }
int WaveEventFlag() { return s_eventFlag.load(); }
