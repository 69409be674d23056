/*
 * Checks how a pool turns a raw memory area into a heap with aligned blocks, what it does when the
 * area is too small for one, and how pools are found by name. Each test owns its memory through a
 * small holder declared before the pools, so the memory outlives them.
 */
#include <gtest/gtest.h>

#include "hux/Heap.h"
#include "hux/MemoryPool.h"

namespace {

// Owns one 64-byte aligned block, so offsets from it have known alignment.
struct Area {
    explicit Area(uint32_t size) : block(static_cast<uint8_t*>(qorHuxMemalign(64, size))) {}
    ~Area() { qorHuxFree(block); }
    uint8_t* block;
};

}  // namespace

TEST(MemoryPool, AreaIsAlignedTo16AndBlocksToAtLeast16) {
    Area area(64 * 1024);
    // The start rounds up from offset 8 to 16, and the 8 bytes skipped come off the size; the end
    // stays put.
    MemoryPool pool(area.block + 8, 32 * 1024, "Text");
    EXPECT_EQ(pool.Base(), area.block + 16);
    EXPECT_EQ(pool.Size(), 32u * 1024 - 8);
    EXPECT_STREQ(pool.Name(), "Text");
    ASSERT_NE(pool.GetHeap(), nullptr);
    const uint32_t freeBefore = pool.GetFreeSize();
    void* block = pool.Allocate(4, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_GE(static_cast<uint8_t*>(block), area.block + 16);
    EXPECT_LT(pool.GetFreeSize(), freeBefore);
    void* aligned = pool.Allocate(256, 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    EXPECT_EQ(pool.BlockCount(), 2);
    pool.Free(block);
    pool.Free(aligned);
    EXPECT_EQ(pool.BlockCount(), 0);
}

// A pool without a heap still answers calls: allocation gives null, and a free leaves the count at
// 0.
TEST(MemoryPool, WithoutAHeapNothingIsAllocated) {
    Area area(1024);
    MemoryPool pool(area.block + 1, 1000, nullptr);  // below what a heap accepts
    EXPECT_EQ(pool.GetHeap(), nullptr);
    EXPECT_EQ(pool.Name(), nullptr);
    EXPECT_EQ(pool.Allocate(16, 16), nullptr);
    pool.Free(area.block);  // ignored
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.GetFreeSize(), 0u);
}

TEST(MemoryPool, FindByNameFindsTheEarliestPool) {
    Area a(8192), b(8192);
    EXPECT_EQ(MemoryPool::FindByName("framework"), nullptr);
    auto* first = new MemoryPool(a.block, 8192, "framework");
    auto* second = new MemoryPool(b.block, 8192, "framework");
    EXPECT_EQ(MemoryPool::FindByName("framework"), first);
    // Deleting the first pool unlists it, so the lookup moves on to the later one.
    delete first;
    EXPECT_EQ(MemoryPool::FindByName("framework"), second);
    delete second;
    EXPECT_EQ(MemoryPool::FindByName("framework"), nullptr);
    EXPECT_EQ(MemoryPool::FindByName(nullptr), nullptr);
}
