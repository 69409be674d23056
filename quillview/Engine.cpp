// The browser engine's life: its modules, the start block, the load job and its completion, the
// launch page, release and stop, the engine's memory and the HTTP cookies.
#include <cstring>

#include "hux/Framework.h"
#include "hux/Heap.h"
#include "hux/Job.h"
#include "hux/Module.h"
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "huxhost/shell/Http.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/shell/NetApctl.h"
#include "huxhost/shell/PowerLock.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/shell/Tzo.h"
#include "huxhost/shell/TzoBridge.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "huxhost/shell/UtilityPrivate.h"
#include "quillview/QuillView.h"

namespace {

// One row per module. The mask holds the groups it belongs to, and a load or unload request picks
// the rows that share at least one bit with its own mask.
struct EngineModule {
    const char* name;
    int mask;
};
// The row index is also the index into qv->moduleIds, and loading follows this order, so both must
// be kept in mind when rows move. libfetch has mask 3 and is therefore picked by a request for bit
// 1 or for bit 2.
constexpr EngineModule kEngineModules[kEngineModuleCount] = {
    {"pageweave", 1}, {"mm_motion", 4}, {"libfetch", 3}, {"quillview_ui", 1},
    {"libtrim", 1},   {"libfont_qv", 1}, {"qvauth_r", 1},
};
constexpr int kMaskAll = 7;
// Among the rows above only libfetch carries this bit; it also decides the memory partition in
// QuillViewLoadModules.
constexpr int kMaskFetch = 2;
constexpr int kPartitionShared = 5;
constexpr int kPartitionDefault = 2;
constexpr uint32_t kOptionSize = 20;
// Used for both starting and stopping modules; the first field is the structure's own size.
constexpr ModuleService::StartOption kStartOption = {kOptionSize, 0, 4096, 32, 0};

constexpr const char* kCaller = "quillview_plugin";
constexpr const char* kCookieModule = "flash0:/kd/http_storage.zmo";
constexpr const char* kDefaultAuthName = "Auto-HTTP-Auth/1.0";
constexpr uint32_t kStartBlockFailed = 0x80000022;
constexpr size_t kWorkAreaAlign = 16;
constexpr size_t kFrameBufferAlign = 64;
constexpr size_t kExtraBufferAlign = 16;
constexpr int kEngineThreadPriority = 111;  // the control thread's own
constexpr int kEngineThreadPrioritySpan = 16;
constexpr int kDefaultNumTab = 3;
constexpr uint32_t kFlagsDefault = 0xc0000;
constexpr uint32_t kFlagsLaterModel = 0x200000;
// The bits a host may set through its "flag" parameter: 2 to 8 and 12. A host value of 0x500 keeps
// 0x100, while 0x400 is dropped because the flash flag comes from the system settings.
constexpr uint32_t kFlagParamMask = 0x11fc;
constexpr uint32_t kFlagFlash = 0x400;
constexpr uint32_t kFlagSound = 0x10000;
constexpr uint32_t kFlagEapMd5 = 0x20000;
constexpr uint32_t kFlagSingleTab = 0x100;
constexpr int kTempConfigWords = 6;
// Words per bookmark row in the host's array. The first two are used as string addresses, and the
// address of the fourth is handed to the engine.
constexpr int kBookmarkWords = 4;
constexpr int kQueryNotConnected = 0;

// Start pages by system language, and the fixed links 2-4: local pages under the engine's page
// folder.
constexpr const char* kStartPages[] = {
    "file:///start/ja.html", "file:///start/en.html", "file:///start/fr.html", "file:///start/es.html",
    "file:///start/de.html", "file:///start/it.html", "file:///start/nl.html", "file:///start/pt.html",
    "file:///start/ru.html", "file:///start/ko.html", "file:///start/zh-t.html", "file:///start/zh-s.html",
};
constexpr const char* kFixedLinks[] = {"file:///links/link2.html", "file:///links/link3.html",
                                       "file:///links/link4.html"};

bool Meets(int rowMask, int mask) { return (rowMask & mask) != 0; }

// A setting that cannot be read counts as off.
int ReadFlagKey(const char* category, const char* key) {
    int32_t value = 0;
    return QuillViewReadKey(category, key, &value, sizeof value) == 0 ? value : 0;
}

// Hosts pass addresses as integer parameters. A value of 0 becomes a null pointer, so the result
// needs a check before it is read. The plugin must be present.
template <class T>
T* AddressParam(const char* name) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(qv->plugin->GetParam(name).GetInt()));
}

