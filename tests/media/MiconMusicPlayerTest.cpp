// The music player over the music decoder stand-in: what channel 1 plays, re-blocking into the
// queue's blocks, the fade when stopped while waiting, and the players that never start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "FadeCheck.h"
#include "hux/Micon.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/media/Vennic3plus.h"
#include "media/MiconAudioQueue.h"
#include "media/MiconGlobal.h"
#include "media/MiconMusicPlayer.h"
#include "media/MiconReblock.h"
#include "media/Wave.h"
#include "support/FlacWriter.h"
#include "support/TestEnv.h"

namespace {

using AudioControl::OutputCall;

constexpr int kBlockFrames = 2048;
constexpr uint32_t kAllFlags = 0xffff;

// Media data that holds its own copy of a fixture.
class TestData : public PhMiconData {
public:
    explicit TestData(const std::vector<uint8_t>& bytes) : PhMiconData(nullptr, 0), m_bytes(bytes) {
        m_data = m_bytes.data();
        m_size = uint32_t(m_bytes.size());
    }

private:
    std::vector<uint8_t> m_bytes;
};

class MusicPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        ASSERT_EQ(qorWaveInit(), 0);
        ASSERT_EQ(qorWaveAudioSetSample(MiconMusicPlayer::kChannel, kBlockFrames), 0);
        AudioControl::TakeOutputCalls();
        Vennic3plusControl::TakeCalls();
    }
    void TearDown() override {
        EXPECT_EQ(MiconGlobal::g_musicActive.load(), 0);
        EXPECT_EQ(Vennic3plusControl::OpenDecoders(), 0);
        AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
        qorWaveExit();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
    }

    MiconMusicPlayer* Make(const std::vector<uint8_t>& flac, uint32_t flags = kAllFlags) {
        m_data = new TestData(flac);
        return new MiconMusicPlayer(m_data, flags);
    }
    // Plays the next block the output thread hands over, to the idle channel or waiting on it.
    static std::vector<int16_t> PullBlock() {
        const int channel = WaveAudioChannel(MiconMusicPlayer::kChannel);
        EXPECT_TRUE(TestEnv::WaitFor([&] {
            return qorWaveAudioGetRestLength(MiconMusicPlayer::kChannel) > 0 || AudioControl::WaitWriter(channel, 0);
        }));
        return AudioControl::Pull(kBlockFrames);
    }
    // Destroys the player and plays on until its audio thread made its last, empty output and
    // ended and the player is gone; returns the output calls made meanwhile.
    static std::vector<OutputCall> DestroyAndDrain(MiconMusicPlayer* player) {
        const int audioThread = player->AudioQueue() ? player->AudioQueue()->ThreadId() : -1;
        MiconMusicPlayer::Destroy(player);
        std::vector<OutputCall> calls;
        if (audioThread >= 0) {
            TestEnv::WaitFor([&] {
                AudioControl::Pull(kBlockFrames);
                auto more = AudioControl::TakeOutputCalls();
                calls.insert(calls.end(), more.begin(), more.end());
                return !calls.empty() && calls.back().null && !calls.back().volumeOnly;
            });
            ThreadService::WaitThreadEnd(audioThread, nullptr);
        }
        EXPECT_TRUE(TestEnv::WaitFor([] { return MiconGlobal::g_musicActive.load() == 0; }));
        return calls;
    }

    PhMiconDataRef m_data;
};

TEST_F(MusicPlayer, ChannelOneHearsTheMusicSampleExactAndLooping) {
    // Three whole FLAC frames and a short one: blocks cut across the decoder's frames and the loop.
    const size_t frames = 3 * 4096 + 500;
    const auto music = FlacWriter::Pattern(frames);
    const auto flac = FlacWriter::Encode(music, {});
    ASSERT_FALSE(flac.empty());
    HostControl::ClearThreadCreations();
    MiconMusicPlayer* player = Make(flac);
    ASSERT_TRUE(player->IsActive());
    EXPECT_EQ(MiconGlobal::g_musicActive.load(), 1);
    player->Start();
    const size_t heardFrames = 2 * frames + kBlockFrames;  // twice round and into a third time
    for (size_t at = 0; at + kBlockFrames <= heardFrames; at += kBlockFrames) {
        const auto heard = PullBlock();
        for (size_t i = 0; i < kBlockFrames; ++i) {
            const size_t source = (at + i) % frames;
            ASSERT_EQ(heard[2 * i], music[2 * source]) << "frame " << at + i;
            ASSERT_EQ(heard[2 * i + 1], music[2 * source + 1]) << "frame " << at + i;
        }
    }
    EXPECT_EQ(MiconMusicPlayer::IsPlaying(player, 0), 1);
    EXPECT_EQ(MiconMusicPlayer::IsPlaying(player, 0x10), 1);
    EXPECT_EQ(MiconMusicPlayer::IsPlaying(player, 0x0F), 0);
    bool named = false;
    for (const auto& thread : HostControl::ThreadCreations()) {
        if (thread.name == "music_player") named = thread.priority == 30 && thread.stackSize == 0x4000;
    }
    EXPECT_TRUE(named);
    DestroyAndDrain(player);
}

