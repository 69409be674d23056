#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "huxhost/kernel/Heaparea.h"
#include "runtime/Heap.h"

namespace {

// The chunk size a request normalises to.
uint32_t ChunkFor(size_t request) {
    size_t size = (request + 19) & ~size_t{15};
    return static_cast<uint32_t>(std::max<size_t>(size, 16));
}

uintptr_t BlockAddress(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct FreeSpan {
    uintptr_t address;
    uint32_t size;
    uint32_t count;
};

std::vector<FreeSpan> WalkAll(Heap* heap, int* result = nullptr) {
    std::vector<FreeSpan> spans;
    int reported = qorHuxWalkHeap(
        heap,
        [](void* chunk, uint32_t size, uint32_t count, void* user) {
            static_cast<std::vector<FreeSpan>*>(user)->push_back({BlockAddress(chunk), size, count});
            return 1;
        },
        &spans);
    if (result) *result = reported;
    return spans;
}

struct Info {
    uint32_t total;
    uint32_t count;
};

Info InfoOf(Heap* heap) {
    uint32_t words[2] = {0xDEAD, 0xBEEF};
    EXPECT_EQ(qorHuxGetHeapInfo(heap, words), 1);
    return {words[0], words[1]};
}

// A heap over a buffer of its own; `offset` moves the base off 16-byte alignment, and `stale`,
// when given, is the word the area is full of before the heap takes it.
class AreaHeap {
public:
    explicit AreaHeap(size_t size, size_t offset = 0, bool carveHigh = false,
                      std::optional<uint32_t> stale = std::nullopt)
        : m_storage(new uint8_t[size + 32]) {
        uintptr_t aligned = (BlockAddress(m_storage.get()) + 15) & ~uintptr_t{15};
        m_base = reinterpret_cast<uint8_t*>(aligned) + offset;
        if (stale) {
            for (size_t at = 0; at + 4 <= size + 32; at += 4) std::memcpy(&m_storage[at], &*stale, 4);
        }
        m_heap = qorHuxCreateHeap(0, size, m_base);
        if (m_heap && carveHigh) m_heap->m_carveHigh = 1;
    }
    ~AreaHeap() {
        if (m_heap) qorHuxDeleteHeap(m_heap);
    }
    AreaHeap(const AreaHeap&) = delete;
    AreaHeap& operator=(const AreaHeap&) = delete;

    Heap* heap() const { return m_heap; }
    uint8_t* base() const { return m_base; }
    // Where the first chunk starts: its block address (chunk + 8) is 16-byte aligned.
    uintptr_t firstChunk() const { return BlockAddress(m_base) + ((24 - BlockAddress(m_base) % 16) % 16); }

    void* Malloc(size_t size, uint32_t flags = 0) { return qorHuxMallocHeap(m_heap, flags, size); }
    void* Realloc(void* block, size_t size, uint32_t flags = 0) {
        return qorHuxReallocHeap(m_heap, flags, block, size);
    }
    void* Memalign(size_t alignment, size_t size) {
        return qorHuxMemalignHeap(m_heap, 0, alignment, size);
    }
    void Free(void* block) { EXPECT_EQ(qorHuxFreeHeap(m_heap, 0, block), 0); }

private:
    std::unique_ptr<uint8_t[]> m_storage;
    uint8_t* m_base;
    Heap* m_heap;
};

constexpr size_t kArea = 1 << 20;

TEST(Heap, CreationRoundsTheSizeAndTakesTheAreaAsTheTop) {
    struct Case {
        size_t size;
        size_t offset;
        uint32_t rounded;  // 0: refused
    };
    const Case cases[] = {
        {1023, 0, 0},       {1024, 0, 1024},    {1025, 0, 1024},  {2047, 0, 1024},
        {5000, 0, 4096},    {1024, 8, 1024},    {1024, 3, 1024},  {4096, 15, 4096},
        {size_t{1} << 32 | 4096, 0, 0},  // does not fit the size field: refused, not wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " offset " << c.offset);
        AreaHeap area(c.rounded ? c.size : 4096, c.offset);
        if (!c.rounded) {
            EXPECT_EQ(qorHuxCreateHeap(0, c.size, area.base()), nullptr);
            continue;
        }
        ASSERT_NE(area.heap(), nullptr);
        uint32_t front = static_cast<uint32_t>(area.firstChunk() - BlockAddress(area.base()));
        Info info = InfoOf(area.heap());
        // Size words keep two flag bits: an area that ends off a 4-byte boundary loses the rest.
        EXPECT_EQ(info.total, (c.rounded - front) & ~3u);
        EXPECT_EQ(info.count, 1u);
        std::vector<FreeSpan> spans = WalkAll(area.heap());
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].address, area.firstChunk());
    }
}

