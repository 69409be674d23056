// Host coordination, the system settings and suspend.
#include "quillview/QuillViewHost.h"

#include <atomic>

#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/Thread.h"
#include "huxhost/Display.h"
#include "huxhost/ThreadService.h"
#include "quillview/QuillViewCoreLink.h"
#include "quillview/QuillViewDialogs.h"
#include "quillview/QuillViewHelperSessions.h"
#include "quillview/QuillViewInterfaces.h"

namespace {

// Calls the host plug-in and the settings plug-in by entry number, and keeps in s_items what later
// calls hand back or undo: the host's token, the lowered level and the answers saved from the
// settings calls. Host() picks the row by host kind; for other kinds the calls made through it are
// skipped. QuillViewQueryHostToken has to run before the calls that pass the token. Suspend and
// resume are a pair under the global lock, joined by s_suspended and the exit semaphore.
constexpr const char* kTopMenu = "crest_plugin";
constexpr const char* kSecondHost = "brenlow_plugin";
constexpr const char* kSettings = "hearth_plugin";
constexpr float kLevelLowered = 0.5f;
constexpr float kLevelRestored = 99.9f;
constexpr float kSystemModeLevel = 100.0f;

const QuillViewHostItems kInitialItems = {0, 0, 0, 1, 1, 1, 1, 0, 0};
QuillViewHostItems s_items = kInitialItems;
// Atomic because QuillViewOnResume tests it before it takes the global lock. It lives outside
// s_items, so QuillViewHostState copies it into the snapshot it hands out.
std::atomic<int> s_suspended{0};

struct HostEntries {
    const char* name;
    int token, notify, level, resumeToken;
};
const HostEntries kHosts[2] = {{kTopMenu, 11, 4, 7, 6}, {kSecondHost, 4, 1, 3, 2}};

const HostEntries* Host() {
    int kind = QuillViewHostKind();
    return kind == 0 || kind == 1 ? &kHosts[kind] : nullptr;
}

int CallSettings(int entry, int a, float b) {
    return QuillViewCallByName<int(int, float)>(kSettings, entry, 0, a, b);
}

}  // namespace

QuillViewHostItems QuillViewHostState() {
    QuillViewHostItems items = s_items;
    items.suspended = s_suspended.load();
    return items;
}

void QuillViewResetHostItems() {
    s_items = kInitialItems;
    s_suspended = 0;
}

void QuillViewClearReturned() { s_items.returned = 0; }

void QuillViewQueryHostToken() {
    const HostEntries* host = Host();
    if (!host) return;
    s_items.hostToken = 0;
    s_items.hostToken = QuillViewCallByName<int()>(host->name, host->token, 0);
}

void QuillViewHostNotify(int flag) {
    const HostEntries* host = Host();
    if (host) QuillViewCallByName<int(int)>(host->name, host->notify, 0, flag ? 13 : 14);
}

void QuillViewSetHostLevel(int lower) {
    const HostEntries* host = Host();
    if (!host) return;
    QuillViewCallByName<int(int, float)>(host->name, host->level, 0, s_items.hostToken,
                                         lower ? kLevelLowered : kLevelRestored);
    s_items.hostLevelLowered = lower;
}

// The call with 0 clears hostLevelLowered, so a repeat makes no host call.
void QuillViewRestoreHostLevel() {
    if (s_items.hostLevelLowered) QuillViewSetHostLevel(0);
}

// The mode is sent only when it differs from the one last recorded. With systemByte set,
// QuillViewSystemState(1, 1, 0, 0) sends 1 to entry 15, 0 to entry 14, two zeros to entry 2, and
// then 1 and 0 to entries 15 and 14 again.
void QuillViewSystemState(int mode, int a, int b, int c) {
    if (mode != s_items.systemMode) {
        CallSettings(20, mode, kSystemModeLevel);
        s_items.systemMode = mode;
    }
    int r = CallSettings(15, a != 0 || c != 0 ? 1 : 0, 0.0f);
    int r2 = CallSettings(14, b, 0.0f);
    // Once systemSavePending is cleared below, later calls leave the saved answers alone, so
    // QuillViewRestoreSystemState passes back the first ones and not those of a call in between.
    if (s_items.systemSavePending) {
        s_items.systemSaved1 = r;
        s_items.systemSaved2 = r2;
    }
    QuillViewCallByName<int(int, int)>(kSettings, 2, 0, c, c);
    if (s_items.systemByte && c == 0) {
        CallSettings(15, a, 0.0f);
        CallSettings(14, b, 0.0f);
    }
    s_items.systemSavePending = 0;
}

// With systemByte set, c is nonzero: entry 15 then gets 1 whatever was saved, and the second round
// of entries 15 and 14 is skipped.
void QuillViewRestoreSystemState() {
    QuillViewSystemState(1, s_items.systemSaved1 != 0, s_items.systemSaved2 != 0, s_items.systemByte);
}

void QuillViewReadSystemByte() { s_items.systemByte = QuillViewCallByName<int()>(kSettings, 5, 0); }

void QuillViewSystemOption(int on) { QuillViewCallByName<int(int, int)>(kSettings, 77, 0, 7, on); }

void QuillViewCookieStorage(int on) {
    // Each kOff entry is one above its partner in kOn, and the list runs backwards, so switching
    // off undoes the steps in reverse: 62 is called last, its partner 63 first.
    static const int kOn[] = {44, 50, 56, 59, 62};
    static const int kOff[] = {63, 60, 57, 51, 45};
    if (on) {
        for (int entry : kOn) QuillViewCallByName<int(int)>(kSettings, entry, 0, 1);
    } else {
        for (int entry : kOff) QuillViewCallByName<int()>(kSettings, entry, 0);
    }
}

