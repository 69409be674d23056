// The HTML viewer's module-wide state and the functions its files share. The viewer is one
// plug-in module: everything here lives from the module's start entry to its stop entry.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hux/Handler.h"
#include "hux/Module.h"
#include "hux/String.h"
#include "hux/Thread.h"
#include "quillview/QuillViewHelper.h"

class Plugin;
class PhScene;
struct EngineCallbackTable;
struct QorHuxJob;
class QorQuillViewThread;

// Engine states.
namespace EngineState {
constexpr int kNone = 0;
constexpr int kLoading = 1;
constexpr int kPageUp = 2;
constexpr int kDialogLoading = 3;
constexpr int kDialogShown = 4;
constexpr int kStopping = 5;
constexpr int kLeaving = 6;
constexpr int kEngineStopping = 8;
constexpr int kReleased = 9;
}  // namespace EngineState

// Dialog kinds.
namespace DialogKind {
constexpr int kKeyboard = 1;
constexpr int kConnectByEngine = 2;
constexpr int kConnect = 3;
constexpr int kAuth = 5;
constexpr int kMessage = 6;
constexpr int kConnectByHost = 7;
}  // namespace DialogKind

// Lock states.
namespace LockState {
constexpr int kDialogLoading = 0;
constexpr int kDialogShown = 1;
constexpr int kLocked = 2;
constexpr int kUnlocked = 3;
constexpr int kNoLock = 4;
}  // namespace LockState

// Prompt states.
namespace PromptState {
constexpr int kShown = 0;
constexpr int kClosed = 1;
constexpr int kGoOn = 2;
constexpr int kNoPrompt = 3;
}  // namespace PromptState

// Requests to the control thread.
namespace Request {
constexpr uint32_t kExit = 1;
constexpr uint32_t kStop = 2;
constexpr uint32_t kSuspend = 4;
constexpr uint32_t kUnload = 8;
}  // namespace Request

// Bits of the prepare-unload flag: set while no load of that kind is in flight.
namespace PrepareUnload {
constexpr uint32_t kVideo = 0x01;
constexpr uint32_t kConnect = 0x02;
constexpr uint32_t kKeyboard = 0x04;
constexpr uint32_t kAuth = 0x08;
constexpr uint32_t kEngine = 0x10;
constexpr uint32_t kHelper = 0x20;
constexpr uint32_t kAll = 0x3f;
}  // namespace PrepareUnload

// Busy codes handed to QuillViewBusyEnter and QuillViewBusyLeave.
namespace BusyCode {
constexpr uint32_t kMessage = 0x80000001;
constexpr uint32_t kKeyboard = 0x80000002;
constexpr uint32_t kConnect = 0x80000003;
constexpr uint32_t kHelper = 0x80000004;
constexpr uint32_t kAuth = 0x80000005;
}  // namespace BusyCode

// Start actions.
namespace StartAction {
constexpr int kDefault = 0;
constexpr int kStartPage = 1;
constexpr int kDownloadOnly = 4;
}  // namespace StartAction

constexpr int kHostKindTopMenu = 0;
constexpr int kHostKindBrenlow = 1;
constexpr int kHostKindOther = 2;

constexpr uint32_t kSuspendFlagFree = 1;  // no video plug-in is taking over
constexpr size_t kUrlBufferSize = 512;
constexpr int kEngineModuleCount = 7;
constexpr int kFourBufferCount = 4;

// Answers to sibling plug-ins.
constexpr uint32_t kErrorBadArgument = 0x80108e01;
constexpr uint32_t kErrorWrongState = 0x80108e02;
constexpr uint32_t kErrorRefused = 0x80108e03;

template <class Function>
struct CallbackPair {
    Function function = nullptr;
    void* argument = nullptr;
};

using ReturnCallback = void (*)(int result, void* argument);
using CloseCallback = void (*)(int value, void* argument);
using KeyCallback = void (*)(int key, int pressed, int repeat, void* argument);
using CursorCallback = int (*)(int x, int y, void* argument);
using BusyCallback = void (*)(int kind, int count, void* argument);
using ConnectResultFunction = void (*)(int result, void* argument);
using ExitCompletion = int (*)(int value);

struct QuillViewState {
    // Life cycle and host.
    Plugin* plugin = nullptr;
    int hostKind = kHostKindOther;
    int exitSemaphore = 0;
    int suspendFlag = 0;
    int prepareUnloadFlag = 0;
    int powerCallback = 0;
    int shellClient = 0;
    QorQuillViewThread* thread = nullptr;
    CallbackPair<CloseCallback> closeCallback;
    CallbackPair<ReturnCallback> returnCallback;
    CallbackPair<KeyCallback> keyCallback;
    CallbackPair<CursorCallback> cursorCallback;
    CallbackPair<BusyCallback> busyCallback;
    ExitCompletion exitCompletion = nullptr;
    String8 rememberedUrl;
    String8 rememberedTarget;
    String16 exitMessage;
    String16 savedShellSettings[2];
    int launchMode = -1;
    uint8_t startOffline = 1;

