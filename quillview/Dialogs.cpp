// Sub-dialogs, message boxes and the video hand-over.
#include "quillview/QuillViewDialogs.h"

#include <cstring>

#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/Thread.h"
#include "hux/VectorMath.h"
#include "hux/Widget.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/TzoKeyboard.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewHost.h"
#include "quillview/QuillViewInterfaces.h"
#include "quillview/QuillViewSettings.h"

namespace {

constexpr const char* kCaller = "quillview_plugin";
constexpr const char* kLinkset = "linkset_plugin";
constexpr const char* kKeyboard = "osk";
constexpr const char* kPass = "pass_plugin";
constexpr const char* kVideo = "rkvideo_plugin";
constexpr uint32_t kVideoHeap = 0xc0000;
constexpr uint32_t kBackgroundColourAnimation = 0x1000002;
// A code word with this bit opens no box; it changes just the busy state. 0x40000000 enters the
// message busy state and 0xc0000000, with the leave bit added, leaves it.
constexpr uint32_t kCodeBusyOnly = 0x40000000u;
constexpr uint32_t kCodeBusyLeave = 0x80000000u;
// Splits the message codes by who gets the answer. Codes below 1000 go back to the engine as a
// dialog result; codes from 1000 up are the viewer's own prompts and are settled through
// promptState.
constexpr int kPromptCodes = 1000;

// Lives at file scope because the keyboard plugin gets its address as "osk_param" and works on it
// long after QuillViewOpenKeyboard has returned.
KeyboardBlock s_keyboard;
// A single slot for the host's connect request. A new request overwrites the old one, and
// DoConnectRequest and QuillViewDialogResult read it from here because the sync call carries no
// argument.
struct ConnectRequest {
    int mode;
    ConnectResultFunction function;
    void* argument;
} s_connect;
// Zero means the main thread was not noted yet; connect requests then go through the sync call.
int s_mainThread = 0;

// Fills the load fields the sub-dialogs share. Callers add their params afterwards, and must also
// make any change to a field set here, such as the interface version, after this call.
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

// The clear call takes the bits to keep, so the complement is passed and the other dialogs' bits
// survive.
void ClearPrepare(uint32_t bit) { ThreadService::ClearEventFlag(qv->prepareUnloadFlag, ~bit); }
void SetPrepare(uint32_t bit) { ThreadService::SetEventFlag(qv->prepareUnloadFlag, bit); }

// Sets the background colour and then stops its colour animation, so that the plain colour stays.
// Without the plugin or the widget it does nothing.
void ColourBackground(float r, float g, float b, float a) {
    Plugin* plugin = qv->plugin;
    PhWidget* widget = plugin ? plugin->FindWidgetByName("quillview_bg") : nullptr;
    if (!widget) return;
    const Vector4 colour = {r, g, b, a};
    widget->SetColor(&colour);
    widget->StopAnimation(kBackgroundColourAnimation);
}

// Brings back whichever page the plugin had active, so the caller needs no page name. A plugin
// that is not loaded, or has no active page, is passed over.
void ActivatePluginPage(const char* name) {
    Plugin* plugin = qorHuxFindPlugin(name);
    if (plugin && plugin->m_activePage) PageActivate(plugin, plugin->m_activePage);
}

void ActivateEnginePage() {
    if (qv->plugin) PageActivateByName(qv->plugin, "page_quillview");
}

// Second half of QuillViewOpenConnectDialog: gives back the pad lock, sets the prepare bit cleared
// there and moves the state from loading to shown. Results are accepted from this point on, since
// QuillViewDialogResult drops them in other states.
void ConnectDialogLoaded(Plugin*) {
    qorHuxPadUnlock();
    SetPrepare(PrepareUnload::kConnect);
    qv->engineState = EngineState::kDialogShown;
}

void KeyboardLoaded(Plugin*) {
    qorHuxPadUnlock();
    SetPrepare(PrepareUnload::kKeyboard);
    qv->engineState = EngineState::kDialogShown;
}

// Reports the authentication result as kind 2 first and brings the browser page forward
// afterwards.
void AuthResult(int result) {
    QuillViewDialogResult(2, result);
    ActivateEnginePage();
}

void AuthClosedNothing() {}

void AuthDialogLoaded(Plugin* plugin) {
    // Plugin, 3 and 0 select the entry; the remaining four values are its arguments. The plugin
    // gets AuthResult here as its way to answer.
    QuillViewCallEntry<int(int, void (*)(int), int, void (*)())>(plugin, 3, 0, 0, AuthResult, 0, AuthClosedNothing);
    qorHuxPadUnlock();
    SetPrepare(PrepareUnload::kAuth);
    qv->engineState = EngineState::kDialogShown;
}

// QuillViewLaunchVideo takes no pad lock and clears no prepare bit, so there is nothing to undo
// once the plugin is loaded.
void VideoLoaded(Plugin*) {}

// Gives back the pad lock that QuillViewMessageResult takes before it starts closing the box.
void MessageClosed() { qorHuxPadUnlock(); }

void LeaveByEngine() { QuillViewEngineCloseRequest(1); }

const char* HelperErrorString(int code) {
    // These codes have the top bit set and are negative as int, so the switch works on the
    // unsigned value to match the labels.
    switch (static_cast<uint32_t>(code)) {
    case 0x80410a07u:
    case 0x80410a08u:
    case 0x80410a0au: return "msgshare_error_ap_disconnect";
    case 0x80410a06u:
    case 0x80410d0cu: return "msgshare_error_lan_off";
    default: return "msgshare_error_connect";
    }
}

// Runs on the main thread, either directly or through the global sync call. It needs a settled
// lock, a valid mode and a page that is up with no dialog over it; otherwise it returns an error
// and opens nothing.
int DoConnectRequest(void*) {
    ConnectRequest& request = s_connect;
    int lock = qv->lockState;
    if (lock != LockState::kUnlocked && lock != LockState::kNoLock) return kErrorWrongState;
    const int force = QuillViewConnectForce(request.mode);
    if (force < 0) return kErrorBadArgument;
    if (qv->engineState.load() != EngineState::kPageUp) return kErrorWrongState;
    int state = QuillViewOpenConnectDialog(force);
    qv->engineState = state;
    // QuillViewOpenConnectDialog answers 2 when it opened nothing, so success is recognised by the
    // two dialog states.
    if (state != EngineState::kDialogLoading && state != EngineState::kDialogShown) return kErrorRefused;
    // This kind steers the later result to the requester's function instead of the engine. Input
    // to the engine stays off until QuillViewDialogResult turns it on again.
    qv->dialogKind = DialogKind::kConnectByHost;
    qv->engineInput = 0;
    return 0;
}

}  // namespace

