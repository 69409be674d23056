// The text box: its editing and caret operations through the draw object, the linked scroll
// bar kept in step once the layout is done (and let go when the bar is deleted), the
// horizontal scroll animation, a draw object of another kind, and the text ticker's restarts.
#include <gtest/gtest.h>

#include "hux/Scroll.h"
#include "hux/TextBox.h"
#include "widget/TextWidgetFixture.h"

namespace {

constexpr float kBoxPoints = 14.0f;  // the fixed Latin font at scale 1: 10 pixels a character

class TextBoxTest : public TextWidgetTest {
protected:
    // Font size, box size and Watch come before the string, so the first layout already has them.
    // With a null draw object the box makes a text one of its own. The watched text belongs to the
    // draw object: a test that destroys the box or replaces that object clears m_watched before
    // the next frame.
    PhText* MakeBox(PhDrawObject* draw, float width, float height, const std::u16string& text) {
        auto* box = new PhText(m_scene, draw);
        box->SetParamFloat(TextParam::kFontSize, kBoxPoints);
        box->SetSizeXYZ(width, height, 0.0f);
        Watch(PhTextDraw::From(box->DrawObject())->Text());
        box->SetString(Str(text), 0);
        return box;
    }
    static std::u16string Units(PhText* box) {
        String16 out;
        box->GetSubstring(&out, 0, box->GetLength());
        return std::u16string(out.Data(), out.Data() + out.Length());
    }
};

TEST_F(TextBoxTest, EditsMoveTheCaretAsTheTableSays) {
    struct Case {
        const char* what;
        uint32_t caret;
        int (*edit)(PhText*);
        int result;
        uint32_t caretAfter;
        std::u16string textAfter;
    };
    // A caret behind the replaced stretch moves by the difference in length: 10 + 5 - 3 = 12. A
    // caret inside it goes to the end of the new text: 2 + 5 = 7. A backward delete stops at the
    // start, so -5 at 3 removes three characters; a forward one leaves the caret alone. Inserting
    // past the length of 16, or deleting from 16, is refused and changes neither text nor caret.
    const Case cases[] = {
        {"replace before the caret", 10,
         [](PhText* b) { const String16 s = Str(u"abcde"); return b->ReplaceText(2, 3, &s); }, 0, 12,
         u"01abcde56789ABCDEF"},
        {"replace around the caret", 3,
         [](PhText* b) { const String16 s = Str(u"abcde"); return b->ReplaceText(2, 3, &s); }, 0, 7,
         u"01abcde56789ABCDEF"},
        {"delete before the caret", 3, [](PhText* b) { return b->DeleteAtCaret(-5); }, 0, 0, u"3456789ABCDEF"},
        {"delete after the caret", 3, [](PhText* b) { return b->DeleteAtCaret(2); }, 0, 3, u"01256789ABCDEF"},
        {"insert at the caret", 4,
         [](PhText* b) { const String16 s = Str(u"xy"); return b->InsertText(4, &s); }, 0, 6,
         u"0123xy456789ABCDEF"},
        {"insert past the end", 4,
         [](PhText* b) { const String16 s = Str(u"xy"); return b->InsertText(17, &s); }, -1, 4,
         u"0123456789ABCDEF"},
        {"delete at the end", 4, [](PhText* b) { return b->DeleteText(16, 1); }, -1, 4, u"0123456789ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhText* box = MakeBox(nullptr, 300.0f, 60.0f, u"0123456789ABCDEF");
        Frames(2);
        ASSERT_EQ(0, box->SetCaret(c.caret));
        EXPECT_EQ(c.result, c.edit(box));
        EXPECT_EQ(c.caretAfter, box->GetCaret());
        EXPECT_EQ(c.textAfter, Units(box));
        box->Destroy();
        m_watched.clear();
        Frame();
    }
}

TEST_F(TextBoxTest, ALineMoveOfTheCaretHoldsTheCharacterMovesUntilTheNextLayout) {
    PhText* box = MakeBox(nullptr, 300.0f, 60.0f, u"first\nsecond\nthird");
    Frames(2);
    EXPECT_EQ(3u, box->GetLineCount());
    // The text is 18 characters long with its two line breaks, so 19 lies past the end.
    EXPECT_EQ(-1, box->SetCaret(19));
    ASSERT_EQ(0, box->SetCaret(8));  // line 1
    EXPECT_EQ(1, box->MoveCaretUp(2));
    EXPECT_EQ(0u, box->GetCaret());
    Frames(2);
    ASSERT_EQ(0, box->SetCaret(15));  // line 2
    EXPECT_EQ(1, box->MoveCaretUp(1));
    EXPECT_EQ(-2, box->MoveCaretLeft(1));
    EXPECT_EQ(-2, box->MoveCaretRight(1));
    const String16 s = Str(u"x");
    EXPECT_EQ(-2, box->InsertAtCaret(&s));
    Frames(2);
    EXPECT_EQ(8u, box->GetCaret());  // the same column on line 1
    EXPECT_EQ(1, box->MoveCaretRight(1));
}

TEST_F(TextBoxTest, TheLinkedScrollBarFollowsOnlyOnceTheLayoutIsDone) {
    PhText* box = MakeBox(nullptr, 300.0f, 200.0f, u"a\nb");
    auto* bar = new PhScroll(m_scene, nullptr);
    Frames(2);
    box->SetScrollBar(bar);  // the lines of the string are still due
    EXPECT_EQ(100.0f, bar->Total());
    Frame();
    EXPECT_EQ(2.0f, bar->Total());
    // The page does not exceed the number of lines. A page above the total would make the bar
    // raise its total, and the bar would then stand for more lines than the text has.
    EXPECT_EQ(2.0f, bar->PageSize());

    const String16 more = Str(u"\nc\nd\ne");
    ASSERT_EQ(0, box->InsertText(box->GetLength(), &more));
    Frame();  // updated before the layout the insert asked for
    EXPECT_EQ(2.0f, bar->Total());
    Frame();
    EXPECT_EQ(5.0f, bar->Total());

    // A taller box: the page size follows at the next ready frame.
    box->SetSizeXYZ(300.0f, 40.0f, 0.0f);
    Frames(2);
    const float visible = box->GetVisibleLineCount();
    ASSERT_LT(visible, 5.0f);
    EXPECT_EQ(visible, bar->PageSize());
    const Vector4 taller{300.0f, 400.0f, 0.0f, 1.0f};
    // The other size setter has to reach the bar as well; all five lines now fit, so the page
    // equals the total.
    box->SetSizeVector(&taller);
    Frames(2);
    EXPECT_EQ(5.0f, bar->PageSize());

    // Linking while the lines are due sets only the position.
    auto* other = new PhScroll(m_scene, nullptr);
    box->SetString(Str(u"1\n2\n3\n4\n5\n6\n7"), 0);
    box->SetScrollBar(other);
    EXPECT_EQ(100.0f, other->Total());
    Frames(2);
    EXPECT_EQ(7.0f, other->Total());
}

TEST_F(TextBoxTest, ScrollingToANegativeLineStopsAtTheTopAndTheBarClampsIt) {
    PhText* box = MakeBox(nullptr, 300.0f, 40.0f, u"1\n2\n3\n4\n5\n6\n7\n8");
    auto* bar = new PhScroll(m_scene, nullptr);
    Frames(2);
    box->SetScrollBar(bar);
    Frame();
    box->SetScrollLine(3.0f);
    Frames(2);
    EXPECT_EQ(3.0f, box->GetScrollLine());
    EXPECT_EQ(3.0f, bar->Target());
    box->SetScrollLine(-3.0f);
    Frames(2);
    EXPECT_EQ(0.0f, box->GetScrollLine());
    EXPECT_EQ(0.0f, bar->Target());
}

TEST_F(TextBoxTest, TheHorizontalScrollAnimatesTheOffset) {
    PhText* box = MakeBox(nullptr, 50.0f, 20.0f, u"ABCDEFGHIJ");
    Frames(2);
    m_watched.clear();  // the offset is read as set, laid out or not
    const Vector4 at40{40.0f, 0.0f, 0.0f, 1.0f};
    // Duration 0 sets the offset at once and leaves no animation behind, unlike AnimatePosition of
    // the scroll bar, where 0 takes 250 ms.
    EXPECT_EQ(0, box->Animate(PhTextAnim::kScrollX, AnimType::kLinear, &at40, 0.0f, 0.0f));
    EXPECT_EQ(40.0f, box->GetScrollX());
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kScrollX));

