// The audio service's real-time pacer: it plays what is queued at the sample rate, sleeps while
// nothing plays, and the time it slept is heard as silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "huxhost/media/Audio.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSamples = 256;

// Waits (ten seconds at most) until the channel has played all it holds.
bool PlayedOut(int channel) {
    for (int i = 0; i < 10000 && qorAudioGetChannelRestLength(channel) != 0; ++i) std::this_thread::sleep_for(1ms);
    return qorAudioGetChannelRestLength(channel) == 0;
}

std::vector<int16_t> Buffer(int first, int step) {
    std::vector<int16_t> samples(kSamples * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(first + step * int(i));
    return samples;
}

class AudioPacer : public testing::Test {
protected:
    void SetUp() override {
        AudioControl::SetPacing(AudioControl::Pacing::kRealTime);
        m_channel = qorAudioChReserve(-1, kSamples, kAudioFormatStereo);
        ASSERT_GE(m_channel, 0);
        // A buffer played out: the pacer runs.
        const std::vector<int16_t> silence(kSamples * 2, 0);
        ASSERT_EQ(qorAudioOutput(m_channel, kAudioVolumeMax, kAudioVolumeMax, silence.data()), 0);
        ASSERT_TRUE(PlayedOut(m_channel));
        AudioControl::SetCapture(true);
        AudioControl::TakeCapture();
    }
    void TearDown() override {
        AudioControl::SetCapture(false);
        AudioControl::TakeCapture();
        if (m_channel >= 0) qorAudioChRelease(m_channel);
    }

    int m_channel = -1;
};

TEST_F(AudioPacer, BuffersQueuedWhileNothingPlaysAreHeardWholeAfterSilence) {
    // Long enough for the pacer to find nothing to play and sleep; then a lone buffer wakes it,
    // and a second one handed over by a blocking writer follows it without a gap.
    std::this_thread::sleep_for(20ms);
    const std::vector<int16_t> first = Buffer(1000, 3), second = Buffer(-1000, -5);
    ASSERT_EQ(qorAudioOutput(m_channel, kAudioVolumeMax, kAudioVolumeMax, first.data()), 0);
    ASSERT_TRUE(PlayedOut(m_channel)) << "the queued buffer was never played";
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(qorAudioOutput(m_channel, kAudioVolumeMax, kAudioVolumeMax, first.data()), 0);
    ASSERT_EQ(qorAudioOutputBlocking(m_channel, kAudioVolumeMax, kAudioVolumeMax, second.data()), 0);
    ASSERT_TRUE(PlayedOut(m_channel));

    const std::vector<int16_t> heard = AudioControl::TakeCapture();
    auto sound = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    ASSERT_GE(heard.end() - sound, 2 * kSamples);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sound));
    sound += kSamples * 2;
    const auto silence = std::find_if(sound, heard.end(), [](int16_t s) { return s != 0; }) - sound;
    EXPECT_GE(silence, 2 * (44100 * 20 / 1000 - 1)) << "the silence between the two plays";
    sound += silence;
    ASSERT_GE(heard.end() - sound, 4 * kSamples);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sound));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), sound + kSamples * 2));
    EXPECT_TRUE(std::all_of(sound + kSamples * 4, heard.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioPacer, TheTimeNothingPlaysIsCapturedAsSilence) {
    AudioControl::TakeCapture();
    std::this_thread::sleep_for(50ms);
    const std::vector<int16_t> heard = AudioControl::TakeCapture();
    // Every frame up to the take.
    EXPECT_GE(heard.size() / 2, size_t{44100 * 50 / 1000 - 1});
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
