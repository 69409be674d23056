// The display stand-in: frame buffers latched at vertical blank and the blank wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/kernel/Interrupt.h"

namespace {

void* Vram(uintptr_t offset) { return reinterpret_cast<void*>(DeviceWindow::kVramBase + offset); }

class DisplayTest : public ::testing::Test {
protected:
    // Clears the frame buffer left by an earlier test; the refusal test relies on it when it
    // expects address 0 at its end.
    void SetUp() override {
        DeviceWindow::EnsureMapped();
        DisplayControl::Reset();
    }
};

TEST_F(DisplayTest, NextFrameBufferWaitsForTheBlankAndImmediateOneShowsAtOnce) {
    // Counters are compared with a value read first, so the test does not depend on where they
    // start.
    const uint64_t shown = DisplayControl::GetState().buffersShown;
    ASSERT_EQ(qorDisplaySetFrameBuf(Vram(0), 512, 3, kDisplaySyncNextFrame), 0);
    void* address = nullptr;
    int width = -1, format = -1;
    // The immediate query reports the buffer on display, still none, while the next-frame query
    // reports the one waiting for the blank.
    qorDisplayGetFrameBuf(&address, &width, &format, kDisplaySyncImmediate);
    EXPECT_EQ(address, nullptr);
    qorDisplayGetFrameBuf(&address, &width, &format, kDisplaySyncNextFrame);
    EXPECT_EQ(address, Vram(0));
    EXPECT_EQ(width, 512);
    EXPECT_EQ(format, 3);

    uint64_t count = DisplayControl::GetState().vblankCount;
    // This blank moves the waiting buffer to the display: the pending mark clears and the shown
    // count rises by one.
    InterruptService::TickVblank();
    DisplayControl::State state = DisplayControl::GetState();
    EXPECT_EQ(state.vblankCount, count + 1);
    EXPECT_EQ(state.frameBuffer, DeviceWindow::kVramBase);
    EXPECT_FALSE(state.pending);
    EXPECT_EQ(state.buffersShown, shown + 1);
    InterruptService::TickVblank();  // nothing new to show
    EXPECT_EQ(DisplayControl::GetState().buffersShown, shown + 1);

    // Through the uncached alias, shown at once.
    void* alias = reinterpret_cast<void*>((DeviceWindow::kVramBase + 0x88000) | DeviceWindow::kUncachedAlias);
    ASSERT_EQ(qorDisplaySetFrameBuf(alias, 512, 1, kDisplaySyncImmediate), 0);
    qorDisplayGetFrameBuf(&address, nullptr, nullptr, kDisplaySyncImmediate);
    // The address comes back without the alias bit, and the shown count rises with no tick in
    // between.
    EXPECT_EQ(address, Vram(0x88000));
    EXPECT_EQ(DisplayControl::GetState().buffersShown, shown + 2);

    // A null buffer is accepted even with width 0, and leaves the display with no frame buffer.
    ASSERT_EQ(qorDisplaySetFrameBuf(nullptr, 0, 0, kDisplaySyncImmediate), 0);
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, 0u);
}

TEST_F(DisplayTest, FrameBuffersOutsideVramOrWithBadFieldsAreRefused) {
    const uint32_t vramEnd = DeviceWindow::kVramBase + DeviceWindow::kVramMaxSize;
    EXPECT_EQ(qorDisplaySetFrameBuf(Vram(0), 512, 4, 0), HostError::kBadArgument);
    EXPECT_EQ(qorDisplaySetFrameBuf(Vram(0), 256, 3, 0), HostError::kBadArgument);  // narrower than the display
    EXPECT_EQ(qorDisplaySetFrameBuf(Vram(0), 512, 3, 2), HostError::kBadArgument);
    // The start lies inside VRAM, but only 0x1000 = 4096 bytes remain, far too few for 272 rows of
    // 512 pixels. The whole buffer has to fit, not just its first byte.
    EXPECT_EQ(qorDisplaySetFrameBuf(reinterpret_cast<void*>(uintptr_t{vramEnd - 0x1000}), 512, 3, 0),
              HostError::kBadArgument);
    EXPECT_EQ(qorDisplaySetFrameBuf(reinterpret_cast<void*>(DeviceWindow::kHeapBase), 512, 3, 0),
              HostError::kBadArgument);
    EXPECT_EQ(qorDisplaySetMode(0, 0, 272), HostError::kBadArgument);
    EXPECT_EQ(qorDisplaySetResumeMode(2), HostError::kBadArgument);
    EXPECT_EQ(qorDisplaySetResumeMode(1), 0);
    EXPECT_EQ(DisplayControl::GetState().resumeMode, 1);
    // None of the refused calls may have changed the display, so the address is still 0 from the
    // reset.
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, 0u);
}

TEST_F(DisplayTest, WaitForVblankReturnsAfterTheNextTick) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        qorDisplayWaitVblankStart();
        returned = true;
    });
    // Tick until the waiter has seen one blank; it cannot return before a tick.
    EXPECT_FALSE(returned);
    // Ticks repeat because the first ones may pass before the waiter has begun to wait; a single
    // tick could leave it blocked for good.
    while (!returned) {
        InterruptService::TickVblank();
        std::this_thread::yield();
    }
    waiter.join();
}

TEST_F(DisplayTest, VblankClockTicksOnItsThreadUntilStopped) {
    InterruptService::StartVblankClock();
    InterruptService::StartVblankClock();  // already running
    uint64_t before = DisplayControl::GetState().vblankCount;
    qorDisplayWaitVblankStart();
    qorDisplayWaitVblankStart();
    // Each wait needs a blank of its own, so two waits add at least two. The clock may tick again
    // before the count is read, hence no exact comparison.
    EXPECT_GE(DisplayControl::GetState().vblankCount, before + 2);
    InterruptService::StopVblankClock();
    InterruptService::StopVblankClock();
    uint64_t stopped = DisplayControl::GetState().vblankCount;
    InterruptService::TickVblank();
    // An exact count is possible now: with the clock stopped, only the manual tick adds to it.
    // This also shows that the second start left no extra clock running.
    EXPECT_EQ(DisplayControl::GetState().vblankCount, stopped + 1);
}

}  // namespace
