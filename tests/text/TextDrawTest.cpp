// Drawing a text primitive, as the engine records it: which lines are drawn where, the cursor
// and its blinking, fading of a partly scrolled line, and when nothing is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/Gum.h"
#include "graphics/SurfaceFixture.h"
#include "hux/MemoryPool.h"
#include "hux/TextBlink.h"
#include "text/TextFixture.h"
#include "text/TextLine.h"

using namespace texttest;

namespace {

constexpr uint32_t kPlainVertexType = 0x1E0;
constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kLines = 1;
constexpr uint32_t kStripVertexType = 0x1E3;
constexpr uint32_t kGradientVertexType = 0x1FF;
constexpr uint32_t kColourRegister = 0x55;  // material colour: red, green, blue

class TextDrawTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        DeviceWindow::EnsureMapped();
        qorHuxSetVramRegion(DeviceWindow::kVramBase, 4 * 1024 * 1024);
        m_list = qorHuxMemalign(64, kListBytes);
        m_poolArea = qorHuxMemalign(64, kPoolSize);
        m_pool = new MemoryPool(m_poolArea, kPoolSize, "Text");
        m_stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
        qorGuInit();
        GeTrace::ResetEngine();
        qorGumSetMatrixStack(m_stacks, 8, 8, 8, 8);
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
        GeTrace::Clear();
        qorHuxTextBlinkCounter = 0;
        qorHuxTextBlinkOnFrames = 30;
    }
    void TearDown() override {
        qorGuFinish();
        qorGuSync(0, 0);
        if (m_prim != nullptr) PhTextPrim::Release(m_prim);
        delete m_pool;
        qorHuxFree(m_poolArea);
        qorHuxFree(m_stacks);
        qorHuxFree(m_list);
        TextTest::TearDown();
    }
    // A left-aligned, top-anchored primitive at (100, 200) showing two lines, laid out.
    PhTextPrim* Make(const std::u16string& text) {
        m_prim = MakePrim(200, 0, text);
        m_prim->m_glyphPool = m_pool;
        const Vector4 size{200, 2 * m_prim->m_lineHeight, 0, 0};
        m_prim->SetParamVector(TextParam::kSize, &size);
        const Vector4 position{100, 200, 0, 1};
        m_prim->SetParamVector(TextParam::kPosition, &position);
        m_prim->SetParamInt(TextParam::kAnchor, 0x11);
        LayOut(*m_prim);
        return m_prim;
    }
    std::vector<GeTrace::Draw> Draw(const Vector4& colour = {1, 1, 1, 1}) {
        EXPECT_EQ(0, m_prim->Draw(nullptr, &colour));
        qorGuFinish();
        qorGuSync(0, 0);
        std::vector<GeTrace::Draw> draws = GeTrace::Draws();
        GeTrace::Clear();
        qorGuStart(kGuContextImmediate, m_list, kListBytes);
        return draws;
    }
    static std::vector<GeTrace::Draw> Plain(const std::vector<GeTrace::Draw>& draws, uint32_t primitive) {
        std::vector<GeTrace::Draw> out;
        for (const GeTrace::Draw& d : draws) {
            if (d.vertexType == kPlainVertexType && d.primitive == primitive) out.push_back(d);
        }
        return out;
    }

    static constexpr int kListBytes = 64 * 1024;
    static constexpr uint32_t kPoolSize = 256 * 1024;
    void* m_poolArea = nullptr;
    MemoryPool* m_pool = nullptr;
    void* m_list = nullptr;
    Matrix4* m_stacks = nullptr;
    PhTextPrim* m_prim = nullptr;
};

TEST_F(TextDrawTest, TheCursorStandsAtTheCaretOfItsLine) {
    PhTextPrim* prim = Make(u"abc\ndef");
    prim->SetParamByte(TextParam::kEditMode, 1);
    prim->m_cursorShown = 1;
    const Vector4 green{0, 1, 0, 1};
    prim->SetParamVector(TextParam::kCursorColor, &green);
    ASSERT_EQ(0, prim->SetCaret(6));  // 'e' on line 1
    ASSERT_TRUE(prim->IsLayoutDone());

    std::vector<GeTrace::Draw> bars = Plain(Draw(), kTriangleStrip);
    ASSERT_EQ(1u, bars.size());
    const GeTrace::Draw& bar = bars[0];
    EXPECT_EQ(4u, bar.count);
    EXPECT_EQ(0x00FF00u, bar.Register(kColourRegister) & 0xFFFFFF);
    // Scale 2 x line height; at x 100 + 20 - 1, and one line pitch below the top (the engine
    // keeps matrices in 24-bit floats).
    EXPECT_NEAR(2.0f, bar.world[0], 0.01);
    EXPECT_NEAR(prim->m_lineHeight, bar.world[4], 0.01);
    EXPECT_NEAR(119.0f, bar.world[9], 0.01);
    EXPECT_NEAR(200.0f - prim->m_lineHeight, bar.world[10], 0.01);

    // Hidden in the blink's off period, while a layout is pending, or out of edit mode.
    qorHuxTextBlinkCounter = 30;
    EXPECT_TRUE(Plain(Draw(), kTriangleStrip).empty());
    qorHuxTextBlinkCounter = 0;
    prim->RequestLayout(TextStage::kPlace);
    EXPECT_TRUE(Plain(Draw(), kTriangleStrip).empty());
    LayOut(*prim);
    prim->SetParamByte(TextParam::kEditMode, 0);
    EXPECT_TRUE(Plain(Draw(), kTriangleStrip).empty());
}

