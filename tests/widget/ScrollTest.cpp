// The scroll bar: the range rules, arrows by opacity, the position animation and what total
// and page changes do to it, the element table, and the thumb and arrows on the engine trace.
#include <cmath>

#include "hux/Scroll.h"
#include "tests/widget/BarFixture.h"

namespace {

using bartest::Box;

constexpr uint32_t kScrollAnimation = 0x1000009;

class ScrollTest : public bartest::BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        m_scroll = new PhScroll(m_page, nullptr);
        m_draw = static_cast<PhScrollDraw*>(m_scroll->DrawObject());
    }
    // Opacities of the start arrow, its shadow, the end arrow and its shadow.
    std::vector<float> Arrows() const {
        return {m_draw->m_startArrow.m_opacity, m_draw->m_startArrowShadow.m_opacity, m_draw->m_endArrow.m_opacity,
                m_draw->m_endArrowShadow.m_opacity};
    }

    PhScroll* m_scroll = nullptr;
    PhScrollDraw* m_draw = nullptr;
};

const std::vector<float> kStartShown{1, 1, 0, 0};
const std::vector<float> kEndShown{0, 0, 1, 1};
const std::vector<float> kBothShown{1, 1, 1, 1};
const std::vector<float> kNoneShown{0, 0, 0, 0};

}  // namespace

TEST_F(ScrollTest, TheDrawObjectHearsNothingUntilTheFirstChange) {
    EXPECT_TRUE(m_scroll->IsKindOf(PhScroll::StaticTypeName()));
    EXPECT_FALSE(m_scroll->IsKindOf(PhScene::StaticTypeName()));
    EXPECT_EQ(m_scroll->m_categories & PhCategory::kState, PhCategory::kState);
    EXPECT_EQ(m_scroll->Total(), 100.0f);
    EXPECT_EQ(m_scroll->PageSize(), 100.0f);
    EXPECT_EQ(m_draw->m_positionRatio, 0.0f);
    EXPECT_EQ(m_draw->m_sizeRatio, 0.0f);
    EXPECT_EQ(Arrows(), kBothShown);
    EXPECT_EQ(m_scroll->SetPosition(30.0f), 0);  // a page of the whole total: only 0 fits
    EXPECT_EQ(m_scroll->Target(), 0.0f);
    EXPECT_EQ(Arrows(), kNoneShown);
    EXPECT_EQ(m_draw->m_sizeRatio, 0.0f);  // SetPosition tells the position only
}

