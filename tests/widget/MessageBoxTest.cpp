// The message box over a page, frame by frame: its opening sequence, the keys and pushes each
// type answers, its callbacks and hooks, its layout, its progress bar, and calls on a box that
// is gone.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "hux/Button.h"
#include "hux/InfoList.h"
#include "hux/Label.h"
#include "hux/MessageBox.h"
#include "hux/Plane.h"
#include "hux/Progress.h"
#include "hux/Scroll.h"
#include "hux/TextBox.h"
#include "widget/PhSystem.h"
#include "widget/TextWidgetFixture.h"

namespace {

// Opens message boxes on a test scene, steps the widget system frame by frame, posts keys, and
// compares the box's state with what its callbacks recorded. A box receives a MboxLog as its user
// pointer; the result, destroyed and opened callbacks write there, while the event hook, which has
// no user pointer, writes through a global. Timing is counted in frames, and posting a key through
// the fixture also runs one. The box's static providers and hook are shared by the whole program,
// so the fixture sets them before a test and puts back the ones it needs afterwards.
constexpr uint32_t kMboxKeyDown = 0x11;
constexpr uint32_t kMboxEnter = 0x1A;
constexpr uint32_t kMboxBack = 0x1B;
constexpr uint32_t kMboxHome = 5;
constexpr uint32_t kMboxSelect = 6;
constexpr uint32_t kMboxLeft = 3;
constexpr uint32_t kMboxRight = 4;
constexpr uint32_t kMboxRepeat = 0x80;
// Lies outside the answers used in the key table, which run from -1 to 3, so it can mark a row
// where no answer may arrive.
constexpr int kMboxNoResult = 100;

// What the callbacks and the hook saw.
struct MboxLog {
    // Kept as a list, not a last value, so that comparing it with a one-element vector catches a
    // second answer as well as a wrong one.
    std::vector<int32_t> results;
    std::vector<int32_t> hooks;
    int destroyed = 0;
    int opened = 0;
    // Sampled inside the result callback: true when the box answers before it goes, false when it
    // was destroyed first and still delivers its answer.
    bool openAtResult = false;
    // Known only once creation has returned, so the code that creates the box fills it in; the
    // result callback asks IsOpen about it.
    MessageBox* box = nullptr;
    // The box's text primitives the fixture waits for; they leave with the box.
    std::vector<PhTextPrim*> prims;
    // The fixture's list of texts to wait for. It stays null until WatchTexts runs, as for a box
    // whose creation answered null.
    std::vector<PhTextPrim*>* watched = nullptr;
};
// The hook receives just an event value, so the log is reached through this pointer. SetUp aims it
// at m_log, so hook events land there even when the box itself reports to another log.
MboxLog* g_mboxHookLog = nullptr;

void MboxOnResult(int32_t result, void* user) {
    auto* log = static_cast<MboxLog*>(user);
    log->results.push_back(result);
    log->openAtResult = MessageBox::IsOpen(log->box);
}
// Counts the call, then takes this box's texts out of the fixture's wait list. Without that, the
// next frame would wait on texts that left with the box.
void MboxOnDestroyed(void* user) {
    auto* log = static_cast<MboxLog*>(user);
    ++log->destroyed;
    // A box that went before WatchTexts ran has no list to clean, yet its destruction still has to
    // be counted.
    if (log->watched == nullptr) return;
    for (PhTextPrim* prim : log->prims) {
        log->watched->erase(std::remove(log->watched->begin(), log->watched->end(), prim), log->watched->end());
    }
    log->prims.clear();
}
void MboxOnOpened(void* user) { ++static_cast<MboxLog*>(user)->opened; }
void MboxHook(int32_t value) {
    // TearDown clears the pointer before the hook is removed, so a late event must find the null
    // and be dropped.
    if (g_mboxHookLog != nullptr) g_mboxHookLog->hooks.push_back(value);
}
// Answers 0 for whatever id it is asked, which refuses the label; the box is then expected to come
// up without that button.
int MboxNoLabels(int32_t, MessageBoxLabel*) { return 0; }
void MboxPercent(MessageBoxProgressStyle* out) { out->suffix.Assign(u"%"); }

// Adds message box helpers to the text widget fixture. Its logs are members, so they are still
// alive when the base TearDown runs and a remaining box reports its destruction.
class MessageBoxTest : public TextWidgetTest {
protected:
    // The base is set up first, then the static providers and hook are put in a known state, so
    // that what an earlier test installed cannot leak into this one.
    void SetUp() override {
        TextWidgetTest::SetUp();
        MessageBox::SetLabelProvider(MessageBox::DefaultLabelProvider);
        MessageBox::SetScrollTextureProvider(nullptr);
        MessageBox::SetProgressTextureProvider(nullptr);
        MessageBox::SetEventHook(MboxHook);
        g_mboxHookLog = &m_log;
    }
    // Works in the reverse order of SetUp: the hook's log is detached and the static settings are
    // put back before the base takes the widget system down.
    void TearDown() override {
        g_mboxHookLog = nullptr;
        MessageBox::SetEventHook(nullptr);
        MessageBox::SetProgressTextureProvider(nullptr);
        MessageBox::SetLabelProvider(MessageBox::DefaultLabelProvider);
        TextWidgetTest::TearDown();
    }

