// The start-up flow: the parental browser lock (through the authentication dialog plug-in), the
// information prompt, or the engine at once.
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "huxhost/kernel/ThreadService.h"
#include "quillview/QuillView.h"

namespace {

// Chooses how the viewer starts, using the start parameters and a stored lock setting: show a
// message, load the engine at once, or put the authentication dialog first.
// QuillViewStartFromParams opens the dialog page and picks the route, and QuillViewLockCheck loads
// the dialog plug-in when the lock applies. LockDialogLoaded then starts the dialog with two
// callbacks. LockResult stores the outcome in qv->lockResult and LockClosed acts on it according
// to qv->engineState, so the result must arrive before the close.
constexpr const char* kAuthPlugin = "pass_plugin";
constexpr const char* kAuthResource = "flash0:/tzo/resource/pass_plugin.rco";
constexpr const char* kAuthModule = "flash0:/tzo/module/pass_plugin.zmo";
constexpr int kAuthDrawPriority = 39;
constexpr uint32_t kDialogLoadOption = 1;
constexpr uint32_t kDialogLoadFlags = 12;
constexpr int kAuthEntryStart = 3;
constexpr int kActionPrompt = 3;
constexpr int kActionDownloadOnly = 4;
constexpr int kLockResultCancelled = 2;

using AuthStart = int (*)(int, void (*result)(int), int, void (*closed)());

void LockResult(int result) {
    qv->lockResult = result;
    qv->engineDrawing = 1;
    // Result 0 means the lock was passed. The >= test depends on the declared order of the
    // EngineState values.
    if (qv->engineState >= EngineState::kPageUp && result == 0) QuillViewSystemState(0, 0, 0, 0);
}

void LockClosed() {
    const int state = qv->engineState;
    if (qv->lockResult != 0) {
        qv->lockState = LockState::kLocked;
        // This range also depends on the EngineState order. With no engine, a cancelled dialog
        // takes neither branch and just stays kLocked.
        if (state == EngineState::kPageUp || (state >= EngineState::kDialogShown && state <= EngineState::kLeaving))
            QuillViewEngineCloseRequest(1);
        else if (state == EngineState::kNone && qv->lockResult != kLockResultCancelled)
            QuillViewReturnToHost();
    } else {
        qv->lockState = LockState::kUnlocked;
        if (state == EngineState::kNone) {
            QuillViewLoadEngine();
        } else if (state == EngineState::kPageUp || state == EngineState::kStopping || state == EngineState::kLeaving) {
            QuillViewOpenLaunchPage(qv->launchMode);
        } else if (state == EngineState::kDialogShown) {
            // A message is shown after the launch page has been opened; other dialog kinds only
            // need reactivating.
            if (qv->dialogKind == DialogKind::kMessage) {
                QuillViewOpenLaunchPage(qv->launchMode);
                QuillViewShowMessage(qv->lastEngineMessage);
            } else {
                QuillViewReactivateDialog();
            }
        }
    }
    // Pairs with the QuillViewBusyEnter in QuillViewLockCheck; a cancelled dialog keeps the busy
    // code entered.
    if (qv->lockResult != kLockResultCancelled) QuillViewBusyLeave(BusyCode::kAuth);
}

void LockDialogLoaded(Plugin* plugin) {
    const void* table = plugin != nullptr ? plugin->GetInterface(1) : nullptr;
    // The interface is read as an array of function pointers, of which entry 3 starts the dialog.
    if (table != nullptr) reinterpret_cast<AuthStart const*>(table)[kAuthEntryStart](0, LockResult, 0, LockClosed);
    qv->lockState = LockState::kDialogShown;
    // Runs even when the plug-in or its interface is null, so the pad lock taken in
    // QuillViewLockCheck is released either way.
    qorHuxPadUnlock();
    ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kAuth);
}

}  // namespace

int QuillViewReadKey(const char* category, const char* key, void* buffer, uint32_t size);

void QuillViewStartFromParams(Plugin* plugin) {
    int32_t lockValue = 0;
    // A non-zero return means the read failed; the value then becomes 0, which selects the route
    // without the dialog.
    if (QuillViewReadKey("/CONFIG/SYSTEM/LOCK", "browser_start", &lockValue, sizeof lockValue) != 0) lockValue = 0;
    const int disableStartCtrl = QuillViewParamInt("disable_start_ctrl");
    const int action = QuillViewParamInt("action");
    PageOpenByName(plugin, "page_dialog", 1, 0);
    PageActivateByName(plugin, "page_dialog");
    if (action == kActionPrompt) {
        QuillViewShowMessage(1000);
        return;
    }
    qv->promptState = PromptState::kNoPrompt;
    // This action loads the engine whatever the stored lock value is.
    if (action == kActionDownloadOnly) {
        qv->lockState = LockState::kNoLock;
        QuillViewLoadEngine();
        return;
    }
    if (lockValue != 0 && disableStartCtrl == 0) {
        QuillViewLockCheck();
    } else {
        qv->lockState = LockState::kNoLock;
        QuillViewLoadEngine();
    }
}

void QuillViewLockCheck() {
    Plugin* dialog = qorHuxFindPlugin(kAuthPlugin);
    // A dialog that is already loaded is only brought forward. Returning here avoids a second pad
    // lock and busy entry.
    if (dialog != nullptr) {
        if (dialog->m_activePage != nullptr) PageActivate(dialog, dialog->m_activePage);
        qv->lockState = LockState::kDialogShown;
        return;
    }
    qorHuxPadLock();
    // The mask is the complement of kAuth, so it names the bits to keep; LockDialogLoaded sets
    // kAuth again.
    ThreadService::ClearEventFlag(qv->prepareUnloadFlag, ~PrepareUnload::kAuth);
    PluginLoadParam param;
    param.name.Assign(kAuthPlugin);
    param.callerName.Assign("quillview_plugin");
    param.resourcePath.Assign(kAuthResource);
    param.drawPriority = kAuthDrawPriority;
    param.modulePath.Assign(kAuthModule);
    param.interfaceVersion = 1;
    param.moduleOption = kDialogLoadOption;
    param.flags = kDialogLoadFlags;
    qorHuxLoadPlugin(&param, LockDialogLoaded);
    qv->lockState = LockState::kDialogLoading;
    QuillViewBusyEnter(BusyCode::kAuth);
}