void AddBookmarks() {
    const int count = QuillViewParamInt("num_bookmark");
    auto* rows = AddressParam<const intptr_t>("bookmark");
    if (rows == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        // Rows lie four words apart: row 2 starts at word 8, and the address passed for it is that
        // of word 11. The const is removed because the engine's call takes a writable pointer into
        // the host's own row.
        const intptr_t* row = rows + static_cast<ptrdiff_t>(i) * kBookmarkWords;
        qorQVUIAddBookmark(reinterpret_cast<const char*>(row[0]), reinterpret_cast<const char*>(row[1]), "",
                           const_cast<intptr_t*>(row + 3));
    }
}

// The load job's body. Its return value reaches EngineReady, where anything but 0 counts as a
// failed load; the power lock taken here is also given back there. A download-only start needs the
// cookies but no engine, so it ends early.
int EngineJob(void*, QorHuxJob*) {
    qorPowerLock(0);
    QuillViewShellClientBusy(1);
    if (DownloadOnly()) return QuillViewLoadCookies();
    // Modules come first, because QuillViewFillStartBlock ends by starting the engine they
    // contain. A failure here unloads them at once; later failures are left to CleanUpFailedJob.
    if (int failed = QuillViewLoadModules(kMaskAll); failed != 0) {
        QuillViewUnloadModules(kMaskAll);
        return failed;
    }
    if (int failed = QuillViewLoadCookies(); failed != 0) return failed;
    if (int failed = QuillViewFillStartBlock(); failed != 0) return failed;
    // Runs once the engine has started. Its result becomes the job's, while the bookmarks are
    // added either way.
    const int result = qorQVUISetNetwork(1);
    AddBookmarks();
    return result;
}

// A failed job leaves nothing behind: modules, cookie storage and memory go, the state is 0.
void CleanUpFailedJob() {
    // May follow the unload in EngineJob; slots already set to 0 are skipped, so the second pass
    // does nothing.
    QuillViewUnloadModules(kMaskAll);
    // Takes the storage down without saving, unlike QuillViewSaveCookies, because the session
    // never got going.
    if (qv->cookieModule != nullptr) {
        qorHuxUnloadModule(qv->cookieModule);
        delete qv->cookieModule;
        qv->cookieModule = nullptr;
        QuillViewCookieStorage(0);
    }
    QuillViewFreeEngineMemory();
    qv->engineState = EngineState::kNone;
}

// Picks the page for a fresh start: the language's start page or a fixed link, and the remembered
// address if there is no such page or the engine refuses it.
void OpenFirstPage() {
    const char* page = nullptr;
    if (qv->startAction == StartAction::kStartPage) {
        page = QuillViewStartPage(qv->plugin->m_framework->Language());
    } else if (qv->startAction == 2 || qv->startAction == 3 || qv->startAction == 5) {
        // Actions 2 and 3 are link numbers themselves, while action 5 stands for link 4.
        page = QuillViewFixedLink(qv->startAction == 5 ? 4 : qv->startAction);
    }
    if ((page == nullptr || qorQVUIOpenUrl(page, nullptr, 0) != 0) && qv->rememberedUrl.Length() > 0)
        qorQVUIOpenUrl(qv->rememberedUrl.CStr(),
                       qv->rememberedTarget.Length() > 0 ? qv->rememberedTarget.CStr() : nullptr, 0);
}

