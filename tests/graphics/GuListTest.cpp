// The list machinery, run through the engine stand-in.
#include <vector>

#include "graphics/Gu.h"
#include "GuTestFixture.h"

using namespace gutest;
using ListWords = std::vector<uint32_t>;

namespace {

// Nine setting words that only the first start after an initialisation writes. An immediate list
// adds two draw buffer words behind them, which gives the 11 start words that the size test below
// counts on.
const ListWords kFirstStartWords = {0xE2001D0C, 0xE300F3E2, 0xE4000C1D, 0xE500E2F3, 0x36001010,
                                0x53000007, 0x5B3F8000, 0x483F8000, 0x493F8000};

class GuListTest : public GuTest {};

TEST_F(GuListTest, InitRunsTheResetListToItsEnd) {
    // Dirty a register first: the reset list must clear it again.
    uint32_t* list = ListBuffer(0);
    // A minimal list: one state word, then the finish and end words that let the engine complete
    // it.
    list[0] = 0x22000001;
    list[1] = 0x0F000000;
    list[2] = 0x0C000000;
    // A null stall address lets the engine run straight to the end, so the register can be checked
    // at once.
    ASSERT_GE(qorGeListEnQueue(list, nullptr, -1, nullptr), 0);
    ASSERT_EQ(GeTrace::Register(0x22), 1u);

    ASSERT_EQ(qorGuInit(), 0);
    // After the initialisation the main list id still names the reset list, so its result can be
    // looked up here.
    GeTrace::ListStatus status = Status(gu::s_library.mainListId);
    EXPECT_EQ(status.state, kGeListDone);
    EXPECT_EQ(status.error, 0);
    // The exact length of the reset list, its ending included. Adding or removing a reset word
    // means changing this number.
    EXPECT_EQ(status.wordsRun, 221u);
    EXPECT_EQ(GeTrace::Register(0x22), 0u);
    EXPECT_EQ(GeTrace::Register(0xA8), 0x040004u);
    EXPECT_EQ(GeTrace::Register(0xB8), 0x000101u);
    // The list the engine ran is a copy inside the window, at the plain address.
    EXPECT_LT(status.pc, 0x10000000u);
}

TEST_F(GuListTest, FirstStartWritesSettingsOnceAndImmediateStartsWriteTheDrawBuffer) {
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    ListWords expected = kFirstStartWords;
    expected.push_back(0x9C000000);
    // The second draw buffer word carries the width: 0x1E0 = 480.
    expected.push_back(0x9D0001E0);
    EXPECT_EQ(WordsBetween(list, Cursor()), expected);
    // The finish returns the length in bytes with its two ending words: (11 + 2) * 4 = 52.
    EXPECT_EQ(qorGuFinish(), static_cast<int>(expected.size() + 2) * 4);

    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    // The settings are not repeated, but every immediate start writes the draw buffer again.
    EXPECT_EQ(WordsBetween(list, Cursor()), (ListWords{0x9C000000, 0x9D0001E0}));
    qorGuFinish();

    uint32_t* call = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextCall, call, kListBytes), 0);
    // A call list gets no draw buffer words, so its cursor is still at its first word.
    EXPECT_EQ(Cursor(), call);
    qorGuFinish();
}

