// Sub-dialogs, message boxes and the video hand-over.
#include "quillview/QuillViewDialogs.h"

#include <cstring>

#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/Thread.h"
#include "hux/VectorMath.h"
#include "hux/Widget.h"
#include "huxhost/QuillViewEngine.h"
#include "huxhost/ThreadService.h"
#include "huxhost/TzoKeyboard.h"
#include "huxhost/TzoMessageDialog.h"
#include "quillview/QuillViewCoreLink.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewHost.h"
#include "quillview/QuillViewInterfaces.h"
#include "quillview/QuillViewSettings.h"

namespace {

// Opens the engine page's dialogs as separately loaded plug-ins or message boxes and carries their
// results back. Opening a plug-in dialog locks the pad, clears its prepare bit and returns
// kEngineDialogLoading; its loaded callback unlocks the pad, sets the bit and moves the state to
// kEngineDialogShown. Results meet in QuillViewDialogResult, which picks the host's callback or
// the engine by the open dialog kind and puts the page back up. Exit, stop and the video hand-over
// use the same state words, so the order of state changes and calls matters throughout.
constexpr const char* kCaller = "quillview_plugin";
constexpr const char* kLinkset = "linkset_plugin";
constexpr const char* kKeyboard = "osk";
constexpr const char* kPass = "pass_plugin";
constexpr const char* kVideo = "rkvideo_plugin";
constexpr uint32_t kVideoHeap = 0xc0000;
constexpr uint32_t kBackgroundColourAnimation = 0x1000002;
constexpr uint32_t kCodeBusyOnly = 0x40000000u;
constexpr uint32_t kCodeBusyLeave = 0x80000000u;
// Codes below this are answered to the engine; from here up the answer drives the prompt state and
// the host is notified.
constexpr int kPromptCodes = 1000;

// Static because the plug-in gets its address as a parameter and uses it after
// QuillViewOpenKeyboard has returned.
KeyboardBlock s_keyboard;
int s_messageHandle = 0;
// Set when engine message 3 is answered with 0; connect requests are then refused until
// QuillViewExitViewer clears it.
int s_leaving = 0;
// Holds a single request. The function and argument outlive the call that stored them, as they are
// used when the dialog's result arrives.
struct ConnectRequest {
    int mode;
    ConnectResultFunction function;
    uintptr_t argument;
} s_connect;
// Zero means not recorded yet; connect requests then go through the sync call.
int s_mainThread = 0;

// Fills the fields shared by the plug-in loads. Call it first: the keyboard and video loads
// overwrite or add fields afterwards.
void PrepareLoad(PluginLoadParam* param, const char* name, const char* resource, const char* module,
                 int32_t priority) {
    param->name.Assign(name);
    param->callerName.Assign(kCaller);
    param->resourcePath.Assign(resource);
    param->modulePath.Assign(module);
    param->drawPriority = priority;
    param->interfaceVersion = 1;
    param->moduleOption = 1;
    param->flags = PluginLoadParam::kDefaultFlags;
}

// The complement is passed so that this one bit drops and the other prepare bits stay as they are.
void ClearPrepare(uint32_t bit) { ThreadService::ClearEventFlag(QuillViewPrepareUnloadFlag(), ~bit); }
void SetPrepare(uint32_t bit) { ThreadService::SetEventFlag(QuillViewPrepareUnloadFlag(), bit); }

// Does nothing when the plug-in or its background widget is not there, so callers need no check of
// their own.
void ColourBackground(float r, float g, float b, float a) {
    Plugin* plugin = QuillViewPlugin();
    PhWidget* widget = plugin ? plugin->FindWidgetByName("quillview_bg") : nullptr;
    if (!widget) return;
    const Vector4 colour = {r, g, b, a};
    widget->SetColor(&colour);
    widget->StopAnimation(kBackgroundColourAnimation);
}

void ActivatePluginPage(const char* name) {
    Plugin* plugin = qorHuxFindPlugin(name);
    if (plugin && plugin->m_activePage) PageActivate(plugin, plugin->m_activePage);
}

void ActivateEnginePage() {
    if (QuillViewPlugin()) PageActivateByName(QuillViewPlugin(), "page_quillview");
}

// Ends the load begun in QuillViewOpenConnectDialog. Until the state is set here,
// QuillViewDialogResult drops results, because it accepts them in kEngineDialogShown.
void ConnectDialogLoaded(Plugin*) {
    qorHuxPadUnlock();
    SetPrepare(kPrepareConnect);
    QuillViewSetEngineState(kEngineDialogShown);
}

void KeyboardLoaded(Plugin*) {
    qorHuxPadUnlock();
    SetPrepare(kPrepareKeyboard);
    QuillViewSetEngineState(kEngineDialogShown);
}

void AuthResult(int result) {
    QuillViewDialogResult(2, result);
    ActivateEnginePage();
}

void AuthClosedNothing() {}

// This dialog gets its callbacks through its entry 3 once it is loaded, not as load parameters;
// they are handed over before the pad is unlocked, so input cannot come first.
void AuthDialogLoaded(Plugin* plugin) {
    QuillViewCallEntry<int(int, void (*)(int), int, void (*)())>(plugin, 3, 0, 0, AuthResult, 0, AuthClosedNothing);
    qorHuxPadUnlock();
    SetPrepare(kPrepareAuth);
    QuillViewSetEngineState(kEngineDialogShown);
}

// Nothing to undo: QuillViewLaunchVideo neither locks the pad nor clears a prepare bit.
void VideoLoaded(Plugin*) {}

// Releases the pad lock that QuillViewMessageResult took before it closed the box.
void MessageClosed() { qorHuxPadUnlock(); }

// Goes through the engine's close request, not straight to QuillViewExitViewer, so that the
// closing flag and the engine, lock and prompt states change as well.
void LeaveByEngine() { QuillViewEngineCloseRequest(1); }

// Returns the name of a string resource, not the text. The cast to unsigned lets the codes,
// negative as int, match the hexadecimal cases; other codes get the general connection text.
const char* HelperErrorString(int code) {
    switch (static_cast<uint32_t>(code)) {
    case 0x80410a07u:
    case 0x80410a08u:
    case 0x80410a0au: return "msgshare_error_ap_disconnect";
    case 0x80410a06u:
    case 0x80410d0cu: return "msgshare_error_lan_off";
    default: return "msgshare_error_connect";
    }
}

// Takes its input from s_connect, not from the argument, so that the same function serves the
// direct call and the sync call. Returning 0 means the dialog is opening; the outcome comes later
// through the request's callback.
int DoConnectRequest(void*) {
    ConnectRequest& request = s_connect;
    int lock = QuillViewLockState();
    if (lock != kLockUnlocked && lock != kLockNone) return kConnectWrongState;
    int force;
    switch (request.mode) {
    case 0: force = 0; break;
    case 1:
        // Mode 1 uses the stored word up: if it is 1, this request opens with mode 1 (action 0),
        // and the next one finds 0 and opens with mode 0 (action 4).
        force = QuillViewNetworkOff();
        QuillViewSetNetworkOff(0);
        break;
    case 2: force = 1; break;
    default: return kConnectBadArgument;
    }
    if (QuillViewEngineState() != kEnginePageUp) return kConnectWrongState;
    int state = QuillViewOpenConnectDialog(force);
    QuillViewSetEngineState(state);
    // A refused opening returns 2, which is kEnginePageUp, so the state just stored still says
    // that the page is up.
    if (state != kEngineDialogLoading && state != kEngineDialogShown) return kConnectRefused;
    QuillViewSetDialogKind(kDialogConnectHost);
    QuillViewSetEngineInput(0);
    return 0;
}

}  // namespace

