// The item draw object's two-stage draw on the engine trace: which layers draw, in what order,
// and which colour stage each takes.
#include <new>

#include "graphics/Gum.h"
#include "tests/graphics/DrawListFixture.h"
#include "hux/KvItem.h"
#include "hux/Widget.h"

namespace {

namespace E = KvElement;

class KvItemDrawTest : public DrawListFixture {
protected:
    void SetUp() override {
        DrawListFixture::SetUp();
        m_owner = new PhWidget(nullptr, nullptr);
        m_draw = new PhKvItemDraw(m_owner);
    }
    void TearDown() override {
        delete m_draw;
        delete m_owner;
        DrawListFixture::TearDown();
    }
    // Each layer drawn, once, by the red byte of its colour (layer k has red k / 32), with its green
    // byte (the stage tint).
    std::vector<std::pair<int, uint32_t>> DrawnLayers() {
        m_draw->Draw();
        FinishList();
        std::vector<std::pair<int, uint32_t>> layers;
        for (const GeTrace::Draw& draw : GeTrace::Draws()) {
            const uint32_t colour = draw.Register(0x56);
            const std::pair<int, uint32_t> layer{static_cast<int>(((colour & 0xFF) * 32 + 127) / 255), colour >> 8 & 0xFF};
            if (layers.empty() || layers.back() != layer) layers.push_back(layer);  // a frame draws three strips
        }
        GeTrace::Clear();
        StartList();
        return layers;
    }
    void Show(int element) {
        const Vector4 colour{static_cast<float>(element) / 32.0f, 1.0f, 1.0f, 1.0f};
        m_draw->DoSetElementParamVector(element, 19, &colour);
        m_draw->DoSetElementParamByte(element, 13, 1);
        m_draw->DoSetElementParamFloat(element, 20, 1.0f);
    }
    PhWidget* m_owner = nullptr;
    PhKvItemDraw* m_draw = nullptr;
};

}  // namespace

TEST_F(KvItemDrawTest, LayersDrawInOrderWithTheirStageTint) {
    m_draw->SetParamInt(50, 5);  // overlay and strips
    const Vector4 halfGreen{1.0f, 0.5f, 1.0f, 1.0f};
    m_draw->SetParamVector(56, &halfGreen);  // unfocused label tint
    for (int e : {E::kIconShadow, E::kGlow, E::kOverlay, E::kIcon, 20, 21, 22, 17, 18, 19, E::kBadgeShadow, E::kBadge,
                  E::kMarkerShadow, E::kLineBackdrop, E::kMarker, E::kLine}) {
        Show(e);
    }
    const std::vector<std::pair<int, uint32_t>> want = {
        {E::kIconShadow, 255}, {E::kGlow, 255}, {E::kOverlay, 255}, {E::kIcon, 255}, {20, 255}, {21, 255},
        {22, 255}, {17, 255}, {18, 255}, {19, 255}, {E::kBadgeShadow, 255}, {E::kBadge, 255},
        {E::kMarkerShadow, 127}, {E::kLineBackdrop, 127}, {E::kMarker, 127}, {E::kLine, 127},
    };
    EXPECT_EQ(DrawnLayers(), want);

    // Focused, colours 53 and 55 tint instead; hidden layers and a transparent owner draw nothing.
    m_draw->AnimateParam(KvAnim::kFocusIn, 0, &halfGreen, 0.0f, 0.0f);
    for (int e : {E::kIconShadow, E::kGlow, E::kOverlay, E::kIcon, E::kMarker, E::kMarkerShadow, E::kLine, E::kLineBackdrop}) {
        Show(e);
    }
    m_draw->DoSetElementParamByte(E::kGlow, 13, 0);
    for (int e = 17; e <= 22; ++e) m_draw->DoSetElementParamByte(e, 13, 0);
    const Vector4 quarterGreen{1.0f, 0.25f, 1.0f, 1.0f};
    m_draw->SetParamVector(53, &quarterGreen);
    const std::vector<std::pair<int, uint32_t>> focused = {
        {E::kIconShadow, 63}, {E::kOverlay, 63}, {E::kIcon, 63}, {E::kBadgeShadow, 63}, {E::kBadge, 63},
        {E::kMarkerShadow, 63}, {E::kLineBackdrop, 63}, {E::kMarker, 63}, {E::kLine, 63},
    };
    EXPECT_EQ(DrawnLayers(), focused);
    m_owner->SetAlpha(0, 0.0f);
    EXPECT_TRUE(DrawnLayers().empty());
}
