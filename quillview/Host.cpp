// Host coordination, the system settings and suspend.
#include "quillview/QuillViewHost.h"

#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/Thread.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/kernel/ThreadService.h"
#include "quillview/QuillViewDialogs.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewInterfaces.h"

namespace {

// Calls the plug-in that opened the viewer, and the settings plug-in, through numbered interface
// entries looked up by plug-in name, and takes the viewer through system suspend and resume. The
// host token must be queried before the level and resume calls, which pass it on. The
// lowered-level flag, the saved settings and the returned flag live in qv and link the calls: one
// records what a later one undoes or must not repeat. A suspend that is acted on keeps the exit
// semaphore until the matching resume, so exit waits in between.
constexpr const char* kTopMenu = "crest_plugin";
constexpr const char* kSecondHost = "brenlow_plugin";
constexpr const char* kSettings = "hearth_plugin";
constexpr float kLevelLowered = 0.5f;
constexpr float kLevelRestored = 99.9f;
constexpr float kSystemModeLevel = 100.0f;
constexpr int kResumeGiveBack = 2;
constexpr int kResumeStop = 3;

// Indexed directly by host kind, so the two kind values must stay 0 and 1 in this row order. The
// same operation has a different entry number in each plug-in.
const HostEntries kHosts[2] = {{kTopMenu, 11, 4, 7, 6}, {kSecondHost, 4, 1, 3, 2}};

// Any other host kind gives null, and the callers then send nothing.
const HostEntries* Host() {
    const int kind = qv->hostKind;
    return kind == kHostKindTopMenu || kind == kHostKindBrenlow ? &kHosts[kind] : nullptr;
}

int CallSettings(int entry, int a, float b) { return QuillViewCallByName<int(int, float)>(kSettings, entry, 0, a, b); }

void SetHostLevel(int lower) {
    const HostEntries* host = Host();
    if (!host) return;
    QuillViewCallByName<int(int, float)>(host->name, host->level, 0, qv->hostToken,
                                         lower ? kLevelLowered : kLevelRestored);
    // Remembers which level was sent last, so that QuillViewRestoreHostLevel acts only after a
    // lowering and a second restore does nothing.
    qv->hostLevelLowered = static_cast<uint8_t>(lower);
}

// Resumes the host: its token entry, then entry 0 with the mode.
void ResumeThrough(const char* name, int tokenEntry, int mode) {
    QuillViewCallByName<int(int)>(name, tokenEntry, 0, qv->hostToken);
    QuillViewCallByName<int(int)>(name, 0, 0, mode);
    // Keeps QuillViewResumeHost from resuming the host twice; QuillViewLaunch clears it for the
    // next round.
    qv->returned = 1;
}

}  // namespace

void QuillViewQueryHostToken() {
    const HostEntries* host = Host();
    if (!host) return;
    qv->hostToken = 0;
    qv->hostToken = QuillViewCallByName<int()>(host->name, host->token, 0);
}

void QuillViewNotifyHost(int flag) {
    const HostEntries* host = Host();
    if (host) QuillViewCallByName<int(int)>(host->name, host->notify, 0, flag ? 13 : 14);
}

void QuillViewLowerHostLevel() { SetHostLevel(1); }

void QuillViewRestoreHostLevel() {
    if (qv->hostLevelLowered) SetHostLevel(0);
}

// With a=0, b=1, c=1, entry 15 gets 1 because c alone is enough, entry 14 gets 1 and entry 2 gets
// 1, 1. The mode goes out first, and only when it differs from the last one sent.
void QuillViewSystemState(int mode, int a, int b, int c) {
    if (mode != qv->systemMode) {
        CallSettings(20, mode, kSystemModeLevel);
        qv->systemMode = static_cast<uint8_t>(mode);
    }
    const int r = CallSettings(15, a != 0 || c != 0 ? 1 : 0, 0.0f);
    const int r2 = CallSettings(14, b, 0.0f);
    // The replies are kept only on the first call after the flag is set.
    // QuillViewRestoreSystemState passes them back as a and b, so saving on later calls would
    // overwrite the values to return to.
    if (qv->systemSavePending) {
        qv->systemSaved1 = r;
        qv->systemSaved2 = r2;
    }
    QuillViewCallByName<int(int, int)>(kSettings, 2, 0, c, c);
    if (qv->systemByte && c == 0) {
        CallSettings(15, a, 0.0f);
        CallSettings(14, b, 0.0f);
    }
    qv->systemSavePending = 0;
}

void QuillViewRestoreSystemState() {
    // Saved replies are reduced to 0 or 1: 3 and 0 go out as a=1, b=0.
    QuillViewSystemState(1, qv->systemSaved1 != 0, qv->systemSaved2 != 0, qv->systemByte);
}

uint8_t QuillViewReadSystemByte() { return static_cast<uint8_t>(QuillViewCallByName<int()>(kSettings, 5, 0)); }

void QuillViewSystemOption(int on) { QuillViewCallByName<int(int, int)>(kSettings, 77, 0, 7, on); }

void QuillViewCookieStorage(int on) {
    // The off list mirrors the on list in reverse, each number one higher: 62 comes last when
    // switching on and 63 first when switching off. The on entries take an argument, the off
    // entries none.
    static const int kOn[] = {44, 50, 56, 59, 62};
    static const int kOff[] = {63, 60, 57, 51, 45};
    if (on) {
        for (int entry : kOn) QuillViewCallByName<int(int)>(kSettings, entry, 0, 1);
    } else {
        for (int entry : kOff) QuillViewCallByName<int()>(kSettings, entry, 0);
    }
}

