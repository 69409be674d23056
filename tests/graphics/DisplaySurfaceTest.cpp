/*
 * Checks how display surfaces swap their buffers at a vertical blank that the tests tick by hand.
 * Flip blocks its caller, so it runs on a second thread. With a registered handler, the test waits
 * until that thread is parked on the surface's event flag and only then ticks; without one, it
 * keeps ticking until the flip returns. Results are read back from the surface, the display state,
 * the bridge state and the traced engine registers. Handler slots outlive a single surface, so a
 * test that takes one must free it before the next surface needs it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "graphics/SurfaceFixture.h"
#include "graphics/SurfaceLayout.h"
#include "hux/DisplaySurface.h"
#include "graphics/Gum.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/kernel/Interrupt.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/TzoBridge.h"

using namespace SurfaceResult;

namespace {

// Runs a flip on its own thread while the test ticks the vertical blank by hand.
class FlipThread {
public:
    explicit FlipThread(Surface* surface)
        : m_thread([this, surface] {
              // The result is stored before the done flag, so a reader that sees Done() return
              // true also sees the final result.
              m_result = surface->Flip();
              m_done = true;
          }) {}
    // Destroying a std::thread that is still joinable terminates the program. Joining here also
    // lets a plain block scope wait for the flip to finish.
    ~FlipThread() { Join(); }
    void Join() {
        // After an explicit Join the destructor joins again; the check makes that second call do
        // nothing.
        if (m_thread.joinable()) m_thread.join();
    }
    bool Done() const { return m_done; }
    // Reads 0 until the flip has returned, so join first when 0 would be a meaningful answer.
    int Result() const { return m_result; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_result{0};
    // Declared last because members are initialised in declaration order: the thread starts at
    // once and writes m_result and m_done, which must exist by then.
    std::thread m_thread;
};

// Ticks the vertical blank by hand until the flip has returned (the fallback waits for a blank).
void TickUntilDone(FlipThread& flip) {
    // At least 250 microseconds pass per round, so 40000 rounds keep the blank ticking for 10
    // seconds or more. The sleep gives the flip thread time to reach its wait between two ticks.
    for (int i = 0; i < 40000 && !flip.Done(); ++i) {
        InterruptService::TickVblank();
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    flip.Join();
}

// Ticks until the flip thread is waiting on the surface's event flag.
void WaitUntilWaiting(int eventFlag) {
    // Polls the number of waiters instead of sleeping for a fixed time, since only a parked thread
    // proves that the next tick will meet a waiting flip. The limit is 20000 times 500
    // microseconds, at least 10 seconds.
    for (int i = 0; i < 20000 && HostControl::WaitingThreads(eventFlag) < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_EQ(HostControl::WaitingThreads(eventFlag), 1);
}

}  // namespace

class DisplaySurfaceTest : public SurfaceFixture {
protected:
    // The display and bridge states are reached through static calls and would carry over from the
    // previous test, so both are reset once the base fixture is up.
    void SetUp() override {
        SurfaceFixture::SetUp();
        DisplayControl::Reset();
        TzoBridgeControl::Reset();
    }
};

TEST_F(DisplaySurfaceTest, TwoBuffersSwapAtTheVerticalBlank) {
    SurfaceRef screen(new QorVblankSync(480, 272, 3, 2, 0));
    auto* sync = static_cast<QorVblankSync*>(screen.Get());
    ASSERT_NE(screen->VramCopy(), nullptr);
    EXPECT_EQ(screen->GetBufferIndex(Surface::kDisplay), 0);
    EXPECT_EQ(screen->GetBufferIndex(Surface::kDraw), 1);
    EXPECT_GT(sync->EventFlag(), 0);
    EXPECT_TRUE(sync->HandlerRegistered());
    EXPECT_EQ(static_cast<const uint8_t*>(screen->VramCopy())[1000], 0);

    qorGuDisplay(1);
    ASSERT_EQ(screen->Activate(), kOk);
    StartList();
    ASSERT_EQ(screen->BindRenderTarget(), kOk);
    FinishList();
    EXPECT_EQ(SurfaceModule::Get().currentDisplay, screen.Get());
    // The tick comes before the check because the frame buffer address is expected in the display
    // state after a blank.
    InterruptService::TickVblank();
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, reinterpret_cast<uintptr_t>(screen->GetBuffer(0)));

    FlipThread flip(screen.Get());
    // Must come before the tick: otherwise the blank could pass before the flip thread has started
    // to wait.
    WaitUntilWaiting(sync->EventFlag());
    EXPECT_FALSE(flip.Done());
    InterruptService::TickVblank();
    flip.Join();
    EXPECT_EQ(flip.Result(), 1);  // the handler swapped
    EXPECT_EQ(screen->GetBufferIndex(Surface::kDisplay), 1);
    EXPECT_EQ(screen->GetBufferIndex(Surface::kDraw), 0);
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, reinterpret_cast<uintptr_t>(screen->GetBuffer(1)));
    uint32_t pattern = 0;
    // Serves only to copy the flag's current bits into pattern; the poll's own return value does
    // not matter here.
    ThreadService::PollEventFlag(sync->EventFlag(), 0xFFFFFFFF, ThreadService::kEventWaitAnd, &pattern);
    EXPECT_EQ(pattern, 0u) << "the woken thread clears the pattern";
}

TEST_F(DisplaySurfaceTest, OneBufferAndTheEmptyDisplaySurface) {
    // With a single buffer, drawing and display share index 0, and advancing wraps back to it. The
    // depth flag gives the surface a separate depth surface.
    SurfaceRef one(new QorVblankSync(480, 272, 3, 1, SurfaceFormat::kDepth));
    EXPECT_EQ(one->GetBufferIndex(Surface::kDraw), 0);
    one->AdvanceBuffers();
    EXPECT_EQ(one->GetBufferIndex(Surface::kDisplay), 0);
    ASSERT_NE(one->DepthSurface().Get(), nullptr);
    EXPECT_EQ(one->DepthSurface()->Format(), SurfaceFormat::kDepth);
    one = SurfaceRef();  // releases slot 0 for the next surface

    SurfaceRef empty(new QorVblankSync());
    EXPECT_EQ(empty->VramCopy(), nullptr);
    EXPECT_EQ(empty->Activate(), kNoStorage);
    FlipThread flip(empty.Get());  // waits for a blank itself (no handler), swaps nothing
    TickUntilDone(flip);
    EXPECT_EQ(flip.Result(), 0);
}

TEST_F(DisplaySurfaceTest, WithoutAHandlerTheCallingThreadSwaps) {
    // Slot 0 taken: the registration fails and the surface falls back.
    static int calls = 0;
    ASSERT_EQ(qorHuxSetVblankHandler(0, [](int, void*) { ++calls; }, nullptr), 0);
    {
        SurfaceRef screen(new QorVblankSync(480, 272, 3, 2, 0));
        auto* sync = static_cast<QorVblankSync*>(screen.Get());
        EXPECT_FALSE(sync->HandlerRegistered());
        qorGuDisplay(1);
        screen->Activate();
        StartList();
        screen->BindRenderTarget();
        FinishList();
        FlipThread flip(screen.Get());
        TickUntilDone(flip);
        EXPECT_EQ(screen->GetBufferIndex(Surface::kDisplay), 1);
        // Without a handler the result is the VRAM offset of buffer 0, the one on display before
        // the swap, and not the 1 that a handler swap returns.
        EXPECT_EQ(static_cast<uint32_t>(flip.Result()), SurfacePlatform::VramOffset(screen->GetBuffer(0)));
    }
    // Frees slot 0 after the surface is gone; left taken, it would push the surfaces of later
    // tests onto the fallback path.
    qorHuxSetVblankHandler(0, nullptr, nullptr);
}

TEST_F(DisplaySurfaceTest, InterlacedFlipShowsAFrameOverTwoFieldSteps) {
    SurfaceRef tv(new InterlacedDisplaySurface(720, 503, 3, 2, 0));
    auto* field = static_cast<InterlacedDisplaySurface*>(tv.Get());
    ASSERT_NE(tv->VramCopy(), nullptr);
    // The second field starts 263 rows in: 252, the larger half of 503, plus 11. The 480-line
    // surface in the next test fits the same sum, 240 + 11 = 251.
    EXPECT_EQ(field->FieldOffset(), 263u * 3072);
    EXPECT_EQ(TzoBridgeControl::GetState().fieldHeight, 251);
    qorGuDisplay(1);
    tv->Activate();
    StartList();
    tv->BindRenderTarget();
    FinishList();
    InterruptService::TickVblank();

    // Taken before the flips, while buffer 1 is still the draw buffer, as the reference for both
    // register checks below.
    const uint32_t draw = SurfacePlatform::VramOffset(tv->GetBuffer(1));
    // The list is open around the flip because the flip writes the new draw address into it; the
    // register changes once FinishList has run the list.
    StartList();
    {
        // Leaving this block joins the flip, so the step state below is read only after Flip has
        // returned.
        FlipThread flip(tv.Get());  // first step: the draw buffer moves to the second field
        WaitUntilWaiting(field->EventFlag());
        InterruptService::TickVblank();
    }
    EXPECT_TRUE(field->SecondStep());
    EXPECT_EQ(tv->GetBufferIndex(Surface::kDisplay), 0);
    FinishList();
    // A command word carries 24 bits of argument, so the expected address is cut to the same
    // width.
    EXPECT_EQ(GeTrace::Register(0x9C), (draw + 263u * 3072) & 0xFFFFFF);

    TzoBridgeControl::SetFieldSwapAnswer(1);  // the bridge holds the second step back
    StartList();
    FlipThread flip(tv.Get());
    WaitUntilWaiting(field->EventFlag());
    // Three blanks pass while the bridge answers 1 and the flip must stay blocked. Once the answer
    // is 0, a single tick releases it.
    for (int i = 0; i < 3; ++i) InterruptService::TickVblank();
    EXPECT_FALSE(flip.Done());
    TzoBridgeControl::SetFieldSwapAnswer(0);
    InterruptService::TickVblank();
    flip.Join();
    FinishList();
    EXPECT_FALSE(field->SecondStep());
    EXPECT_EQ(tv->GetBufferIndex(Surface::kDisplay), 1);
    // The field offset is gone again: the register holds the start of buffer 1, which is now also
    // the buffer on display.
    EXPECT_EQ(GeTrace::Register(0x9C), draw & 0xFFFFFF);
    EXPECT_EQ(DisplayControl::GetState().frameBuffer, reinterpret_cast<uintptr_t>(tv->GetBuffer(1)));
}

TEST_F(DisplaySurfaceTest, InterlacedFieldOffsetIsWholeRowsAndTheDestructorReleasesOnce) {
    {
        SurfaceRef tv(new InterlacedDisplaySurface(720, 480, 3, 2, 0));
        EXPECT_EQ(static_cast<InterlacedDisplaySurface*>(tv.Get())->FieldOffset(), 251u * 3072);
    }
    // The block's end dropped the last reference, and the destructor is expected to set the
    // bridge's field height to -1.
    EXPECT_EQ(TzoBridgeControl::GetState().fieldHeight, -1);
    // Both slots and the event flag are free again: a new surface registers in both.
    SurfaceRef again(new InterlacedDisplaySurface(720, 480, 3, 2, 0));
    EXPECT_TRUE(static_cast<QorVblankSync*>(again.Get())->HandlerRegistered());
}