// Must be called on the main thread itself, since it records the calling thread's id.
void QuillViewNoteMainThread() { s_mainThread = ThreadService::GetThreadId(); }
int QuillViewKeyboardResult() { return s_keyboard.result; }

// Opens the connection dialog and returns the engine state the caller should store. Modes 0, 1 and
// 2 become the plugin's actions 4, 0 and 2; another mode, or a linkset plugin that is already
// loaded, gives 2 with nothing changed.
int QuillViewOpenConnectDialog(int mode) {
    int action;
    switch (mode) {
    case 0: action = 4; break;
    case 1: action = 0; break;
    case 2: action = 2; break;
    default: return 2;
    }
    if (qorHuxFindPlugin(kLinkset)) return 2;
    // The lock and the cleared bit come before the load, because ConnectDialogLoaded undoes both
    // when the load completes.
    qorHuxPadLock();
    ClearPrepare(PrepareUnload::kConnect);
    PluginLoadParam param;
    PrepareLoad(&param, kLinkset, "flash0:/tzo/resource/linkset_dialog.rco", "flash0:/tzo/module/linkset_plugin.zmo",
                98);
    // With start action 3, modes 0 and 1 end up alike: action 4 with option 2. Mode 2 keeps its
    // action 2 and gets no option.
    if (qv->startAction == 3 && (action == 0 || action == 4)) {
        param.params[String8("option")] = Variant(static_cast<intptr_t>(2));
        action = 4;
    }
    param.params[String8("action")] = Variant(static_cast<intptr_t>(action));
    // The callback travels as an integer parameter, so its signature must stay the one the linkset
    // plugin calls.
    param.params[String8("result")] = Variant(reinterpret_cast<intptr_t>(&QuillViewConnectResult));
    qorHuxLoadPlugin(&param, ConnectDialogLoaded);
    QuillViewBusyEnter(BusyCode::kConnect);
    // Dims the page behind the dialog; QuillViewConnectResult sets it back to all zeros.
    ColourBackground(0.21f, 0.21f, 0.21f, 0.664f);
    return EngineState::kDialogLoading;
}

