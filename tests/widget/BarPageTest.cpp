// A page as a plug-in builds one: a ticker label over three buttons, a progress bar and a scroll
// bar, in a scene drawn through its camera, driven by a pad script. Enter on "Fill" or "Empty"
// animates the progress bar; the scroll bar follows the focused button. Every frame goes to
// bar-page/frame-NNN.png under the build folder so a person can look at it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "hux/Button.h"
#include "hux/Label.h"
#include "hux/Progress.h"
#include "hux/Scroll.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "widget/PhSystem.h"
#include "widget/PageFixture.h"
#include "widget/WidgetProbe.h"
#include "support/TestEnv.h"

namespace {

constexpr float kPagePoints = 14.0f;
constexpr int kPageFrames = 136;  // the script's length

class BarPageTest : public PageTest {
protected:
    // Untextured primitives draw in their colour alone.
    static void Paint(PhWidget* widget, int element, const Vector4& colour) {
        EXPECT_EQ(0, widget->SetElementParamVector(element, PrimParam::kColour, &colour)) << element;
    }

    PhButton* MakeButton(const std::u16string& text, float y) {
        auto* button = new PhButton(m_scene, nullptr);
        Place(button, -150.0f, y, 120.0f, 30.0f);
        button->SetTexture(Shaded(16, 16, {70, 90, 150, 255}), PhButtonElement::kMain);
        button->SetTexture(Shaded(16, 16, {255, 220, 120, 255}), PhButtonElement::kHighlight);
        button->SetParamFloat(TextParam::kFontSize, kPagePoints);
        button->SetString(Str(text), PhButtonElement::kLabel);
        Watch(static_cast<PhButtonDraw*>(button->DrawObject())->Label());
        return button;
    }

    ListenerBoard m_board;
};

}  // namespace

TEST_F(BarPageTest, APageOfBarsAndButtonsFollowsAPadScript) {
    auto* ticker = new PhLabelText(m_scene, new PhLabelTickerDraw(nullptr, nullptr));
    ticker->SetParamFloat(TextParam::kFontSize, kPagePoints);
    Place(ticker, -20.0f, 110.0f, 300.0f, 20.0f);
    ticker->SetString(Str(u"Progress and scroll bars on one page, driven by a pad script"), 0);
    Watch(PhLabelTextDraw::From(ticker->DrawObject())->Text());

    PhButton* buttons[] = {MakeButton(u"Fill", 50.0f), MakeButton(u"Empty", 0.0f), MakeButton(u"Half", -50.0f)};

    auto* progress = new PhProgress(m_scene, nullptr);
    Place(progress, 60.0f, 30.0f, 220.0f, 18.0f);
    Paint(progress, 1, {0.16f, 0.16f, 0.2f, 1.0f});
    Paint(progress, 2, {0.0f, 0.0f, 0.0f, 0.6f});
    Paint(progress, 3, {0.3f, 0.85f, 0.45f, 1.0f});
    Paint(progress, 0x10003, {0.8f, 0.95f, 1.0f, 1.0f});

    auto* scroll = new PhScroll(m_scene, nullptr);
    Place(scroll, 200.0f, -30.0f, 10.0f, 120.0f);
    Paint(scroll, 1, {0.16f, 0.16f, 0.2f, 1.0f});
    Paint(scroll, 2, {0.0f, 0.0f, 0.0f, 0.6f});
    Paint(scroll, 3, {0.9f, 0.9f, 0.95f, 1.0f});
    Paint(scroll, 4, {0.9f, 0.9f, 0.95f, 1.0f});
    Paint(scroll, 5, {0.0f, 0.0f, 0.0f, 0.6f});
    const Vector4 arrow{10.0f, 6.0f, 0.0f, 1.0f};
    EXPECT_EQ(0, scroll->SetElementParamVector(4, PrimParam::kSize, &arrow));
    EXPECT_EQ(0, scroll->SetElementParamVector(5, PrimParam::kSize, &arrow));
    scroll->SetTotal(30.0f);
    scroll->SetPageSize(10.0f);

    // What the buttons do; the scroll bar shows which third of the page has the focus.
    m_board.Set(buttons[0], PhButtonCallback::kPush, [&](PhHandler*, PhEvent*) {
        progress->AnimateValue(0, 100.0f, 800.0f);
        progress->AnimateValue(1, 100.0f, 400.0f);
    });
    m_board.Set(buttons[1], PhButtonCallback::kPush, [&](PhHandler*, PhEvent*) {
        progress->AnimateValue(0, 0.0f, 0.0f);
        progress->AnimateValue(1, 0.0f, 0.0f);
    });
    m_board.Set(buttons[2], PhButtonCallback::kPush, [&](PhHandler*, PhEvent*) { progress->RequestAnimateValue(0, 50.0f, 300.0f); });
    constexpr uint32_t kFocusUp = PhCallbackId::kFocusUp;
    constexpr uint32_t kFocusDown = PhCallbackId::kFocusUp + 1;
    for (int i = 0; i < 3; ++i) {
        m_board.Set(buttons[i], PhCallbackId::kFocusIn, [&, i](PhHandler*, PhEvent*) {
            scroll->AnimatePosition(AnimType::kSine, 10.0f * static_cast<float>(i), 300.0f);
        });
        // Up and down move the focus along the column, as a page's direction handlers do.
        if (i > 0) m_board.Set(buttons[i], kFocusUp, [&, i](PhHandler*, PhEvent*) { buttons[i - 1]->Activate(nullptr, 0); });
        if (i < 2) m_board.Set(buttons[i], kFocusDown, [&, i](PhHandler*, PhEvent*) { buttons[i + 1]->Activate(nullptr, 0); });
    }
    ASSERT_EQ(1, buttons[0]->Activate(nullptr, 0));

    std::string error;
    ASSERT_TRUE(m_driver->Script("6 -\n2 face1\n60 -\n2 down\n6 -\n2 down\n6 -\n2 face1\n20 -\n2 up\n6 -\n2 face1\n20 -",
                                 &error))
        << error;
    std::vector<float> shown;
    for (int frame = 0; frame < kPageFrames; ++frame) {
        Frame();
        ASSERT_FALSE(Draws().empty()) << frame;
        EXPECT_TRUE(GeTrace::ListFaults().empty()) << frame;
        shown.push_back(progress->DisplayedValue(0));
        char path[64];
        std::snprintf(path, sizeof path, "bar-page/frame-%03d.png", frame);
        ASSERT_TRUE(DisplayCapture::WriteDisplayedFrame(TestEnv::PicturePath(path), &error)) << error;
    }
    // Fill ran to the end, Half asked for 50 on its way to Empty, and Empty won at the end.
    EXPECT_EQ(100.0f, *std::max_element(shown.begin(), shown.end()));
    EXPECT_EQ(0.0f, progress->GetValue(0));
    EXPECT_EQ(0.0f, progress->GetValue(1));
    EXPECT_EQ(10.0f, scroll->Target());
    EXPECT_EQ(buttons[1], PhSystem::GetFocusHandler());
}
