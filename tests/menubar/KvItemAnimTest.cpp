// The item draw object's animated properties stepped frame by frame (60 frames a second).
#include "tests/menubar/KvItemFixture.h"

using namespace kvtest;
namespace E = KvElement;
namespace A = KvAnim;

namespace {

// Passed as the target vector where a test doesn't care about the values, for instance for refused
// ids and focus changes.
const Vector4 kZero{0.0f, 0.0f, 0.0f, 0.0f};

// Reads the alpha of a text's top gradient colour; the text-fade checks go through it because
// texts fade by style colour, not by a plane's opacity.
float TopAlpha(PhTextPrim* text) { return text->m_style.topColor.w; }

}  // namespace

// A refused id must answer -1 and also leave the widget without a run. The count is read once
// after the loop, so a run started by any of the ids would show there.
TEST_F(KvItemTest, RefusedIdsStartNothing) {
    for (uint32_t id : {0x1000009u, 0x100000du, 0x1000013u, 0x100001au, 0x100001du, 0x1000024u, 0x1000028u, 0x5u}) {
        EXPECT_EQ(m_draw->AnimateParam(id, 0, &kZero, 100.0f, 0.0f), -1) << std::hex << id;
    }
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

// Style 6 draws an unfocused icon at scale 0.5, so the 100 x 100 texture starts at 50 x 50 and
// focus moves it between those two sizes.
TEST_F(KvItemTest, FocusInAndOutMoveSizesAndColours) {
    m_draw->SetParamInt(50, 6);
    m_draw->SetTexture(Texture(100, 100), E::kIcon);
    EXPECT_XY(P(E::kIcon)->m_size, 50, 50);

    // Immediate focus in: the focused state at once, nothing left running.
    EXPECT_EQ(m_draw->AnimateParam(A::kFocusIn, 0, &kZero, 0.0f, 0.0f), 0);
    // The focus flag and the sizes are read without pumping a frame: a duration of 0 has to apply
    // everything inside the call.
    EXPECT_EQ(m_draw->Focused(), 1);
    EXPECT_XY(P(E::kIcon)->m_size, 100, 100);
    EXPECT_V4(P(E::kLine)->m_colour, 1, 1, 1, 1);
    EXPECT_EQ(m_widget->IsAnimating(A::kFocusRun), 0);

    // Focus out over 6 frames, linear: half way after 3.
    EXPECT_EQ(m_draw->AnimateParam(A::kFocusOut, 0, &kZero, 100.0f, 0.0f), 0);
    // The flag flips when the call is made, while sizes and colours are still on their way; code
    // that asks for the focus must not wait for the animation.
    EXPECT_EQ(m_draw->Focused(), 0);
    // 100 ms is 6 frames at 60 a second. After 3 of them the icon is at 100 - 50 * 3 / 6 = 75 and
    // the marker's alpha at 1 - 3 / 6 = 0.5.
    Frames(3);
    EXPECT_NEAR(P(E::kIcon)->m_size.x, 75.0f, 0.01f);
    EXPECT_NEAR(P(E::kMarker)->m_colour.w, 0.5f, 0.01f);
    Frames(3);
    EXPECT_XY(P(E::kIcon)->m_size, 50, 50);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_colour.w, 0.0f);
    // The end values are already in place on frame 6. One more frame is pumped before the run
    // itself is required to be gone.
    Frames(1);
    EXPECT_EQ(m_widget->IsAnimating(A::kFocusRun), 0);
}