TEST_F(MusicPlayer, TwoDecodesOf5000BytesFillOneBlockAndStage1808) {
    // FLAC frames of 1,250 stereo frames: each decode call gives 5,000 bytes.
    const auto music = FlacWriter::Pattern(2500);
    FlacWriter::Format format;
    format.blockSize = 1250;
    MiconMusicPlayer* player = Make(FlacWriter::Encode(music, format));
    ASSERT_TRUE(player->IsActive());
    player->SetLoop(0);
    player->Start();
    const auto heard = PullBlock();
    for (size_t i = 0; i < 2 * kBlockFrames; ++i) ASSERT_EQ(heard[i], music[i]) << i;
    ASSERT_TRUE(TestEnv::WaitFor([&] { return player->StagedBytes() == 1808; }));
    int decodes = 0;
    for (const auto& call : Vennic3plusControl::TakeCalls()) {
        if (call.call != Vennic3plusControl::Call::kDecode) continue;
        EXPECT_EQ(call.result, 1250);
        ++decodes;
    }
    EXPECT_EQ(decodes, 2);  // the end flag came with the second
    AudioControl::TakeOutputCalls();
    int blocks = 0;
    for (const auto& call : DestroyAndDrain(player)) blocks += !call.null && !call.volumeOnly;
    EXPECT_EQ(blocks, 0);  // nothing more than the block heard
}

TEST(MiconReblock, CutsIntoBlocksAndDropsWhenTheConsumerHasGone) {
    struct Case {
        size_t staged;
        size_t bytes;
        int slots;  // free blocks before the consumer goes away
        int committed;
        size_t stagedAfter;
    };
    const Case cases[] = {
        {5000, 5000, 4, 1, 1808},
        {0, 16384, 4, 2, 0},
        {8000, 16384, 4, 2, 8000},
        {8191, 1, 4, 1, 0},
        // The consumer goes at the first block: nothing may be appended past the staging buffer.
        {7808, 16000, 0, 0, 7808},
        {7808, 16000, 1, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> staging(MiconMusicPlayer::kBufferBytes);
        std::vector<uint8_t> data(c.bytes);
        for (size_t i = 0; i < c.staged; ++i) staging[i] = uint8_t(i * 7);
        for (size_t i = 0; i < c.bytes; ++i) data[i] = uint8_t(i * 13 + 1);
        std::vector<uint8_t> stream(staging.begin(), staging.begin() + long(c.staged));
        stream.insert(stream.end(), data.begin(), data.end());
        std::vector<std::vector<uint8_t>> blocks;
        int free = c.slots;
        int committed = 0;
        size_t staged = MiconReblock(
            staging.data(), c.staged, data.data(), data.size(),
            [&]() -> void* {
                if (free-- <= 0) return nullptr;
                blocks.emplace_back(kMiconAudioBlockBytes);
                return blocks.back().data();
            },
            [&] { ++committed; });
        EXPECT_EQ(committed, c.committed) << c.staged << " + " << c.bytes;
        EXPECT_EQ(staged, c.stagedAfter) << c.staged << " + " << c.bytes;
        // Every block holds the staged bytes, then the data, in order.
        for (size_t b = 0; b < size_t(committed); ++b) {
            EXPECT_EQ(0, std::memcmp(blocks[b].data(), stream.data() + b * kMiconAudioBlockBytes,
                                     kMiconAudioBlockBytes));
        }
        // What is left waits at the start of the staging buffer, unless the consumer went.
        if (c.slots > c.committed && c.stagedAfter > 0) {
            EXPECT_EQ(0, std::memcmp(staging.data(), stream.data() + committed * kMiconAudioBlockBytes, staged));
        }
    }
}

TEST_F(MusicPlayer, StopWhileWaitingForABlockFadesOut) {
    FlacWriter::Format format;
    format.blockSize = 4000;  // leaves bytes staged between decodes
    MiconMusicPlayer* player = Make(FlacWriter::Encode(FlacWriter::Pattern(44100), format));
    ASSERT_TRUE(player->IsActive());
    player->Start();
    // Nothing is pulled: one block is handed to the channel, one waits on it and three are
    // queued, and the player waits for a free block.
    ASSERT_TRUE(TestEnv::WaitFor([&] { return MiconAudioQueue::GetQueued(player->AudioQueue()) == 3; }));
    ASSERT_TRUE(AudioControl::WaitWriter(WaveAudioChannel(MiconMusicPlayer::kChannel), 5000000));
    const int channel = WaveAudioChannel(MiconMusicPlayer::kChannel);
    AudioControl::TakeOutputCalls();
    ExpectFadeOut(DestroyAndDrain(player), channel);
}

TEST_F(MusicPlayer, RefusedMusicLeavesThePlayerInactive) {
    using Vennic3plusControl::Refusal;
    const auto music = FlacWriter::Pattern(1000);
    std::vector<int32_t> deep(music.size());
    for (size_t i = 0; i < music.size(); ++i) deep[i] = music[i] * 256;
    FlacWriter::Format deepFormat;
    deepFormat.bitsPerSample = 24;
    FlacWriter::Format fastFormat;
    fastFormat.sampleRate = 48000;
    const std::vector<uint8_t> notFlac(4096, 0x5A);
    struct Case {
        std::vector<uint8_t> bytes;
        Refusal refusal;
    } cases[] = {
        {FlacWriter::Encode(deep, deepFormat), Refusal::kBitsPerSample},
        {FlacWriter::Encode(music, fastFormat), Refusal::kSampleRate},
        {notFlac, Refusal::kNotFlac},
    };
    HostControl::ClearThreadCreations();
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty());
        MiconMusicPlayer* player = Make(c.bytes);
        EXPECT_EQ(Vennic3plusControl::LastRefusal(), c.refusal);
        EXPECT_FALSE(player->IsActive());
        EXPECT_EQ(MiconMusicPlayer::IsPlaying(player, 0), 0);
        EXPECT_EQ(MiconGlobal::g_musicActive.load(), 0);
        player->Start();  // no thread: nothing
        MiconMusicPlayer::Destroy(player);  // freed at once
    }
    EXPECT_TRUE(HostControl::ThreadCreations().empty());
    EXPECT_EQ(MiconMusicPlayer::Destroy(nullptr), 0);
    EXPECT_EQ(MiconMusicPlayer::IsPlaying(nullptr, 0), 0);
}