    // Creates a box with the three callbacks and one log as their shared user pointer; with no log
    // given, m_log serves. A test that has two boxes alive, or counts destructions separately,
    // should pass NewLog() to keep the counts apart.
    MessageBox* Open(int32_t type, int32_t defaultButton = 0, const std::u16string& text = u"Save the changes?",
                     const MessageBoxLayout* layout = nullptr, MboxLog* log = nullptr) {
        if (log == nullptr) log = &m_log;
        const String16 body = Str(text);
        MessageBox* box = MessageBox::Create(m_scene, &body, type, defaultButton, MboxOnResult, layout,
                                             MboxOnDestroyed, MboxOnOpened, 0.0f, log);
        log->box = box;
        // Creation can answer null, and WatchTexts reads the box's widgets straight away.
        if (box != nullptr) WatchTexts(box, log);
        return box;
    }
    // The fixture waits for the box's texts after each frame, until the box goes.
    void WatchTexts(MessageBox* box, MboxLog* log) {
        log->watched = &m_watched;
        const auto watch = [&](PhTextPrim* prim) {
            Watch(prim);
            log->prims.push_back(prim);
        };
        // The body text sits in item 201 of the text list; a box without a list or without that
        // item simply adds no body text.
        PhWidget* cell = box->TextList() != nullptr ? box->TextList()->GetItemWidget(201) : nullptr;
        if (cell != nullptr) watch(PhLabelTextDraw::From(cell->DrawObject())->Text());
        for (int32_t i = 0; i < box->ButtonCount(); ++i) {
            watch(static_cast<PhButtonDraw*>(box->Button(i)->DrawObject())->Label());
        }
        if (box->ProgressText() != nullptr) watch(PhTextDraw::From(box->ProgressText()->DrawObject())->Text());
    }
    // Frames until the layout step has run; the frame count it took.
    int UntilLaidOut(MessageBox* box) {
        for (int frame = 1; frame <= 30; ++frame) {
            Frame();
            if (box->BoxSize().x > 0.0f) return frame;
        }
        ADD_FAILURE() << "never laid out";
        return -1;
    }
    // Stops at the first frame on which the box is ready, or after 60. The assertion only leaves
    // this helper, so a caller continues even when it fails.
    void UntilReady(MessageBox* box) {
        for (int frame = 0; frame < 60 && !box->Ready(); ++frame) Frame();
        ASSERT_TRUE(box->Ready());
    }
    // Posts a key press and runs one frame so that the box handles it. That frame counts in tests
    // that measure time: a key followed by Frames(10) is eleven frames.
    void Key(uint32_t key, uint32_t flags = 0) {
        ASSERT_EQ(1, qorHuxPhiPostKeyEvent(kMboxKeyDown, 0, 0, flags, key));
        Frame();
    }
    static std::u16string Text(const String16& s) { return std::u16string(s.Data(), static_cast<size_t>(s.Length())); }
    // Reads the string the label primitive holds, so a check covers what is drawn and not just
    // what the button was asked to show.
    static std::u16string ButtonText(PhButton* button) {
        return Text(static_cast<PhButtonDraw*>(button->DrawObject())->Label()->m_text);
    }

    // A log for another box; it outlives the widget system, which may still destroy the box.
    MboxLog* NewLog() { return &m_logs.emplace_back(); }

    MboxLog m_log;
    std::deque<MboxLog> m_logs;
};

}  // namespace

