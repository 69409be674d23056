// The column draw object: its planes and title per parameter, the transitions frame by frame
// (60 frames a second, linear easing) and the draw order on the engine trace.
#include <vector>

#include "graphics/Gum.h"
#include "tests/graphics/DrawListFixture.h"
#include "hux/KvList.h"
#include "tests/menubar/KvItemFixture.h"

using namespace kvtest;
namespace LE = KvListElement;
namespace LA = KvListAnim;

namespace {

// The focus transitions take their end positions from parameters 76 and 77, so their tests pass
// this as a filler. For fades and moves it is a real target of zero.
const Vector4 kNoTarget{0.0f, 0.0f, 0.0f, 0.0f};

// Runs the draw object inside a plain PhWidget, which holds the animations. The widget owns the
// draw object once it is set, so m_draw is a borrowed pointer and TearDown deletes the widget
// alone.
class KvListDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_widget = new PhWidget(nullptr, nullptr);
        m_draw = new PhKvListDraw(m_widget);
        m_widget->SetDrawObject(m_draw);
    }
    void TearDown() override {
        delete m_widget;
        qorHuxPhiPumpAnimations();
    }
    // One pump is one frame of 1/60 second, so a transition of 100 ms takes 6 frames.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) qorHuxPhiPumpAnimations();
    }
    PhPlanePrim* P(int element) { return m_draw->Plane(element); }

    PhWidget* m_widget = nullptr;
    PhKvListDraw* m_draw = nullptr;
};

}  // namespace

TEST_F(KvListDrawTest, StartsHiddenAtItsDefaults) {
    for (int e : {LE::kIcon, LE::kSide, LE::kSideShadow, LE::kIconFrame, LE::kIconBack}) {
        EXPECT_EQ(P(e)->m_visible, 0) << e;
    }
    EXPECT_V4(P(LE::kIcon)->m_position, 0, -115, 1, 1);
    EXPECT_V4(P(LE::kIcon)->m_size, 90, 90, 0, 1);
    // The frame sits at (+4, -4) from the icon: 0 + 4 and -115 - 4.
    EXPECT_V4(P(LE::kIconFrame)->m_position, 4, -119, 1, 1);
    EXPECT_V4(P(LE::kIconFrame)->m_colour, 1, 1, 1, 0.45f);
    EXPECT_V4(P(LE::kIconBack)->m_size, 72, 72, 0, 1);
    EXPECT_V4(P(LE::kIconBack)->m_colour, 1, 1, 1, 0.35f);
    EXPECT_XY(P(LE::kSide)->m_position, 48, 0);
    // The shadow follows the side plane at (+3, -3): 48 + 3 and 0 - 3.
    EXPECT_XY(P(LE::kSideShadow)->m_position, 51, -3);
    EXPECT_FLOAT_EQ(P(LE::kSide)->m_opacity, 0.0f);
    // The icon draws with the column's own render parameters, the frame with the engine's default
    // ones.
    EXPECT_EQ(P(LE::kIcon)->m_param, m_draw->Params());
    EXPECT_EQ(P(LE::kIconFrame)->m_param, qorHuxGetDefaultRenderParam());
    PhTextPrim* title = m_draw->Title();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->m_visible, 0);
    float size = 0;
    EXPECT_EQ(title->GetParamFloat(28, &size), 0);
    EXPECT_FLOAT_EQ(size, 9.0f);
    int32_t align = 0;
    title->GetParamInt(14, &align);
    EXPECT_EQ(align, 48);
    title->GetParamInt(15, &align);
    EXPECT_EQ(align, 48);
}