// Completion of the load job, also called directly by QuillViewLoadEngine when nothing could be
// queued. Whatever the outcome, the end of the function undoes what the start set up: power lock,
// pad lock, prepare bit and busy display.
void EngineReady(int code, void*, QorHuxJob*, int result) {
    qv->engineJob = nullptr;
    if (qv->plugin == nullptr) {
        // The viewer exited meanwhile: nothing to show, only what the job left to take down.
        if (code == kJobCompleted && result == 0) {
            QuillViewSetNetwork(0);
            QuillViewEngineStop();
        }
        CleanUpFailedJob();
    } else if (code != kJobCompleted || result != 0) {
        CleanUpFailedJob();
        // The engine state is already kNone here, so the host takes over with nothing left of the
        // failed load.
        QuillViewReturnToHost();
    } else if (DownloadOnly()) {
        // No engine page exists in this mode; the connection dialog opens directly, and its result
        // handler starts the download session.
        qv->dialogKind = DialogKind::kConnectByEngine;
        QuillViewOpenConnectDialog(0);
    } else {
        int connection = 0;
        // Marked offline only if the query itself succeeded and reported state 0. A failed query
        // counts as online, so a later connection failure will not close the viewer by mistake.
        qv->startOffline = qorNetApctlGetState(&connection) == 0 && connection == 0 ? 1 : 0;
        qv->engineState = EngineState::kPageUp;
        PageOpenByName(qv->plugin, "page_quillview", 1, 0);
        PageActivateByName(qv->plugin, "page_quillview");
        QuillViewNotifyHost(0);
        QuillViewSystemState(0, 0, 0, 0);
        // Relies on the numeric order of the lock states: those below kUnlocked are not settled
        // yet. Drawing then stays off, the saved system state is put back and no address is
        // opened.
        if (qv->lockState < LockState::kUnlocked) {
            qv->engineDrawing = 0;
            QuillViewSystemState(0, qv->systemSaved1 != 0, qv->systemSaved2 != 0, qv->systemByte);
        } else {
            OpenFirstPage();
        }
    }
    qorPowerUnlock(0);
    qorHuxPadUnlock();
    ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kEngine);
    qorTzoCommonGuiHideBusy();
}

void* Aligned(size_t alignment, size_t size) { return qorHuxMemalign(alignment, size); }

// Expects a block that was just zeroed, since it leaves alone the fields for which 0 is right.
void FillParams(EngineCallbackTable* block, Plugin* plugin) {
    block->language = plugin->m_framework->Language();
    block->enterButton = qorHuxPadGetEnterButton() == 1 ? 1 : 0;
    block->threadPriority = kEngineThreadPriority;
    block->threadPrioritySpan = kEngineThreadPrioritySpan;
    int uiLevel = QuillViewParamInt("ui_level");
    int numTab = QuillViewParamInt("num_tab");
    // A missing or zero tab count becomes 3, so a single tab has to be asked for explicitly.
    if (numTab == 0) numTab = kDefaultNumTab;
    // The host's array is copied whole and must be at least as long as the block's own. Without
    // it, words 0 and 3 get defaults and the others stay 0.
    if (const auto* config = AddressParam<const int32_t>("temp_config")) {
        std::memcpy(block->tempConfig, config, sizeof block->tempConfig);
    } else {
        block->tempConfig[0] = 3;
        block->tempConfig[3] = 1;
    }
    // The start page overrides the host's values, which is why this follows the copy above and
    // precedes the single-tab test below.
    if (qv->startAction == StartAction::kStartPage) {
        uiLevel = 2;
        block->tempConfig[3] = 1;
        block->tempConfig[4] = 0;
    }
    uint32_t flags = qorTzoBridgeQueryModel() != 0 ? kFlagsLaterModel : kFlagsDefault;
    // The host's bits are masked first; the flash, sound and EAP flags below depend on the system
    // settings alone.
    flags |= static_cast<uint32_t>(QuillViewParamInt("flag")) & kFlagParamMask;
    if (ReadFlagKey("/CONFIG/BROWSER", "flash_activated") != 0) flags |= kFlagFlash;
    if (ReadFlagKey("/CONFIG/SYSTEM/SOUND", "operation_sound_mode") != 0) flags |= kFlagSound;
    if (ReadFlagKey("/CONFIG/NETWORK/INFRASTRUCTURE", "eap_md5") != 0) flags |= kFlagEapMd5;
    // Needs both values after their defaults and overrides: level 2 with one tab sets it, level 2
    // with the default of 3 tabs does not.
    if (uiLevel == 2 && numTab == 1) flags |= kFlagSingleTab;
    block->uiLevel = uiLevel;
    block->numTab = numTab;
    block->flags = flags;
}

}  // namespace

