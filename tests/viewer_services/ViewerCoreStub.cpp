/*
 * Replaces the viewer core for the service tests. Most core operations only append their name and
 * arguments to a shared list of texts, and those that report a state return a fixed or preset
 * answer. A test calls Reset to get a fresh qv, runs a service, then compares what TakeCalls hands
 * back.
 */
#include "ViewerCoreStub.h"

#include <mutex>

#include "quillview/QuillViewDialogs.h"

// Null until the first Reset, which owns and replaces the object.
QuillViewState* qv = nullptr;

namespace {
// Guards s_calls only; set the dialog answer before other threads call in.
std::mutex s_callLock;
std::vector<std::string> s_calls;
int s_dialogAnswer = EngineState::kDialogLoading;

void Record(const std::string& call) {
    std::lock_guard guard(s_callLock);
    s_calls.push_back(call);
}
// Keeps the low byte, so 0x104 is recorded as "4".
std::string Code(uint32_t code) { return std::to_string(code & 0xff); }
}  // namespace

namespace ViewerCoreStub {
void Reset() {
    // Pointers into the previous state are invalid from here on.
    delete qv;
    qv = new QuillViewState;
    qv->lockState = LockState::kNoLock;
    s_dialogAnswer = EngineState::kDialogLoading;
    TakeCalls();
}
std::vector<std::string> TakeCalls() {
    std::lock_guard guard(s_callLock);
    std::vector<std::string> calls;
    // Swapping under the lock empties the record in the same step, so a concurrent call lands in
    // either this result or the next.
    calls.swap(s_calls);
    return calls;
}
void SetDialogAnswer(int state) { s_dialogAnswer = state; }
}  // namespace ViewerCoreStub

void QuillViewBusyEnter(uint32_t code) { Record("BusyEnter(" + Code(code) + ")"); }
void QuillViewBusyLeave(uint32_t code) { Record("BusyLeave(" + Code(code) + ")"); }
void QuillViewPostRequest(uint32_t bits) { Record("PostRequest(" + std::to_string(bits) + ")"); }
void QuillViewReleaseKey() { Record("ReleaseKey"); }
void QuillViewSetAnalog(int bits, int pageInput) {
    Record("SetAnalog(" + std::to_string(bits) + ", " + std::to_string(pageInput) + ")");
}
uint32_t QuillViewGetTotalEngineMemory() { return 0x280000; }
int QuillViewShowMessage(int code) {
    Record("ShowMessage(" + std::to_string(code) + ")");
    return code < 1000 ? EngineState::kDialogShown : 0;
}
int QuillViewExitViewer() {
    Record("ExitViewer");
    return EngineState::kLeaving;
}
int QuillViewStopViewer() {
    Record("StopViewer");
    return EngineState::kStopping;
}
int QuillViewOpenConnectDialog(int mode) {
    Record("OpenConnectDialog(" + std::to_string(mode) + ")");
    return s_dialogAnswer;
}
int QuillViewOpenKeyboard(int count, void*) {
    Record("OpenKeyboard(" + std::to_string(count) + ")");
    return s_dialogAnswer;
}
int QuillViewOpenAuthDialog() {
    Record("OpenAuthDialog");
    return s_dialogAnswer;
}
void QuillViewPdlHandler(int count, const char* const* strings) {
    std::string call = "PdlHandler(" + std::to_string(count);
    // The count is one more than the strings recorded: 3 lists two, 1 or 0 none.
    for (int i = 0; i + 1 < count; ++i) call += std::string(", ") + strings[i];
    Record(call + ")");
}
void QuillViewNoteMainThread() {}
