// The engine's requests for dialogs, messages and closing, and the callback table it calls.
#include <cstdint>

#include "huxhost/QuillViewEngine.h"
#include "quillview/QuillViewContent.h"
#include "quillview/QuillViewCoreLink.h"
#include "quillview/QuillViewDialogs.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewNatives.h"
#include "quillview/QuillViewSettings.h"

namespace {

// Answers the calls the engine makes into the viewer and fills the table through which it makes
// them. A dialog request checks the lock, its arguments and that the page is up, then opens the
// dialog and lets Opened() record state and kind and switch the engine's input off. Messages take
// the same path or just change the busy state. Close requests move between page, stopping and
// leaving, and can be taken back. Refusals are negative codes, and the result of an opened dialog
// comes later through the dialog routing.
constexpr int kBadArgument = -1;
constexpr int kWrongState = -4;
constexpr int kNotOpened = -5;
constexpr uint32_t kCodeBusyOnly = 0x40000000u;
constexpr uint32_t kCodeBusyLeave = 0x80000000u;

// kLockNone means there is no lock to pass, so it counts as unlocked; the loading, shown and
// locked states do not.
bool Unlocked() {
    const int lock = QuillViewLockState();
    return lock == kLockUnlocked || lock == kLockNone;
}

// The dialog opened: state, kind and the engine's input.
int Opened(int state, int kind) {
    // Stored before the check on purpose: a refused connection dialog returns 2, equal to
    // kEnginePageUp, so the page stays up and kNotOpened is returned.
    QuillViewSetEngineState(state);
    if (state != kEngineDialogLoading && state != kEngineDialogShown) return kNotOpened;
    QuillViewSetDialogKind(kind);
    QuillViewSetEngineInput(0);
    return 0;
}

// Sets the closing flag before the exit work. An unlocked viewer becomes locked again and an
// accepted prompt becomes kPromptLeaving, so neither answer carries over past the exit.
void Leave() {
    qorQVUISetClosing(1);
    QuillViewSetEngineState(QuillViewExitViewer());
    if (QuillViewLockState() == kLockUnlocked) QuillViewSetLockState(kLocked);
    if (QuillViewPromptState() == kPromptGoOn) QuillViewSetPromptState(kPromptLeaving);
}

// Takes a stop or leave back: the closing flag is cleared and the page counts as up again.
void BackToPage() {
    qorQVUISetClosing(0);
    QuillViewSetEngineState(kEnginePageUp);
}

}  // namespace

// Same modes as the host's connect request, but the kind stored here sends the result to the
// engine. Kind 1 reads the network-off word and resets it to 0, so the next kind 1 request does
// not force again.
int QuillViewEngineConnectRequest(int kind, EngineWord, EngineWord, EngineWord) {
    if (!Unlocked()) return kWrongState;
    int force;
    switch (kind) {
    case 0: force = 0; break;
    case 1:
        force = QuillViewNetworkOff();
        QuillViewSetNetworkOff(0);
        break;
    case 2: force = 1; break;
    default: return kBadArgument;
    }
    if (QuillViewEngineState() != kEnginePageUp) return kWrongState;
    return Opened(QuillViewOpenConnectDialog(force), kDialogConnectEngine);
}

int QuillViewEngineKeyboardRequest(int fieldCount, void* fieldRecords, EngineWord, EngineWord, EngineWord) {
    if (!Unlocked()) return kWrongState;
    // A keyboard without fields is refused before anything is loaded.
    if (fieldCount == 0) return kBadArgument;
    if (QuillViewEngineState() != kEnginePageUp) return kWrongState;
    return Opened(QuillViewOpenKeyboard(fieldCount, fieldRecords), kDialogKeyboard);
}

int QuillViewEngineAuthRequest(void) {
    if (!Unlocked() || QuillViewEngineState() != kEnginePageUp) return kWrongState;
    return Opened(QuillViewOpenAuthDialog(), kDialogAuth);
}