// Covers languages 0 to 11, in the order of the table; others give null and the caller falls back
// to another page.
const char* QuillViewStartPage(int language) {
    constexpr int count = static_cast<int>(sizeof kStartPages / sizeof kStartPages[0]);
    return language >= 0 && language < count ? kStartPages[language] : nullptr;
}

// Links are numbered from 2, so link 2 is entry 0 and link 4 is entry 2; other numbers give null.
const char* QuillViewFixedLink(int link) { return link >= 2 && link <= 4 ? kFixedLinks[link - 2] : nullptr; }

// Loads and starts the modules the mask picks, skipping those already loaded, and stops at the
// first that cannot be loaded. Earlier ones stay loaded, so the caller has to unload them on
// failure.
int QuillViewLoadModules(int mask) {
    for (int i = 0; i < kEngineModuleCount; ++i) {
        const EngineModule& row = kEngineModules[i];
        if (qv->moduleIds[i] > 0 || !Meets(row.mask, mask)) continue;
        // The shared partition is used if both the row and the request carry the fetch bit. For
        // libfetch (3), a request of 7 gives partition 5, and a request of 1 gives partition 2.
        const int partition = (row.mask & mask & kMaskFetch) != 0 ? kPartitionShared : kPartitionDefault;
        const ModuleService::LoadOption option = {kOptionSize, partition, partition, 0, 0, 1, {0, 0}};
        const int id = qorUtility_privateLoadModule(row.name, &option);
        // Stored before the check, so a failed load leaves 0 in the slot instead of an error code.
        qv->moduleIds[i] = id > 0 ? id : 0;
        // An id of 0 is turned into an error, because the callers read 0 as success.
        if (id <= 0) return id != 0 ? id : HostError::kNotFound;
        int status = 0;
        ModuleService::StartModule(id, 0, nullptr, &status, &kStartOption);
    }
    return 0;
}

void QuillViewUnloadModules(int mask) {
    for (int i = 0; i < kEngineModuleCount; ++i) {
        if (qv->moduleIds[i] <= 0 || !Meets(kEngineModules[i].mask, mask)) continue;
        int status = 0;
        // The module is stopped before it is unloaded, and its slot is then zeroed so it can be
        // loaded again.
        ModuleService::StopModule(qv->moduleIds[i], 0, nullptr, &status, &kStartOption);
        qorUtility_privateUnloadModule(qv->moduleIds[i]);
        qv->moduleIds[i] = 0;
    }
}

// Starts loading in the background. The state, busy display, pad lock and cleared prepare bit must
// all be in place before the job is posted, since EngineReady undoes them on completion.
void QuillViewLoadEngine() {
    qv->engineState = EngineState::kLoading;
    qorTzoCommonGuiShowBusy();
    qorHuxPadLock();
    ThreadService::ClearEventFlag(qv->prepareUnloadFlag, ~PrepareUnload::kEngine);
    // Launch mode 0 gives the default action, and modes 2 and 3 are actions themselves. Any other
    // mode leaves the choice to the host's "action" parameter.
    if (qv->launchMode == 0) qv->startAction = StartAction::kDefault;
    else if (qv->launchMode == 2 || qv->launchMode == 3) qv->startAction = qv->launchMode;
    else qv->startAction = QuillViewParamInt("action");
    qv->engineJob = qorHuxPostJob(0, EngineJob, nullptr, -1, -1, EngineReady);
    // Nothing was queued: complete as a failed job would.
    if (qv->engineJob == nullptr) EngineReady(kJobCancelledQueued, nullptr, nullptr, -1);
}