TEST_F(MessageBoxTest, OpensInTwoFadesAndIsReadyTwentyFourFramesAfterTheLayout) {
    MessageBox* box = Open(MessageBoxType::kYesNo);
    ASSERT_NE(box, nullptr);
    PhWidget* seat = box->Seat();
    EXPECT_EQ(std::string("mbox_seat"), seat->Name().Data());
    EXPECT_EQ(m_scene, seat->Parent());
    EXPECT_EQ(2, box->ButtonCount());
    EXPECT_EQ(2, box->DividerCount());
    EXPECT_EQ(box->Button(0), PhSystem::GetFocusHandler());
    EXPECT_EQ(0.0f, box->Body()->Alpha());

    UntilLaidOut(box);
    EXPECT_EQ(1, m_log.opened);
    EXPECT_EQ(PhDrawGroup::kAfter, seat->m_drawGrouping);
    // Twelve frames of background and dividers, then twelve of the body.
    std::vector<float> background, body, divider;
    int readyAt = -1;
    for (int frame = 1; frame <= 26; ++frame) {
        // Both branches advance exactly one frame, since Key runs its own; the recorded samples
        // therefore stay one per frame.
        if (frame == 6) {
            Key(kMboxBack);  // still opening: ignored
        } else {
            Frame();
        }
        // Samples are stored from index 0 while frames count from 1, so background[11] is the
        // twelfth frame after the layout and body[23] the twenty-fourth.
        background.push_back(box->Background()->Alpha());
        body.push_back(box->Body()->Alpha());
        divider.push_back(box->Divider(0)->Alpha());
        if (readyAt < 0 && box->Ready()) readyAt = frame;
    }
    EXPECT_TRUE(m_log.results.empty());
    EXPECT_GT(background[0], 0.0f);
    EXPECT_LT(background[10], 1.0f);
    EXPECT_EQ(1.0f, background[11]);
    // The dividers finish on the same frame as the background, but at an alpha of 0.7 instead of
    // 1.
    EXPECT_FLOAT_EQ(0.7f, divider[11]);
    // The body must still be invisible when the first fade ends and show on the very next frame,
    // which proves the two fades run one after the other.
    EXPECT_EQ(0.0f, body[11]);
    EXPECT_GT(body[12], 0.0f);
    EXPECT_LT(body[22], 1.0f);
    EXPECT_EQ(1.0f, body[23]);
    EXPECT_EQ(24, readyAt);
    // The dividers slid to their places at the box's edges.
    EXPECT_FLOAT_EQ(box->BoxSize().y * 0.5f, box->Divider(0)->Position().y);
    EXPECT_FLOAT_EQ(-box->BoxSize().y * 0.5f, box->Divider(1)->Position().y);

    // Ready: back answers -1 at once, before the fade-out; the seat goes 12 frames later.
    Key(kMboxBack);
    EXPECT_EQ(std::vector<int32_t>{-1}, m_log.results);
    EXPECT_TRUE(m_log.openAtResult);
    EXPECT_EQ(std::vector<int32_t>{MessageBoxEvent::kKeyClosed}, m_log.hooks);
    // With the frame run by Key this is the eleventh since the answer, one short of the
    // twelve-frame fade-out, so the box must still be open.
    Frames(10);
    EXPECT_TRUE(MessageBox::IsOpen(box));
    EXPECT_EQ(0, m_log.destroyed);
    Frames(3);
    EXPECT_FALSE(MessageBox::IsOpen(box));
    EXPECT_EQ(1, m_log.destroyed);
    // Further frames must not report the destruction again, and the seat has left nothing behind
    // in the scene.
    Frames(2);
    EXPECT_EQ(1, m_log.destroyed);
    EXPECT_EQ(0, m_scene->GetChildCount());
}

// Runs one box for each row: open it, check its widgets and focus, press the key twice, then let
// it go. The box must be gone before the next round, because m_log is reset and reused.
TEST_F(MessageBoxTest, EachTypeAnswersItsKeysAndButtons) {
    struct Case {
        int32_t type;
        int32_t defaultButton;
        uint32_t key;
        int32_t buttons;
        bool progress;
        int32_t result;  // kMboxNoResult: the key is ignored
    };
    // Rows pair a type and default button with a key. Type 7 answers 2 for the home key and 3 for
    // the select key, types 5 and 6 answer 0 to enter without having a button, and types 11 and -1
    // give a bare box that ignores the key tried.
    const Case cases[] = {
        {0, 1, kMboxEnter, 2, false, 1},           {0, 1, kMboxBack, 2, false, -1},
        {0, 0, kMboxEnter, 2, false, 0},           {1, 0, kMboxEnter, 1, false, 0},
        {1, 0, kMboxBack, 1, false, -1},           {2, 0, kMboxEnter, 0, false, kMboxNoResult},
        {2, 0, kMboxBack, 0, false, -1},           {3, 0, kMboxBack, 0, false, kMboxNoResult},
        {3, 0, kMboxEnter, 0, false, kMboxNoResult}, {4, 0, kMboxBack, 0, true, -1},
        {5, 0, kMboxEnter, 0, false, 0},           {5, 0, kMboxBack, 0, false, -1},
        {6, 0, kMboxBack, 0, false, kMboxNoResult}, {6, 0, kMboxEnter, 0, false, 0},
        {7, 0, kMboxHome, 2, false, 2},            {7, 1, kMboxSelect, 2, false, 3},
        {7, 0, kMboxBack, 2, false, -1},           {8, 0, kMboxBack, 0, true, kMboxNoResult},
        {8, 0, kMboxEnter, 0, true, kMboxNoResult}, {9, 0, kMboxEnter, 1, false, 0},
        {9, 0, kMboxBack, 1, false, kMboxNoResult}, {10, 1, kMboxEnter, 2, false, 1},
        {10, 0, kMboxBack, 2, false, kMboxNoResult}, {11, 0, kMboxBack, 0, false, kMboxNoResult},
        {-1, 0, kMboxEnter, 0, false, kMboxNoResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " key " + std::to_string(c.key));
        // Assignment resets the contents but keeps the address, so the hook's global pointer still
        // leads to this log.
        m_log = MboxLog();
        MessageBox* box = Open(c.type, c.defaultButton);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(c.buttons, box->ButtonCount());
        EXPECT_EQ(c.progress, box->ProgressBar() != nullptr);
        if (c.buttons > 0) {
            EXPECT_EQ(box->Button(c.defaultButton), PhSystem::GetFocusHandler());
        }
        UntilReady(box);
        Key(c.key);
        Key(c.key);  // a second press finds the box closing
        if (c.result == kMboxNoResult) {
            EXPECT_TRUE(m_log.results.empty());
            EXPECT_TRUE(m_log.hooks.empty());
            // An ignored key leaves the box open, so it is closed here to end the round. Close
            // answers 0 for a live box too, so its return value does not tell the two cases apart.
            EXPECT_EQ(0, MessageBox::Close(box));
        } else {
            EXPECT_EQ(std::vector<int32_t>{c.result}, m_log.results);
            // A push is reported only when enter lands on a real button. Type 5's enter has no
            // button, and type 7's home key bypasses the focused one, so both count as closed by
            // key.
            const int32_t hook = c.buttons > 0 && c.key == kMboxEnter ? MessageBoxEvent::kPushed : MessageBoxEvent::kKeyClosed;
            EXPECT_EQ(std::vector<int32_t>{hook}, m_log.hooks);
        }
        // Fourteen frames outlast the twelve-frame fade-out, so the box must be gone whichever way
        // it was closed.
        Frames(14);
        EXPECT_FALSE(MessageBox::IsOpen(box));
        EXPECT_EQ(1, m_log.destroyed);
        if (c.result == kMboxNoResult) {
            EXPECT_TRUE(m_log.results.empty());  // Close reports nothing
        }
    }
}