// The fade mode decides what alpha is left on the texts after focus out: 0 for mode 1, 1 for mode
// 2 and 0.45 for mode 3. Styles 17 and 3 are used because both create the side text, which would
// otherwise be null here.
TEST_F(KvItemTest, FocusOutFadesTextsByFadeMode) {
    struct Case {
        int style, fade;
        float title, subtitle, side;
    } cases[] = {
        {17, 1, 0.0f, 0.0f, 0.0f},
        {17, 2, 1.0f, 1.0f, 1.0f},
        {17, 3, 0.45f, 0.45f, 0.45f},
        {3, 3, 0.45f, 0.0f, 0.45f},  // style 3 fades its subtitle out completely
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style * 10 + c.fade);
        // Each case gets a new widget and draw object, so alphas and focus left by the case before
        // can't satisfy the next one. SetUp also replaces m_draw, so no pointer may be kept across
        // it.
        TearDown();
        SetUp();
        m_draw->SetParamInt(50, c.style);
        // The upper half of parameter 51 is the fade mode; the lower half of 0 leaves the layout
        // mode alone. It has to follow the style, because choosing a style sets a fade mode too.
        m_draw->SetParamInt(51, c.fade << 16);
        // Focusing in first gives the focus out a focused state to leave; both have no duration,
        // so no frames are needed before the checks.
        m_draw->AnimateParam(A::kFocusIn, 0, &kZero, 0.0f, 0.0f);
        m_draw->AnimateParam(A::kFocusOut, 0, &kZero, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(TopAlpha(T(E::kTitle)), c.title);
        EXPECT_FLOAT_EQ(TopAlpha(T(E::kSubtitle)), c.subtitle);
        EXPECT_FLOAT_EQ(TopAlpha(T(E::kSideText)), c.side);
        // The bottom gradient colour must fade with the top one, or the text would be left with a
        // vertical alpha ramp.
        EXPECT_FLOAT_EQ(T(E::kTitle)->m_style.bottomColor.w, c.title);
    }
}

// The pulse runs between a low level and 1. While its computed level is still below the opacity
// the glow already has, the glow keeps that opacity, so starting a pulse causes no dip. The low
// level is 0.2 in style 12 and 0 in style 0.
TEST_F(KvItemTest, GlowPulseHoldsThenSwingsAndGlowOffEndsIt) {
    for (int style : {0, 12}) {
        SCOPED_TRACE(style);
        TearDown();
        SetUp();
        m_draw->SetParamInt(50, style);
        const float low = style == 12 ? 0.2f : 0.0f;
        // Starting at 0.5, between the low level and 1, makes the holding phase last long enough
        // to be seen.
        P(E::kGlow)->m_opacity = 0.5f;
        EXPECT_EQ(m_draw->AnimateParam(A::kGlowPulse, 3, &kZero, 5.0f, 0.0f), 0);
        // 600 ms = 36 frames a half-period, whatever the caller asked for.
        auto level = [low](int frame) { return low + (1.0f - low) * frame / 36.0f; };
        int frame = 0;
        // Counts the frames on which the pulse is still below 0.5. In style 0 level(18) is 0.5, so
        // 17 frames are held; in style 12 level(13) is 0.489 and level(14) is 0.511, so 13 are.
        // The 1e-4 margin keeps rounding at level(18) from adding a frame.
        for (; level(frame + 1) < 0.5f - 1e-4f; ++frame) {
            Frames(1);
            EXPECT_FLOAT_EQ(P(E::kGlow)->m_opacity, 0.5f) << frame;
        }
        // Completes the first 36 frames whatever the loop used: 19 more in style 0, 23 in style
        // 12. The later frame counts depend on standing exactly at the peak here.
        Frames(36 - frame);
        EXPECT_NEAR(P(E::kGlow)->m_opacity, 1.0f, 1e-4f);
        // 9 frames past the peak mirrors frame 27 of the climb: 0.75 in style 0 and 0.8 in style
        // 12.
        Frames(9);
        EXPECT_NEAR(P(E::kGlow)->m_opacity, level(27), 1e-3f);  // on the way back down
        Frames(27);
        EXPECT_NEAR(P(E::kGlow)->m_opacity, low, 1e-3f);
        // Frame 72 was the low point, so 18 frames later the pulse is half way up again, which
        // shows that it repeats: 0.5 in style 0, 0.6 in style 12.
        Frames(18);
        EXPECT_NEAR(P(E::kGlow)->m_opacity, level(18), 1e-3f);

        // Glow off fades from where the pulse stood, under the same run id.
        const float from = P(E::kGlow)->m_opacity;
        EXPECT_EQ(m_draw->AnimateParam(A::kGlowOff, 0, &kZero, 100.0f, 0.0f), 0);
        // Half of the 6-frame fade leaves half of the starting opacity, 0.25 or 0.3. A pulse still
        // running beside it would pull the value away from that.
        Frames(3);
        EXPECT_NEAR(P(E::kGlow)->m_opacity, from / 2, 1e-3f);
        // Three frames finish the fade and one more lets the run end. The glow goes to 0 even in
        // style 12, whose pulse stops at 0.2.
        Frames(4);
        EXPECT_FLOAT_EQ(P(E::kGlow)->m_opacity, 0.0f);
        EXPECT_EQ(m_widget->IsAnimating(A::kGlowRun), 0);
    }
}