// Builds the engine's start block and starts the engine with it. The block is reused between runs
// and zeroed each time. On failure the memory taken so far stays in qv, for CleanUpFailedJob to
// free.
int QuillViewFillStartBlock() {
    if (qv->startBlock == nullptr) qv->startBlock = new EngineCallbackTable;
    EngineCallbackTable* block = qv->startBlock;
    if (block == nullptr) return static_cast<int>(kStartBlockFailed);
    std::memset(block, 0, sizeof *block);
    block->size = sizeof *block;
    QuillViewWriteCallbackTable(block);
    void* callerBlock = nullptr;
    uint32_t callerSize = 0;
    // The shell's memory is optional: without it the block's address and size stay 0.
    // shellBlockHeld records that it has to be returned later.
    if (tzoReserveCallerMemory(kCaller, &callerBlock, &callerSize) == 0) {
        block->callerBlock = callerBlock;
        block->callerBlockSize = callerSize;
        qv->shellBlockHeld = 1;
    }
    block->screenWidth = kEngineScreenWidth;
    block->screenHeight = qorTzoBridgeQueryDisplay() > 0 ? kEngineScreenHeightTall : kEngineScreenHeight;
    block->pixelFormat = kEnginePixelFormat8888;
    block->frameBufferSize = static_cast<uint32_t>(block->screenHeight) * kEngineFrameStride;
    for (int i = 0; i < 2; ++i) {
        // qv owns these buffers and the block holds copies of the addresses, so
        // QuillViewFreeEngineMemory clears both.
        qv->frameBuffers[i] = Aligned(kFrameBufferAlign, block->frameBufferSize);
        block->frameBuffers[i] = qv->frameBuffers[i];
    }
    qv->workArea = Aligned(kWorkAreaAlign, kEngineWorkAreaSize);
    block->workArea = qv->workArea;
    block->workAreaSize = kEngineWorkAreaSize;
    if (qv->frameBuffers[0] == nullptr || qv->frameBuffers[1] == nullptr || qv->workArea == nullptr)
        return static_cast<int>(kStartBlockFailed);
    // Extra buffers are for the top menu host. They may be missing: a failed allocation is entered
    // with size 0 and does not stop the start.
    if (qv->hostKind == kHostKindTopMenu) {
        for (int i = 0; i < kFourBufferCount; ++i) {
            qv->fourBuffers[i] = Aligned(kExtraBufferAlign, kEngineExtraBufferSize);
            block->extraBuffers[i] = {qv->fourBuffers[i], qv->fourBuffers[i] != nullptr ? kEngineExtraBufferSize : 0};
        }
    }
    Plugin* plugin = qv->plugin;
    FillParams(block, plugin);
    const int autoDisconnect = QuillViewParamInt("auto_disconnect");
    // Values outside 0 to 2 fall back to 0.
    block->autoDisconnect = autoDisconnect >= 0 && autoDisconnect <= 2 ? autoDisconnect : 0;
    // Kept in qv because the headers are built from its character pointer; the same goes for the
    // last address and the authentication name below.
    qv->appHeader = QuillViewParamText("http_app_header");
    block->requestHeaders = static_cast<const EngineHeaderRow*>(QuillViewBuildHeaders(
        qv->hostKind != kHostKindTopMenu ? 1 : 0, qv->appHeader.Length() > 0 ? qv->appHeader.CStr() : nullptr));
    const String8 initialUrl = QuillViewParamText("initial_url");
    // An address remembered earlier survives when the host gives none. The target is replaced
    // together with the address, so the two stay a pair.
    if (initialUrl.Length() > 0) {
        qv->rememberedUrl = initialUrl;
        qv->rememberedTarget = QuillViewParamText("initial_target");
    }
    qv->lastUrl = QuillViewParamText("last_url");
    block->lastUrl = qv->lastUrl.Length() > 0 ? qv->lastUrl.CStr() : nullptr;
    block->contentResult = QuillViewParamInt("content_result");
    block->numAuthInfo = QuillViewParamInt("num_auth_info");
    block->authInfo = AddressParam<void>("auth_info");
    qv->authName = QuillViewParamText("auth_name");
    block->authName = qv->authName.Length() > 0 ? qv->authName.CStr() : kDefaultAuthName;
    // Built-in natives and the host's methods are registered before the table is fetched, so the
    // table given to the engine covers both.
    QuillViewRegisterBuiltinNatives(qv->hostKind != kHostKindTopMenu ? 1 : 0);
    QuillViewRegisterMethodRows(AddressParam<const void>("method"), QuillViewParamInt("num_method"));
    void* table = nullptr;
    int count = 0;
    if (QuillViewGetNativeTable(&table, &count) == 0) {
        block->nativeCount = count;
        block->nativeTable = table;
    }
    QuillViewSetHookRecords(plugin->GetParam("plugin_callback").GetInt(), plugin->GetParam("method_callback").GetInt());
    int region = 1;
    // Region 1 is used when the lookup fails.
    block->regionIndex = QuillViewRegionIndex(&region) == 0 ? region : 1;
    const String8 finMessage = QuillViewParamText("msg_browser_fin");
    if (finMessage.Length() > 0) QuillViewSetExitMessage(0, finMessage.CStr());
    qv->hostKeyMask = 0;
    qv->engineDrawing = 1;
    const int result = qorQVUIStart(block);
    // The result also goes back through the job, so EngineReady runs the clean-up.
    if (result != 0) qv->engineState = EngineState::kNone;
    return result;
}

