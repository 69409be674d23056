// Sub-dialogs and message boxes. Message boxes open through the shell's common GUI; the dialog
// plug-ins (connection, keyboard, authentication) are closed when loaded and otherwise count as
// not opened.
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "huxhost/QuillViewEngine.h"
#include "huxhost/TzoCommonGui.h"
#include "quillview/QuillView.h"

namespace {

constexpr int kFirstPromptCode = 1000;
constexpr uint32_t kBusyChangeBit = 0x40000000;
constexpr uint32_t kBusyLeaveBit = 0x80000000;
constexpr int kDialogNotOpened = 2;

struct MessageRow {
    int code;
    const char* string;  // null: the exit message
    int type;
    int analog;
};
constexpr MessageRow kMessages[] = {
    {1, "msg_incorporated_plugin_exe_ask", 0, 3},
    {2, "msg_error_less_memory", 2, 2},
    {3, nullptr, 0, 3},
    {900, "msgshare_error_connect", 2, 2},
    {1000, "msg_lumospot_info", 1, 3},
};

using CloseEntry = int (*)(int);

void CloseByEntry(const char* name, int entry, int argument) {
    if (const void* table = QuillViewFindInterface(name))
        reinterpret_cast<CloseEntry const*>(table)[entry](argument);
}

void MessageClosed() { qorHuxPadUnlock(); }

void MessageResult(int answer, intptr_t user) {
    const int code = static_cast<int>(user);
    QuillViewSetAnalog(0, 1);
    if (qv->messageHandle != 0) qorTzoCommonGuiCloseMessage(qv->messageHandle, MessageClosed);
    qv->messageHandle = 0;
    qorHuxPadLock();
    if (code < kFirstPromptCode) {
        QuillViewBusyLeave(BusyCode::kMessage);
        if (DownloadOnly()) {
            QuillViewPostRequest(Request::kExit);
            QuillViewSystemOption(0);
            return;
        }
        if (qv->lastEngineMessage == 3 && answer == 0) qv->leaving = 1;
        QuillViewDialogResult(3, answer != 0 ? 1 : 0);
        return;
    }
    QuillViewNotifyHost(1);
    if (answer != 0) {
        qv->promptState = PromptState::kClosed;
        if (qv->engineState != EngineState::kNone) QuillViewEngineCloseRequest(1);
        else QuillViewReturnToHost();
        return;
    }
    qv->promptState = PromptState::kGoOn;
    if (qv->engineState != EngineState::kNone) {
        if (qv->lockState == LockState::kLocked) {
            QuillViewQueryHostToken();
            QuillViewLockCheck();
        } else if (qv->engineState >= EngineState::kPageUp && qv->engineState <= EngineState::kLeaving) {
            QuillViewOpenLaunchPage(qv->launchMode);
        }
        return;
    }
    int32_t lockValue = 0;
    if (QuillViewReadKey("/CONFIG/SYSTEM/LOCK", "browser_start", &lockValue, sizeof lockValue) != 0) lockValue = 0;
    if (QuillViewParamInt("disable_start_ctrl") != 0 || lockValue == 0) {
        qv->lockState = LockState::kNoLock;
        QuillViewLoadEngine();
    } else {
        QuillViewLockCheck();
    }
}

}  // namespace

int QuillViewShowMessage(int code) {
    const MessageRow* row = nullptr;
    for (const MessageRow& candidate : kMessages)
        if (candidate.code == code) row = &candidate;
    if (row == nullptr) {
        const auto bits = static_cast<uint32_t>(code);
        if (bits & kBusyChangeBit) {
            if (bits & kBusyLeaveBit) QuillViewBusyLeave(BusyCode::kMessage);
            else QuillViewBusyEnter(BusyCode::kMessage);
        }
        return 0;
    }
    Plugin* plugin = qv->plugin;
    PhScene* scene = plugin != nullptr ? plugin->GetPageSceneByName("page_quillview") : nullptr;
    if (scene == nullptr && plugin != nullptr) scene = plugin->GetPageSceneByName("page_dialog");
    if (scene != nullptr) {
        const auto* text = row->string != nullptr ? static_cast<const char16_t*>(plugin->GetString(row->string))
                                                  : qv->exitMessage.Data();
        qv->messageHandle = qorTzoCommonGuiOpenMessage(scene, text, row->type, MessageResult, 4, 0, code);
        if (qv->messageHandle != 0) {
            QuillViewSetAnalog(row->analog, 0);
            QuillViewBusyEnter(BusyCode::kMessage);
        }
    }
    if (code < kFirstPromptCode) return EngineState::kDialogShown;
    qv->promptState = PromptState::kShown;
    QuillViewNotifyHost(0);
    return 0;
}