// Called by the linkset plugin with its result, 0 for success. What follows depends on the start
// action, but the plugin unload, the end of the busy state and the background reset happen on each
// path.
void QuillViewConnectResult(int result) {
    if (result == 0) QuillViewBuildEnvironmentHeader();
    const int action = qv->startAction;
    if (action == 2 || action == 3 || action == 5) {
        QuillViewDialogResult(0, result);
        // A start that was offline and still has no connection has no page to go back to, so the
        // viewer closes. Otherwise the browser page comes forward.
        if (result != 0 && qv->startOffline == 1) LeaveByEngine();
        else ActivateEnginePage();
        // Cleared after the first answer, so that a connection that fails later in the session
        // does not close the viewer.
        qv->startOffline = 0;
    } else if (action == StartAction::kDownloadOnly) {
        QuillViewStartDownloadSession();
    } else {
        QuillViewDialogResult(0, result);
        // Here leaving also needs host kind 2 and a remembered address. For example, a failed
        // result after an offline start with hostKind 2 leaves if an address is remembered, but
        // returns to the page if there is none.
        if (result != 0 && qv->startOffline == 1 && qv->hostKind == 2 &&
            qv->rememberedUrl.Length() != 0)
            LeaveByEngine();
        else ActivateEnginePage();
        qv->startOffline = 0;
    }
    if (qorHuxFindPlugin(kLinkset)) qorHuxUnloadPluginByName(kLinkset, nullptr);
    QuillViewBusyLeave(BusyCode::kConnect);
    ColourBackground(0, 0, 0, 0);
}

// Opens the keyboard for count field records. The records are kept by pointer and read again by
// QuillViewKeyboardDone, so they must stay valid while the keyboard is up. If the plugin is
// already loaded, its page is reactivated and the new arguments are not used.
int QuillViewOpenKeyboard(int count, void* fields) {
    if (qorHuxFindPlugin(kKeyboard)) {
        ActivatePluginPage(kKeyboard);
        return EngineState::kDialogShown;
    }
    qorHuxPadLock();
    ClearPrepare(PrepareUnload::kKeyboard);
    std::memset(&s_keyboard, 0, sizeof s_keyboard);
    s_keyboard.size = sizeof s_keyboard;
    s_keyboard.fieldCount = count;
    s_keyboard.fields = fields;
    TzoKeyboardDescription description = {};
    qorTzoGetKeyboardDescription(&description);
    PluginLoadParam param;
    PrepareLoad(&param, kKeyboard, description.resourcePath, description.modulePath, 40);
    // Replaces the default of 1 that PrepareLoad wrote, so it has to come after that call.
    param.interfaceVersion = description.interfaceVersion;
    param.poolSize = description.heapSize;
    param.params[String8("osk_param")] = Variant(reinterpret_cast<intptr_t>(&s_keyboard));
    QuillViewBusyEnter(BusyCode::kKeyboard);
    qorHuxLoadPlugin(&param, KeyboardLoaded);
    return EngineState::kDialogLoading;
}

// Tells whether the input is finished, judged by the first record whose status is 0 or 1. Statuses
// {2, 0} give 0 and {2, 1, 0} give 1; if no record has either value, or there are no records, the
// answer is 1. It is 0 when the keyboard is not the dialog shown.
int QuillViewKeyboardDone() {
    if (qv->engineState.load() != EngineState::kDialogShown || qv->dialogKind != DialogKind::kKeyboard) return 0;
    auto* records = static_cast<const uint8_t*>(s_keyboard.fields);
    for (int i = 0; records && i < s_keyboard.fieldCount; ++i) {
        int32_t status;
        // Copied out because the records are handled as raw bytes with a fixed stride, which
        // avoids relying on alignment.
        std::memcpy(&status, records + i * kKeyboardFieldSize + kKeyboardFieldStatus, sizeof status);
        if (status == 0) return 0;
        if (status == 1) return 1;
    }
    return 1;
}