// Opens a page in an engine that is already running, bringing the viewer forward and withdrawing a
// close request first. Modes 2, 3 and 5 open fixed links, and mode 0 opens the home page or the
// remembered address. Other modes stop after bringing the page up.
void QuillViewOpenLaunchPage(int mode) {
    PageActivateByName(qv->plugin, "page_quillview");
    QuillViewNotifyHost(0);
    QuillViewSystemState(0, 0, 0, 0);
    QuillViewEngineCloseRequest(0);
    const char* link = nullptr;
    if (mode == 2 || mode == 3 || mode == 5) {
        // The mode is used up here; -1 matches no branch, so a second call does not open the page
        // again.
        qv->launchMode = -1;
        link = QuillViewFixedLink(mode == 5 ? 4 : mode);
    } else if (mode == 0) {
        qv->launchMode = -1;
        bool opened = false;
        // With the default start action the configured home page is not looked up, and the
        // remembered address is used instead.
        if (qv->startAction != StartAction::kDefault) {
            // The key may fill the buffer: the byte after it stays the terminator.
            std::memset(qv->urlBuffer, 0, sizeof qv->urlBuffer);
            // A failed read may have left part of a value behind, so the buffer is made empty
            // again.
            if (QuillViewReadKey("/CONFIG/BROWSER", "home_uri", qv->urlBuffer, kUrlBufferSize) != 0)
                qv->urlBuffer[0] = 0;
            qv->urlBuffer[kUrlBufferSize] = 0;
            if (qv->urlBuffer[0] != 0) {
                qorQVUIOpenUrl(qv->urlBuffer, nullptr, 0);
                opened = true;
            }
        }
        if (!opened && qv->rememberedUrl.Length() > 0)
            qorQVUIOpenUrl(qv->rememberedUrl.CStr(),
                           qv->rememberedTarget.Length() > 0 ? qv->rememberedTarget.CStr() : nullptr, 0);
        QuillViewQueryHostToken();
        qv->startAction = StartAction::kDefault;
        return;
    } else {
        return;
    }
    // The link cannot be null here, since modes 2, 3 and 5 map to links 2, 3 and 4.
    qorQVUIOpenUrl(link, nullptr, 0);
    QuillViewQueryHostToken();
    // Kept so that QuillViewConnectResult later treats this session as a fixed-link start.
    qv->startAction = mode;
}

void QuillViewSetNetwork(int on) {
    qorQVUISetNetwork(on);
    if (on == 0) qv->networkOff = 1;
}

void QuillViewEngineStop() {
    // Set while the engine shuts down, so code that requires the page or a dialog to be up holds
    // back. Callers that want another final state set it after this call.
    qv->engineState = EngineState::kEngineStopping;
    qorQVUIStop();
    qv->engineState = EngineState::kNone;
}

void QuillViewShellClientBusy(int busy) {
    if (qv->shellClient > 0) tzoSetClientBusy(qv->shellClient, busy);
}

// Frees the engine for the video hand-over but keeps the cookie storage open; QuillViewStopEngine
// saves it later. A second call returns at once, and with the engine below kPageUp only the memory
// is freed.
void QuillViewReleaseEngine() {
    const int state = qv->engineState;
    if (state == EngineState::kReleased) return;
    // No engine was started in this mode, so there is nothing to stop or unload.
    if (DownloadOnly()) {
        qv->engineState = EngineState::kReleased;
    } else if (state >= EngineState::kPageUp) {
        // The order matters: network off, engine stopped, modules unloaded, and the memory the
        // engine works in freed last.
        QuillViewSetNetwork(0);
        QuillViewEngineStop();
        qv->engineState = EngineState::kReleased;
        QuillViewUnloadModules(kMaskAll);
    }
    QuillViewFreeEngineMemory();
}