void QuillViewCloseMessage() {
    if (qv->messageHandle != 0) qorTzoCommonGuiDestroyMessage(qv->messageHandle);
    qv->messageHandle = 0;
    QuillViewSetAnalog(0, 1);
    if (qv->engineState == EngineState::kDialogShown) QuillViewDialogResult(3, 2);
    else qv->promptState = PromptState::kClosed;
    QuillViewBusyLeave(BusyCode::kMessage);
}

void QuillViewCloseKeyboard() {
    if (QuillViewFindInterface("osk") != nullptr) {
        QuillViewBusyLeave(BusyCode::kKeyboard);
        CloseByEntry("osk", 1, 1);
    }
    QuillViewDialogResult(1, 2);
}

void QuillViewCloseConnectDialog() { CloseByEntry("linkset_plugin", 1, 0); }

void QuillViewCloseAuthDialog() {
    CloseByEntry("pass_plugin", 1, 0);
    QuillViewBusyLeave(BusyCode::kAuth);
}

void QuillViewCloseDialogOfKind(int kind) {
    switch (kind) {
    case DialogKind::kKeyboard: QuillViewCloseKeyboard(); break;
    case DialogKind::kConnectByEngine:
    case DialogKind::kConnect:
    case DialogKind::kConnectByHost: QuillViewCloseConnectDialog(); break;
    case DialogKind::kAuth: QuillViewCloseAuthDialog(); break;
    case DialogKind::kMessage: QuillViewCloseMessage(); break;
    default: break;
    }
}

void QuillViewReactivateDialog() {}
int QuillViewKeyboardDone() { return 0; }
int QuillViewKeyboardResult() { return 0; }

void QuillViewDialogResult(int kind, int value) {
    const int state = qv->engineState;
    if (state == EngineState::kDialogShown) {
        const int open = qv->dialogKind;
        const bool pair = (kind == 0 && (open == DialogKind::kConnectByEngine || open == DialogKind::kConnect)) ||
                          (kind == 1 && open == DialogKind::kKeyboard) || (kind == 2 && open == DialogKind::kAuth) ||
                          (kind == 3 && open == DialogKind::kMessage);
        if (!pair) return;
        qorQVUIDialogResult(kind, value, kind == 1 ? 1 : 0);
        qv->engineState = EngineState::kPageUp;
        qv->engineInput = 1;
    } else if (state == EngineState::kPageUp && kind == 4) {
        qorQVUIDialogResult(4, value, 2);
    }
}

int QuillViewOpenConnectDialog(int) { return kDialogNotOpened; }

int QuillViewVideoCheck() { return 0; }

uint32_t QuillViewRequestConnectDialog(int, ConnectResultFunction, void*) {
    return qv->leaving != 0 ? kErrorRefused : kErrorWrongState;
}

int QuillViewExitViewer() {
    if (qv->closeCallback.function != nullptr) qv->closeCallback.function(0, qv->closeCallback.argument);
    if (qv->engineState == EngineState::kDialogShown) QuillViewCloseDialogOfKind(qv->dialogKind);
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kExit);
    QuillViewSystemOption(0);
    qv->leaving = 0;
    return EngineState::kLeaving;
}

int QuillViewStopViewer() {
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kStop);
    return EngineState::kStopping;
}
