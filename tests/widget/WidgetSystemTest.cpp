// The widget system's frame on the engine trace: sub-frames, the render pass, cover masks,
// suspension and presentation, focus and active scenes, and collection of destroyed widgets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "graphics/Gu.h"
#include "hux/Gu.h"
#include "hux/RenderParam.h"
#include "hux/Surface.h"
#include "hux/TextBlink.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhEventQueue.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

namespace {

constexpr uint32_t kCmdClearMode = 0xD3;

// Stands in for the display surface: counts the frame protocol instead of waiting for blanks.
class CountingSurface : public Surface {
public:
    CountingSurface() : Surface(4, 4, 3, 0, false, 1, s_pixels, 16) {}
    int Flip() override { return ++flips; }
    int BeginFrame() override { return ++begins; }
    int EndFrame() override { return ++ends; }
    int flips = 0, begins = 0, ends = 0;
    static uint32_t s_pixels[16];
};
uint32_t CountingSurface::s_pixels[16];

// The clear draws of the trace: the clear-mode flags of each.
std::vector<uint32_t> ClearFlags() {
    std::vector<uint32_t> flags;
    for (const GeTrace::Draw& draw : GeTrace::Draws()) {
        const uint32_t mode = draw.Register(kCmdClearMode);
        if (mode & 1) flags.push_back(mode >> 8 & 7);
    }
    return flags;
}

// Shutdown waits for a vertical blank: tick them by hand until it has returned.
void Stop() {
    std::atomic<bool> done{false};
    std::thread ticker([&done] {
        while (!done) {
            InterruptService::TickVblank();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    qorHuxPhiTerm();
    done = true;
    ticker.join();
}

class WidgetSystemTest : public ::testing::Test {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override {
        Stop();
        std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).store(0);
        EXPECT_EQ(Probe::s_live, 0);
        EXPECT_EQ(PhSystem::GetRootWidget(), nullptr);
        EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
        EXPECT_EQ(PhSystem::GetSnapshotCount(), 0);
    }

    void Start(int mode) {
        DeviceWindow::EnsureMapped();
        qorHuxSetVramRegion(DeviceWindow::kVramBase, 4 * 1024 * 1024);
        GeTrace::ResetEngine();
        DisplayControl::Reset();
        ASSERT_TRUE(qorHuxPhiInit(mode, 0x10000, 0x80000, 50));
        m_surface = new CountingSurface;
        *qorHuxPhiGetMainSurface() = SurfaceRef(m_surface);
        GeTrace::Clear();
    }

    // One host frame of count sub-frames, presented.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) qorHuxPhiUpdate(i, count, 1.0f);
        qorHuxPhiPresent(0.0f);
    }

    // A scene that counts its renders (its 0x80006 callback).
    PhScene* CountedScene(int* renders, uint32_t layer = 1, uint32_t cover = 0) {
        auto* scene = new PhScene;
        scene->m_layerMask = layer;
        scene->m_coverMask = cover;
        m_board.Set(scene, 0x80006, [renders](PhHandler*, PhEvent*) { ++*renders; });
        return scene;
    }

    CountingSurface* m_surface = nullptr;
    ListenerBoard m_board;
};

int CountCalls(PhHandler*, AnimValue*, uint32_t, void* user) { return ++*static_cast<int*>(user); }

}  // namespace

TEST_F(WidgetSystemTest, SubFramesAdvanceEachTimeButRenderOnceIntoOneList) {
    int renders = 0, animated = 0;
    PhScene* scene = CountedScene(&renders);
    Frame();  // the scene joins the snapshot at the end of this frame
    EXPECT_EQ(renders, 0);
    scene->StartAnimation(0x1000001, AnimType::kLinear, CountCalls, &animated, 1000.0f, 0.0f);
    scene->SetCaptureMask(0x10, 0, 50.0f);  // three updates of the plane clear it
    GeTrace::Clear();
    const int begins = m_surface->begins;
    qorHuxPhiUpdate(0, 3, 1.0f);
    qorHuxPhiUpdate(1, 3, 1.0f);
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(scene->CaptureMask(), 0x10u);
    qorHuxPhiUpdate(2, 3, 1.0f);
    EXPECT_EQ(animated, 3);
    EXPECT_EQ(scene->CaptureMask(), 0u);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(m_surface->begins - begins, 1);
    const auto draws = GeTrace::Draws();
    ASSERT_FALSE(draws.empty());
    for (const auto& draw : draws) EXPECT_EQ(draw.listId, draws[0].listId);
    EXPECT_EQ(ClearFlags(), std::vector<uint32_t>{3});
    scene->Destroy();
    Frame();
}

TEST_F(WidgetSystemTest, ClearFlagsSelectTheClearCallsAndTheStencilCountsFrames) {
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> clears;
    } cases[] = {{7, {3}}, {5, {1, 2}}, {1, {1}}, {4, {2}}, {0, {}}};
    for (const Case& c : cases) {
        qorHuxPhiSetClearFlags(c.flags);
        GeTrace::Clear();
        Frame();
        EXPECT_EQ(ClearFlags(), c.clears) << c.flags;
    }
    // The stencil clear value is the frame counter after its increment: after 256 more
    // frames it is back where it was.
    qorHuxPhiSetClearFlags(7);
    auto stencilOfNextFrame = [this] {
        GeTrace::Clear();
        Frame();
        const auto draws = GeTrace::Draws();
        EXPECT_FALSE(draws.empty());
        uint32_t colour = 0;
        if (!draws.empty()) std::memcpy(&colour, draws[0].vertices.data(), sizeof colour);
        return colour;
    };
    const uint32_t first = stencilOfNextFrame();
    const uint32_t second = stencilOfNextFrame();
    EXPECT_NE(first, second);
    for (int i = 0; i < 254; ++i) Frame();
    EXPECT_EQ(stencilOfNextFrame(), first);
}