TEST(Heap, SixteenSlotsAndADeletedSlotIsReused) {
    alignas(16) static uint8_t areas[kHeapSlotCount + 1][1024];
    std::vector<Heap*> made;
    for (auto& area : areas) {
        Heap* heap = qorHuxCreateHeap(0, sizeof area, area);
        if (!heap) break;
        made.push_back(heap);
    }
    EXPECT_LE(made.size(), size_t{kHeapSlotCount});
    EXPECT_EQ(qorHuxCreateHeap(0, 1024, areas[kHeapSlotCount]), nullptr);
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(qorHuxDeleteHeap(made[1]), 1);
    EXPECT_EQ(qorHuxCreateHeap(0, 1024, areas[kHeapSlotCount]), made[1]);
    for (Heap* heap : made) qorHuxDeleteHeap(heap);
    EXPECT_EQ(qorHuxDeleteHeap(nullptr), 1);
}

TEST(Heap, DeletedOrForeignHandlesAreRefused) {
    alignas(16) static uint8_t area[4096];
    Heap* heap = qorHuxCreateHeap(0, sizeof area, area);
    ASSERT_NE(heap, nullptr);
    qorHuxDeleteHeap(heap);
    EXPECT_EQ(qorHuxMallocHeap(heap, 0, 16), nullptr);
    EXPECT_EQ(qorHuxWalkHeap(heap, [](void*, uint32_t, uint32_t, void*) { return 1; }, nullptr), 0);
    Heap* bogus = reinterpret_cast<Heap*>(area);
    EXPECT_EQ(qorHuxMallocHeap(bogus, 0, 16), nullptr);
    EXPECT_EQ(qorHuxDeleteHeap(bogus), 1);
    uint32_t info[2];
    qorHuxGetHeapInfo(bogus, info);
    EXPECT_EQ(info[0], 0u);
}

TEST(Heap, RequestsNormaliseToSixteenByteChunks) {
    // Consecutive blocks from the top are one chunk apart.
    const std::pair<size_t, uint32_t> cases[] = {
        {0, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {76, 80}, {77, 96}, {1000, 1008},
    };
    for (auto [request, chunk] : cases) {
        SCOPED_TRACE(request);
        AreaHeap area(kArea);
        auto* a = static_cast<uint8_t*>(area.Malloc(request));
        auto* b = static_cast<uint8_t*>(area.Malloc(0));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(BlockAddress(a) % 16, 0u);
        EXPECT_EQ(b - a, chunk);
        EXPECT_EQ(ChunkFor(request), chunk);
    }
}

TEST(Heap, OversizedRequestsGiveNullAndLeaveTheHeapAlone) {
    AreaHeap area(kArea);
    Info before = InfoOf(area.heap());
    for (size_t size : {size_t{0xFFFFFFE0}, size_t{0xFFFFFFFF}, size_t{0xFFFFFFDF}, size_t{kArea},
                        size_t{1} << 32 | 16, SIZE_MAX}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(area.Malloc(size), nullptr);
        EXPECT_EQ(area.Memalign(64, size), nullptr);
    }
    EXPECT_EQ(InfoOf(area.heap()).total, before.total);
    EXPECT_NE(area.Malloc(before.total - 32), nullptr);  // the largest that leaves a minimal top
}

TEST(Heap, CarveHighCutsLargeRequestsFromTheHighEnd) {
    AreaHeap area(4 << 20, 0, true);
    auto* first = static_cast<uint8_t*>(area.Malloc(0x30000));  // from the top: its low end
    EXPECT_EQ(BlockAddress(first) - 8, area.firstChunk());
    auto* big = static_cast<uint8_t*>(area.Malloc(1 << 20));
    ASSERT_NE(area.Malloc(16), nullptr);  // keeps the freed chunk out of the top
    area.Free(big);
    uint32_t bigChunk = ChunkFor(1 << 20);

    void* high = area.Malloc(0x1FFED);  // chunk 0x20000
    EXPECT_EQ(BlockAddress(high), BlockAddress(big) + bigChunk - 0x20000);
    area.Free(high);
    void* low = area.Malloc(0x1FFEC);  // chunk 0x1FFF0
    EXPECT_EQ(low, big);

    AreaHeap plain(4 << 20);
    auto* plainBig = static_cast<uint8_t*>(plain.Malloc(1 << 20));
    ASSERT_NE(plain.Malloc(16), nullptr);
    plain.Free(plainBig);
    EXPECT_EQ(plain.Malloc(0x1FFED), plainBig);
}

TEST(Heap, FastBinsAreLastInFirstOut) {
    AreaHeap area(kArea);
    void* a = area.Malloc(64);
    void* b = area.Malloc(64);
    area.Free(a);
    area.Free(b);
    EXPECT_EQ(area.Malloc(64), b);
    EXPECT_EQ(area.Malloc(64), a);
}

TEST(Heap, ReallocKeepsMovesAndGrowsInPlace) {
    AreaHeap area(kArea);
    // A null block allocates.
    auto* a = static_cast<uint8_t*>(area.Realloc(nullptr, 100));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, 100);
    // The block below the top grows in place.
    EXPECT_EQ(area.Realloc(a, 1000), a);
    // Shrinking and zero keep the block; the rest is freed.
    EXPECT_EQ(area.Realloc(a, 500), a);
    void* guard = area.Malloc(16);
    Info before = InfoOf(area.heap());
    EXPECT_EQ(area.Realloc(a, 0), a);
    Info after = InfoOf(area.heap());
    EXPECT_EQ(after.total - before.total, ChunkFor(500) - 16);
    EXPECT_EQ(after.count, before.count + 1);

    area.Free(guard);
}