TEST_F(GuListTest, EngineSeesStateOnlyWhenADrawOrFinishMovesTheStall) {
    uint32_t* list = ListBuffer(0);
    uint32_t* vertices = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    int id = gu::s_library.mainListId;
    EXPECT_EQ(Status(id).state, kGeListStalled);
    // The start has already written words, yet the engine waits at the very first one because the
    // stall address has not moved.
    EXPECT_EQ(Status(id).pc, Device(list));

    qorGuDepthFunc(5);
    // The word is in the list but behind the stall, so the register keeps its reset value.
    EXPECT_EQ(GeTrace::Register(0xDE), 0u);
    // The draw moves the stall past itself, and that releases the depth word written before it
    // too.
    qorGuDrawArray(6, 0x800102, 2, nullptr, vertices);
    EXPECT_EQ(GeTrace::Register(0xDE), 5u);
    EXPECT_EQ(Status(id).pc, Device(Cursor()));
    ASSERT_EQ(GeTrace::DrawCount(), 1u);
    EXPECT_EQ(GeTrace::Draws()[0].primitive, 6u);
    EXPECT_EQ(GeTrace::Draws()[0].vertexAddress, Device(vertices));

    qorGuDepthFunc(6);
    // A state change after the last draw waits in the same way until the finish releases it.
    EXPECT_EQ(GeTrace::Register(0xDE), 5u);
    qorGuFinish();
    EXPECT_EQ(GeTrace::Register(0xDE), 6u);
    EXPECT_EQ(qorGuSync(0, 0), 0);
    EXPECT_EQ(Status(id).state, kGeListDone);
    EXPECT_EQ(Status(id).error, 0);
}

TEST_F(GuListTest, FinishingACallListWritesReturnOrSignalAndLeavesTheStall) {
    uint32_t* list = ListBuffer(0);
    uint32_t* call = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    // Remembered before the call lists are built, to show that finishing them does not move the
    // main list's stall.
    uint32_t stall = Status(gu::s_library.mainListId).stall;

    ASSERT_EQ(qorGuStart(kGuContextCall, call, kListBytes), 0);
    uint32_t* from = Cursor();
    // In call mode 0 the ending is a single return word, 4 bytes.
    EXPECT_EQ(qorGuFinish(), 4);
    EXPECT_EQ(WordsBetween(from, from + 1), (ListWords{0x0B000000}));
    // Finishing the inner list makes the immediate list current again, so later words go there.
    EXPECT_EQ(gu::s_library.contextIndex, kGuContextImmediate);

    qorGuCallMode(1);
    ASSERT_EQ(qorGuStart(kGuContextCall, call, kListBytes), 0);
    // In call mode 1 the ending is a signal word, an end word and a zero word, 12 bytes. The mode
    // has to be set before the finish, because the finish picks the ending by it.
    EXPECT_EQ(qorGuFinish(), 12);
    EXPECT_EQ(WordsBetween(call, call + 3), (ListWords{0x0E120000, 0x0C000000, 0}));
    EXPECT_EQ(Status(gu::s_library.mainListId).stall, stall);
    // Puts the call mode back before the finish of the immediate list, which is still open.
    qorGuCallMode(0);
    qorGuFinish();
}

TEST_F(GuListTest, SendListFinishesWithoutTheMainStallAndRunsWhenSent) {
    uint32_t* list = ListBuffer(0);
    uint32_t* send = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    uint32_t stall = Status(gu::s_library.mainListId).stall;
    ASSERT_EQ(qorGuStart(kGuContextSend, send, kListBytes), 0);
    qorGuDepthMask(1);
    int bytes = qorGuFinish();
    // The returned length counts the ending, so the last two words are found by stepping back from
    // it.
    EXPECT_EQ(ListWords(send + bytes / 4 - 2, send + bytes / 4), (ListWords{0x0F000000, 0x0C000000}));
    EXPECT_EQ(Status(gu::s_library.mainListId).stall, stall);
    // This second finish belongs to the immediate list, which became current again when the send
    // list closed.
    qorGuFinish();
    ASSERT_EQ(qorGuSync(0, 0), 0);

    // Building the list did not queue it; this call hands it to the engine.
    ASSERT_EQ(qorGuSendList(0, send, 1, 2, 3), 0);
    EXPECT_EQ(qorGuSync(4, 0), 0);
    EXPECT_EQ(GeTrace::Register(0xE7), 1u);
    // A refused list keeps the previous sent id.
    int sent = gu::s_library.sentListId;
    // The address is outside the window, so the enqueue fails with a negative result.
    EXPECT_LT(qorGuSendList(0, reinterpret_cast<void*>(0x100), 0, 0, 0), 0);
    EXPECT_EQ(gu::s_library.sentListId, sent);
}