// An already loaded plugin is reactivated. Otherwise the load starts here, and AuthDialogLoaded
// hands over the callbacks and releases the pad.
int QuillViewOpenAuthDialog() {
    if (qorHuxFindPlugin(kPass)) {
        ActivatePluginPage(kPass);
        return EngineState::kDialogShown;
    }
    qorHuxPadLock();
    ClearPrepare(PrepareUnload::kAuth);
    PluginLoadParam param;
    PrepareLoad(&param, kPass, "flash0:/tzo/resource/pass_plugin.rco", "flash0:/tzo/module/pass_plugin.zmo", 39);
    qorHuxLoadPlugin(&param, AuthDialogLoaded);
    return EngineState::kDialogLoading;
}

// Turns a code into text, box type and analog mode and opens the box. Engine messages return the
// dialog state for the caller to store; prompts return 0 and are tracked in promptState.
int QuillViewShowMessage(int codeWord) {
    const uint32_t code = static_cast<uint32_t>(codeWord);
    Plugin* plugin = qv->plugin;
    const void* text = nullptr;
    int type = 0;
    int analog = 3;
    switch (code) {
    case 1: text = plugin ? plugin->GetString("msg_incorporated_plugin_exe_ask") : nullptr; break;
    case 2: text = plugin ? plugin->GetString("msg_error_less_memory") : nullptr; type = 2; analog = 2; break;
    case 3: text = qv->exitMessage.Data(); break;
    case 900:
        text = plugin ? plugin->GetString(HelperErrorString(QuillViewHelperErrorCode())) : nullptr;
        type = 2;
        analog = 2;
        break;
    case 1000: text = plugin ? plugin->GetString("msg_lumospot_info") : nullptr; type = 1; break;
    default:
        if (code & kCodeBusyOnly) {
            if (code & kCodeBusyLeave) QuillViewBusyLeave(BusyCode::kMessage);
            else QuillViewBusyEnter(BusyCode::kMessage);
        }
        return 0;
    }
    // A prompt can appear before the browser page exists, so the dialog page serves as the second
    // choice.
    PhScene* scene = plugin ? plugin->GetPageSceneByName("page_quillview") : nullptr;
    if (!scene && plugin) scene = plugin->GetPageSceneByName("page_dialog");
    if (scene) {
        // The code goes along as the user value and comes back as the second argument of
        // QuillViewMessageResult, which uses it to tell engine messages from prompts.
        qv->messageHandle = qorTzoCommonGuiOpenMessage(scene, static_cast<const char16_t*>(text), type,
                                                       QuillViewMessageResult, 4, 0, static_cast<intptr_t>(code));
        if (qv->messageHandle) {
            QuillViewSetAnalog(analog, 0);
            QuillViewBusyEnter(BusyCode::kMessage);
        }
    }
    if (code < kPromptCodes) return EngineState::kDialogShown;
    qv->promptState = PromptState::kShown;
    QuillViewNotifyHost(0);
    return 0;
}

