// Sub-dialogs of the engine page (connection dialog, keyboard, authentication dialog, message
// boxes), the results routed back to the engine or the host, and the hand-over to the video
// plug-in.
#pragma once
#include <cstdint>

class Plugin;

// The keyboard block handed to the keyboard plug-in as "osk_param"; its size word is its sizeof.
struct KeyboardBlock {
    uint32_t size;
    uint32_t zero1[6];
    int32_t result;
    uint32_t zero2[4];
    int32_t fieldCount;
    void* fields;  // the engine's field records
    uint32_t zero3[3];
};
// One engine field record (68 bytes); its status word at byte 44.
constexpr int kKeyboardFieldSize = 68;
constexpr int kKeyboardFieldStatus = 44;

constexpr int kConnectBadArgument = static_cast<int>(0x80108e01u);
constexpr int kConnectWrongState = static_cast<int>(0x80108e02u);
constexpr int kConnectRefused = static_cast<int>(0x80108e03u);

using ConnectResultFunction = void (*)(int result, uintptr_t argument);

int QuillViewOpenConnectDialog(int mode);
int QuillViewOpenKeyboard(int count, void* fields);
int QuillViewOpenAuthDialog();
int QuillViewShowMessage(uint32_t code);
void QuillViewMessageResult(int answer, uintptr_t code);
void QuillViewConnectResult(int result);
void QuillViewCloseKeyboard();
void QuillViewCloseConnectDialog();
void QuillViewCloseAuthDialog();
void QuillViewCloseMessage();
// Closes the sub-dialog of the current dialog kind.
void QuillViewCloseCurrentDialog();
void QuillViewReactivateDialog();
int QuillViewKeyboardDone();
int QuillViewKeyboardResult();
void QuillViewDialogResult(int kind, intptr_t value);
void QuillViewForwardDialogResult(int kind, intptr_t value);
int QuillViewExitViewer();
int QuillViewStopViewer();
// Plug-in interface entry 7: 0, or one of the connect errors.
int QuillViewRequestConnectDialog(int mode, ConnectResultFunction function, uintptr_t argument);
void QuillViewPdlHandler(int count, const char* const* strings);
void QuillViewLaunchVideo(const char* const* strings);
int QuillViewVideoCheck();
int QuillViewMessageHandle();
int QuillViewLeaving();
// Records the main thread (viewer start): a connect request made there runs at once.
void QuillViewNoteMainThread();