    // Pages and input.
    int32_t outputPair[2] = {0, 0};
    uint8_t startHeld = 0;
    uint32_t hostKeyMask = 0;
    int heldEngineKey = 0;
    int busyCount = 0;
    int analogBits = 0;
    std::atomic<uint8_t> powerPending{0};  // set by the power callback's thread
    int lockResult = 0;
    int lockState = LockState::kDialogLoading;
    int promptState = PromptState::kShown;
    int startAction = StartAction::kDefault;

    // Engine.
    std::atomic<int> engineState{EngineState::kNone};  // read by the control thread
    int dialogKind = 0;
    uint8_t engineInput = 1;
    uint8_t networkOff = 1;
    uint8_t engineDrawing = 0;
    int lastEngineMessage = 0;
    char urlBuffer[kUrlBufferSize + 1] = {};
    int moduleIds[kEngineModuleCount] = {};
    EngineCallbackTable* startBlock = nullptr;
    void* frameBuffers[2] = {nullptr, nullptr};
    void* workArea = nullptr;
    void* fourBuffers[kFourBufferCount] = {};
    uint8_t shellBlockHeld = 0;
    QorHuxModuleHandle* cookieModule = nullptr;
    String8 appHeader;
    String8 authName;
    String8 lastUrl;
    std::atomic<QorHuxJob*> engineJob{nullptr};  // until reported; exit waits on another thread

    // Sub-dialogs.
    int messageHandle = 0;
    uint8_t leaving = 0;

    // Host coordination.
    int hostToken = 0;
    uint8_t returned = 0;
    uint8_t hostLevelLowered = 0;
    int systemSaved1 = 1;
    int systemSaved2 = 1;
    uint8_t systemMode = 1;
    uint8_t systemSavePending = 1;
    uint8_t systemByte = 0;
    uint8_t suspended = 0;
};

// The one instance, made by the module's start entry and deleted by its stop entry.
extern QuillViewState* qv;

inline bool EngineUp(int state) { return state >= EngineState::kPageUp && state <= EngineState::kStopping; }
inline bool DownloadOnly() { return qv->startAction == StartAction::kDownloadOnly; }

// The control thread.
class QorQuillViewThread : public QorHuxThread {
public:
    QorQuillViewThread();
    ~QorQuillViewThread() override;
    void Post(uint32_t bits);
    void SetHold(uint8_t value);
    // Takes the request word (clearing it) and reads hold; under the mutex.
    uint32_t Requests();
    void ClearRequests();
    uint8_t Hold();
    // How often the thread woke from its wait; a test's witness that it does not spin.
    uint32_t Wakeups() const { return m_wakeups.load(); }
    // Ends the thread and joins it; a hand-over it already made is still served. Idempotent.
    void End();
    bool Quitting();
    bool Cancelled() const { return m_cancelled.load(); }
    // Called on the thread right before it hands its work to the main thread; tests hold it here.
    static void SetHandOverHook(void (*hook)(QorQuillViewThread* thread));

protected:
    void Run() override;

private:
    void Lock();
    void Unlock();

    uint32_t m_requests = 0;
    uint8_t m_quit = 0;
    uint8_t m_hold = 0;
    // Set by the destructor: the module's state may be gone, a hand-over still in flight does nothing.
    std::atomic<bool> m_cancelled{false};
    int m_mutex;
    QorHuxCond* m_condition = nullptr;
    std::atomic<uint32_t> m_wakeups{0};
};

// Module and plug-in interface.
void QuillViewOnCreate(Plugin* plugin);
void QuillViewOnStart(Plugin* plugin);
void QuillViewOnStop(Plugin* plugin);
void QuillViewOnExit(Plugin* plugin);
int QuillViewLaunch(int mode);
void* QuillViewSetReturnCallback(ReturnCallback function, void* argument);
int QuillViewOpenUrl(const char* url, const char* target, int flags);
int QuillViewRequestExit(ExitCompletion function);
void* QuillViewSetCloseCallback(CloseCallback function, void* argument);
void* QuillViewSetKeyCallback(KeyCallback function, void* argument);
void* QuillViewSetCursorCallback(CursorCallback function, void* argument);
uint32_t QuillViewRequestConnectDialog(int mode, ConnectResultFunction function, void* argument);
void* QuillViewSetBusyCallback(BusyCallback function, void* argument);
int QuillViewSetExitMessage(uintptr_t ignored, const char* text);
uint32_t QuillViewGetTotalEngineMemory();
uint32_t QuillViewQueryEngine(intptr_t* out, intptr_t query, intptr_t a, intptr_t b, intptr_t c);
void QuillViewVideoDone(int flag);
void QuillViewPostRequest(uint32_t bits);
void QuillViewSetHold(uint8_t value);
int QuillViewProcessRequests(void* thread);
// The loaded plug-in of that name with its interface of version 1, or null.
const void* QuillViewFindInterface(const char* name, Plugin** plugin = nullptr);

