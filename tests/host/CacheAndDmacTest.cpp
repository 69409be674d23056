/*
 * Copies 64 patterned bytes into the device window with the DMA call and compares them through the
 * uncached alias, which is the same address with the alias bits set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Dmac.h"
#include "huxhost/kernel/UtilService.h"

TEST(Dmac, CopiesIntoTheWindowAndTheAliasSeesIt) {
    DeviceWindow::EnsureMapped();
    alignas(16) unsigned char source[64];
    for (int i = 0; i < 64; ++i) source[i] = static_cast<unsigned char>(i * 3);
    auto* vram = reinterpret_cast<unsigned char*>(DeviceWindow::kVramBase + 0x1000);
    // Written back before the copy, so that a transfer reading memory rather than the cache finds
    // the new bytes.
    UtilService::WritebackDcacheRange(source, sizeof source);
    UtilService::InvalidateDcacheRange(vram, sizeof source);
    ASSERT_EQ(qorDmacMemcpy(vram, source, sizeof source), 0);
    auto* alias = reinterpret_cast<unsigned char*>(
        (DeviceWindow::kVramBase + 0x1000) | DeviceWindow::kUncachedAlias);
    EXPECT_EQ(std::memcmp(alias, source, sizeof source), 0);
    UtilService::WritebackAllDcache();
}