// During a zoom the unfocused scale is put aside, and the icon's two frames follow the icon's size
// with their margins.
TEST_F(KvItemTest, IconZoomReachesTheFramesAndSizesDuringItAreFull) {
    m_draw->SetParamInt(50, 6);  // unfocused scale 0.5
    // Edge mode 3 on the icon is handed to the glow and the icon shadow; it is what makes them
    // take the icon's size plus a margin.
    m_draw->SetElementParamInt(E::kIcon, 26, 3);
    const Vector4 target = V(120, 120);
    EXPECT_EQ(m_draw->AnimateParam(A::kIconZoom, 0, &target, 100.0f, 0.0f), 0);
    // The zoom flag is up as soon as the call returns, before a frame has run, so sizes set in
    // between already count as zoomed.
    EXPECT_TRUE(m_draw->ZoomActive());
    const Vector4 size = V(80, 80);
    m_draw->SetElementParamVector(E::kOverlay, 18, &size);  // missing: ignored
    // Style 4 creates the overlay that style 6 lacks. Going back to style 6 restores the 0.5 scale
    // but keeps the overlay, so the same size call now has a layer to act on.
    m_draw->SetParamInt(50, 4);
    m_draw->SetParamInt(50, 6);
    m_draw->SetElementParamVector(E::kOverlay, 18, &size);
    EXPECT_XY(P(E::kOverlay)->m_size, 80, 80);  // full size while zooming, though unfocused
    // Set again after the two style changes, so that the frames are in edge mode 3 when the zoom
    // ends.
    m_draw->SetElementParamInt(E::kIcon, 26, 3);
    Frames(6);
    EXPECT_XY(P(E::kIcon)->m_size, 120, 120);
    // The glow's margin adds 40 to the target (120 + 40) and the shadow's adds 16 (120 + 16).
    EXPECT_XY(P(E::kGlow)->m_size, 160, 160);
    EXPECT_XY(P(E::kIconShadow)->m_size, 136, 136);
    // The flag drops on the sixth frame itself, together with the final size; no extra frame is
    // allowed for it.
    EXPECT_FALSE(m_draw->ZoomActive());
}

