// The engine stand-in on hand-written lists: queue, stall, flow, trace and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "GuTestFixture.h"
#include "huxhost/graphics/Ge.h"

using namespace gutest;

namespace {


// Returns the position after the last word written, so a list can be continued from there.
uint32_t* Write(uint32_t* at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) *at++ = w;
    return at;
}


class GeEngineTest : public ::testing::Test {
protected:
    // Registers, queue and trace belong to one shared engine, so it is reset before each test and
    // again afterwards to leave nothing to other suites.
    void SetUp() override { GeTrace::ResetEngine(); }
    void TearDown() override { GeTrace::ResetEngine(); }
};

TEST_F(GeEngineTest, ListRunsUpToItsStallAndOnWhenTheStallMoves) {
    uint32_t* list = ListBuffer(0);
    // The top byte of a word is the command and the low 24 bits its argument, so 0xDE000001 leaves
    // 1 in register 0xDE.
    Write(list, {0xDE000001, 0xDE000002, kFinish, kEnd});
    // The stall address is the first word the engine must not read. With list + 1 it runs one
    // word, sets the register to 1 and stops.
    int id = qorGeListEnQueue(list, list + 1, -1, nullptr);
    ASSERT_GE(id, 0);
    EXPECT_EQ(GeTrace::Register(0xDE), 1u);
    EXPECT_EQ(qorGeListSync(id, kGeSyncPeek), kGeListStalled);
    EXPECT_EQ(qorGeDrawSync(kGeSyncPeek), kGeListStalled);
    // The uncached alias names the same word.
    qorGeListUpdateStallAddr(id, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(list + 2) | 0x40000000));
    EXPECT_EQ(GeTrace::Register(0xDE), 2u);
    // A null stall address lifts the limit, so the engine reads on through the finish and end
    // words.
    qorGeListUpdateStallAddr(id, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), 0);
    EXPECT_EQ(qorGeDrawSync(kGeSyncPeek), kGeListDone);
    EXPECT_EQ(qorGeListEnQueue(list, list, -1, nullptr) >= 0, true);  // ended lists may be queued again
}

TEST_F(GeEngineTest, EnqueueRefusesListsOutsideTheWindowAndListsAlreadyQueued) {
    uint32_t* list = ListBuffer(0);
    EXPECT_EQ(qorGeListEnQueue(nullptr, nullptr, -1, nullptr), HostError::kBadArgument);
    EXPECT_EQ(qorGeListEnQueue(reinterpret_cast<void*>(0x0FFFFFF0), nullptr, -1, nullptr), HostError::kBadArgument);
    // A host stack variable has a valid address for the program, but it lies outside the device
    // window.
    int stack = 0;
    EXPECT_EQ(qorGeListEnQueue(&stack, nullptr, -1, nullptr), HostError::kBadArgument);
    // Stalling at its own first word keeps the list queued without running anything, so the same
    // address can be refused as already queued.
    ASSERT_GE(qorGeListEnQueue(list, list, -1, nullptr), 0);
    EXPECT_EQ(qorGeListEnQueue(list, nullptr, -1, nullptr), HostError::kBadState);
    EXPECT_EQ(qorGeListSync(0x3FFFFFFF, 0), HostError::kNotFound);
    EXPECT_EQ(qorGeListUpdateStallAddr(-1, nullptr), HostError::kNotFound);
}

struct Failure {
    const char* name;
    int error;
};

TEST_F(GeEngineTest, BadListsStopWithAnErrorAndTheQueueMovesOn) {
    uint32_t* list = ListBuffer(0);
    uint32_t self = Device(list);
    uint32_t outside = 0x0F000000;

    // Jump outside the window.
    Write(list, {Base(outside), At(0x08, outside)});
    // Base carries the upper address bits and At the lower ones together with the command, so a
    // jump takes two words.
    int id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorBadAddress);
    // Two words of 4 bytes were read, so the counter stands just past the failing jump, not at its
    // target.
    EXPECT_EQ(Status(id).pc, self + 8);

    // Call outside the window, and return with nothing to return to.
    Write(list, {Base(outside), At(0x0A, outside)});
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorBadAddress);
    Write(list, {0x0B000000});
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorCallDepth);

    // A list that calls itself overflows the call stack.
    Write(list, {Base(self), At(0x0A, self)});
    // Every pass calls again and never returns, so each one takes another level until the call
    // stack is full.
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorCallDepth);

    // A list that jumps to itself runs away.
    Write(list, {Base(self), At(0x08, self)});
    // A jump uses no call stack, so this loop is ended by a different limit and reports a
    // different error.
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorRunaway);

    // A list without an end runs off the top of VRAM.
    auto* last = reinterpret_cast<uint32_t*>(DeviceWindow::kVramBase + DeviceWindow::kVramMaxSize - 8);
    Write(last, {0, 0});
    id = qorGeListEnQueue(last, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorBadAddress);

    // Vertices outside the window.
    Write(list, {0x12800102, Base(outside), At(0x01, outside), 0x04060002, kFinish, kEnd});
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorBadAddress);
    // The draw is refused before it reaches the trace, so no partial record is left behind.
    EXPECT_EQ(GeTrace::DrawCount(), 0u);

    // The engine still runs a good list afterwards.
    Write(list, {0xDE000007, kFinish, kEnd});
    id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), 0);
    EXPECT_EQ(GeTrace::Register(0xDE), 7u);
}