TEST_F(WidgetSystemTest, LaterPlanesCoverEarlierOnesByMask) {
    struct Case {
        uint32_t firstLayer, secondCover;
        int firstRenders;
    } cases[] = {{1, 1, 0}, {1, 2, 1}, {6, 4, 0}, {1, 0, 1}};
    for (const Case& c : cases) {
        int first = 0, second = 0, order = 0, firstAt = 0, secondAt = 0;
        PhScene* a = CountedScene(&first, c.firstLayer);
        PhScene* b = CountedScene(&second, 1, c.secondCover);
        m_board.Set(a, 0x80006 | 0x100000, [&](PhHandler*, PhEvent*) { firstAt = ++order; });
        m_board.Set(b, 0x80006 | 0x100000, [&](PhHandler*, PhEvent*) { secondAt = ++order; });
        Frame();
        Frame();
        EXPECT_EQ(first, c.firstRenders) << c.firstLayer << "/" << c.secondCover;
        EXPECT_EQ(second, 1);  // the last plane is always drawn
        if (first > 0) {
            EXPECT_LT(firstAt, secondAt);
        }
        a->Destroy();
        b->Destroy();
        Frame();
    }
}

// Two sprites a scene draws from its render callback with nothing of its own set: the first
// shows the drawing state the render pass left, the second the frame's blend mode through the
// default render parameters (which follow it). Then the callback moves the global default away,
// as a draw object may.
void ProbeDraws() {
    auto* sprite = static_cast<int16_t*>(qorGuGetMemory(16));
    const int16_t corners[] = {0, 0, 0, 8, 8, 0};
    std::memcpy(sprite, corners, sizeof corners);
    constexpr int kSprites = 6;
    constexpr int kThrough16 = 0x800100;  // through mode, 16-bit positions
    qorGuDrawArray(kSprites, kThrough16, 2, nullptr, sprite);
    qorHuxGetDefaultRenderParam()->Apply();
    qorGuDrawArray(kSprites, kThrough16, 2, nullptr, sprite);
    qorHuxSetDefaultBlendMode(RenderBlend::kAdd);
}