// A sheet of 6 frames with 3 to a column has 2 columns, so a frame covers 1/2 by 1/3 of the
// texture. Frames are counted down the first column and then down the second.
TEST_F(KvItemTest, BadgeFramesStepThroughTheSheet) {
    for (float direction : {1.0f, -1.0f}) {
        SCOPED_TRACE(direction);
        TearDown();
        SetUp();
        const Vector4 sheet = V(6, 3, 0, 1);
        m_draw->SetBadgeSheet(&sheet);
        // The first component matches the four-frame step, and the sign of the fourth sets the
        // direction. The steps don't follow the 100 ms duration, which would be 6 frames.
        const Vector4 v = V(4, 0, 0, direction);
        EXPECT_EQ(m_draw->AnimateParam(A::kBadgeFrames, 0, &v, 100.0f, 0.0f), 0);
        const float third = 1.0f / 3.0f;
        const float rects[6][2] = {{0, 0}, {0, third}, {0, 2 * third}, {0.5f, 0}, {0.5f, third}, {0.5f, 2 * third}};
        // Backwards also begins with frame 0 and then wraps to 5. The seventh entry proves the
        // wrap back to 0 in both directions.
        const int order[2][7] = {{0, 1, 2, 3, 4, 5, 0}, {0, 5, 4, 3, 2, 1, 0}};
        // Brings the count to one frame before the first step, so step s lands on frame 5 + 4 * s
        // and the single Frames(1) below catches the change itself.
        Frames(4);
        for (int step = 0; step < 7; ++step) {
            Vector4 uv;
            P(E::kBadge)->GetParamVector(23, &uv);
            const Vector4 before = uv;
            Frames(1);
            P(E::kBadge)->GetParamVector(23, &uv);
            const float* rect = rects[order[direction > 0 ? 0 : 1][step]];
            EXPECT_V4(uv, rect[0], rect[1], 0.5f, third);
            // The shadow must show the same sheet frame as the badge, or its outline would belong
            // to another picture.
            P(E::kBadgeShadow)->GetParamVector(23, &uv);
            EXPECT_V4(uv, rect[0], rect[1], 0.5f, third);
            // Shows that the rectangle changed on this very frame and not earlier. Step 0 is left
            // out because frame 0 may already have been on show.
            if (step > 0) {
                EXPECT_FALSE(before.x == uv.x && before.y == uv.y) << step;
            }
            Frames(3);  // one step every 4 frames
            Vector4 held;
            P(E::kBadge)->GetParamVector(23, &held);
            EXPECT_V4(held, rect[0], rect[1], 0.5f, third);
        }
    }
    // Frames end without a duration stops the cycling; the next start shows frame 0.
    EXPECT_EQ(m_draw->AnimateParam(A::kBadgeFramesEnd, 0, &kZero, 0.0f, 0.0f), 0);
    EXPECT_EQ(m_widget->IsAnimating(A::kBadgeRun), 0);
    EXPECT_FLOAT_EQ(m_draw->Record().sheetFrame, 0.0f);
}

// Zero frames, a negative third component and a step of zero frames must neither divide by zero
// nor leave an odd rectangle: the badge falls back to the whole texture.
TEST_F(KvItemTest, BadgeFramesSurviveAnEmptyOrStrangeSheet) {
    const Vector4 sheet = V(0, 0, -7, 1);
    m_draw->SetBadgeSheet(&sheet);
    const Vector4 v = V(0, 0, 0, 1);
    m_draw->AnimateParam(A::kBadgeFrames, 0, &v, 100.0f, 0.0f);
    Frames(3);
    Vector4 uv;
    P(E::kBadge)->GetParamVector(23, &uv);
    EXPECT_V4(uv, 0, 0, 1, 1);
}

// The run goes from v.x to v.y. The scale is tracked for both textures, but the icon is resized
// just for the 146 x 82 one: 146 * 0.5 = 73 and 82 * 0.5 = 41, while 100 x 100 stays as it was.
TEST_F(KvItemTest, IconScaleOnlyForItsTextureSizes) {
    struct Case {
        int w, h;
        float ex, ey;
    } cases[] = {{146, 82, 73, 41}, {100, 100, 100, 100}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        m_draw->SetTexture(Texture(c.w, c.h), E::kIcon);
        const Vector4 v = V(1.0f, 0.5f, 0, 0);
        EXPECT_EQ(m_draw->AnimateParam(A::kIconScale, 0, &v, 100.0f, 0.0f), 0);
        Frames(3);
        // Half way from 1.0 to 0.5. This holds for the 100 x 100 texture too, so a moving scale
        // doesn't mean the icon is changing size.
        EXPECT_FLOAT_EQ(m_draw->Record().scaleCurrent, 0.75f);
        Frames(3);
        EXPECT_XY(P(E::kIcon)->m_size, c.ex, c.ey);
    }
    // In edge mode 3 the icon takes texture size less 2, the frames their margins.
    m_draw->SetElementParamInt(E::kIcon, 26, 3);
    const Vector4 v = V(2.0f, 2.0f, 0, 0);
    m_draw->AnimateParam(A::kIconScale, 0, &v, 0.0f, 0.0f);
    // The last case left the 100 x 100 texture in place: (100 - 2) * 2 = 196. The shadow adds 16
    // to that and the glow 40, and these margins are not scaled.
    EXPECT_XY(P(E::kIcon)->m_size, 196, 196);
    EXPECT_XY(P(E::kIconShadow)->m_size, 212, 212);
    EXPECT_XY(P(E::kGlow)->m_size, 236, 236);
}