void QuillViewNoteMainThread() { s_mainThread = ThreadService::GetThreadId(); }
int QuillViewMessageHandle() { return s_messageHandle; }
int QuillViewLeaving() { return s_leaving; }
int QuillViewKeyboardResult() { return s_keyboard.result; }

// Returns an engine state for the caller to store. An unknown mode or an already loaded dialog
// gives 2, kEnginePageUp, with neither pad lock nor busy code taken.
int QuillViewOpenConnectDialog(int mode) {
    int action;
    switch (mode) {
    case 0: action = 4; break;
    case 1: action = 0; break;
    case 2: action = 2; break;
    default: return 2;
    }
    if (qorHuxFindPlugin(kLinkset)) return 2;
    qorHuxPadLock();
    ClearPrepare(kPrepareConnect);
    PluginLoadParam param;
    PrepareLoad(&param, kLinkset, "flash0:/tzo/resource/linkset_dialog.rco", "flash0:/tzo/module/linkset_plugin.zmo",
                98);
    // Start action 3 turns actions 0 and 4 into 4 with an extra option of 2. Mode 1, for example,
    // maps to action 0 and is sent as 4, while mode 2 keeps its action 2.
    if (QuillViewStartAction() == 3 && (action == 0 || action == 4)) {
        param.params[String8("option")] = Variant(static_cast<intptr_t>(2));
        action = 4;
    }
    param.params[String8("action")] = Variant(static_cast<intptr_t>(action));
    // The dialog reports back through this address, which travels as an integer parameter.
    param.params[String8("result")] = Variant(reinterpret_cast<intptr_t>(&QuillViewConnectResult));
    qorHuxLoadPlugin(&param, ConnectDialogLoaded);
    // Left again in QuillViewConnectResult, which also takes back the background dimming set
    // below.
    QuillViewBusyEnter(kBusyConnect);
    ColourBackground(0.21f, 0.21f, 0.21f, 0.664f);
    return kEngineDialogLoading;
}

