// The movie player over movies encoded at test time: frames in order, audio exact, loops and
// ranges, refusals, the fill callback and the drawing side of a late decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/Gu.h"
#include "hux/Heap.h"
#include "hux/MoviePlayerCount.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/media/Mpeg.h"
#include "huxhost/kernel/ThreadService.h"
#include "media/MiconMoviePlayer.h"
#include "media/Wave.h"
#include "support/MovieWriter.h"
#include "support/TestEnv.h"
#include "support/ZkmvWriter.h"

namespace {

using MpegControl::Call;

int32_t PlayerCount() { return std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).load(); }

// The movie data a player holds: a heap object that frees itself with its last reference.
class MovieData : public PhMiconData {
public:
    explicit MovieData(std::vector<uint8_t> bytes)
        : PhMiconData(Own(bytes), static_cast<uint32_t>(bytes.size())), m_bytes(std::move(bytes)) {}

private:
    static const void* Own(const std::vector<uint8_t>& bytes) { return bytes.data(); }
    ~MovieData() override = default;
    std::vector<uint8_t> m_bytes;  // moved: the buffer and its address stay
};

struct PlayerDestroyer {
    void operator()(MiconMoviePlayer* player) const { MiconMoviePlayer::Destroy(player); }
};

PhMiconDataRef Ref(std::vector<uint8_t> bytes) { return PhMiconDataRef(new MovieData(std::move(bytes))); }

// Waits (in host time) until the condition holds; false after two seconds.
// Index of the input picture nearest to a shown frame, and how near it is.
int Identify(const MovieWriter::Movie& movie, const void* frame, double* psnr) {
    const auto* pixels = static_cast<const uint8_t*>(frame);
    const size_t count = movie.frames[0].size() / 4;
    int best = -1;
    double bestPsnr = 0;
    for (size_t i = 0; i < movie.frames.size(); ++i) {
        double p = MovieWriter::Psnr(pixels, movie.frames[i].data(), count);
        if (p > bestPsnr) {
            bestPsnr = p;
            best = static_cast<int>(i);
        }
    }
    if (psnr) *psnr = bestPsnr;
    return best;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

class MoviePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        MpegControl::ResetFailures();
        MpegControl::TakeCalls();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        ASSERT_EQ(qorWaveInit(), 0);
        ASSERT_EQ(qorWaveAudioSetSample(0, 2048), 0);
        DeviceWindow::EnsureMapped();
        m_list = qorHuxMemalign(64, kListBytes);
        ASSERT_NE(m_list, nullptr);
        qorGuInit();
    }
    void TearDown() override {
        qorHuxFree(m_list);
        // Every player has ended: its decoder, ring and the global flag are gone.
        EXPECT_TRUE(TestEnv::WaitFor([] { return MpegControl::LiveDecoders() == 0 && !MiconMoviePlayer::IsAnyActive(); }));
        EXPECT_EQ(MpegControl::LiveRings(), 0);
        EXPECT_EQ(PlayerCount(), 0);
        AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
        // An audio queue fades out on its own thread after its player: let it end first.
        EXPECT_TRUE(TestEnv::WaitFor([] { return HostControl::SemaphoreCount("audio_canput") == 0; }));
        qorWaveExit();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        MpegControl::ResetFailures();
    }

    MiconMoviePlayer* Play(const MovieWriter::Movie& movie, uint32_t flags, int loop) {
        m_lastFrame = nullptr;
        auto* player = new MiconMoviePlayer(Ref(movie.file), flags);
        EXPECT_TRUE(player->IsActive());
        MiconMoviePlayer::SetLoop(player, loop);
        MiconMoviePlayer::Start(player);
        return player;
    }

    // Ticks the display until `count` new frames have been shown (or two seconds of host time
    // without one); returns the input index of each.
    std::vector<int> Watch(const MovieWriter::Movie& movie, MiconMoviePlayer* player, size_t count,
                           int idleLimit = 2000) {
        std::vector<int> shown;
        void*& last = m_lastFrame;
        int idle = 0;
        while (shown.size() < count && idle < idleLimit) {
            void* frame = Tick(player, 1);
            if (frame && frame != last) {
                double psnr = 0;
                shown.push_back(Identify(movie, frame, &psnr));
                EXPECT_GE(psnr, 35.0) << "frame " << shown.size() - 1;
                last = frame;
                idle = 0;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++idle;
            }
        }
        return shown;
    }

    // From the beginning to the 4 s entry point, then 2 s to 4 s twice more; destroys the player.
    void PlayTheRangeFromTwoToFourSeconds(const MovieWriter::Movie& movie, MiconMoviePlayer* player) {
        MiconMoviePlayer::SetRange(player, 2.0f, 4.0f);
        MiconMoviePlayer::Start(player);
        std::vector<int> expected = Range(0, 40);
        for (int pass = 0; pass < 2; ++pass) {
            auto range = Range(20, 40);
            expected.insert(expected.end(), range.begin(), range.end());
        }
        EXPECT_EQ(Watch(movie, player, 80), expected);
        MiconMoviePlayer::Destroy(player);
    }

    // A display tick binds the frame into the frame's display list, as a draw does.
    void* Tick(MiconMoviePlayer* player, int n) {
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
        void* frame = MiconMoviePlayer::Tick(player, n);
        qorGuFinish();
        qorGuSync(0, 0);
        return frame;
    }

    static constexpr int kListBytes = 16 * 1024;
    void* m_lastFrame = nullptr;
    void* m_list = nullptr;
};

