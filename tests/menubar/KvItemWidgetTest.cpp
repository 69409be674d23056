// The item widget: routing of its animation ids, set-up calls and starters end to end.
#include "tests/menubar/KvItemFixture.h"

using namespace kvtest;
namespace E = KvElement;
namespace A = KvAnim;

namespace {

// Records what reaches AnimateParam.
class RecordingDraw : public PhDrawObject {
public:
    // One entry per AnimateParam call, kept in call order. The target is copied by value, so an
    // entry stays readable even if the vector it came from was a local of the starter.
    struct Call {
        uint32_t id, easing;
        Vector4 target;
        float duration, delay;
    };
    explicit RecordingDraw(std::vector<Call>* calls) : m_calls(calls) {}
    // Starts nothing and returns 0, so the calls are collected without an animation running behind
    // them. A null target is stored as a zero vector, so the two look alike in the record.
    int AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float duration, float delay) override {
        m_calls->push_back({id, easing, target != nullptr ? *target : Vector4{}, duration, delay});
        return 0;
    }
    std::vector<Call>* m_calls;
};

class KvItemWidgetTest : public ::testing::Test {
protected:
    // The item is deleted before the pump, so a callback still registered for it would run here,
    // inside the test that left it behind.
    void TearDown() override {
        delete m_item;
        qorHuxPhiPumpAnimations();
    }
    // No draw object is passed in, yet ItemDraw() is not null in the tests below: the item then
    // brings its own PhKvItemDraw.
    PhKvItem* m_item = new PhKvItem(nullptr, nullptr);
};

}  // namespace