// Receives the connection dialog's result, where 0 is success. The start action decides whether it
// is routed as a dialog result or starts the download session; the clean-up at the end runs in
// each case.
void QuillViewConnectResult(int result) {
    if (result == 0) QuillViewBuildEnvironmentHeader();
    const int action = QuillViewStartAction();
    if (action == 2 || action == 3 || action == 5) {
        // The result goes first, as it puts the state back to kEnginePageUp, one of the states in
        // which the close request of LeaveByEngine is accepted.
        QuillViewDialogResult(0, result);
        if (result != 0 && QuillViewStartOffline() == 1) LeaveByEngine();
        else ActivateEnginePage();
        // Cleared after its first use, so a later failed connection returns to the page and does
        // not leave the viewer.
        QuillViewSetStartOffline(0);
    } else if (action == kStartActionDownloadOnly) {
        QuillViewStartDownloadSession();
    } else {
        QuillViewDialogResult(0, result);
        if (result != 0 && QuillViewStartOffline() == 1 && QuillViewHostKind() == 2 &&
            QuillViewRememberedUrl().Length() != 0)
            LeaveByEngine();
        else ActivateEnginePage();
        QuillViewSetStartOffline(0);
    }
    if (qorHuxFindPlugin(kLinkset)) qorHuxUnloadPluginByName(kLinkset, nullptr);
    QuillViewBusyLeave(kBusyConnect);
    ColourBackground(0, 0, 0, 0);
}

// A keyboard that is already loaded is brought to the front and keeps its block; the new count and
// fields are not used then.
int QuillViewOpenKeyboard(int count, void* fields) {
    if (qorHuxFindPlugin(kKeyboard)) {
        ActivatePluginPage(kKeyboard);
        return kEngineDialogShown;
    }
    qorHuxPadLock();
    ClearPrepare(kPrepareKeyboard);
    // Clearing the whole block also removes the result of an earlier keyboard, which
    // QuillViewKeyboardResult would otherwise still return.
    std::memset(&s_keyboard, 0, sizeof s_keyboard);
    s_keyboard.size = sizeof s_keyboard;
    s_keyboard.fieldCount = count;
    // The pointer is borrowed: the engine's records must stay valid while the keyboard is open,
    // since QuillViewKeyboardDone reads them too.
    s_keyboard.fields = fields;
    TzoKeyboardDescription description = {};
    qorTzoGetKeyboardDescription(&description);
    PluginLoadParam param;
    PrepareLoad(&param, kKeyboard, description.resourcePath, description.modulePath, 40);
    // Replaces the default set by PrepareLoad, so it has to come after that call.
    param.interfaceVersion = description.interfaceVersion;
    param.poolSize = description.heapSize;
    param.params[String8("osk_param")] = Variant(reinterpret_cast<intptr_t>(&s_keyboard));
    QuillViewBusyEnter(kBusyKeyboard);
    qorHuxLoadPlugin(&param, KeyboardLoaded);
    return kEngineDialogLoading;
}

