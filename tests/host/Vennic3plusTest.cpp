// The music decoder stand-in: frames handed out in calls of at most 4,096, repeats, mono, and
// data it refuses or cannot decode.
#include <gtest/gtest.h>

#include <vector>

#include "huxhost/media/Vennic3plus.h"
#include "support/FlacWriter.h"

namespace {

using Vennic3plusControl::Call;
using Vennic3plusControl::Refusal;

// Everything one DecodeAll run gathered. counts and remaining get one entry for each call that did
// not fail, so they stay in step, and frames holds the samples of those calls back to back. A
// failing call adds to none of them but leaves its negative value in result.
struct Decoded {
    std::vector<int16_t> frames;  // interleaved stereo
    std::vector<uint32_t> counts;
    std::vector<uint32_t> remaining;
    int result = 0;  // the last call's
    bool ended = false;
};

// Decodes until the end flag, an error or `maxCalls` calls.
Decoded DecodeAll(int id, int maxCalls = 100) {
    Decoded out;
    // The values behind the room for one full call keep the 0x7777 fill, so a write past the limit
    // shows. The buffer is reused, and a short call leaves older samples behind its own; only the
    // first samples * 2 values are copied out, two for each stereo frame.
    std::vector<int16_t> buffer(kVennic3plusMaxFramesPerCall * 2 + 64, 0x7777);
    // The call limit bounds music that repeats endlessly and so never sets the end flag. A run cut
    // off this way has ended false and a result that is not negative, which tells it from an
    // error.
    for (int i = 0; i < maxCalls && !out.ended; ++i) {
        uint32_t samples = 0;
        int32_t end = 0;
        uint32_t remaining = 0;
        out.result = qorVennic3plusDecode(id, buffer.data(), &samples, &end, &remaining);
        if (out.result < 0) break;
        EXPECT_EQ(uint32_t(out.result), samples);
        EXPECT_LE(samples, uint32_t(kVennic3plusMaxFramesPerCall));
        EXPECT_EQ(buffer[kVennic3plusMaxFramesPerCall * 2], 0x7777);  // nothing past 16,384 bytes
        out.frames.insert(out.frames.end(), buffer.begin(), buffer.begin() + samples * 2);
        out.counts.push_back(samples);
        out.remaining.push_back(remaining);
        out.ended = end != 0;
    }
    return out;
}

// Narrows the writer's 32-bit samples to the decoder's 16 bits; the values must fit for a
// comparison with decoded frames to hold.
std::vector<int16_t> AsPcm(const std::vector<int32_t>& samples) { return {samples.begin(), samples.end()}; }

TEST(Vennic3plus, HandsOutAtMost4096FramesACallAndRepeats) {
    const auto music = FlacWriter::Pattern(10000);
    FlacWriter::Format format;
    format.blockSize = 8192;  // a FLAC frame larger than one call
    const auto flac = FlacWriter::Encode(music, format);
    const int id = qorVennic3plusSetDataAndGetID(flac.data(), uint32_t(flac.size()));
    ASSERT_GE(id, 0);
    ASSERT_EQ(qorVennic3plusSetLoopNum(id, 1), 0);  // once more after the first time
    const Decoded d = DecodeAll(id);
    EXPECT_TRUE(d.ended);
    // The 10,000 frames are stored as blocks of 8,192 and 1,808. The first block takes two calls
    // and the second takes one, and no call joins the end of one pass to the start of the next.
    // remaining counts the current pass only: 10,000 - 4,096 = 5,904, then 1,808, then 0, and the
    // same again for the repeat.
    EXPECT_EQ(d.counts, (std::vector<uint32_t>{4096, 4096, 1808, 4096, 4096, 1808}));
    EXPECT_EQ(d.remaining, (std::vector<uint32_t>{5904, 1808, 0, 5904, 1808, 0}));
    std::vector<int16_t> twice = AsPcm(music);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(d.frames, twice);
    // After the end every call gives nothing and the end flag.
    const Decoded after = DecodeAll(id, 1);
    EXPECT_TRUE(after.ended);
    EXPECT_EQ(after.counts, std::vector<uint32_t>{0});
    EXPECT_EQ(qorVennic3plusReleaseID(id), 0);
    EXPECT_EQ(qorVennic3plusReleaseID(id), HostError::kNotFound);
    // The id is judged before the pointers: a released id gives kNotFound even though all of them
    // are null.
    EXPECT_EQ(qorVennic3plusDecode(id, nullptr, nullptr, nullptr, nullptr), HostError::kNotFound);
}

// FLAC frames that fit a call go straight to the caller; the end flag still comes with the
// last frames of the last repeat.
TEST(Vennic3plus, FramesThatFitACallEndWithTheLastRepeat) {
    const auto music = FlacWriter::Pattern(10000);
    std::vector<int16_t> twice = AsPcm(music);
    twice.insert(twice.end(), twice.begin(), twice.end());
    for (unsigned blockSize : {4096u, 1000u}) {
        SCOPED_TRACE(blockSize);
        FlacWriter::Format format;
        format.blockSize = blockSize;
        const auto flac = FlacWriter::Encode(music, format);
        const int id = qorVennic3plusSetDataAndGetID(flac.data(), uint32_t(flac.size()));
        ASSERT_GE(id, 0);
        ASSERT_EQ(qorVennic3plusSetLoopNum(id, 1), 0);
        const Decoded d = DecodeAll(id);
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.frames, twice);
        ASSERT_FALSE(d.counts.empty());
        // With blocks of 4,096 the last one is short, 10,000 % 4,096 = 1,808. With blocks of 1,000
        // the division leaves 0, so the last call carries a full block instead.
        EXPECT_EQ(d.counts.back(), 10000 % blockSize == 0 ? blockSize : 10000 % blockSize)
            << "the flag comes with the last frames";
        EXPECT_EQ(d.remaining.back(), 0u);
        EXPECT_EQ(DecodeAll(id, 1).counts, std::vector<uint32_t>{0});
        qorVennic3plusReleaseID(id);
    }
}