TEST_F(GuListTest, HeadListRunsBeforeListsThatHaveNotStarted) {
    uint32_t* blocker = ListBuffer(0);
    uint32_t* tail = ListBuffer(1);
    uint32_t* head = ListBuffer(2);
    // A list stalled at its start holds the engine; two more queue behind it.
    int blockerId = qorGeListEnQueue(blocker, blocker, -1, nullptr);
    // Both lists write the same register with different values, so the value that remains tells
    // which one ran last.
    const uint32_t tailWords[] = {0xDE000001, 0x0F000000, 0x0C000000};
    const uint32_t headWords[] = {0xDE000002, 0x0F000000, 0x0C000000};
    std::memcpy(tail, tailWords, sizeof tailWords);
    std::memcpy(head, headWords, sizeof headWords);
    ASSERT_EQ(qorGuSendList(0, tail, 0, 0, 0), 0);
    int tailId = gu::s_library.sentListId;
    // A first argument of 1 queues at the head, in front of the waiting tail list, while 0 queues
    // at the end.
    ASSERT_EQ(qorGuSendList(1, head, 0, 0, 0), 0);
    int headId = gu::s_library.sentListId;
    EXPECT_EQ(qorGeListSync(headId, kGeSyncPeek), kGeListQueued);

    // The ending must be in place before the stall is lifted, since the engine then reads these
    // words immediately.
    blocker[0] = 0x0F000000;
    blocker[1] = 0x0C000000;
    // Clearing the stall lets all three lists run in turn: blocker, head, tail.
    qorGeListUpdateStallAddr(blockerId, nullptr);
    EXPECT_EQ(qorGeListSync(tailId, kGeSyncPeek), kGeListDone);
    // Had the tail run before the head, the register would hold 2.
    EXPECT_EQ(GeTrace::Register(0xDE), 1u);  // the tail ran last
    EXPECT_EQ(qorGuSync(4, 0), 0);
}

TEST_F(GuListTest, GetMemoryJumpsOverTheReservedBytes) {
    uint32_t* list = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);
    uint32_t* old = Cursor();
    // The request is rounded up to whole words: 5 bytes become 8, so the reserved block covers
    // words 2 and 3.
    void* memory = qorGuGetMemory(5);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(Device(memory), Device(old + 2));
    uint32_t end = Device(old + 4);
    // The jump target is split as for any address: bits 24 to 27 in the base word and the low 24
    // bits in the jump word.
    EXPECT_EQ(WordsBetween(old, old + 2), (ListWords{0x10000000 | ((end >> 8) & 0xF0000), 0x08000000 | (end & 0xFFFFFF)}));
    EXPECT_EQ(Cursor(), old + 4);
    qorGuFinish();
}