// The first record with status 0 or 1 decides, and other values are skipped: statuses 2, 0 give 0
// and 2, 2 give 1. No records at all count as done; a keyboard that is not the shown dialog gives
// 0.
int QuillViewKeyboardDone() {
    if (QuillViewEngineState() != kEngineDialogShown || QuillViewDialogKind() != kDialogKeyboard) return 0;
    auto* records = static_cast<const uint8_t*>(s_keyboard.fields);
    for (int i = 0; records && i < s_keyboard.fieldCount; ++i) {
        int32_t status;
        // Copied bytewise because the records are raw bytes; the status of record 1, for example,
        // lies at 68 + 44 = 112.
        std::memcpy(&status, records + i * kKeyboardFieldSize + kKeyboardFieldStatus, sizeof status);
        if (status == 0) return 0;
        if (status == 1) return 1;
    }
    return 1;
}

int QuillViewOpenAuthDialog() {
    if (qorHuxFindPlugin(kPass)) {
        ActivatePluginPage(kPass);
        return kEngineDialogShown;
    }
    qorHuxPadLock();
    ClearPrepare(kPrepareAuth);
    PluginLoadParam param;
    PrepareLoad(&param, kPass, "flash0:/tzo/resource/pass_plugin.rco", "flash0:/tzo/module/pass_plugin.zmo", 39);
    qorHuxLoadPlugin(&param, AuthDialogLoaded);
    return kEngineDialogLoading;
}

// Opens the box for a known code and returns the engine state for the caller to store:
// kEngineDialogShown below 1000, otherwise 0, which the prompt's caller does not need as a state.
int QuillViewShowMessage(uint32_t code) {
    Plugin* plugin = QuillViewPlugin();
    const void* text = nullptr;
    int type = 0;
    int analog = 3;
    switch (code) {
    case 1: text = plugin ? plugin->GetString("msg_incorporated_plugin_exe_ask") : nullptr; break;
    case 2: text = plugin ? plugin->GetString("msg_error_less_memory") : nullptr; type = 2; analog = 2; break;
    case 3: text = QuillViewExitMessage().Data(); break;
    case 900:
        text = plugin ? plugin->GetString(HelperErrorString(QuillViewHelperErrorCode())) : nullptr;
        type = 2;
        analog = 2;
        break;
    case 1000: text = plugin ? plugin->GetString("msg_lumospot_info") : nullptr; type = 1; break;
    default:
        // Such codes open no box: 0x40000000 enters the busy state and 0xC0000000, with both bits
        // set, leaves it. An unknown code without the bit has no effect.
        if (code & kCodeBusyOnly) {
            if (code & kCodeBusyLeave) QuillViewBusyLeave(kBusyMessage);
            else QuillViewBusyEnter(kBusyMessage);
        }
        return 0;
    }
    PhScene* scene = plugin ? plugin->GetPageSceneByName("page_quillview") : nullptr;
    if (!scene && plugin) scene = plugin->GetPageSceneByName("page_dialog");
    if (scene) {
        // The code is passed along as the callback's argument, so QuillViewMessageResult can tell
        // which message was answered.
        s_messageHandle = qorTzoCommonGuiOpenMessageDialog(scene, static_cast<const uint16_t*>(text), type,
                                                           QuillViewMessageResult, 4, 0, code);
        if (s_messageHandle) {
            QuillViewSetAnalog(analog, 0);
            QuillViewBusyEnter(kBusyMessage);
        }
    }
    if (code < kPromptCodes) return kEngineDialogShown;
    QuillViewSetPromptState(kPromptShown);
    QuillViewHostNotify(0);
    return 0;
}