// Scrolling from 50 to 10 goes forward past the end of the text instead of back. One full turn is
// 300, the 200 of the text plus the 100 of its box, so the run aims at 10 + 300 = 310.
TEST_F(KvItemTest, ScrollToWrapsPastTheText) {
    m_draw->SetString(String16(u"long"), E::kTitle);
    // The scroll needs the laid-out width, which setting a string doesn't supply at once; the
    // fixture fills it in.
    LaidOut(E::kTitle, 200.0f);
    const Vector4 box = V(100, 0);
    T(E::kTitle)->SetParamVector(18, &box);
    m_draw->SetTextScroll(E::kTitle, 50.0f);
    const Vector4 v = V(10, 1, 0, 0);
    EXPECT_EQ(m_draw->AnimateParam(A::kScrollTo, 0, &v, 100.0f, 0.0f), 0);
    EXPECT_FLOAT_EQ(m_draw->Record().scroll[0].target, 310.0f);
    // 260 units over 6 frames: after 3 the offset is 50 + 130 = 180, still inside the 200 wide
    // text.
    Frames(3);
    EXPECT_NEAR(T(E::kTitle)->m_scrollX, 180.0f, 0.01f);
    // The fourth frame reaches 223.3, past the text's end, so 300 is taken off and the text comes
    // in again from the other side at -76.7.
    Frames(1);
    EXPECT_NEAR(T(E::kTitle)->m_scrollX, 50.0f + 260.0f * 4 / 6 - 300.0f, 0.01f);
    Frames(2);
    EXPECT_NEAR(T(E::kTitle)->m_scrollX, 10.0f, 0.01f);
}

// Extending by 20 moves the line's left end from 40 to 20 and widens it from 300 to 320, so the
// right end stays at 340. The backdrop keeps its margins around the line: 11 to the left, 2 in y
// and 26 in width. Restoring goes back to the anchor and takes no notice of the vector.
TEST_F(KvItemTest, LineExtensionAndRestoreFollowTheAnchor) {
    m_draw->SetAnchor(40.0f, 300.0f);
    const Vector4 v = V(0, 20);
    m_draw->AnimateParam(A::kLineExtend, 0, &v, 0.0f, 0.0f);
    EXPECT_XY(P(E::kLine)->m_position, 20, 0);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, 320);
    EXPECT_XY(P(E::kLineBackdrop)->m_position, 9, -2);
    EXPECT_FLOAT_EQ(P(E::kLineBackdrop)->m_size.x, 346);
    m_draw->AnimateParam(A::kLineRestore, 0, &v, 0.0f, 0.0f);
    EXPECT_XY(P(E::kLine)->m_position, 40, 0);
    EXPECT_FLOAT_EQ(P(E::kLine)->m_size.x, 300);
}

// Everything that hangs on the icon is placed again from its new position: the shadow at (3, -3),
// the badge at its (-28, 15) offset, and the strips of mode 2 at 4 to either side. Plane 21 sits
// at strip 18's place plus the shadow offset.
TEST_F(KvItemTest, IconMoveCarriesItsCompanions) {
    m_draw->SetParamInt(50, 5);
    m_draw->SetParamInt(52, 2);
    const Vector4 v = V(10, 20);
    m_draw->AnimateParam(A::kIconMove, 0, &v, 0.0f, 0.0f);
    EXPECT_XY(P(E::kIcon)->m_position, 10, 20);
    EXPECT_XY(P(E::kIconShadow)->m_position, 13, 17);
    EXPECT_XY(P(E::kGlow)->m_position, 10, 20);
    EXPECT_XY(P(E::kBadge)->m_position, -18, 35);
    EXPECT_XY(P(E::kBadgeShadow)->m_position, -15, 32);
    EXPECT_XY(P(17)->m_position, 14, 20);
    EXPECT_XY(P(18)->m_position, 6, 20);
    EXPECT_XY(P(21)->m_position, 9, 17);
}