TEST_F(KvListDrawTest, TexturesStringsAndElementRouting) {
    // Planes show with a texture and hide without; other elements refuse.
    EXPECT_EQ(m_draw->SetTexture(Texture(8, 8), LE::kIconFrame), 0);
    EXPECT_EQ(P(LE::kIconFrame)->m_visible, 1);
    SurfaceRef got;
    EXPECT_EQ(m_draw->GetTexture(&got, LE::kIconFrame), 0);
    EXPECT_EQ(got->Width(), 8);
    EXPECT_EQ(m_draw->SetTexture(SurfaceRef(), LE::kIconFrame), 0);
    EXPECT_EQ(P(LE::kIconFrame)->m_visible, 0);
    // Element 26 is the title, which takes strings but no texture; the other ids name no plane of
    // the column.
    for (int e : {0, 26, 27, 32, -1}) {
        EXPECT_EQ(m_draw->SetTexture(Texture(8, 8), e), -1) << e;
        EXPECT_EQ(m_draw->GetTexture(&got, e), -1) << e;
    }

    // The title shows only with text; strings go to element 26 alone.
    const String16 text(u"Games");
    EXPECT_EQ(m_draw->SetString(text, LE::kTitle), 0);
    EXPECT_EQ(m_draw->Title()->m_visible, 1);
    EXPECT_EQ(m_draw->SetString(String16(), LE::kTitle), 0);
    EXPECT_EQ(m_draw->Title()->m_visible, 0);
    EXPECT_EQ(m_draw->SetString(text, LE::kIcon), -1);

    // Element parameters reach planes and title; element 0 the render parameters; others -1.
    const Vector4 where = V(7, 9);
    EXPECT_EQ(m_draw->SetElementParamVector(LE::kSideShadow, 16, &where), 0);
    EXPECT_XY(P(LE::kSideShadow)->m_position, 7, 9);
    EXPECT_EQ(m_draw->SetElementParamFloat(LE::kTitle, 20, 0.25f), 0);
    EXPECT_FLOAT_EQ(m_draw->Title()->m_opacity, 0.25f);
    EXPECT_EQ(m_draw->SetElementParamByte(LE::kIconBack, 13, 1), 0);
    EXPECT_EQ(P(LE::kIconBack)->m_visible, 1);
    EXPECT_EQ(m_draw->SetElementParamInt(0, 1, 2), 0);
    EXPECT_EQ(m_draw->SetElementParamInt(27, 14, 1), -1);
    // A null vector is refused even though the element and the parameter are valid.
    EXPECT_EQ(m_draw->SetElementParamVector(LE::kIcon, 16, nullptr), -1);
}

TEST_F(KvListDrawTest, ImmediateFocusTransitionsReachTheirEnds) {
    // Parameter 76 is the icon's position with focus and 77 the one without. Parameter 79 gives
    // the title's colour; its alpha comes from the transition, 1 with focus and 0 without.
    const Vector4 in = V(10, -100, 1, 1);
    const Vector4 out = V(-20, -130, 1, 1);
    const Vector4 titleColour = V(0.5f, 0.25f, 1.0f, 1.0f);
    m_draw->SetParamVector(76, &in);
    m_draw->SetParamVector(77, &out);
    m_draw->SetParamVector(79, &titleColour);

    // Expected ends per case. Without a texture the icon goes to 90 with focus and to 90 x 0.78 =
    // 70.2 without; with one it goes to the texture's size and to 0. The frame's x is 10 + 4 = 14
    // with focus and -20 + 2 = -18 without. The iconAlpha column also serves for the frame's
    // alpha, and one minus it for the back's.
    struct Case {
        uint32_t id;
        bool textured;
        float iconSize, iconAlpha, frameX, frameSize, backSize, titleAlpha;
    } cases[] = {
        {LA::kFocusIn, false, 90, 1, 14, 82, 82, 1},
        {LA::kFocusOut, false, 70.2f, 0, -18, 72, 0, 0},
        {LA::kFocusIn, true, 64, 1, 14, 82, 82, 1},  // the icon texture's size
        {LA::kFocusOut, true, 0, 0, -18, 72, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << (c.textured ? " textured" : ""));
        // The texture must be in place before the transition starts, since its size decides where
        // the icon ends.
        m_draw->SetTexture(c.textured ? Texture(64, 32) : SurfaceRef(), LE::kIcon);
        EXPECT_EQ(m_draw->AnimateParam(c.id, 0, &kNoTarget, 0.0f, 0.0f), 0);
        EXPECT_EQ(m_draw->Focused(), c.id == LA::kFocusIn ? 1 : 0);
        // With duration and delay 0 the end values are applied inside the call, and no animation
        // is left on the widget.
        EXPECT_EQ(m_widget->AnimationCount(), 0);
        const bool in = c.id == LA::kFocusIn;
        EXPECT_FLOAT_EQ(P(LE::kIcon)->m_size.x, c.iconSize);
        // The 64 x 32 texture is the one case that is not square, so it shows that width and
        // height are taken separately.
        EXPECT_FLOAT_EQ(P(LE::kIcon)->m_size.y, c.textured && in ? 32.0f : c.iconSize);
        EXPECT_XY(P(LE::kIcon)->m_position, in ? 10 : -20, in ? -100 : -130);
        EXPECT_FLOAT_EQ(P(LE::kIcon)->m_colour.w, c.iconAlpha);
        EXPECT_XY(P(LE::kIconFrame)->m_position, c.frameX, in ? -104 : -132);
        EXPECT_XY(P(LE::kIconBack)->m_position, c.frameX, in ? -104 : -132);
        EXPECT_FLOAT_EQ(P(LE::kIconFrame)->m_size.x, c.frameSize);
        EXPECT_FLOAT_EQ(P(LE::kIconBack)->m_size.x, c.backSize);
        EXPECT_V4(P(LE::kIconFrame)->m_colour, 0.9f, 0.9f, 0.9f, c.iconAlpha);
        EXPECT_V4(P(LE::kIconBack)->m_colour, 0, 0, 0, 1 - c.iconAlpha);
        EXPECT_V4(m_draw->Title()->m_style.topColor, 0.5f, 0.25f, 1.0f, c.titleAlpha);
        EXPECT_V4(m_draw->Title()->m_style.bottomColor, 0.5f, 0.25f, 1.0f, c.titleAlpha);
    }
}