    const Vector4 at100{100.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(0, box->Animate(PhTextAnim::kScrollX, AnimType::kLinear, &at100, 1000.0f, 0.0f));
    // Frames run at 60 a second, so 30 are half of the 1000 ms: 40 + 60 / 2 = 70. Another 40 pass
    // the end, where the offset is exactly the target.
    Frames(30);
    EXPECT_NEAR(70.0f, box->GetScrollX(), 1.0f);
    Frames(40);
    EXPECT_EQ(100.0f, box->GetScrollX());
    EXPECT_EQ(-1, box->Animate(PhTextAnim::kScrollX + 1, AnimType::kLinear, &at100, 0.0f, 0.0f));
    // The widget's own ids still animate.
    const Vector4 colour{1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(0, box->Animate(PhAnimId::kColour, AnimType::kLinear, &colour, 0.0f, 0.0f));
    EXPECT_EQ(0.0f, box->Colour().y);
}

TEST_F(TextBoxTest, ADeletedScrollBarIsLetGo) {
    PhText* box = MakeBox(nullptr, 300.0f, 40.0f, u"a\nb\nc");
    PhText* second = MakeBox(nullptr, 300.0f, 40.0f, u"d");
    auto* bar = new PhScroll(m_scene, nullptr);
    Frames(2);
    box->SetScrollBar(bar);
    // Two boxes share the bar, so its deletion has to clear the link in both.
    second->SetScrollBar(bar);
    bar->Destroy();
    Frame();  // collected
    EXPECT_EQ(nullptr, box->ScrollBar());
    EXPECT_EQ(nullptr, second->ScrollBar());
    const String16 more = Str(u"\nd");
    box->InsertText(0, &more);
    box->SetScrollLine(1.0f);
    box->ScrollToCaret();
    Frames(2);

    // A box deleted first leaves the bar nothing to call.
    auto* kept = new PhScroll(m_scene, nullptr);
    box->SetScrollBar(kept);
    box->Destroy();
    m_watched.clear();
    Frame();
    // The box is already collected here, so a link the bar still held would point at freed memory.
    kept->Destroy();
    Frame();
}

TEST_F(TextBoxTest, ADrawObjectOfAnotherKindAnswersAsWithoutText) {
    PhText* box = MakeBox(nullptr, 300.0f, 40.0f, u"abc");
    Frames(2);
    // Ids the text does not take reach the draw object's render parameters.
    EXPECT_EQ(0, box->SetParamInt(6, 2));
    m_watched.clear();
    box->SetDrawObject(new PhDrawObject(box));
    const String16 s = Str(u"x");
    String16 out;
    // Without a text draw object, edits, caret moves and the font setter answer -1, the counts and
    // the line height 0, and GetFont null. AddStyleRange answers 0 too, not -1.
    EXPECT_EQ(-1, box->InsertText(0, &s));
    EXPECT_EQ(-1, box->ReplaceText(0, 1, &s));
    EXPECT_EQ(-1, box->DeleteAtCaret(1));
    EXPECT_EQ(-1, box->SetCaret(0));
    EXPECT_EQ(-1, box->MoveCaretUp(1));
    EXPECT_EQ(-1, box->GetSubstring(&out, 0, 1));
    EXPECT_EQ(-1, box->SetFont(nullptr));
    EXPECT_EQ(0u, box->GetLength());
    EXPECT_EQ(0u, box->GetLineCount());
    EXPECT_EQ(0.0f, box->GetLineHeight());
    EXPECT_EQ(0, box->AddStyleRange(0, 0, 1));
    EXPECT_EQ(nullptr, box->GetFont(0));
    const Vector4 target{10.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(-1, box->Animate(PhTextAnim::kScrollX, AnimType::kLinear, &target, 100.0f, 0.0f));
    box->SetScrollLine(2.0f);
    box->ScrollToCaret();
    Frames(2);
}

class TextTickerTest : public TextBoxTest {
protected:
    // The clip mode is set before the string because the string starts the ticker, which saves the
    // mode it finds. The ticker is built without an owner, since the box does not exist yet and
    // receives it in its constructor.
    PhText* MakeTicker(float width, int32_t fitMode) {
        auto* box = new PhText(m_scene, new PhTextTickerDraw(nullptr));
        box->SetParamFloat(TextParam::kFontSize, kBoxPoints);
        box->SetParamInt(TextParam::kClip, fitMode);
        box->SetSizeXYZ(width, 20.0f, 0.0f);
        Watch(PhTextDraw::From(box->DrawObject())->Text());
        box->SetString(Str(u"ABCDEFGHIJ"), 0);
        return box;
    }
    static PhTextTickerDraw* Ticker(PhText* box) { return static_cast<PhTextTickerDraw*>(box->DrawObject()); }
    static int32_t FitMode(PhText* box) {
        int32_t mode = -1;
        box->GetParamInt(TextParam::kClip, &mode);
        return mode;
    }
};

TEST_F(TextTickerTest, ANewStringRestartsTheCheckAndKeepsTheFirstSavedFitMode) {
    // Ten characters of 10 pixels need 100, so a box 80 wide overflows and the ticker has
    // something to move.
    PhText* box = MakeTicker(80.0f, 1);
    EXPECT_TRUE(Ticker(box)->Ticking());
    EXPECT_EQ(1, Ticker(box)->SavedFitMode());
    Frames(60);  // past the delay: the first check clears the fit mode, the next starts the pass
    ASSERT_TRUE(box->IsAnimating(PhTextAnim::kTickerPass));
    EXPECT_EQ(0, FitMode(box));
    Frames(30);
    EXPECT_GT(box->GetScrollX(), 0.0f);

    box->SetString(Str(u"KLMNOPQRSTUV"), 0);
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kTickerPass));
    EXPECT_TRUE(box->IsAnimating(PhTextAnim::kTickerCheck));
    EXPECT_EQ(0.0f, box->GetScrollX());
    // The mode in force is now 0, cleared by the ticker itself. Saving it again would lose the 1
    // that Stop puts back.
    EXPECT_EQ(1, Ticker(box)->SavedFitMode());
    Ticker(box)->Stop();
    EXPECT_EQ(1, FitMode(box));
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kTickerCheck));
}

