// The event record, the queue, and posting and flushing through the widget system.
#include <gtest/gtest.h>

#include <vector>

#include "widget/PhEventQueue.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

namespace {

// Reads the shared queue from index 0 until GetAt returns 0 for an index past the last event. The
// queue keeps its events, so a test can look at it more than once. Each pair holds the whole code
// word, flags included, and the parameter.
std::vector<std::pair<uint32_t, uint32_t>> Queued() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    PhEventQueue& queue = PhSystem::EventQueue();
    PhEvent event;
    for (int32_t i = 0; queue.GetAt(&event, i); ++i) out.emplace_back(event.m_code, event.m_parameter);
    return out;
}

// The queue belongs to PhSystem and outlives a single test, so it is cleared on both sides:
// leftovers would otherwise change the counts and positions the tests expect.
class EventTest : public ::testing::Test {
protected:
    void SetUp() override { PhSystem::EventQueue().Clear(); }
    void TearDown() override { PhSystem::EventQueue().Clear(); }
};

}  // namespace

TEST_F(EventTest, ConstructorsBuildTheirCodeWords) {
    PhEvent plain;
    EXPECT_EQ(plain.m_code, 0x110000u);
    EXPECT_EQ(plain.m_target, nullptr);
    PhEvent targeted(0x12103, reinterpret_cast<PhHandler*>(&plain));
    // The constructor with a target adds 0x400000 to the code it is given.
    EXPECT_EQ(targeted.m_code, 0x412103u);
    PhEvent full(0xABCD0011, 0x12345678, 7, 1, 2, 3, 4);
    // The low half comes from the code and the high half from the flags: 0x0011 and 0x12340000
    // give 0x12340011.
    EXPECT_EQ(full.m_code, 0x12340011u);
    EXPECT_EQ(full.m_parameter, 7u);
    EXPECT_EQ(full.m_payload[3], 4);
}

TEST_F(EventTest, MatchesComparesWhatTheFilterSelects) {
    const PhEvent a(0x11, kInput | kPending, 0x0201, 0, 0, 0, 0);
    struct Case {
        PhEvent b;
        // Bit 1 compares the code, 2 the flags and 4 the parameter under the mask. Every selected
        // comparison must hold, and a filter that selects none, such as 0 or 8, matches nothing.
        uint32_t filter;
        uint32_t mask;
        int result;
    } cases[] = {
        {a, 0, ~0u, 0},  // no comparison selected
        {a, 8, ~0u, 0},
        {a, 7, ~0u, 1},
        {PhEvent(0x11, kBroadcast, 0x01, 0, 0, 0, 0), 1, ~0u, 1},
        {PhEvent(0x11, kBroadcast, 0x01, 0, 0, 0, 0), 2, ~0u, 0},
        {PhEvent(0x12, kInput | kPending, 0x0201, 0, 0, 0, 0), 2, ~0u, 1},
        {PhEvent(0x12, kInput | kPending, 0x0301, 0, 0, 0, 0), 4, 0xFF, 1},  // key byte only
        {PhEvent(0x12, kInput | kPending, 0x0301, 0, 0, 0, 0), 4, ~0u, 0},
        {PhEvent(0x11, kInput | kPending, 0x0301, 0, 0, 0, 0), 5, 0xFF, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhEvent::Matches(&a, &c.b, c.filter, c.mask), c.result)
            << std::hex << c.b.m_code << " filter " << c.filter;
    }
}