TEST_F(WidgetSystemTest, TheRenderPassSetsTheDefaultDrawingStateAndTheFrameBlendMode) {
    auto* scene = new PhScene;
    m_board.Set(scene, PhSceneCallback::kRender, [](PhHandler*, PhEvent*) { ProbeDraws(); });
    Frame();  // the scene joins the planes drawn from the next frame on

    // Blend registers (function, fixed source, fixed destination) by frame blend mode.
    struct Blend {
        uint32_t function, sourceFix, destinationFix;
        bool operator==(const Blend&) const = default;
    };
    const auto blendOf = [](const GeTrace::Draw& d) {
        return Blend{d.Register(0xDF), d.Register(0xE0) & 0xFFFFFF, d.Register(0xE1) & 0xFFFFFF};
    };
    const Blend step6{0x032, 0, 0};  // add; source alpha; one minus source alpha
    struct Case {
        int frameMode;
        Blend followed;
    } cases[] = {
        {RenderBlend::kSubtract, {0x2A2, 0, 0xFFFFFF}},
        {RenderBlend::kAddScaled, {0x2A1, 0, 0xFFFFFF}},
        {RenderBlend::kSubtract, {0x2A2, 0, 0xFFFFFF}},
    };
    int previous = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameMode);
        EXPECT_EQ(previous, qorHuxPhiSetFrameBlendMode(c.frameMode));
        previous = c.frameMode;
        GeTrace::Clear();
        Frame();
        std::vector<GeTrace::Draw> sprites;
        for (const GeTrace::Draw& d : GeTrace::Draws()) {
            const bool clear = (d.Register(kCmdClearMode) & 1) != 0;
            if (d.command == 0x04 && d.primitive == 6 && !clear) sprites.push_back(d);
        }
        ASSERT_EQ(2u, sprites.size());
        const GeTrace::Draw& first = sprites[0];
        // Dithering, antialiasing, back-face culling, alpha, stencil and colour tests off.
        for (uint32_t command : {0x20u, 0x25u, 0x1Du, 0x22u, 0x24u, 0x27u}) {
            EXPECT_EQ(0u, first.Register(command)) << std::hex << command;
        }
        EXPECT_EQ(1u, first.Register(0x50));      // smooth shading
        EXPECT_EQ(1u, first.Register(0x1E));      // texture mapping on
        EXPECT_EQ(0x101u, first.Register(0xC6));  // linear minify and magnify
        EXPECT_EQ(0x100u, first.Register(0xC9));  // modulate, with alpha
        EXPECT_EQ(0x101u, first.Register(0xC7));  // clamp U and V
        EXPECT_EQ(0u, first.Register(0xC0));      // texture coordinates
        EXPECT_EQ(0x100u, first.Register(0xC1));  // light sources 0 and 1
        EXPECT_EQ(1u, first.Register(0x21));      // blending on
        EXPECT_EQ(step6, blendOf(first));
        // The default blend mode is the frame's again, whatever the last frame left.
        EXPECT_EQ(c.followed, blendOf(sprites[1]));
    }
    qorHuxPhiSetFrameBlendMode(9);
    scene->Destroy();
    Frame();
    qorHuxSetDefaultBlendMode(9);
}

TEST_F(WidgetSystemTest, SuspendedRenderDrawsNothingUnlessAMoviePlays) {
    int renders = 0;
    CountedScene(&renders);
    Frame();
    qorHuxPhiSuspendRender();
    EXPECT_TRUE(qorHuxPhiRenderFlags & PhRenderFlags::kSuspended);
    GeTrace::Clear();
    const int flips = m_surface->flips;
    Frame();
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(GeTrace::DrawCount(), 0u);
    EXPECT_EQ(m_surface->flips, flips + 1);  // Present still flips
    std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).store(1);
    Frame();
    EXPECT_EQ(renders, 1);
    std::atomic_ref<int32_t>(qorHuxPhiMoviePlayerCount).store(0);
    qorHuxPhiResumeRender();
    Frame();
    EXPECT_EQ(renders, 2);
}

