// The ZKMV stream library over files from the test writer.
#include <gtest/gtest.h>

#include <functional>

#include "media/Zkmv.h"
#include "support/ZkmvWriter.h"

namespace {

using ZkmvWriter::Put16;
using ZkmvWriter::Put32;

// Times here count ticks of a 90 kHz clock, so 90000 of them make one second.
constexpr uint32_t kSecond = 90000;

// Two video streams, one audio stream and three marks.
ZkmvWriter::File Movie() {
    // The version, the first and last times and the stream size stay at the writer's defaults. The
    // tests below rely on them: version 15, last time 10 seconds, 4 packets of 2048 bytes.
    ZkmvWriter::File f;
    ZkmvWriter::Stream video0;
    // Each entry is picture index, span in packets, time, then offset in packets. The third one
    // starts at packet 3 and spans 1, so it ends exactly at the 4 packets of the stream; a smaller
    // stream size would make this movie invalid.
    video0.entries = {{1, 2, 1 * kSecond, 0}, {2, 1, 3 * kSecond, 2}, {3, 1, 5 * kSecond, 3}};
    ZkmvWriter::Stream video1;
    video1.id = 0xE1;
    video1.width16 = 20;
    video1.height16 = 9;
    // This single entry brings the movie to four entry points in two maps, a total that the mark
    // table position in EachRuleGivesItsCode depends on.
    video1.entries = {{1, 1, 2 * kSecond, 1}};
    ZkmvWriter::Stream audio;
    audio.id = 0xBD;
    audio.subId = 0x01;
    audio.channels = 2;
    audio.frequency = 0xF2;
    f.streams = {video0, video1, audio};
    // The third value is the time and the fourth the stream id, where 0 means every stream. The
    // first mark therefore counts for all three streams, the second for video1 alone and the third
    // for video0 alone.
    f.marks = {{1, 0, 2 * kSecond, 0, 0}, {2, 0, 4 * kSecond, 0xE1, 0}, {3, 0, 6 * kSecond, 0xE0, 0}};
    return f;
}

TEST(Zkmv, ReadsAWellFormedMovie) {
    auto bytes = ZkmvWriter::Write(Movie());
    ASSERT_EQ(qorZkmvVerify(bytes.data(), bytes.size()), 0);
    uint32_t size = 0;
    EXPECT_EQ(qorZkmvGetHeaderSize(bytes.data(), bytes.size(), &size), 0);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(qorZkmvGetStreamSize(bytes.data(), bytes.size(), &size), 0);
    EXPECT_EQ(size, 4u * 2048);

    ZkmvStream s;
    ASSERT_EQ(qorZkmvSetData(&s, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(s.flags, 0x3Fu);  // version index 3, everything selected
    EXPECT_EQ(qorZkmvGetVersion(&s), 15);
    uint32_t time = 0;
    qorZkmvGetLastTimestamp(&s, &time);
    EXPECT_EQ(time, 10 * kSecond);
    EXPECT_EQ(qorZkmvCountStreams(&s, 0), 2);
    EXPECT_EQ(qorZkmvCountStreams(&s, 1), 1);
    EXPECT_EQ(qorZkmvCountStreams(&s, 15), 1);
    EXPECT_EQ(qorZkmvGetStreamIndex(&s), 0);  // counting leaves the selection alone

    // Streams of a type are told apart by number: type 0 with number 1 is id 0xE1. Width and
    // height are stored in units of 16 pixels, so 20 and 9 come back as 320 and 144.
    ASSERT_EQ(qorZkmvSelectStreamByType(&s, 0, 1), 0);
    EXPECT_EQ(qorZkmvGetStreamId(&s), 0xE1);
    int info[2];
    ASSERT_EQ(qorZkmvGetVideoInfo(&s, info), 0);
    EXPECT_EQ(info[0], 320);
    EXPECT_EQ(info[1], 144);
    EXPECT_EQ(qorZkmvGetAudioInfo(&s, info), ZkmvError::kNotFound);
    EXPECT_EQ(qorZkmvSelectStreamByType(&s, 0, 2), ZkmvError::kNotFound);
    // A failed selection does not fall back to the previous stream: the selected flag is cleared,
    // and calls that need a stream return kState until another selection succeeds.
    EXPECT_EQ(s.flags & kZkmvStreamSelected, 0u);
    EXPECT_EQ(qorZkmvGetStreamId(&s), ZkmvError::kState);
    // The type table has rows 0 to 18, so 19 is out of range and gives kSize, unlike a valid type
    // with no matching stream, which gives kNotFound.
    EXPECT_EQ(qorZkmvSelectStreamByType(&s, 19, 0), ZkmvError::kSize);

    // Selecting by position works again after the failed selection above. Type 15 finds the audio
    // stream although that stream's own row, read back below, is 1.
    ASSERT_EQ(qorZkmvSelectNthStream(&s, 15, 0), 0);
    EXPECT_EQ(qorZkmvGetStreamSubId(&s), 0x01);
    ASSERT_EQ(qorZkmvGetAudioInfo(&s, info), 0);
    EXPECT_EQ(info[0], 2);
    // The movie stores 0xF2 as the frequency, but the upper bits are dropped and 2 is reported.
    EXPECT_EQ(info[1], 2);
    int row = -1;
    int number = -1;
    ASSERT_EQ(qorZkmvGetStreamType(&s, &row, &number), 0);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(number, 1);
    // A stream without a map counts 0 entries, while asking for one of them gives kNoTable. An
    // index past the end of an existing map gives kNotFound instead.
    EXPECT_EQ(qorZkmvGetEntryPointCount(&s), 0);
    ZkmvEntryPoint entry;
    EXPECT_EQ(qorZkmvGetEntryPoint(&s, 0, &entry), ZkmvError::kNoTable);
    EXPECT_EQ(qorZkmvSelectNthStream(&s, 15, 1), ZkmvError::kNotFound);
    // The kind is looked up by index in the file's stream order, so 2 is the audio stream and 3 is
    // one past the last.
    EXPECT_EQ(qorZkmvGetStreamKind(&s, 2), 1);
    EXPECT_EQ(qorZkmvGetStreamKind(&s, 3), ZkmvError::kNotFound);
}

TEST(Zkmv, EntryPointLookup) {
    auto bytes = ZkmvWriter::Write(Movie());
    ZkmvStream s;
    ASSERT_EQ(qorZkmvSetData(&s, bytes.data(), bytes.size()), 0);
    ZkmvEntryPoint e;
    // No selection call is needed first, because qorZkmvSetData leaves stream 0 selected. Offset
    // and span are returned in bytes although the file stores packets: a span of 2 reads as 4096.
    ASSERT_EQ(qorZkmvGetEntryPoint(&s, 0, &e), 0);
    EXPECT_EQ(e.timestamp, kSecond);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.pictureIndex, 1);
    EXPECT_EQ(e.span, 2u * 2048);
    EXPECT_EQ(qorZkmvGetEntryPoint(&s, 3, &e), ZkmvError::kNotFound);
    struct Case {
        uint32_t time;
        int index;
    };
    // The result is the last entry whose time is not later than the one asked for. With entries at
    // 1, 3 and 5 seconds, one tick before 3 seconds still gives entry 0, and 9 seconds stays on
    // entry 2.
    for (Case c : {Case{kSecond - 1, ZkmvError::kBeforeFirst}, Case{kSecond, 0}, Case{3 * kSecond - 1, 0},
                   Case{3 * kSecond, 1}, Case{5 * kSecond, 2}, Case{9 * kSecond, 2}}) {
        EXPECT_EQ(qorZkmvGetEntryPointIndexForTime(&s, c.time), c.index) << c.time;
    }
    ASSERT_EQ(qorZkmvGetEntryPointForTime(&s, 4 * kSecond, &e), 0);
    EXPECT_EQ(e.offset, 2u * 2048);
    EXPECT_EQ(e.pictureIndex, 2);
}

TEST(Zkmv, MarksByStreamAndTime) {
    auto bytes = ZkmvWriter::Write(Movie());
    ZkmvStream s;
    ASSERT_EQ(qorZkmvSetData(&s, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(qorZkmvCheckMarks(&s), 0);
    EXPECT_EQ(qorZkmvGetMarkCount(&s, -1), 3);
    EXPECT_EQ(qorZkmvGetMarkCount(&s, 0), 2);  // the mark for every stream and its own
    EXPECT_EQ(qorZkmvGetMarkCount(&s, 1), 2);
    EXPECT_EQ(qorZkmvGetMarkCount(&s, 2), 1);
    EXPECT_EQ(qorZkmvGetMarkCount(&s, 16), ZkmvError::kSize);
    ZkmvMark mark;
    // Mark indices count only the marks that apply to the given stream. Index 1 of stream 0 is
    // thus the third mark of the file, since the second belongs to 0xE1.
    ASSERT_EQ(qorZkmvGetMark(&s, 0, 1, &mark), 0);
    EXPECT_EQ(mark.type, 3);
    EXPECT_EQ(mark.stream, 0xE0);
    EXPECT_EQ(mark.data[0], 2 * 24);
    EXPECT_EQ(qorZkmvGetMark(&s, 0, 2, &mark), ZkmvError::kNotFound);
    EXPECT_EQ(qorZkmvGetMarkIndexForTime(&s, 1, 2 * kSecond - 1), ZkmvError::kBeforeFirst);
    // Stream 1 sees marks at 2 and 4 seconds, so 5 seconds gives its index 1. Stream 0 sees them
    // at 2 and 6, so the same time gives index 0.
    EXPECT_EQ(qorZkmvGetMarkIndexForTime(&s, 1, 5 * kSecond), 1);
    EXPECT_EQ(qorZkmvGetMarkIndexForTime(&s, 0, 5 * kSecond), 0);
    ASSERT_EQ(qorZkmvGetMarkForTime(&s, -1, 7 * kSecond, &mark), 0);
    EXPECT_EQ(mark.timestamp, 6 * kSecond);

    auto f = Movie();
    f.marks.clear();
    auto plain = ZkmvWriter::Write(f);
    // The same ZkmvStream is bound to a second file here; the results below must come from the new
    // data, not from the marks of the first.
    ASSERT_EQ(qorZkmvSetData(&s, plain.data(), plain.size()), 0);
    EXPECT_EQ(qorZkmvGetMarkCount(&s, -1), ZkmvError::kNoTable);
    EXPECT_EQ(qorZkmvCheckMarks(&s), ZkmvError::kNoTable);
}

TEST(Zkmv, EachRuleGivesItsCode) {
    using ZkmvWriter::kDescription;
    using ZkmvWriter::kFirstStream;
    using ZkmvWriter::kGrouping;
    using ZkmvWriter::kSequence;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        std::function<void(ZkmvWriter::File&)> edit;  // on the description
        std::function<void(Bytes&)> patch;            // on the written bytes
        int code;
    };
    auto none = [](ZkmvWriter::File&) {};
    auto keep = [](Bytes&) {};
    // The first mark table byte, the first entry-point map, from the writer's layout.
    const uint32_t map0 = kFirstStream + 16 * 3;
    // The maps follow three stream records of 16 bytes. An entry takes 10 bytes (2 for the span
    // field, 4 for the time, 4 for the offset), so the four entries of Movie() fill 40. Changing
    // its streams or entries moves both offsets.
    const uint32_t marks = map0 + 40;
    // Limits are tested from both sides where possible: a description length of 2048 - 84 is the
    // largest that fits, and 2048 - 83 runs one byte over the header.
    const std::vector<Case> cases = {
        {"magic", none, [](Bytes& b) { b[0] = 'X'; }, ZkmvError::kStructure},
        {"version 0016", [](auto& f) { f.version = "0016"; }, keep, ZkmvError::kVersion},
        {"version 0012", [](auto& f) { f.version = "0012"; }, keep, 0},
        {"header 0x801", none, [](Bytes& b) { Put32(b, 8, 0x801); }, ZkmvError::kSize},
        {"header 0", none, [](Bytes& b) { Put32(b, 8, 0); }, ZkmvError::kSize},
        {"stream size 2047", none, [](Bytes& b) { Put32(b, 12, 2047); }, ZkmvError::kSize},
        {"description beyond the header", none, [](Bytes& b) { Put32(b, kDescription, 2048 - 83); },
         ZkmvError::kStructure},
        {"description just fits", none, [](Bytes& b) { Put32(b, kDescription, 2048 - 84); }, 0},
        {"last time not after first", [](auto& f) { f.last = f.first; }, keep, ZkmvError::kStructure},
        {"count 0", [](auto& f) { f.count = 0; }, keep, ZkmvError::kStructure},
        {"count 65", [](auto& f) { f.count = 65; }, keep, ZkmvError::kStructure},
        {"two groupings", none, [](Bytes& b) { b[kDescription + 25] = 2; }, ZkmvError::kStructure},
        {"grouping beyond the header", none, [](Bytes& b) { Put32(b, kGrouping, 2048); }, ZkmvError::kStructure},
        {"two sequences", none, [](Bytes& b) { b[kGrouping + 17] = 2; }, ZkmvError::kStructure},
        {"sequence length", none, [](Bytes& b) { Put32(b, kSequence, 16 * 3 + 3); }, ZkmvError::kStructure},
        {"no streams", none, [](Bytes& b) { b[kSequence + 5] = 0; }, ZkmvError::kStructure},
        {"unknown stream kind", none, [](Bytes& b) { b[kFirstStream + 32] = 0xC0; }, ZkmvError::kNotFound},
        {"audio sub-id 0x30", none, [](Bytes& b) { b[kFirstStream + 33] = 0x30; }, ZkmvError::kNotFound},
        {"map without count", none, [](Bytes& b) { Put32(b, kFirstStream + 8, 0); }, ZkmvError::kStructure},
        {"map beyond the header", none, [](Bytes& b) { Put32(b, kFirstStream + 4, 2040); },
         ZkmvError::kStructure},
        {"count huge", none, [](Bytes& b) { Put32(b, kFirstStream + 8, 0x20000000); }, ZkmvError::kStructure},
        {"width 31", none, [](Bytes& b) { b[kFirstStream + 12] = 31; }, ZkmvError::kStructure},
        {"height 18", none, [](Bytes& b) { b[kFirstStream + 13] = 18; }, ZkmvError::kStructure},
        {"entry offset past the data", none, [&](Bytes& b) { Put32(b, map0 + 6, 5); }, ZkmvError::kStructure},
        // 2^21 packets are 4 GiB: in 32 bits the offset would wrap to 0 and pass.
        {"entry offset wraps 32 bits", none, [&](Bytes& b) { Put32(b, map0 + 6, 0x200000); },
         ZkmvError::kStructure},
        {"entry span past the data", none, [&](Bytes& b) { Put16(b, map0, 4 << 1); }, ZkmvError::kStructure},
        {"entry time at the last", none, [&](Bytes& b) { Put32(b, map0 + 2, 10 * kSecond); },
         ZkmvError::kStructure},
        {"stream size 0 with a map", [](auto& f) { f.streamSize = 0; }, keep, ZkmvError::kStructure},
        {"mark before the first time", none, [&](Bytes& b) { Put32(b, marks + 6 + 6, 0); }, ZkmvError::kStructure},
        {"mark count 0", none, [&](Bytes& b) { Put16(b, marks + 4, 0); }, ZkmvError::kStructure},
        {"mark table size", none, [](Bytes& b) { Put32(b, 20, 6 + 40 * 3 + 1); }, ZkmvError::kStructure},
        {"mark table beyond the header", none, [](Bytes& b) { Put32(b, 16, 2000); }, ZkmvError::kStructure},
        {"no video", [](auto& f) { f.streams.erase(f.streams.begin(), f.streams.begin() + 2); f.marks.clear(); },
         keep, ZkmvError::kStructure},
        {"seventeen videos", [](auto& f) {
             // Clearing the marks along with the streams leaves the number of videos as the reason
             // for the result; 17 is refused and the next case shows 16 accepted.
             f.streams.assign(17, ZkmvWriter::Stream{});
             f.marks.clear();
         }, keep, ZkmvError::kStructure},
        {"sixteen videos", [](auto& f) {
             f.streams.assign(16, ZkmvWriter::Stream{});
             f.marks.clear();
         }, keep, 0},
        {"buffer shorter than the header", none, [](Bytes& b) { b.resize(2047); }, ZkmvError::kStructure},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh movie, so changes never add up. The edit must come before
        // writing and the patch after it, since the patch overwrites bytes that the writer has
        // laid out.
        auto f = Movie();
        c.edit(f);
        auto bytes = ZkmvWriter::Write(f);
        c.patch(bytes);
        EXPECT_EQ(qorZkmvVerify(bytes.data(), bytes.size()), c.code) << c.name;
    }
}

TEST(Zkmv, StreamSizeZeroWithoutMapsIsAccepted) {
    ZkmvWriter::File f;
    // Zero is accepted because a default stream has no entry points that would have to lie inside
    // the data. The case "stream size 0 with a map" above is the refused counterpart.
    f.streamSize = 0;
    f.streams = {ZkmvWriter::Stream{}};
    auto bytes = ZkmvWriter::Write(f);
    EXPECT_EQ(qorZkmvVerify(bytes.data(), bytes.size()), 0);
}

TEST(Zkmv, SetDataFailureLeavesNoFlags) {
    auto bytes = ZkmvWriter::Write(Movie());
    ZkmvWriter::Put32(bytes, ZkmvWriter::kDescription + 12, 0);  // last before first
    ZkmvStream s{};
    // Flags are set beforehand so that the check for 0 proves the failed call cleared them, rather
    // than finding them untouched.
    s.flags = 0xF;
    EXPECT_EQ(qorZkmvSetData(&s, bytes.data(), bytes.size()), ZkmvError::kStructure);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(qorZkmvGetVersion(&s), ZkmvError::kState);
    EXPECT_EQ(qorZkmvSelectGrouping(&s, 0), ZkmvError::kState);
}

// Every length a truncated copy can have: nothing is read outside the buffer.
TEST(Zkmv, TruncatedFilesAreRefused) {
    auto whole = ZkmvWriter::Write(Movie());
    for (size_t length = 0; length <= kZkmvPacketSize; ++length) {
        // The copy is exactly as long as the cut, so a read past its end leaves the vector's
        // contents, where a memory checker can notice it.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        ZkmvStream s;
        // A cut at exactly one packet passes: the header is then whole, and neither call needs the
        // stream data behind it.
        int expected = length < kZkmvPacketSize ? ZkmvError::kStructure : 0;
        ASSERT_EQ(qorZkmvVerify(cut.data(), cut.size()), expected) << length;
        ASSERT_EQ(qorZkmvSetData(&s, cut.data(), cut.size()), expected) << length;
    }
}

TEST(Zkmv, TypeTableRows) {
    struct Case {
        int row;
        int number;
        int classifiedRow;  // the first row that matches the key
        int classifiedNumber;
    };
    // Several rows describe the same keys, and classifying returns the first match. Row 9 with
    // number 4 comes back as row 0, and rows 17 and 18 with number 2 become row 5 with 8 + 2 =
    // 0x0A and 16 + 2 = 0x12. Rows 10 to 13 are built with number 0 but report a full 16-bit
    // value.
    const Case cases[] = {
        {0, 3, 0, 3},   {1, 5, 1, 5},   {2, 5, 2, 5},       {3, 5, 3, 5},       {4, 0x1F, 4, 0x1F},
        {5, 0x1F, 5, 0x1F}, {6, 3, 6, 3}, {7, 2, 7, 2},     {8, 2, 8, 2},       {9, 4, 0, 4},
        {10, 0, 10, 0xC000}, {11, 0, 11, 0xA000}, {12, 0, 12, 0xA100}, {13, 0, 13, 0x9000},
        {14, 2, 4, 2},  {15, 1, 5, 1},  {16, 3, 16, 3},     {17, 2, 5, 0x0A},   {18, 2, 5, 0x12},
    };
    for (const Case& c : cases) {
        int row = -1;
        int number = -1;
        ASSERT_EQ(ZkmvClassifyKey(ZkmvBuildKey(c.row, c.number), &row, &number), 0) << c.row;
        EXPECT_EQ(row, c.classifiedRow) << c.row;
        EXPECT_EQ(number, c.classifiedNumber) << c.row;
    }
    int row = 0;
    int number = 0;
    // A key that fits no row is reported as kNotFound instead of being given to a nearby type.
    EXPECT_EQ(ZkmvClassifyKey(0x12340000, &row, &number), ZkmvError::kNotFound);
}

}  // namespace