TEST_F(GuListTest, NestedObjectsPatchInnerFirstAndMoveTheStallOnlyWhenAllClose) {
    uint32_t* list = ListBuffer(0);
    uint32_t* vertices = ListBuffer(1);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    int id = gu::s_library.mainListId;
    uint32_t* outer = Cursor();
    qorGuBeginObject(0x800102, 8, nullptr, vertices);
    // vertex type, base, vertex address, box test, then the two placeholders
    EXPECT_EQ(outer[0], 0x12800102u);
    EXPECT_EQ(outer[3], 0x07000008u);
    EXPECT_EQ(outer[4], 0x10000000u);
    EXPECT_EQ(outer[5], 0x09000000u);
    uint32_t* inner = Cursor();
    // With no vertex type and no addresses the inner object writes three words only: the box test
    // at 0 and its placeholders at 1 and 2.
    qorGuBeginObject(0, 4, nullptr, nullptr);
    qorGuDrawArray(6, 0, 2, nullptr, nullptr);
    uint32_t stall = Status(id).stall;
    // The stall has to wait because the jump words are still placeholders, and the engine would
    // otherwise run them before they hold a target.
    EXPECT_EQ(stall, Device(list));  // draws inside objects do not move it

    EXPECT_EQ(qorGuEndObject(), 0);
    uint32_t innerEnd = Device(Cursor());
    EXPECT_EQ(inner[1], 0x10000000u | ((innerEnd >> 8) & 0xF0000));
    EXPECT_EQ(inner[2], 0x09000000u | (innerEnd & 0xFFFFFF));
    // Closing the inner object must leave the outer placeholder alone, as its end is not known
    // yet.
    EXPECT_EQ(outer[5], 0x09000000u);
    EXPECT_EQ(Status(id).stall, stall);

    // One more word moves the outer end past the inner end, so the two patched targets differ.
    qorGuDepthMask(0);
    qorGuEndObject();
    EXPECT_EQ(outer[5], 0x09000000u | (Device(Cursor()) & 0xFFFFFF));
    // Only the last close releases the words, all of them at once.
    EXPECT_EQ(Status(id).stall, Device(Cursor()));
    qorGuFinish();
    EXPECT_EQ(Status(id).error, 0);
}

TEST_F(GuListTest, ObjectStackBeyondItsDepthStaysBalancedAndStrayClosesAreIgnored) {
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    int id = gu::s_library.mainListId;
    // A close without an open object returns 0 and must not disturb the count for the objects that
    // follow.
    EXPECT_EQ(qorGuEndObject(), 0);  // nothing open
    for (int i = 0; i < 40; ++i) qorGuBeginObject(0, 1, nullptr, nullptr);
    // The counter goes on past the depth of the stack, so that each close still finds its matching
    // open.
    EXPECT_EQ(gu::s_library.openObjects, 40);
    for (int i = 0; i < 39; ++i) qorGuEndObject();
    // After 39 closes one object is still open, so the engine has not been given anything.
    EXPECT_EQ(Status(id).stall, Device(list));
    qorGuEndObject();
    EXPECT_EQ(Status(id).stall, Device(Cursor()));
    qorGuFinish();
    EXPECT_EQ(qorGuSync(3, 0), 0);
}

TEST_F(GuListTest, StartRefusesABadContextOrAListOutsideTheWindow) {
    uint32_t* list = ListBuffer(0);
    // 3 and -1 lie just outside the valid contexts on either side.
    EXPECT_EQ(qorGuStart(3, list, kListBytes), kGuBadArgument);
    EXPECT_EQ(qorGuStart(-1, list, kListBytes), kGuBadArgument);
    // Ordinary heap memory, which does not belong to the device window.
    std::vector<uint32_t> host(64);
    EXPECT_EQ(qorGuStart(kGuContextSend, host.data(), 256), kGuBadArgument);
    EXPECT_EQ(qorGuStart(kGuContextSend, nullptr, 256), kGuBadArgument);
    // A refused start leaves the current context as it was.
    EXPECT_EQ(gu::s_library.contextIndex, 0);
}