TEST_F(EventTest, QueueOperationsAndTheirBounds) {
    PhEventQueue queue(2);
    for (uint32_t code = 1; code <= 25; ++code) {  // grows past its first room
        const PhEvent event(code, kInput, 0, 0, 0, 0, 0);
        ASSERT_EQ(queue.Push(&event), 1);
    }
    EXPECT_EQ(queue.Push(nullptr), 0);
    const PhEvent inserted(0x99, kInput, 0, 0, 0, 0, 0);
    // InsertAt takes only the index of an event already in the queue; appending is left to Push.
    EXPECT_EQ(queue.InsertAt(&inserted, queue.Count()), 0);  // not at the end
    EXPECT_EQ(queue.InsertAt(&inserted, -1), 0);
    EXPECT_EQ(queue.InsertAt(nullptr, 0), 0);
    EXPECT_EQ(queue.InsertAt(&inserted, 1), 1);
    PhEvent out;
    EXPECT_EQ(queue.GetAt(&out, -1), 0);
    EXPECT_EQ(queue.GetAt(&out, queue.Count()), 0);
    EXPECT_EQ(queue.GetAt(&out, 1), 1);
    EXPECT_EQ(out.Code(), 0x99u);
    EXPECT_EQ(queue.RemoveAt(queue.Count()), 0);
    // Takes 0x99 out again, so the queue is back to codes 1 to 25 before the matching removals.
    EXPECT_EQ(queue.RemoveAt(1), 1);
    // Removing every even code keeps the odd ones in order.
    int removed = 0;
    for (uint32_t code = 2; code <= 25; code += 2) {
        // The pattern has no flags while the queued events carry kInput; they still match because
        // kMatchCode looks at the code alone.
        const PhEvent pattern(code, 0, 0, 0, 0, 0, 0);
        removed += queue.RemoveMatching(&pattern, kMatchCode);
    }
    EXPECT_EQ(removed, 12);
    const PhEvent none(0x77, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(queue.RemoveMatching(&none, kMatchCode), 0);
    std::vector<uint32_t> codes;
    while (queue.PopFront(&out)) codes.push_back(out.Code());
    EXPECT_EQ(codes, (std::vector<uint32_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}));
    EXPECT_EQ(queue.PopFront(&out), 0);
}

TEST_F(EventTest, KeyDownsOfDirectionsQueueAFocusMoveBehindThem) {
    struct Case {
        uint32_t code;
        uint32_t flags;
        uint32_t key;
        std::vector<uint32_t> codes;
    } cases[] = {
        {0x11, 0, 2, {0x100011, 0x100083}},
        {0x11, 0x80, 3, {0x100011, 0x100083}},  // repeats too
        {0x11, 0, 0x1A, {0x100011}},
        {0x12, 0, 1, {0x100012}},
    };
    for (const Case& c : cases) {
        PhSystem::EventQueue().Clear();
        EXPECT_EQ(qorHuxPhiPostKeyEvent(c.code, 0, 2, c.flags, c.key), 1);
        const auto queued = Queued();
        ASSERT_EQ(queued.size(), c.codes.size()) << c.key;
        for (size_t i = 0; i < queued.size(); ++i) {
            EXPECT_EQ(queued[i].first, c.codes[i]);
            // The focus move carries the same parameter as its key event. Flags 0x80 with key 3
            // give 0x20000 | 0x8000 | 3 = 0x28003.
            EXPECT_EQ(queued[i].second, 0x20000u | c.flags << 8 | c.key);
        }
    }
    EXPECT_EQ(PhSystem::PostEvent(nullptr), -1);
}

TEST_F(EventTest, FlushingADirectionKeyDownTakesTheFocusMovesAlong) {
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 1);
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0x80, 4);
    qorHuxPhiPostKeyEvent(0x12, 0, 0, 0, 1);
    qorHuxPhiPostBroadcastEvent(0x401, 1, 2);
    const PhEvent keyDown(0x11, kInput, 1, 0, 0, 0, 0);
    // Six events are queued, as each direction key down brings its focus move. The flush removes
    // four of them, including those of key 4, and returns 1 rather than a count.
    EXPECT_EQ(qorHuxPhiFlushEvents(&keyDown, kMatchCode), 1);
    const auto left = Queued();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].first, 0x100012u);
    EXPECT_EQ(left[1].first, 0x200401u);
    EXPECT_EQ(qorHuxPhiFlushEvents(&keyDown, kMatchCode), 0);
    EXPECT_EQ(qorHuxPhiFlushEvents(nullptr, kMatchCode), 0);
    // Without a matching filter bit nothing goes.
    const PhEvent keyUp(0x12, kInput, 1, 0, 0, 0, 0);
    // A key up is still queued here, so the 0 comes from the empty filter and not from a lack of
    // candidates.
    EXPECT_EQ(qorHuxPhiFlushEvents(&keyUp, 0), 0);
    EXPECT_EQ(Queued().size(), 2u);
}
