// The engine's requests: dialogs, messages and closing, against the viewer's state words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/TzoBridgeSetting.h"
#include "quillview/QuillViewSettings.h"
#include "ViewerCoreStub.h"

namespace {

// Makes the engine's requests directly and compares the return codes with what happens to the
// state words behind qv. The table-driven tests reset the stubbed core, set the words by hand,
// make one request and then read the words and the recorded viewer calls. Closing notices take
// another path: the fixture publishes a UI library whose setClosing appends to this list. Taking
// the recorded calls also empties them, so a case must fetch them once and keep the result. The
// last test needs none of this and watches the bridge setting control instead.
std::vector<int> s_closing;
int RecordClosing(int closing) {
    s_closing.push_back(closing);
    return 0;
}
QorQVUIModule MakeClosingUi() {
    // The braces zero the struct, so the entries not set below are null.
    QorQVUIModule ui{};
    ui.size = sizeof ui;
    ui.setClosing = RecordClosing;
    return ui;
}
// One lasting object, because its address is published in SetUp and the same address is needed to
// withdraw it in TearDown.
const QorQVUIModule kClosingUi = MakeClosingUi();

class ViewerEngineRequest : public ::testing::Test {
protected:
    void SetUp() override {
        ViewerCoreStub::Reset();
        ModuleService::PublishLibrary(kQorQVUILibrary, &kClosingUi);
        s_closing.clear();
    }
    void TearDown() override { ModuleService::WithdrawLibrary(kQorQVUILibrary, &kClosingUi); }
};

TEST_F(ViewerEngineRequest, CloseRequestsByStateAndKind) {
    struct Case {
        int state;
        int kind;
        int result;
        int newState;
        std::vector<int> closing;
        const char* call;  // the viewer call made, or ""
    };
    // Kind 1 exits and ends in state 6, kind 2 stops and ends in state 5, and kind 0 goes back to
    // state 2. The closing notice goes out only on a change: kind 2 sends 1 from state 2, but from
    // state 6 it calls StopViewer without a notice, since closing was already announced. Kind 0
    // sends 0 from states 5 and 6. States 0, 3 and 9 answer -4 and change nothing.
    const Case cases[] = {
        {2, 1, 0, 6, {1}, "ExitViewer"}, {2, 2, 0, 5, {1}, "StopViewer"}, {2, 0, 0, 2, {}, ""},
        {4, 1, 0, 6, {1}, "ExitViewer"}, {4, 3, 0, 4, {}, ""},
        {5, 0, 0, 2, {0}, ""},           {5, 1, 0, 6, {1}, "ExitViewer"}, {5, 2, 0, 5, {}, ""},
        {6, 0, 0, 2, {0}, ""},           {6, 2, 0, 5, {}, "StopViewer"},  {6, 1, 0, 6, {}, "ExitViewer"},
        {0, 1, -4, 0, {}, ""},           {3, 1, -4, 3, {}, ""},           {9, 0, -4, 9, {}, ""},
    };
    for (const Case& c : cases) {
        ViewerCoreStub::Reset();
        s_closing.clear();
        qv->engineState = c.state;
        // Both words start away from the values an exit leaves, so the checks below can tell a
        // written word from an untouched one.
        qv->lockState = LockState::kUnlocked;
        qv->promptState = PromptState::kGoOn;
        EXPECT_EQ(c.result, QuillViewEngineCloseRequest(c.kind)) << c.state << "/" << c.kind;
        EXPECT_EQ(c.newState, qv->engineState.load()) << c.state << "/" << c.kind;
        EXPECT_EQ(c.closing, s_closing) << c.state << "/" << c.kind;
        std::vector<std::string> calls = ViewerCoreStub::TakeCalls();
        EXPECT_EQ(std::string(c.call), calls.empty() ? "" : calls[0]) << c.state << "/" << c.kind;
        // Only an exit locks the viewer and closes the prompt; a stop leaves both words as they
        // were.
        const bool left = std::string(c.call) == "ExitViewer";
        EXPECT_EQ(left ? LockState::kLocked : LockState::kUnlocked, qv->lockState) << c.state << "/" << c.kind;
        EXPECT_EQ(left ? PromptState::kClosed : PromptState::kGoOn, qv->promptState) << c.state << "/" << c.kind;
    }
}

TEST_F(ViewerEngineRequest, DialogRequestsNeedTheLockAndThePage) {
    struct Case {
        int lock;
        int state;
        int kind;        // connect kind
        int answer;      // what the dialog opener answers
        int result;
        int dialogKind;  // after
        const char* call;
    };
    // A locked viewer, or state 4 instead of 2, is refused with -4 and kind 3 with -1, all before
    // the dialog opener runs, hence the empty calls. The last case does reach the opener, whose
    // answer 2 becomes -5, so a call is recorded but the dialog kind stays 0.
    const Case cases[] = {
        {LockState::kNoLock, 2, 0, 3, 0, DialogKind::kConnectByEngine, "OpenConnectDialog(0)"},
        {LockState::kUnlocked, 2, 2, 4, 0, DialogKind::kConnectByEngine, "OpenConnectDialog(1)"},
        {LockState::kLocked, 2, 0, 3, -4, 0, ""},
        {LockState::kNoLock, 4, 0, 3, -4, 0, ""},
        {LockState::kNoLock, 2, 3, 3, -1, 0, ""},
        {LockState::kNoLock, 2, 0, 2, -5, 0, "OpenConnectDialog(0)"},
    };
    for (const Case& c : cases) {
        ViewerCoreStub::Reset();
        ViewerCoreStub::SetDialogAnswer(c.answer);
        qv->lockState = c.lock;
        qv->engineState = c.state;
        EXPECT_EQ(c.result, QuillViewEngineConnectRequest(c.kind, 0, 0, 0));
        EXPECT_EQ(c.dialogKind, qv->dialogKind);
        std::vector<std::string> calls = ViewerCoreStub::TakeCalls();
        EXPECT_EQ(std::string(c.call), calls.empty() ? "" : calls[0]);
        // An opened dialog takes the input away from the engine; after a refusal, or an opener
        // that failed, the engine keeps it.
        EXPECT_EQ(c.result == 0 ? 0 : 1, qv->engineInput);
    }
    // A mode-1 request forces the dialog once after the network went off.
    ViewerCoreStub::Reset();
    qv->engineState = 2;
    qv->networkOff = 1;
    ASSERT_EQ(0, QuillViewEngineConnectRequest(1, 0, 0, 0));
    // The state is put back because a request needs state 2. networkOff is not set again, so the
    // second call shows that the first one used it up.
    qv->engineState = 2;
    ASSERT_EQ(0, QuillViewEngineConnectRequest(1, 0, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"OpenConnectDialog(1)", "OpenConnectDialog(0)"}), ViewerCoreStub::TakeCalls());

