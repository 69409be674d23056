/*
 * Tests the main and second heap allocation families through their public calls, comparing
 * returned addresses with the areas each heap reports. Tests that depend on a heap's first use run
 * their body in a child process through FreshProcess, because a heap, once created, stays for the
 * rest of the process. The child reports only through its exit code: 0 for success, 1 from
 * CHILD_CHECK, and kSkipped when its setup came too late. The remaining tests share the heaps of
 * the current process and free what they allocate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Heaparea.h"
#include "runtime/Allocation.h"
#include "runtime/Heap.h"

namespace {

uintptr_t AllocationAddress(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Tells whether the block's first byte lies in the area the query reports, counting the base but
// not the end. A failing query counts as outside.
bool InArea(const void* block, int (*query)(void**, uint32_t*)) {
    void* base = nullptr;
    uint32_t size = 0;
    if (query(&base, &size) != 0) return false;
    return AllocationAddress(block) >= AllocationAddress(base) &&
           AllocationAddress(block) < AllocationAddress(base) + size;
}

// Checks in a child process fail by exiting with 1 after saying what failed.
#define CHILD_CHECK(condition)                                            \
    do {                                                                  \
        if (!(condition)) {                                               \
            std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__); \
            std::_Exit(1);                                                \
        }                                                                 \
    } while (0)

// Must differ from 0 and from the 1 of CHILD_CHECK, since Run tells the three outcomes apart by
// exit code alone.
constexpr int kSkipped = 77;

// Runs a body in a fresh copy of the test binary, where no heap exists yet.
class FreshProcess : public testing::Test {
protected:
    // The threadsafe style starts the test binary again for the child instead of only forking, so
    // heaps made by earlier tests are not inherited.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    template <typename Body>
    void Run(Body body) {
        // The predicate runs in the parent, so the code it stores here is still available after
        // EXPECT_EXIT. A child killed by a signal has no exit code and gives -1, which fails the
        // test.
        int code = -1;
        auto exited = [&code](int status) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return code == 0 || code == kSkipped;
        };
        EXPECT_EXIT(
            {
                body();
                std::_Exit(0);
            },
            exited, "");
        if (code == kSkipped) GTEST_SKIP() << "the heap areas were set up before the test ran";
    }
};

TEST_F(FreshProcess, MainHeapIsPreSplitOnFirstUse) {
    Run([] {
        CHILD_CHECK(qorHuxGetMainHeap() == nullptr);
        int local = 0;
        CHILD_CHECK(qorHuxFree(nullptr) == 0);
        // An address outside the heap is accepted and ignored, even before a heap exists.
        CHILD_CHECK(qorHuxFree(&local) == 0);
        CHILD_CHECK(qorHuxMainHeapNop() == 0);
        CHILD_CHECK(qorHuxGetMainHeap() == nullptr);  // none of these creates it

        void* base = nullptr;
        uint32_t size = 0;
        CHILD_CHECK(qorHuxHeapareaGetMainArea(&base, &size) == 0);
        CHILD_CHECK(AllocationAddress(base) % 16 == 0);
        // This is the call that creates the heap: the getter still gave null after the calls
        // above, and querying the area only reports its bounds.
        CHILD_CHECK(qorHuxConsolidateMainHeap() == 0);
        Heap* heap = qorHuxGetMainHeap();
        CHILD_CHECK(heap != nullptr);
        // A big free chunk at the low end, a pinned 144-byte chunk, and the top.
        uint32_t info[2];
        qorHuxGetHeapInfo(heap, info);
        CHILD_CHECK(info[1] == 2);
        // Everything is free but the first 8 bytes and the pinned chunk. The big chunk holds size
        // - 1008 of that, which leaves 1008 - 8 - 144 = 856 bytes for the top.
        CHILD_CHECK(info[0] == size - 8 - 144);
        uintptr_t bigChunk = AllocationAddress(base) + 8;
        uintptr_t bigEnd = bigChunk + (size - 1008);

        // Small blocks grow upwards from the low end, large ones downwards from its high end.
        void* small1 = qorHuxMalloc(100);
        void* small2 = qorHuxMalloc(100);
        // The requests become chunks in multiples of 16: 100 takes 112 bytes, 0x30000 takes
        // 0x30010 and 0x1FFED takes 0x20000. Each block starts 8 bytes into its chunk, hence the +
        // 8 in the checks below.
        void* large1 = qorHuxMalloc(0x30000);
        void* large2 = qorHuxMalloc(0x1FFED);
        CHILD_CHECK(AllocationAddress(small1) == bigChunk + 8);
        CHILD_CHECK(AllocationAddress(small2) == bigChunk + 8 + 112);
        // The first large chunk ends exactly at the end of the big chunk, and the second ends
        // where the first begins.
        CHILD_CHECK(AllocationAddress(large1) == bigEnd - 0x30010 + 8);
        CHILD_CHECK(AllocationAddress(large2) == bigEnd - 0x30010 - 0x20000 + 8);
        CHILD_CHECK(qorHuxMalloc(size) == nullptr);
        CHILD_CHECK(qorHuxWalkMainHeap([](void*, uint32_t, uint32_t, void*) { return 1; }, nullptr) >= 2);
    });
}

TEST_F(FreshProcess, SecondFamilyFallsBackToTheMainHeap) {
    Run([] {
        DeviceWindow::Config config;
        config.secondHeapSize = 0;  // an area the heap refuses
        // Configuring is refused once the areas are set up, and then the fallback cannot be
        // provoked, so the child asks for a skip.
        if (!DeviceWindow::Configure(config)) std::_Exit(kSkipped);

        void* block = qorHuxHeap2Malloc(100);
        CHILD_CHECK(block != nullptr);
        CHILD_CHECK(qorHuxGetHeap2() == nullptr);
        CHILD_CHECK(InArea(block, qorHuxHeapareaGetMainArea));
        uint32_t before[2];
        qorHuxGetHeapInfo(qorHuxGetMainHeap(), before);
        // The second family's free must give a fallback block back to the main heap. The free
        // bytes there grow by 112, the whole chunk behind the 100 byte request.
        CHILD_CHECK(qorHuxHeap2Free(block) == 0);
        uint32_t after[2];
        qorHuxGetHeapInfo(qorHuxGetMainHeap(), after);
        CHILD_CHECK(after[0] == before[0] + 112);

        auto* zeroed = static_cast<uint8_t*>(qorHuxHeap2Calloc(4, 8));
        CHILD_CHECK(zeroed && InArea(zeroed, qorHuxHeapareaGetMainArea));
        CHILD_CHECK(std::count(zeroed, zeroed + 32, 0) == 32);
        CHILD_CHECK(qorHuxGetHeap2() == nullptr);
    });
}

TEST(Allocation, FamiliesUseTheirOwnAreas) {
    void* main = qorHuxMalloc(40);
    void* second = qorHuxHeap2Malloc(40);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(InArea(main, qorHuxHeapareaGetMainArea));
    EXPECT_TRUE(InArea(second, qorHuxHeapareaGetSecondArea));
    EXPECT_NE(qorHuxGetMainHeap(), nullptr);
    EXPECT_NE(qorHuxGetHeap2(), nullptr);
    EXPECT_NE(qorHuxGetHeap2(), qorHuxGetMainHeap());

    void* aligned = qorHuxMemalign(256, 10);
    // 24 is not a power of two; the block comes back aligned to 32, the next one up.
    void* aligned2 = qorHuxHeap2Memalign(24, 10);
    EXPECT_EQ(AllocationAddress(aligned) % 256, 0u);
    EXPECT_EQ(AllocationAddress(aligned2) % 32, 0u);
    EXPECT_TRUE(InArea(aligned2, qorHuxHeapareaGetSecondArea));

    qorHuxFree(main);
    qorHuxFree(aligned);
    qorHuxHeap2Free(second);
    qorHuxHeap2Free(aligned2);
    EXPECT_EQ(qorHuxConsolidateMainHeap(), 0);
    EXPECT_EQ(qorHuxConsolidateHeap2(), 0);
    EXPECT_GE(qorHuxWalkHeap2([](void*, uint32_t, uint32_t, void*) { return 1; }, nullptr), 1);
    EXPECT_EQ(qorHuxHeap2Nop(), 0);
    qorHuxNop();
}

TEST(Allocation, ReallocOfNullAllocatesAndGrowingKeepsContents) {
    auto* block = static_cast<uint8_t*>(qorHuxRealloc(nullptr, 30));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(InArea(block, qorHuxHeapareaGetMainArea));
    std::memset(block, 0x3C, 30);
    // Growing may move the block, so only the returned pointer is used from here on. Just the
    // first 30 bytes have known contents.
    auto* grown = static_cast<uint8_t*>(qorHuxRealloc(block, 3000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::count(grown, grown + 30, 0x3C), 30);
    auto* second = static_cast<uint8_t*>(qorHuxHeap2Realloc(nullptr, 30));
    ASSERT_NE(second, nullptr);
    std::memset(second, 0x3D, 30);
    second = static_cast<uint8_t*>(qorHuxHeap2Realloc(second, 3000));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::count(second, second + 30, 0x3D), 30);
    qorHuxFree(grown);
    qorHuxHeap2Free(second);
}

TEST(Allocation, CallocZeroesAndRefusesOverflowingProducts) {
    // Leaves 0xFF in a chunk and frees it, so that the calloc of 3 * 5 = 15 bytes below gets used
    // memory and has to clear it. An allocation in between could take the chunk and break the
    // address check.
    auto* dirty = static_cast<uint8_t*>(qorHuxMalloc(15));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, 15);
    qorHuxFree(dirty);
    auto* block = static_cast<uint8_t*>(qorHuxCalloc(3, 5));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, dirty);  // the fast bin hands the same chunk back
    EXPECT_EQ(std::count(block, block + 15, 0), 15);

    // A product of zero still gives a real block, different each time, which has to be freed like
    // any other.
    void* empty1 = qorHuxCalloc(0, 5);
    void* empty2 = qorHuxCalloc(0, 5);
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);

    // 0x10000 * 0x10000 wraps to 0 in 32 bits; here it is simply too large.
    const std::pair<size_t, size_t> refused[] = {
        {0x10000, 0x10000}, {0x40000001, 4}, {SIZE_MAX, 2}, {size_t{1} << 32, size_t{1} << 32},
    };
    // Wrapped products would look harmless: 0x40000001 * 4 is 4 in 32 bits, and 2^32 * 2^32 is 0
    // in 64 bits. Both families must refuse them.
    for (auto [count, size] : refused) {
        SCOPED_TRACE(testing::Message() << count << " x " << size);
        EXPECT_EQ(qorHuxCalloc(count, size), nullptr);
        EXPECT_EQ(qorHuxHeap2Calloc(count, size), nullptr);
    }
    qorHuxFree(block);
    qorHuxFree(empty1);
    qorHuxFree(empty2);
}

TEST(Allocation, FailuresGiveNull) {
    void* base = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(qorHuxHeapareaGetMainArea(&base, &size), 0);
    // 0xFFFFFFE0 fits in 32 bits, but adding the alignment of 64 in 32 bits would wrap it to 0x20.
    // The first request is the size of the whole main area, which the second family must refuse
    // too.
    for (size_t request : {size_t{size}, size_t{0xFFFFFFE0}, size_t{1} << 32, SIZE_MAX}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(qorHuxMalloc(request), nullptr);
        EXPECT_EQ(qorHuxMemalign(64, request), nullptr);
        EXPECT_EQ(qorHuxHeap2Malloc(request), nullptr);
    }
    void* block = qorHuxMalloc(64);
    EXPECT_EQ(qorHuxRealloc(block, size_t{1} << 32 | 64), nullptr);  // never wrapped to 64
    // A failed realloc leaves the old block allocated, so it is still freed here.
    qorHuxFree(block);
}

}  // namespace
