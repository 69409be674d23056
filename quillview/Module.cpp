// The viewer's module entries, its life cycle (create, start, stop, exit) and the plug-in
// interface that its host and sibling plug-ins call.
#include <cstring>

#include "hux/Framework.h"
#include "hux/Job.h"
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/PluginAllocation.h"
#include "huxhost/shell/Http.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/Tzo.h"
#include "huxhost/shell/TzoBridge.h"
#include "huxhost/shell/TzoCommonUtil.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewInterface.h"

QuillViewState* qv = nullptr;

namespace {

constexpr const char* kTopMenu = "crest_plugin";
constexpr const char* kBrenlow = "brenlow_plugin";
constexpr const char* kVideoPlugin = "rkvideo_plugin";
constexpr uint32_t kExitSemaAttributes = 0x100;
constexpr int kPowerSlot = 2;
constexpr int kOutputParamFirst = 15;
constexpr int kAnalogDeadZone = 64;
constexpr int kTopMenuEntryHelperLaunch = 16;
constexpr int kEngineJobWaitMs = 5000;

const PluginModuleInterface kModuleInterface = {QuillViewOnCreate, QuillViewOnStart, QuillViewOnStop,
                                                QuillViewOnExit};

const QuillViewPluginInterface kPluginInterface = {
    QuillViewLaunch,
    reinterpret_cast<void* (*)(void (*)(int, void*), void*)>(QuillViewSetReturnCallback),
    QuillViewOpenUrl,
    QuillViewRequestExit,
    reinterpret_cast<void* (*)(void (*)(int, void*), void*)>(QuillViewSetCloseCallback),
    QuillViewSetKeyCallback,
    QuillViewSetCursorCallback,
    QuillViewRequestConnectDialog,
    QuillViewSetBusyCallback,
    QuillViewSetExitMessage,
    QuillViewGetTotalEngineMemory,
    QuillViewQueryEngine,
};

const NativeFunctionEntry kNatives[] = {
    {"OnInitQuillView", OnInitQuillView, nullptr},
    {"OnActivateQuillView", OnActivateQuillView, nullptr},
    {"OnInitDialog", OnInitDialog, nullptr},
    {nullptr, nullptr, nullptr},
};

// Entry 1 of the video plug-in: prepare to unload, with a completion.
using VideoPrepare = int (*)(void (*done)(int flag));
// Entry 16 of the top menu.
using TopMenuLaunch = int (*)(int, int, const char*, int, int);

template <class Function>
void* StorePair(CallbackPair<Function>* pair, Function function, void* argument) {
    pair->function = function;
    pair->argument = argument;
    return pair;
}

// Entries of a sibling's interface table are function words in order.
template <class Function>
Function Entry(const void* table, int index) {
    return reinterpret_cast<Function const*>(table)[index];
}

}  // namespace

const void* QuillViewFindInterface(const char* name, Plugin** plugin) {
    Plugin* found = qorHuxFindPlugin(name);
    if (plugin != nullptr) *plugin = found;
    return found != nullptr ? found->GetInterface(1) : nullptr;
}

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    if (argSize != sizeof(QorHuxModuleHandle*) || argBlock == nullptr) return 1;
    QorHuxModuleHandle* handle = *static_cast<QorHuxModuleHandle**>(argBlock);
    qv = new QuillViewState;
    if (qv == nullptr) return 1;
    qv->thread = new QorQuillViewThread;
    if (qv->thread == nullptr || qv->thread->Start() < 0) {
        delete qv->thread;
        delete qv;
        qv = nullptr;
        return 1;
    }
    // Helper plug-ins are opened apart from this module and find the helper library by name.
    QuillViewPublishHelperLibrary(true);
    return qorHuxSetModuleInterface(handle, 1, &kModuleInterface) == 0 ? 0 : 1;
}

// The control thread is joined here, before the module's code goes away.
extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) {
    if (qv == nullptr) return 0;
    QuillViewPublishHelperLibrary(false);
    delete qv->thread;
    delete qv;
    qv = nullptr;
    return 0;
}

