/*
 * Runs the runner's frame loop inside the test process and checks what a run leaves behind: an
 * empty engine trace, a WAV file of the sound played and a log of key callbacks. Each test fills a
 * Frames::Options, by hand or through LoadInput, and expects Frames::Run to return 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Frames.h"
#include "huxhost/media/Audio.h"
#include "huxhost/graphics/Ge.h"
#include "support/TestEnv.h"


TEST(RunnerFrames, LeaveNoTraceBehindThem) {
    // Each frame clears the engine trace once it has been drawn, so a long run stays small.
    GeTrace::ResetEngine();
    Frames::Options options;
    options.count = 3;
    ASSERT_EQ(Frames::Run(options), 0);
    EXPECT_EQ(GeTrace::DrawCount(), 0u);
    EXPECT_TRUE(GeTrace::ListFaults().empty());
}

TEST(RunnerFrames, WriteWhatTheChannelsPlayedAsWav) {
    // A buffer waits on a channel when the run starts; two frames play 1,471 frames of sound.
    AudioControl::SetPacing(AudioControl::Pacing::kManual);
    const int channel = qorAudioChReserve(-1, 64, kAudioFormatStereo);
    ASSERT_GE(channel, 0);
    std::vector<int16_t> buffer(128);
    // The 128 values make 64 stereo frames and run from -9000 to 127 * 211 - 9000 = 17797, so they
    // all fit 16 bits.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = int16_t(i * 211 - 9000);
    ASSERT_EQ(qorAudioOutput(channel, kAudioVolumeMax, kAudioVolumeMax, buffer.data()), 0);
    Frames::Options options;
    options.count = 2;
    options.audioFile = TestEnv::MakeTempFolder("runner-audio") + "/sound.wav";
    ASSERT_EQ(Frames::Run(options), 0);
    qorAudioChRelease(channel);

    std::ifstream file(options.audioFile, std::ios::binary);
    const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Multiplying before the one division keeps the fraction until the end: 88,288,200 / 60,000 is
    // 1,471.47, cut to 1,471. The file is then 44 + 1,471 * 4 = 5,928 bytes.
    const size_t frames = 2 * 44100 * 1001 / 60000;
    // A file of another length ends the test here, which keeps the reads below inside the vector.
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    auto word = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(word(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(word(20), 0x00020001u);  // PCM, two channels
    EXPECT_EQ(word(24), 44100u);
    EXPECT_EQ(word(28), 44100u * 4);
    EXPECT_EQ(word(32), 0x00100004u);  // four bytes a frame, 16 bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(word(40), frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const auto sample = int16_t(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
        // Past the buffer's 128 values the rest must be silence.
        ASSERT_EQ(sample, i < buffer.size() ? buffer[i] : 0) << i;
    }
}

// A replayed script reaches the page the runner activates, one key event a frame, the pad's
// before the second source's.
TEST(RunnerFrames, ReplayAnInputScriptAndLogThePagesCallbacks) {
    const std::string root = TestEnv::MakeTempFolder("runner-replay");
    const std::string script = root + "/walk.txt";
    // The temporary stream closes with this statement, so the file is complete before LoadInput
    // reads it. The leading numbers are frame counts: 2 + 1 + 1 + 2 = 6.
    std::ofstream(script) << "# down, then cancel\n2 down\n1 -\n1 face2 remote 0x10\n2 - stick 60 0\n";
    Frames::Options options;
    ASSERT_TRUE(Frames::LoadInput(script, &options));
    options.logEvents = true;
    testing::internal::CaptureStdout();
    const int status = Frames::Run(options);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // The remote key is held in frame 3 alone, but the pad's down and up take frames 3 and 4, so
    // its key down waits for frame 5, the last.
    EXPECT_EQ(output,
              "frame 0: key down key 0x02 flags 0x00 device 0\n"
              "frame 2: key up key 0x02 flags 0x00 device 0\n"
              "frame 3: key down key 0x1b flags 0x00 device 0\n"
              "frame 3: cancel key 0x1b flags 0x00 device 0\n"
              "frame 4: key up key 0x1b flags 0x00 device 0\n"
              "frame 5: key down key 0x4b flags 0x00 device 2\n"
              "frames: 6 drawn\n");
}