TEST_F(MoviePlayer, ShowsEveryFrameInOrderAndKeepsTheLastOne) {
    MovieWriter::Recipe recipe;
    recipe.frames = 12;
    auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto* player = Play(movie, MiconMoviePlayer::kPlayVideo, 0);
    EXPECT_TRUE(MiconMoviePlayer::IsAnyActive());
    EXPECT_EQ(PlayerCount(), 1);
    EXPECT_EQ(MiconMoviePlayer::GetWidth(player), 64);
    EXPECT_EQ(MiconMoviePlayer::GetHeight(player), 48);
    EXPECT_EQ(Watch(movie, player, 12), Range(0, 12));
    // The stream has ended: the last frame stays on screen.
    EXPECT_EQ(Watch(movie, player, 1, 100), std::vector<int>{});
    EXPECT_EQ(MiconMoviePlayer::IsPlaying(player, 0x0F), 1);
    EXPECT_EQ(MiconMoviePlayer::IsPlaying(player, 0xF0), 0);  // no audio decoded
    EXPECT_FLOAT_EQ(MiconMoviePlayer::GetCurrentTime(player), 11 * 0.1f);
    MiconMoviePlayer::Destroy(player);
}

TEST_F(MoviePlayer, LoopsAndPlaysARange) {
    MovieWriter::Recipe recipe;
    recipe.frames = 50;  // five seconds, an entry point every second
    auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    {
        auto* player = Play(movie, MiconMoviePlayer::kPlayVideo, 1);
        std::vector<int> expected = Range(0, 50);
        auto again = Range(0, 10);
        expected.insert(expected.end(), again.begin(), again.end());
        EXPECT_EQ(Watch(movie, player, 60), expected);
        MiconMoviePlayer::Destroy(player);
    }
    EXPECT_TRUE(TestEnv::WaitFor([] { return !MiconMoviePlayer::IsAnyActive(); }));
    {
        // From the beginning to the 4 s entry point, then 2 s to 4 s again and again, loop or not.
        auto* player = new MiconMoviePlayer(Ref(movie.file), MiconMoviePlayer::kPlayVideo);
        m_lastFrame = nullptr;
        MiconMoviePlayer::SetLoop(player, 0);
        EXPECT_EQ(MiconMoviePlayer::FindPacketOffset(player, 2.0f), movie.framePacket[20] * 2048);
        EXPECT_EQ(MiconMoviePlayer::FindPacketOffset(player, 4.0f), movie.framePacket[40] * 2048);
        // Nearer the last stamp than any entry point: the end of the stream.
        EXPECT_EQ(MiconMoviePlayer::FindPacketOffset(player, 4.9f), movie.packets * 2048);
        PlayTheRangeFromTwoToFourSeconds(movie, player);
    }
}

