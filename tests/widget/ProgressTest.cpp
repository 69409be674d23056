// The progress bar: clamping, the maximum, animations frame by frame, requests carried out by
// the next update, the element table, and the bars as the engine was asked to draw them.
#include <cmath>

#include "hux/Progress.h"
#include "tests/widget/BarFixture.h"

namespace {

using bartest::Box;

constexpr uint32_t kBar0Animation = 0x1000009;

class ProgressTest : public bartest::BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        m_bar = new PhProgress(m_page, nullptr);
        m_draw = static_cast<PhProgressDraw*>(m_bar->DrawObject());
    }
    float Ratio(int bar) const { return m_draw->m_ratios[bar]; }

    PhProgress* m_bar = nullptr;
    PhProgressDraw* m_draw = nullptr;
};

}  // namespace

TEST_F(ProgressTest, ValuesAreClampedIntoTheRangeAndBadArgumentsChangeNothing) {
    EXPECT_TRUE(m_bar->IsKindOf(PhProgress::StaticTypeName()) && m_bar->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_EQ(m_bar->m_categories & PhCategory::kState, PhCategory::kState);
    struct Case {
        float value, shown;
    } cases[] = {{150.0f, 100.0f}, {-1.0f, 0.0f}, {42.5f, 42.5f}, {100.0f, 100.0f}, {NAN, 0.0f}, {INFINITY, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(m_bar->SetValue(1, c.value), 0);
        EXPECT_EQ(m_bar->GetValue(1), c.shown);
        EXPECT_EQ(m_bar->DisplayedValue(1), c.shown);
        EXPECT_EQ(Ratio(1), c.shown / 100.0f);
    }
    EXPECT_EQ(m_bar->SetValue(2, 10.0f), -1);
    EXPECT_EQ(m_bar->SetValue(-1, 10.0f), -1);
    EXPECT_EQ(m_bar->AnimateValue(2, 10.0f, 100.0f), -1);
    EXPECT_EQ(m_bar->AnimateValue(0, 10.0f, -1.0f), -1);
    EXPECT_EQ(m_bar->AnimateValue(0, 10.0f, NAN), -1);
    EXPECT_EQ(m_bar->RequestValue(2, 10.0f), -1);
    EXPECT_EQ(m_bar->RequestAnimateValue(0, 10.0f, -5.0f), -1);
    for (float bad : {0.0f, -3.0f, NAN}) EXPECT_EQ(m_bar->SetMax(bad), -1);
    EXPECT_EQ(m_bar->Maximum(), 100.0f);
    EXPECT_FALSE(m_bar->IsAnimating(kBar0Animation));
    EXPECT_EQ(m_bar->GetValue(2), 0.0f);
    EXPECT_EQ(m_bar->StopAnimation(5), 0);
}

TEST_F(ProgressTest, LoweringTheMaximumClampsOnlyBarsAboveItAndRaisingItKeepsThem) {
    m_bar->SetValue(0, 80.0f);
    ASSERT_EQ(m_bar->AnimateValue(1, 30.0f, 1000.0f), 0);
    m_driver.Frames(6);  // bar 1 is a tenth of the way up
    const float shown = m_bar->DisplayedValue(1);
    EXPECT_GT(shown, 0.0f);

    EXPECT_EQ(m_bar->SetMax(50.0f), 0);
    EXPECT_EQ(m_bar->GetValue(0), 50.0f);
    EXPECT_EQ(m_bar->DisplayedValue(0), 50.0f);
    EXPECT_EQ(Ratio(0), 1.0f);
    EXPECT_EQ(m_bar->GetValue(1), 30.0f);  // below the new maximum: keeps value and animation
    EXPECT_EQ(m_bar->IsAnimating(kBar0Animation + 1), 1);
    EXPECT_EQ(Ratio(1), shown / 50.0f);

    EXPECT_EQ(m_bar->SetMax(200.0f), 0);
    EXPECT_EQ(m_bar->GetValue(0), 50.0f);
    EXPECT_EQ(Ratio(0), 0.25f);
    EXPECT_EQ(m_bar->IsAnimating(kBar0Animation + 1), 1);
    m_driver.Frames(60);
    EXPECT_EQ(m_bar->DisplayedValue(1), 30.0f);
    EXPECT_EQ(Ratio(1), 30.0f / 200.0f);
    EXPECT_FALSE(m_bar->IsAnimating(kBar0Animation + 1));
}

// A bar on its way down from above a new maximum keeps animating to its target, but never
// shows past the end of its track meanwhile.
TEST_F(ProgressTest, ABarAnimatingDownStaysWithinALoweredMaximum) {
    ASSERT_EQ(m_bar->AnimateValue(0, 100.0f, 0.0f), 0);
    m_driver.Frames(15);
    ASSERT_EQ(m_bar->AnimateValue(0, 10.0f, 1000.0f), 0);
    m_driver.Frames(6);
    ASSERT_GT(m_bar->DisplayedValue(0), 50.0f);
    EXPECT_EQ(m_bar->SetMax(50.0f), 0);
    EXPECT_EQ(m_bar->GetValue(0), 10.0f);
    EXPECT_EQ(m_bar->IsAnimating(kBar0Animation), 1);
    float previous = 50.0f;
    for (int frame = 0; frame < 60; ++frame) {
        EXPECT_LE(m_bar->DisplayedValue(0), previous) << frame;
        EXPECT_LE(Ratio(0), 1.0f) << frame;
        previous = m_bar->DisplayedValue(0);
        m_driver.Frame();
    }
    EXPECT_EQ(m_bar->DisplayedValue(0), 10.0f);
    EXPECT_EQ(Ratio(0), 0.2f);
}

// Duration 0 takes 250 ms: fifteen frames, linear, the value reported being the end all along.
TEST_F(ProgressTest, AnAnimationOfDurationZeroTakesFifteenFrames) {
    ASSERT_EQ(m_bar->AnimateValue(0, 60.0f, 0.0f), 0);
    EXPECT_EQ(m_bar->GetValue(0), 60.0f);
    EXPECT_EQ(m_bar->DisplayedValue(0), 0.0f);
    for (int frame = 1; frame <= 14; ++frame) {
        m_driver.Frame();
        EXPECT_NEAR(m_bar->DisplayedValue(0), 60.0f * frame / 15.0f, 1e-3f) << frame;
        EXPECT_LT(m_bar->DisplayedValue(0), 60.0f) << frame;
        EXPECT_EQ(m_bar->GetValue(0), 60.0f);
    }
    m_driver.Frame();
    EXPECT_EQ(m_bar->DisplayedValue(0), 60.0f);
    EXPECT_EQ(Ratio(0), 0.6f);

    // A new animation starts where the bar stands; SetValue and StopAnimation end it.
    ASSERT_EQ(m_bar->AnimateValue(0, 0.0f, 500.0f), 0);
    m_driver.Frames(3);
    EXPECT_NEAR(m_bar->DisplayedValue(0), 54.0f, 1e-3f);
    EXPECT_EQ(m_bar->StopAnimation(0), 1);
    EXPECT_EQ(m_bar->StopAnimation(0), 0);
    m_driver.Frame();
    EXPECT_NEAR(m_bar->DisplayedValue(0), 54.0f, 1e-3f);
    ASSERT_EQ(m_bar->AnimateValue(0, 0.0f, 500.0f), 0);
    EXPECT_EQ(m_bar->SetValue(0, 5.0f), 0);
    EXPECT_FALSE(m_bar->IsAnimating(kBar0Animation));
}

TEST_F(ProgressTest, RequestsWaitForTheNextUpdateAndOnlyTheLastOfABarCounts) {
    EXPECT_EQ(m_bar->RequestAnimateValue(0, 90.0f, 100.0f), 0);
    EXPECT_EQ(m_bar->RequestValue(0, 20.0f), 0);  // replaces the animation request
    EXPECT_EQ(m_bar->RequestAnimateValue(1, 70.0f, 0.0f), 0);
    EXPECT_EQ(m_bar->GetValue(0), 0.0f);
    EXPECT_EQ(m_bar->GetValue(1), 0.0f);
    m_driver.Frame();
    EXPECT_EQ(m_bar->GetValue(0), 20.0f);
    EXPECT_EQ(m_bar->DisplayedValue(0), 20.0f);
    EXPECT_FALSE(m_bar->IsAnimating(kBar0Animation));
    EXPECT_EQ(m_bar->GetValue(1), 70.0f);
    EXPECT_EQ(m_bar->IsAnimating(kBar0Animation + 1), 1);
    // Carried out once: a later SetValue is not undone by the same request.
    m_bar->SetValue(0, 3.0f);
    m_driver.Frame();
    EXPECT_EQ(m_bar->GetValue(0), 3.0f);
    // Values of requests are clamped when carried out.
    EXPECT_EQ(m_bar->RequestValue(0, 500.0f), 0);
    m_driver.Frame();
    EXPECT_EQ(m_bar->GetValue(0), 100.0f);
}

TEST_F(ProgressTest, ElementsRouteToTrackShadowAndBars) {
    struct Case {
        int element;
        int result;
        const PhPlanePrim* reached[2];
    } cases[] = {
        {1, 0, {&m_draw->m_track}},
        {2, 0, {&m_draw->m_shadow}},
        {3, 0, {m_draw->m_barFrames[0]}},
        {0x10003, 0, {m_draw->m_barFrames[1]}},
        {4, 0, {m_draw->m_barFrames[0], m_draw->m_barFrames[1]}},
        {0x20003, -1, {}},
        {5, -1, {}},
        {0, -1, {}},  // the draw object's own render parameters take no opacity
    };
    const PhPlanePrim* all[] = {&m_draw->m_track, &m_draw->m_shadow, m_draw->m_barFrames[0], m_draw->m_barFrames[1]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        for (const PhPlanePrim* prim : all) const_cast<PhPlanePrim*>(prim)->m_opacity = 0.25f;
        EXPECT_EQ(m_bar->SetElementParamFloat(c.element, PrimParam::kOpacity, 0.75f), c.result);
        for (const PhPlanePrim* prim : all) {
            const bool reached = prim == c.reached[0] || prim == c.reached[1];
            EXPECT_EQ(prim->m_opacity, reached ? 0.75f : 0.25f);
        }
        const SurfaceRef texture(new Surface(8, 8, 3, 0, false, 1, nullptr, 0));
        EXPECT_EQ(m_bar->SetTexture(texture, c.element), c.result);
        for (const PhPlanePrim* prim : all) {
            const bool reached = prim == c.reached[0] || prim == c.reached[1];
            EXPECT_EQ(prim->m_texture.Get() == texture.Get(), reached);
            if (reached) {
                EXPECT_NE(prim->m_change & PrimChange::kSizeFromTexture, 0u);
            }
            const_cast<PhPlanePrim*>(prim)->m_texture = SurfaceRef(nullptr);
        }
    }
    // Element 0 reaches the render parameters; integers of the frames reach the edge mode.
    EXPECT_EQ(m_bar->SetElementParamInt(0, RenderParamId::kBlendMode, 2), 0);
    int blend = 0;
    EXPECT_EQ(m_bar->GetParamInt(RenderParamId::kBlendMode, &blend), 0);
    EXPECT_EQ(blend, 2);
    EXPECT_EQ(m_bar->SetElementParamInt(4, PrimParam::kEdgeMode, 3), 0);
    EXPECT_EQ(m_draw->m_barFrames[1]->m_edgeMode, 3u);
    EXPECT_EQ(m_draw->m_track.m_edgeMode, 1u);
    EXPECT_EQ(m_draw->m_track.m_sizeFromTexture, 0x20);
    EXPECT_EQ(m_bar->SetElementParamVector(1, PrimParam::kPosition, nullptr), -1);
}

// Shadow, track, bar 1, bar 0, three strips each; bars from the track's left edge, bar 1 at
// half opacity; the anchor word moves everything by half the widget's size.
TEST_F(ProgressTest, DrawsShadowTrackAndBothBarsFromTheLeftEdge) {
    const Vector4 size{200.0f, 20.0f, 0.0f, 1.0f};
    m_bar->SetSize(&size);
    EXPECT_EQ(m_draw->m_shadow.m_param, qorHuxGetDefaultRenderParam());
    const Box shadow{-101.5f, 107.5f, -13.0f, 7.0f};
    const Box track{-100.0f, 100.0f, -10.0f, 10.0f};
    m_bar->SetValue(1, 75.0f);
    for (float ratio : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(ratio);
        m_bar->SetValue(0, ratio * 100.0f);
        const auto draws = DrawAlone(m_bar);
        ASSERT_EQ(draws.size(), 12u);
        EXPECT_EQ(bartest::BoxOf(draws, 0, 3), shadow);
        EXPECT_EQ(bartest::BoxOf(draws, 3, 3), track);
        EXPECT_EQ(bartest::BoxOf(draws, 6, 3), (Box{-100.0f, 50.0f, -10.0f, 10.0f}));
        EXPECT_EQ(bartest::BoxOf(draws, 9, 3), (Box{-100.0f, -100.0f + 200.0f * ratio, -10.0f, 10.0f}));
        EXPECT_EQ(bartest::AlphasOf(draws)[6], 127u);
        EXPECT_EQ(bartest::AlphasOf(draws)[9], 255u);
    }
    // Half the widget's alpha halves every bar's.
    m_bar->SetAlpha(0, 0.5f);
    EXPECT_EQ(bartest::AlphasOf(DrawAlone(m_bar))[9], 127u);
    EXPECT_EQ(m_bar->SetParamInt(14, 0x12), 0);  // right and top edges at the origin
    const auto draws = DrawAlone(m_bar);
    ASSERT_EQ(draws.size(), 12u);
    EXPECT_EQ(bartest::BoxOf(draws, 3, 3), (Box{-200.0f, 0.0f, -20.0f, 0.0f}));
    RenderParam shadowParam;
    EXPECT_EQ(m_bar->SetShadowRenderParam(&shadowParam), 0);
    EXPECT_EQ(m_draw->m_shadow.m_param, &shadowParam);
    EXPECT_NE(m_draw->m_track.m_param, &shadowParam);
}

TEST_F(ProgressTest, AReplacedDrawObjectIsNoLongerDriven) {
    m_bar->SetDrawObject(new PhDrawObject(m_bar));
    EXPECT_EQ(m_bar->SetValue(0, 50.0f), 0);
    EXPECT_EQ(m_bar->AnimateValue(1, 50.0f, 50.0f), 0);
    m_driver.Frames(5);
    EXPECT_EQ(m_bar->DisplayedValue(1), 50.0f);
    EXPECT_EQ(m_bar->SetShadowRenderParam(nullptr), 0);
    EXPECT_EQ(m_bar->SetMax(10.0f), 0);
}