TEST(Heap, ReallocGrowsIntoAFreeNeighbourOrMoves) {
    AreaHeap area(kArea);
    // Growing into a free neighbour keeps the address; a full neighbour moves the block.
    auto* c = static_cast<uint8_t*>(area.Malloc(300));
    auto* d = static_cast<uint8_t*>(area.Malloc(300));
    ASSERT_NE(area.Malloc(16), nullptr);
    area.Free(d);
    std::memset(c, 0x11, 300);
    EXPECT_EQ(area.Realloc(c, 500), c);
    EXPECT_EQ(std::count(c, c + 300, 0x11), 300);
    auto* moved = static_cast<uint8_t*>(area.Realloc(c, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, c);
    EXPECT_EQ(std::count(moved, moved + 300, 0x11), 300);

    // A failed reallocation leaves the old block as it was.
    EXPECT_EQ(area.Realloc(moved, kArea), nullptr);
    EXPECT_EQ(area.Realloc(moved, size_t{1} << 32), nullptr);
    EXPECT_EQ(std::count(moved, moved + 300, 0x11), 300);
}

TEST(Heap, ZeroFillClearsNewBytesOnlyOnRealloc) {
    AreaHeap area(kArea);
    auto* dirty = static_cast<uint8_t*>(area.Malloc(200));
    std::memset(dirty, 0xEE, 200);
    area.Free(dirty);
    auto* a = static_cast<uint8_t*>(area.Malloc(200, kHeapZeroFill));
    ASSERT_EQ(a, dirty);
    EXPECT_EQ(std::count(a, a + 200, 0), 200);
    std::memset(a, 0x42, 200);
    auto* grown = static_cast<uint8_t*>(area.Realloc(a, 5000, kHeapZeroFill));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::count(grown, grown + 200, 0x42), 200);  // the caller's data survives
    EXPECT_EQ(std::count(grown + ChunkFor(200) - 4, grown + 5000, 0), 5000 - (ChunkFor(200) - 4));
}