TEST_F(GuListTest, WritesStopAtTheListSizeAndTheListStillEnds) {
    uint32_t* list = ListBuffer(0);
    // Counted out: 16 words less 11 start words and 2 ending words leave three for the depth calls
    // below.
    constexpr int kSize = 64;  // 16 words: the 11 start words leave room for the ending only
    // A marker in the first word after the list, which changes if anything writes too far.
    list[kSize / 4] = 0xDEADBEEF;
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kSize), 0);
    int id = gu::s_library.mainListId;
    qorGuDepthFunc(1);
    qorGuDepthFunc(2);
    qorGuDepthFunc(3);
    qorGuViewport(0, 0, 480, 272);  // four words: does not fit, dropped whole
    int freeBytes = -1;
    qorGuGetListCursor(&freeBytes);
    // The two words kept for the ending are not reported as free, so the count is 0 although they
    // are still unwritten.
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(qorGuGetMemory(4), nullptr);
    // These draws need more room than is left, so they are dropped whole and no partial draw
    // reaches the engine.
    qorGuDrawSprite(0, 0, 0, 0, 0, 0, 0);
    qorGuClear(7);
    // The finish uses the two reserved words, and the list comes out exactly full at 64 bytes.
    EXPECT_EQ(qorGuFinish(), kSize);
    EXPECT_EQ(list[kSize / 4], 0xDEADBEEFu);
    EXPECT_EQ(ListWords(list + 11, list + 16), (ListWords{0xDE000001, 0xDE000002, 0xDE000003, 0x0F000000, 0x0C000000}));
    EXPECT_EQ(qorGuSync(3, 0), 0);
    EXPECT_EQ(Status(id).state, kGeListDone);
    EXPECT_EQ(GeTrace::DrawCount(), 0u);
    // The lost draws are reported once, in the trace too.
    std::vector<GeTrace::ListFault> faults = GeTrace::ListFaults();
    // Several calls were dropped, but the list is reported only the first time.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, GeTrace::kListOverflow);
    EXPECT_EQ(faults[0].list, Device(list));
    // For an overflow the detail is the list size in bytes.
    EXPECT_EQ(faults[0].detail, uint64_t{kSize});
}

TEST_F(GuListTest, AddressesOutsideTheWindowAreRefusedWhole) {
    // Host memory: its low 28 bits would alias into the window.
    std::vector<uint32_t> host(64, 0);
    const void* h = host.data();
    const void* w = ListBuffer(2);
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing. The first
        // argument is the pointer to refuse and the second a valid one.
        void (*call)(const void* host, const void* window);
    };
    // Where a call takes two addresses, the other one is valid, so a refusal can only come from
    // the host pointer.
    const Case cases[] = {
        {"vertices", [](const void* a, const void*) { qorGuDrawArray(6, 0x800102, 2, nullptr, a); }},
        {"indices", [](const void* a, const void* v) { qorGuDrawArray(6, 0x800902, 2, a, v); }},
        {"vertices of N", [](const void* a, const void*) { qorGuDrawArrayN(6, 0x800102, 2, 3, nullptr, a); }},
        {"patch", [](const void* a, const void*) { qorGuDrawBezier(0x183, 4, 4, nullptr, a); }},
        {"spline", [](const void* a, const void*) { qorGuDrawSpline(0x183, 4, 4, 0, 0, nullptr, a); }},
        {"texture", [](const void* a, const void*) { qorGuTexImage(0, 4, 4, 4, a); }},
        {"colour table", [](const void* a, const void*) { qorGuClutLoad(1, a); }},
        {"copy source", [](const void* a, const void* v) { qorGuCopyImage(3, 0, 0, 1, 1, 1, a, 0, 0, 1, const_cast<void*>(v)); }},
        {"copy destination", [](const void* a, const void* v) { qorGuCopyImage(3, 0, 0, 1, 1, 1, v, 0, 0, 1, const_cast<void*>(a)); }},
        {"call", [](const void* a, const void*) { qorGuCallList(a); }},
        {"jump", [](const void* a, const void*) { qorGuJump(a); }},
    };
    uint32_t* list = ListBuffer(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the faults of the previous case, as the count below must be for this list alone.
        GeTrace::Clear();
        ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
        uint32_t* at = Cursor();
        c.call(h, w);
        // The repeat must neither write words nor add a second report.
        c.call(h, w);
        // No word at all may appear, not even the vertex type that would come before the address.
        EXPECT_EQ(Cursor(), at);
        EXPECT_TRUE(gu::s_library.context->badAddress);
        // Reported once a list, with the pointer that was refused.
        std::vector<GeTrace::ListFault> faults = GeTrace::ListFaults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].kind, GeTrace::kListBadAddress);
        // For a bad address the detail is the full host pointer, not its shortened device form.
        EXPECT_EQ(faults[0].detail, reinterpret_cast<uintptr_t>(h));
        qorGuFinish();
        EXPECT_EQ(qorGuSync(0, 0), 0);
        EXPECT_EQ(GeTrace::DrawCount(), 0u);
    }
    // The uncached alias of window memory is the window.
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    // The last case set this flag, and the new start has cleared it.
    EXPECT_FALSE(gu::s_library.context->badAddress);
    // The same memory reached through the alias bit: the check has to accept it, and the draw has
    // to run.
    qorGuDrawArray(6, 0x800102, 2, nullptr, reinterpret_cast<const void*>(Device(w) | DeviceWindow::kUncachedAlias));
    EXPECT_FALSE(gu::s_library.context->badAddress);
    qorGuFinish();
    EXPECT_EQ(qorGuSync(0, 0), 0);
    EXPECT_EQ(GeTrace::DrawCount(), 1u);
}