TEST_F(TextDrawTest, APartlyScrolledFirstLineFades) {
    PhTextPrim* prim = Make(u"a\nb\nc");
    prim->SetScrollLine(0.5f);
    Draw();
    EXPECT_FLOAT_EQ(0.5f, prim->m_lines.Line(0).fade);
    EXPECT_FLOAT_EQ(1.0f, prim->m_lines.Line(1).fade);
}

TEST_F(TextDrawTest, FaintOrHiddenPrimitivesDrawNothing) {
    PhTextPrim* prim = Make(u"abc");
    prim->SetParamByte(TextParam::kEditMode, 1);
    prim->m_cursorShown = 1;
    const String16 other = Text(u"xyz");
    prim->SetString(&other);

    // Too faint: nothing drawn, but the hand-over still happens.
    prim->SetParamFloat(TextParam::kOpacity, 0.02f);
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(TextFlag::kLayout, prim->m_flags.load());

    // Invisible: -1, and the request waits.
    prim->m_flags.fetch_or(TextFlag::kHandOver);
    prim->SetParamFloat(TextParam::kOpacity, 1.0f);
    prim->SetParamByte(TextParam::kVisible, 0);
    const Vector4 white{1, 1, 1, 1};
    EXPECT_EQ(-1, prim->Draw(nullptr, &white));
    EXPECT_EQ(TextFlag::kRequest, prim->m_flags.load());
}

TEST_F(TextDrawTest, ALineWithoutStripsAsksForThemWhenIdle) {
    PhTextPrim* prim = Make(u"a\nb");
    prim->ReleaseLineGlyphs(1);
    prim->m_flags.store(0);
    Draw();
    EXPECT_EQ(TextFlag::kLayout, prim->m_flags.load());  // requested, and the hand-over done
    EXPECT_EQ(TextStage::kRender, prim->m_lines.Line(1).stage.load());
}

TEST_F(TextDrawTest, HighlightsBehindAndUnderlinesOver) {
    PhTextPrim* prim = Make(u"abcd");
    ASSERT_EQ(1, prim->AddStyleRange(0, 1, 2));  // "bc"
    ASSERT_EQ(1, prim->AddStyleRange(1, 2, 1));  // "c"
    LayOut(*prim);
    const std::vector<GeTrace::Draw> draws = Draw();
    const std::vector<GeTrace::Draw> boxes = Plain(draws, kTriangleStrip);
    const std::vector<GeTrace::Draw> underlines = Plain(draws, kLines);
    ASSERT_EQ(1u, boxes.size());
    ASSERT_EQ(1u, underlines.size());
    // The box comes first, the underline last; both in their colours.
    EXPECT_EQ(draws.front().vertexAddress, boxes[0].vertexAddress);
    EXPECT_EQ(draws.back().vertexAddress, underlines[0].vertexAddress);
    EXPECT_EQ(0xB27F00u, boxes[0].Register(kColourRegister) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, underlines[0].Register(kColourRegister) & 0xFFFFFF);
    EXPECT_NEAR(110.0f, boxes[0].world[9], 0.01);
    EXPECT_NEAR(20.0f, boxes[0].world[0], 0.01);
    EXPECT_NEAR(200.0f, boxes[0].world[10], 0.01);
    EXPECT_NEAR(120.0f, underlines[0].world[9], 0.01);
    EXPECT_NEAR(10.0f, underlines[0].world[0], 0.01);
    // At the bottom of the strip: it is the font set's largest bitmap height and 4 high, less
    // its 4-pixel top margin.
    const auto strip = static_cast<float>(prim->m_style.fontSet.largestBitmapHeight);
    EXPECT_NEAR(200.0f - strip, underlines[0].world[10], 0.01);
}

TEST_F(TextDrawTest, ShadowsGoBeforeTheTextAndGradientsNeedVertexColours) {
    PhTextPrim* prim = Make(u"ab");
    auto textured = [](const std::vector<GeTrace::Draw>& draws) {
        std::vector<GeTrace::Draw> out;
        for (const GeTrace::Draw& d : draws) {
            if (d.vertexType == kStripVertexType || d.vertexType == kGradientVertexType) out.push_back(d);
        }
        return out;
    };
    std::vector<GeTrace::Draw> strips = textured(Draw());
    ASSERT_EQ(2u, strips.size());
    EXPECT_EQ(0x727272u, strips[0].Register(kColourRegister) & 0xFFFFFF);  // the shadow's grey
    EXPECT_EQ(0xFFFFFFu, strips[1].Register(kColourRegister) & 0xFFFFFF);
    EXPECT_EQ(kStripVertexType, strips[1].vertexType);

    // Different top and bottom colours: the quad carries them, the material is white.
    const Vector4 red{1, 0, 0, 1};
    prim->SetParamVector(TextParam::kBottomColor, &red);
    prim->SetParamByte(TextParam::kShadow, 0);
    LayOut(*prim);
    strips = textured(Draw({0.5f, 1, 1, 1}));
    ASSERT_EQ(1u, strips.size());
    EXPECT_EQ(kGradientVertexType, strips[0].vertexType);
    EXPECT_EQ(0xFFFFFFu, strips[0].Register(kColourRegister) & 0xFFFFFF);
}

}  // namespace
