// Widget parameters and property animation: immediate and animated properties frame by frame,
// the rotation forms sharing one id, fades, timers, colour and alpha, and the visibility
// update after a texture or string.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hux/Widget.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"

namespace animtest {

// Starts property animations, fades and timers on a probe widget, steps a frame driver by hand and
// compares the widget's state with values worked out here. The expected numbers rest on a frame of
// a sixtieth of a second: 50 milliseconds are three frames, 100 are six, 1000 are sixty. Animate
// with zero duration and zero delay sets a value at once, which the tests use to put down a known
// start; a duration or a delay makes the change wait for frames. Read and Lerp supply the got and
// the wanted value, and Calls gathers what the timers report.
constexpr float kPi = 3.14159265358979f;
// The one parameter id RectDraw answers itself. Read asks the widget for the same id, so the
// rectangle makes the whole trip from the widget to its draw object.
constexpr int kRectParam = 23;

// A draw object that holds a texture rectangle and whose readiness the test sets.
class RectDraw : public PhDrawObject {
public:
    // Keeps the rectangle for kRectParam and passes other ids to the base class, so the animated
    // rectangle can be read back unchanged.
    int SetParamVector(int id, const Vector4* value) override {
        if (id != kRectParam) return PhDrawObject::SetParamVector(id, value);
        m_rect = *value;
        return 0;
    }
    int GetParamVector(int id, Vector4* out) override {
        if (id != kRectParam) return PhDrawObject::GetParamVector(id, out);
        *out = m_rect;
        return 0;
    }
    // 5 here and 6 in SetString are arbitrary but different, so a test can tell that the widget
    // handed back the draw object's own result. Elements other than 0 give -1.
    int SetTexture(const SurfaceRef&, int element) override { return element == 0 ? 5 : -1; }
    int SetString(const String16&, int element) override { return element == 0 ? 6 : -1; }
    int IsReady() override { return m_ready; }