TEST_F(MusicPlayer, AFailedPlayerLeavesTheActiveOnesFlag) {
    const auto flac = FlacWriter::Encode(FlacWriter::Pattern(3000), {});
    // Without play flag 0x20 the player runs, owns the flag and decodes nothing.
    MiconMusicPlayer* silent = Make(flac, kAllFlags & ~MiconMusicPlayer::kPlayMusic);
    ASSERT_TRUE(silent->IsActive());
    EXPECT_EQ(silent->AudioQueue(), nullptr);
    silent->Start();
    HostControl::FailThreadCreations(2);  // its audio queue's thread and its own
    MiconMusicPlayer* failed = new MiconMusicPlayer(m_data, kAllFlags);
    EXPECT_FALSE(failed->IsActive());
    MiconMusicPlayer::Destroy(failed);
    EXPECT_EQ(MiconGlobal::g_musicActive.load(), 1);  // still the running player's
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(MiconMusicPlayer::IsPlaying(silent, 0xF0), 0);
    for (const auto& call : Vennic3plusControl::TakeCalls()) {
        EXPECT_NE(call.call, Vennic3plusControl::Call::kDecode);
    }
    DestroyAndDrain(silent);
}

TEST_F(MusicPlayer, ASecondPlayerLeavesTheFlagToTheFirst) {
    const auto flac = FlacWriter::Encode(FlacWriter::Pattern(3000), {});
    const uint32_t silentFlags = kAllFlags & ~MiconMusicPlayer::kPlayMusic;
    // Neither is started, so each is freed within its Destroy.
    MiconMusicPlayer* first = Make(flac, silentFlags);
    MiconMusicPlayer* second = new MiconMusicPlayer(m_data, silentFlags);
    ASSERT_TRUE(first->IsActive());
    ASSERT_TRUE(second->IsActive());
    MiconMusicPlayer::Destroy(second);
    EXPECT_EQ(MiconGlobal::g_musicActive.load(), 1);
    EXPECT_EQ(PhMicon::IsAnyPlaying(), 1);
    MiconMusicPlayer::Destroy(first);
    EXPECT_EQ(MiconGlobal::g_musicActive.load(), 0);
}

}  // namespace