TEST_F(GuListTest, AfterTheFinishEmittersWriteNothingAndTheListIsMarked) {
    // The list's memory goes to another owner at the finish: the block after the finished
    // words is that owner's, and it must keep its bytes.
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    qorGuDepthFunc(1);
    ASSERT_GT(qorGuFinish(), 0);
    // The engine must be done with the list before its memory is overwritten below.
    EXPECT_EQ(qorGuSync(0, 0), 0);
    // Plays the part of the next owner: every byte gets a known value, so one stray write is
    // enough to be seen.
    std::memset(list, 0xA5, kListBytes);
    GeTrace::Clear();

    qorGuDepthFunc(2);
    // The texture address is valid, so the refusal comes from the closed list and not from the
    // address.
    qorGuTexImage(0, 4, 4, 4, ListBuffer(2));
    qorGuDrawSprite(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(qorGuGetMemory(16), nullptr);
    // Setting the cursor must not open the list again: no space is free afterwards, and the second
    // finish returns 0.
    qorGuSetListCursor(list);
    int freeBytes = -1;
    qorGuGetListCursor(&freeBytes);
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(qorGuFinish(), 0);
    for (uint32_t i = 0; i < kListBytes / 4; ++i) ASSERT_EQ(list[i], 0xA5A5A5A5u) << "word " << i;
    // Reported once for the finished list, like the other refusals.
    std::vector<GeTrace::ListFault> faults = GeTrace::ListFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].kind, GeTrace::kListClosed);
    EXPECT_EQ(faults[0].list, Device(list));

    // An object left open in a finished sub-list: closing it later patches nothing there.
    uint32_t* call = ListBuffer(3);
    ASSERT_EQ(qorGuStart(kGuContextCall, call, kListBytes), 0);
    // Left open on purpose. Its placeholders lie in the sub-list, so a late close has an address
    // to patch in memory that has changed hands.
    qorGuBeginObject(0x800102, 8, nullptr, ListBuffer(1));
    ASSERT_GT(qorGuFinish(), 0);
    std::memset(call, 0x5A, kListBytes);
    EXPECT_EQ(qorGuEndObject(), 0);
    for (uint32_t i = 0; i < kListBytes / 4; ++i) ASSERT_EQ(call[i], 0x5A5A5A5Au) << "word " << i;

    // A new list writes again, and is reported afresh.
    GeTrace::Clear();
    // Starting on the same memory opens it again and resets the once-only report, so the write
    // after this finish is reported anew.
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    qorGuDepthFunc(3);
    EXPECT_GT(qorGuFinish(), 0);
    EXPECT_EQ(qorGuSync(0, 0), 0);
    EXPECT_EQ(GeTrace::Register(0xDE), 3u);
    EXPECT_TRUE(GeTrace::ListFaults().empty());
    qorGuDepthFunc(4);
    EXPECT_EQ(GeTrace::ListFaults().size(), 1u);
}