// For busy codes the result tells what happened: 0x40000000 gives 1, 0xC0000000 gives 0, and
// either gives 2 without effect when the page is not up. Codes 1 to 3 open a box; others are bad
// arguments.
int QuillViewEngineMessage(uint32_t code) {
    if (QuillViewEngineState() != kEnginePageUp) return code & kCodeBusyOnly ? 2 : kWrongState;
    if (code >= 1 && code <= 3) {
        // Recorded before the lock test, so it is known for a delayed message too;
        // QuillViewMessageResult looks for message 3 here.
        QuillViewSetLastEngineMessage(static_cast<int>(code));
        if (QuillViewLockState() < kLockUnlocked) {
            // Shown once the lock dialog is done.
            QuillViewSetEngineState(kEngineDialogShown);
            QuillViewSetDialogKind(kDialogMessage);
            QuillViewSetEngineInput(0);
            return 0;
        }
        return Opened(QuillViewShowMessage(code), kDialogMessage);
    }
    if (!(code & kCodeBusyOnly)) return kBadArgument;
    QuillViewShowMessage(code);
    return code & kCodeBusyLeave ? 0 : 1;
}

// Kind 0 takes a close back, 1 leaves and 2 stops. A stop can grow into a leave and a leave can
// shrink to a stop. Kinds with no meaning in the current state still return 0; states outside the
// four handled return kWrongState.
int QuillViewEngineCloseRequest(int kind) {
    switch (QuillViewEngineState()) {
    case kEnginePageUp:
    case kEngineDialogShown:
        if (kind == 1) {
            Leave();
        } else if (kind == 2) {
            qorQVUISetClosing(1);
            QuillViewSetEngineState(QuillViewStopViewer());
        }
        return 0;
    case kEngineStopping:
        if (kind == 0) BackToPage();
        else if (kind == 1) Leave();
        return 0;
    case kEngineLeaving:
        if (kind == 0) {
            BackToPage();
        } else if (kind == 2) {
            QuillViewSetEngineState(QuillViewStopViewer());
        } else if (kind == 1) {
            // The returned state is not stored, as the engine is in kEngineLeaving already.
            QuillViewExitViewer();
            if (QuillViewLockState() == kLockUnlocked) QuillViewSetLockState(kLocked);
            if (QuillViewPromptState() == kPromptGoOn) QuillViewSetPromptState(kPromptLeaving);
        }
        return 0;
    default: return kWrongState;
    }
}

// With a at 0 the call succeeds without effect. With a at 1, b is mapped 0 to 2 and 1 to 1, and
// both arguments are checked before the two settings are made, so a bad value changes neither.
int QuillViewEngineBridgeSetting(int a, int b, int c) {
    if (a == 0) return 0;
    if (a != 1) return -1;
    int second;
    if (b == 0) second = 2;
    else if (b == 1) second = 1;
    else return -1;
    QuillViewBridgeSettingFirst(1, second, c, -1);
    QuillViewBridgeSettingSecond(1, second);
    return 0;
}

// Assigns the entries one by one and clears nothing, so an entry not named here keeps the value
// the caller gave it.
void QuillViewFillCallbacks(EngineCallbacks* callbacks) {
    callbacks->connectRequest = QuillViewEngineConnectRequest;
    callbacks->keyboardRequest = QuillViewEngineKeyboardRequest;
    callbacks->readSettings = QuillViewReadSettings;
    callbacks->writeSettings = QuillViewWriteSettings;
    callbacks->openDataFile = QuillViewOpenDataFile;
    callbacks->closeRequest = QuillViewEngineCloseRequest;
    callbacks->message = QuillViewEngineMessage;
    callbacks->classifyContent = QuillViewClassifyContent;
    // Adapts the list pointer's type, since const int** does not convert to const void**. A null
    // outList is passed on as null for the callee to refuse, and the caller's pointer is written
    // only on success.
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