// Pages, input and start-up.
int OnInitQuillView(PhHandler* widget, PhEvent* event, void* user);
int OnActivateQuillView(PhHandler* widget, PhEvent* event, void* user);
int OnInitDialog(PhHandler* widget, PhEvent* event, void* user);
void QuillViewMapKey(int key, int pressed, int repeat);
void QuillViewEngineKey(int code, int pressed, int repeat);
void QuillViewReleaseKey();
int QuillViewCursor(int x, int y);
void QuillViewBusyEnter(uint32_t code);
void QuillViewBusyLeave(uint32_t code);
void QuillViewSetAnalog(int bits, int pageInput);
int QuillViewOnPower(int ignored, int flags, void* argument);
void QuillViewStartFromParams(Plugin* plugin);
void QuillViewLockCheck();
void QuillViewHttpLog(const void* block, uint32_t size, int flag);
// The two shell settings of the common GUI, exchanged for a text; the replaced one is kept.
void QuillViewExchangeShellSetting(int which, const char16_t* text, String16* replaced);
int QuillViewParamInt(const char* name);
String8 QuillViewParamText(const char* name);
// Reads one registry key; 0 or the registry's error.
int QuillViewReadKey(const char* category, const char* key, void* buffer, uint32_t size);

// Engine.
int QuillViewLoadModules(int mask);
void QuillViewUnloadModules(int mask);
void QuillViewLoadEngine();
int QuillViewFillStartBlock();
void QuillViewOpenLaunchPage(int mode);
void QuillViewReleaseEngine();
void QuillViewStopEngine();
void QuillViewFreeEngineMemory();
int QuillViewLoadCookies();
int QuillViewSaveCookies();
void QuillViewSetNetwork(int on);
void QuillViewEngineStop();
void QuillViewShellClientBusy(int busy);
// Start pages by language and the fixed links 2-4 (local file addresses).
const char* QuillViewStartPage(int language);
const char* QuillViewFixedLink(int link);
void QuillViewSetPageFolder(const char* folder);

// String helpers.
int QuillViewCharClass(int c);
int QuillViewToUpper(unsigned c);
int QuillViewToLower(unsigned c);
int QuillViewDigitValue(int c);
char* QuillViewStrCopyN(char* destination, const char* source, size_t limit);
char* QuillViewStrAppendN(char* destination, const char* source, size_t limit);
int QuillViewStrCompare(const char* a, const char* b);
int QuillViewStrCompareN(const char* a, const char* b, size_t limit);
size_t QuillViewStrLength(const char* text);
void* QuillViewMemSet(void* buffer, int byte, size_t count);
const char* QuillViewStrFind(const char* text, const char* pattern);
long QuillViewStrToLong(const char* text, const char** end, int base);
const char* QuillViewVersionText();

// Helper sessions and the helper table (Helpers.cpp).
void QuillViewHelperSetUp(Plugin* plugin);
void QuillViewHelperShutDown();
void QuillViewHelperEmptyTable();
void QuillViewFreeHelperArgs();
int QuillViewHelperArgsHeld();
const char* QuillViewHelperFirstArg();
void QuillViewSetAccepting(int value);
void QuillViewWaitSessionIdle();
void QuillViewStartDownloadSession();

// Page-callable natives (Natives.cpp).
int QuillViewRegisterBuiltinNatives(int hostFlag);
int QuillViewRegisterMethodRows(const void* rows, int count);
int QuillViewGetNativeTable(void** table, int* count);
void QuillViewSetHookRecords(intptr_t pluginCallback, intptr_t methodCallback);

// Sub-dialogs and messages (Dialogs.cpp).
int QuillViewShowMessage(int code);
void QuillViewCloseKeyboard();
void QuillViewCloseConnectDialog();
void QuillViewCloseAuthDialog();
void QuillViewCloseMessage();
void QuillViewCloseDialogOfKind(int kind);
void QuillViewReactivateDialog();
int QuillViewKeyboardDone();
int QuillViewKeyboardResult();
void QuillViewDialogResult(int kind, int value);
int QuillViewOpenConnectDialog(int mode);
// The connection dialog's force word for a request mode (0 never, 1 once after the network was
// switched off, which it consumes, 2 always); -1 for another mode.
int QuillViewConnectForce(int mode);
int QuillViewVideoCheck();
int QuillViewExitViewer();
int QuillViewStopViewer();

// Engine callbacks, settings and headers (EngineCallbacks.cpp).
void QuillViewWriteCallbackTable(EngineCallbackTable* block);
const void* QuillViewBuildHeaders(int hostFlag, const char* appHeader);
int QuillViewRegionIndex(int* out);
int QuillViewEngineCloseRequest(int kind);

// Host coordination and suspend (Host.cpp).
int QuillViewReturnToHost();
void QuillViewResumeHost(int mode);
void QuillViewQueryHostToken();
void QuillViewNotifyHost(int flag);
void QuillViewLowerHostLevel();
void QuillViewRestoreHostLevel();
void QuillViewSystemState(int mode, int a, int b, int c);
void QuillViewRestoreSystemState();
uint8_t QuillViewReadSystemByte();
void QuillViewSystemOption(int on);
void QuillViewCookieStorage(int on);
void QuillViewOnSuspend();
void QuillViewOnResume();