TEST_F(KvListDrawTest, FocusTransitionsBlendFrameByFrameAndReplaceEachOther) {
    // Focus in over 6 frames: position from (0, -115) to (60, -55).
    const Vector4 in = V(60, -55, 1, 1);
    m_draw->SetParamVector(76, &in);
    ASSERT_EQ(m_draw->AnimateParam(LA::kFocusIn, 0, &kNoTarget, 100.0f, 0.0f), 0);
    EXPECT_EQ(m_draw->Focused(), 1);
    Frames(2);
    // Two frames of six: 60 x 2/6 = 20.
    EXPECT_NEAR(P(LE::kIcon)->m_position.x, 20.0f, 0.01f);
    EXPECT_NEAR(P(LE::kIconFrame)->m_position.y, -99.0f, 0.01f);  // -119 toward -59
    EXPECT_NEAR(P(LE::kIconBack)->m_size.x, 75.333f, 0.01f);       // 72 toward 82

    // Focus out takes the same run id and starts where focus in stopped.
    ASSERT_EQ(m_draw->AnimateParam(LA::kFocusOut, 0, &kNoTarget, 100.0f, 0.0f), 0);
    EXPECT_EQ(m_draw->Focused(), 0);
    // Both directions share one run id, so the new run replaces the old one. Two runs at once
    // would both write the same planes.
    EXPECT_EQ(m_widget->AnimationCount(), 1);
    Frames(3);
    EXPECT_NEAR(P(LE::kIcon)->m_position.x, 10.0f, 0.01f);  // 20 toward 0, half way
    Frames(3);
    // Parameter 77 was not set in this test, so focus out returns to the default position.
    EXPECT_XY(P(LE::kIcon)->m_position, 0, -115);
    EXPECT_XY(P(LE::kIcon)->m_size, 70.2f, 70.2f);
    // The values are at their ends after six frames; the extra frame lets the run itself finish
    // before the check.
    Frames(1);
    EXPECT_EQ(m_widget->IsAnimating(LA::kFocusRun), 0);
}