TEST_F(KvItemTest, ColoursBadgeAndFades) {
    const Vector4 red = V(1, 0, 0, 1);
    // The first four colour ids are consecutive and can be looped over; the fifth has an id of its
    // own, so a loop up to 5 would send a different parameter.
    for (uint32_t id = A::kColour1; id < A::kColour1 + 4; ++id) m_draw->AnimateParam(id, 0, &red, 0.0f, 0.0f);
    m_draw->AnimateParam(A::kColour5, 0, &red, 0.0f, 0.0f);
    for (int i = 0; i < 5; ++i) EXPECT_V4(m_draw->Colour(i), 1, 0, 0, 1);
    m_draw->AnimateParam(A::kBadgeColour, 0, &red, 0.0f, 0.0f);
    EXPECT_V4(P(E::kBadgeShadow)->m_colour, 1, 0, 0, 1);
    const Vector4 to = V(-10, 5);
    // A badge move is stored as the offset from the icon, so later icon moves keep it. The shadow
    // follows at (3, -3): -10 + 3 = -7 and 5 - 3 = 2.
    m_draw->AnimateParam(A::kBadgeMove, 0, &to, 0.0f, 0.0f);
    EXPECT_XY(m_draw->BadgeOffset(), -10, 5);
    EXPECT_XY(P(E::kBadgeShadow)->m_position, -7, 2);
    const Vector4 half = V(0.5f, 0.25f);
    m_draw->AnimateParam(A::kMarkerFade, 0, &half, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(P(E::kMarker)->m_opacity, 0.5f);
    // One call fades both texts: the first component goes to the title and the second to the
    // subtitle.
    m_draw->AnimateParam(A::kTextAlpha, 0, &half, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(TopAlpha(T(E::kTitle)), 0.5f);
    EXPECT_FLOAT_EQ(TopAlpha(T(E::kSubtitle)), 0.25f);
    EXPECT_EQ(m_draw->AnimateParam(A::kSideTextFade, 0, &half, 0.0f, 0.0f), 0);  // no side text: skipped
}

TEST_F(KvItemTest, TickerTimings) {
    // Tickers on without any cell: enabled, no group timer.
    EXPECT_EQ(m_draw->AnimateParam(A::kTickersOn, 0, &kZero, 0.0f, 0.0f), 0);
    // Being enabled is a state separate from any timer; a cell added later relies on it to start
    // its own ticker.
    EXPECT_TRUE(m_draw->TickersEnabled());
    EXPECT_EQ(m_widget->IsAnimating(A::kScrollRun), 0);

    // A text narrower than its box: the ticker stops at its first tick after the delay.
    m_draw->SetString(String16(u"short"), E::kTitle);
    LaidOut(E::kTitle, 50.0f);
    // With tickers already enabled, taking a cell also starts the title's timer. The text is 50
    // wide in style 0's 336 wide box, so there is nothing to scroll.
    EXPECT_EQ(m_draw->SetElementParamByte(E::kTitle, 62, 1), 0);
    EXPECT_TRUE(m_draw->HasTickerCell(0));
    // 800 ms of delay (the interpolator leaves it on the 49th frame), then 1000 ms periods.
    constexpr int kFirstTick = 49 + 60, kPeriod = 60;
    // Stops one frame short of the first tick, so the next two checks pin it to frame 109.
    Frames(kFirstTick - 1);
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker), 1);
    Frames(1);
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker), 0);

    // A wide text: the first tick clears its clip, the next scrolls a pixel a frame, then it
    // fades back in and scrolls again.
    LaidOut(E::kTitle, 30.0f);
    const Vector4 box = V(20, 0);
    T(E::kTitle)->SetParamVector(18, &box);
    // Byte 62 is not set again: the cell is still held, and that is enough for the ticker to run
    // with the new string. The new string needs a new layout, hence the LaidOut that follows.
    m_draw->SetString(String16(u"wide"), E::kTitle);
    LaidOut(E::kTitle, 30.0f);
    int clip = -1;
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 1);
    Frames(kFirstTick);
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 0);
    LaidOut(E::kTitle, 30.0f);  // the clip change asked for a new layout
    Frames(kPeriod);  // the scroll replaces the timer now
    Frames(10);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_scrollX, 10.0f);
    // Reaching the text's width of 30 ends the pass: the text becomes transparent and its offset
    // returns to 0 while it can't be seen.
    Frames(20);  // 30 pixels, 30 frames: faded out and back to the start
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_scrollX, 0.0f);
    EXPECT_FLOAT_EQ(TopAlpha(T(E::kTitle)), 0.0f);
    Frames(24 + 6);  // 400 ms delay, then half of the 200 ms fade
    EXPECT_NEAR(TopAlpha(T(E::kTitle)), 0.5f, 1e-3f);
    Frames(6);
    EXPECT_FLOAT_EQ(TopAlpha(T(E::kTitle)), 1.0f);
    // Scroll, fade and the next pass all run under the ticker's id, so stopping that one id ends
    // the whole cycle.
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker), 1);

    // Stopping restores the clip, alpha and offset and frees the cell.
    EXPECT_EQ(m_draw->SetElementParamByte(E::kTitle, 62, 0), 0);
    EXPECT_FALSE(m_draw->HasTickerCell(0));
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker), 0);
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 1);
}

