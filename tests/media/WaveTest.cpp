// The wave library: ADPCM blocks, the slice mixer, the fades and the mixer thread on a manual
// audio clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "huxhost/media/Audio.h"
#include "huxhost/kernel/HostControl.h"
#include "media/Wave.h"

namespace {

// A block of 28 codes with the given filter, shift and flag.
std::vector<uint8_t> Block(int filter, int shift, int flag, const std::vector<int>& codes) {
    std::vector<uint8_t> b(kWaveBlockBytes, 0);
    b[0] = static_cast<uint8_t>((filter << 4) | shift);
    b[1] = static_cast<uint8_t>(flag);
    for (size_t i = 0; i < codes.size() && i < 28; ++i)
        b[2 + i / 2] |= static_cast<uint8_t>((codes[i] & 0xF) << ((i & 1) * 4));
    return b;
}

// A block whose 28 samples all equal `code` (filter 0, shift 12 decodes codes as they are).
std::vector<uint8_t> Flat(int code, int flag = 0) { return Block(0, 12, flag, std::vector<int>(28, code)); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Pcm(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

struct Bank {
    WaveBank bank{};
    int16_t slice[kWaveSliceFrames * 2];

    WaveVoice& Bind(int i, const std::vector<uint8_t>& data, uint32_t flags, int left = 4096, int right = 4096) {
        WaveVoice& v = bank.voices[i];
        v = WaveVoice{};
        v.data = data.data();
        v.size = static_cast<int32_t>(data.size());
        v.flags = flags;
        v.leftVolume = left;
        v.rightVolume = right;
        v.fadeLength = kWaveFadeLength;
        v.playing = 1;
        return v;
    }
    int Mix() { return WaveMixSlice(bank, slice); }
    int16_t L(int i) const { return slice[2 * i]; }
    int16_t R(int i) const { return slice[2 * i + 1]; }
};

TEST(WaveDecodeBlock, FiltersShiftsSaturationAndFlags) {
    int16_t history[2] = {0, 0};
    int16_t out[28];
    // Shift 12, filter 0: the codes themselves, signed.
    auto codes = Block(0, 12, 2, {1, -1, 7, -8});
    EXPECT_EQ(qorWaveDecodeBlock(codes.data(), history, out), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], -8);
    EXPECT_EQ(out[4], 0);
    // Shift 0: code * 4096, -8 reaches the bottom exactly.
    history[0] = history[1] = 0;
    auto loud = Block(0, 0, 0, {7, -8});
    qorWaveDecodeBlock(loud.data(), history, out);
    EXPECT_EQ(out[0], 28672);
    EXPECT_EQ(out[1], -32768);
    // Filter 2 (115, -52) from history: (1*64 + 1000*115 + 500*-52) >> 6 = 89064 >> 6 = 1391,
    // then (0 + 1391*115 - 1000*52) >> 6 = 107965 >> 6 = 1686.
    history[0] = 1000;
    history[1] = 500;
    auto filtered = Block(2, 12, 0, {1, 0});
    qorWaveDecodeBlock(filtered.data(), history, out);
    EXPECT_EQ(out[0], 1391);
    EXPECT_EQ(out[1], 1686);
    // Filter 4 on a full-scale history saturates instead of wrapping.
    history[0] = 32767;
    history[1] = 0;
    auto rising = Block(4, 0, 0, {7});
    qorWaveDecodeBlock(rising.data(), history, out);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(history[0], out[27]);
    EXPECT_EQ(history[1], out[26]);
}

TEST(WaveDecodeBlock, EndBlockAndUnknownFilterWriteNothing) {
    for (auto block : {Block(0, 12, 7, {5, 5}), Block(5, 12, 0, {5, 5}), Block(15, 0, 6, {5, 5})}) {
        int16_t history[2] = {123, -45};
        int16_t out[28];
        std::fill_n(out, 28, int16_t{99});
        EXPECT_EQ(qorWaveDecodeBlock(block.data(), history, out), block[1]);
        EXPECT_EQ(out[0], 99);
        EXPECT_EQ(history[0], 123);
        EXPECT_EQ(history[1], -45);
    }
}

TEST(WaveMixer, PcmMonoAndStereoAtTheirVolumes) {
    Bank b;
    std::vector<int16_t> mono(28, 1000);
    mono[1] = -1001;
    auto monoData = Pcm(mono);
    b.Bind(0, monoData, kWavePcm, 4096, 2048);
    std::vector<int16_t> stereo;
    for (int i = 0; i < 28; ++i) {
        stereo.push_back(300);
        stereo.push_back(-300);
    }
    auto stereoData = Pcm(stereo);
    b.Bind(1, stereoData, kWavePcm | kWaveStereo, 1024, 4096);
    EXPECT_EQ(b.Mix(), 2);
    EXPECT_EQ(b.L(0), 1000 + 75);
    EXPECT_EQ(b.R(0), 500 - 300);
    EXPECT_EQ(b.L(1), -1001 + 75);
    EXPECT_EQ(b.R(1), -500 - 300);  // -500.5 truncates toward zero
    // Once mode: the data is used up exactly, then the next slice finds nothing left.
    EXPECT_EQ(b.bank.voices[0].position, 56);
    EXPECT_EQ(b.Mix(), 2);
    EXPECT_EQ(b.bank.voices[0].playing, 0);
    EXPECT_EQ(b.L(0), 0);
}

TEST(WaveMixer, EightFullScaleVoicesSaturate) {
    Bank b;
    auto high = Pcm(std::vector<int16_t>(28, 32767));
    auto low = Pcm(std::vector<int16_t>(28, -32768));
    for (int i = 0; i < 8; ++i) b.Bind(i, i < 4 ? high : low, kWavePcm | 1);
    b.bank.voices[4].rightVolume = b.bank.voices[5].rightVolume = 0;
    b.bank.voices[6].rightVolume = b.bank.voices[7].rightVolume = 0;
    b.Mix();
    EXPECT_EQ(b.R(0), 32767);
    for (int i = 0; i < 4; ++i) b.bank.voices[i].data = low.data();
    b.Mix();
    EXPECT_EQ(b.L(5), -32768);
}

TEST(WaveMixer, PcmLoopShorterThanAChunkRepeats) {
    Bank b;
    auto data = Pcm({1, 2, 3});
    b.Bind(0, data, kWavePcm | 1);
    b.Mix();
    for (int i = 0; i < 28; ++i) EXPECT_EQ(b.L(i), 1 + i % 3) << i;
    EXPECT_EQ(b.bank.voices[0].position, 2);  // 28 = 9 * 3 + 1: one sample of the next copy
    b.Mix();
    EXPECT_EQ(b.L(0), 2);
    EXPECT_EQ(b.L(1), 3);
    EXPECT_EQ(b.L(2), 1);
}

TEST(WaveMixer, PcmLoopWrapsAcrossTheEnd) {
    Bank b;
    std::vector<int16_t> ramp(40);
    for (int i = 0; i < 40; ++i) ramp[i] = static_cast<int16_t>(i);
    auto data = Pcm(ramp);
    b.Bind(0, data, kWavePcm | 1);
    b.Mix();
    b.Mix();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b.L(i), 28 + i);
    for (int i = 12; i < 28; ++i) EXPECT_EQ(b.L(i), i - 12);
    EXPECT_EQ(b.bank.voices[0].position, 32);
    EXPECT_EQ(b.bank.voices[0].playing, 1);
}

// The first sample of each slice a voice plays, slice by slice.
std::vector<int> Heard(Bank& b, int slices) {
    std::vector<int> heard;
    for (int i = 0; i < slices; ++i) {
        b.Mix();
        heard.push_back(b.L(0));
    }
    return heard;
}

TEST(WaveMixer, AdpcmModes) {
    // Once: a trailing partial block is never played; an end block is one silent slice.
    {
        Bank b;
        auto data = Concat({Flat(1), Flat(0, 7), Flat(2), std::vector<uint8_t>(5, 0x11)});
        b.Bind(0, data, 0);
        EXPECT_EQ(Heard(b, 4), (std::vector<int>{1, 0, 2, 0}));
        EXPECT_EQ(b.bank.voices[0].playing, 0);
        EXPECT_EQ(b.bank.voices[0].position, 0);
    }
    // Loop: the blocks from the loop start to the loop end repeat, both included.
    {
        Bank b;
        auto data = Concat({Flat(1), Flat(2, 6), Flat(3), Flat(4, 3), Flat(5)});
        b.Bind(0, data, 1);
        EXPECT_EQ(Heard(b, 9), (std::vector<int>{1, 2, 3, 4, 2, 3, 4, 2, 3}));
        EXPECT_EQ(b.bank.voices[0].loopStart, 16);
    }
    // Loop without marks wraps to the start; mode 2 stops at the end.
    {
        Bank b;
        auto data = Concat({Flat(1), Flat(2)});
        b.Bind(0, data, 1);
        EXPECT_EQ(Heard(b, 5), (std::vector<int>{1, 2, 1, 2, 1}));
        b.Bind(0, data, 2);
        EXPECT_EQ(Heard(b, 3), (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(b.bank.voices[0].playing, 0);
    }
    // Fewer than 16 bytes in modes 1 and 2: playing and silent.
    for (uint32_t mode : {1u, 2u}) {
        Bank b;
        std::vector<uint8_t> data(15, 0x77);
        b.Bind(0, data, mode);
        EXPECT_EQ(Heard(b, 3), (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(b.bank.voices[0].playing, 1);
    }
}

TEST(WaveMixer, VoiceWithoutDataIsSilent) {
    Bank b;
    auto loud = Pcm(std::vector<int16_t>(28, 20000));
    b.Bind(0, loud, kWavePcm | 1, 0, 0);  // fills the decode buffer, heard at volume 0
    std::vector<uint8_t> none;
    WaveVoice& v = b.Bind(1, none, kWaveNoData);
    v.data = nullptr;
    EXPECT_EQ(b.Mix(), 2);
    EXPECT_EQ(b.L(0), 0);
    EXPECT_EQ(b.R(27), 0);
}

// Sample k of a fade, (112 - k) * 127 / 112 the gain, on samples of 4096.
int Faded(int k, int volume) { return (kWaveFadeLength - k) * 127 / kWaveFadeLength * volume / 127 * 4096 / 4096; }

TEST(WaveMixer, FadesThenAppliesThePendingAction) {
    auto data = Pcm(std::vector<int16_t>(28 * 8, 4096));
    struct Case {
        uint32_t pending;
        int playing;
        int position;  // after the fade (in bytes)
        int left;      // volume after the fade
    };
    // Restart takes the pending record's volumes; stop rewinds; pause keeps the position.
    for (Case c : {Case{kWavePendingRestart, 1, 0, 2048}, Case{kWavePendingStop, 0, 0, 4096},
                   Case{kWavePendingPause, 0, 4 * 56, 4096}}) {
        Bank b;
        WaveVoice& v = b.Bind(0, data, kWavePcm | 1);
        b.bank.pending[0] = WaveVoice{};
        b.bank.pending[0].playing = c.pending == kWavePendingRestart;
        b.bank.pending[0].leftVolume = b.bank.pending[0].rightVolume = 2048;
        v.flags |= c.pending | kWaveFading;
        std::vector<int> heard;
        for (int s = 0; s < 4; ++s) {
            b.Mix();
            for (int i = 0; i < 28; ++i) heard.push_back(b.L(i));
        }
        // The last frame of the fade is mixed once the pending action has applied.
        for (int k = 0; k < kWaveFadeLength; ++k)
            ASSERT_EQ(heard[k], Faded(k, k == kWaveFadeLength - 1 ? c.left : 4096)) << k;
        EXPECT_EQ(v.flags & (c.pending | kWaveFading), 0u);
        EXPECT_EQ(v.playing, c.playing);
        EXPECT_EQ(v.position, c.position);
        EXPECT_EQ(v.leftVolume, c.left);
        EXPECT_EQ(v.fadeCounter, 0);
    }
}

// Waits until the mixer sleeps on its event flag after a silent half.
bool MixerAsleep() {
    for (int i = 0; i < 5000; ++i) {
        if (HostControl::WaitingThreads(WaveEventFlag()) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The library's life cycle and its codes, with the audio service on a manual clock.
class WaveLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        AudioControl::FailReservations(0);
        HostControl::FailThreadCreations(0);
    }
    void TearDown() override {
        // Let a blocked mixer finish, then take everything down whatever the test left.
        AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
        qorWaveEnd();
        qorWaveExit();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        EXPECT_EQ(AudioControl::ReservedChannels(), 0);
    }
};

TEST_F(WaveLibrary, LifeCycleCodes) {
    EXPECT_EQ(qorWaveEnd(), WaveError::kEnd);
    EXPECT_EQ(qorWaveStart(32), WaveError::kStart);
    EXPECT_EQ(qorWaveExit(), WaveError::kExit);
    AudioControl::FailReservations(0);
    ASSERT_EQ(qorWaveInit(), 0);
    EXPECT_EQ(AudioControl::ReservedChannels(), 4);
    EXPECT_EQ(qorWaveInit(), WaveError::kInit);
    EXPECT_EQ(qorWaveStart(0), WaveError::kPriority);
    HostControl::FailThreadCreations(1);
    EXPECT_EQ(qorWaveStart(32), WaveError::kStart);
    ASSERT_EQ(qorWaveStart(32), 0);
    EXPECT_EQ(qorWaveExit(), WaveError::kExit);
    EXPECT_EQ(qorWaveStart(32), WaveError::kStart);
    AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
    EXPECT_EQ(qorWaveEnd(), 0);
    EXPECT_EQ(qorWaveExit(), 0);
}

TEST_F(WaveLibrary, FailedReservationReleasesWhatWasTaken) {
    AudioControl::FailReservations(0);
    for (int taken = 0; taken < 4; ++taken) {
        // Let `taken` reservations pass, then fail: a channel is held by another user first.
        std::vector<int> held;
        for (int i = 0; i < AudioControl::kChannelCount - taken; ++i)
            held.push_back(qorAudioChReserve(-1, 256, kAudioFormatStereo));
        EXPECT_EQ(qorWaveInit(), WaveError::kInit);
        for (int channel : held) qorAudioChRelease(channel);
        EXPECT_EQ(AudioControl::ReservedChannels(), 0);
    }
}

TEST_F(WaveLibrary, VoiceArgumentCodes) {
    static const uint8_t data[32] = {};
    // Initialising clears every voice, whatever an earlier user left playing.
    ASSERT_EQ(qorWaveInit(), 0);
    EXPECT_EQ(qorWaveSetVoice(8, data, 32, 0), WaveError::kVoice);
    EXPECT_EQ(qorWaveSetVoice(-1, data, 32, 0), WaveError::kVoice);
    EXPECT_EQ(qorWaveSetVoice(0, nullptr, kWaveMaxSize + 1, 0), WaveError::kSize);
    EXPECT_EQ(qorWaveSetVoice(0, data, -1, 0), WaveError::kSize);
    EXPECT_EQ(qorWaveSetVoice(0, nullptr, 32, 0), WaveError::kData);
    EXPECT_EQ(qorWaveSetVoice(0, data, 0, 0), WaveError::kSize);
    EXPECT_EQ(qorWaveSetVoice(0, data, 0, kWaveNoData), WaveError::kData);
    EXPECT_EQ(qorWaveSetVoice(0, nullptr, 4, kWaveNoData), WaveError::kSize);
    EXPECT_EQ(qorWavePlay(1, 0, 0), WaveError::kData);  // never bound
    ASSERT_EQ(qorWaveSetVoice(0, data, 32, 0), 0);
    EXPECT_EQ(qorWavePlay(0, 128, 0), WaveError::kVolume);
    EXPECT_EQ(qorWavePlayRaw(0, 0, 4097), WaveError::kVolume);
    EXPECT_EQ(qorWaveSetMode(0, 0), WaveError::kMode);
    EXPECT_EQ(qorWaveSetMode(0, 3), WaveError::kMode);
    EXPECT_EQ(qorWaveGetRestBytes(0, nullptr), WaveError::kRestPointer);
    int left = 0;
    EXPECT_EQ(qorWaveGetVolume(0, &left, nullptr), WaveError::kVolume);
    for (int v = 0; v <= 127; ++v) {
        ASSERT_EQ(qorWaveSetVolume(0, v, 127 - v), 0);
        int l = -1;
        int r = -1;
        ASSERT_EQ(qorWaveGetVolume(0, &l, &r), 0);
        EXPECT_EQ(l, v);
        EXPECT_EQ(r, 127 - v);
    }
    // Not started: the voice plays on paper only.
    ASSERT_EQ(qorWavePlay(0, 127, 127), 0);
    int raw[2];
    qorWaveGetVolumeRaw(0, &raw[0], &raw[1]);
    EXPECT_EQ(raw[0], 4096);
    EXPECT_EQ(qorWaveIsPlaying(0), 1);
    EXPECT_EQ(qorWaveSetVoice(0, data, 16, 0), WaveError::kPlaying);
    int rest = -1;
    EXPECT_EQ(qorWaveGetRestBytes(0, &rest), 0);
    EXPECT_EQ(rest, 32);
    EXPECT_EQ(qorWaveStop(0), 0);
    EXPECT_EQ(qorWaveIsPlaying(0), 1);  // the fade is the mixer's to finish
}

TEST_F(WaveLibrary, DirectChannelCodes) {
    ASSERT_EQ(qorWaveInit(), 0);
    EXPECT_EQ(qorWaveAudioSetSample(0, 2048), 0);
    EXPECT_EQ(qorWaveAudioSetSample(0, 2000), WaveError::kSamples);
    EXPECT_EQ(qorWaveAudioSetSample(0, 65536), WaveError::kSamples);
    EXPECT_EQ(qorWaveAudioSetSample(3, 2048), WaveError::kChannel);
    EXPECT_EQ(qorWaveAudioOutput(0, 0x8001, 0, nullptr), WaveError::kVolume);
    EXPECT_EQ(qorWaveAudioChangeVolume(-1, 0, 0), WaveError::kChannel);
    EXPECT_EQ(qorWaveAudioChangeConfig(0, 0x77), HostError::kBadArgument);  // passed through
    // Output on channel 1 is heard as it is at its volume.
    std::vector<int16_t> block(256 * 2, 1000);
    ASSERT_EQ(qorWaveAudioOutputBlocking(1, 0x8000, 0x4000, block.data()), 0);
    EXPECT_EQ(qorWaveAudioGetRestLength(1), 256);
    auto heard = AudioControl::Pull(256);
    EXPECT_EQ(heard[0], 1000);
    EXPECT_EQ(heard[1], 500);
    EXPECT_EQ(qorWaveAudioGetRestLength(1), 0);
}

TEST_F(WaveLibrary, SoundEndToEnd) {
    ASSERT_EQ(qorWaveInit(), 0);
    ASSERT_EQ(qorWaveStart(32), 0);
    const int mixer = WaveMixerChannel();
    ASSERT_TRUE(MixerAsleep());
    auto data = Concat({Flat(3), Flat(-2), Flat(5)});
    ASSERT_EQ(qorWaveSetVoice(2, data.data(), static_cast<int32_t>(data.size()), 0), 0);
    ASSERT_EQ(qorWavePlayRaw(2, 4096, 2048), 0);
    // The mixer was asleep on a silent half: that half plays first, then the sound, and then
    // the mixer sleeps again.
    ASSERT_TRUE(AudioControl::WaitWriter(mixer, 5000000));
    auto heard = AudioControl::Pull(2 * kWaveHalfFrames);
    auto at = [&](int frame) { return std::pair<int, int>(heard[2 * frame], heard[2 * frame + 1]); };
    EXPECT_EQ(at(0), (std::pair<int, int>(0, 0)));
    const int start = kWaveHalfFrames;
    EXPECT_EQ(at(start), (std::pair<int, int>(3, 1)));
    EXPECT_EQ(at(start + 28), (std::pair<int, int>(-2, -1)));
    EXPECT_EQ(at(start + 56), (std::pair<int, int>(5, 2)));
    EXPECT_EQ(at(start + 84), (std::pair<int, int>(0, 0)));
    EXPECT_EQ(qorWaveIsPlaying(2), 0);
    auto calls = AudioControl::TakeOutputCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().left, 0x8000);
    EXPECT_TRUE(calls.back().blocking);
    // Ending makes one last empty output at volume 0.
    AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
    ASSERT_EQ(qorWaveEnd(), 0);
    calls = AudioControl::TakeOutputCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().null);
    EXPECT_EQ(calls.back().left, 0);
    EXPECT_EQ(qorWaveExit(), 0);
}

TEST_F(WaveLibrary, PlayOnAPlayingVoiceRestartsAfterTheFade) {
    ASSERT_EQ(qorWaveInit(), 0);
    ASSERT_EQ(qorWaveStart(32), 0);
    const int mixer = WaveMixerChannel();
    ASSERT_TRUE(MixerAsleep());
    std::vector<int16_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
    auto data = Pcm(ramp);
    ASSERT_EQ(qorWaveSetVoice(0, data.data(), static_cast<int32_t>(data.size()), kWavePcm | 1), 0);
    ASSERT_EQ(qorWavePlayRaw(0, 4096, 4096), 0);
    ASSERT_TRUE(AudioControl::WaitWriter(mixer, 5000000));
    AudioControl::Pull(kWaveHalfFrames);  // the silent half
    ASSERT_TRUE(AudioControl::WaitWriter(mixer, 5000000));
    // The mixer has the next half ready and computes the one after; restart from here.
    ASSERT_EQ(qorWavePlayRaw(0, 2048, 2048), 0);
    std::vector<int16_t> heard;
    for (int half = 0; half < 3; ++half) {
        ASSERT_TRUE(AudioControl::WaitWriter(mixer, 5000000));
        auto part = AudioControl::Pull(kWaveHalfFrames);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    // The two halves computed before the call play at full volume; the next fades over
    // 112 frames and the ramp restarts from 1 at half volume.
    auto left = [&](int frame) { return heard[2 * frame]; };
    const int fade = 2 * kWaveHalfFrames;
    for (int f = 0; f < fade; ++f) ASSERT_EQ(left(f), f + 1) << f;
    for (int k = 0; k < kWaveFadeLength; ++k) {
        int gain = (kWaveFadeLength - k) * 127 / kWaveFadeLength;
        int volume = k == kWaveFadeLength - 1 ? 2048 : 4096;  // the last frame after the switch
        ASSERT_EQ(left(fade + k), gain * volume / 127 * (fade + 1 + k) / 4096) << k;
    }
    for (int k = 0; k < 2 * kWaveSliceFrames; ++k)
        ASSERT_EQ(left(fade + kWaveFadeLength + k), 2048 * (k + 1) / 4096) << k;
    EXPECT_EQ(qorWaveIsPlaying(0), 1);
    AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
    EXPECT_EQ(qorWaveEnd(), 0);
}

}  // namespace
