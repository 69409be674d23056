// The input-method session over the conversion kit: the event ring, each operation's event and
// kit call, the queries on control blocks set by hand, conversion and learning with the scripted
// engine, the dictionaries and learning file, the Shift_JIS tables, and one run on Anthy.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hux/Charset.h"
#include "hux/Heap.h"
#include "hux/Ime.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/input/ImeKit.h"
#include "runtime/Allocation.h"
#include "support/ImeStreamCallbacks.h"
#include "support/TestEnv.h"
#include "text/ImeEngine.h"
#include "tools/tables/CharsetTables.h"

namespace {

namespace fs = std::filesystem;
using Call = ImeKitControl::Call;
using Calls = std::vector<Call>;

// The buffer starts at twice the UTF-8 length plus 4 and is trimmed by the room iconv leaves. For
// あ, three bytes in, that is 10 bytes with 8 left over, so the result is the two bytes 82 A0. A
// failed conversion marks the test as failed but still returns what was converted up to that
// point.
std::string Sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* target = out.data();
    size_t room = out.size();
    EXPECT_NE(static_cast<size_t>(-1), iconv(cd, &in, &inLeft, &target, &room)) << utf8;
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

// The test's allocator: counts live blocks, records contexts, and can refuse the n-th request.
struct Allocator {
    // Goes up for each block handed out and down for each non-null block freed; TearDown expects
    // it back at 0, so a leak in any test of this fixture shows there.
    int live = 0;
    int failAt = 0;  // 1: the next request fails
    // Holds one entry per request in order, refused ones included, because the context is stored
    // before the refusal is decided.
    std::vector<void*> contexts;
};
Allocator s_alloc;

void* Allocate(void* context, uint32_t size) {
    s_alloc.contexts.push_back(context);
    // Counts down to the refusal. With failAt 2 the first request lowers it to 1 and succeeds, the
    // second reaches 0 and gets null, and later requests succeed again because 0 switches the
    // check off.
    if (s_alloc.failAt > 0 && --s_alloc.failAt == 0) return nullptr;
    ++s_alloc.live;
    return std::malloc(size);
}

void Free(void*, void* block) {
    // A null block must not lower the count, or it would hide a leaked block elsewhere.
    if (block == nullptr) return;
    --s_alloc.live;
    std::free(block);
}

// The two hooks add different amounts so that one number tells which of them ran: one call of each
// gives 11, and 0 means neither was called.
int s_hooks = 0;
void BeforeWrite() { s_hooks += 1; }
void AfterWrite() { s_hooks += 10; }

// Each line is a reading followed by its candidates, separated by tabs. かん and じ have lines of
// their own so that かんじ can also be converted as two segments.
const char* kDictionary = "かんじ\t感じ\t漢字\t幹事\nかん\t缶\t巻\nじ\t字\t時\n";

class ImeTest : public ::testing::Test {
protected:
    // Both dictionary folders are emptied first, so a learning file saved by an earlier test
    // cannot change the candidate order. The scripted engine is selected here, before a test opens
    // a session.
    void SetUp() override {
        TestEnv::DataRoot();
        m_flash0 = fs::path(HostControl::DeviceFolder("flash0:")) / "dic";
        m_flash1 = fs::path(HostControl::DeviceFolder("flash1:")) / "dic";
        fs::remove_all(m_flash0);
        fs::remove_all(m_flash1);
        fs::create_directories(m_flash0);
        fs::create_directories(m_flash1);
        WriteFile(m_flash0 / "atokp.dic", kDictionary);
        ImeKitControl::UseEngine(ImeKitControl::Engine::kScripted);
        s_alloc = {};
        s_hooks = 0;
        m_param = {};
        m_param.callbacks = ImeStreamCallbacks::With(Allocate, Free);
    }

    void TearDown() override {
        // The session has to go before the live count is checked, since its own blocks come from
        // the test's allocator. Skipping the write keeps this clean-up from saving a learning
        // file.
        if (m_session != nullptr) Destroy(1);
        EXPECT_EQ(0, s_alloc.live);
        ImeKitControl::UseEngine(ImeKitControl::Engine::kAnthy);
    }

