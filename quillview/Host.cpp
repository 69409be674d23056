// Host coordination: giving control back to the host plug-in, the host's and the
// system-settings plug-in's calls, and the shell's suspend and resume notifications.
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "huxhost/ThreadService.h"
#include "quillview/QuillView.h"

namespace {

constexpr const char* kTopMenu = "crest_plugin";
constexpr const char* kBrenlow = "brenlow_plugin";
constexpr const char* kSettings = "hearth_plugin";
constexpr float kLevelLowered = 0.5f;
constexpr float kLevelRestored = 99.9f;
constexpr int kNotifyOn = 13;
constexpr int kNotifyOff = 14;
constexpr int kLockResultFailed = 1;

// Host entries by host kind (0 top menu, 1 the other host).
struct HostEntries {
    const char* name;
    int token;
    int notify;
    int level;
    int resumeToken;
};
constexpr HostEntries kHosts[2] = {{kTopMenu, 11, 4, 7, 6}, {kBrenlow, 4, 1, 3, 2}};

using Entry0 = int (*)();
using Entry1 = int (*)(intptr_t);
using Entry2f = int (*)(intptr_t, float);
using EntryOpt = int (*)(int, int);

const void* HostTable() {
    return qv->hostKind == kHostKindOther ? nullptr : QuillViewFindInterface(kHosts[qv->hostKind].name);
}

template <class Function>
Function At(const void* table, int index) {
    return reinterpret_cast<Function const*>(table)[index];
}

void SetHostLevel(int lower) {
    const void* table = HostTable();
    if (table == nullptr) return;
    At<Entry2f>(table, kHosts[qv->hostKind].level)(qv->hostToken, lower != 0 ? kLevelLowered : kLevelRestored);
    qv->hostLevelLowered = lower != 0 ? 1 : 0;
}

}  // namespace

void QuillViewQueryHostToken() {
    qv->hostToken = 0;
    if (const void* table = HostTable()) qv->hostToken = At<Entry0>(table, kHosts[qv->hostKind].token)();
}

void QuillViewNotifyHost(int flag) {
    if (const void* table = HostTable()) At<Entry1>(table, kHosts[qv->hostKind].notify)(flag != 0 ? kNotifyOn : kNotifyOff);
}

void QuillViewLowerHostLevel() { SetHostLevel(1); }

void QuillViewRestoreHostLevel() {
    if (qv->hostLevelLowered != 0) SetHostLevel(0);
}

void QuillViewSystemState(int mode, int a, int b, int c) {
    const void* table = QuillViewFindInterface(kSettings);
    if (table == nullptr) return;
    if (mode != qv->systemMode) {
        At<Entry2f>(table, 20)(mode, 100.0f);
        qv->systemMode = static_cast<uint8_t>(mode);
    }
    const int r = At<Entry2f>(table, 15)(a != 0 || c != 0 ? 1 : 0, 0.0f);
    const int r2 = At<Entry2f>(table, 14)(b, 0.0f);
    if (qv->systemSavePending != 0) {
        qv->systemSaved1 = r;
        qv->systemSaved2 = r2;
    }
    At<EntryOpt>(table, 2)(c, c);
    if (qv->systemByte != 0 && c == 0) {
        At<Entry2f>(table, 15)(a, 0.0f);
        At<Entry2f>(table, 14)(b, 0.0f);
    }
    qv->systemSavePending = 0;
}

void QuillViewRestoreSystemState() {
    QuillViewSystemState(1, qv->systemSaved1 != 0, qv->systemSaved2 != 0, qv->systemByte);
}

uint8_t QuillViewReadSystemByte() {
    const void* table = QuillViewFindInterface(kSettings);
    return table != nullptr ? static_cast<uint8_t>(At<Entry0>(table, 5)()) : 0;
}

void QuillViewSystemOption(int on) {
    if (const void* table = QuillViewFindInterface(kSettings)) At<EntryOpt>(table, 77)(7, on);
}

void QuillViewCookieStorage(int on) {
    const void* table = QuillViewFindInterface(kSettings);
    if (table == nullptr) return;
    if (on != 0) {
        for (int entry : {44, 50, 56, 59, 62}) At<Entry1>(table, entry)(1);
    } else {
        for (int entry : {63, 60, 57, 51, 45}) At<Entry0>(table, entry)();
    }
}

int QuillViewReturnToHost() {
    if (qv->plugin == nullptr) return 0;
    qorHuxPadDisableAnalog();
    Plugin* caller = qorHuxFindPlugin(qv->plugin->m_callerName.CStr());
    if (qv->hostKind == kHostKindTopMenu) {
        QuillViewResumeHost(2);
    } else {
        if (caller == nullptr) return 1;
        if (qv->hostKind == kHostKindBrenlow) {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
        if (qv->returnCallback.function != nullptr) {
            const int result = qv->lockResult != 0 ? kLockResultFailed : qv->engineState < EngineState::kPageUp ? 2 : 0;
            qv->returnCallback.function(result, qv->returnCallback.argument);
        }
        if (caller->m_activePage != nullptr) PageActivate(caller, caller->m_activePage);
    }
    if (caller != nullptr && qv->exitCompletion != nullptr) return qv->exitCompletion(0);
    return 0;
}

void QuillViewResumeHost(int mode) {
    if (qv->engineState >= EngineState::kPageUp) {
        if (mode == 3) {
            QuillViewSystemState(1, 1, 0, 0);
        } else {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
    }
    if (qv->returned != 0 || qv->hostKind == kHostKindOther) return;
    const void* table = HostTable();
    if (table == nullptr) return;
    const int passed = qv->hostKind == kHostKindBrenlow && mode == 3 ? 1 : mode;
    if ((qv->hostKind == kHostKindTopMenu && mode == 3) || (qv->hostKind == kHostKindBrenlow && passed == 1))
        QuillViewLowerHostLevel();
    At<Entry1>(table, kHosts[qv->hostKind].resumeToken)(qv->hostToken);
    At<Entry1>(table, 0)(passed);
    qv->returned = 1;
}

// Runs on the shell's thread.
void QuillViewOnSuspend() {
    if (ThreadService::PollSema(qv->exitSemaphore, 1) != 0) return;
    const int state = qv->engineState;
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kSuspend);
    if (state >= EngineState::kLoading && state <= EngineState::kLeaving && qv->lockState != LockState::kNoLock) {
        qv->lockState = LockState::kLocked;
        if (EngineUp(state)) qv->engineDrawing = 0;
    }
    qv->suspended = 1;
}

void QuillViewOnResume() {
    if (qv->suspended != 0) {
        const int state = qv->engineState;
        if (state >= EngineState::kLoading && state <= EngineState::kLeaving) {
            if (state > EngineState::kLoading) {
                QuillViewShellClientBusy(1);
                if (!DownloadOnly()) QuillViewLoadModules(2);
                QuillViewLoadCookies();
                if (!DownloadOnly()) QuillViewSetNetwork(1);
            }
        } else if (state == EngineState::kReleased) {
            QuillViewShellClientBusy(1);
            QuillViewLoadCookies();
        }
    }
    qv->suspended = 0;
    QuillViewSetAccepting(1);
    ThreadService::SignalSema(qv->exitSemaphore, 1);
}
