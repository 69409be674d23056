#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Heaparea.h"

TEST(DeviceWindow, ByteWrittenAtAddressReadsBackThroughAlias) {
    DeviceWindow::EnsureMapped();
    for (uintptr_t address : {DeviceWindow::kVramBase + 0x100, DeviceWindow::kHeapBase + 0x40}) {
        auto* plain = reinterpret_cast<volatile uint8_t*>(address);
        auto* alias = reinterpret_cast<volatile uint8_t*>(address | DeviceWindow::kUncachedAlias);
        *plain = 0x5A;
        EXPECT_EQ(*alias, 0x5A);
        *alias = 0xA5;
        EXPECT_EQ(*plain, 0xA5);
    }
}

TEST(DeviceWindow, HeapAreasLieInsideTheWindow) {
    void* main = nullptr;
    void* second = nullptr;
    uint32_t mainSize = 0, secondSize = 0;
    ASSERT_EQ(qorHuxHeapareaGetMainArea(&main, &mainSize), 0);
    ASSERT_EQ(qorHuxHeapareaGetSecondArea(&second, &secondSize), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(main), DeviceWindow::kHeapBase);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), DeviceWindow::kHeapBase + mainSize);
    EXPECT_TRUE(DeviceWindow::Contains(reinterpret_cast<uintptr_t>(second), secondSize));
    EXPECT_FALSE(DeviceWindow::Contains(reinterpret_cast<uintptr_t>(second), secondSize + 1));
    EXPECT_EQ(DeviceWindow::ToHost(0x0FFFFFF0u, 4), nullptr);
}

// Zero fills a range of the window with zeros, making no page for memory never written: the
// written pages read zero again and the untouched ones are still not resident. Outside the
// window it is a plain fill.
TEST(DeviceWindow, ZeroFillsWrittenPagesAndMakesNoOthers) {
    DeviceWindow::EnsureMapped();
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Pages near the end of the second heap area, which nothing else here writes.
    void* second = nullptr;
    uint32_t secondSize = 0;
    ASSERT_EQ(qorHuxHeapareaGetSecondArea(&second, &secondSize), 0);
    auto* base = static_cast<uint8_t*>(second) + secondSize - 8 * page;
    // Never written, also in a repeated run: the pages go back to the memory file as holes.
    ASSERT_EQ(::madvise(base, 8 * page, MADV_REMOVE), 0);
    const size_t written[] = {1, 4, 5};  // of pages 0-7; page 2's first half is outside the range
    for (size_t p : written) std::memset(base + p * page, 0x5A, page);
    std::memset(base + 2 * page, 0x5A, page);
    uint8_t* start = base + 2 * page + page / 2;  // mid-page 2 to mid-page 6
    const size_t length = 4 * page;
    DeviceWindow::Zero(start, length);

    std::vector<unsigned char> resident(8);
    ASSERT_EQ(::mincore(base, 8 * page, resident.data()), 0);
    for (size_t p : {0u, 3u, 6u, 7u}) EXPECT_FALSE(resident[p] & 1) << "page " << p;
    for (size_t i = 0; i < 8 * page; ++i) {
        const bool inside = base + i >= start && base + i < start + length;
        const bool wasWritten = i / page == 1 || i / page == 2 || i / page == 4 || i / page == 5;
        ASSERT_EQ(base[i], inside || !wasWritten ? 0 : 0x5A) << "byte " << i;
    }

    std::vector<uint8_t> plain(100, 0x77);
    DeviceWindow::Zero(plain.data() + 10, 80);
    EXPECT_EQ(plain[9], 0x77);
    EXPECT_EQ(plain[10], 0);
    EXPECT_EQ(plain[89], 0);
    EXPECT_EQ(plain[90], 0x77);
}