TEST_F(MoviePlayer, PlaysTheAudioExactly) {
    MovieWriter::Recipe recipe;
    recipe.frames = 4;
    recipe.audioUnits = 6;
    auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto* player = Play(movie, MiconMoviePlayer::kPlayAudio, 0);

    // The first unit only primes the decoder; the others play in order at full volume.
    for (int unit = 1; unit < recipe.audioUnits; ++unit) {
        // The channel holds the next block once the one before has played.
        ASSERT_TRUE(TestEnv::WaitFor([] { return qorWaveAudioGetRestLength(0) > 0; })) << "unit " << unit;
        auto heard = AudioControl::Pull(MovieWriter::kAudioUnitFrames);
        const int16_t* expected = &movie.pcm[size_t(unit) * MovieWriter::kAudioUnitFrames * 2];
        ASSERT_EQ(heard.size(), size_t(MovieWriter::kAudioUnitFrames * 2));
        EXPECT_EQ(std::memcmp(heard.data(), expected, heard.size() * 2), 0) << "unit " << unit;
    }
    EXPECT_EQ(MiconMoviePlayer::IsPlaying(player, 0xF0), 1);
    EXPECT_EQ(MiconMoviePlayer::IsPlaying(player, 0x0F), 0);
    MiconMoviePlayer::Destroy(player);
}

TEST_F(MoviePlayer, ALateDecoderLeavesTheShownFrameAndItsSlot) {
    MovieWriter::Recipe recipe;
    recipe.frames = 16;
    auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto* player = Play(movie, MiconMoviePlayer::kPlayVideo, 0);
    EXPECT_EQ(Watch(movie, player, 2), Range(0, 2));
    // Frame 1 on display, 2 and 3 queued, the fourth slot free: the producer has decoded four
    // frames and waits (holding unit 4, unless it has not taken it yet).
    int decoded = 0;
    EXPECT_TRUE(TestEnv::WaitFor([&] {
        for (const auto& call : MpegControl::TakeCalls()) decoded += call.call == Call::kDecodeVideo;
        return decoded == 4;
    }));
    // The decoder falls behind: what was queued shows, then the last frame stays for many
    // ticks. Its slot stays with the drawing side: the producer never writes into it (the
    // thread sanitizer would see that) and frames go on in order once the decoder catches up.
    MpegControl::Fail(Call::kGetVideoUnit, -1);
    auto held = Watch(movie, player, 16, 200);
    EXPECT_GE(held.size(), 2u);
    EXPECT_EQ(held, Range(2, 2 + int(held.size())));
    void* shown = m_lastFrame;
    std::vector<uint8_t> before(static_cast<uint8_t*>(shown), static_cast<uint8_t*>(shown) + 64 * 48 * 4);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Tick(player, 2), shown);
    EXPECT_EQ(std::memcmp(before.data(), shown, before.size()), 0);
    MpegControl::ResetFailures();
    EXPECT_EQ(Watch(movie, player, 14 - held.size()), Range(2 + int(held.size()), 16));
    MiconMoviePlayer::Destroy(player);
}

TEST_F(MoviePlayer, KeepsVideoAndAudioTogetherAcrossLoops) {
    MovieWriter::Recipe recipe;
    recipe.frames = 10;
    recipe.gop = 5;
    recipe.audioUnits = 22;  // about as long as the video
    auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    // Destroyed on every way out of the test: a player left playing would fail every later test.
    const std::unique_ptr<MiconMoviePlayer, PlayerDestroyer> player(
        Play(movie, MiconMoviePlayer::kPlayVideo | MiconMoviePlayer::kPlayAudio, 1));
    // A display of two ticks a frame, the audio clock pulled a block every two ticks: audio
    // runs slower than video, and every loop measures the drift and corrects the frame rate.
    // The ticks go on while frames come (a busy machine or a thread checker slows the decoder,
    // not what it shows), until two seconds of host time pass without one.
    std::vector<int> shown;
    void* last = nullptr;
    for (int tick = 0, idle = 0; idle < 2000 && shown.size() < 45; ++tick) {
        void* frame = Tick(player.get(), 1);
        ++idle;
        if (frame && frame != last) {
            shown.push_back(Identify(movie, frame, nullptr));
            idle = 0;
            last = frame;
        }
        if (tick % 2 == 1 && qorWaveAudioGetRestLength(0) > 0) AudioControl::Pull(MovieWriter::kAudioUnitFrames);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(shown.size(), 30u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], (shown[i - 1] + 1) % 10) << i;
    EXPECT_EQ(MiconMoviePlayer::IsPlaying(player.get(), 0xF0), 1);
}