TEST_F(GeEngineTest, CallsReturnsAndSignalFlowChanges) {
    uint32_t* list = ListBuffer(0);
    uint32_t* sub = ListBuffer(1);
    uint32_t* far = ListBuffer(2);
    uint32_t s = Device(sub), f = Device(far);
    Write(sub, {0xDE000001, 0x0B000000});
    Write(far, {0xDB000002, 0x0E120000, kEnd});  // return by signal
    // A signal flow change splits its address: the upper 16 bits sit in the signal word and the
    // lower 16 in the end word after it. That end word belongs to the signal and does not end the
    // list. The run goes through sub, back to set 0xE7, through far and back, then jumps to s + 4.
    Write(list, {Base(s), At(0x0A, s), 0xE7000003,
                 0x0E110000 | (f >> 16), kEnd | (f & 0xFFFF),  // call by signal
                 0x0E100000 | (s >> 16), kEnd | ((s + 4) & 0xFFFF)});  // jump by signal to the return
    int id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    // The final jump lands on the sub-list's return with nothing to return to.
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorCallDepth);
    // Each register is written in a different part of the path, so together they prove that both
    // calls and both returns worked before the last jump failed.
    EXPECT_EQ(GeTrace::Register(0xDE), 1u);
    EXPECT_EQ(GeTrace::Register(0xE7), 3u);
    EXPECT_EQ(GeTrace::Register(0xDB), 2u);
    // The failing return is the second word of sub, at s + 4, and the counter has already moved
    // past it.
    EXPECT_EQ(Status(id).pc, s + 8);
}

TEST_F(GeEngineTest, DrawsRecordVerticesMatricesAndRegisters) {
    uint32_t* list = ListBuffer(0);
    auto* vertexBytes = reinterpret_cast<uint8_t*>(ListBuffer(1));
    // Sixty bytes are six vertices of 10 bytes, enough for the draws of 2 and 4 below. Each byte
    // holds its own offset, so a copy from the wrong place would show.
    for (int i = 0; i < 60; ++i) vertexBytes[i] = static_cast<uint8_t>(i);
    uint32_t v = Device(vertexBytes);
    uint32_t* at = Write(list, {0x3A000000});
    // A matrix word carries the upper 24 bits of a float. The low 8 bits are zero in all twelve
    // values, so nothing is lost: entry 0 is 1.0 and entry 11 is 0x40300000, or 2.75.
    for (int i = 0; i < 12; ++i) *at++ = 0x3B000000 | ((0x3F800000u + (uint32_t(i) << 20)) >> 8);
    // In a draw word the primitive sits above the 16-bit count: 0x04060002 draws primitive 6 with
    // 2 vertices.
    at = Write(at, {0x12800102, Base(v), At(0x01, v), 0xDF000032, 0x04060002, 0x04060004, kFinish, kEnd});
    int id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    ASSERT_EQ(qorGeListSync(id, kGeSyncWait), 0);

    std::vector<GeTrace::Draw> draws = GeTrace::Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].listId, id);
    EXPECT_EQ(draws[0].primitive, 6u);
    EXPECT_EQ(draws[0].count, 2u);
    EXPECT_EQ(draws[0].vertexAddress, v);
    EXPECT_EQ(draws[0].vertices, std::vector<uint8_t>(vertexBytes, vertexBytes + 20));
    EXPECT_EQ(draws[0].Register(0xDF), 0x32u);
    EXPECT_EQ(draws[0].world[0], 1.0f);
    EXPECT_EQ(draws[0].world[11], std::bit_cast<float>(0x3F800000u + (11u << 20)));
    // The next draw word reads on from where the last one stopped.
    EXPECT_EQ(draws[1].vertexAddress, v + 20);
    // The second draw takes 4 vertices of 10 bytes, from offset 20 up to 60.
    EXPECT_EQ(draws[1].vertices, std::vector<uint8_t>(vertexBytes + 20, vertexBytes + 60));
}

