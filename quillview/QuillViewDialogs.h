// Sub-dialogs of the engine page (connection dialog, keyboard, authentication dialog, message
// boxes), the results routed back to the engine or the host, and the hand-over to the video
// plug-in.
#pragma once
#include <cstdint>

#include "quillview/QuillView.h"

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

int QuillViewOpenKeyboard(int count, void* fields);
int QuillViewOpenAuthDialog();
void QuillViewMessageResult(int answer, intptr_t code);
void QuillViewConnectResult(int result);
void QuillViewForwardDialogResult(int kind, int value);
int QuillViewExitViewer();
int QuillViewStopViewer();
void QuillViewPdlHandler(int count, const char* const* strings);
void QuillViewLaunchVideo(const char* const* strings);
// Marks a call into the engine that it may answer by asking to close: a close asked for inside
// is kept (the first one) and taken once the outermost marked call has returned.
class QuillViewEngineCallScope {
public:
    QuillViewEngineCallScope();
    ~QuillViewEngineCallScope();
    QuillViewEngineCallScope(const QuillViewEngineCallScope&) = delete;
    QuillViewEngineCallScope& operator=(const QuillViewEngineCallScope&) = delete;
};
// Records the main thread (viewer start): a connect request made there runs at once.
void QuillViewNoteMainThread();