void QuillViewOnCreate(Plugin* plugin) {
    qv->plugin = plugin;
    qv->exitSemaphore = ThreadService::CreateSema("QorTzoQuillViewExit", kExitSemaAttributes, 1, 1, nullptr);
    qv->suspendFlag = ThreadService::CreateEventFlag("QorTzoQuillViewSuspend",
                                                     ThreadService::kEventFlagMultipleWaiters, kSuspendFlagFree, nullptr);
    qv->prepareUnloadFlag = ThreadService::CreateEventFlag(
        "QorTzoQuillViewPrepareUnload", ThreadService::kEventFlagMultipleWaiters, PrepareUnload::kAll, nullptr);
    const char* caller = plugin->m_callerName.CStr();
    qv->hostKind = QuillViewStrCompare(caller, kTopMenu) == 0   ? kHostKindTopMenu
                   : QuillViewStrCompare(caller, kBrenlow) == 0 ? kHostKindBrenlow
                                                                : kHostKindOther;
    QuillViewQueryHostToken();
    plugin->SetNativeFunctionTable(kNatives);
    plugin->SetInterface(kQuillViewInterfaceVersion, &kPluginInterface);
    if (qv->shellClient <= 0) {
        const int client = tzoRegisterSuspendClient(0, QuillViewOnSuspend, QuillViewOnResume, 0);
        qv->shellClient = client > 0 ? client : 0;
    }
}

void QuillViewOnStart(Plugin* plugin) {
    QuillViewSystemOption(1);
    if (qorTzoBridgeQueryDisplay() > 0) plugin->m_framework->SetOutputParams(kOutputParamFirst, 0);
    qv->systemByte = QuillViewReadSystemByte();
    qv->powerCallback = ThreadService::CreateCallback("QorTzoQuillViewPowerCB", QuillViewOnPower, nullptr);
    if (qv->powerCallback > 0) qorTzoBridgeRegisterPowerSlot(kPowerSlot, qv->powerCallback);
    QuillViewHelperSetUp(plugin);
    qv->busyCount = 0;
    QuillViewStartFromParams(plugin);
}

void QuillViewOnStop(Plugin*) {
    QuillViewRestoreHostLevel();
    if (qv->engineState >= EngineState::kPageUp) QuillViewRestoreSystemState();
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewSystemOption(0);
}

// Exit runs on the unload job's thread while the main thread goes on with its frames: the page
// and engine steps hold the framework lock so that no frame runs into them. The engine's stop
// waits for its threads a bounded time only, whatever a page load does.
void QuillViewOnExit(Plugin* plugin) {
    QorTzoExitContext context{};
    qorTzoCommonUtilBeginExit(&context);
    // An engine load still to be reported calls back into this module: let the main thread
    // report it first (bounded, should exit ever run where no frame does).
    for (int waited = 0; qv->engineJob != nullptr && waited < kEngineJobWaitMs; ++waited) qorHuxSleep(1);
    ThreadService::WaitSema(qv->exitSemaphore, 1, nullptr);
    QuillViewFreeHelperArgs();
    QuillViewHelperShutDown();
    // The control thread ends here, with no lock held and the module whole (a request it has
    // handed to the main thread is served as usual), once no helper session can hold it up.
    // Joined later from the main thread (the module's stop), it could be waiting for a frame
    // that the join holds up.
    qv->thread->End();
    qorHuxGlobalLock.Lock();
    PageCloseAll(plugin);
    qv->plugin = nullptr;
    for (int which = 0; which < 2; ++which) {
        String16 replaced;
        QuillViewExchangeShellSetting(which, qv->savedShellSettings[which].Data(), &replaced);
        qv->savedShellSettings[which].Assign(nullptr);
    }
    QuillViewSetAnalog(0, 0);
    QuillViewStopEngine();
    // The engine asks which helper takes a download on the main thread under this lock, up to its
    // stop: the rows go only now.
    QuillViewHelperEmptyTable();
    qorHuxGlobalLock.Unlock();
    if (qv->shellClient > 0) {
        tzoUnregisterSuspendClient(qv->shellClient);
        qv->shellClient = 0;
    }
    if (qv->powerCallback > 0) {
        qorTzoBridgeUnregisterPowerSlot(kPowerSlot);
        ThreadService::DeleteCallback(qv->powerCallback);
        qv->powerCallback = 0;
    }
    ThreadService::DeleteSema(qv->exitSemaphore);
    ThreadService::DeleteEventFlag(qv->prepareUnloadFlag);
    ThreadService::DeleteEventFlag(qv->suspendFlag);
    qv->exitSemaphore = qv->prepareUnloadFlag = qv->suspendFlag = 0;
    // The traffic log hook points into this module.
    qorHttpSetLogFunction(nullptr);
    qv->rememberedUrl.Assign(nullptr);
    qv->rememberedTarget.Assign(nullptr);
    qv->exitMessage.Assign(nullptr);
    qv->appHeader.Assign(nullptr);
    qv->authName.Assign(nullptr);
    qorTzoCommonUtilEndExit(&context);
}