TEST_F(TextTickerTest, AFittingTextEndsTickingWithoutRestoringTheFitMode) {
    // 100 pixels of text fit into 200, so the check ends the ticking. The saved mode is 0; that
    // the mode still reads 1 afterwards shows nothing was restored.
    PhText* box = MakeTicker(200.0f, 0);
    box->SetParamInt(TextParam::kClip, 1);  // set after the start: the check leaves it
    Frames(60);
    EXPECT_FALSE(Ticker(box)->Ticking());
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kTickerCheck));
    EXPECT_EQ(1, FitMode(box));
    box->SetString(Str(u""), 0);  // an empty string starts it too, saving what is there now
    EXPECT_TRUE(Ticker(box)->Ticking());
    // Ticking had ended, so this start saves afresh, 1 in place of 0; a restart while ticking
    // keeps the old one.
    EXPECT_EQ(1, Ticker(box)->SavedFitMode());
}

TEST_F(TextTickerTest, AReplacedTickerTakesItsTimersWithIt) {
    PhText* box = MakeTicker(80.0f, 0);
    Frames(60);
    ASSERT_TRUE(box->IsAnimating(PhTextAnim::kTickerPass));
    m_watched.clear();
    box->SetDrawObject(new PhTextDraw(box));
    // The timers are animations of the box, which stays, so they have to be stopped along with the
    // old ticker; the frames below run without it.
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kTickerPass));
    EXPECT_FALSE(box->IsAnimating(PhTextAnim::kTickerCheck));
    Frames(3);
}

}  // namespace