TEST_F(KvItemWidgetTest, StartersSendTheirIdsEasingsAndTargets) {
    std::vector<RecordingDraw::Call> calls;
    // Declared after calls and so destroyed before it: the vector outlives the item that sends to
    // it.
    PhKvItem item(nullptr, new RecordingDraw(&calls));
    // A draw object of another class gives a null ItemDraw(), so the starters below have to work
    // without one.
    EXPECT_EQ(item.ItemDraw(), nullptr);
    EXPECT_TRUE(item.IsKindOf(PhKvItem::StaticTypeName()));
    EXPECT_TRUE(item.IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_NE(item.m_categories & 0x100, 0u);
    const Vector4 t = V(5, 6, 7, 8);
    item.AnimateFocusIn(100, 10);
    item.StopGlow(50);
    item.StartMarquee(&t, 30);
    item.AnimateColor5(0.5f, 1, 2);
    item.AnimateTextAlpha(0.25f, 1, 2);
    item.ShrinkIcon(1, 3, 4);
    item.GrowIcon(0, 3, 4);
    // Seven starters above send one id apiece. ExtendLine and StopBadgeFrames send two,
    // AnimateOpen and AnimateClose three, which makes the 17 rows expected.
    item.ExtendLine(&t, 20, 5);
    item.StopBadgeFrames();
    // The parts are staggered. For duration 60 and delay 6, opening expects 80/16, 60/6 and 70/6
    // for the two colours and the icon move; closing expects 60/6, 60/16 and 30/6.
    item.AnimateOpen(1, 60, 6);
    item.AnimateClose(60, 6);
    // Rows are compared with the calls index by index, so reordering the starters, or the ids sent
    // inside one, means moving rows too.
    struct Want {
        uint32_t id, easing;
        Vector4 target;
        float duration, delay;
    } want[] = {
        {A::kFocusIn, 4, V(1, 1, 1, 1), 100, 10},
        {A::kGlowOff, 0, V(1, 1, 1, 1), 50, 50},
        {A::kMarquee, 4, t, 30, 0},
        {A::kColour5, 4, V(1, 1, 1, 0.5f), 1, 2},
        {A::kTextAlpha, 4, V(0.25f, 0.25f, 0, 0), 1, 2},
        {A::kIconScale, 4, V(1, 0.5f, 0, 1), 3, 4},
        {A::kIconScale, 4, V(0.5f, 1, 0, 0), 3, 4},
        {A::kIconMove, 4, V(5, 0, 0, 1), 20, 5},
        {A::kLineExtend, 4, t, 20, 5},
        {A::kBadgeColour, 0, V(1, 1, 1, 0), 200, 0},
        {A::kBadgeFramesEnd, 0, V(1, 1, 1, 1), 200, 0},
        {A::kColour1, 0, V(1, 1, 1, 0), 80, 16},
        {A::kColour1 + 2, 0, V(1, 1, 1, 0), 60, 6},
        {A::kIconMove, 0, V(-137, 0, 0, 1), 70, 6},
        {A::kColour1, 4, V(1, 1, 1, 1), 60, 6},
        {A::kColour1 + 2, 4, V(1, 1, 1, 1), 60, 16},
        {A::kIconMove, 4, V(0, 0, 0, 1), 30, 6},
    };
    // This has to be an ASSERT: the loop runs to calls.size() and would read past the end of want
    // if more calls had arrived.
    ASSERT_EQ(calls.size(), std::size(want));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].id, want[i].id);
        EXPECT_EQ(calls[i].easing, want[i].easing);
        EXPECT_V4(calls[i].target, want[i].target.x, want[i].target.y, want[i].target.z, want[i].target.w);
        EXPECT_FLOAT_EQ(calls[i].duration, want[i].duration);
        EXPECT_FLOAT_EQ(calls[i].delay, want[i].delay);
    }
    // The UV rectangle is the widget's own; the next id is the draw object's.
    calls.clear();
    item.Animate(0x1000008, 0, &t, 10, 0);
    EXPECT_TRUE(calls.empty());
    item.Animate(0x1000009, 0, &t, 10, 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(KvItemWidgetTest, GaugeAndBadge) {
    PhKvItemDraw* draw = m_item->ItemDraw();
    ASSERT_NE(draw, nullptr);
    m_item->SetParamInt(50, 7);  // makes both accent frames
    m_item->SetTexture(Texture(40, 80), E::kIcon);
    // Half of the texture height of 80 is the 40 expected for the second accent frame.
    m_item->SetGauge(0.5f);
    EXPECT_EQ(draw->Plane(E::kAccent)->m_visible, 1);
    EXPECT_XY(draw->Plane(E::kAccent2)->m_size, 0, 40);
    // These values must come before 1.0, which hides both frames; here a frame that is still
    // visible shows that the value was ignored.
    for (float ignored : {1.5f, -0.1f, NAN}) {
        m_item->SetGauge(ignored);
        EXPECT_EQ(draw->Plane(E::kAccent2)->m_visible, 1);
    }
    m_item->SetGauge(1.0f);
    EXPECT_EQ(draw->Plane(E::kAccent)->m_visible, 0);
    EXPECT_EQ(draw->Plane(E::kAccent2)->m_visible, 0);

    // -1.0 leaves sizes and offset; the sheet is set in any case.
    const Vector4 keep = V(9, 9, 0, -1);
    // The 9s would turn up in the size or the offset if the -1.0 in w were not honoured.
    m_item->SetBadge(Texture(8, 8), Texture(8, 8), &keep, &keep, 6, 3);
    EXPECT_XY(draw->Plane(E::kBadge)->m_size, 17, 17);
    EXPECT_XY(draw->BadgeOffset(), -28, 15);
    EXPECT_FLOAT_EQ(draw->Record().sheetCount, 6);
    // SetBadge keeps the textures back; the plane has none until ShowBadge.
    EXPECT_FALSE(draw->Plane(E::kBadge)->m_texture);

    // ShowBadge(-0.5) puts the textures on and steps backwards every 2 frames.
    m_item->ShowBadge(-0.5f);
    EXPECT_TRUE(draw->Plane(E::kBadge)->m_texture);
    qorHuxPhiPumpAnimations();
    qorHuxPhiPumpAnimations();
    qorHuxPhiPumpAnimations();
    // With six frames, 0 to 5, the backward run is at the last one after three pumps and at 4 two
    // pumps later.
    EXPECT_FLOAT_EQ(draw->Record().sheetFrame, 5.0f);
    qorHuxPhiPumpAnimations();
    qorHuxPhiPumpAnimations();
    EXPECT_FLOAT_EQ(draw->Record().sheetFrame, 4.0f);

    // Rate 0 fades the badge in without any cycling.
    m_item->StopAnimation(A::kBadgeRun);
    EXPECT_EQ(m_item->ShowBadge(0.0f), 0);
    EXPECT_EQ(m_item->IsAnimating(A::kBadgeRun), 0);
}

TEST_F(KvItemWidgetTest, ChildPlaneIsForgottenWhenDestroyed) {
    m_item->SetParamInt(50, 3);  // a side text to tint the child with
    PhWidget* child = m_item->CreateChildPlane();
    ASSERT_NE(child, nullptr);
    // An item has one child plane at a time; a second request gives null while the first lives.
    EXPECT_EQ(m_item->CreateChildPlane(), nullptr);
    const Vector4 red = V(1, 0, 0, 1);
    m_item->GetChildAt(0);
    m_item->SetElementParamVector(E::kSideText, 38, &red);
    m_item->ItemDraw()->Draw();
    EXPECT_V4(child->Colour(), 1, 0, 0, 1);
    // Destroy makes the item forget the child at once, while the object itself is freed later, in
    // CollectDestroyed. Drawing after both steps covers the freed state.
    child->Destroy();
    EXPECT_EQ(m_item->ChildPlane(), nullptr);
    m_item->CollectDestroyed();
    m_item->ItemDraw()->Draw();  // the freed child is not touched
    EXPECT_NE(m_item->CreateChildPlane(), nullptr);

    // A child deleted without Destroy is not trusted either.
    PhWidget* second = m_item->ChildPlane();
    delete second;
    EXPECT_EQ(m_item->ChildPlane(), nullptr);
    m_item->ItemDraw()->Draw();
}

TEST_F(KvItemWidgetTest, ResetStopsTheZoomAndEmptiesTheItem) {
    PhKvItemDraw* draw = m_item->ItemDraw();
    m_item->SetTexture(Texture(32, 32), E::kIcon);
    const Vector4 big = V(64, 64);
    m_item->ZoomIcon(&big, 500, 0);
    EXPECT_EQ(m_item->IsAnimating(A::kIconZoom), 1);
    // No frame has been pumped since ZoomIcon, so the zoom of 500 is still running. Reset has to
    // end both the widget's animation and the zoom state held in the draw object.
    m_item->Reset(1);
    EXPECT_EQ(m_item->IsAnimating(A::kIconZoom), 0);
    EXPECT_FALSE(draw->ZoomActive());
    EXPECT_EQ(draw->Plane(E::kIcon)->m_visible, 0);
    const float anchor[2] = {10, 200};
    m_item->SetAnchor(anchor);
    m_item->SetParamInt(50, 11);  // style 5 resets the anchor first
    EXPECT_FLOAT_EQ(draw->Plane(E::kLine)->m_position.x, 34);
    // The style change dropped the anchor, so it is set again. Parameter 51 leaves it alone, and
    // the line takes its x of 10 instead of 34.
    m_item->SetAnchor(anchor);
    m_item->SetParamInt(51, 2);
    EXPECT_FLOAT_EQ(draw->Plane(E::kLine)->m_position.x, 10);
    EXPECT_EQ(m_item->GetTextLineCount(E::kLine), 0);
    PhEvent key;
    EXPECT_EQ(m_item->OnKeyEvent(&key), 1);
}