    ViewerCoreStub::Reset();
    qv->engineState = 2;
    EXPECT_EQ(-1, QuillViewEngineKeyboardRequest(0, nullptr, 0, 0, 0));
    EXPECT_EQ(0, QuillViewEngineKeyboardRequest(2, nullptr, 0, 0, 0));
    EXPECT_EQ(DialogKind::kKeyboard, qv->dialogKind);
    EXPECT_EQ(-4, QuillViewEngineAuthRequest());  // state 3 now
    qv->engineState = 2;
    EXPECT_EQ(0, QuillViewEngineAuthRequest());
    EXPECT_EQ(DialogKind::kAuth, qv->dialogKind);
}

TEST_F(ViewerEngineRequest, Messages) {
    qv->engineState = 2;
    qv->lockState = LockState::kDialogShown;  // the lock dialog is pending: no box yet
    EXPECT_EQ(0, QuillViewEngineMessage(2));
    EXPECT_EQ(4, qv->engineState.load());
    EXPECT_EQ(DialogKind::kMessage, qv->dialogKind);
    // The message is accepted and both state words change although no viewer call is made yet.
    EXPECT_TRUE(ViewerCoreStub::TakeCalls().empty());

    qv->engineState = 2;
    qv->lockState = LockState::kNoLock;
    EXPECT_EQ(0, QuillViewEngineMessage(3));
    EXPECT_EQ(3, qv->lastEngineMessage);
    EXPECT_EQ(4, qv->engineState.load());
    qv->engineState = 2;
    EXPECT_EQ(-1, QuillViewEngineMessage(7));
    qv->engineState = 2;
    // The answer to this value depends on the state: 1 here in state 2, but 2 below in state 5,
    // where message 1 is refused with -4.
    EXPECT_EQ(1, QuillViewEngineMessage(0x40000001u));
    EXPECT_EQ(0, QuillViewEngineMessage(0xC0000001u));
    qv->engineState = 5;
    EXPECT_EQ(2, QuillViewEngineMessage(0x40000001u));
    EXPECT_EQ(-4, QuillViewEngineMessage(1));
}

TEST(ViewerEngineCallbacks, BridgeSettingAndFixedAnswers) {
    // There is no fixture to reset the control, so calls left by earlier tests are drained before
    // the emptiness check below.
    TzoBridgeSettingControl::TakeCalls();
    EXPECT_EQ(0, QuillViewEngineBridgeSetting(0, 9, 9));
    EXPECT_EQ(-1, QuillViewEngineBridgeSetting(2, 0, 5));
    EXPECT_EQ(-1, QuillViewEngineBridgeSetting(1, 2, 5));
    EXPECT_TRUE(TzoBridgeSettingControl::TakeCalls().empty());
    EXPECT_EQ(0, QuillViewEngineBridgeSetting(1, 0, 5));
    EXPECT_EQ(0, QuillViewEngineBridgeSetting(1, 1, 6));
    // Each accepted request becomes a Set followed by an Apply. The second argument is mapped, 0
    // to 2 and 1 to 1, while the third passes through: (1, 0, 5) gives Set(1, 2, 5, -1).
    EXPECT_EQ((std::vector<std::string>{"Set(1, 2, 5, -1)", "Apply(1, 2)", "Set(1, 1, 6, -1)", "Apply(1, 1)"}),
              TzoBridgeSettingControl::TakeCalls());
    EXPECT_EQ(1, QuillViewEngineAlwaysOne());
    EXPECT_EQ(0x03090010u, QuillViewEngineVersion());
}

}  // namespace
