// The engine's requests for dialogs, messages and closing, and the callback table it calls.
#include <cstdint>
#include <utility>

#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/shell/TzoBridgeSetting.h"
#include "quillview/QuillViewContent.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewDialogs.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewNatives.h"
#include "quillview/QuillViewSettings.h"

namespace {

// Answers the engine's requests for dialogs, messages and closing by checking qv's lockState and
// engineState and then moving engineState on. A dialog request needs the page up, and Opened
// records the state that the dialog's opener returned. A close request that arrives while a
// QuillViewEngineCallScope is alive is held, and the outermost scope's destructor carries it out.
// QuillViewWriteCallbackTable puts these functions, and others of the viewer, into the table the
// engine calls.
constexpr int kBadArgument = -1;
constexpr int kWrongState = -4;
constexpr int kNotOpened = -5;
constexpr uint32_t kCodeBusyOnly = 0x40000000u;
constexpr uint32_t kCodeBusyLeave = 0x80000000u;

bool Unlocked() {
    // Read once, so both comparisons judge the same value.
    const int lock = qv->lockState;
    return lock == LockState::kUnlocked || lock == LockState::kNoLock;
}

// The dialog opened: state, kind and the engine's input.
int Opened(int state, int kind) {
    // Stored before the check, so a failed open still leaves its result in engineState, while
    // dialogKind and engineInput stay as they were.
    qv->engineState = state;
    if (state != EngineState::kDialogLoading && state != EngineState::kDialogShown) return kNotOpened;
    qv->dialogKind = kind;
    qv->engineInput = 0;
    return 0;
}

void Leave() {
    // Raised before the exit begins; BackToPage lowers it again when a close is called off.
    qorQVUISetClosing(1);
    qv->engineState = QuillViewExitViewer();
    if (qv->lockState == LockState::kUnlocked) qv->lockState = LockState::kLocked;
    if (qv->promptState == PromptState::kGoOn) qv->promptState = PromptState::kClosed;
}

void BackToPage() {
    qv->engineState = EngineState::kPageUp;
    qorQVUISetClosing(0);
}

// Calls into the engine under way, and the close asked for inside them (-1 none).
int s_engineCalls = 0;
// Zero is a real kind (call off the close), so only a negative value can mean that nothing is
// held.
int s_heldClose = -1;

}  // namespace

QuillViewEngineCallScope::QuillViewEngineCallScope() { ++s_engineCalls; }

QuillViewEngineCallScope::~QuillViewEngineCallScope() {
    if (--s_engineCalls != 0 || s_heldClose < 0) return;
    // Emptied before the call, and the call count is zero by now, so the request below acts
    // instead of being held again. It checks engineState afresh, as the state may have changed
    // since the request was held.
    const int kind = std::exchange(s_heldClose, -1);
    QuillViewEngineCloseRequest(kind);
}

int QuillViewConnectForce(int mode) {
    switch (mode) {
    case 0: return 0;
    case 1: {
        // Reading uses the setting up: with networkOff at 1 the first call returns 1 and the next
        // returns 0.
        const int force = qv->networkOff;
        qv->networkOff = 0;
        return force;
    }
    case 2: return 1;
    default: return -1;
    }
}

int QuillViewEngineConnectRequest(int kind, EngineWord, EngineWord, EngineWord) {
    if (!Unlocked()) return kWrongState;
    const int force = QuillViewConnectForce(kind);
    if (force < 0) return kBadArgument;
    if (qv->engineState.load() != EngineState::kPageUp) return kWrongState;
    return Opened(QuillViewOpenConnectDialog(force), DialogKind::kConnectByEngine);
}

int QuillViewEngineKeyboardRequest(int fieldCount, void* fieldRecords, EngineWord, EngineWord, EngineWord) {
    if (!Unlocked()) return kWrongState;
    if (fieldCount == 0) return kBadArgument;
    if (qv->engineState.load() != EngineState::kPageUp) return kWrongState;
    return Opened(QuillViewOpenKeyboard(fieldCount, fieldRecords), DialogKind::kKeyboard);
}

int QuillViewEngineAuthRequest(void) {
    if (!Unlocked() || qv->engineState.load() != EngineState::kPageUp) return kWrongState;
    return Opened(QuillViewOpenAuthDialog(), DialogKind::kAuth);
}

