// Vertical-blank sub-interrupt handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "huxhost/kernel/Interrupt.h"
#include "huxhost/kernel/KernelService.h"

namespace {

using InterruptService::kVblankInterrupt;

// Calls in the order they happened, shared by the handlers and cleared before each test.
std::vector<std::string> s_interruptCalls;
// Stays at -1 until CheckLock has run, so the test also notices a handler that was not called.
int s_lockDepth = -1;

// Logs "slot:argument". The argument must be a C string; where a test registers this handler with
// null, it leaves it disabled so that it does not run.
void Record(int slot, void* argument) {
    s_interruptCalls.push_back(std::to_string(slot) + ":" + static_cast<const char*>(argument));
}

void CheckLock(int, void*) {
    // The tick holds the interrupt lock, so a nested suspend finds depth 1.
    int state = KernelService::SuspendInterrupts();
    s_lockDepth = state;
    KernelService::ResumeInterrupts(state);
}

// Logs before releasing, so a second call would leave a second entry.
void ReleaseSelf(int slot, void*) {
    s_interruptCalls.push_back("release " + std::to_string(slot));
    InterruptService::ReleaseSubIntrHandler(kVblankInterrupt, slot);
}

// The handler table outlives a test, so TearDown releases each slot; for an empty slot that
// returns an error, which is ignored.
class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override { s_interruptCalls.clear(); }
    void TearDown() override {
        for (int slot = 0; slot < InterruptService::kSubIntrSlots; ++slot)
            InterruptService::ReleaseSubIntrHandler(kVblankInterrupt, slot);
    }
};

// Slot 1 is registered and enabled before slot 0, so the logged order can only come from the slot
// numbers.
TEST_F(InterruptTest, EnabledHandlersRunOncePerTickInSlotOrderUntilReleased) {
    char zero[] = "zero", one[] = "one";
    ASSERT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 1, Record, one), 0);
    ASSERT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 0, Record, zero), 0);
    InterruptService::TickVblank();
    EXPECT_TRUE(s_interruptCalls.empty());  // registered, not enabled

    ASSERT_EQ(InterruptService::EnableSubIntr(kVblankInterrupt, 1), 0);
    ASSERT_EQ(InterruptService::EnableSubIntr(kVblankInterrupt, 0), 0);
    InterruptService::TickVblank();
    InterruptService::TickVblank();
    EXPECT_EQ(s_interruptCalls, (std::vector<std::string>{"0:zero", "1:one", "0:zero", "1:one"}));

    s_interruptCalls.clear();
    ASSERT_EQ(InterruptService::ReleaseSubIntrHandler(kVblankInterrupt, 0), 0);
    InterruptService::TickVblank();
    EXPECT_EQ(s_interruptCalls, (std::vector<std::string>{"1:one"}));
}

// Slot 2 is empty at first, so enabling and releasing it finds nothing. Once it is registered, a
// second registration is turned away instead of replacing the handler.
TEST_F(InterruptTest, BadRequestsAreRefused) {
    EXPECT_EQ(InterruptService::RegisterSubIntrHandler(29, 0, Record, nullptr), HostError::kBadArgument);
    EXPECT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 16, Record, nullptr), HostError::kBadArgument);
    EXPECT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 0, nullptr, nullptr), HostError::kBadArgument);
    EXPECT_EQ(InterruptService::EnableSubIntr(kVblankInterrupt, 2), HostError::kNotFound);
    EXPECT_EQ(InterruptService::ReleaseSubIntrHandler(kVblankInterrupt, 2), HostError::kNotFound);
    ASSERT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 2, Record, nullptr), 0);
    EXPECT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 2, Record, nullptr), HostError::kNotAvailable);
}

// The second tick proves the release: slot 1 logs once although two ticks ran. Slot 0 hands back
// the state it got from the suspend, which leaves the tick's own lock in force.
TEST_F(InterruptTest, HandlersRunUnderTheInterruptLockAndMayReleaseThemselves) {
    ASSERT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 0, CheckLock, nullptr), 0);
    ASSERT_EQ(InterruptService::RegisterSubIntrHandler(kVblankInterrupt, 1, ReleaseSelf, nullptr), 0);
    InterruptService::EnableSubIntr(kVblankInterrupt, 0);
    InterruptService::EnableSubIntr(kVblankInterrupt, 1);
    InterruptService::TickVblank();
    InterruptService::TickVblank();
    EXPECT_EQ(s_lockDepth, 1);
    EXPECT_EQ(s_interruptCalls, (std::vector<std::string>{"release 1"}));
}

}  // namespace