// Checks the label ids with and without a default text, then shows that a box whose labels cannot
// be had is still created, just without buttons.
TEST_F(MessageBoxTest, DefaultLabelsAndAMissingProvider) {
    String16 label;
    struct Case {
        int32_t id;
        const char16_t* text;
    };
    const Case cases[] = {{0, u"\u306F\u3044"}, {1, u"\u3044\u3044\u3048"}, {4, u"OK"}, {2, nullptr}, {3, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        // A fresh output for each id, so text left by an earlier row cannot make a later one pass.
        MessageBoxLabel out;
        EXPECT_EQ(c.text != nullptr ? 1 : 0, MessageBox::DefaultLabelProvider(c.id, &out)) << c.id;
        if (c.text != nullptr) {
            EXPECT_EQ(std::u16string(c.text), Text(out.text)) << c.id;
        }
        EXPECT_FALSE(out.texture);
    }
    MessageBox* box = Open(MessageBoxType::kYesNo, 1);
    EXPECT_EQ(u"\u306F\u3044", ButtonText(box->Button(0)));
    EXPECT_EQ(u"\u3044\u3044\u3048", ButtonText(box->Button(1)));
    EXPECT_EQ(std::string("mbox_button1"), box->Button(1)->Name().Data());
    MessageBox::Close(box);

    MessageBox::SetLabelProvider(nullptr);
    // These are the types that have buttons in the key table above, so a count of 0 here comes
    // from the absent provider and not from the type.
    for (int32_t type : {0, 1, 7, 9, 10}) {
        MessageBox* bare = Open(type);
        EXPECT_EQ(0, bare->ButtonCount()) << type;
        MessageBox::Close(bare);
    }
    MessageBox::SetLabelProvider(MboxNoLabels);
    MessageBox* refused = Open(MessageBoxType::kOk);
    EXPECT_EQ(0, refused->ButtonCount());
}

// Starts on the second of two buttons, so left is the one move that can succeed and right tests
// the end of the row. A refused move must leave both the focus and the hook log unchanged.
TEST_F(MessageBoxTest, FocusMovesBetweenButtonsOnceReady) {
    MessageBox* box = Open(MessageBoxType::kYesNo, 1);
    UntilLaidOut(box);
    Key(kMboxLeft);  // opening: the move is ignored
    EXPECT_EQ(box->Button(1), PhSystem::GetFocusHandler());
    UntilReady(box);
    Key(kMboxRight);  // no button to the right of the last
    EXPECT_EQ(box->Button(1), PhSystem::GetFocusHandler());
    EXPECT_TRUE(m_log.hooks.empty());
    Key(kMboxLeft);
    EXPECT_EQ(box->Button(0), PhSystem::GetFocusHandler());
    EXPECT_EQ(std::vector<int32_t>{MessageBoxEvent::kFocusMoved}, m_log.hooks);
    Key(kMboxEnter, kMboxRepeat);  // a repeat pushes nothing
    EXPECT_TRUE(m_log.results.empty());
    Key(kMboxEnter);
    EXPECT_EQ(std::vector<int32_t>{0}, m_log.results);
    // The hook log keeps the order of events: the move comes first, then the push. The refused
    // move and the repeated enter add nothing between them.
    EXPECT_EQ((std::vector<int32_t>{MessageBoxEvent::kFocusMoved, MessageBoxEvent::kPushed}), m_log.hooks);
}

// Activating a page button first gives the box something to remember. The focus must be back on it
// one frame after the answer, while the box is still fading out.
TEST_F(MessageBoxTest, TheFocusedWidgetGetsTheFocusBackWhenTheBoxCloses) {
    auto* page = new PhButton(m_scene, nullptr);
    ASSERT_EQ(1, page->Activate(nullptr, 0));
    MessageBox* box = Open(MessageBoxType::kOk);
    EXPECT_EQ(box->Button(0), PhSystem::GetFocusHandler());
    UntilReady(box);
    Key(kMboxEnter);
    EXPECT_EQ(page, PhSystem::GetFocusHandler());
    EXPECT_EQ(std::vector<int32_t>{0}, m_log.results);

    // A remembered widget destroyed while the box is open is forgotten.
    auto* other = new PhButton(m_scene, nullptr);
    other->Activate(nullptr, 0);
    // Takes its own log because the first box is still fading out and will report its destruction
    // to m_log.
    MessageBox* second = Open(MessageBoxType::kOk, 0, u"Second", nullptr, NewLog());
    // The remembered button goes while the box is open, and the following frame lets its deletion
    // happen. Closing the box afterwards must not try to focus it.
    other->Destroy();
    Frame();
    UntilReady(second);
    Key(kMboxEnter);
    Frames(14);
    EXPECT_FALSE(MessageBox::IsOpen(second));
}

TEST_F(MessageBoxTest, LongTextKeepsTheTextAreaAndScrollsShortTextShrinksTheBox) {
    // Both boxes are opened without a layout, so a default-constructed one supplies the expected
    // sizes.
    const MessageBoxLayout layout;
    MessageBox* shortBox = Open(MessageBoxType::kOk, 0, u"Done.", nullptr, NewLog());
    UntilLaidOut(shortBox);
    const float lineHeight = shortBox->TextArea().y;
    EXPECT_GT(lineHeight, 0.0f);
    EXPECT_LT(lineHeight, 145.0f);
    EXPECT_EQ(layout.textWidth, shortBox->TextArea().x);  // the text cell keeps its wrap width
    Vector4 label{};
    shortBox->Button(0)->GetElementParamVector(1, TextParam::kSize, &label);
    // The width is the wider of label and text area plus 30. With a text area of 300 and a label
    // of 40 that is 330, so the short text shrinks the height but not the width.
    EXPECT_FLOAT_EQ(std::max(label.x, shortBox->TextArea().x) + 30.0f, shortBox->BoxSize().x);
    // The height is the text, the label and 50 of fixed spacing: a 20-high line with an 18-high
    // label gives 88.
    EXPECT_FLOAT_EQ(lineHeight + label.y + 15.0f + 15.0f + 20.0f, shortBox->BoxSize().y);
    MessageBox::Close(shortBox);

    std::u16string longText;
    // Eighty copies of 13 characters make 1040, enough to overflow the text area, so the height
    // stays at the layout's limit and the scroll bar shows.
    for (int i = 0; i < 80; ++i) longText += u"line of text ";
    MessageBox* longBox = Open(MessageBoxType::kOk, 0, longText, nullptr, NewLog());
    UntilLaidOut(longBox);
    EXPECT_EQ(layout.textHeight, longBox->TextArea().y);
    Frames(2);
    PhInfoList* list = longBox->TextList();
    EXPECT_GT(list->ContentHeight(), list->ViewHeight());
    EXPECT_EQ(1, longBox->ScrollBar()->m_visible);
    // Down scrolls the text; the box stays open.
    Key(2);
    EXPECT_GT(list->ScrollTarget(), 0.0f);
    EXPECT_TRUE(MessageBox::IsOpen(longBox));
}

TEST_F(MessageBoxTest, ProgressAnimatesTheBarAndShowsTheValueWithItsSuffix) {
    // Must be installed before the box is opened, because the provider is asked while the box is
    // being built.
    MessageBox::SetProgressTextureProvider(MboxPercent);
    MessageBox* box = Open(MessageBoxType::kProgress);
    ASSERT_NE(box->ProgressBar(), nullptr);
    EXPECT_EQ(std::string("mbox_progress"), box->ProgressBar()->Name().Data());
    String16 text;
    box->ProgressText()->GetString(&text, 0);
    EXPECT_EQ(u"0%", Text(text));
    UntilReady(box);

    // The text and the stored value change within the call; only the displayed value moves over
    // time. That is why the first two are checked without running a frame.
    EXPECT_EQ(1, MessageBox::SetProgress(box, 42, 0.0f));
    box->ProgressText()->GetString(&text, 0);
    EXPECT_EQ(u"42%", Text(text));
    EXPECT_EQ(42.0f, box->ProgressBar()->GetValue(0));
    // Seven of the fifteen frames that make up 250 milliseconds at 60 frames a second, so the bar
    // must be somewhere between 0 and 42.
    Frames(7);
    EXPECT_GT(box->ProgressBar()->DisplayedValue(0), 0.0f);
    EXPECT_LT(box->ProgressBar()->DisplayedValue(0), 42.0f);
    Frames(8);  // 250 milliseconds in all
    EXPECT_EQ(42.0f, box->ProgressBar()->DisplayedValue(0));

    // A request waits for the bar's next update, text and value alike.
    EXPECT_EQ(1, MessageBox::RequestProgress(box, 123456789, 0.0f));
    box->ProgressText()->GetString(&text, 0);
    EXPECT_EQ(u"42%", Text(text));
    Frame();
    box->ProgressText()->GetString(&text, 0);
    EXPECT_EQ(u"12345678%", Text(text));  // at most eight digits
    EXPECT_EQ(100.0f, box->ProgressBar()->GetValue(0));

    MessageBox* plain = Open(MessageBoxType::kOk);
    // A live box without a progress bar answers 0 as well, the same as a box that is gone.
    EXPECT_EQ(0, MessageBox::SetProgress(plain, 1, 0.0f));
    EXPECT_EQ(0, MessageBox::RequestProgress(plain, 1, 0.0f));
}

TEST_F(MessageBoxTest, ExtraHeightPositionAndLabelsLayTheBoxOutAgain) {
    MessageBox* box = Open(MessageBoxType::kYesNo);
    UntilReady(box);
    EXPECT_EQ(1, m_log.opened);
    // Taken by value before the changes, since the new layout gives the box another size.
    const Vector4 before = box->BoxSize();
    EXPECT_EQ(1, MessageBox::SetExtraHeight(box, 40.0f));
    EXPECT_EQ(1, MessageBox::SetPosition(box, 10.0f, -20.0f));
    // The opened callback serves as the signal: it has run once already, so a count of 2 means
    // that the box was laid out with the new settings.
    for (int frame = 0; frame < 30 && m_log.opened < 2; ++frame) Frame();
    EXPECT_EQ(2, m_log.opened);  // the opening steps run again
    EXPECT_FLOAT_EQ(before.y + 40.0f, box->BoxSize().y);
    EXPECT_EQ(10.0f, box->Seat()->Position().x);
    EXPECT_EQ(-20.0f, box->Seat()->Position().y);
    Vector4 label{};
    box->Button(0)->GetElementParamVector(1, TextParam::kSize, &label);
    MessageBoxExtraArea area{};
    const float y = MessageBox::GetExtraArea(box, &area);
    // The area's y is the box's y, plus half of the extra height less the box height, plus 15 and
    // the label's height. For a box 130 high and a label of 18 that is -20 - 45 + 15 + 18 = -32.
    EXPECT_FLOAT_EQ(-20.0f + (40.0f - box->BoxSize().y) * 0.5f + 15.0f + label.y, y);
    EXPECT_EQ(y, area.y);
    EXPECT_EQ(10.0f, area.x);
    EXPECT_EQ(40.0f, area.height);

    const String16 later = Str(u"Later");
    EXPECT_EQ(1, MessageBox::SetButtonLabel(box, &later, 1));
    EXPECT_EQ(u"Later", ButtonText(box->Button(1)));
    // Two buttons make 0 and 1 the valid indexes; one past the end and a negative one are both
    // refused with 0.
    EXPECT_EQ(0, MessageBox::SetButtonLabel(box, &later, 2));
    EXPECT_EQ(0, MessageBox::SetButtonLabel(box, &later, -1));
    // An alpha of 2 is out of range and must arrive as 1.
    EXPECT_EQ(1, MessageBox::SetBackgroundColor(box, 0.2f, 0.3f, 0.4f, 2.0f));
    EXPECT_EQ(1.0f, box->Background()->Colour().w);
}

TEST_F(MessageBoxTest, TwoButtonsWithTheCallersLabels) {
    const String16 text = Str(u"Delete?"), first = Str(u"Keep"), second = Str(u"Delete");
    // This way of creating a box takes no destroyed callback, so nothing would take the watched
    // texts off the fixture's list. The test therefore ends one frame after the back key, before
    // the fade-out is over.
    MessageBox* box = MessageBox::CreateTwoButtons(m_scene, &text, &first, &second, 1, MboxOnResult, &m_log);
    m_log.box = box;
    ASSERT_NE(box, nullptr);
    WatchTexts(box, &m_log);
    EXPECT_EQ(u"Keep", ButtonText(box->Button(0)));
    EXPECT_EQ(u"Delete", ButtonText(box->Button(1)));
    EXPECT_EQ(2, box->DividerCount());
    EXPECT_FLOAT_EQ(0.1f, box->Seat()->Colour().x);
    EXPECT_FLOAT_EQ(0.7f, box->Seat()->Colour().w);
    EXPECT_EQ(box->Button(1), PhSystem::GetFocusHandler());
    UntilReady(box);
    Key(kMboxBack);
    EXPECT_EQ(std::vector<int32_t>{-1}, m_log.results);
}

TEST_F(MessageBoxTest, WithoutDividersTheBoxFadesInAndBecomesReady) {
    MessageBoxLayout layout;
    // A divider alpha of 0 means no dividers are made at all, and the opening changes with it: the
    // whole seat fades in once over twelve frames, and the opened callback is not called.
    layout.dividerAlpha = 0.0f;
    MessageBox* box = Open(MessageBoxType::kYesNo, 0, u"No lines", &layout);
    EXPECT_EQ(0, box->DividerCount());
    EXPECT_EQ(0u, box->TextList()->m_categories & PhCategory::kFocus);
    UntilLaidOut(box);
    // Eleven frames leave the seat just short of full; the twelfth completes it and makes the box
    // ready, where a box with dividers needs twenty-four.
    Frames(11);
    EXPECT_LT(box->Seat()->Alpha(), 1.0f);
    EXPECT_FALSE(box->Ready());
    Frame();
    EXPECT_EQ(1.0f, box->Seat()->Alpha());
    EXPECT_EQ(1.0f, box->Body()->Alpha());
    EXPECT_TRUE(box->Ready());
    EXPECT_EQ(0, m_log.opened);
    Key(kMboxEnter);
    EXPECT_EQ(std::vector<int32_t>{0}, m_log.results);
}

TEST_F(MessageBoxTest, CloseReportsNothingAndKeysCannotAnswerAClosingBox) {
    MessageBox* box = Open(MessageBoxType::kYesNo);
    UntilReady(box);
    EXPECT_EQ(0, MessageBox::Close(box));
    // The two keys run a frame each, so with the twelve below fourteen frames pass after Close,
    // enough for the fade-out to end.
    Key(kMboxBack);
    Key(kMboxEnter);
    EXPECT_TRUE(m_log.results.empty());
    EXPECT_TRUE(m_log.hooks.empty());
    Frames(12);
    EXPECT_EQ(1, m_log.destroyed);
    EXPECT_TRUE(m_log.results.empty());

    // Closed while still opening: the body's pending fade-in does not bring it back.
    MboxLog& early = *NewLog();
    const String16 text = Str(u"Early");
    MessageBox* second = MessageBox::Create(m_scene, &text, MessageBoxType::kOk, 0, MboxOnResult, nullptr,
                                            MboxOnDestroyed, nullptr, 0.0f, &early);
    WatchTexts(second, &early);
    UntilLaidOut(second);
    // Three frames into the first fade, so the body has not begun to appear and its fade-in is
    // still waiting to start.
    Frames(3);
    MessageBox::Close(second);
    PhWidget* body = second->Body();
    float most = 0.0f;
    // Eleven frames keep within the twelve-frame fade-out, so the body widget still exists while
    // its alpha is read. The highest value is kept, so a brief flash would show too.
    for (int frame = 0; frame < 11; ++frame) {
        Frame();
        most = std::max(most, body->Alpha());
    }
    EXPECT_EQ(0.0f, most);
    Frames(2);
    EXPECT_EQ(1, early.destroyed);
}

TEST_F(MessageBoxTest, CallsOnABoxThatIsGoneAnswerZero) {
    auto* parent = new PhWidget(m_scene, nullptr);
    const String16 text = Str(u"Gone");
    // A progress box is used so that the progress calls below cannot answer 0 merely for want of a
    // bar.
    MessageBox* box = MessageBox::Create(parent, &text, MessageBoxType::kProgress, 0, MboxOnResult, nullptr,
                                         MboxOnDestroyed, nullptr, 0.0f, &m_log);
    ASSERT_NE(box, nullptr);
    parent->Destroy();
    // The destroyed callback arrives inside the parent's Destroy, before a frame has run.
    EXPECT_EQ(1, m_log.destroyed);
    Frame();  // the seat and its widgets are deleted: the box must not reach them
    const String16 label = Str(u"x");
    // Filled with known values beforehand: y still being 2 afterwards shows that a failed call
    // leaves the output as it was.
    MessageBoxExtraArea area{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(0, MessageBox::Close(box));
    EXPECT_EQ(0, MessageBox::SetPosition(box, 1.0f, 1.0f));
    EXPECT_EQ(0, MessageBox::SetBackgroundColor(box, 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(0, MessageBox::SetExtraHeight(box, 10.0f));
    EXPECT_EQ(0.0f, MessageBox::GetExtraArea(box, &area));
    EXPECT_EQ(2.0f, area.y);
    EXPECT_EQ(0, MessageBox::SetButtonLabel(box, &label, 0));
    EXPECT_EQ(0, MessageBox::SetProgress(box, 1, 0.0f));
    EXPECT_EQ(0, MessageBox::RequestProgress(box, 1, 0.0f));
    EXPECT_EQ(0, MessageBox::Close(nullptr));
    EXPECT_EQ(1, m_log.destroyed);
    EXPECT_EQ(nullptr, MessageBox::CreateSimple(nullptr, &text, 0, nullptr, nullptr));
}

// A provider called while the box is built may destroy the page under it: the box goes at
// once, and its creation answers null without reaching it again.
PhWidget* g_mboxDoomedParent = nullptr;

TEST_F(MessageBoxTest, ProvidersMayDestroyTheParentWhileTheBoxIsBuilt) {
    struct Case {
        const char* name;
        int32_t type;
        void (*install)();
    };
    const Case cases[] = {
        {"label", MessageBoxType::kOk,
         [] {
             // Destroys the parent and then still hands out a valid label, so the box has to
             // notice that it is gone even though the provider succeeded.
             MessageBox::SetLabelProvider([](int32_t id, MessageBoxLabel* out) {
                 g_mboxDoomedParent->Destroy();
                 return MessageBox::DefaultLabelProvider(id, out);
             });
         }},
        {"scroll", MessageBoxType::kOk,
         [] { MessageBox::SetScrollTextureProvider([](SurfaceRef*) { g_mboxDoomedParent->Destroy(); }); }},
        {"progress", MessageBoxType::kProgress,
         [] {
             MessageBox::SetProgressTextureProvider(
                 [](MessageBoxProgressStyle*) { g_mboxDoomedParent->Destroy(); });
         }},
    };
    for (const Case& c : cases) {
        MboxLog* log = NewLog();
        g_mboxDoomedParent = new PhWidget(m_scene, nullptr);
        c.install();
        const String16 text = Str(u"Doomed");
        MessageBox* box = MessageBox::Create(g_mboxDoomedParent, &text, c.type, 0, MboxOnResult, nullptr,
                                             MboxOnDestroyed, MboxOnOpened, 0.0f, log);
        // Puts the providers back before the next case. One left in place would run during that
        // case as well and blur which provider ended the box.
        MessageBox::SetLabelProvider(MessageBox::DefaultLabelProvider);
        MessageBox::SetScrollTextureProvider(nullptr);
        MessageBox::SetProgressTextureProvider(nullptr);
        EXPECT_EQ(nullptr, box) << c.name;
        EXPECT_EQ(1, log->destroyed) << c.name;
        // Two more frames give a delayed opened or a second destroyed callback the chance to show
        // up.
        Frames(2);
        EXPECT_EQ(0, log->opened) << c.name;
        EXPECT_EQ(1, log->destroyed) << c.name;
    }
    g_mboxDoomedParent = nullptr;
}

// The hook or a listener of the widget that gets the focus back may destroy the box while it
// answers: the box goes at once, and the caller still gets the answer, once.
TEST_F(MessageBoxTest, CallbacksMayDestroyTheBoxWhileItAnswers) {
    // Static because neither the hook nor the listener can capture a local variable.
    static PhWidget* s_doomed = nullptr;
    const auto doom = [](PhHandler*, PhEvent*, void*) {
        s_doomed->Destroy();
        return 0;
    };
    for (const bool byHook : {true, false}) {
        SCOPED_TRACE(byHook ? "event hook" : "focus listener");
        MboxLog* log = NewLog();
        auto* page = new PhButton(m_scene, nullptr);
        ASSERT_EQ(1, page->Activate(nullptr, 0));
        s_doomed = new PhWidget(m_scene, nullptr);
        if (byHook) MessageBox::SetEventHook([](int32_t) { s_doomed->Destroy(); });
        else page->SetCallback(PhCallbackId::kFocusIn, doom, nullptr);
        const String16 text = Str(u"Doomed");
        MessageBox* box = MessageBox::Create(s_doomed, &text, MessageBoxType::kOk, 0, MboxOnResult, nullptr,
                                             MboxOnDestroyed, nullptr, 0.0f, log);
        log->box = box;
        WatchTexts(box, log);
        UntilReady(box);
        Key(kMboxEnter);
        EXPECT_EQ(1, log->destroyed);
        EXPECT_EQ(std::vector<int32_t>{0}, log->results);
        // The opposite of an ordinary answer: the box is already gone when the result arrives, so
        // IsOpen must say so from inside the callback.
        EXPECT_FALSE(log->openAtResult);
        Frames(14);
        EXPECT_EQ(1, log->destroyed);
        EXPECT_EQ(std::vector<int32_t>{0}, log->results);
        // Restored before the second round; otherwise the hook would destroy the parent there too,
        // and the focus listener would not be what is tested.
        MessageBox::SetEventHook(MboxHook);
        page->Destroy();
        Frame();
    }
    s_doomed = nullptr;
}