void QuillViewMessageResult(int answer, uintptr_t code) {
    QuillViewSetAnalog(0, 1);
    // The handle is cleared before the box closes, so that QuillViewCloseMessage, also called
    // below, does not destroy a box that is already closing.
    const int handle = s_messageHandle;
    s_messageHandle = 0;
    qorHuxPadLock();
    qorTzoCommonGuiCloseMessageDialog(handle, MessageClosed);
    if (code < kPromptCodes) {
        QuillViewBusyLeave(kBusyMessage);
        if (QuillViewDownloadOnly()) {
            QuillViewCloseMessage();
            QuillViewPostRequest(kRequestExit);
            QuillViewSystemOption(0);
        } else {
            // Set before the result is routed, so a connect request made by the engine's answer is
            // already refused.
            if (QuillViewLastEngineMessage() == 3 && answer == 0) s_leaving = 1;
            // Any non-zero answer becomes 1; the value 2 is kept for a box closed without an
            // answer, as in QuillViewCloseMessage.
            QuillViewDialogResult(3, answer != 0);
        }
        return;
    }
    QuillViewHostNotify(1);
    const int engine = QuillViewEngineState();
    // A non-zero answer to the prompt means leaving: through the close request when there is an
    // engine, straight back to the host when there is none.
    if (answer != 0) {
        QuillViewSetPromptState(kPromptLeaving);
        if (engine != kEngineNone) LeaveByEngine();
        else QuillViewReturnToHost();
        return;
    }
    QuillViewSetPromptState(kPromptGoOn);
    if (engine != kEngineNone) {
        // With an engine present, a locked viewer has to pass the lock again before the page is
        // used; otherwise the launch page is opened.
        if (QuillViewLockState() == kLocked) {
            QuillViewQueryHostToken();
            QuillViewLockCheck();
        } else if (engine >= kEnginePageUp && engine <= kEngineLeaving) {
            QuillViewOpenLaunchPage(QuillViewLaunchMode());
        }
        return;
    }
    // No engine yet: the lock setting decides, and a failed read counts as 0. A value of 1 with
    // disable_start_ctrl at 0 goes to the lock check; a value of 0, or the parameter set, loads
    // the engine at once.
    int32_t lockValue = 0;
    if (QuillViewReadRegistryValue("/CONFIG/SYSTEM/LOCK", "browser_start", &lockValue, sizeof lockValue) != 0)
        lockValue = 0;
    Plugin* plugin = QuillViewPlugin();
    const intptr_t disable = plugin ? plugin->GetParam("disable_start_ctrl").GetInt() : 0;
    if (disable != 0 || lockValue == 0) {
        QuillViewSetLockState(kLockNone);
        QuillViewLoadEngine();
    } else {
        QuillViewLockCheck();
    }
}

// Closes the box without an answer. An engine waiting for it gets the value 2; in other states the
// prompt is marked as leaving.
void QuillViewCloseMessage() {
    if (s_messageHandle) qorTzoCommonGuiDestroyMessageDialog(s_messageHandle);
    s_messageHandle = 0;
    QuillViewSetAnalog(0, 1);
    if (QuillViewEngineState() == kEngineDialogShown) QuillViewDialogResult(3, 2);
    else QuillViewSetPromptState(kPromptLeaving);
    QuillViewBusyLeave(kBusyMessage);
}

void QuillViewCloseKeyboard() {
    Plugin* plugin = qorHuxFindPlugin(kKeyboard);
    if (plugin && QuillViewSiblingTable(plugin)) {
        QuillViewBusyLeave(kBusyKeyboard);
        QuillViewCallEntry<int(int)>(plugin, 1, 0, 1);
    }
    // Sent even if the plug-in is gone, so the engine is not left waiting; a second result is
    // dropped, since the first one has put the state back to kEnginePageUp.
    QuillViewDialogResult(1, 2);
}

// Routes no result and leaves the busy code alone; both are handled in QuillViewConnectResult.
void QuillViewCloseConnectDialog() { QuillViewCallByName<int()>(kLinkset, 1, 0); }

void QuillViewCloseAuthDialog() {
    QuillViewCallByName<int()>(kPass, 1, 0);
    QuillViewBusyLeave(kBusyLock);
}

void QuillViewCloseCurrentDialog() {
    switch (QuillViewDialogKind()) {
    case kDialogKeyboard: QuillViewCloseKeyboard(); break;
    case kDialogConnectEngine:
    case kDialogConnect:
    case kDialogConnectHost: QuillViewCloseConnectDialog(); break;
    case kDialogAuth: QuillViewCloseAuthDialog(); break;
    case kDialogMessage: QuillViewCloseMessage(); break;
    default: break;
    }
}

// Brings the shown dialog's page back to the front. A keyboard that is already done is left alone,
// and so are message boxes and the authentication dialog.
void QuillViewReactivateDialog() {
    if (QuillViewEngineState() != kEngineDialogShown) return;
    switch (QuillViewDialogKind()) {
    case kDialogKeyboard:
        if (!QuillViewKeyboardDone()) ActivatePluginPage(kKeyboard);
        break;
    case kDialogConnectEngine:
    case kDialogConnect:
    case kDialogConnectHost: ActivatePluginPage(kLinkset); break;
    default: break;
    }
}

