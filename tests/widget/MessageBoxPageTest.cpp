// A question box opened over a page and answered by a pad script: the box fades in over the
// page, the focus moves from "No" to "Yes", enter answers, and the box fades out and goes.
// Every frame goes to message-box/frame-NNN.png under the build folder so a person can look.
#include <cstdio>
#include <filesystem>
#include <string>

#include "hux/Button.h"
#include "hux/InfoList.h"
#include "hux/Label.h"
#include "hux/MessageBox.h"
#include "hux/Plane.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "widget/PageFixture.h"
#include "widget/PhSystem.h"
#include "support/TestEnv.h"

namespace {

constexpr int kMboxPageFrames = 82;  // the script's length
constexpr float kMboxPageLateX = -200.0f;

SurfaceRef g_mboxPageHighlight;

// Labels the page's Latin test font can draw, with a focus highlight.
int MboxPageLabels(int32_t labelId, MessageBoxLabel* out) {
    if (labelId != MessageBoxLabelId::kYes && labelId != MessageBoxLabelId::kNo) return 0;
    out->text.Assign(labelId == MessageBoxLabelId::kYes ? u"Yes" : u"No");
    out->texture = g_mboxPageHighlight;
    return 1;
}

struct MboxPageState {
    std::vector<int32_t> results;
    std::vector<PhTextPrim*>* watched;
};
void MboxPageResult(int32_t result, void* user) { static_cast<MboxPageState*>(user)->results.push_back(result); }
// The box's texts go with it: the fixture stops waiting for them.
void MboxPageGone(void* user) { static_cast<MboxPageState*>(user)->watched->clear(); }

class MessageBoxPageTest : public PageTest {
protected:
    void TearDown() override {
        MessageBox::SetLabelProvider(MessageBox::DefaultLabelProvider);
        g_mboxPageHighlight = SurfaceRef();
        PageTest::TearDown();
    }

    PhPlane* PagePlane(float x, float y, float width, float height, PageColour colour) {
        auto* plane = new PhPlane(m_scene, nullptr);
        Place(plane, x, y, width, height);
        plane->SetTexture(Shaded(16, 16, colour), 0);
        return plane;
    }

    // The index of the last frame's first draw placed at world (x, y), or -1.
    int DrawAt(float x, float y) const {
        for (size_t i = 0; i < Draws().size(); ++i) {
            const auto& world = Draws()[i].world;
            if (world[9] == x && world[10] == y) return static_cast<int>(i);
        }
        return -1;
    }
};

}  // namespace

TEST_F(MessageBoxPageTest, AQuestionOverAPageIsAnsweredByAPadScript) {
    PagePlane(0.0f, 0.0f, 440.0f, 240.0f, {60, 80, 120, 255});
    auto* title = new PhLabelText(m_scene, nullptr);
    title->SetParamFloat(TextParam::kFontSize, 14.0f);
    Place(title, 0.0f, 100.0f, 300.0f, 20.0f);
    title->SetString(Str(u"Settings"), 0);
    Watch(PhLabelTextDraw::From(title->DrawObject())->Text());

    g_mboxPageHighlight = Shaded(16, 16, {255, 220, 120, 255});
    MessageBox::SetLabelProvider(MboxPageLabels);
    MboxPageState state{{}, &m_watched};
    const String16 text = Str(u"Save the changes before leaving?");
    MessageBox* box = MessageBox::Create(m_scene, &text, MessageBoxType::kYesNo, 1, MboxPageResult, nullptr,
                                         MboxPageGone, nullptr, 0.0f, &state);
    ASSERT_NE(box, nullptr);
    // The box's planes take textures so that the frames show them.
    box->Background()->SetTexture(Shaded(16, 16, {30, 30, 40, 170}), 0);
    for (int32_t i = 0; i < box->DividerCount(); ++i) box->Divider(i)->SetTexture(Shaded(16, 16, {255, 255, 255, 255}), 0);
    for (int32_t i = 0; i < box->ButtonCount(); ++i) {
        box->Button(i)->SetTexture(Shaded(16, 16, {70, 90, 150, 255}), PhButtonElement::kMain);
        Watch(static_cast<PhButtonDraw*>(box->Button(i)->DrawObject())->Label());
    }
    Watch(PhLabelTextDraw::From(box->TextList()->GetItemWidget(201)->DrawObject())->Text());
    // A page widget made after the box: the box's group still draws after it.
    PagePlane(kMboxPageLateX, -110.0f, 40.0f, 20.0f, {200, 80, 80, 255});

    std::string error;
    ASSERT_TRUE(m_driver->Script("40 -\n2 left\n10 -\n2 face1\n28 -", &error)) << error;
    bool orderSeen = false;
    for (int frame = 0; frame < kMboxPageFrames; ++frame) {
        Frame();
        ASSERT_FALSE(Draws().empty()) << frame;
        EXPECT_TRUE(GeTrace::ListFaults().empty()) << frame;
        if (MessageBox::IsOpen(box) && box->Ready() && !orderSeen) {
            const int late = DrawAt(kMboxPageLateX, -110.0f);
            const int divider = DrawAt(0.0f, box->BoxSize().y * 0.5f);
            ASSERT_GE(late, 0);
            ASSERT_GE(divider, 0);
            EXPECT_LT(late, divider);
            orderSeen = true;
        }
        char path[64];
        std::snprintf(path, sizeof path, "message-box/frame-%03d.png", frame);
        ASSERT_TRUE(DisplayCapture::WriteDisplayedFrame(TestEnv::PicturePath(path), &error)) << error;
    }
    EXPECT_TRUE(orderSeen);
    EXPECT_EQ(std::vector<int32_t>{0}, state.results);
    EXPECT_FALSE(MessageBox::IsOpen(box));
}