void QuillViewResumeHost(int mode) {
    // This part runs even when the host has already been resumed; the returned check below guards
    // only the calls to the host.
    if (qv->engineState >= EngineState::kPageUp) {
        if (mode == kResumeStop) {
            QuillViewSystemState(1, 1, 0, 0);
        } else {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
    }
    if (qv->returned) return;
    if (qv->hostKind == kHostKindTopMenu) {
        if (!QuillViewSiblingTable(qorHuxFindPlugin(kTopMenu))) return;
        if (mode == kResumeStop) SetHostLevel(1);
        ResumeThrough(kTopMenu, 6, mode);
    } else if (qv->hostKind == kHostKindBrenlow) {
        if (!QuillViewSiblingTable(qorHuxFindPlugin(kSecondHost))) return;
        // The second host is sent 1 where the top menu is sent 3, while mode 2 passes unchanged.
        const int passed = mode == kResumeStop ? 1 : mode;
        if (passed == 1) SetHostLevel(1);
        ResumeThrough(kSecondHost, 2, passed);
    }
}

int QuillViewReturnToHost() {
    Plugin* self = qv->plugin;
    if (!self) return 0;
    qorHuxPadDisableAnalog();
    Plugin* caller = qorHuxFindPlugin(self->m_callerName.Data());
    if (qv->hostKind == kHostKindTopMenu) {
        QuillViewResumeHost(kResumeGiveBack);
    } else {
        // With no caller there is no page to go back to, so the return callback and the exit
        // completion are both skipped.
        if (!caller) return 1;
        if (qv->hostKind == kHostKindBrenlow) {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
        if (qv->returnCallback.function) {
            // A non-zero lockResult gives 1 whatever the engine state. Otherwise a state below
            // kPageUp gives 2 and a later one 0.
            const int result = qv->lockResult != 0 ? 1 : qv->engineState < EngineState::kPageUp ? 2 : 0;
            qv->returnCallback.function(result, qv->returnCallback.argument);
        }
        if (caller->m_activePage) PageActivate(caller, caller->m_activePage);
    }
    if (caller && qv->exitCompletion) return qv->exitCompletion(0);
    return 0;
}

void QuillViewOnSuspend() {
    // Exit holds the semaphore from its start: a suspend then is not acted on.
    if (!qv || ThreadService::PollSema(qv->exitSemaphore, 1) < 0) return;
    // The shell's thread: the session, dialogs and pages belong to the main thread, whose frame
    // runs under the framework lock.
    qorHuxGlobalLock.Lock();
    // Read once, so the tests below judge the same state even if one of the calls in between
    // changes it.
    const int engine = qv->engineState;
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(Request::kSuspend);
    if (engine >= EngineState::kLoading && engine <= EngineState::kLeaving) {
        if (engine == EngineState::kDialogShown) {
            const int kind = qv->dialogKind;
            if (kind == DialogKind::kKeyboard || kind == DialogKind::kAuth || kind == DialogKind::kMessage)
                QuillViewCloseDialogOfKind(kind);
        }
        if (qv->lockState != LockState::kNoLock) {
            // Makes the lock check due again: QuillViewOnResume sets the same state and runs the
            // check.
            qv->lockState = LockState::kLocked;
            if (EngineUp(engine)) {
                qorDisplaySetResumeMode(1);
                qv->engineDrawing = 0;
                // The mode is 1 only while stopping, otherwise 0. Since systemMode records it, a
                // later restore sees a difference and sends mode 1 again.
                QuillViewSystemState(engine == EngineState::kStopping, qv->systemSaved1 != 0, qv->systemSaved2 != 0, 0);
            }
        }
    }
    qv->suspended = 1;
    qorHuxGlobalLock.Unlock();
}

void QuillViewOnResume() {
    // Only a suspend that was acted on holds the exit semaphore; releasing it otherwise would let
    // a later suspend run into exit.
    if (!qv) return;
    qorHuxGlobalLock.Lock();
    if (!qv->suspended) {
        qorHuxGlobalLock.Unlock();
        return;
    }
    const int engine = qv->engineState;
    if (engine >= EngineState::kLoading && engine <= EngineState::kLeaving) {
        if (engine > EngineState::kLoading) {
            QuillViewShellClientBusy(1);
            // A download-only run takes just the cookies. Otherwise the fetch modules are loaded
            // before the cookies and the network is switched on last.
            if (DownloadOnly()) {
                QuillViewLoadCookies();
            } else {
                QuillViewLoadModules(kEngineMaskFetch);
                QuillViewLoadCookies();
                QuillViewSetNetwork(1);
            }
        }
        if (qv->lockState != LockState::kNoLock) {
            qv->lockState = LockState::kLocked;
            // From kStopping on, the state stays locked but no new check is started.
            if (engine < EngineState::kStopping) QuillViewLockCheck();
        }
    } else if (engine == EngineState::kReleased) {
        QuillViewShellClientBusy(1);
        QuillViewLoadCookies();
    }
    qorDisplaySetResumeMode(0);
    qv->suspended = 0;
    QuillViewSetAccepting(1);
    qorHuxGlobalLock.Unlock();
    // Signalled last and outside the lock: QuillViewOnExit waits for this semaphore and then takes
    // the lock, so it goes on only after the resume work is finished.
    ThreadService::SignalSema(qv->exitSemaphore, 1);
}