// Final shutdown. After a release, or in download-only mode, only the cookies and the shell client
// are left to settle; otherwise the whole engine goes down too.
void QuillViewStopEngine() {
    const int state = qv->engineState;
    if (state == EngineState::kReleased || DownloadOnly()) {
        QuillViewSaveCookies();
        QuillViewShellClientBusy(0);
        qv->engineState = EngineState::kNone;
    } else if (state >= EngineState::kPageUp) {
        QuillViewSetNetwork(0);
        // Saved after the network is off and before the engine and its modules go away.
        QuillViewSaveCookies();
        QuillViewEngineStop();
        QuillViewUnloadModules(kMaskAll);
        QuillViewShellClientBusy(0);
    }
    QuillViewFreeEngineMemory();
}

// To be called once the engine has stopped, since these are the buffers it draws and works in. The
// start block itself stays allocated for the next start, with its copies of the addresses cleared.
void QuillViewFreeEngineMemory() {
    for (int i = 1; i >= 0; --i) {
        qorHuxFree(qv->frameBuffers[i]);
        qv->frameBuffers[i] = nullptr;
    }
    for (void*& buffer : qv->fourBuffers) {
        qorHuxFree(buffer);
        buffer = nullptr;
    }
    qorHuxFree(qv->workArea);
    qv->workArea = nullptr;
    if (qv->startBlock != nullptr) {
        for (EngineBuffer& buffer : qv->startBlock->extraBuffers) buffer = {nullptr, 0};
        qv->startBlock->frameBuffers[0] = qv->startBlock->frameBuffers[1] = nullptr;
        qv->startBlock->workArea = nullptr;
    }
    // The flag makes sure the shell's memory is returned once, and only if it was really reserved.
    if (qv->shellBlockHeld != 0) {
        tzoReturnCallerMemory(kCaller);
        qv->shellBlockHeld = 0;
        if (qv->startBlock != nullptr) {
            qv->startBlock->callerBlock = nullptr;
            qv->startBlock->callerBlockSize = 0;
        }
    }
}

// Opens the cookie storage, loads its module if it is not held yet and reads the cookies. A module
// that fails to load is not fatal by itself: the handle is dropped and the load call's result
// decides.
int QuillViewLoadCookies() {
    QuillViewCookieStorage(1);
    if (qv->cookieModule == nullptr) {
        qv->cookieModule = new QorHuxModuleHandle(nullptr);
        if (qv->cookieModule != nullptr &&
            qorHuxLoadModule(qv->cookieModule, kCookieModule, 0, 0, 0, nullptr) < 0) {
            delete qv->cookieModule;
            qv->cookieModule = nullptr;
        }
    }
    return qorHttpLoadSystemCookie();
}

int QuillViewSaveCookies() {
    // The save comes first, while the storage module is still loaded; module and storage are then
    // closed whatever the result.
    const int result = qorHttpSaveSystemCookie();
    if (qv->cookieModule != nullptr) {
        qorHuxUnloadModule(qv->cookieModule);
        delete qv->cookieModule;
        qv->cookieModule = nullptr;
    }
    QuillViewCookieStorage(0);
    return result;
}

// Adds up the shell's block and the extra buffers that exist; frame buffers and work area are not
// included. It gives 0 unless the state lies between kPageUp and kLeaving, which relies on the
// order of those values.
uint32_t QuillViewGetTotalEngineMemory() {
    const int state = qv->engineState;
    if (state < EngineState::kPageUp || state > EngineState::kLeaving || qv->startBlock == nullptr) return 0;
    uint32_t total = qv->startBlock->callerBlockSize;
    for (const EngineBuffer& buffer : qv->startBlock->extraBuffers)
        if (buffer.address != nullptr) total += buffer.size;
    return total;
}

// The return value says whether the arguments were usable; the engine's own answer is delivered
// through out.
uint32_t QuillViewQueryEngine(intptr_t* out, intptr_t query, intptr_t a, intptr_t b, intptr_t c) {
    if (out == nullptr || query == 0) return kErrorBadArgument;
    *out = qorQVUIQuery(static_cast<int>(query), a, b, c);
    return 0;
}