TEST(Vennic3plus, MusicWithoutFramesEndsAtTheFirstCall) {
    const auto flac = FlacWriter::Encode({}, FlacWriter::Format{});
    const int id = qorVennic3plusSetDataAndGetID(flac.data(), uint32_t(flac.size()));
    ASSERT_GE(id, 0);
    // Two calls are allowed but one entry is expected in counts, so the flag must come with the
    // first, empty call.
    const Decoded d = DecodeAll(id, 2);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(d.counts, std::vector<uint32_t>{0});
    EXPECT_EQ(qorVennic3plusReleaseID(id), 0);
}

TEST(Vennic3plus, MonoPlaysOnBothSides) {
    std::vector<int32_t> mono(3000);
    // The cast wraps, so the samples cover both signs: 324 * 101 = 32,724 still fits, while 325 *
    // 101 = 32,825 becomes -32,711.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = int16_t(i * 101);
    FlacWriter::Format format;
    format.channels = 1;
    const auto flac = FlacWriter::Encode(mono, format);
    const int id = qorVennic3plusSetDataAndGetID(flac.data(), uint32_t(flac.size()));
    ASSERT_GE(id, 0);
    qorVennic3plusSetLoopNum(id, 0);
    const Decoded d = DecodeAll(id);
    ASSERT_EQ(d.frames.size(), mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(d.frames[2 * i], mono[i]);
        ASSERT_EQ(d.frames[2 * i + 1], mono[i]);
    }
    qorVennic3plusReleaseID(id);
}

TEST(Vennic3plus, RefusesAndFails) {
    const auto music = FlacWriter::Pattern(9000);
    FlacWriter::Format surround;
    surround.channels = 3;
    std::vector<int32_t> three(9000 * 3, 5);
    struct Case {
        std::vector<uint8_t> bytes;
        int result;
        Refusal refusal;
    } cases[] = {
        {{}, HostError::kBadArgument, Refusal::kNoData},
        {{'f', 'L', 'a', 'C', 0, 0, 0}, HostError::kUnsupported, Refusal::kNotFlac},
        {FlacWriter::Encode(three, surround), HostError::kUnsupported, Refusal::kChannels},
    };
    // The seven-byte case starts with the FLAC marker but stops before a complete metadata block,
    // so the marker alone is not enough to be taken as FLAC.
    for (const Case& c : cases) {
        EXPECT_EQ(qorVennic3plusSetDataAndGetID(c.bytes.empty() ? nullptr : c.bytes.data(), uint32_t(c.bytes.size())),
                  c.result);
        EXPECT_EQ(Vennic3plusControl::LastRefusal(), c.refusal);
    }

    auto flac = FlacWriter::Encode(music, {});
    Vennic3plusControl::FailNext(Call::kSetData, 1);
    EXPECT_EQ(qorVennic3plusSetDataAndGetID(flac.data(), uint32_t(flac.size())), HostError::kIoError);
    EXPECT_EQ(Vennic3plusControl::LastRefusal(), Refusal::kInjected);

    // A damaged frame ends decoding with an error; cut data ends early. Neither reads astray.
    auto damaged = flac;
    damaged[damaged.size() - 100] ^= 0xFF;
    auto cut = std::vector<uint8_t>(flac.begin(), flac.end() - 1000);
    for (const auto* bytes : {&damaged, &cut}) {
        const int id = qorVennic3plusSetDataAndGetID(bytes->data(), uint32_t(bytes->size()));
        ASSERT_GE(id, 0);
        // Endless repeats take away the ordinary end, so the negative result checked below has to
        // come from the bad data and not from the last repeat or the call limit.
        qorVennic3plusSetLoopNum(id, kVennic3plusLoopEndless);
        Vennic3plusControl::FailNext(Call::kDecode, 1);
        // Starts at 1 so that the check for 0 proves the failing call wrote it.
        uint32_t samples = 1;
        EXPECT_EQ(qorVennic3plusDecode(id, flac.data(), &samples, nullptr, nullptr), HostError::kIoError);
        EXPECT_EQ(samples, 0u);
        const Decoded d = DecodeAll(id);
        EXPECT_FALSE(d.ended);
        EXPECT_LT(d.result, 0);
        EXPECT_LT(d.frames.size(), music.size());
        qorVennic3plusReleaseID(id);
    }
    // Refused data and the injected failure must leave no decoder open either, not just the ids
    // released above.
    EXPECT_EQ(Vennic3plusControl::OpenDecoders(), 0);
    bool recorded = false;
    for (const auto& call : Vennic3plusControl::TakeCalls())
        recorded |= call.call == Call::kSetLoop && call.value == kVennic3plusLoopEndless && call.result == 0;
    EXPECT_TRUE(recorded);
}

}  // namespace
