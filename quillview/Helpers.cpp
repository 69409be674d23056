// Helper sessions: the session lock and the one session slot's idle bit, and accepting. No helper
// row starts a session yet; what the viewer's flows need of the slot is here.
#include "huxhost/ThreadService.h"
#include "quillview/QuillView.h"

namespace {

constexpr uint32_t kLockBit = 0x1;
constexpr uint32_t kSlotIdle = 0x100;

int s_sessionLock = 0;
uint8_t s_accepting = 0;
int s_errorCode = 0;

}  // namespace

void QuillViewHelperSetUp(Plugin*) {
    if (s_sessionLock <= 0)
        s_sessionLock = ThreadService::CreateEventFlag("QorUtilityQuillViewHelper", ThreadService::kEventFlagMultipleWaiters,
                                                       kLockBit | kSlotIdle, nullptr);
    QuillViewSetAccepting(1);
}

void QuillViewSetAccepting(int value) {
    if (s_sessionLock <= 0) return;
    ThreadService::WaitEventFlag(s_sessionLock, kLockBit, ThreadService::kEventWaitClear, nullptr, nullptr);
    s_accepting = value != 0 ? 1 : 0;
    ThreadService::SetEventFlag(s_sessionLock, kLockBit);
}

void QuillViewWaitSessionIdle() {
    if (s_sessionLock > 0)
        ThreadService::WaitEventFlag(s_sessionLock, kSlotIdle, ThreadService::kEventWaitAnd, nullptr, nullptr);
}

void QuillViewHelperShutDown() {
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewWaitSessionIdle();
    if (s_sessionLock > 0) ThreadService::DeleteEventFlag(s_sessionLock);
    s_sessionLock = 0;
}

void QuillViewFreeHelperArgs() {}
int QuillViewHelperArgsHeld() { return 0; }
const char* QuillViewHelperFirstArg() { return nullptr; }

int qorQuillViewHelperFinish(int flag, int code) {
    if (flag != 0) return 0;
    s_errorCode = code;
    return 0;
}

void QuillViewStartDownloadSession() {}
