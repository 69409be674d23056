// What the viewer's services use of the viewer's core: its state words and the core operations
// they call.
#pragma once
#include <cstdint>

#include "hux/String.h"

// Declares what the services share with the core: plain state words read and written through
// getters and setters, and the operations that act on them. The engine state carries the dialogs:
// a request needs kEnginePageUp, loading moves it to kEngineDialogLoading, the loaded plug-in to
// kEngineDialogShown, and the routed result back to kEnginePageUp. The setters take any value
// without a check, so callers test the state before they change it.
class Plugin;

// Engine states, dialog kinds, lock and prompt states, start actions.
enum : int {
    // The order matters: QuillViewMessageResult tests the range kEnginePageUp to kEngineLeaving (2
    // to 6). The functions that open a dialog also return these values, so 2 from them means that
    // nothing was opened.
    kEngineNone = 0, kEngineLoading = 1, kEnginePageUp = 2, kEngineDialogLoading = 3, kEngineDialogShown = 4,
    kEngineStopping = 5, kEngineLeaving = 6, kEngineStoppingCall = 8, kEngineReleased = 9,
};
enum : int {
    // Kinds 2, 3 and 7 are one and the same connection dialog; the kind decides where its result
    // goes, with 7 going to the host's callback and the others to the engine.
    kDialogKeyboard = 1, kDialogConnectEngine = 2, kDialogConnect = 3, kDialogAuth = 5, kDialogMessage = 6,
    kDialogConnectHost = 7,
};
// Compared by order as well: a value below kLockUnlocked counts as locked, while kLockUnlocked and
// kLockNone both let dialogs open.
enum : int { kLockLoading = 0, kLockShown = 1, kLocked = 2, kLockUnlocked = 3, kLockNone = 4 };
enum : int { kPromptShown = 0, kPromptLeaving = 1, kPromptGoOn = 2, kPromptNone = 3 };
constexpr int kStartActionDownloadOnly = 4;
constexpr uint32_t kRequestExit = 1, kRequestStop = 2, kRequestSuspend = 4, kRequestUnload = 8;
// One bit per sub-plug-in: cleared before its load starts and set again by its loaded callback.
constexpr uint32_t kPrepareVideo = 0x01, kPrepareConnect = 0x02, kPrepareKeyboard = 0x04, kPrepareAuth = 0x08,
                   kPrepareEngine = 0x10, kPrepareHelper = 0x20;
constexpr uint32_t kBusyMessage = 0x80000001u, kBusyKeyboard = 0x80000002u, kBusyConnect = 0x80000003u,
                   kBusyHelper = 0x80000004u, kBusyLock = 0x80000005u;
constexpr uint32_t kEngineModulesAll = 7, kEngineModulesFetch = 2;
constexpr int kUrlBufferSize = 512;

// The function is kept untyped and cast to its real signature at the call; a null function means
// that no callback is registered.
struct QuillViewPair {
    void* function;
    uintptr_t argument;
};

// Core state.
Plugin* QuillViewPlugin();
int QuillViewHostKind();
int QuillViewEngineState();
void QuillViewSetEngineState(int state);
int QuillViewDialogKind();
void QuillViewSetDialogKind(int kind);
void QuillViewSetEngineInput(int on);
int QuillViewNetworkOff();
void QuillViewSetNetworkOff(int off);
int QuillViewLastEngineMessage();
void QuillViewSetLastEngineMessage(int code);
int QuillViewStartAction();
int QuillViewLaunchMode();
int QuillViewLockState();
void QuillViewSetLockState(int state);
int QuillViewLockResult();
int QuillViewPromptState();
void QuillViewSetPromptState(int state);
int QuillViewStartOffline();
void QuillViewSetStartOffline(int value);
void QuillViewSetEngineDrawing(int on);
int QuillViewPowerPending();
char* QuillViewUrlBuffer();  // kUrlBufferSize bytes
const String8& QuillViewRememberedUrl();
const String16& QuillViewExitMessage();
int QuillViewSuspendFlag();
int QuillViewPrepareUnloadFlag();
int QuillViewExitSemaphore();
int QuillViewShellClient();
QuillViewPair& QuillViewCloseCallback();
QuillViewPair& QuillViewReturnCallback();
// Returns a function pointer, so calling the completion takes a second pair of parentheses after a
// null check.
int (*QuillViewExitCompletion())(int);
inline bool QuillViewDownloadOnly() { return QuillViewStartAction() == kStartActionDownloadOnly; }

// Core operations.
void QuillViewPostRequest(uint32_t bits);
void QuillViewBusyEnter(uint32_t code);
void QuillViewBusyLeave(uint32_t code);
void QuillViewSetAnalog(int bits, int pageInput);
void QuillViewLockCheck();
void QuillViewLoadEngine();
void QuillViewOpenLaunchPage(int mode);
void QuillViewReleaseEngine();
int QuillViewLoadCookies();
int QuillViewSaveCookies();
int QuillViewLoadModules(uint32_t mask);
void QuillViewUnloadModules(uint32_t mask);
void QuillViewReleaseKey();
void QuillViewEngineNetwork(int on);
void QuillViewEngineBusy(int busy);  // the shell client's busy / idle report
uint32_t QuillViewGetTotalEngineMemory();
void QuillViewStartFromParams(Plugin* plugin);
// The shell bridge's two calls of the engine's bridge setting.
int QuillViewBridgeSettingFirst(int a, int b, int c, int d);
int QuillViewBridgeSettingSecond(int a, int b);