void QuillViewDialogResult(int kind, intptr_t value) {
    if (QuillViewDialogKind() != kDialogConnectHost) {
        QuillViewForwardDialogResult(kind, value);
        return;
    }
    if (QuillViewEngineState() != kEngineDialogShown) return;
    // Called while the state is still kEngineDialogShown, so a new connect request made inside the
    // callback on the main thread gets kConnectWrongState.
    if (s_connect.function) s_connect.function(static_cast<int>(value), s_connect.argument);
    QuillViewSetEngineState(kEnginePageUp);
    QuillViewSetEngineInput(1);
}

// Passes a result on only if its kind fits the open dialog: kind 0 reaches the engine for
// kDialogConnect, while kind 1 during kDialogAuth is dropped. Kind 4 belongs to no dialog and is
// taken just while the page is up.
void QuillViewForwardDialogResult(int kind, intptr_t value) {
    const int state = QuillViewEngineState();
    if (state == kEnginePageUp) {
        if (kind == 4) qorQVUIDialogResult(4, value, 2);
        return;
    }
    if (state != kEngineDialogShown) return;
    const int open = QuillViewDialogKind();
    const bool pair = (kind == 0 && (open == kDialogConnectEngine || open == kDialogConnect)) ||
                      (kind == 1 && open == kDialogKeyboard) || (kind == 2 && open == kDialogAuth) ||
                      (kind == 3 && open == kDialogMessage);
    if (!pair) return;
    qorQVUIDialogResult(kind, value, kind == 1 ? 1 : 0);
    QuillViewSetEngineState(kEnginePageUp);
    QuillViewSetEngineInput(1);
}

// Returns the new state and leaves storing it to the caller. The host's close callback runs first,
// then the open dialog is closed while the state still says it is shown, since its result would be
// dropped otherwise.
int QuillViewExitViewer() {
    QuillViewPair& close = QuillViewCloseCallback();
    if (close.function) reinterpret_cast<void (*)(int, uintptr_t)>(close.function)(0, close.argument);
    if (QuillViewEngineState() == kEngineDialogShown) QuillViewCloseCurrentDialog();
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(kRequestExit);
    QuillViewSystemOption(0);
    s_leaving = 0;
    return kEngineLeaving;
}

// Lighter than QuillViewExitViewer: it neither calls the close callback nor closes an open dialog.
int QuillViewStopViewer() {
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(kRequestStop);
    return kEngineStopping;
}

int QuillViewRequestConnectDialog(int mode, ConnectResultFunction function, uintptr_t argument) {
    if (s_leaving) return kConnectRefused;
    QuillViewReleaseKey();
    // Stored before the dispatch, because DoConnectRequest reads the request from here on either
    // path.
    s_connect = {mode, function, argument};
    // On the main thread the sync call would wait for itself.
    if (s_mainThread != 0 && ThreadService::GetThreadId() == s_mainThread) return DoConnectRequest(nullptr);
    return qorHuxGlobalSyncCall.Call(DoConnectRequest, nullptr);
}

// The engine is released before the video plug-in is loaded. The suspend bit cleared here is set
// again by QuillViewVideoCheck.
void QuillViewPdlHandler(int, const char* const* strings) {
    QuillViewReleaseEngine();
    ThreadService::ClearEventFlag(QuillViewSuspendFlag(), ~1u);
    QuillViewLaunchVideo(strings);
}

void QuillViewLaunchVideo(const char* const* strings) {
    QuillViewRestoreSystemState();
    QuillViewSystemOption(0);
    PluginLoadParam param;
    PrepareLoad(&param, kVideo, "flash0:/tzo/resource/common_page.rco", "flash0:/tzo/module/rkvideo_plugin.zmo",
                100);
    param.poolSize = kVideoHeap;
    param.params[String8("action")] = Variant(static_cast<intptr_t>(4));
    // Only the first string is used; a null list or entry gives an empty path.
    param.params[String8("contentPath")] = Variant(strings && strings[0] ? strings[0] : "");
    qorHuxLoadPlugin(&param, VideoLoaded);
}

// Asks the video plug-in once the engine is released and a power request is pending. An answer of
// -1 leaves the suspend bit clear; any other, 0 included, sets it.
int QuillViewVideoCheck() {
    if (QuillViewEngineState() != kEngineReleased || !QuillViewPowerPending()) return 0;
    Plugin* plugin = qorHuxFindPlugin(kVideo);
    if (!QuillViewSiblingTable(plugin)) return 0;
    int r = QuillViewCallEntry<int()>(plugin, 4, 0);
    if (r != -1) ThreadService::SetEventFlag(QuillViewSuspendFlag(), 1);
    return r;
}