// Handles the user's answer, where 0 means go on. Engine messages are reported and done with; a
// prompt decides whether the viewer leaves, opens a page, checks the lock or loads the engine.
void QuillViewMessageResult(int answer, intptr_t code) {
    QuillViewSetAnalog(0, 1);
    const int handle = qv->messageHandle;
    // Cleared before the close begins, so that QuillViewCloseMessage, which may run further down,
    // does not destroy the box that is already closing.
    qv->messageHandle = 0;
    qorHuxPadLock();
    qorTzoCommonGuiCloseMessage(handle, MessageClosed);
    if (code < kPromptCodes) {
        QuillViewBusyLeave(BusyCode::kMessage);
        if (DownloadOnly()) {
            QuillViewCloseMessage();
            QuillViewPostRequest(Request::kExit);
            QuillViewSystemOption(0);
        } else {
            // From here on QuillViewRequestConnectDialog refuses new dialogs, until
            // QuillViewExitViewer clears the mark.
            if (qv->lastEngineMessage == 3 && answer == 0) qv->leaving = 1;
            // The answer is reduced to 0 or 1; 2 is what QuillViewCloseMessage reports for a box
            // closed without an answer.
            QuillViewDialogResult(3, answer != 0);
        }
        return;
    }
    QuillViewNotifyHost(1);
    const int engine = qv->engineState.load();
    if (answer != 0) {
        qv->promptState = PromptState::kClosed;
        // A running engine must be asked to close; with none loaded the viewer can go straight
        // back to its host.
        if (engine != EngineState::kNone) LeaveByEngine();
        else QuillViewReturnToHost();
        return;
    }
    qv->promptState = PromptState::kGoOn;
    if (engine != EngineState::kNone) {
        // The engine is already loaded behind the prompt, so either the lock is still to be
        // checked or the launch page can open.
        if (qv->lockState == LockState::kLocked) {
            QuillViewQueryHostToken();
            QuillViewLockCheck();
        } else if (engine >= EngineState::kPageUp && engine <= EngineState::kLeaving) {
            QuillViewOpenLaunchPage(qv->launchMode);
        }
        return;
    }
    // No engine yet, so the lock setting is read first. A key that cannot be read counts as 0,
    // which means no lock.
    int32_t lockValue = 0;
    if (QuillViewReadKey("/CONFIG/SYSTEM/LOCK", "browser_start", &lockValue, sizeof lockValue) != 0)
        lockValue = 0;
    Plugin* plugin = qv->plugin;
    const intptr_t disable = plugin ? plugin->GetParam("disable_start_ctrl").GetInt() : 0;
    // The host's parameter or a zero setting skips the check and loads the engine at once;
    // otherwise QuillViewLockCheck takes over.
    if (disable != 0 || lockValue == 0) {
        qv->lockState = LockState::kNoLock;
        QuillViewLoadEngine();
    } else {
        QuillViewLockCheck();
    }
}

// Takes the box down from the viewer's side, without a user answer. An open engine dialog gets
// result 2; in other states the prompt is marked closed.
void QuillViewCloseMessage() {
    if (qv->messageHandle) qorTzoCommonGuiDestroyMessage(qv->messageHandle);
    qv->messageHandle = 0;
    QuillViewSetAnalog(0, 1);
    if (qv->engineState.load() == EngineState::kDialogShown) QuillViewDialogResult(3, 2);
    else qv->promptState = PromptState::kClosed;
    QuillViewBusyLeave(BusyCode::kMessage);
}

void QuillViewCloseKeyboard() {
    Plugin* plugin = qorHuxFindPlugin(kKeyboard);
    // The plugin may be found before its interface is usable, so its table is checked before the
    // call. The result is reported either way.
    if (plugin && QuillViewSiblingTable(plugin)) {
        QuillViewBusyLeave(BusyCode::kKeyboard);
        QuillViewCallEntry<int(int)>(plugin, 1, 0, 1);
    }
    QuillViewDialogResult(1, 2);
}

// Reports no result itself, unlike the keyboard and message closers.
void QuillViewCloseConnectDialog() { QuillViewCallByName<int()>(kLinkset, 1, 0); }

void QuillViewCloseAuthDialog() {
    QuillViewCallByName<int()>(kPass, 1, 0);
    QuillViewBusyLeave(BusyCode::kAuth);
}

// The three connect kinds share one plugin, so they are closed the same way whoever asked for the
// dialog.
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

void QuillViewReactivateDialog() {
    if (qv->engineState.load() != EngineState::kDialogShown) return;
    switch (qv->dialogKind) {
    case DialogKind::kKeyboard:
        // A keyboard whose input is finished is on its way out and is not brought back.
        if (!QuillViewKeyboardDone()) ActivatePluginPage(kKeyboard);
        break;
    case DialogKind::kConnectByEngine:
    case DialogKind::kConnect:
    case DialogKind::kConnectByHost: ActivatePluginPage(kLinkset); break;
    default: break;
    }
}

// Entry point for the dialogs' results. A dialog the host requested answers the host's function
// with the value alone; the others go on to the engine.
void QuillViewDialogResult(int kind, int value) {
    if (qv->dialogKind != DialogKind::kConnectByHost) {
        QuillViewForwardDialogResult(kind, value);
        return;
    }
    if (qv->engineState.load() != EngineState::kDialogShown) return;
    // The page state is restored before the function runs, so the function may request another
    // dialog: DoConnectRequest insists on kPageUp.
    qv->engineState = EngineState::kPageUp;
    qv->engineInput = 1;
    if (s_connect.function) s_connect.function(value, s_connect.argument);
}