TEST_F(GuListTest, AnObjectWithARefusedAddressStaysOpenWithoutItsTest) {
    std::vector<uint32_t> host(16, 0);
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    uint32_t* at = Cursor();
    qorGuBeginObject(0x800102, 8, nullptr, host.data());
    // The vertex type word is withheld together with the address, so the list is unchanged.
    EXPECT_EQ(Cursor(), at);
    // The object is still counted as open, so the caller's matching close stays paired.
    EXPECT_EQ(gu::s_library.openObjects, 1);
    EXPECT_EQ(qorGuEndObject(), 0);
    EXPECT_EQ(gu::s_library.openObjects, 0);
    // There is no placeholder to patch, so the close writes nothing either.
    EXPECT_EQ(Cursor(), at);
    qorGuFinish();
}

TEST_F(GuListTest, TheTraceKeepsABoundedNumberOfDraws) {
    uint32_t* list = ListBuffer(0);
    uint32_t* vertices = ListBuffer(2);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    // Each call writes four words: vertex type, base, vertex address and draw. The list buffer
    // therefore has to hold (kMaxDraws + 5) * 4 words as well as the start and ending words; with
    // a larger limit the list could fill up first.
    for (size_t i = 0; i < GeTrace::kMaxDraws + 5; ++i) qorGuDrawArray(6, 0x800102, 2, nullptr, vertices);
    qorGuFinish();
    EXPECT_EQ(qorGuSync(0, 0), 0);
    EXPECT_EQ(GeTrace::DrawCount(), GeTrace::kMaxDraws);
    // The five draws beyond the limit are counted but not kept.
    EXPECT_EQ(GeTrace::DroppedDraws(), 5u);
    GeTrace::Clear();
    EXPECT_EQ(GeTrace::DroppedDraws(), 0u);
}

TEST_F(GuListTest, ScissorWritesOnlyItsWords) {
    // The enabled-state mask is the library's; the scissor flag is each context's.
    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    qorGuEnable(2);
    ASSERT_EQ(qorGuStart(kGuContextSend, ListBuffer(1), kListBytes), 0);
    // Clears the scissor bit in the shared mask from the send context, while the immediate
    // context's own flag remains on.
    qorGuDisable(2);
    qorGuFinish();
    ASSERT_EQ(qorGuGetStatus(2), 0);
    uint32_t* at = Cursor();
    // The words are written because this context's flag is on, even though the shared mask says
    // off.
    qorGuScissor(10, 20, 100, 50);
    EXPECT_EQ(WordsBetween(at, Cursor()), (ListWords{0xD400500A, 0xD501146D, 0x15000000, 0x1601146D}));
    // Writing the rectangle must not switch the shared state back on.
    EXPECT_EQ(qorGuGetStatus(2), 0);
    qorGuFinish();
}

TEST_F(GuListTest, CallListRunsTheSubListInBothCallModes) {
    uint32_t* list = ListBuffer(0);
    uint32_t* call = ListBuffer(1);
    uint32_t* vertices = ListBuffer(2);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        GeTrace::Clear();
        // Set before the sub-list is built, because both its ending and the words that call it
        // depend on the mode, and the two have to agree.
        qorGuCallMode(mode);
        ASSERT_EQ(qorGuStart(kGuContextCall, call, kListBytes), 0);
        qorGuDrawArray(6, 0x800102, 2, nullptr, vertices);
        qorGuFinish();

        ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
        uint32_t* at = Cursor();
        qorGuCallList(call);
        if (mode == 1) {
            uint32_t a = Device(call);
            // The signal form splits the address in halves: 0x04100000 would give 0x0410 in the
            // signal word and 0 in the end word.
            EXPECT_EQ(WordsBetween(at, at + 3), (ListWords{0x0E110000 | (a >> 16), 0x0C000000 | (a & 0xFFFF), 0}));
        } else {
            // Word 0 holds the upper address bits, so the call command itself is word 1.
            EXPECT_EQ(at[1] >> 24, 0x0Au);
        }
        EXPECT_EQ(GeTrace::DrawCount(), 1u);  // the call moved the stall
        qorGuDrawArray(6, 0x800102, 2, nullptr, vertices);
        qorGuFinish();
        EXPECT_EQ(qorGuSync(3, 0), 0);
        // The second draw stands after the call, so it is recorded only if the engine came back
        // from the sub-list.
        EXPECT_EQ(GeTrace::DrawCount(), 2u);
    }
    qorGuCallMode(0);
}