    static void WriteFile(const fs::path& path, const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the function returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ImeSession* Create() {
        m_session = qorHuxImeCreate(&m_param);
        return m_session;
    }
    // Clears the pointer after destroying, so that TearDown does not destroy the same session
    // again. With skipWrite 0 the learning data is saved and both hooks run.
    void Destroy(int skipWrite) {
        EXPECT_EQ(0, qorHuxImeDestroy(m_session, skipWrite, BeforeWrite, AfterWrite));
        m_session = nullptr;
    }
    const ImeOperations& Ops() { return m_session->operations; }
    // Needs a session whose driver was allocated; the driver is null when the engine's allocation
    // was refused.
    ImeEngine* Engine() { return m_session->driver->engine; }
    ImeControlBlock* Block() { return Engine()->block; }
    void Process() { Ops().Process(m_session); }

    // Posts one event per character and leaves the processing to the caller. The loop steps two
    // bytes at a time, so the text must consist of characters that take two bytes in Shift_JIS.
    void Type(const std::string& utf8) {
        const std::string sjis = Sjis(utf8);
        // The casts to uint8_t stop a byte such as 0x82 from being sign-extended where char is
        // signed; the bytes 82 A0 of あ then combine to 0x82A0.
        for (size_t i = 0; i < sjis.size(); i += 2)
            Ops().AddChar(m_session, static_cast<int16_t>((static_cast<uint8_t>(sjis[i]) << 8) | static_cast<uint8_t>(sjis[i + 1])));
    }
    std::string Composition() {
        char buffer[kImeCandidateSize];
        Ops().GetComposition(m_session, buffer, sizeof buffer, nullptr, nullptr);
        return buffer;
    }
    std::string Committed() {
        char buffer[kImeCandidateSize];
        Ops().GetTexts(m_session, sizeof buffer, buffer, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
        return buffer;
    }
    // Asks for index 0, 1, 2 and so on until a length of 0 comes back, which is the answer past
    // the end of the list and also outside the choosing state. In that state the list is therefore
    // empty.
    std::vector<std::string> Candidates() {
        std::vector<std::string> list;
        for (int i = 0;; ++i) {
            char buffer[kImeCandidateSize];
            int length = -1;
            Ops().GetCandidate(m_session, i, buffer, &length);
            if (length == 0) return list;
            EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
            list.push_back(buffer);
        }
    }
    // Sets the composition the kit reports.
    void SetComposition(const std::string& text, int16_t offset, int16_t length) {
        // The text must fit text3 together with its terminator, as nothing is checked here.
        // Length, offset and segment length are in bytes, while the queries answer in characters.
        std::memcpy(Block()->text3, text.data(), text.size());
        Block()->text3[text.size()] = '\0';
        Block()->length3 = static_cast<int16_t>(text.size());
        Block()->segmentOffset = offset;
        Block()->segmentLength = length;
    }

    fs::path m_flash0;
    fs::path m_flash1;
    ImeParam m_param{};
    ImeSession* m_session = nullptr;
};

TEST_F(ImeTest, CreateRefusesNullAndFailedAllocation) {
    EXPECT_EQ(nullptr, qorHuxImeCreate(nullptr));
    // The first request is the session itself, so refusing it makes the whole creation return
    // null.
    s_alloc.failAt = 1;
    EXPECT_EQ(nullptr, Create());
    EXPECT_EQ(0, qorHuxImeDestroy(nullptr, 0, nullptr, nullptr));
}

TEST_F(ImeTest, OpenSetsTheOptionsInOrder) {
    // Taking the calls also empties the record, so the comparison below sees nothing from before
    // this session was created.
    ImeKitControl::TakeCalls();
    ASSERT_NE(nullptr, Create());
    const Calls expected = {{-3, 0, 0},  {264, 0, 0}, {263, 0, 1}, {260, 0, 0}, {275, 0, 1},
                            {257, 0, 0}, {17, 0, 30}, {23, 0, 1},  {274, 0, 0}};
    EXPECT_EQ(expected, ImeKitControl::TakeCalls());
    EXPECT_EQ(sizeof(ImeControlBlock), Engine()->blockSize);
    // The control block is the engine's; the session, driver and engine carry no context.
    EXPECT_EQ((std::vector<void*>{nullptr, nullptr, nullptr, Engine()}), s_alloc.contexts);
}

TEST_F(ImeTest, FailedKitOpenLeavesOptionsUnsetButPostsAndProcesses) {
    ImeKitControl::TakeCalls();
    ImeKitControl::FailNextOpen(true);
    ASSERT_NE(nullptr, Create());
    // A failed open is still recorded, and none of the option calls follow it.
    EXPECT_EQ((Calls{{-3, 0, 0}}), ImeKitControl::TakeCalls());
    Ops().Convert(m_session);
    Process();
    // The event is queued and passed to the kit as usual; the failure shows up in the control
    // block's result.
    EXPECT_EQ((Calls{{265, 260, 0}}), ImeKitControl::TakeCalls());
    EXPECT_EQ(-1, Block()->result);
}

TEST_F(ImeTest, EachOperationPostsItsEventAndKitCall) {
    ASSERT_NE(nullptr, Create());
    using Op = std::function<int(ImeSession*)>;
    const ImeOperations& o = Ops();
    // One row per operation: the slot number labels a failing row, code is what the queued event
    // must hold, and calls is what processing must send to the kit. Several operations queue an
    // event that leads to no kit call. SelectPrediction reaches the kit for index 2 but not for 5
    // or -1, so an index out of range is dropped during processing, not when it is posted.
    struct Case {
        int slot;
        Op post;
        uint16_t code;
        Calls calls;
    };
    const Case cases[] = {
        {0, o.Reset, 1, {{264, 0, 0}, {26, 0, 0}}},
        {1, o.Clear, 1, {{264, 0, 0}, {26, 0, 0}}},
        {2, [&](ImeSession* s) { return o.Commit(s, 7); }, 19, {{265, 256, 0}}},
        {3, [&](ImeSession* s) { return o.Cancel(s, 7); }, 20, {{265, 257, 0}}},
        {4, [&](ImeSession* s) { return o.AddChar(s, 0x82A0); }, 3, {{265, 273, static_cast<int16_t>(0x82A0)}}},
        {5, [&](ImeSession* s) { return o.AddText(s, "ab"); }, 4, {}},
        {6, o.Convert, 5, {{265, 260, 0}}},
        {7, o.Post7, 7, {}},
        {8, [&](ImeSession* s) { return o.SelectPrediction(s, 2); }, 8, {{-2, 0, 0}}},
        {8, [&](ImeSession* s) { return o.SelectPrediction(s, 5); }, 8, {}},
        {8, [&](ImeSession* s) { return o.SelectPrediction(s, -1); }, 8, {}},
        {9, o.FocusLeft, 15, {{265, 262, 0}}},
        {10, o.FocusRight, 16, {{265, 263, 0}}},
        {11, o.Post13, 13, {}},
        {12, o.Post14, 14, {}},
        {13, o.Shrink, 17, {{265, 267, 0}}},
        {14, o.Grow, 18, {{265, 268, 0}}},
        {15, o.PostNothing, 0, {}},
        {16, o.Backspace, 6, {{265, 265, 0}}},
        {17, o.Previous, 12, {{265, 261, 0}}},
        {18, o.Next, 11, {{265, 260, 0}}},
        {19, o.Reserved19, 0, {}},
        {20, o.Reserved20, 0, {}},
        {21, o.Reserved21, 0, {}},
        {22, o.Reserved22, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ImeKitControl::TakeCalls();
        EXPECT_EQ(0, c.post(m_session));
        const ImeEventRing& ring = Engine()->ring;
        ASSERT_EQ(1, ring.count);
        // The write index points at the next free slot, so the newest event is one before it.
        // Adding the capacity first keeps the value from going negative: with write at 0 the
        // result is the last slot.
        const ImeEvent& event = ring.slots[(ring.write + kImeRingCapacity - 1) % kImeRingCapacity];
        EXPECT_EQ(c.code, event.code);
        EXPECT_TRUE(ImeKitControl::TakeCalls().empty()) << "nothing reaches the kit before processing";
        Process();
        EXPECT_EQ(0, ring.count);
        EXPECT_EQ(c.calls, ImeKitControl::TakeCalls());
    }
    EXPECT_EQ(1, o.Answer1(m_session));
    EXPECT_EQ(0, o.Answer0(m_session));
    // Null text is refused with 1 and queues nothing.
    EXPECT_EQ(1, o.AddText(m_session, nullptr));
    EXPECT_EQ(0, Engine()->ring.count);
    s_alloc.failAt = 1;
    // The text is copied when it is posted; if that copy cannot be allocated the answer is 6 and
    // the ring stays as it was.
    EXPECT_EQ(6, o.AddText(m_session, "x"));
    EXPECT_EQ(0, Engine()->ring.count);
}

TEST_F(ImeTest, RingKeeps128AndProcesses100ABatch) {
    ASSERT_NE(nullptr, Create());
    const int before = s_alloc.live;
    // The 129th post finds the ring full and is dropped, yet it returns 0 like the others, so a
    // caller cannot tell from the result that the event was lost.
    for (int i = 0; i < 129; ++i) EXPECT_EQ(0, Ops().AddText(m_session, "text"));
    EXPECT_EQ(128, Engine()->ring.count);
    EXPECT_EQ(before + 128, s_alloc.live) << "the dropped event's text is freed at once";
    Process();
    // One call handles at most 100 events, which leaves 128 - 100 = 28 for the next call.
    EXPECT_EQ(28, Engine()->ring.count);
    EXPECT_EQ(before + 28, s_alloc.live);
    // The 28 left are freed with the session.
}

TEST_F(ImeTest, CompositionCopyIsCutAtAWholeCharacterAndBounded) {
    ASSERT_NE(nullptr, Create());
    const std::string three = Sjis("あいう");
    // Byte offset 2 and byte length 2 select い, so the queries must report one character before
    // the segment and one inside it.
    SetComposition(three, 2, 2);
    char buffer[kImeCandidateSize];
    int before = -1;
    int segment = -1;
    // Four bytes leave three for text after the terminator. The third byte would be the first half
    // of い, so the copy stops after あ.
    EXPECT_EQ(0, Ops().GetComposition(m_session, buffer, 4, &before, &segment));
    EXPECT_EQ(three.substr(0, 2), buffer);
    EXPECT_EQ(1, before);
    EXPECT_EQ(1, segment);
    Ops().GetSegment(m_session, &before, &segment);
    EXPECT_EQ(1, before);
    EXPECT_EQ(1, segment);
    // A size below 1 copies nothing; null outs are skipped.
    buffer[0] = 'x';
    Ops().GetComposition(m_session, buffer, 0, nullptr, nullptr);
    EXPECT_EQ('x', buffer[0]);
    // Lengths and offsets the kit reports are bounded by its buffers.
    std::memset(Block()->text3, 'a', sizeof Block()->text3);
    // Values beyond the buffer are cut down: the length of 300 to 255 bytes, and the offset of 280
    // to the same 255, which leaves nothing for the segment. As each 'a' is one character, the
    // answers are 255 and 0.
    Block()->length3 = 300;
    Block()->segmentOffset = 280;
    Block()->segmentLength = 40;
    std::string large(400, '\0');
    Ops().GetComposition(m_session, large.data(), static_cast<int>(large.size()), &before, &segment);
    EXPECT_EQ(255u, std::strlen(large.data()));
    EXPECT_EQ(255, before);
    EXPECT_EQ(0, segment);
    // Negative offsets and lengths count as 0.
    Block()->segmentOffset = -5;
    Block()->segmentLength = -5;
    Ops().GetSegment(m_session, &before, &segment);
    EXPECT_EQ(0, before);
    EXPECT_EQ(0, segment);
}

TEST_F(ImeTest, TextsReportValuesOnlyWhileChoosing) {
    ASSERT_NE(nullptr, Create());
    const std::string three = Sjis("あいう");
    std::memcpy(Block()->text1, three.c_str(), three.size() + 1);
    Block()->length1 = static_cast<int16_t>(three.size());
    // One two-byte and one single-byte character: three bytes, but a character count of 2.
    SetComposition(Sjis("かa"), 0, 0);
    Block()->first = 4;
    Block()->second = 9;
    struct Case {
        int16_t state;
        int16_t second;
        int first;
        int secondOut;
    };
    // State 1 reports 0 for both values. In state 7 the second value is passed through, but the
    // first is still 0 when the second is 1; with 9 both come through as 4 and 9.
    for (const Case& c : {Case{1, 9, 0, 0}, Case{7, 1, 0, 1}, Case{7, 9, 4, 9}}) {
        Block()->state = c.state;
        Block()->second = c.second;
        char one[4];
        char two[kImeCandidateSize];
        int count1 = -1, count2 = -1, first = -1, second = -1;
        Ops().GetTexts(m_session, sizeof one, one, &count1, sizeof two, two, &count2, &first, &second);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.secondOut, second);
        // Cut to 3 bytes: one character and a lone lead byte, which stays.
        EXPECT_EQ(three.substr(0, 3), one);
        EXPECT_EQ(1, count1);
        EXPECT_EQ(Sjis("かa"), two);
        EXPECT_EQ(2, count2);
    }
    int count1 = -1;
    Ops().GetTexts(m_session, 0, nullptr, &count1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(3, count1) << "without a buffer: the whole text";
}

TEST_F(ImeTest, CandidateNeedsTheChoosingStateAndLeavesNoBufferBehind) {
    ASSERT_NE(nullptr, Create());
    ImeKitControl::TakeCalls();
    // The old contents and the length of -1 make it visible that the query really writes an empty
    // string and a 0.
    char buffer[kImeCandidateSize] = "old";
    int length = -1;
    Ops().GetCandidate(m_session, 0, buffer, &length);
    EXPECT_EQ(0, length);
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_TRUE(ImeKitControl::TakeCalls().empty());

    Type("かんじ");
    Ops().Convert(m_session);
    Process();
    EXPECT_EQ(ImeKitCode::kStateChoosing, Block()->stateCopy);
    ImeKitControl::TakeCalls();
    Ops().GetCandidate(m_session, 1, buffer, &length);
    EXPECT_EQ((Calls{{265, 269, 1}}), ImeKitControl::TakeCalls());
    EXPECT_EQ(Sjis("漢字"), buffer);
    EXPECT_EQ(4, length);
    // The caller's buffer may be gone after the query, so the control block must not keep a
    // pointer to it.
    EXPECT_EQ(nullptr, Block()->candidate);
    Ops().GetCandidate(m_session, 99, buffer, &length);
    EXPECT_EQ(0, length);
}

TEST_F(ImeTest, ChosenCandidateComesFirstAfterReopening) {
    ASSERT_NE(nullptr, Create());
    Type("かんじ");
    Process();
    EXPECT_EQ(Sjis("かんじ"), Composition());
    Ops().Convert(m_session);
    Process();
    // The scripted engine lists the dictionary's candidates in file order and adds the reading
    // itself at the end, which makes four.
    EXPECT_EQ((std::vector<std::string>{Sjis("感じ"), Sjis("漢字"), Sjis("幹事"), Sjis("かんじ")}), Candidates());
    int first = -1, second = -1;
    // Next moves the choice from index 0 to index 1, so GetTexts reports 1 as the current index
    // and 4 as the number of candidates.
    Ops().Next(m_session);
    Process();
    Ops().GetTexts(m_session, 0, nullptr, nullptr, 0, nullptr, nullptr, &first, &second);
    EXPECT_EQ(1, first);
    EXPECT_EQ(4, second);
    Ops().Commit(m_session, 0);
    Process();
    EXPECT_EQ(Sjis("漢字"), Committed());
    EXPECT_EQ("", Composition());
    // This save is what carries the choice over: the next session reads the learning file and puts
    // 漢字 ahead of 感じ.
    Destroy(0);

    ASSERT_NE(nullptr, Create());
    Type("かんじ");
    Ops().Convert(m_session);
    Process();
    EXPECT_EQ(Sjis("漢字"), Composition());
    EXPECT_EQ(Sjis("漢字"), Candidates().front());

    // Segments: shrink the first to かん, then focus moves to じ.
    Ops().Shrink(m_session);
    Process();
    EXPECT_EQ(Sjis("缶字"), Composition());
    int before = -1, segment = -1;
    Ops().FocusRight(m_session);
    Process();
    Ops().GetSegment(m_session, &before, &segment);
    EXPECT_EQ(1, before);
    EXPECT_EQ(1, segment);
    Ops().Grow(m_session);
    Process();
    EXPECT_EQ(-1, Block()->result) << "the last segment cannot grow";

    // The prediction list offers what was learned for a reading that starts alike.
    Ops().Cancel(m_session, 0);
    Type("か");
    Process();
    int count = -1;
    int32_t* lengths = nullptr;
    char* texts = nullptr;
    Ops().GetPredictions(m_session, &count, &lengths, &texts);
    ASSERT_EQ(1, count);
    ASSERT_NE(nullptr, lengths);
    EXPECT_EQ(4, lengths[0]);
    EXPECT_EQ(Sjis("漢字"), texts);
    // The arrays come from the session's allocator and belong to the caller. They have to be
    // released through the same allocator, or the live count would not return to 0.
    Free(nullptr, lengths);
    Free(nullptr, texts);
    Ops().SelectPrediction(m_session, 0);
    Process();
    EXPECT_EQ(Sjis("漢字"), Committed());

    // A failing allocation leaves the out it was for null.
    Type("か");
    Process();
    // Counting starts after Process, so the second request made by GetPredictions itself is
    // refused. The count is still 1 while both outs are null, so a caller has to check the
    // pointers as well as the count. Nothing is freed here, yet TearDown expects no live blocks,
    // so the call must release whatever it had already obtained.
    s_alloc.failAt = 2;
    Ops().GetPredictions(m_session, &count, &lengths, &texts);
    EXPECT_EQ(1, count);
    EXPECT_EQ(nullptr, lengths);
    EXPECT_EQ(nullptr, texts);
    s_alloc.failAt = 1;
    Ops().GetPredictions(m_session, &count, &lengths, &texts);
    EXPECT_EQ(nullptr, lengths);
}

TEST_F(ImeTest, DictionaryWholeOrThroughTheFileCallbacksConvertsAlike) {
    for (bool fillHeap : {false, true}) {
        SCOPED_TRACE(fillHeap);
        std::vector<void*> filler;
        if (fillHeap) {
            uint32_t info[2];
            // Takes blocks until the free space is no more than the limit for loading the whole
            // dictionary. Each request is the excess plus 64 bytes, capped at 1 MiB, so an excess
            // of 3 MiB takes several rounds. A failed request ends the loop too, because the free
            // total may be split into pieces too small for it.
            for (;;) {
                qorHuxGetHeapInfo(Allocation::MainHeap(), info);
                if (info[0] <= Ime::kWholeDictionaryFreeBytes) break;
                void* block = qorHuxMalloc(std::min<uint32_t>(info[0] - Ime::kWholeDictionaryFreeBytes + 64, 1 << 20));
                if (block == nullptr) break;
                filler.push_back(block);
            }
        }
        ASSERT_NE(nullptr, Create());
        // The choice between memory and file callbacks is made while the session is created, so
        // the filler can go right afterwards and the conversion runs with a normal heap.
        for (void* block : filler) qorHuxFree(block);
        const ImeKitControl::OpenInfo info = ImeKitControl::LastOpen();
        EXPECT_EQ(!fillHeap, info.dictionaryInMemory);
        EXPECT_EQ(std::strlen(kDictionary), info.dictionaryBytes);
        Type("かんじ");
        Ops().Convert(m_session);
        Process();
        EXPECT_EQ(Sjis("感じ"), Composition());
        Destroy(1);
    }
}

TEST_F(ImeTest, PredictionDictionaryFollowsTheFlag) {
    m_param.prediction = 1;
    WriteFile(m_flash0 / "apotp.dic", "x");
    ASSERT_NE(nullptr, Create());
    EXPECT_TRUE(ImeKitControl::LastOpen().predictionOn);
    EXPECT_TRUE(ImeKitControl::LastOpen().predictionInMemory);
    Destroy(1);
    // The file stays in place, so the second session shows that the flag alone turns prediction
    // off.
    m_param.prediction = 0;
    ASSERT_NE(nullptr, Create());
    EXPECT_FALSE(ImeKitControl::LastOpen().predictionOn);
}

TEST_F(ImeTest, ShortLearningFileIsReadAsZerosAndSavedWhole) {
    const fs::path file = m_flash1 / "atokl0.dat";
    // The file is shorter than kLearningSize and filled with a nonzero byte, so any part of it
    // that was kept would show up in the all-zero check.
    WriteFile(file, std::string(15000, '\x5A'));
    ASSERT_NE(nullptr, Create());
    const uint8_t* learning = Ime::LearningData();
    EXPECT_TRUE(std::all_of(learning, learning + Ime::kLearningSize, [](uint8_t b) { return b == 0; }));
    Destroy(0);
    EXPECT_EQ(11, s_hooks);
    EXPECT_EQ(Ime::kLearningSize, fs::file_size(file));
    struct stat status {};
    ASSERT_EQ(0, ::stat(file.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777);

    // Bytes the kit is not given come back as they were read.
    std::string full(Ime::kLearningSize, '\0');
    full[0x400] = 'k';
    full[0xFFF] = 'z';
    WriteFile(file, full);
    // Nothing is typed in this session, so saving must give back the file byte for byte.
    ASSERT_NE(nullptr, Create());
    Destroy(0);
    EXPECT_EQ(full, ReadFile(file));
}

TEST_F(ImeTest, SkipWriteWritesNothingAndCallsNoHook) {
    ASSERT_NE(nullptr, Create());
    Destroy(1);
    EXPECT_EQ(0, s_hooks);
    EXPECT_FALSE(fs::exists(m_flash1 / "atokl0.dat"));
}

TEST_F(ImeTest, FailedSaveKeepsTheOldFile) {
    const fs::path file = m_flash1 / "atokl0.dat";
    std::string old(Ime::kLearningSize, '\0');
    // The repeating pattern makes a truncated, zeroed or partly overwritten file differ from the
    // original.
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
    WriteFile(file, old);
    ASSERT_NE(nullptr, Create());
    // A committed conversion gives the session something to learn, so that the save has new data
    // to write.
    Type("かんじ");
    Ops().Convert(m_session);
    Ops().Commit(m_session, 0);
    Process();
    // The disk fills up part way through the save.
    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    // The limit is far below the size of the learning file, so the write fails part way. Only the
    // soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which would end the test process by default; when it is
    // ignored the write returns an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    Destroy(0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Both hooks run even though the save failed, so whatever the first one begins is still ended
    // by the second.
    EXPECT_EQ(11, s_hooks);
    EXPECT_EQ(old, ReadFile(file));
}

TEST_F(ImeTest, KitFileCallbacksFailOnceTheEngineCloses) {
    const ImeKitFileCallbacks& files = Ime::KitFileCallbacks();
    ASSERT_NE(nullptr, Create());
    EXPECT_EQ(Engine(), Ime::CurrentEngine());
    // Mode 2 is refused and mode 1 accepted for the same existing file.
    EXPECT_EQ(-1, files.open("flash0:/dic/atokp.dic", 2));
    const intptr_t handle = files.open("flash0:/dic/atokp.dic", 1);
    ASSERT_NE(-1, handle);
    // Whence 2 seeks from the end, so offset 0 returns the size of the dictionary.
    EXPECT_EQ(static_cast<int32_t>(std::strlen(kDictionary)), files.seek(handle, 0, 2));
    EXPECT_EQ(0, files.seek(handle, 0, 77)) << "an unknown whence seeks from the start";
    char bytes[8];
    EXPECT_EQ(8, files.read(handle, bytes, 8));
    EXPECT_EQ(0, files.close(handle));
    EXPECT_EQ(-1, files.open("flash0:/dic/none.dic", 1));
    Destroy(1);
    EXPECT_EQ(nullptr, Ime::CurrentEngine());
    // The same file opened with mode 1 a moment ago; with no current engine the callbacks all
    // answer -1.
    EXPECT_EQ(-1, files.open("flash0:/dic/atokp.dic", 1));
    EXPECT_EQ(-1, files.close(1));
    EXPECT_EQ(-1, files.seek(1, 0, 0));
    EXPECT_EQ(-1, files.read(1, bytes, 8));
}

TEST_F(ImeTest, WithoutDriverOrControlBlockNothingIsPostedAndAnswersAreEmpty) {
    for (int failAt : {3, 4}) {  // the engine, then the control block
        SCOPED_TRACE(failAt);
        s_alloc.failAt = failAt;
        // Emptied before the session is created, so the empty record checked further down also
        // proves that the kit was never opened.
        ImeKitControl::TakeCalls();
        ASSERT_NE(nullptr, Create());
        // Losing the engine leaves the session without a driver as well, while losing the control
        // block keeps both and leaves a block size of 0.
        EXPECT_EQ(failAt == 3, m_session->driver == nullptr);
        if (failAt == 4) {
            EXPECT_EQ(0u, Engine()->blockSize);
        }
        // The answer is 0 although nothing is queued, and the final live count shows that no copy
        // of the text is left behind.
        EXPECT_EQ(0, Ops().AddText(m_session, "x"));
        Ops().Convert(m_session);
        Process();
        EXPECT_TRUE(ImeKitControl::TakeCalls().empty());
        char buffer[8] = "old";
        // Starting at -1 shows that the queries write their outs even when there is nothing to
        // report.
        int a = -1, b = -1, c = -1, d = -1;
        Ops().GetComposition(m_session, buffer, sizeof buffer, &a, &b);
        EXPECT_EQ('\0', buffer[0]);
        EXPECT_EQ(0, a + b);
        Ops().GetTexts(m_session, sizeof buffer, buffer, &a, 0, nullptr, &b, &c, &d);
        EXPECT_EQ(0, a + b + c + d);
        int32_t* lengths = nullptr;
        char* texts = nullptr;
        Ops().GetPredictions(m_session, &a, &lengths, &texts);
        EXPECT_EQ(0, a);
        Destroy(1);
    }
}

TEST_F(ImeTest, TablesAreInstalledAndCleared) {
    hux::tables::SjisTables tables;
    ASSERT_TRUE(hux::tables::BuildSjisTables(&tables));
    const std::vector<uint8_t> jisRanges = hux::tables::MakeSjisRangeTable(tables.jisToUcs);
    const std::vector<uint8_t> ucsRanges = hux::tables::MakeSjisRangeTable(tables.ucsToJis);
    // Clears tables left from elsewhere, so a successful lookup below can come only from the ones
    // this session installs.
    qorHuxSjisSetTables(nullptr, nullptr);
    qorHuxSjisSetRangeTables(nullptr, nullptr);
    const uint32_t kanji = 0x3441;  // 漢 as a JIS code
    for (bool ranges : {false, true}) {
        SCOPED_TRACE(ranges);
        m_param.rangeTables = ranges;
        // The two table forms have different element types, so one branch is cast to const void*
        // to give the conditional a single type. The vectors are locals of this test and outlive
        // the sessions that use them.
        m_param.jisToUcs = ranges ? static_cast<const void*>(jisRanges.data()) : tables.jisToUcs.data();
        m_param.ucsToJis = ranges ? static_cast<const void*>(ucsRanges.data()) : tables.ucsToJis.data();
        ASSERT_NE(nullptr, Create());
        EXPECT_EQ(1u, m_session->tablesInstalled);
        EXPECT_EQ(0x6F22u, qorHuxJisToUcs(kanji, 0));
        Destroy(1);
        // Destroying the session removes the tables again, so the lookup answers 0 and does not
        // read through pointers the caller may have released.
        EXPECT_EQ(0u, qorHuxJisToUcs(kanji, 0));
    }
    m_param.jisToUcs = m_param.ucsToJis = nullptr;
    ASSERT_NE(nullptr, Create());
    EXPECT_EQ(0u, m_session->tablesInstalled);
}

TEST_F(ImeTest, AnthyConvertsAReading) {
    ImeKitControl::UseEngine(ImeKitControl::Engine::kAnthy);
    ASSERT_NE(nullptr, Create());
    Type("かんじ");
    Ops().Convert(m_session);
    Process();
    const std::vector<std::string> candidates = Candidates();
    // Looks for 漢字 anywhere in the list, because the order depends on the Anthy dictionary
    // installed on the machine.
    EXPECT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), Sjis("漢字")));
    // Resizing asks Anthy for one segment's candidates.
    Ops().Shrink(m_session);
    Process();
    EXPECT_EQ(0, Block()->result);
    int before = -1, segment = -1;
    Ops().GetSegment(m_session, &before, &segment);
    EXPECT_EQ(0, before);
    // The segment's exact length is left open for the same reason; what must hold is that the
    // first segment starts at 0 and is not empty.
    EXPECT_GE(segment, 1);
    Ops().Grow(m_session);
    Process();
    EXPECT_EQ(0, Block()->result);
    Ops().Commit(m_session, 0);
    Process();
    EXPECT_FALSE(Committed().empty());
}

}  // namespace