TEST_F(WidgetSystemTest, ExternalDisplayModeSetsUpAtTheFirstRenderAndNeverClearsOrFlips) {
    Stop();
    Start(1);
    EXPECT_EQ(qorHuxPhiRenderFlags & 0x12, 0x12u);
    int renders = 0;
    CountedScene(&renders);
    Frame();
    EXPECT_EQ(qorHuxPhiRenderFlags & 0x12, 0x2u);
    Frame();
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(ClearFlags().empty());
    EXPECT_EQ(m_surface->flips, 0);
    EXPECT_EQ(m_surface->begins, 2);
}

TEST_F(WidgetSystemTest, ScenesMadeDuringAFrameWaitForTheNextRenderedFrame) {
    int early = 0, late = 0, heard = 0;
    CountedScene(&early);
    Frame();
    qorHuxPhiUpdate(0, 2, 1.0f);
    PhScene* scene = CountedScene(&late);
    m_board.Set(scene, 0x80005, [&](PhHandler*, PhEvent*) { ++heard; });
    scene->SetCaptureMask(0x10, 0, 16.0f);  // one update of the plane clears it
    qorHuxPhiPostBroadcastEvent(0x401, 0, 0);
    qorHuxPhiUpdate(1, 2, 1.0f);
    qorHuxPhiPresent(0.0f);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(scene->CaptureMask(), 0x10u);  // not updated
    qorHuxPhiPostBroadcastEvent(0x401, 0, 0);
    Frame();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(scene->CaptureMask(), 0u);
}

TEST_F(WidgetSystemTest, PlaneListOperationsAndTheirBounds) {
    PhScene* a = new PhScene;
    PhScene* b = new PhScene;
    EXPECT_EQ(PhSystem::GetPlaneCount(), 2);
    EXPECT_EQ(PhSystem::GetPlane(1), b);
    EXPECT_EQ(PhSystem::GetPlane(2), nullptr);
    EXPECT_EQ(PhSystem::GetPlane(-1), nullptr);
    EXPECT_EQ(PhSystem::InsertPlane(a, 3), 0);
    EXPECT_EQ(PhSystem::InsertPlane(a, -1), 0);
    EXPECT_EQ(PhSystem::InsertPlane(a, 2), 1);  // count appends
    EXPECT_EQ(PhSystem::RemovePlaneAt(3), 0);
    EXPECT_EQ(PhSystem::RemovePlaneAt(0), 1);
    EXPECT_EQ(PhSystem::GetPlane(0), b);
    EXPECT_EQ(PhSystem::RemovePlane(a), 1);
    EXPECT_EQ(PhSystem::RemovePlane(a), 0);
    PhSystem::AddPlane(a);
    // A new scene: layer 1, cover 0, the last plane, its own scene, under the root.
    EXPECT_EQ(a->m_layerMask, 1u);
    EXPECT_EQ(a->m_coverMask, 0u);
    EXPECT_EQ(a->Scene(), a);
    EXPECT_EQ(a->Parent(), PhSystem::GetRootWidget());
    EXPECT_EQ(a->GetCamera(0), nullptr);
    EXPECT_EQ(a->GetCamera(-1), nullptr);
    a->Destroy();
    b->Destroy();
    Frame();
    EXPECT_EQ(PhSystem::GetPlaneCount(), 0);
}