TEST(Heap, MemalignRoundsTheAlignmentUp) {
    AreaHeap area(4 << 20);
    // Shift the top by one chunk at a time so that every start position is tried.
    for (int shift = 0; shift < 8; ++shift) {
        for (size_t alignment : {size_t{24}, size_t{32}, size_t{100}, size_t{4096}}) {
            size_t rounded = std::bit_ceil(std::max<size_t>(alignment, 32));
            auto* block = static_cast<uint8_t*>(area.Memalign(alignment, 40));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(BlockAddress(block) % rounded, 0u) << alignment;
            std::memset(block, 0x77, 40);
        }
        area.Malloc(0);
    }
    // 16 or less is a plain allocation: the next block of the top.
    AreaHeap plain(kArea);
    void* a = plain.Malloc(40);
    EXPECT_EQ(BlockAddress(plain.Memalign(16, 40)), BlockAddress(a) + ChunkFor(40));
    // Alignments that cannot be honoured are refused instead of wrapping the request.
    EXPECT_EQ(area.Memalign(0x80000000u, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(area.Memalign(0x80000001u, 16), nullptr);
    EXPECT_EQ(area.Memalign(size_t{1} << 40, 16), nullptr);
}

TEST(Heap, NullHandleMeansTheMainHeapForAllocationOnly) {
    uint32_t info[2] = {1, 1};
    EXPECT_EQ(qorHuxGetHeapInfo(nullptr, info), 1);
    EXPECT_EQ(info[0], 0u);
    EXPECT_EQ(info[1], 0u);
    EXPECT_EQ(qorHuxWalkHeap(nullptr, [](void*, uint32_t, uint32_t, void*) { return 1; }, nullptr), 0);

    void* base = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(qorHuxHeapareaGetMainArea(&base, &size), 0);
    void* block = qorHuxMallocHeap(nullptr, 0, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(BlockAddress(block), BlockAddress(base));
    EXPECT_LT(BlockAddress(block), BlockAddress(base) + size);
    EXPECT_EQ(qorHuxFreeHeap(nullptr, 0, block), 0);
    EXPECT_EQ(qorHuxConsolidateHeap(nullptr), 0);
}

TEST(Heap, WalkStopsWhenTheCallbackRefuses) {
    AreaHeap area(kArea);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(area.Malloc(300));
    for (int i = 0; i < 10; i += 2) area.Free(blocks[i]);
    EXPECT_EQ(qorHuxWalkHeap(area.heap(), [](void*, uint32_t, uint32_t, void*) { return 0; }, nullptr), 1);
    int calls = 0;
    int reported = qorHuxWalkHeap(
        area.heap(), [](void*, uint32_t, uint32_t, void* user) { return ++*static_cast<int*>(user) < 3 ? 1 : 0; },
        &calls);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(reported, 3);
    int all = 0;
    WalkAll(area.heap(), &all);
    EXPECT_EQ(all, 6);
}

TEST(Heap, WalkReportsAdjacentFastChunksAsOneRun) {
    AreaHeap area(kArea);
    void* blocks[4];
    for (void*& block : blocks) block = area.Malloc(40);  // 48-byte chunks
    area.Malloc(16);
    for (void* block : blocks) area.Free(block);
    int reported = 0;
    std::vector<FreeSpan> spans = WalkAll(area.heap(), &reported);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].address, BlockAddress(blocks[0]) - 8);
    EXPECT_EQ(spans[1].size, 4u * 48);
    EXPECT_EQ(spans[1].count, 4u);
    EXPECT_EQ(reported, 5);
    EXPECT_EQ(InfoOf(area.heap()).count, 5u);

    EXPECT_EQ(qorHuxConsolidateHeap(area.heap()), 0);
    spans = WalkAll(area.heap());
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].size, 4u * 48);
    EXPECT_EQ(spans[1].count, 1u);
}

// Header words that a bad free would find around its address: a 48-byte chunk in use, whose
// successor (another such word 48 bytes on) says so too.
constexpr uint32_t kInUse48 = 48 | 1;