TEST_F(KvListDrawTest, PropertyTransitionsMoveTowardTheirTargets) {
    m_draw->SetString(String16(u"Music"), LE::kTitle);
    // Opacity targets travel in w; x, y and z are left at 0 here.
    const Vector4 opacity = V(0, 0, 0, 0.6f);
    const Vector4 side = V(100, 20);
    const Vector4 tint = V(0.5f, 0.5f, 0.5f, 1.0f);
    const Vector4 fade = V(0, 0, 0, 0.0f);
    struct Case {
        uint32_t id;
        const Vector4* target;
    } cases[] = {{LA::kSideOpacity, &opacity}, {LA::kSidePosition, &side}, {LA::kTitleTint, &tint},
                 {LA::kFade, &fade},           {LA::kFocusedTint, &tint},  {LA::kUnfocusedTint, &tint}};
    for (const Case& c : cases) ASSERT_EQ(m_draw->AnimateParam(c.id, 0, c.target, 100.0f, 0.0f), 0) << c.id;
    // The six ids are separate animations and run side by side, unlike the two focus transitions.
    EXPECT_EQ(m_widget->AnimationCount(), 6);
    Frames(3);
    EXPECT_NEAR(P(LE::kSide)->m_opacity, 0.3f, 0.01f);
    EXPECT_NEAR(P(LE::kSideShadow)->m_opacity, 0.3f, 0.01f);
    // Half way: 48 + 52/2 = 74. The shadow keeps its offset, from 51 toward 103 and from -3 toward
    // 17, which gives 77 and 7.
    EXPECT_NEAR(P(LE::kSide)->m_position.x, 74.0f, 0.01f);  // 48 toward 100
    EXPECT_NEAR(P(LE::kSideShadow)->m_position.x, 77.0f, 0.01f);
    EXPECT_NEAR(P(LE::kSideShadow)->m_position.y, 7.0f, 0.01f);
    EXPECT_NEAR(m_draw->TitleTint().x, 0.75f, 0.01f);
    EXPECT_NEAR(m_draw->FocusedTint().y, 0.75f, 0.01f);
    EXPECT_NEAR(m_draw->UnfocusedTint().z, 0.75f, 0.01f);
    for (int e : {LE::kIcon, LE::kIconFrame, LE::kIconBack}) EXPECT_NEAR(P(e)->m_opacity, 0.5f, 0.01f) << e;
    EXPECT_NEAR(m_draw->Title()->m_opacity, 0.5f, 0.01f);
    // Seven frames in all: six to reach the targets and one more for the animations to leave the
    // widget.
    Frames(4);
    EXPECT_FLOAT_EQ(P(LE::kSide)->m_opacity, 0.6f);
    EXPECT_XY(P(LE::kSide)->m_position, 100, 20);
    EXPECT_FLOAT_EQ(m_draw->Title()->m_opacity, 0.0f);
    EXPECT_EQ(m_widget->AnimationCount(), 0);

    // Ids outside the column's range start nothing.
    for (uint32_t id : {0x1000009u, 0x1000012u, 0x5u}) {
        EXPECT_EQ(m_draw->AnimateParam(id, 0, &tint, 100.0f, 0.0f), -1) << id;
    }
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

TEST_F(KvListDrawTest, DestroyingTheOwnerMidTransitionLeavesNothingRunning) {
    m_draw->AnimateParam(LA::kFocusIn, 0, &kNoTarget, 100.0f, 0.0f);
    // The delay of 50 ms is three frames, so after the single frame below this fade is still
    // waiting while the focus run is under way. Both states are covered by the deletion.
    m_draw->AnimateParam(LA::kFade, 0, &kNoTarget, 100.0f, 50.0f);
    Frames(1);
    delete m_widget;
    // Gives TearDown a widget to delete. From here on m_draw points to a deleted object and must
    // not be used, nor P(), which reads it.
    m_widget = new PhWidget(nullptr, nullptr);
    Frames(10);  // the callbacks' record died with the draw object
}

TEST_F(KvListDrawTest, DrawObjectReplacedMidTransitionStopsItsAnimations) {
    m_draw->AnimateParam(LA::kSidePosition, 0, &kNoTarget, 100.0f, 0.0f);
    m_widget->SetDrawObject(nullptr);  // the widget deletes its old draw object
    EXPECT_EQ(m_widget->IsAnimating(LA::kSidePosition), 0);
    // Ten frames are more than the six the move would have taken, so a callback left behind would
    // have run by now.
    Frames(10);
}

namespace {

// Draws the planes into a real display list and reads them back from the trace. The draw object is
// not handed to the widget here, so TearDown deletes both, the draw object before the owner it was
// built with.
class KvListDrawTraceTest : public DrawListFixture {
protected:
    void SetUp() override {
        DrawListFixture::SetUp();
        m_owner = new PhWidget(nullptr, nullptr);
        m_draw = new PhKvListDraw(m_owner);
    }
    void TearDown() override {
        delete m_draw;
        delete m_owner;
        DrawListFixture::TearDown();
    }
    // Each plane drawn, told by the red byte of its colour (element e has red e / 32), with the
    // green byte (the tint).
    std::vector<std::pair<int, uint32_t>> Drawn() {
        m_draw->Draw();
        // The list has to be finished before its draws are read from the trace.
        FinishList();
        std::vector<std::pair<int, uint32_t>> drawn;
        for (const GeTrace::Draw& draw : GeTrace::Draws()) {
            const uint32_t colour = draw.Register(0x56);
            // Adding 127 before dividing by 255 rounds to the nearest element. Element 25 is
            // stored as 25/32 x 255 = 199, and (199 x 32 + 127) / 255 gives 25 again.
            drawn.emplace_back(static_cast<int>(((colour & 0xFF) * 32 + 127) / 255), colour >> 8 & 0xFF);
        }
        // Clearing the trace and opening a new list lets Drawn be called again and report just the
        // draws of that call.
        GeTrace::Clear();
        StartList();
        return drawn;
    }
    // Makes a plane visible and recognisable. It needs a texture to show and an opacity of 1,
    // since the side plane starts at 0. Green is 1, so the green byte read back is the tint alone.
    void Show(int element) {
        const Vector4 colour{static_cast<float>(element) / 32.0f, 1.0f, 1.0f, 1.0f};
        m_draw->SetElementParamVector(element, 19, &colour);
        m_draw->SetElementParamFloat(element, 20, 1.0f);
        m_draw->SetTexture(kvtest::Texture(4, 4), element);
    }
    PhWidget* m_owner = nullptr;
    PhKvListDraw* m_draw = nullptr;
};

}  // namespace

TEST_F(KvListDrawTraceTest, PlanesDrawInOrderWithTheTintOfTheFocusState) {
    const Vector4 half{1.0f, 0.5f, 1.0f, 1.0f};
    const Vector4 quarter{1.0f, 0.25f, 1.0f, 1.0f};
    // Parameter 74 is the tint with focus and 75 the one without. Their greens come back as 0.5 x
    // 255 = 127 and 0.25 x 255 = 63, fractions dropped.
    m_draw->SetParamVector(74, &half);
    m_draw->SetParamVector(75, &quarter);
    // The planes are set up in another order than they are expected to draw in, so the order seen
    // comes from Draw.
    for (int e : {LE::kIcon, LE::kSide, LE::kSideShadow, LE::kIconFrame, LE::kIconBack}) Show(e);
    const std::vector<std::pair<int, uint32_t>> unfocused = {
        {LE::kIconBack, 63}, {LE::kIconFrame, 63}, {LE::kSideShadow, 63}, {LE::kIcon, 63}, {LE::kSide, 63}};
    EXPECT_EQ(Drawn(), unfocused);

    m_draw->AnimateParam(KvListAnim::kFocusIn, 0, &half, 0.0f, 0.0f);  // recolours 25, 30, 31
    // The transition overwrote the red that marks these three planes, so they are marked again.
    // The two side planes kept theirs.
    for (int e : {LE::kIcon, LE::kIconFrame, LE::kIconBack}) Show(e);
    m_draw->SetTexture(SurfaceRef(), LE::kSideShadow);
    const std::vector<std::pair<int, uint32_t>> focused = {
        {LE::kIconBack, 127}, {LE::kIconFrame, 127}, {LE::kIcon, 127}, {LE::kSide, 127}};
    EXPECT_EQ(Drawn(), focused);
    // With the owner's alpha at 0 the planes are left out of the list altogether, not drawn
    // transparent.
    m_owner->SetAlpha(0, 0.0f);
    EXPECT_TRUE(Drawn().empty());
}