void QuillViewResumeHost(int mode) {
    if (QuillViewEngineState() >= kEnginePageUp) {
        if (mode == 3) {
            QuillViewSystemState(1, 1, 0, 0);
        } else {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
    }
    if (s_items.returned) return;
    const int kind = QuillViewHostKind();
    if (kind == 0) {
        // Checked first because QuillViewCallByName passes over a missing plug-in silently:
        // returned would be set although the host was told nothing. Leaving here keeps it clear
        // for a later try.
        if (!QuillViewSiblingTable(qorHuxFindPlugin(kTopMenu))) return;
        if (mode == 3) QuillViewSetHostLevel(1);
        QuillViewCallByName<int(int)>(kTopMenu, 6, 0, s_items.hostToken);
        QuillViewCallByName<int(int)>(kTopMenu, 0, 0, mode);
        s_items.returned = 1;
    } else if (kind == 1) {
        if (!QuillViewSiblingTable(qorHuxFindPlugin(kSecondHost))) return;
        // This host gets 1 for mode 3, and mode 1 itself lowers the level too; mode 2 arrives as 2
        // with the level left as it is.
        const int passed = mode == 3 ? 1 : mode;
        if (passed == 1) QuillViewSetHostLevel(1);
        QuillViewCallByName<int(int)>(kSecondHost, 2, 0, s_items.hostToken);
        QuillViewCallByName<int(int)>(kSecondHost, 0, 0, passed);
        s_items.returned = 1;
    }
}

// Gives 0 without a viewer plug-in, and 1 when the caller is not found and the host kind is not 0.
// Otherwise the exit completion's answer is returned, or 0 if there is no caller or completion to
// run.
int QuillViewReturnToHost() {
    Plugin* self = QuillViewPlugin();
    if (!self) return 0;
    qorHuxPadDisableAnalog();
    Plugin* caller = qorHuxFindPlugin(self->m_callerName.Data());
    const int kind = QuillViewHostKind();
    if (kind == 0) {
        QuillViewResumeHost(2);
    } else {
        if (!caller) return 1;
        if (kind == 1) {
            QuillViewRestoreHostLevel();
            QuillViewRestoreSystemState();
        }
        QuillViewPair& back = QuillViewReturnCallback();
        if (back.function) {
            const int result = QuillViewLockResult() != 0 ? 1 : QuillViewEngineState() < kEnginePageUp ? 2 : 0;
            reinterpret_cast<void (*)(int, uintptr_t)>(back.function)(result, back.argument);
        }
        if (caller->m_activePage) PageActivate(caller, caller->m_activePage);
    }
    int (*completion)(int) = QuillViewExitCompletion();
    if (caller && completion) return completion(0);
    return 0;
}

void QuillViewOnSuspend() {
    // Exit holds the semaphore from its start: a suspend then is not acted on.
    if (ThreadService::PollSema(QuillViewExitSemaphore(), 1) < 0) return;
    // The shell's thread: the session, dialogs and pages are the main thread's, so take its lock.
    qorHuxGlobalLock.Lock();
    const int engine = QuillViewEngineState();
    QuillViewSetAccepting(0);
    qorQuillViewHelperFinish(0, 0);
    QuillViewPostRequest(kRequestSuspend);
    if (engine >= kEngineLoading && engine <= kEngineLeaving) {
        if (engine == kEngineDialogShown) {
            const int kind = QuillViewDialogKind();
            if (kind == kDialogKeyboard || kind == kDialogAuth || kind == kDialogMessage) QuillViewCloseCurrentDialog();
        }
        if (QuillViewLockState() != kLockNone) {
            QuillViewSetLockState(kLocked);
            if (engine >= kEnginePageUp && engine <= kEngineStopping) {
                qorDisplaySetResumeMode(1);
                QuillViewSetEngineDrawing(0);
                QuillViewSystemState(engine == kEngineStopping, s_items.systemSaved1 != 0, s_items.systemSaved2 != 0,
                                     0);
            }
        }
    }
    // The exit semaphore is still held on return, which keeps exit out until QuillViewOnResume
    // sees this flag and gives it back.
    s_suspended = 1;
    qorHuxGlobalLock.Unlock();
}

void QuillViewOnResume() {
    // Only a suspend that was acted on holds the exit semaphore; releasing it otherwise would let
    // a later suspend run into exit.
    if (s_suspended.load() != 1) return;
    qorHuxGlobalLock.Lock();
    {
        const int engine = QuillViewEngineState();
        if (engine >= kEngineLoading && engine <= kEngineLeaving) {
            if (engine > kEngineLoading) {
                QuillViewEngineBusy(1);
                // A download-only viewer gets just its cookies back; otherwise the modules are
                // loaded before the cookies and the network call comes last.
                if (QuillViewDownloadOnly()) {
                    QuillViewLoadCookies();
                } else {
                    QuillViewLoadModules(kEngineModulesFetch);
                    QuillViewLoadCookies();
                    QuillViewEngineNetwork(1);
                }
            }
            if (QuillViewLockState() != kLockNone) {
                QuillViewSetLockState(kLocked);
                if (engine < kEngineStopping) QuillViewLockCheck();
            }
        } else if (engine == kEngineReleased) {
            QuillViewEngineBusy(1);
            QuillViewLoadCookies();
        }
        qorDisplaySetResumeMode(0);
    }
    s_suspended = 0;
    QuillViewSetAccepting(1);
    qorHuxGlobalLock.Unlock();
    // Given back last, after the flag is cleared and the lock dropped, so exit or a further
    // suspend gets in only when the resume work is done.
    ThreadService::SignalSema(QuillViewExitSemaphore(), 1);
}