// A block freed twice (wherever it sits in its bin, or once it is part of a bigger block), an
// address inside a free or a live block and a foreign pointer are ignored, whatever the bytes
// around the address hold: the area is full of plausible chunk headers before the heap takes it.
TEST(Heap, BadFreesAreIgnored) {
    AreaHeap area(kArea, 0, false, kInUse48);
    auto* a = static_cast<uint8_t*>(area.Malloc(500));
    auto* b = static_cast<uint8_t*>(area.Malloc(40));
    auto* c = static_cast<uint8_t*>(area.Malloc(40));
    auto* live = static_cast<uint8_t*>(area.Malloc(500));
    area.Malloc(16);
    area.Free(a);
    area.Free(b);
    area.Free(c);
    Info before = InfoOf(area.heap());
    area.Free(a);         // twice, merged into the unsorted bin
    area.Free(b);         // twice, behind c in its fast bin
    area.Free(c);         // twice, at the front of its fast bin
    area.Free(a + 16);    // inside a free block
    area.Free(live + 16);  // inside a live block, over stale header words
    std::memcpy(live + 60, &kInUse48, 4);  // and over header words the caller wrote itself
    std::memcpy(live + 108, &kInUse48, 4);
    area.Free(live + 64);
    int local = 0;
    area.Free(&local);  // not from this heap
    EXPECT_EQ(area.Realloc(a, 10), nullptr);
    EXPECT_EQ(area.Realloc(live + 16, 10), nullptr);
    Info after = InfoOf(area.heap());
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(area.Malloc(40), c);
    EXPECT_EQ(area.Malloc(40), b);
    EXPECT_EQ(area.Malloc(500), a);
    auto* third = static_cast<uint8_t*>(area.Malloc(40));  // each was handed out once only
    EXPECT_NE(third, b);
    EXPECT_NE(third, c);
    EXPECT_FALSE(third >= live && third < live + 500);

    // A chunk that left its fast bin through consolidation is still known to be free.
    area.Free(third);
    EXPECT_EQ(qorHuxConsolidateHeap(area.heap()), 0);
    before = InfoOf(area.heap());
    area.Free(third);
    EXPECT_EQ(InfoOf(area.heap()).total, before.total);

    // b and c merge and go out again as one block: c's old address is inside it now.
    area.Free(b);
    area.Free(c);
    EXPECT_EQ(qorHuxConsolidateHeap(area.heap()), 0);
    auto* merged = static_cast<uint8_t*>(area.Malloc(88));
    ASSERT_EQ(merged, b);
    before = InfoOf(area.heap());
    area.Free(c);
    EXPECT_EQ(InfoOf(area.heap()).total, before.total);
    auto* next = static_cast<uint8_t*>(area.Malloc(40));
    EXPECT_FALSE(next >= merged && next < merged + 88);
}

// A new heap over the area of a deleted one knows none of the old heap's blocks, though their
// headers are still in place.
TEST(Heap, BlocksOfAnEarlierHeapOverTheSameAreaAreForeign) {
    alignas(16) static uint8_t storage[8192];
    Heap* old = qorHuxCreateHeap(0, sizeof storage, storage);
    ASSERT_NE(old, nullptr);
    void* blocks[3];
    for (void*& block : blocks) block = qorHuxMallocHeap(old, 0, 100);
    qorHuxDeleteHeap(old);
    Heap* heap = qorHuxCreateHeap(0, sizeof storage, storage);
    ASSERT_NE(heap, nullptr);
    void* first = qorHuxMallocHeap(heap, 0, 300);  // over all three old blocks
    ASSERT_EQ(first, blocks[0]);
    Info before = InfoOf(heap);
    qorHuxFreeHeap(heap, 0, blocks[1]);
    qorHuxFreeHeap(heap, 0, blocks[2]);
    EXPECT_EQ(qorHuxReallocHeap(heap, 0, blocks[1], 50), nullptr);
    Info after = InfoOf(heap);
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(after.count, before.count);
    qorHuxFreeHeap(heap, 0, first);
    EXPECT_EQ(InfoOf(heap).total, before.total + ChunkFor(300));
    qorHuxDeleteHeap(heap);
}