TEST_F(MoviePlayer, RefusesWhatItCannotPlay) {
    MovieWriter::Recipe recipe;
    recipe.frames = 2;
    const auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    recipe.version = "0015";
    const auto version15 = MovieWriter::Make(recipe);
    auto longer = movie.file;
    longer.resize(longer.size() + 2048);  // one packet more than the header says
    auto shorter = movie.file;
    shorter.resize(shorter.size() - 2048);
    auto noWidth = movie.file;
    noWidth[ZkmvWriter::kFirstStream + 12] = 0;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        Call fail;
        bool failThread;
    } cases[] = {
        {"one packet more", &longer, Call::kCount, false},
        {"one packet less", &shorter, Call::kCount, false},
        {"version 15", &version15.file, Call::kCount, false},
        {"no width", &noWidth, Call::kCount, false},
        {"decoder refused", &movie.file, Call::kCreate, false},
        {"no ring", &movie.file, Call::kRingConstruct, false},
        {"no video stream", &movie.file, Call::kRegisterStream, false},
        {"no video buffer", &movie.file, Call::kMallocVideoBuffer, false},
        {"no stream offset", &movie.file, Call::kQueryStreamOffset, false},
        {"no thread", &movie.file, Call::kCount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fail != Call::kCount) MpegControl::Fail(c.fail, 1);
        if (c.failThread) HostControl::FailThreadCreations(1);
        auto* player = new MiconMoviePlayer(Ref(*c.file), MiconMoviePlayer::kPlayVideo | MiconMoviePlayer::kPlayAudio);
        EXPECT_FALSE(player->IsActive());
        EXPECT_FALSE(MiconMoviePlayer::IsAnyActive());
        EXPECT_EQ(PlayerCount(), 1);
        EXPECT_EQ(Tick(player, 1), nullptr);
        EXPECT_EQ(MiconMoviePlayer::IsPlaying(player, 0), 0);
        EXPECT_EQ(MiconMoviePlayer::FindPacketOffset(player, 1.0f), 0u);
        MiconMoviePlayer::Start(player);  // nothing to start
        MiconMoviePlayer::Destroy(player);  // freed at once, with all it had made
        EXPECT_EQ(PlayerCount(), 0);
        EXPECT_EQ(MpegControl::LiveDecoders(), 0);
        EXPECT_EQ(MpegControl::LiveRings(), 0);
        MpegControl::ResetFailures();
    }
    // Null players answer 0 everywhere.
    MiconMoviePlayer::Destroy(nullptr);
    EXPECT_EQ(Tick(nullptr, 1), nullptr);
    EXPECT_EQ(MiconMoviePlayer::GetWidth(nullptr), 0);
    EXPECT_EQ(MiconMoviePlayer::GetCurrentTime(nullptr), 0.0f);
}

TEST_F(MoviePlayer, SecondPlayerLeavesTheActiveFlagToTheFirst) {
    MovieWriter::Recipe recipe;
    recipe.frames = 2;
    const auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto* first = new MiconMoviePlayer(Ref(movie.file), 0);
    auto* second = new MiconMoviePlayer(Ref(movie.file), 0);
    ASSERT_TRUE(first->IsActive());
    ASSERT_TRUE(second->IsActive());
    EXPECT_EQ(PlayerCount(), 2);
    MiconMoviePlayer::Destroy(second);  // never started: freed at once
    EXPECT_TRUE(MiconMoviePlayer::IsAnyActive());
    MiconMoviePlayer::Destroy(first);
    EXPECT_FALSE(MiconMoviePlayer::IsAnyActive());
    EXPECT_EQ(PlayerCount(), 0);
}