// With several cells one group timer waits until every text is laid out, then picks the texts
// wider than their box.
TEST_F(KvItemTest, TickerGroupScrollsEveryWideTextTogether) {
    m_draw->SetString(String16(u"a"), E::kTitle);
    m_draw->SetString(String16(u"b"), E::kSubtitle);
    m_draw->SetElementParamByte(E::kTitle, 62, 1);  // tickers off: only the cell
    m_draw->SetElementParamByte(E::kSubtitle, 62, 1);
    EXPECT_EQ(m_widget->AnimationCount(), 0);
    const Vector4 box = V(20, 0);
    T(E::kTitle)->SetParamVector(18, &box);
    T(E::kSubtitle)->SetParamVector(18, &box);
    LaidOut(E::kTitle, 40.0f);
    m_draw->AnimateParam(A::kTickersOn, 0, &kZero, 0.0f, 0.0f);
    // Here cells exist when the tickers are turned on, so the group timer starts, unlike the case
    // without cells.
    EXPECT_EQ(m_widget->IsAnimating(A::kScrollRun), 1);
    // The first tick falls on frame 109, but one text without a layout holds back the whole group,
    // so the title's clip stays on.
    Frames(49 + 60);  // the subtitle is still being laid out: nothing
    int clip = -1;
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 1);
    LaidOut(E::kSubtitle, 10.0f);  // fits: takes no part
    Frames(60);
    T(E::kTitle)->GetParamInt(35, &clip);
    EXPECT_EQ(clip, 0);
    LaidOut(E::kTitle, 40.0f);
    // The title is ready again, so this tick ends the group timer and hands over to the title's
    // own ticker. The subtitle, cell 1 with id kTicker + 1, gets none because 10 fits into 20.
    Frames(60);
    EXPECT_EQ(m_widget->IsAnimating(A::kScrollRun), 0);
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker), 1);
    EXPECT_EQ(m_widget->IsAnimating(A::kTicker + 1), 0);
    m_draw->AnimateParam(A::kTickersOff, 0, &kZero, 0.0f, 0.0f);
    EXPECT_FALSE(m_draw->TickersEnabled());
    EXPECT_EQ(m_widget->AnimationCount(), 0);
}

// The marquee uses kScrollRun, the same id as the ticker group's timer. A step moves the text by
// 1, and the third component is the gap it returns to as a negative offset.
TEST_F(KvItemTest, MarqueeStepsOncePerPeriodAndStopsWithoutGaps) {
    m_draw->SetString(String16(u"a"), E::kTitle);
    m_draw->SetString(String16(u"b"), E::kSubtitle);
    LaidOut(E::kTitle, 3.0f);
    LaidOut(E::kSubtitle, 3.0f);
    const Vector4 v = V(1, 1, 2, 0);
    EXPECT_EQ(m_draw->AnimateParam(A::kMarquee, 0, &v, 50.0f, 0.0f), 0);  // a step every 3 frames
    // The first step shows offset 0; the four steps after it bring the offset to 4, which is the
    // text width of 3 plus 1.
    Frames(3);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_scrollX, 0.0f);
    Frames(3 * 4);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_scrollX, 4.0f);
    // Both past their width + 1: back to -gap.
    EXPECT_FLOAT_EQ(m_draw->Record().marquee[0].offset, -2.0f);
    EXPECT_EQ(m_widget->IsAnimating(A::kScrollRun), 1);
    // Without a duration: stopped, offsets set at once.
    const Vector4 at = V(7, 8, 0, 0);
    m_draw->AnimateParam(A::kMarquee, 0, &at, 0.0f, 0.0f);
    EXPECT_EQ(m_widget->IsAnimating(A::kScrollRun), 0);
    EXPECT_FLOAT_EQ(T(E::kTitle)->m_scrollX, 7.0f);
    EXPECT_FLOAT_EQ(T(E::kSubtitle)->m_scrollX, 8.0f);
}