// Which chunk a request takes. Each layout allocates its blocks (each followed by a small
// guard, so that nothing merges), frees some, makes the earlier requests, then the last one.
TEST(Heap, ChunkChoiceByLayout) {
    struct Layout {
        const char* name;
        std::vector<size_t> blocks;
        std::vector<int> freed;
        std::vector<size_t> earlier;
        size_t request;
        int taken;        // index into blocks, or -1 for the top
        uint32_t offset;  // where in that block's chunk the result starts
    };
    const Layout layouts[] = {
        {"fast bin of the same size", {40, 40}, {0, 1}, {}, 40, 1, 0},
        {"unsorted chunk of the exact size", {200}, {0}, {}, 200, 0, 0},
        {"own small bin once sorted", {200, 120}, {0, 1}, {2000}, 200, 0, 0},
        {"larger bin, split at its low end", {1000}, {0}, {}, 100, 0, 0},
        {"the last remainder of that split", {1000}, {0}, {100}, 100, 0, ChunkFor(100)},
        {"next larger bin, not a smaller one", {200, 500}, {0, 1}, {}, 300, 1, 0},
        {"own large bin: the smallest that fits", {621, 717, 1500}, {0, 1, 2}, {}, 637, 1, 0},
        {"the top when nothing fits", {200}, {0}, {}, 300, -1, 0},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        AreaHeap area(kArea);
        std::vector<uint8_t*> blocks;
        for (size_t size : layout.blocks) {
            blocks.push_back(static_cast<uint8_t*>(area.Malloc(size)));
            ASSERT_NE(area.Malloc(0), nullptr);
        }
        const uintptr_t topStart = BlockAddress(area.Malloc(0)) + 16;
        for (int index : layout.freed) area.Free(blocks[index]);
        for (size_t size : layout.earlier) ASSERT_NE(area.Malloc(size), nullptr);
        const uintptr_t got = BlockAddress(area.Malloc(layout.request));
        if (layout.taken < 0) {
            EXPECT_GE(got, topStart);
        } else {
            EXPECT_EQ(got, BlockAddress(blocks[layout.taken]) + layout.offset);
        }
    }
}

TEST(Heap, NopRuns) { EXPECT_EQ(qorHuxHeapNop(), 0); }

// A model of what the heap should hold: each live block with its size and fill byte.
struct LiveBlock {
    uint8_t* block;
    size_t size;
    uint8_t fill;
    bool aligned;  // memalign keeps the space behind the block: its chunk may be longer
};

size_t RandomSize(std::mt19937& random) {
    uint32_t pick = random() % 100;
    if (pick < 70) return random() % 129;
    if (pick < 96) return 129 + random() % 4000;
    return 0x1F000 + random() % 0x30000;  // around the carve-high threshold
}

// Checks that free spans and live blocks tile the area exactly and every fill is intact.
void CheckHeap(const AreaHeap& area, size_t areaSize, const std::vector<LiveBlock>& live) {
    int reported = 0;
    std::vector<FreeSpan> spans = WalkAll(area.heap(), &reported);
    Info info = InfoOf(area.heap());
    uint64_t freeTotal = 0;
    uint32_t freeCount = 0;
    for (const FreeSpan& span : spans) {
        freeTotal += span.size;
        freeCount += span.count;
    }
    ASSERT_EQ(info.total, freeTotal);
    ASSERT_EQ(info.count, freeCount);
    ASSERT_EQ(static_cast<uint32_t>(reported), freeCount);

    struct Piece {
        uintptr_t start;
        uint32_t freeSize;  // 0 for a live block
        const LiveBlock* block;
    };
    std::vector<Piece> pieces;
    for (const FreeSpan& span : spans) pieces.push_back({span.address, span.size, nullptr});
    for (const LiveBlock& block : live) pieces.push_back({BlockAddress(block.block) - 8, 0, &block});
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });

    uintptr_t end = BlockAddress(area.base()) + areaSize;
    ASSERT_EQ(pieces.front().start, area.firstChunk());
    for (size_t i = 0; i < pieces.size(); ++i) {
        uintptr_t next = i + 1 < pieces.size() ? pieces[i + 1].start : end;
        const Piece& piece = pieces[i];
        if (!piece.block) {
            ASSERT_EQ(piece.start + piece.freeSize, next) << "free span at " << i;
            continue;
        }
        uintptr_t chunk = next - piece.start;
        uint32_t wanted = ChunkFor(piece.block->size);
        if (piece.block->aligned) {
            ASSERT_GE(chunk, wanted);
        } else {
            ASSERT_EQ(chunk, wanted) << "live block at " << i;
        }
    }
    ASSERT_EQ(pieces.back().freeSize != 0, true) << "the top ends the area";

    for (const LiveBlock& block : live) {
        size_t checked = std::min<size_t>(block.size, 8192);
        ASSERT_EQ(size_t(std::count(block.block, block.block + checked, block.fill)), checked);
        if (block.size > checked) {
            const uint8_t* tail = block.block + block.size - 4096;
            ASSERT_EQ(std::count(tail, tail + 4096, block.fill), 4096);
        }
    }
}

