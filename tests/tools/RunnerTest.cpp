#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Frames.h"
#include "huxhost/Audio.h"
#include "huxhost/Ge.h"
#include "support/TestEnv.h"

namespace {

struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = -1;
    std::vector<uint8_t> rows;
};

// Reads a PNG back with libpng; false when it is not one.
bool ReadPng(const std::string& path, Picture* picture) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_stdio(&image, file) != 0;
    if (ok) {
        picture->width = image.width;
        picture->height = image.height;
        picture->colourType = image.format;
        image.format = PNG_FORMAT_RGB;
        picture->rows.resize(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, picture->rows.data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    std::fclose(file);
    return ok;
}

int RunRunner(const std::string& arguments) {
    const std::string command = std::string(HUXRUN_PATH) + " " + arguments + " > /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Runner, WritesEachDisplayedFrameAsPng) {
    const std::string root = TestEnv::MakeTempFolder("runner");
    const std::string frames = root + "/frames";
    ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --count 3"), 0);
    // Without pages the widget system clears each frame to transparent black.
    const uint8_t kClear[3] = {0, 0, 0};
    for (int frame = 0; frame < 3; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
        Picture picture;
        ASSERT_TRUE(ReadPng(frames + name, &picture)) << name;
        EXPECT_EQ(picture.width, 480u);
        EXPECT_EQ(picture.height, 272u);
        EXPECT_EQ(picture.colourType, PNG_FORMAT_RGB);
        ASSERT_EQ(picture.rows.size(), 480u * 272 * 3);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{240, 136}, std::pair{479, 271}}) {
            const uint8_t* pixel = &picture.rows[(size_t(y) * 480 + x) * 3];
            EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), std::vector<uint8_t>(kClear, kClear + 3))
                << name << " at " << x << "," << y;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(frames + "/frame-0003.png"));

    // A fresh data folder gets the converted fonts and their registry entries.
    for (const char* font : {"gb3s1518.bwfon", "jpn0.fnt", "kr0.fnt", "ltn0.fnt"})
        EXPECT_GT(std::filesystem::file_size(root + "/data/flash0/font/" + font), 0u) << font;
    std::ifstream registry(root + "/data/registry.txt");
    const std::string text((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("num_fonts int 9"));
    EXPECT_NE(std::string::npos, text.find("[/DATA/FONT/PROPERTY/INFO5]"));
}

TEST(Runner, ExplainsItselfAndRefusesBadCounts) {
    EXPECT_EQ(RunRunner("--help"), 0);
    EXPECT_EQ(RunRunner("--count many"), 2);
}

// A script that does not parse is refused with its line before anything runs.
TEST(Runner, RefusesAnInputScriptThatDoesNotParse) {
    const std::string root = TestEnv::MakeTempFolder("runner-input");
    std::ofstream(root + "/bad.txt") << "1 -\n2 up+jump\n";
    FILE* pipe = popen((std::string(HUXRUN_PATH) + " --input " + root + "/bad.txt 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    EXPECT_NE(output.find("bad.txt: line 2: unknown button 'jump'"), std::string::npos) << output;
}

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
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = int16_t(i * 211 - 9000);
    ASSERT_EQ(qorAudioOutput(channel, kAudioVolumeMax, kAudioVolumeMax, buffer.data()), 0);
    Frames::Options options;
    options.count = 2;
    options.audioFile = TestEnv::MakeTempFolder("runner-audio") + "/sound.wav";
    ASSERT_EQ(Frames::Run(options), 0);
    qorAudioChRelease(channel);
    AudioControl::SetPacing(AudioControl::Pacing::kManual);

    std::ifstream file(options.audioFile, std::ios::binary);
    const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t frames = 2 * 44100 * 1001 / 60000;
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
        ASSERT_EQ(sample, i < buffer.size() ? buffer[i] : 0) << i;
    }
}

// A replayed script reaches the page the runner activates, one key event a frame, the pad's
// before the second source's.
TEST(RunnerFrames, ReplayAnInputScriptAndLogThePagesCallbacks) {
    const std::string root = TestEnv::MakeTempFolder("runner-replay");
    const std::string script = root + "/walk.txt";
    std::ofstream(script) << "# down, then cancel\n2 down\n1 -\n1 face2 remote 0x10\n2 - stick 60 0\n";
    Frames::Options options;
    ASSERT_TRUE(Frames::LoadInput(script, &options));
    options.logEvents = true;
    testing::internal::CaptureStdout();
    const int status = Frames::Run(options);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output,
              "frame 0: key down key 0x02 flags 0x00 device 0\n"
              "frame 2: key up key 0x02 flags 0x00 device 0\n"
              "frame 3: key down key 0x1b flags 0x00 device 0\n"
              "frame 3: cancel key 0x1b flags 0x00 device 0\n"
              "frame 4: key up key 0x1b flags 0x00 device 0\n"
              "frame 5: key down key 0x4b flags 0x00 device 2\n"
              "frames: 6 drawn\n");
}