// Passes a result to the engine if it belongs to the open dialog. Kind 4 is the exception,
// accepted while the page is up with no dialog.
void QuillViewForwardDialogResult(int kind, int value) {
    const int state = qv->engineState.load();
    if (state == EngineState::kPageUp) {
        if (kind == 4) {
            QuillViewEngineCallScope scope;
            qorQVUIDialogResult(4, value, 2);
        }
        return;
    }
    if (state != EngineState::kDialogShown) return;
    const int open = qv->dialogKind;
    // Each result kind must match the kind of dialog open. A message result (3) that arrives while
    // the keyboard is open is dropped, so a late answer cannot close the wrong dialog.
    const bool pair = (kind == 0 && (open == DialogKind::kConnectByEngine || open == DialogKind::kConnect)) ||
                      (kind == 1 && open == DialogKind::kKeyboard) || (kind == 2 && open == DialogKind::kAuth) ||
                      (kind == 3 && open == DialogKind::kMessage);
    if (!pair) return;
    // The state words first: the engine may ask to leave from inside its answer.
    qv->engineState = EngineState::kPageUp;
    qv->engineInput = 1;
    QuillViewEngineCallScope scope;
    qorQVUIDialogResult(kind, value, kind == 1 ? 1 : 0);
}

// Returns the state for the caller to store instead of storing it. The dialog is closed while the
// state still says shown, because the closers' results are dropped otherwise.
int QuillViewExitViewer() {
    if (qv->closeCallback.function) qv->closeCallback.function(0, qv->closeCallback.argument);
    if (qv->engineState.load() == EngineState::kDialogShown) QuillViewCloseDialogOfKind(qv->dialogKind);
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kExit);
    QuillViewSystemOption(0);
    qv->leaving = 0;
    return EngineState::kLeaving;
}

// Unlike QuillViewExitViewer, this neither calls the close callback nor touches an open dialog.
int QuillViewStopViewer() {
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kStop);
    return EngineState::kStopping;
}

// May be called from any thread. The result reports whether the dialog was opened; the connection
// result comes later through the function given.
uint32_t QuillViewRequestConnectDialog(int mode, ConnectResultFunction function, void* argument) {
    if (qv->leaving) return kErrorRefused;
    QuillViewReleaseKey();
    s_connect = {mode, function, argument};
    // On the main thread the sync call would wait for itself.
    if (s_mainThread != 0 && ThreadService::GetThreadId() == s_mainThread) return static_cast<uint32_t>(DoConnectRequest(nullptr));
    return static_cast<uint32_t>(qorHuxGlobalSyncCall.Call(DoConnectRequest, nullptr));
}

// The engine is released first so its memory is free for the video plugin. Bit 0 of the suspend
// flag is cleared before the launch, and QuillViewVideoCheck sets it again.
void QuillViewPdlHandler(int, const char* const* strings) {
    QuillViewReleaseEngine();
    ThreadService::ClearEventFlag(qv->suspendFlag, ~1u);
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
    // A null array or a null first entry becomes an empty string, so the parameter is not built
    // from a null pointer.
    param.params[String8("contentPath")] = Variant(strings && strings[0] ? strings[0] : "");
    qorHuxLoadPlugin(&param, VideoLoaded);
}

// Asks the video plugin for its status when a power request is pending and the engine is released.
// An answer of -1 leaves the suspend flag alone; another value sets bit 0. Zero is also returned
// when there was nothing to ask.
int QuillViewVideoCheck() {
    if (qv->engineState.load() != EngineState::kReleased || !qv->powerPending.load()) return 0;
    Plugin* plugin = qorHuxFindPlugin(kVideo);
    if (!QuillViewSiblingTable(plugin)) return 0;
    int r = QuillViewCallEntry<int()>(plugin, 4, 0);
    if (r != -1) ThreadService::SetEventFlag(qv->suspendFlag, 1);
    return r;
}