// The callbacks are lambdas without captures, so they hand their values over through these
// variables. -1 means that no callback has run.
int s_signalValue = -1;
int s_finishValue = -1;

TEST_F(GuListTest, CallbacksExchangeAndReceiveSignalsAndFinishIds) {
    // Kind 2 is neither signal nor finish, so nothing is registered and the result is null.
    EXPECT_EQ(qorGuSetCallback(2, [](int) {}), nullptr);
    EXPECT_EQ(qorGuSetCallback(kGuCallbackSignal, [](int v) { s_signalValue = v; }), nullptr);
    EXPECT_EQ(qorGuSetCallback(kGuCallbackFinish, [](int v) { s_finishValue = v; }), nullptr);
    // Returns the callback it replaces. The added 1000 shows later which of the two was called.
    EXPECT_NE(qorGuSetCallback(kGuCallbackFinish, [](int v) { s_finishValue = v + 1000; }), nullptr);

    uint32_t* list = ListBuffer(0);
    ASSERT_EQ(qorGuStart(kGuContextImmediate, list, kListBytes), 0);
    uint32_t* at = Cursor();
    qorGuSignal(1, 0x1234);
    EXPECT_EQ(WordsBetween(at, at + 3), (ListWords{0x0E011234, 0x0C000000, 0}));
    // The signal has arrived before any finish, so writing it also moved the stall.
    EXPECT_EQ(s_signalValue, 0x1234);
    qorGuFinishId(0x10007);
    // Only the low 16 bits of the id are kept: 0x10007 becomes 7, and the replacement callback
    // makes it 1007.
    EXPECT_EQ(s_finishValue, 1007);
    EXPECT_EQ(qorGuSync(3, 0), 0);
    EXPECT_EQ(Status(gu::s_library.mainListId).finishId, 7u);
}

TEST_F(GuListTest, SyncModesWithoutAnEngineCallReturnZero) {
    // A stalled list, so the engine would answer something other than 0.
    ASSERT_EQ(qorGuStart(kGuContextImmediate, ListBuffer(0), kListBytes), 0);
    // Modes 0 and 3 do ask the engine, and the answer shows that the list is still stalled.
    ASSERT_EQ(qorGuSync(0, kGeSyncPeek), kGeListStalled);
    ASSERT_EQ(qorGuSync(3, kGeSyncPeek), kGeListStalled);
    // A zero here comes from the library itself, since the engine would still answer stalled.
    for (int mode : {1, 2, 5, 99}) EXPECT_EQ(qorGuSync(mode, kGeSyncPeek), 0) << mode;
    qorGuFinish();
    EXPECT_EQ(qorGuSync(0, 0), 0);
}

TEST_F(GuListTest, TexLog2TakesTheHighestBitFrom9DownTo1) {
    // Sizes between powers of two round down, so 3 gives 1 and 255 gives 7. Bit 10 is not looked
    // at: 1024 finds no bit and gives 0, while 1536 = 1024 + 512 gives 9.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {3, 1}, {255, 7}, {256, 8}, {512, 9}, {1024, 0}, {1536, 9}};
    for (auto [size, log] : cases) EXPECT_EQ(qorGuTexLog2(size), log) << size;
}

}  // namespace