TEST_F(WidgetSystemTest, InputFollowsTheFocusChainOrGoesToItsTarget) {
    auto* scene = new PhScene;
    auto* panel = new Probe(scene, 0x590, "panel");
    auto* button = new Probe(panel, 0x590, "button");
    // Quiet listeners: the key stays unconsumed on its way up.
    m_board.Log(button, 0x110001, "button");
    m_board.Log(panel, 0x110001, "panel");
    m_board.Log(scene, 0x80001, "scene");
    // Nothing focused: input goes to its target, or nowhere.
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 0x1A);
    PhEvent targeted(0x11, button);
    targeted.m_code |= kInput;
    PhSystem::PostEvent(&targeted);
    Frame();
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"button:110001"});
    m_board.Seen().clear();
    // Activating the scene sends focus down to the button and makes the scene active.
    m_board.Log(scene, 0x80003, "scene");
    scene->Activate(nullptr, 0);
    EXPECT_EQ(qorHuxPhiFocusHandler, button);
    EXPECT_EQ(PhSystem::GetActiveScene(), scene);
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"scene:80003"});
    m_board.Seen().clear();
    // The key passes through every level; back reaches the scene's cancel callback.
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 0x1B);
    Frame();
    EXPECT_EQ(m_board.Seen(), (std::vector<std::string>{"button:110001", "panel:110001", "scene:80001"}));
    // Deactivation.
    EXPECT_EQ(panel->Deactivate(0), -1);
    EXPECT_EQ(panel->Deactivate(1), 1);
    EXPECT_EQ(qorHuxPhiFocusHandler, nullptr);
    EXPECT_EQ(button->Deactivate(0), -1);
    // Activate refuses widgets without focus events; a focusable widget outside any scene
    // takes the focus and leaves the active scene alone.
    auto* loose = new Probe(PhSystem::GetRootWidget(), 0x590, "loose");
    auto* mute = new Probe(scene, 0x100, "mute");
    EXPECT_EQ(mute->Activate(nullptr, 1), 0);
    EXPECT_EQ(loose->Activate(nullptr, 0), 1);
    EXPECT_EQ(qorHuxPhiFocusHandler, loose);
    EXPECT_EQ(PhSystem::GetActiveScene(), scene);
    scene->Destroy();
    loose->Destroy();
    Frame();
    EXPECT_EQ(PhSystem::GetActiveScene(), nullptr);
    EXPECT_EQ(qorHuxPhiFocusHandler, nullptr);
}

// Listeners that tear down what the dispatch is walking.
TEST_F(WidgetSystemTest, ListenersMayDestroyMoveFocusAndPostDuringDispatch) {
    auto* scene = new PhScene;
    auto* first = new Probe(scene, 0x590, "first");
    auto* second = new Probe(scene, 0x590, "second");
    auto* inner = new Probe(second, 0x590, "inner");
    Frame();
    ASSERT_EQ(first->Activate(nullptr, 0), 1);
    // Key on first moves focus to second (which hands it on to inner) and posts a key that
    // is handled in the same pass.
    m_board.Set(first, 0x10001, [&](PhHandler*, PhEvent* event) {
        if (event->Key() != 0x1A) return;
        // Backward from first wraps to second, which hands the focus down to inner (its
        // Activate answers with the dispatch of the focus-in, 0, so MoveFocus reports none).
        EXPECT_EQ(first->MoveFocus(0), nullptr);
        qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 0x1D);
    });
    m_board.Log(inner, 0x10001, "inner");
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 0x1A);
    qorHuxPhiUpdate(0, 1, 1.0f);
    EXPECT_EQ(qorHuxPhiFocusHandler, inner);
    EXPECT_EQ(m_board.Seen(), std::vector<std::string>{"inner:10001"});
    // A key on inner destroys its parent: the dispatch unwinds through destroyed widgets.
    m_board.Set(inner, 0x10001, [&](PhHandler*, PhEvent*) { second->Destroy(); });
    qorHuxPhiPostKeyEvent(0x11, 0, 0, 0, 0x1A);
    Frame();
    EXPECT_EQ(qorHuxPhiFocusHandler, nullptr);
    EXPECT_EQ(scene->GetChildCount(), 1);
    EXPECT_EQ(Probe::s_live, 1);
    scene->Destroy();
    Frame();
}