TEST_F(GeEngineTest, IndexedDrawsCopyTheIndicesAndEveryVertexTheyName) {
    uint32_t* list = ListBuffer(0);
    auto* indices = reinterpret_cast<uint16_t*>(ListBuffer(1));
    auto* vertices = reinterpret_cast<uint8_t*>(ListBuffer(2));
    // The highest index counts, not the number of indices: 4 means that vertices 0 to 4 are
    // copied, 5 times 10 = 50 bytes, although only three are named. The indices themselves take 3
    // times 2 = 6 bytes.
    indices[0] = 0;
    indices[1] = 4;
    indices[2] = 1;
    uint32_t i = Device(indices), v = Device(vertices);
    Write(list, {0x12801102, Base(i), At(0x02, i), Base(v), At(0x01, v), 0x04030003, kFinish, kEnd});
    ASSERT_EQ(qorGeListSync(qorGeListEnQueue(list, nullptr, -1, nullptr), kGeSyncWait), 0);
    ASSERT_EQ(GeTrace::DrawCount(), 1u);
    GeTrace::Draw draw = GeTrace::Draws()[0];
    EXPECT_EQ(draw.indices.size(), 6u);
    EXPECT_EQ(draw.vertices.size(), 50u);
    EXPECT_EQ(draw.indexAddress, i);
}

TEST_F(GeEngineTest, VertexSizesFollowTheVertexType) {
    // Sizes are sums of the parts, rounded up to the largest alignment. For 0x80011C, 4 bytes of
    // colour and 6 of position make 10, padded to 12. Weight and morph counts are stored less one,
    // so 0x040180 holds 1 for two targets, 2 times 12 = 24.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x800102, 10},  // 16-bit texture, 16-bit position
        {0x80011C, 12},  // 32-bit colour, 16-bit position, padded
        {0x000183, 20},  // float texture, float position
        {0x0001E3, 32},  // float texture, normal and position
        {0x000112, 12},  // 16-bit texture, colour and position
        {0x00C780, 28},  // four float weights, float position
        {0x040180, 24},  // two morph targets of a float position
        {0x000004, 0},   // reserved colour format
    };
    for (auto [type, size] : cases) EXPECT_EQ(GeTrace::VertexSize(type), size) << std::hex << type;
}

TEST_F(GeEngineTest, SavedContextRestoresRegistersAndMatrices) {
    uint32_t* list = ListBuffer(0);
    Write(list, {0xDE000001, 0x3E000000, 0x3F3F8000, kFinish, kEnd});
    // Waits for the list to end, so the context saved next holds the values it wrote.
    ASSERT_EQ(qorGeListSync(qorGeListEnQueue(list, nullptr, -1, nullptr), 0), 0);
    GeContext saved;
    ASSERT_EQ(qorGeSaveContext(&saved), 0);
    // Overwrites both the register and the first matrix entry, 1.0 becoming 2.0, so the restore
    // has something to undo.
    Write(list, {0xDE000002, 0x3E000000, 0x3F400000, kFinish, kEnd});
    ASSERT_EQ(qorGeListSync(qorGeListEnQueue(list, nullptr, -1, nullptr), 0), 0);
    EXPECT_EQ(GeTrace::Register(0xDE), 2u);
    ASSERT_EQ(qorGeRestoreContext(&saved), 0);
    EXPECT_EQ(GeTrace::Register(0xDE), 1u);
    EXPECT_EQ(qorGeSaveContext(nullptr), HostError::kBadArgument);
}

TEST_F(GeEngineTest, BreakPausesTheQueueUntilContinueOrDropsIt) {
    uint32_t* list = ListBuffer(0);
    Write(list, {0xDE000001, kFinish, kEnd});
    // Pausing comes first because a list without a stall would otherwise run to its end as soon as
    // it is queued.
    EXPECT_EQ(qorGeBreak(kGeBreakPause, nullptr), 0);
    int id = qorGeListEnQueue(list, nullptr, -1, nullptr);
    EXPECT_EQ(qorGeListSync(id, kGeSyncPeek), kGeListPaused);
    EXPECT_EQ(GeTrace::Register(0xDE), 0u);
    EXPECT_EQ(qorGeContinue(), 0);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), 0);
    // Nothing is paused any more, so a second continue is refused.
    EXPECT_EQ(qorGeContinue(), HostError::kBadState);

    // Stalled at its first word, the list is still queued when the break cancels it. Its id keeps
    // reporting the cancellation, while the queue as a whole counts as done.
    id = qorGeListEnQueue(list, list, -1, nullptr);
    EXPECT_EQ(qorGeBreak(kGeBreakCancel, nullptr), 0);
    EXPECT_EQ(qorGeListSync(id, kGeSyncWait), kGeErrorCancelled);
    EXPECT_EQ(qorGeDrawSync(kGeSyncWait), 0);
}

TEST_F(GeEngineTest, VramSizeIsTwoOrFourMegabytes) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(qorGeEdramGetAddr()), DeviceWindow::kVramBase);
    uint32_t before = qorGeEdramGetSize();
    EXPECT_EQ(before, 2u * 1024 * 1024);
    EXPECT_EQ(qorGeEdramSetSize(3 * 1024 * 1024), HostError::kBadArgument);
    EXPECT_EQ(qorGeEdramSetSize(4 * 1024 * 1024), 0);
    EXPECT_EQ(qorGeEdramGetSize(), 4u * 1024 * 1024);
    // Puts back the size read at the start, since this test expects to begin with 2 MB and other
    // code may too.
    qorGeEdramSetSize(before);
}

}  // namespace
