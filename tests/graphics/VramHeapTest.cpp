/*
 * Checks VramHeap through the addresses it returns, its free-byte count, its own Check and its
 * free list. The list nodes sit at the start of the free blocks themselves, so FreeBlocks reads a
 * block's address from its node, and the heap needs writable memory under the region it manages.
 * Region supplies that memory from the host, while the first test uses the device window for its
 * fixed addresses. Fixed cases cover splitting, rounding, resetting and refused frees, and a
 * random run compares the heap with a model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "graphics/VramHeap.h"
#include "huxhost/kernel/DeviceWindow.h"

namespace {

struct Block {
    uintptr_t address;
    uint32_t size;
};

// Copies address and size out in list order, so the result stays valid when later heap calls
// change or overwrite the nodes.
std::vector<Block> FreeBlocks(const VramHeap& heap) {
    std::vector<Block> blocks;
    for (const auto* n = heap.First(); n != heap.End(); n = n->next) {
        blocks.push_back({reinterpret_cast<uintptr_t>(n), n->size});
    }
    return blocks;
}

// A region of host memory aligned like VRAM.
struct Region {
    // std::aligned_alloc wants a multiple of the alignment, so 4096 becomes (4096 + 8191) / 8192 *
    // 8192 = 8192.
    explicit Region(size_t size)
        : memory(static_cast<uint8_t*>(std::aligned_alloc(8192, (size + 8191) / 8192 * 8192)), &std::free), size(size) {}
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(memory.get()); }
    std::unique_ptr<uint8_t, decltype(&std::free)> memory;
    size_t size;
};

}  // namespace

TEST(VramHeap, AlignedAllocationSplitsAndFreeingMergesBack) {
    // The heap writes its list nodes into the window, so the window must be mapped before
    // SetRegion.
    DeviceWindow::EnsureMapped();
    VramHeap heap(64);
    heap.SetRegion(0x04010040, 0x10000);
    // 0x04010040 rounded up to a multiple of 0x2000 is 0x04012000. That leaves 0x1FC0 bytes in
    // front and 0x04020040 - 0x04013000 = 0xD040 behind.
    EXPECT_EQ(heap.Allocate(0x2000, 0x1000), 0x04012000u);
    const auto blocks = FreeBlocks(heap);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].address, 0x04010040u);
    EXPECT_EQ(blocks[0].size, 0x1FC0u);
    EXPECT_EQ(blocks[1].address, 0x04013000u);
    EXPECT_EQ(blocks[1].size, 0xD040u);
    EXPECT_EQ(heap.FreeBytes(), 0xF000u);  // the gap stays free
    heap.Free(0x04012000, 0x1000);
    ASSERT_EQ(FreeBlocks(heap).size(), 1u);
    EXPECT_EQ(FreeBlocks(heap)[0].size, 0x10000u);
    EXPECT_EQ(heap.FreeBytes(), 0x10000u);
    EXPECT_EQ(heap.Check(), nullptr);
}

TEST(VramHeap, SizesRoundToTheGranule) {
    Region region(4096);
    VramHeap heap(64);
    heap.SetRegion(region.base(), 4096);
    EXPECT_EQ(heap.Allocate(64, 0), 0u);
    // 100 bytes take two granules of 64, so 128 are used and 3968 remain.
    const uintptr_t a = heap.Allocate(64, 100);
    EXPECT_EQ(a, region.base());
    EXPECT_EQ(heap.FreeBytes(), 4096u - 128);
    EXPECT_EQ(heap.Allocate(1, 4096), 0u);  // no block fits
    EXPECT_EQ(heap.Allocate(64, 4096 - 128), a + 128);
    EXPECT_EQ(heap.FreeBytes(), 0u);
}

TEST(VramHeap, EmptyUntilARegionIsSetAndSetRegionForgetsAllocations) {
    Region region(8192);
    VramHeap heap(64);
    EXPECT_EQ(heap.Allocate(64, 64), 0u);
    heap.SetRegion(0, 8192);
    heap.SetRegion(region.base(), 0);
    EXPECT_EQ(heap.Allocate(64, 64), 0u);
    heap.SetRegion(region.base(), 8192);
    EXPECT_NE(heap.Allocate(64, 4096), 0u);
    heap.SetRegion(region.base(), 8192);
    EXPECT_EQ(heap.FreeBytes(), 8192u);
    EXPECT_EQ(heap.Allocate(64, 8192), region.base());
}

TEST(VramHeap, DoubleFreeAndWrongSizesAreRefused) {
    Region region(8192);
    VramHeap heap(64);
    heap.SetRegion(region.base(), 8192);
    const uintptr_t a = heap.Allocate(64, 1024);
    const uintptr_t b = heap.Allocate(64, 1024);
    // This block stays allocated, so b's 1024 bytes cannot merge with the free tail and remain a
    // block of their own.
    heap.Allocate(64, 1024);
    heap.Free(b, 1024);
    const auto before = FreeBlocks(heap);
    const uint32_t freeBytes = heap.FreeBytes();
    heap.Free(b, 1024);                   // twice
    heap.Free(b + 960, 64);               // inside the freed block
    heap.Free(a, 2048);                   // wrong size: reaches into the freed block
    heap.Free(region.base() + 8192, 64);  // outside the region
    heap.Free(a + 1, 64);                 // not a block boundary
    EXPECT_EQ(heap.FreeBytes(), freeBytes);
    const auto after = FreeBlocks(heap);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].address, before[i].address);
        EXPECT_EQ(after[i].size, before[i].size);
    }
    EXPECT_EQ(heap.Check(), nullptr);
}

// Random allocations and frees against a model of the allocated intervals: every block is
// aligned and inside the region, none overlaps another, the free bytes add up, and freeing
// everything in any order coalesces back to one block.
TEST(VramHeap, RandomTrafficMatchesAnIntervalModel) {
    constexpr uint32_t kSize = 1 << 20;
    Region region(kSize);
    VramHeap heap(64);
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; ++round) {
        heap.SetRegion(region.base(), kSize);
        std::map<uintptr_t, uint32_t> live;  // address -> rounded size
        uint32_t used = 0;
        for (int step = 0; step < 3000; ++step) {
            if (live.empty() || rng() % 100 < 55) {
                // Alignments run from 1 to 8192, which is also the alignment of the region's base.
                const uint32_t alignment = 1u << (rng() % 14);
                const uint32_t size = 1 + rng() % (rng() % 4 == 0 ? 65536 : 2048);
                const uintptr_t at = heap.Allocate(alignment, size);
                // A full or fragmented heap may refuse. Nothing was allocated, so the model stays
                // as it is.
                if (at == 0) continue;
                const uint32_t rounded = (size + 63) & ~63u;
                ASSERT_EQ(at % std::max(alignment, 64u), 0u);
                ASSERT_GE(at, region.base());
                ASSERT_LE(at + rounded, region.base() + kSize);
                // The model's blocks are sorted and disjoint, so comparing with the neighbour on
                // each side rules out an overlap with any of them.
                auto next = live.lower_bound(at);
                if (next != live.end()) {
                    ASSERT_LE(at + rounded, next->first);
                }
                if (next != live.begin()) {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first + prev->second, at);
                }
                live[at] = rounded;
                used += rounded;
            } else {
                auto it = std::next(live.begin(), rng() % live.size());
                // Taking off 0 to 63 bytes stays within the last granule: 128 - 63 = 65 still
                // rounds up to 128. The smallest block is 64, so the size never reaches zero.
                heap.Free(it->first, it->second - static_cast<uint32_t>(rng() % 64));  // same granules
                used -= it->second;
                live.erase(it);
            }
            // Gaps left by alignment stay free, so the rounded sizes alone make up the difference.
            ASSERT_EQ(heap.FreeBytes(), kSize - used);
            ASSERT_EQ(heap.Check(), nullptr);
        }
        std::vector<std::pair<uintptr_t, uint32_t>> rest(live.begin(), live.end());
        std::shuffle(rest.begin(), rest.end(), rng);
        for (const auto& [at, size] : rest) heap.Free(at, size);
        const auto blocks = FreeBlocks(heap);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].address, region.base());
        EXPECT_EQ(blocks[0].size, kSize);
    }
}
