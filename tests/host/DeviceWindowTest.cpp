#include <gtest/gtest.h>

#include <cstdint>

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
