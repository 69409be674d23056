// Frame buffers, the display and the buffer swap.
#include <string>
#include <vector>

#include "GuTestFixture.h"
#include "graphics/Gu.h"
#include "huxhost/kernel/Interrupt.h"

using namespace gutest;

namespace {

// The callbacks below append one line of text per call here, so a test can compare order and
// arguments in a single check. It outlives each test, so the fixture empties it.
std::vector<std::string> s_displayCalls;

void BeforeSwap() { s_displayCalls.push_back("before"); }
void AfterSwap() {
    // Reading the display inside the callback records what is shown at that moment; subtracting
    // the base leaves the buffer's offset in video memory.
    DisplayControl::State state = DisplayControl::GetState();
    s_displayCalls.push_back("after shows " + std::to_string(state.frameBuffer - DeviceWindow::kVramBase));
}
void DisplayMode(int format, int width, int height) {
    s_displayCalls.push_back("mode " + std::to_string(format) + " " + std::to_string(width) + "x" + std::to_string(height));
}
void DrawBuffer(int format, uint32_t buffer, int width) {
    s_displayCalls.push_back("draw " + std::to_string(format) + " " + std::to_string(buffer) + " " + std::to_string(width));
}

class GuDisplayTest : public GuTest {
protected:
    void SetUp() override {
        GuTest::SetUp();
        s_displayCalls.clear();
        // Every test starts by drawing to offset 0 in format 3, rows 512 wide. The tests put the
        // display buffer at 0x88000, which is 512 x 272 x 4 bytes, directly after it.
        qorGuDrawBuffer(3, 0, 512);
    }
};

TEST_F(GuDisplayTest, SwapWithTheDisplayOffWritesNothingAndLeavesTheDisplay) {
    EXPECT_EQ(qorGuDispBuffer(480, 272, 0x88000, 512), 1);
    uint32_t* list = ListBuffer(3);
    ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);
    uint32_t* from = Cursor();
    // The swap returns the new draw buffer's offset. The two buffers still trade places with the
    // display off, so the second swap returns 0.
    EXPECT_EQ(qorGuSwapBuffers(), 0x88000u);
    EXPECT_EQ(Cursor(), from);
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, 0u);
    EXPECT_EQ(qorGuSwapBuffers(), 0u);
    qorGuFinish();
}

TEST_F(GuDisplayTest, DisplayOnShowsTheDisplayBufferAtTheNextBlankAndSwapShowsTheOldDrawBuffer) {
    EXPECT_EQ(qorGuDispBuffer(480, 272, 0x88000, 512), 1);
    EXPECT_EQ(qorGuDisplay(1), 0);
    DisplayControl::State state = DisplayControl::GetState();
    // Turning the display on only queues the buffer; it is shown once the vblank tick has run.
    EXPECT_TRUE(state.pending);
    EXPECT_EQ(state.frameBuffer, 0u);
    InterruptService::TickVblank();
    state = DisplayControl::GetState();
    EXPECT_EQ(state.frameBuffer, DeviceWindow::kVramBase + 0x88000);
    EXPECT_EQ(state.bufferWidth, 512);
    EXPECT_EQ(state.pixelFormat, 3);

    EXPECT_EQ(qorGuSwapBuffers(), 0x88000u);
    state = DisplayControl::GetState();
    EXPECT_FALSE(state.pending);  // the swap shows at once
    EXPECT_EQ(state.frameBuffer, DeviceWindow::kVramBase);

    EXPECT_EQ(qorGuDisplay(0), 1);
    InterruptService::TickVblank();
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, 0u);
}

TEST_F(GuDisplayTest, DispBufferReturnsTheDisplayResultWhenOn) {
    qorGuDisplay(1);
    EXPECT_EQ(qorGuDispBuffer(480, 272, 0x88000, 512), 0);
    // A buffer narrower than the display is refused by the display.
    EXPECT_LT(qorGuDispBuffer(480, 272, 0x88000, 64), 0);
    EXPECT_EQ(DisplayControl::GetState().width, 480);
}

TEST_F(GuDisplayTest, DisplayCallbacksRunInOrder) {
    qorGuDispBuffer(480, 272, 0x88000, 512);
    qorGuSetDisplayCallbacks(BeforeSwap, AfterSwap, DisplayMode, DrawBuffer);
    // Registering the callbacks reports the current state at once. The mode's format 3 comes from
    // the draw buffer, as qorGuDispBuffer takes none.
    EXPECT_EQ(s_displayCalls, (std::vector<std::string>{"mode 3 480x272", "draw 3 0 512"}));
    qorGuDisplay(1);
    InterruptService::TickVblank();
    s_displayCalls.clear();
    qorGuSwapBuffers();
    // The old draw buffer, offset 0, is already showing when the second callback runs. The new one
    // follows: 557056 is 0x88000.
    EXPECT_EQ(s_displayCalls, (std::vector<std::string>{"before", "after shows 0", "draw 3 557056 512"}));

    s_displayCalls.clear();
    qorGuDispBuffer(240, 136, 0x88000, 512);
    uint32_t* list = ListBuffer(3);
    ASSERT_EQ(qorGuStart(kGuContextSend, list, kListBytes), 0);
    qorGuDrawBufferList(1, 0x44000, 256);
    qorGuFinish();
    // Changing the display size reports only a mode, and the list variant reports only a draw
    // buffer: 278528 is 0x44000.
    EXPECT_EQ(s_displayCalls, (std::vector<std::string>{"mode 3 240x136", "draw 1 278528 256"}));
    qorGuSetDisplayCallbacks(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
