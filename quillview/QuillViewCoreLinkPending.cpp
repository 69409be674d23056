// Stand-in for the viewer core's state until it lands.
#include <atomic>
#include <cstring>

#include "quillview/QuillViewCoreLink.h"

namespace {
// Holds the viewer's state words as file-local variables and hands them out through one-line
// getters and setters. Setters store what they get without a check, and some words have a getter
// alone, so they keep their starting value. The URL buffer and the two callback pairs are returned
// by pointer or reference, and callers change them in place. The operations take their arguments
// and do nothing, and those with a result return 0.
Plugin* s_plugin = nullptr;
// Atomic, so a load or store from another thread is well defined; a test followed by a set is
// still two separate steps.
std::atomic<int> s_engine{0};
// The lock starts at 0, kLockLoading, so dialog requests are refused until it is set to
// kLockUnlocked or kLockNone. Network off and start offline begin at 1, and a launch mode of -1
// lies outside the start actions' range.
int s_dialog = 0, s_input = 1, s_networkOff = 1, s_lastMessage = 0, s_startAction = 0, s_launch = -1,
    s_lock = 0, s_lockResult = 0, s_prompt = 0, s_offline = 1, s_drawing = 0;
char s_url[kUrlBufferSize];
String8 s_remembered;
String16 s_exitMessage;
// Static storage starts zeroed, so both functions are null and QuillViewExitViewer skips the close
// callback until one is stored.
QuillViewPair s_close, s_return;
}  // namespace

Plugin* QuillViewPlugin() { return s_plugin; }
// With host kind 2, a failed connection on an offline start leaves the viewer only if the
// remembered URL is not empty.
int QuillViewHostKind() { return 2; }
int QuillViewEngineState() { return s_engine; }
void QuillViewSetEngineState(int state) { s_engine = state; }
int QuillViewDialogKind() { return s_dialog; }
void QuillViewSetDialogKind(int kind) { s_dialog = kind; }
void QuillViewSetEngineInput(int on) { s_input = on; }
int QuillViewNetworkOff() { return s_networkOff; }
void QuillViewSetNetworkOff(int off) { s_networkOff = off; }
int QuillViewLastEngineMessage() { return s_lastMessage; }
void QuillViewSetLastEngineMessage(int code) { s_lastMessage = code; }
int QuillViewStartAction() { return s_startAction; }
int QuillViewLaunchMode() { return s_launch; }
int QuillViewLockState() { return s_lock; }
void QuillViewSetLockState(int state) { s_lock = state; }
int QuillViewLockResult() { return s_lockResult; }
int QuillViewPromptState() { return s_prompt; }
void QuillViewSetPromptState(int state) { s_prompt = state; }
int QuillViewStartOffline() { return s_offline; }
void QuillViewSetStartOffline(int value) { s_offline = value; }
void QuillViewSetEngineDrawing(int on) { s_drawing = on; }
// Zero makes QuillViewVideoCheck return before it looks for the video plug-in.
int QuillViewPowerPending() { return 0; }
char* QuillViewUrlBuffer() { return s_url; }
const String8& QuillViewRememberedUrl() { return s_remembered; }
const String16& QuillViewExitMessage() { return s_exitMessage; }
int QuillViewSuspendFlag() { return 0; }
int QuillViewPrepareUnloadFlag() { return 0; }
int QuillViewExitSemaphore() { return 0; }
int QuillViewShellClient() { return 0; }
QuillViewPair& QuillViewCloseCallback() { return s_close; }
QuillViewPair& QuillViewReturnCallback() { return s_return; }
// Null means no completion, so a caller has to test it before the call.
int (*QuillViewExitCompletion())(int) { return nullptr; }
void QuillViewPostRequest(uint32_t) {}
void QuillViewBusyEnter(uint32_t) {}
void QuillViewBusyLeave(uint32_t) {}
void QuillViewSetAnalog(int, int) {}
void QuillViewLockCheck() {}
void QuillViewLoadEngine() {}
void QuillViewOpenLaunchPage(int) {}
void QuillViewReleaseEngine() {}
int QuillViewLoadCookies() { return 0; }
int QuillViewSaveCookies() { return 0; }
int QuillViewLoadModules(uint32_t) { return 0; }
void QuillViewUnloadModules(uint32_t) {}
void QuillViewReleaseKey() {}
void QuillViewEngineNetwork(int) {}
void QuillViewEngineBusy(int) {}
uint32_t QuillViewGetTotalEngineMemory() { return 0; }
void QuillViewStartFromParams(Plugin*) {}
int QuillViewBridgeSettingFirst(int, int, int, int) { return 0; }
int QuillViewBridgeSettingSecond(int, int) { return 0; }