// The fill callback alone, on a player that was never started: which packets it hands out.
TEST_F(MoviePlayer, FillsTheRingInStreamOrderWithLoopAndRange) {
    MovieWriter::Recipe recipe;
    recipe.frames = 50;
    const auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    const uint8_t* stream = movie.file.data() + movie.headerSize;
    auto fill = [&](MiconMoviePlayer* player, int wanted) {
        std::vector<uint8_t> ring(size_t(wanted) * 2048);
        int got = MiconMoviePlayer::RingbufferCallback(ring.data(), wanted, player);
        std::vector<int> packets;
        for (int i = 0; i < got; ++i) {
            int found = -1;
            for (uint32_t p = 0; p < movie.packets && found < 0; ++p)
                if (std::memcmp(&ring[size_t(i) * 2048], stream + size_t(p) * 2048, 2048) == 0) found = int(p);
            packets.push_back(found);
        }
        return packets;
    };
    const int n = int(movie.packets);
    {
        auto* player = new MiconMoviePlayer(Ref(movie.file), 0);
        std::vector<int> expected = Range(0, n);
        auto again = Range(0, 5);
        expected.insert(expected.end(), again.begin(), again.end());
        EXPECT_EQ(fill(player, n + 5), expected);  // loop: after the last packet, the first
        MiconMoviePlayer::SetLoop(player, 0);
        EXPECT_EQ(fill(player, n), Range(5, n));  // no loop: the stream ends
        EXPECT_EQ(fill(player, 8), std::vector<int>{});
        MiconMoviePlayer::Destroy(player);
    }
    {
        auto* player = new MiconMoviePlayer(Ref(movie.file), 0);
        MiconMoviePlayer::SetLoop(player, 0);
        MiconMoviePlayer::SetRange(player, 2.0f, 4.0f);
        const int from = int(movie.framePacket[20]), to = int(movie.framePacket[40]);
        std::vector<int> expected = Range(0, to);
        for (int pass = 0; pass < 2; ++pass) {
            auto range = Range(from, to);
            expected.insert(expected.end(), range.begin(), range.end());
        }
        EXPECT_EQ(fill(player, to + 2 * (to - from)), expected);
        MiconMoviePlayer::Destroy(player);
    }
}

TEST_F(MoviePlayer, RingHoldsAtMost611Packets) {
    // A stream of 700 packets of nothing: the ring is capped, and a stream the decoder finds
    // nothing in plays nothing.
    ZkmvWriter::File f;
    f.version = "0014";
    f.streamSize = 700 * 2048;
    f.first = 90000;
    f.last = 900000;
    ZkmvWriter::Stream video;
    video.width16 = 4;
    video.height16 = 3;
    f.streams.push_back(video);
    auto* player = new MiconMoviePlayer(Ref(ZkmvWriter::Write(f)), MiconMoviePlayer::kPlayVideo);
    ASSERT_TRUE(player->IsActive());
    MiconMoviePlayer::Start(player);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Tick(player, 2), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MiconMoviePlayer::Destroy(player);
    EXPECT_TRUE(TestEnv::WaitFor([] { return MpegControl::LiveDecoders() == 0; }));
    int ring = 0;
    for (const auto& call : MpegControl::TakeCalls())
        if (call.call == Call::kRingMemSize) ring = int(call.value);
    EXPECT_EQ(ring, 611);
}

