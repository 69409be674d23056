// The text label and its draw objects: parameters reach the text primitive, an empty string
// draws nothing, a shared primitive stays its owner's, label operations survive a draw object
// of another kind, and the ticker's check and scroll passes follow their timeline frame by frame.
#include <gtest/gtest.h>

#include "hux/Label.h"
#include "widget/TextWidgetFixture.h"

namespace {

// Checks a text label and its scrolling variant, the ticker, by setting parameters and strings,
// stepping frames and reading the primitive, the recorded draws and the animation state. LabelTest
// makes labels and watches their text primitive; TickerTest builds on it and turns a run of frames
// into samples that can be compared by index. Whoever replaces or destroys a draw object must
// first clear the watched set, because its primitive goes with it. The ticker figures follow from
// 60 frames a second and 10 pixels a character.
constexpr float kPoints = 14.0f;  // the fixed Latin font at scale 1: 10 pixels a character
// Ten characters, so 100 pixels: it fits a box of 120 and overflows one of 80.
const std::u16string kHundred = u"ABCDEFGHIJ";

class LabelTest : public TextWidgetTest {
protected:
    // A null draw object makes the label create its own text draw object; a ticker passes one in.
    // Either way it must be a kind that From recognises, since its text is used without a check.
    PhLabelText* MakeLabel(PhDrawObject* draw, float boxWidth) {
        auto* label = new PhLabelText(m_scene, draw);
        label->SetParamFloat(TextParam::kFontSize, kPoints);
        const Vector4 box{boxWidth, 20.0f, 0.0f, 1.0f};
        label->SetSize(&box);
        Watch(PhLabelTextDraw::From(label->DrawObject())->Text());
        return label;
    }
    static PhTextPrim* TextOf(PhLabelText* label) { return PhLabelTextDraw::From(label->DrawObject())->Text(); }
};

TEST_F(LabelTest, ALabelRoutesItsParametersToTheTextAndDrawsOnlyAString) {
    PhLabelText* label = MakeLabel(nullptr, 200.0f);
    EXPECT_TRUE(label->IsKindOf(PhLabelText::StaticTypeName()));
    EXPECT_TRUE(label->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_NE(0u, label->m_categories & PhCategory::kState);
    EXPECT_EQ(0u, label->m_categories & PhCategory::kKey);

    // Filled beforehand, so a length of 0 proves that the read overwrote it and did not merely
    // succeed.
    String16 out = Str(u"stale");
    EXPECT_EQ(0, label->GetString(&out, 0));
    EXPECT_EQ(0, out.Length());
    Frames(2);
    EXPECT_TRUE(Draws().empty());

    // Whole-object parameters are the text's; the element forms stay with the render parameters.
    Vector4 box;
    EXPECT_EQ(0, label->GetParamVector(TextParam::kSize, &box));
    EXPECT_EQ(200.0f, box.x);
    float points = 0;
    EXPECT_EQ(0, label->GetParamFloat(TextParam::kFontSize, &points));
    EXPECT_EQ(kPoints, points);
    // Parameter 6 belongs to the render parameters: the whole-object form refuses it, element 0
    // takes it, and element 1 does not exist.
    EXPECT_EQ(-1, label->SetParamInt(6, 2));
    EXPECT_EQ(0, label->SetElementParamInt(0, 6, 2));
    EXPECT_EQ(-1, label->SetElementParamInt(1, 6, 2));
    EXPECT_EQ(-1, label->SetParamFloat(99, 1.0f));

    label->SetString(Str(kHundred), 0);
    EXPECT_EQ(0, label->GetString(&out, 0));
    EXPECT_EQ(10, out.Length());
    Frames(2);
    EXPECT_FALSE(Draws().empty());
    EXPECT_EQ(1u, label->GetLineCount());
    EXPECT_EQ(100.0f, label->GetTextWidth());
    EXPECT_GT(label->GetLineHeight(), 0.0f);

    // Emptying the string has to stop the drawing within one frame, although glyphs were drawn for
    // the old text.
    label->SetString(Str(u""), 0);
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(LabelTest, LabelOperationsOnADrawObjectOfAnotherKindAnswerAsAnEmptyLabel) {
    PhLabelText* label = MakeLabel(nullptr, 200.0f);
    // The replacement below takes the watched text primitive away together with the old draw
    // object.
    m_watched.clear();
    label->SetDrawObject(new PhDrawObject(label));
    EXPECT_EQ(0u, label->GetLineCount());
    EXPECT_EQ(0.0f, label->GetTextWidth());
    EXPECT_EQ(0.0f, label->GetLineHeight());
    EXPECT_EQ(-1, label->SetScrollX(5.0f));
    EXPECT_EQ(-1, label->ReleaseGlyphs());
    const Vector4 red{1, 0, 0, 1};
    EXPECT_EQ(-1, label->SetLineColor(0, &red));
    // These calls return nothing to compare. The test is that they, and the frame after them, get
    // through without a text primitive.
    label->SetLineVisible(0, 0);
    label->ReleaseLineGlyphs(0);
    label->SetShadowRenderParam(nullptr);
    label->SetGlyphPool(nullptr);
    label->SetTextPrim(nullptr);
    Frame();
}

TEST_F(LabelTest, ASharedPrimitiveOutlivesItsLabel) {
    auto* shared = new PhTextPrim(qorHuxGetDefaultRenderParam(), nullptr);
    PhLabelText* label = MakeLabel(nullptr, 200.0f);
    // SetTextPrim lets go of the label's own primitive, which MakeLabel had put on the watch list.
    m_watched.clear();
    auto* draw = PhLabelTextDraw::From(label->DrawObject());
    ASSERT_TRUE(draw->OwnsText());
    label->SetTextPrim(shared);
    EXPECT_FALSE(draw->OwnsText());
    EXPECT_EQ(shared, draw->Text());
    // Setting the primitive already in use must not release it first, or the label would be left
    // with a dead pointer.
    label->SetTextPrim(shared);  // the same one again keeps it
    EXPECT_EQ(shared, draw->Text());
    Watch(shared);
    // The box given in MakeLabel went to the former primitive. The shared one starts without it,
    // so it is set again.
    const Vector4 box{200.0f, 20.0f, 0.0f, 1.0f};
    label->SetSize(&box);
    label->SetString(Str(u"abc"), 0);
    Frames(2);
    EXPECT_FALSE(Draws().empty());

    label->Destroy();
    // The shared primitive is still watched during this frame, so it has to be alive while the
    // label is collected.
    Frame();  // collected
    m_watched.clear();
    const String16 still = Str(u"still mine");
    EXPECT_EQ(0, shared->SetString(&still));
    // The label never owned it, so the test has to release it itself, after the last use.
    PhTextPrim::Release(shared);
}

// The ticker, frame by frame: frame 0 sets the string; the check's 800 ms delay ends at the
// 49th advance.
struct TickerFrame {
    // One sample: whether the check and the pass timers run, the horizontal scroll in pixels, and
    // the alpha of the label's colour.
    bool checking;
    bool passing;
    float offset;
    float alpha;
};

class TickerTest : public LabelTest {
protected:
    // The string is set before the first sample, which starts the check's delay. 800 ms are 48
    // frames, so the check first looks at the text in frame 49.
    PhLabelText* MakeTicker(float boxWidth) {
        PhLabelText* label = MakeLabel(new PhLabelTickerDraw(nullptr, nullptr), boxWidth);
        label->SetString(Str(kHundred), 0);
        return label;
    }
    TickerFrame Sample(PhLabelText* label) {
        return {label->IsAnimating(PhTickerAnim::kCheck) == 1, label->IsAnimating(PhTickerAnim::kPass) == 1,
                TextOf(label)->m_scrollX, label->Colour().w};
    }
    // Frames up to and including `last`, sampled after each.
    std::vector<TickerFrame> Run(PhLabelText* label, int last) {
        std::vector<TickerFrame> frames{Sample(label)};
        while (static_cast<int>(frames.size()) <= last) {
            Frame();
            frames.push_back(Sample(label));
        }
        return frames;
    }
};

// 100 pixels fit the box of 120, so the check ends and no pass follows. The loop covers the frames
// before and after the decision.
TEST_F(TickerTest, AFittingTextStopsTheCheckAtTheFirstReadyFrameAfterTheDelay) {
    PhLabelText* label = MakeTicker(120.0f);
    const std::vector<TickerFrame> frames = Run(label, 60);
    EXPECT_TRUE(frames[48].checking);
    EXPECT_FALSE(frames[49].checking);
    for (const TickerFrame& f : frames) {
        EXPECT_FALSE(f.passing);
        EXPECT_EQ(0.0f, f.offset);
    }
}

TEST_F(TickerTest, AWideTextScrollsAPixelAFrameThenSnapsBackFadesAndStartsAgain) {
    PhLabelText* label = MakeTicker(80.0f);
    const std::vector<TickerFrame> frames = Run(label, 280);
    EXPECT_TRUE(frames[48].checking);
    EXPECT_FALSE(frames[49].checking);
    EXPECT_TRUE(frames[49].passing);
    // 400 ms of delay (24 advances from frame 50), then one pixel a frame for 100 frames.
    for (int f = 49; f <= 73; ++f) EXPECT_EQ(0.0f, frames[f].offset) << f;
    // Frame 74 shows offset 1 and frame 172 shows 99. The hundredth step, in frame 173, is the end
    // of the pass, so an offset of 100 is never seen.
    for (int f = 74; f < 173; ++f) EXPECT_EQ(frames[f - 1].offset + 1.0f, frames[f].offset) << f;
    EXPECT_EQ(1.0f, frames[172].alpha);
    // The end of the pass: back to 0, transparent, and the next pass waits.
    EXPECT_EQ(0.0f, frames[173].offset);
    EXPECT_EQ(0.0f, frames[173].alpha);
    // The pass timer is already running again for the next round, although nothing moves during
    // its delay.
    EXPECT_TRUE(frames[173].passing);
    // The fade-in: 400 ms later, over 400 ms.
    for (int f = 174; f <= 197; ++f) EXPECT_EQ(0.0f, frames[f].alpha) << f;
    // 24 frames of waiting, then 24 of rising alpha: 197 is the last transparent frame and 221 the
    // first one at full alpha. The rise is strict, with no two frames alike.
    for (int f = 198; f <= 221; ++f) EXPECT_LT(frames[f - 1].alpha, frames[f].alpha) << f;
    EXPECT_FLOAT_EQ(1.0f, frames[221].alpha);
    // The next pass, 1,600 ms after the last.
    for (int f = 174; f <= 270; ++f) EXPECT_EQ(0.0f, frames[f].offset) << f;
    // The text is fully visible for 50 frames before it moves again. Frame 275 shows 5, so the
    // second pass has the same speed as the first.
    EXPECT_EQ(1.0f, frames[271].offset);
    EXPECT_EQ(5.0f, frames[275].offset);
}

// Scrolling needs the text laid out without a fit mode. The first check spends frame 49 on
// clearing it and keeps running, and the pass starts from the next check, in frame 50. Compare the
// wide text above, where the pass starts in frame 49.
TEST_F(TickerTest, ANonZeroFitModeIsClearedByTheFirstCheckAndScrollingStartsOneFrameLater) {
    PhLabelText* label = MakeTicker(80.0f);
    ASSERT_EQ(0, label->SetParamInt(TextParam::kClip, 1));
    const Vector4 shadow{2.0f, -2.0f, 0.0f, 0.0f};
    label->SetParamVector(TextParam::kShadowOffset, &shadow);
    const std::vector<TickerFrame> frames = Run(label, 50);
    int32_t clip = -1;
    label->GetParamInt(TextParam::kClip, &clip);
    EXPECT_EQ(0, clip);
    Vector4 offset;
    label->GetParamVector(TextParam::kShadowOffset, &offset);
    // The horizontal part of the shadow offset is cleared, while the vertical part keeps its -2.
    EXPECT_EQ(0.0f, offset.x);
    EXPECT_EQ(-2.0f, offset.y);
    EXPECT_TRUE(frames[49].checking);
    EXPECT_FALSE(frames[49].passing);
    EXPECT_FALSE(frames[50].checking);
    EXPECT_TRUE(frames[50].passing);
}

TEST_F(TickerTest, AnEmptyStringLeavesARunningPassAlone) {
    PhLabelText* label = MakeTicker(80.0f);
    // Frame 80 is past the delay that ends at 73, so the pass is moving when the string is
    // emptied.
    Run(label, 80);
    ASSERT_TRUE(label->IsAnimating(PhTickerAnim::kPass));
    label->SetString(Str(u""), 0);
    EXPECT_FALSE(label->IsAnimating(PhTickerAnim::kCheck));
    EXPECT_TRUE(label->IsAnimating(PhTickerAnim::kPass));
    // The timer runs on without a text, and its steps must not bring anything back onto the
    // screen.
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(TickerTest, ATickerReplacedOnItsOwnerTakesItsTimersWithIt) {
    // The second turn replaces the ticker while the label's animations are suspended, when its
    // timers are held back instead of running.
    for (bool suspended : {false, true}) {
        SCOPED_TRACE(suspended);
        PhLabelText* label = MakeTicker(80.0f);
        Run(label, 60);
        ASSERT_TRUE(label->IsAnimating(PhTickerAnim::kPass));
        m_watched.clear();
        if (suspended) label->SuspendAnimations(0);
        label->SetDrawObject(new PhLabelTextDraw(nullptr, label));
        // Resuming must not revive the timers of the ticker that was replaced.
        if (suspended) label->ResumeAnimations(0);
        EXPECT_FALSE(label->IsAnimating(PhTickerAnim::kPass));
        EXPECT_FALSE(label->IsAnimating(PhTickerAnim::kCheck));
        // A timer left behind would step within these frames and reach a draw object that no
        // longer exists.
        Frames(3);
        label->Destroy();
        // Collects the label, so the second turn does not share the scene with it.
        Frame();
    }
}

}  // namespace