TEST_F(WidgetSystemTest, FocusOutListenersThatDestroyTheNewWidgetStopTheFocusIn) {
    auto* scene = new PhScene;
    auto* old = new Probe(scene, 0x590, "old");
    auto* next = new Probe(scene, 0x590, "next");
    ASSERT_EQ(old->Activate(nullptr, 0), 1);
    m_board.Set(old, 0x20002, [&](PhHandler*, PhEvent*) { next->Destroy(); });
    m_board.Log(next, 0x20001, "next");
    EXPECT_EQ(next->Activate(nullptr, 1), 0);
    EXPECT_EQ(qorHuxPhiFocusHandler, nullptr);
    EXPECT_TRUE(m_board.Seen().empty());
    EXPECT_FALSE(next->m_state & PhHandlerState::kFocused);
    // Moving focus from old skips the destroyed one and finds old again.
    EXPECT_EQ(old->MoveFocus(2), old);
    scene->Destroy();
    Frame();
}

TEST_F(WidgetSystemTest, DestroyedWidgetsStayUntilCollectedChildrenFirst) {
    auto* scene = new PhScene;
    auto* parent = new Probe(scene, 0, "parent");
    auto* child = new Probe(parent, 0, "child");
    new Probe(child, 0, "leaf");
    new Probe(parent, 0, "sibling");
    std::vector<std::string>& seen = m_board.Seen();
    m_board.Log(child, 0x2000B, "child");
    m_board.Log(parent, 0x2000B, "parent");
    child->SetSystemCallback(&NoOpListener, nullptr);
    m_board.Set(child, 0x100000, [&](PhHandler*, PhEvent* event) {
        seen.push_back("system:" + ListenerBoard::Hex(event->Code()));
    });
    parent->Destroy();
    EXPECT_EQ(parent->Destroy(), 0);  // once
    EXPECT_EQ(seen, (std::vector<std::string>{"child:2000b", "system:104", "parent:2000b"}));
    EXPECT_EQ(scene->GetChildCount(), 1);  // still listed
    EXPECT_EQ(scene->FindDescendant(child, PhFind::kTarget), nullptr);
    EXPECT_EQ(Probe::s_live, 4);
    Frame();
    EXPECT_EQ(Probe::s_live, 0);
    EXPECT_EQ(scene->GetChildCount(), 0);
    EXPECT_EQ(scene->GetChildAt(0), nullptr);
    scene->Destroy();
    Frame();
}

TEST_F(WidgetSystemTest, StartAndStopTwice) {
    for (int round = 0; round < 2; ++round) {
        if (round > 0) Start(0);
        EXPECT_STREQ(PhSystem::GetRootWidget()->Name().Data(), "phi_manager");
        auto* scene = new PhScene;
        new Probe(scene, 0x590);
        scene->Activate(nullptr, 0);
        int animated = 0;
        scene->StartAnimation(0x1000001, AnimType::kLinear | AnimType::kLoop, CountCalls, &animated, 100.0f, 0.0f);
        Frame();
        Frame();
        EXPECT_EQ(animated, 2);
        Stop();  // with the page still open
        EXPECT_EQ(Probe::s_live, 0);
        EXPECT_EQ(qorHuxPhiFocusHandler, nullptr);
        EXPECT_EQ(PhSystem::GetActiveScene(), nullptr);
        qorHuxPhiPumpAnimations();  // the running list is empty again
    }
    Start(0);
    EXPECT_FALSE(qorHuxPhiInit(0, 0x10000, 0x80000, 50));  // already started
}

TEST_F(WidgetSystemTest, BlinkCounterRunsThroughBothHalfPeriods) {
    qorHuxTextBlinkCounter = 0;
    for (int i = 0; i < 60; ++i) Frame();
    EXPECT_EQ(qorHuxTextBlinkCounter, 60u);
    Frame();
    EXPECT_EQ(qorHuxTextBlinkCounter, 0u);
}