// Movies as the encoder writes them by default: the decoder holds a picture back (no low-delay
// flag) and B-frames come out of their stream order. Each frame shows once, in order, for its
// two ticks (the first frame, shown at the first tick, for one), the last one too. The display
// ticks only once the frame due is decoded, so the timing seen is the player's alone.
TEST_F(MoviePlayer, ReorderedMoviesShowEveryFrameOnceInOrderAndOnTime) {
    struct Case {
        const char* name;
        int bFrames;
        int loop;
    } cases[] = {{"no low-delay flag", 0, 0}, {"B-frames", 2, 0}, {"B-frames, looping", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter::Recipe recipe;
        recipe.frames = 12;
        recipe.lowDelay = false;
        recipe.bFrames = c.bFrames;
        const auto movie = MovieWriter::Make(recipe);
        ASSERT_FALSE(movie.file.empty());
        auto* player = Play(movie, MiconMoviePlayer::kPlayVideo, c.loop);
        std::vector<int> expected = Range(0, 12);
        if (c.loop) {
            auto again = Range(0, 12);
            expected.insert(expected.end(), again.begin(), again.end());
        }
        std::vector<int> frames, ticks;
        void* last = nullptr;
        for (int tick = 0; frames.size() < expected.size() && tick < 200; ++tick) {
            if (tick % 2 == 1 || tick == 0) {
                const size_t due = frames.size() + 1;
                ASSERT_TRUE(TestEnv::WaitFor([&] { return player->FramesWritten() >= due; })) << tick;
            }
            void* frame = Tick(player, 1);
            if (frame != last) {
                double psnr = 0;
                frames.push_back(Identify(movie, frame, &psnr));
                EXPECT_GE(psnr, 35.0) << "frame " << frames.size() - 1;
                ticks.push_back(tick);
                last = frame;
            }
        }
        EXPECT_EQ(frames, expected);
        for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], std::max(0, int(2 * i) - 1)) << "frame " << i;
        if (!c.loop) {
            m_lastFrame = last;
            EXPECT_EQ(Watch(movie, player, 1, 100), std::vector<int>{});  // the last frame stays
        }
        MiconMoviePlayer::Destroy(player);
        EXPECT_TRUE(TestEnv::WaitFor([] { return !MiconMoviePlayer::IsAnyActive(); }));
    }
}

TEST_F(MoviePlayer, AReorderedMoviePlaysARange) {
    MovieWriter::Recipe recipe;
    recipe.frames = 50;
    recipe.lowDelay = false;
    const auto movie = MovieWriter::Make(recipe);
    ASSERT_FALSE(movie.file.empty());
    auto* player = new MiconMoviePlayer(Ref(movie.file), MiconMoviePlayer::kPlayVideo);
    m_lastFrame = nullptr;
    MiconMoviePlayer::SetLoop(player, 0);
    PlayTheRangeFromTwoToFourSeconds(movie, player);
}

TEST(MoviePlayerCorrection, ALoopIsAStampBelowEveryRecentOne) {
    struct Case {
        const char* name;
        std::vector<uint32_t> recent;
        uint32_t stamp;
        bool looped;
    } cases[] = {
        {"first unit", {}, 90000, false},
        {"in order", {1, 2, 3, 4}, 5, false},
        {"back to the start", {1, 2, 3, 4}, 0, true},
        {"the same stamp again", {4}, 4, true},
        {"B-frame after its later reference", {0, 3}, 1, false},
        {"B-frames of the next reference", {3, 1, 2, 6}, 4, false},
        {"a range's jump back", {36, 37, 38, 39}, 20, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MiconMoviePlayer::LoopedBack(c.recent.data(), int(c.recent.size()), c.stamp), c.looped) << c.name;
}

TEST(MoviePlayerCorrection, StepFollowsTheDrift) {
    struct Case {
        int32_t step, drift, previous;
        bool videoLooped;
        int32_t expected;
    } cases[] = {
        {4, 3, 0, true, 4 + 3 * 255 / 256 + 0},       // small drift: (d - c) x 255/256 + d/4
        {4, 10, 2, false, 4 + 2 * 10 - 2},            // audio loop far behind: 2d - c
        {4, -10, -2, true, 4 - 20 + 2},               // video loop far ahead
        {4, 10, 2, true, 4 + 8 * 255 / 256 + 10 / 4}, // far only counts in the loop's direction
        {0, -5, 0, false, 0 + (-5 * 255) / 256 + (-5) / 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MiconMoviePlayer::CorrectedStep(c.step, c.drift, c.previous, c.videoLooped), c.expected)
            << c.drift << " " << c.previous;
}

}  // namespace