int QuillViewEngineMessage(uint32_t code) {
    const int codeWord = static_cast<int>(code);
    if (qv->engineState.load() != EngineState::kPageUp) return code & kCodeBusyOnly ? 2 : kWrongState;
    if (code >= 1 && code <= 3) {
        // Kept before the lock test because the branch for a locked viewer shows nothing itself;
        // the code has to be there when the message is shown later.
        qv->lastEngineMessage = codeWord;
        if (qv->lockState < LockState::kUnlocked) {
            // Shown once the lock dialog is done.
            qv->engineState = EngineState::kDialogShown;
            qv->dialogKind = DialogKind::kMessage;
            qv->engineInput = 0;
            return 0;
        }
        return Opened(QuillViewShowMessage(codeWord), DialogKind::kMessage);
    }
    // Codes with this bit leave engineState alone. With the page up, 0x40000005 is shown and
    // answers 1, 0xC0000005 is shown and answers 0, and 0x80000005 is refused as a bad argument.
    if (!(code & kCodeBusyOnly)) return kBadArgument;
    QuillViewShowMessage(codeWord);
    return code & kCodeBusyLeave ? 0 : 1;
}

int QuillViewEngineCloseRequest(int kind) {
    const int state = qv->engineState.load();
    if (s_engineCalls > 0) {
        // The range test relies on the order of the EngineState values from kDialogShown to
        // kLeaving.
        if (state != EngineState::kPageUp && (state < EngineState::kDialogShown || state > EngineState::kLeaving))
            return kWrongState;
        // The first held request wins; later ones in the same engine call are answered 0 and
        // dropped.
        if (s_heldClose < 0) s_heldClose = kind;
        return 0;
    }
    switch (state) {
    case EngineState::kPageUp:
    case EngineState::kDialogShown:
        // Kind 1 leaves and kind 2 stops the viewer. Kind 0 has no close to call off here, so it
        // changes nothing and still answers 0.
        if (kind == 1) {
            Leave();
        } else if (kind == 2) {
            qorQVUISetClosing(1);
            qv->engineState = QuillViewStopViewer();
        }
        return 0;
    case EngineState::kStopping:
        if (kind == 0) BackToPage();
        else if (kind == 1) Leave();
        return 0;
    case EngineState::kLeaving:
        if (kind == 0) {
            BackToPage();
        } else if (kind == 2) {
            qv->engineState = QuillViewStopViewer();
        } else if (kind == 1) {
            // Already leaving: the exit is asked for again, but its result is not stored as Leave
            // would do.
            QuillViewExitViewer();
            if (qv->lockState == LockState::kUnlocked) qv->lockState = LockState::kLocked;
            if (qv->promptState == PromptState::kGoOn) qv->promptState = PromptState::kClosed;
        }
        return 0;
    default: return kWrongState;
    }
}

int QuillViewEngineBridgeSetting(int a, int b, int c) {
    if (a == 0) return 0;
    if (a != 1) return -1;
    // The engine's b is mapped, not passed on: 0 becomes 2 and 1 becomes 1. Other values are
    // refused before any setting is touched.
    int second;
    if (b == 0) second = 2;
    else if (b == 1) second = 1;
    else return -1;
    qorTzoBridgeSetViewSetting(1, second, c, -1);
    qorTzoBridgeApplyViewSetting(1, second);
    return 0;
}

void QuillViewWriteCallbackTable(EngineCallbackTable* block) {
    EngineCallbacks* callbacks = &block->callbacks;
    callbacks->connectRequest = QuillViewEngineConnectRequest;
    callbacks->keyboardRequest = QuillViewEngineKeyboardRequest;
    callbacks->readSettings = QuillViewReadSettings;
    callbacks->writeSettings = QuillViewWriteSettings;
    callbacks->openDataFile = QuillViewOpenDataFile;
    callbacks->closeRequest = QuillViewEngineCloseRequest;
    callbacks->message = QuillViewEngineMessage;
    callbacks->classifyContent = QuillViewClassifyContent;
    // The table's entry hands out a const void pointer while the function fills a const int
    // pointer, so a local takes the rows and is copied out only on success.
    callbacks->contentTypeList = [](int list, int* outCount, const void** outList, int hostFlag) {
        const int* rows = nullptr;
        int result = QuillViewContentTypeList(list, outCount, outList ? &rows : nullptr, hostFlag);
        if (result == 0) *outList = rows;
        return result;
    };
    callbacks->saveFolderOf = QuillViewSaveFolderOf;
    callbacks->findHelper = QuillViewFindHelper;
    callbacks->startHelperSession = QuillViewStartHelperSession;
    callbacks->engineAnswer = QuillViewEngineAnswer;
    callbacks->bridgeSetting = QuillViewEngineBridgeSetting;
    callbacks->pluginCallbackOpen = QuillViewPluginCallbackOpen;
    callbacks->pluginCallbackCall = QuillViewPluginCallbackCall;
    callbacks->authRequest = QuillViewEngineAuthRequest;
    callbacks->extraHeaders = QuillViewExtraHeaders;
    callbacks->alwaysOne = QuillViewEngineAlwaysOne;
    callbacks->methodCallback = QuillViewMethodCallback;
    callbacks->version = QuillViewEngineVersion;
}