class HeapStress : public testing::TestWithParam<bool> {};

TEST_P(HeapStress, RandomOperationsKeepTheAreaTiled) {
    constexpr size_t kStressArea = 4 << 20;
    AreaHeap area(kStressArea, 8, GetParam());
    ASSERT_NE(area.heap(), nullptr);
    std::mt19937 random(GetParam() ? 1234 : 4321);
    std::vector<LiveBlock> live;
    uint8_t nextFill = 1;
    for (int step = 0; step < 4000; ++step) {
        uint32_t op = random() % 100;
        if (live.empty() || (op < 45 && live.size() < 120)) {
            size_t size = RandomSize(random);
            bool aligned = op % 5 == 0;
            size_t alignment = size_t{16} << (random() % 8);
            auto* block = static_cast<uint8_t*>(aligned ? area.Memalign(alignment, size) : area.Malloc(size));
            if (block) {
                ASSERT_EQ(BlockAddress(block) % (aligned ? std::bit_ceil(std::max<size_t>(alignment, 16)) : 16), 0u);
                std::memset(block, nextFill, size);
                live.push_back({block, size, nextFill, aligned && alignment > 16});
                nextFill = static_cast<uint8_t>(nextFill % 250 + 1);
            }
        } else if (op < 75) {
            size_t index = random() % live.size();
            area.Free(live[index].block);
            live[index] = live.back();
            live.pop_back();
        } else {
            LiveBlock& block = live[random() % live.size()];
            size_t size = RandomSize(random);
            auto* moved = static_cast<uint8_t*>(area.Realloc(block.block, size));
            if (moved) {
                size_t kept = std::min(size, block.size);
                ASSERT_EQ(size_t(std::count(moved, moved + kept, block.fill)), kept);
                std::memset(moved, block.fill, size);
                block = {moved, size, block.fill, moved == block.block && block.aligned};
            }
        }
        SCOPED_TRACE(step);
        CheckHeap(area, kStressArea, live);
        if (HasFatalFailure()) return;
    }
    for (const LiveBlock& block : live) area.Free(block.block);
    qorHuxConsolidateHeap(area.heap());
    Info info = InfoOf(area.heap());
    EXPECT_EQ(info.count, 1u);
    EXPECT_EQ(info.total, BlockAddress(area.base()) + kStressArea - area.firstChunk());
}

INSTANTIATE_TEST_SUITE_P(CarveHigh, HeapStress, testing::Bool());

TEST(Heap, ThreadsShareOneHeap) {
    constexpr size_t kThreadArea = 8 << 20;
    AreaHeap area(kThreadArea);
    Info empty = InfoOf(area.heap());
    std::atomic<int> failures{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<LiveBlock> live;
        auto fill = static_cast<uint8_t>(seed);
        auto intact = [&](const LiveBlock& block) {
            return size_t(std::count(block.block, block.block + block.size, block.fill)) == block.size;
        };
        for (int step = 0; step < 20000; ++step) {
            uint32_t op = random() % 10;
            if (live.size() < 50 && op < 5) {
                size_t size = random() % 600;
                auto* block = static_cast<uint8_t*>(op == 0 ? area.Memalign(64, size) : area.Malloc(size));
                if (!block) continue;
                std::memset(block, fill, size);
                live.push_back({block, size, fill, op == 0});
            } else if (!live.empty() && op < 8) {
                size_t index = random() % live.size();
                if (!intact(live[index])) ++failures;
                area.Free(live[index].block);
                live[index] = live.back();
                live.pop_back();
            } else if (!live.empty()) {
                LiveBlock& block = live[random() % live.size()];
                if (!intact(block)) ++failures;
                size_t size = random() % 2000;
                auto* moved = static_cast<uint8_t*>(area.Realloc(block.block, size));
                if (!moved) continue;
                std::memset(moved, fill, size);
                block.block = moved;
                block.size = size;
            }
        }
        for (const LiveBlock& block : live) {
            if (!intact(block)) ++failures;
            area.Free(block.block);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i) threads.emplace_back(worker, 17 + i);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    qorHuxConsolidateHeap(area.heap());
    Info info = InfoOf(area.heap());
    EXPECT_EQ(info.count, 1u);
    EXPECT_EQ(info.total, empty.total);
}

}  // namespace