TEST_F(ScrollTest, PositionsAreClampedAndTheArrowsShowWhereThereIsMore) {
    ASSERT_EQ(m_scroll->SetTotal(10.0f), 0);
    ASSERT_EQ(m_scroll->SetPageSize(3.0f), 0);
    EXPECT_EQ(m_draw->m_sizeRatio, 0.3f);
    struct Case {
        float asked, position;
        const std::vector<float>& arrows;
    } cases[] = {{-5.0f, 0.0f, kEndShown}, {50.0f, 7.0f, kStartShown}, {3.5f, 3.5f, kBothShown},
                 {7.0f, 7.0f, kStartShown}, {NAN, 0.0f, kEndShown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(m_scroll->SetPosition(c.asked), 0);
        EXPECT_EQ(m_scroll->Target(), c.position);
        EXPECT_EQ(m_scroll->DisplayedPosition(), c.position);
        EXPECT_EQ(m_draw->m_positionRatio, c.position / 10.0f);
        EXPECT_EQ(Arrows(), c.arrows);
    }
    for (float bad : {0.0f, -1.0f, NAN}) {
        EXPECT_EQ(m_scroll->SetTotal(bad), -1);
        EXPECT_EQ(m_scroll->SetPageSize(bad), -1);
    }
    EXPECT_EQ(m_scroll->AnimatePosition(0, 5.0f, -1.0f), -1);
    EXPECT_EQ(m_scroll->Total(), 10.0f);
    EXPECT_EQ(m_scroll->PageSize(), 3.0f);
    EXPECT_FALSE(m_scroll->IsAnimating(kScrollAnimation));
}

TEST_F(ScrollTest, APageAboveTheTotalRaisesItAndATotalBelowThePageLowersIt) {
    m_scroll->SetTotal(10.0f);
    m_scroll->SetPageSize(3.0f);
    m_scroll->SetPosition(5.0f);
    EXPECT_EQ(m_scroll->SetPageSize(15.0f), 0);
    EXPECT_EQ(m_scroll->Total(), 15.0f);
    EXPECT_EQ(m_scroll->Target(), 0.0f);
    EXPECT_EQ(m_draw->m_sizeRatio, 1.0f);
    EXPECT_EQ(m_draw->m_positionRatio, 0.0f);
    EXPECT_EQ(Arrows(), kNoneShown);

    m_scroll->SetTotal(40.0f);
    m_scroll->SetPosition(20.0f);
    EXPECT_EQ(m_scroll->SetTotal(12.0f), 0);
    EXPECT_EQ(m_scroll->PageSize(), 12.0f);
    EXPECT_EQ(m_scroll->Target(), 0.0f);
    EXPECT_EQ(m_draw->m_sizeRatio, 1.0f);
    // A page that still leaves the target room keeps the position.
    m_scroll->SetTotal(40.0f);
    m_scroll->SetPosition(20.0f);
    EXPECT_EQ(m_scroll->SetPageSize(10.0f), 0);
    EXPECT_EQ(m_scroll->Target(), 20.0f);
    EXPECT_EQ(m_draw->m_positionRatio, 0.5f);
    EXPECT_EQ(m_draw->m_sizeRatio, 0.25f);
}

// Duration 0 takes 250 ms; the arrows follow the target at once, the thumb the animation.
TEST_F(ScrollTest, AnimatedPositionsMoveTheThumbFrameByFrame) {
    m_scroll->SetTotal(100.0f);
    m_scroll->SetPageSize(10.0f);
    EXPECT_EQ(Arrows(), kEndShown);
    ASSERT_EQ(m_scroll->AnimatePosition(0, 200.0f, 0.0f), 0);
    EXPECT_EQ(m_scroll->Target(), 90.0f);
    EXPECT_EQ(Arrows(), kStartShown);
    EXPECT_EQ(m_draw->m_positionRatio, 0.0f);
    for (int frame = 1; frame <= 14; ++frame) {
        m_driver.Frame();
        EXPECT_NEAR(m_scroll->DisplayedPosition(), 90.0f * frame / 15.0f, 1e-3f) << frame;
        EXPECT_EQ(m_draw->m_positionRatio, m_scroll->DisplayedPosition() / 100.0f);
    }
    m_driver.Frame();
    EXPECT_EQ(m_scroll->DisplayedPosition(), 90.0f);
    m_driver.Frame();  // a finished animation leaves at the next advance
    EXPECT_FALSE(m_scroll->IsAnimating(kScrollAnimation));

    // The easing word reaches the interpolator: a square curve lags the straight line.
    ASSERT_EQ(m_scroll->AnimatePosition(AnimType::kSquare, 0.0f, 250.0f), 0);
    m_driver.Frames(5);
    EXPECT_NEAR(m_scroll->DisplayedPosition(), 90.0f - 90.0f / 9.0f, 1e-3f);
    EXPECT_EQ(m_scroll->SetPosition(40.0f), 0);
    EXPECT_FALSE(m_scroll->IsAnimating(kScrollAnimation));
}

TEST_F(ScrollTest, ShrinkingTheTotalStopsOnlyAnAnimationWhoseTargetNoLongerFits) {
    m_scroll->SetPageSize(10.0f);
    ASSERT_EQ(m_scroll->AnimatePosition(0, 80.0f, 1000.0f), 0);
    m_driver.Frames(6);
    EXPECT_EQ(m_scroll->SetTotal(50.0f), 0);
    EXPECT_FALSE(m_scroll->IsAnimating(kScrollAnimation));
    EXPECT_EQ(m_scroll->Target(), 40.0f);
    EXPECT_EQ(m_scroll->DisplayedPosition(), 40.0f);
    EXPECT_EQ(m_draw->m_positionRatio, 0.8f);

    m_scroll->SetTotal(100.0f);
    ASSERT_EQ(m_scroll->AnimatePosition(0, 20.0f, 1000.0f), 0);
    m_driver.Frames(6);
    EXPECT_EQ(m_scroll->SetTotal(50.0f), 0);
    EXPECT_EQ(m_scroll->IsAnimating(kScrollAnimation), 1);
    m_driver.Frames(60);
    EXPECT_EQ(m_scroll->DisplayedPosition(), 20.0f);
    EXPECT_EQ(m_draw->m_positionRatio, 0.4f);
}

// On its way down from beyond a new end the thumb keeps animating but stays on its track.
TEST_F(ScrollTest, AThumbAnimatingDownStaysWithinAShrunkRange) {
    m_scroll->SetPageSize(10.0f);
    m_scroll->SetPosition(90.0f);
    ASSERT_EQ(m_scroll->AnimatePosition(0, 0.0f, 1000.0f), 0);
    m_driver.Frames(6);
    ASSERT_GT(m_scroll->DisplayedPosition(), 70.0f);
    for (bool byTotal : {true, false}) {
        SCOPED_TRACE(byTotal);
        // Either way the end becomes 40.
        EXPECT_EQ(byTotal ? m_scroll->SetTotal(50.0f) : m_scroll->SetPageSize(60.0f), 0);
        EXPECT_EQ(m_scroll->IsAnimating(kScrollAnimation), 1);
        EXPECT_LE(m_scroll->DisplayedPosition(), 40.0f);
        EXPECT_LE(m_draw->m_positionRatio + m_draw->m_sizeRatio, 1.0f);
        m_driver.Frame();
        EXPECT_LE(m_scroll->DisplayedPosition(), 40.0f);
        m_scroll->SetTotal(100.0f);
        m_scroll->SetPageSize(10.0f);
    }
    m_driver.Frames(60);
    EXPECT_EQ(m_scroll->DisplayedPosition(), 0.0f);
}

TEST_F(ScrollTest, ElementsRouteToTheirPrimitives) {
    PhScrollDraw& d = *m_draw;
    PhPlanePrim* all[] = {&d.m_track, &d.m_trackShadow, &d.m_thumb, &d.m_startArrow, &d.m_startArrowShadow,
                          &d.m_endArrow, &d.m_endArrowShadow};
    struct Case {
        int element;
        int result;
        std::vector<const PhPlanePrim*> reached;
    } cases[] = {
        {1, 0, {&d.m_track}},
        {2, 0, {&d.m_trackShadow}},
        {3, 0, {&d.m_thumb}},
        {4, 0, {&d.m_startArrow, &d.m_endArrow}},
        {5, 0, {&d.m_startArrowShadow, &d.m_endArrowShadow}},
        {6, 0, {&d.m_startArrow}},
        {7, 0, {&d.m_startArrowShadow}},
        {8, 0, {&d.m_endArrow}},
        {9, 0, {&d.m_endArrowShadow}},
        {0, -1, {}},
        {10, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const SurfaceRef texture(new Surface(8, 8, 3, 0, false, 1, nullptr, 0));
        EXPECT_EQ(m_scroll->SetTexture(texture, c.element), c.result);
        EXPECT_EQ(m_scroll->SetElementParamByte(c.element, PrimParam::kVisible, 0), c.result);
        for (PhPlanePrim* prim : all) {
            const bool reached = std::find(c.reached.begin(), c.reached.end(), prim) != c.reached.end();
            EXPECT_EQ(prim->m_texture.Get() == texture.Get(), reached);
            EXPECT_EQ(prim->m_visible, reached ? 0 : 1);
            prim->m_texture = SurfaceRef(nullptr);
            prim->m_visible = 1;
        }
    }
    // Integers of the frames reach their edge mode; planes have none.
    EXPECT_EQ(d.m_thumb.m_edgeMode, 2u);
    EXPECT_EQ(m_scroll->SetElementParamInt(3, PrimParam::kEdgeMode, 3), 0);
    EXPECT_EQ(d.m_thumb.m_edgeMode, 3u);
    EXPECT_EQ(m_scroll->SetElementParamInt(4, PrimParam::kEdgeMode, 3), -1);
    EXPECT_EQ(m_scroll->SetElementParamInt(0, RenderParamId::kCulling, 1), 0);
    EXPECT_EQ(d.m_endArrow.m_rotation, 2);
    EXPECT_EQ(d.m_startArrow.m_sizeFromTexture, 0x70);
    EXPECT_EQ(d.m_track.m_sizeFromTexture, 0x10);
    EXPECT_EQ(m_scroll->SetElementParamVector(4, PrimParam::kPosition, nullptr), -1);
    RenderParam shadow;
    EXPECT_EQ(m_scroll->SetShadowRenderParam(&shadow), 0);
    for (PhPlanePrim* prim : all) {
        const bool isShadow = prim == &d.m_trackShadow || prim == &d.m_startArrowShadow || prim == &d.m_endArrowShadow;
        EXPECT_EQ(prim->m_param == &shadow, isShadow);
        if (isShadow) prim->m_param = qorHuxGetDefaultRenderParam();  // drawn after `shadow` is gone
    }
}

// Track shadow, track, thumb, then each arrow after its shadow; the thumb's top meets the
// track's top at position 0 and its bottom the track's bottom at the end.
TEST_F(ScrollTest, DrawsTrackThumbAndArrowsInOrder) {
    const Vector4 size{10.0f, 100.0f, 0.0f, 1.0f};
    m_scroll->SetSize(&size);
    m_scroll->SetTotal(10.0f);
    m_scroll->SetPageSize(3.0f);
    // A hidden arrow is faded out, not left out, and a transparent plane draws nothing.
    struct Case {
        float position;
        Box thumb;
        size_t draws;
    } cases[] = {{0.0f, {-5.0f, 5.0f, 20.0f, 50.0f}, 11}, {7.0f, {-5.0f, 5.0f, -50.0f, -20.0f}, 11},
                 {3.5f, {-5.0f, 5.0f, -15.0f, 15.0f}, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        m_scroll->SetPosition(c.position);
        const auto draws = DrawAlone(m_scroll);
        ASSERT_EQ(draws.size(), c.draws);
        EXPECT_EQ(bartest::BoxOf(draws, 0, 3), (Box{-2.0f, 8.0f, -57.5f, 51.5f}));
        EXPECT_EQ(bartest::BoxOf(draws, 3, 3), (Box{-5.0f, 5.0f, -50.0f, 50.0f}));
        const Box thumb = bartest::BoxOf(draws, 6, 3);
        EXPECT_NEAR(thumb.bottom, c.thumb.bottom, 1e-4f);
        EXPECT_NEAR(thumb.top, c.thumb.top, 1e-4f);
        EXPECT_EQ(thumb.left, c.thumb.left);
        EXPECT_EQ(thumb.right, c.thumb.right);
    }
    // Arrows: unit planes 7 beyond each end of the track, shadows offset by (3, -3).
    const auto draws = DrawAlone(m_scroll);
    ASSERT_EQ(draws.size(), 13u);
    EXPECT_EQ(bartest::BoxOf(draws, 9, 1), (Box{2.5f, 3.5f, 53.5f, 54.5f}));
    EXPECT_EQ(bartest::BoxOf(draws, 10, 1), (Box{-0.5f, 0.5f, 56.5f, 57.5f}));
    EXPECT_EQ(bartest::BoxOf(draws, 11, 1), (Box{2.5f, 3.5f, -60.5f, -59.5f}));
    EXPECT_EQ(bartest::BoxOf(draws, 12, 1), (Box{-0.5f, 0.5f, -57.5f, -56.5f}));
    // The anchor word moves everything by half the widget's size: left and bottom edges.
    EXPECT_EQ(m_scroll->SetParamInt(14, 0x21), 0);
    EXPECT_EQ(bartest::BoxOf(DrawAlone(m_scroll), 3, 3), (Box{0.0f, 10.0f, 0.0f, 100.0f}));
}

TEST_F(ScrollTest, AReplacedDrawObjectIsNoLongerDriven) {
    m_scroll->SetDrawObject(new PhDrawObject(m_scroll));
    EXPECT_EQ(m_scroll->SetTotal(10.0f), 0);
    EXPECT_EQ(m_scroll->SetPageSize(3.0f), 0);
    EXPECT_EQ(m_scroll->AnimatePosition(0, 5.0f, 50.0f), 0);
    m_driver.Frames(5);
    EXPECT_EQ(m_scroll->DisplayedPosition(), 5.0f);
    EXPECT_EQ(m_scroll->SetShadowRenderParam(nullptr), 0);
}