// Runs of several kinds are alive when the draw object is replaced. None may survive, since its
// next frame would work on an object that is gone.
TEST_F(KvItemTest, ReplacingOrDeletingTheDrawObjectStopsItsAnimations) {
    const Vector4 v = V(120, 120);
    m_draw->SetString(String16(u"a"), E::kTitle);
    m_draw->AnimateParam(A::kTickersOn, 0, &kZero, 0.0f, 0.0f);
    m_draw->SetElementParamByte(E::kTitle, 62, 1);
    m_draw->AnimateParam(A::kIconZoom, 0, &v, 500.0f, 0.0f);
    m_draw->AnimateParam(A::kGlowPulse, 0, &v, 0.0f, 0.0f);
    m_draw->AnimateParam(A::kBadgeFrames, 0, &v, 100.0f, 0.0f);
    Frames(2);
    // The swap happens while the animations are suspended, and the resume must not bring back any
    // run of the old object.
    m_widget->SuspendAnimations(0);
    m_widget->SetDrawObject(new PhDrawObject(m_widget));
    m_widget->ResumeAnimations(0);
    // The replaced object must not be used through the fixture after this.
    m_draw = nullptr;
    EXPECT_EQ(m_widget->AnimationCount(), 0);
    // A run left behind would be pumped here and touch the old object.
    Frames(2);
}

// Reset has to undo textures, texts, positions and running animations, so that a reused item shows
// nothing of the one before.
TEST_F(KvItemTest, ResetEmptiesTheItemForReuse) {
    m_draw->SetParamInt(50, 9);
    m_draw->SetTexture(Texture(64, 64), E::kIcon);
    m_draw->SetTexture(Texture(16, 16), E::kBadge);
    m_draw->SetString(String16(u"a"), E::kTitle);
    const Vector4 v = V(120, 120);
    m_draw->AnimateParam(A::kIconZoom, 0, &v, 500.0f, 0.0f);
    m_draw->AnimateParam(A::kGlowPulse, 0, &v, 0.0f, 0.0f);
    const Vector4 moved = V(5, 5);
    m_draw->AnimateParam(A::kIconMove, 0, &moved, 0.0f, 0.0f);
    Frames(3);
    // The zoom is cut off after 3 of its 30 frames, so it never reaches its own end. Reset must
    // still leave the zoom flag down, or later sizes would ignore the unfocused scale.
    m_widget->StopAnimation(A::kIconZoom);
    EXPECT_EQ(m_draw->Reset(1), 0);
    EXPECT_FALSE(P(E::kIcon)->m_texture);
    EXPECT_EQ(P(E::kIcon)->m_visible, 0);
    EXPECT_FALSE(P(E::kBadge)->m_texture);
    EXPECT_FLOAT_EQ(P(E::kBadge)->m_colour.w, 0.0f);
    EXPECT_EQ(T(E::kTitle)->m_visible, 0);
    EXPECT_FLOAT_EQ(P(E::kGlow)->m_opacity, 0.0f);
    EXPECT_EQ(m_widget->IsAnimating(A::kGlowRun), 0);
    EXPECT_FALSE(m_draw->ZoomActive());
    EXPECT_XY(P(E::kIcon)->m_position, 0, 0);
    // Style 9's focus plate stays visible after a reset but has alpha 0, so it is its colour that
    // keeps it from showing.
    EXPECT_V4(P(E::kFocusPlate)->m_colour, 1, 0, 1, 0);
    EXPECT_EQ(P(E::kFocusPlate)->m_visible, 1);
}