int QuillViewLaunch(int mode) {
    Plugin* video = qorHuxFindPlugin(kVideoPlugin);
    if (video != nullptr) {
        ThreadService::SetEventFlag(qv->suspendFlag, kSuspendFlagFree);
        qorHuxUnloadPlugin(video, nullptr);
        if (QuillViewHelperArgsHeld()) {
            if (const void* topMenu = QuillViewFindInterface(kTopMenu))
                Entry<TopMenuLaunch>(topMenu, kTopMenuEntryHelperLaunch)(10, 3, QuillViewHelperFirstArg(), 4, 0);
        }
        return 0;
    }
    qorHuxPadSetAnalogDeadZone(kAnalogDeadZone);
    qv->startOffline = 1;
    qv->returned = 0;
    QuillViewRestoreHostLevel();
    QuillViewSetHold(0);
    if (qv->engineState == EngineState::kReleased) {
        QuillViewSaveCookies();
        QuillViewShellClientBusy(0);
        qv->engineState = EngineState::kNone;
        QuillViewSetAccepting(1);
        QuillViewStartFromParams(qv->plugin);
        return 0;
    }
    qv->launchMode = mode;
    PageActivateByName(qv->plugin, "page_quillview");
    const int state = qv->engineState;
    if (qv->promptState != PromptState::kClosed) {
        if (qv->lockState == LockState::kLocked) {
            QuillViewQueryHostToken();
            QuillViewLockCheck();
        } else if (state >= EngineState::kPageUp && state <= EngineState::kLeaving) {
            if (mode == 4) {
                QuillViewSetAccepting(1);
                QuillViewSaveCookies();
                QuillViewLoadEngine();
            } else {
                QuillViewOpenLaunchPage(mode);
            }
        }
    } else if (mode == 3) {
        QuillViewShowMessage(1000);
    }
    return 0;
}

void* QuillViewSetReturnCallback(ReturnCallback function, void* argument) {
    return StorePair(&qv->returnCallback, function, argument);
}
void* QuillViewSetCloseCallback(CloseCallback function, void* argument) {
    return StorePair(&qv->closeCallback, function, argument);
}
void* QuillViewSetKeyCallback(KeyCallback function, void* argument) {
    return StorePair(&qv->keyCallback, function, argument);
}
void* QuillViewSetCursorCallback(CursorCallback function, void* argument) {
    return StorePair(&qv->cursorCallback, function, argument);
}
void* QuillViewSetBusyCallback(BusyCallback function, void* argument) {
    return StorePair(&qv->busyCallback, function, argument);
}

int QuillViewOpenUrl(const char* url, const char* target, int flags) {
    qv->rememberedUrl.Assign(url);
    qv->rememberedTarget.Assign(target);
    return EngineUp(qv->engineState) ? qorQVUIOpenUrl(url, target, flags) : 0;
}

int QuillViewRequestExit(ExitCompletion function) {
    qv->exitCompletion = function;
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewSetHold(0);
    QuillViewPostRequest(Request::kUnload);
    QuillViewSystemOption(0);
    return 0;
}

int QuillViewSetExitMessage(uintptr_t, const char* text) {
    qv->exitMessage.Assign(nullptr);
    if (text == nullptr) return 0;
    // UTF-8 to UTF-16, one unit a code point of the basic plane; anything malformed stops it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    char16_t* units = new char16_t[length + 1];
    if (units == nullptr) return 0;
    size_t count = 0;
    for (size_t i = 0; i < length;) {
        unsigned c = bytes[i];
        unsigned code = 0;
        size_t extra = 0;
        if (c < 0x80) code = c;
        else if ((c & 0xE0) == 0xC0) code = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) code = c & 0x0F, extra = 2;
        else break;
        bool bad = false;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (bad) break;
        units[count++] = static_cast<char16_t>(code);
        i += extra + 1;
    }
    units[count] = 0;
    qv->exitMessage.AssignN(units, static_cast<int32_t>(count));
    delete[] units;
    return 0;
}

void QuillViewVideoDone(int flag) {
    if (flag != 0) return;
    ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kVideo);
    if (Plugin* video = qorHuxFindPlugin(kVideoPlugin)) {
        ThreadService::SetEventFlag(qv->suspendFlag, kSuspendFlagFree);
        qorHuxUnloadPlugin(video, nullptr);
    }
}