    Vector4 m_rect = {0, 0, 1, 1};
    int m_ready = 1;
};

// The property an id animates, as four floats.
Vector4 Read(PhWidget* w, uint32_t id) {
    // Starts at zero, so the components alpha does not use, and the result for an unlisted id, are
    // defined.
    Vector4 v = {0, 0, 0, 0};
    switch (id) {
    case PhAnimId::kPosition: return w->Position();
    case PhAnimId::kColour: return w->Colour();
    case PhAnimId::kAlpha: v.x = w->Alpha(); return v;
    case PhAnimId::kSize: return w->Size();
    case PhAnimId::kScale: return w->Scale();
    // The Euler form comes back as a pointer that is read at once; the quaternion form below is
    // copied component by component. Both ids look at the same rotation of the widget.
    case PhAnimId::kRotation: return *w->GetRotation(&v, nullptr, nullptr, 0);
    case PhAnimId::kRotationOther: {
        const Quaternion& q = w->Rotation();
        return Vector4{q.x, q.y, q.z, q.w};
    }
    case PhAnimId::kTextureRect: w->GetParamVector(kRectParam, &v); return v;
    default: return v;
    }
}

// The components an id animates (alpha only x).
int Components(uint32_t id) { return id == PhAnimId::kAlpha ? 1 : 4; }

// Compares the first components of both vectors within 0.0001. That is tight enough to tell a step
// of one eighth from one based on 136 elapsed milliseconds, 0.125 against about 0.1225.
void ExpectNear(const Vector4& got, const Vector4& want, int components, const char* what) {
    const float g[4] = {got.x, got.y, got.z, got.w};
    const float e[4] = {want.x, want.y, want.z, want.w};
    for (int i = 0; i < components; ++i) EXPECT_NEAR(g[i], e[i], 1e-4f) << what << " component " << i;
}

// Is not clamped: t must lie between 0 and 1, which holds for the callers here because they pass k
// / frames with k up to the frame count.
Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
    return Vector4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// The test's own easing curves, each mapping 0 to 0 and 1 to 1. At t = 0.25 the square root gives
// 0.5, the square 0.0625, the sine form (sin(-pi/4) + 1) / 2 = 0.146 and the linear default 0.25.
float Eased(uint32_t easing, float t) {
    switch (easing) {
    case AnimType::kSquareRoot: return std::sqrt(t);
    case AnimType::kSquare: return t * t;
    case AnimType::kSine: return (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
    default: return t;
    }
}

// The record a timer callback writes through its user pointer. A Calls object must outlive the
// timers it was given to, and frames and ids grow together, one entry per call.
struct Calls {
    std::vector<int> frames;  // frame of each call
    std::vector<uint32_t> ids;
    // Has to be set before a frame runs a timer, since CountCall reads the frame number through it
    // without a check.
    const FrameDriver* driver = nullptr;
};

int CountCall(PhHandler*, AnimValue*, uint32_t id, void* user) {
    Calls* calls = static_cast<Calls*>(user);
    calls->frames.push_back(calls->driver->FrameCount());
    calls->ids.push_back(id);
    return 0;
}


class AnimateTest : public ::testing::Test {
protected:
    // The widget goes first, then one frame runs so that the running list is walked after the
    // widget has gone. The live count also covers children a test made and never deleted: they
    // must have gone with their parent.
    void TearDown() override {
        delete m_widget;
        m_driver.Frame();  // nothing may be left in the running list
        EXPECT_EQ(Probe::s_live, 0);
    }
    Probe* NewChild(PhWidget* parent) { return new Probe(parent); }

    FrameDriver m_driver;
    // Must stay declared ahead of m_widget, because members are initialised in declaration order
    // and MakeWidget takes this pointer.
    RectDraw* m_draw = new RectDraw;
    Probe* m_widget = MakeWidget(m_draw);

private:
    // Links both ways: the widget gets the draw object, and the draw object learns its owner.
    static Probe* MakeWidget(RectDraw* draw) {
        Probe* widget = new Probe(nullptr);
        widget->SetDrawObject(draw);
        draw->SetOwner(widget);
        return widget;
    }
};

// Targets every id takes, with a start value different from them.
struct PropertyCase {
    uint32_t id;
    Vector4 start;
    Vector4 target;
};
// The two rotation ids are left out because they share one animation and one needs a slerp; they
// have tests of their own further down. For alpha the x component alone counts.
const PropertyCase kPropertyCases[] = {
    {PhAnimId::kPosition, {10, 20, 30, 1}, {-50, 80, 5, 1}},
    {PhAnimId::kColour, {1, 1, 1, 1}, {0.2f, 0.4f, 0.0f, 0.5f}},
    {PhAnimId::kAlpha, {1, 0, 0, 0}, {0.25f, 0, 0, 0}},
    {PhAnimId::kSize, {100, 50, 0, 1}, {40, 10, 2, 1}},
    {PhAnimId::kScale, {1, 1, 1, 1}, {3, 0.5f, 2, 1}},
    {PhAnimId::kTextureRect, {0, 0, 1, 1}, {0.5f, 0.25f, 0.5f, 0.75f}},
};

// With duration and delay both 0 the value is in place when the call returns. For the texture
// rectangle this does not stop a running animation, so a caller that repeats it has to end the old
// one first.
void SetStart(PhWidget* w, const PropertyCase& c) {
    EXPECT_EQ(w->Animate(c.id, 0, &c.start, 0.0f, 0.0f), 0);
}

TEST_F(AnimateTest, ImmediateSetAppliesTheTargetAndStopsTheRunningAnimation) {
    for (const PropertyCase& c : kPropertyCases) {
        SetStart(m_widget, c);
        // No frame runs in this test, so this animation never gets to write the target. Finding
        // the target in the property therefore proves that the immediate set below wrote it.
        EXPECT_EQ(m_widget->Animate(c.id, AnimType::kLinear, &c.target, 1000.0f, 0.0f), 0);
        EXPECT_EQ(m_widget->IsAnimating(c.id), 1);
        EXPECT_EQ(m_widget->Animate(c.id, AnimType::kLinear, &c.target, 0.0f, 0.0f), 0);
        ExpectNear(Read(m_widget, c.id), c.target, Components(c.id), "immediate");
        // The texture rectangle goes through a parameter and leaves its animation running.
        EXPECT_EQ(m_widget->IsAnimating(c.id), c.id == PhAnimId::kTextureRect ? 1 : 0) << std::hex << c.id;
        // Needed for the texture rectangle, whose animation would otherwise still be counted after
        // the loop.
        m_widget->StopAnimation(c.id);
    }
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

TEST_F(AnimateTest, AnimatedPropertyFollowsTheLinearMixEveryFrame) {
    constexpr int kFrames = 6;  // 100 milliseconds
    for (const PropertyCase& c : kPropertyCases) {
        SetStart(m_widget, c);
        ASSERT_EQ(m_widget->Animate(c.id, AnimType::kLinear, &c.target, 100.0f, 0.0f), 0);
        // Starting an animation must not touch the property; the first change comes with the first
        // frame.
        ExpectNear(Read(m_widget, c.id), c.start, Components(c.id), "before the first frame");
        for (int k = 1; k <= kFrames; ++k) {
            m_driver.Frame();
            // Position x runs from 10 to -50 in six frames, so it has to read 0, -10, -20, -30,
            // -40 and -50. The step is a whole fraction of the frame count, k / 6.
            ExpectNear(Read(m_widget, c.id), Lerp(c.start, c.target, float(k) / kFrames), Components(c.id), "frame");
        }
        EXPECT_EQ(m_widget->IsAnimating(c.id), 1);  // done, dropped in the next frame
        m_driver.Frame();
        EXPECT_EQ(m_widget->IsAnimating(c.id), 0) << std::hex << c.id;
        ExpectNear(Read(m_widget, c.id), c.target, Components(c.id), "after the end");
    }
}

TEST_F(AnimateTest, EasingShapesTheMix) {
    constexpr int kFrames = 8;
    const Vector4 start = {0, 0, 0, 0};
    const Vector4 target = {1, 0.5f, 0.25f, 1};
    for (uint32_t easing : {AnimType::kLinear, AnimType::kSquareRoot, AnimType::kSquare, AnimType::kSine}) {
        // Puts the colour back to zero for the next curve and also stops the previous animation,
        // which has finished but is still in the list because no further frame has run.
        m_widget->Animate(PhAnimId::kColour, 0, &start, 0.0f, 0.0f);
        // 17 milliseconds a frame is a little more than a real frame: 136 milliseconds are 8.16
        // frames, and the animation is expected to take exactly eight steps.
        ASSERT_EQ(m_widget->Animate(PhAnimId::kColour, easing, &target, kFrames * 17.0f, 0.0f), 0);
        for (int k = 1; k <= kFrames; ++k) {
            m_driver.Frame();
            const Vector4 want = Lerp(start, target, Eased(easing, float(k) / kFrames));
            ExpectNear(m_widget->Colour(), want, 4, "eased");
        }
    }
}

TEST_F(AnimateTest, DelayAloneMakesAnAnimationAndHoldsTheStart) {
    const Vector4 start = {0, 0, 0, 1};
    const Vector4 target = {60, 0, 0, 1};
    m_widget->Animate(PhAnimId::kPosition, 0, &start, 0.0f, 0.0f);
    // Half a millisecond of delay is less than a frame, but it still is no immediate set.
    EXPECT_EQ(m_widget->Animate(PhAnimId::kPosition, 0, &target, 0.0f, 0.5f), 0);
    // The delay alone is enough to put the animation in the list, and the position stays at the
    // start until a frame runs.
    EXPECT_EQ(m_widget->IsAnimating(PhAnimId::kPosition), 1);
    EXPECT_EQ(m_widget->Position().x, 0.0f);
    // The delay is used up within this frame and there is no duration to spread the change over,
    // so x jumps from 0 to 60.
    m_driver.Frame();
    EXPECT_EQ(m_widget->Position().x, 60.0f);

    // Three frames of delay (the running phase begins in the frame that passes it), then
    // three of running.
    m_widget->Animate(PhAnimId::kPosition, 0, &start, 0.0f, 0.0f);
    ASSERT_EQ(m_widget->Animate(PhAnimId::kPosition, 0, &target, 50.0f, 40.0f), 0);
    // 40 milliseconds are 2.4 frames, so the delay is passed in the third frame, which still shows
    // the start. The 50 milliseconds that follow are three steps of 60 / 3 = 20.
    const float want[] = {0, 0, 0, 20, 40, 60};
    for (float x : want) {
        m_driver.Frame();
        EXPECT_NEAR(m_widget->Position().x, x, 1e-3f) << "frame " << m_driver.FrameCount();
    }
}

TEST_F(AnimateTest, UnknownIdsAndMissingTargetsAreRefusedWithoutWritingASlot) {
    // Nines stand out from the zeros the slots begin with, so a refused call that still stored its
    // target would be seen in the loop at the end.
    const Vector4 target = {9, 9, 9, 9};
    for (uint32_t id : {0u, 7u, 0x1000000u, 0x1000009u, 0x2000001u}) {
        EXPECT_EQ(m_widget->Animate(id, 0, &target, 100.0f, 0.0f), -1) << std::hex << id;
        EXPECT_EQ(m_widget->Animate(id, 0, &target, 0.0f, 0.0f), -1) << std::hex << id;
    }
    // A missing target is refused for an immediate set too, where no animation would have been
    // made.
    EXPECT_EQ(m_widget->Animate(PhAnimId::kColour, 0, nullptr, 0.0f, 0.0f), -1);
    EXPECT_EQ(m_widget->AnimationCount(), 0);
    for (const auto& slot : m_widget->m_animSlots) {
        EXPECT_EQ(slot[1].x, 0.0f);
    }
}

TEST_F(AnimateTest, SuspendedAnimationsRefuseToStartButImmediateSetsApply) {
    Calls calls;
    calls.driver = &m_driver;
    const Vector4 target = {0.5f, 0.5f, 0.5f, 1};
    // While suspended, whatever would have to run over frames gives -1 and leaves nothing in the
    // list. An immediate set needs no frame and still applies.
    m_widget->SuspendAnimations(0);
    EXPECT_EQ(m_widget->Animate(PhAnimId::kColour, 0, &target, 100.0f, 0.0f), -1);
    EXPECT_EQ(m_widget->FadeIn(1, 0, 100.0f), -1);
    EXPECT_EQ(m_widget->FadeOut(1, 0, 100.0f), -1);
    EXPECT_EQ(m_widget->StartTimer(7, CountCall, &calls, 50.0f), -1);
    EXPECT_EQ(m_widget->StartLoopingTimer(7, CountCall, &calls, 50.0f), -1);
    EXPECT_EQ(m_widget->AnimationCount(), 0);
    EXPECT_EQ(m_widget->Animate(PhAnimId::kColour, 0, &target, 0.0f, 0.0f), 0);
    EXPECT_EQ(m_widget->Colour().x, 0.5f);
    // Five frames are about 83 milliseconds, well past the 50 of the timers, so a timer that had
    // started after all would have called by now.
    m_driver.Frames(5);
    EXPECT_TRUE(calls.frames.empty());
    EXPECT_EQ(m_widget->m_visible, 1);
    m_widget->ResumeAnimations(0);
}

TEST_F(AnimateTest, FadesEndInTheirVisibilityStates) {
    struct Case {
        bool in;
        uint8_t flag;
        // Is 1 in every case: a fade in shows the widget at once, while a fade out keeps it
        // visible until the alpha has reached its end.
        uint8_t visibleAfterCall;
        uint8_t visible;
        uint8_t childrenVisible;
        float alpha;
    } cases[] = {
        {false, 1, 1, 0, 0, 0.0f},
        {false, 0, 1, 0, 1, 0.0f},
        {true, 0, 1, 1, 0, 1.0f},  // starts hidden with hidden children: children stay so
        {true, 1, 1, 1, 1, 1.0f},
    };
    for (const Case& c : cases) {
        Probe* widget = new Probe(nullptr);
        Probe* child = NewChild(widget);
        // A fade in starts from a hidden widget at alpha 0. The 1 makes SetAlpha recursive, so the
        // child starts at 0 as well.
        if (c.in) {
            widget->m_visible = 0;
            widget->m_childrenVisible = 0;
            widget->SetAlpha(1, 0.0f);
        }
        const int result = c.in ? widget->FadeIn(c.flag, AnimType::kLinear, 50.0f)
                                : widget->FadeOut(c.flag, AnimType::kLinear, 50.0f);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(widget->m_visible, c.visibleAfterCall);
        m_driver.Frame();
        // 50 milliseconds are three frames, so the first one brings alpha to 1/3 going in and to
        // 2/3 going out.
        EXPECT_NEAR(widget->Alpha(), c.in ? 1.0f / 3.0f : 2.0f / 3.0f, 1e-4f);
        EXPECT_EQ(child->Alpha(), widget->Alpha());  // the alpha step is recursive
        EXPECT_EQ(widget->m_visible, c.visibleAfterCall);
        m_driver.Frames(2);
        // The third frame both completes the alpha and settles visibility. With flag 1 the
        // children's visibility follows the widget's; with flag 0 it keeps the value it had before
        // the fade.
        EXPECT_EQ(widget->m_visible, c.visible) << c.in << int(c.flag);
        EXPECT_EQ(widget->m_childrenVisible, c.childrenVisible) << c.in << int(c.flag);
        EXPECT_EQ(widget->Alpha(), c.alpha);
        // Hiding children works through the parent's m_childrenVisible, so the child's own flag is
        // still 1 even after a fade out with flag 1.
        EXPECT_EQ(child->m_visible, 1);
        delete widget;
    }
}

TEST_F(AnimateTest, TimersCallBackOnceLoopingOrEveryFrame) {
    struct Case {
        bool looping;
        uint32_t id;
        std::vector<int> frames;  // frames of the calls within ten
        // Serves twice: as the number of animations left after ten frames, and as the result
        // StopAnimation must then give, 1 if the timer was there and 0 if it had ended.
        int liveAfter;
    } cases[] = {
        {false, 0x7, {3}, 0},
        {false, 0x1000020, {1, 2, 3}, 0},
        {true, 0x7, {3, 6, 9}, 1},
        {true, 0x1000020, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
    };
    for (const Case& c : cases) {
        Calls calls;
        calls.driver = &m_driver;
        // The driver's frame count runs on from case to case, so the recorded frames are made
        // relative to this one.
        const int base = m_driver.FrameCount();
        const int result = c.looping ? m_widget->StartLoopingTimer(c.id, CountCall, &calls, 50.0f)
                                     : m_widget->StartTimer(c.id, CountCall, &calls, 50.0f);
        EXPECT_EQ(result, 0);
        m_driver.Frames(10);
        std::vector<int> frames;
        for (int f : calls.frames) frames.push_back(f - base);
        // The period is three frames. Id 0x7 calls when a period ends, while 0x1000020 calls in
        // every frame of it; a one-shot timer ends after the first period and a looping one begins
        // again.
        EXPECT_EQ(frames, c.frames) << c.looping << " " << std::hex << c.id;
        EXPECT_EQ(m_widget->AnimationCount(), c.liveAfter);
        for (uint32_t id : calls.ids) EXPECT_EQ(id, c.id);
        EXPECT_EQ(m_widget->StopAnimation(c.id), c.liveAfter);
        // The loop of id 0x7 would call next in frame 12, and these frames reach 13, so an
        // unchanged count shows that the stop took effect.
        m_driver.Frames(3);
        EXPECT_EQ(calls.frames.size(), c.frames.size());
    }
}

TEST_F(AnimateTest, TimersWorkOnAnyHandler) {
    PhHandler handler(0);
    Calls calls;
    calls.driver = &m_driver;
    // A plain handler without any widget is enough for a timer. 20 milliseconds are 1.2 frames,
    // and three frames see one call, after which the list is empty before the handler leaves
    // scope.
    EXPECT_EQ(handler.StartTimer(3, CountCall, &calls, 20.0f), 0);
    m_driver.Frames(3);
    EXPECT_EQ(calls.frames.size(), 1u);
    EXPECT_EQ(handler.AnimationCount(), 0);
}

TEST_F(AnimateTest, SetColorAndSetAlphaClampEveryComponent) {
    struct Case {
        Vector4 given;
        Vector4 stored;
    } cases[] = {
        {{2, -1, 0.5f, 1}, {1, 0, 0.5f, 1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{-0.5f, 1.5f, 1, 7}, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_widget->SetColor(&c.given), 0);
        ExpectNear(m_widget->Colour(), c.stored, 4, "colour");
    }
    Probe* child = NewChild(m_widget);
    // The first argument chooses whether children get the value too, the second is clamped to
    // 0..1. So 1.5 is stored as 1, and the recursive -2 below gives 0 in both parent and child.
    EXPECT_EQ(m_widget->SetAlpha(0, 1.5f), 0);
    EXPECT_EQ(m_widget->Alpha(), 1.0f);
    m_widget->SetAlpha(1, -2.0f);
    EXPECT_EQ(m_widget->Alpha(), 0.0f);
    EXPECT_EQ(child->Alpha(), 0.0f);
    m_widget->SetAlpha(0, 0.5f);
    EXPECT_EQ(child->Alpha(), 0.0f);  // not recursive
}

TEST_F(AnimateTest, RecursiveAlphaStopsTheChildrensFadesButNotItsOwn) {
    Probe* child = NewChild(m_widget);
    Probe* grandchild = NewChild(child);
    const Vector4 half = {0.5f, 0, 0, 0};
    for (PhWidget* w : {static_cast<PhWidget*>(m_widget), static_cast<PhWidget*>(child), static_cast<PhWidget*>(grandchild)}) {
        ASSERT_EQ(w->Animate(PhAnimId::kAlpha, 0, &half, 1000.0f, 0.0f), 0);
    }
    // The children's own fades have to stop, or their next step would overwrite the value just
    // handed down. The widget's own fade is left alone.
    EXPECT_EQ(m_widget->SetAlpha(1, 0.2f), 0);
    EXPECT_EQ(m_widget->Alpha(), 0.2f);
    EXPECT_EQ(grandchild->Alpha(), 0.2f);
    EXPECT_EQ(m_widget->IsAnimating(PhAnimId::kAlpha), 1);
    EXPECT_EQ(child->IsAnimating(PhAnimId::kAlpha), 0);
    EXPECT_EQ(grandchild->IsAnimating(PhAnimId::kAlpha), 0);
    // The widget's own animation overrides the value in the next frame, down the tree.
    m_driver.Frame();
    // The animation keeps the start it took when it began, alpha 1, and not the 0.2 set since. Its
    // first step of sixty gives 1 - 0.5 / 60 = 0.9917.
    const float want = 1.0f + (0.5f - 1.0f) / 60.0f;
    EXPECT_NEAR(m_widget->Alpha(), want, 1e-4f);
    EXPECT_NEAR(grandchild->Alpha(), want, 1e-4f);
}

TEST_F(AnimateTest, TextureAndStringUpdateVisibilityWithinTheCall) {
    ListenerBoard board;
    // A reference to the board's own list, so each check sees the callbacks logged up to that
    // point.
    std::vector<std::string>& seen = board.Seen();
    board.Log(m_widget, PhCallbackId::kShown, "shown");
    board.Log(m_widget, PhCallbackId::kHidden, "hidden");
    // A listener may destroy the widget: it is only marked, the call completes.
    board.Set(m_widget, PhCallbackId::kShown | PhCallbackId::kQuietA, [](PhHandler* h, PhEvent*) { h->Destroy(); });

    // With the draw object not ready, setting the texture hides the widget and fires the callback
    // before the call returns. No frame runs in this test.
    m_draw->m_ready = 0;
    EXPECT_EQ(m_widget->SetTexture(SurfaceRef(), 0), 5);
    EXPECT_EQ(seen, std::vector<std::string>{"hidden:2000d"});
    EXPECT_EQ(m_widget->SetString(String16(), 0), 6);
    EXPECT_EQ(seen.size(), 1u);  // no change, no callback
    m_draw->m_ready = 1;
    // The shown callback destroys the widget in the middle of this call, yet the draw object's 5
    // still comes back and the mark can be read afterwards.
    EXPECT_EQ(m_widget->SetTexture(SurfaceRef(), 0), 5);
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden:2000d", "shown:2000c"}));
    EXPECT_TRUE(m_widget->IsDestroyed());
}

}  // namespace animtest

namespace animtest {

// A unit quaternion holds half the angle: a quarter turn gives y = w = sin(45 degrees) = 0.7071.
Vector4 AboutY(float angle) { return Vector4{0, std::sin(angle / 2), 0, std::cos(angle / 2)}; }

TEST_F(AnimateTest, RotationsSetAtOnceInEitherForm) {
    const Vector4 angles = {0.3f, -0.4f, 0.5f, 0};
    EXPECT_EQ(m_widget->Animate(PhAnimId::kRotation, 0, &angles, 0.0f, 0.0f), 0);
    // Three components are compared, as the Euler form has three angles and the fourth value
    // carries none.
    ExpectNear(Read(m_widget, PhAnimId::kRotation), angles, 3, "euler");
    // A quaternion is normalised on the way in.
    const Vector4 quarter = {0, 2, 0, 2};
    EXPECT_EQ(m_widget->Animate(PhAnimId::kRotationOther, 0, &quarter, 0.0f, 0.0f), 0);
    ExpectNear(Read(m_widget, PhAnimId::kRotationOther), AboutY(kPi / 2), 4, "quaternion");
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

TEST_F(AnimateTest, EulerAnglesMixLinearly) {
    const Vector4 start = {0.1f, 0.2f, -0.3f, 0};
    const Vector4 target = {0.5f, -0.6f, 0.7f, 0};
    m_widget->Animate(PhAnimId::kRotation, 0, &start, 0.0f, 0.0f);
    ASSERT_EQ(m_widget->Animate(PhAnimId::kRotation, AnimType::kLinear, &target, 50.0f, 0.0f), 0);
    for (int k = 1; k <= 3; ++k) {
        m_driver.Frame();
        // Each angle is mixed on its own: x goes from 0.1 to 0.5 and y from 0.2 to -0.6, so the
        // first of three frames gives x = 0.2333 and y = -0.0667.
        ExpectNear(Read(m_widget, PhAnimId::kRotation), Lerp(start, target, k / 3.0f), 3, "angles");
    }
}

TEST_F(AnimateTest, QuaternionAnimationSlerpsAndReplacesTheEulerOne) {
    const Vector4 angles = {0.5f, 0.5f, 0.5f, 0};
    ASSERT_EQ(m_widget->Animate(PhAnimId::kRotation, AnimType::kLinear, &angles, 1000.0f, 0.0f), 0);
    m_driver.Frame();
    // Back to no rotation, then a quarter turn about y in four frames.
    const Vector4 none = {0, 0, 0, 1};
    m_widget->Animate(PhAnimId::kRotationOther, 0, &none, 0.0f, 0.0f);
    EXPECT_EQ(m_widget->IsAnimating(PhAnimId::kRotation), 0);  // the set stopped the Euler one
    ASSERT_EQ(m_widget->Animate(PhAnimId::kRotation, AnimType::kLinear, &angles, 1000.0f, 0.0f), 0);
    const Vector4 quarter = AboutY(kPi / 2);
    ASSERT_EQ(m_widget->Animate(PhAnimId::kRotationOther, AnimType::kLinear, &quarter, 4 * 17.0f, 0.0f), 0);
    // Two rotation animations were started and one is left: the quaternion form has taken the
    // place of the Euler one.
    EXPECT_EQ(m_widget->AnimationCount(), 1);
    for (int k = 1; k <= 4; ++k) {
        m_driver.Frame();
        // The angle grows evenly by 22.5 degrees a frame. In the first frame y must be sin(11.25
        // degrees) = 0.1951; mixing the components and normalising would give 0.1874 and fail.
        ExpectNear(Read(m_widget, PhAnimId::kRotationOther), AboutY(kPi / 2 * k / 4), 4, "slerp");
    }
    // Stopping either form stops the one rotation animation.
    ASSERT_EQ(m_widget->Animate(PhAnimId::kRotationOther, AnimType::kLinear, &none, 1000.0f, 0.0f), 0);
    EXPECT_EQ(m_widget->StopAnimation(PhAnimId::kRotation), 1);
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

}  // namespace animtest
