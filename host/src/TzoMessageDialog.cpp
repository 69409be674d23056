// The common GUI's message dialog stand-in.
#include "huxhost/TzoMessageDialog.h"

#include <mutex>

namespace {

// The entries of open and results match by index, so both must change together under lock. Handles
// start at 1, which leaves 0 free to mean that opening failed.
struct State {
    std::mutex lock;
    std::vector<TzoMessageDialogControl::Dialog> open;
    std::vector<QorTzoMessageResult> results;  // beside open
    TzoMessageDialogControl::OpenHook hook = nullptr;
    int next = 1;
    bool failOpen = false;
    int closes = 0;
    int destroys = 0;
};

State& S() {
    static State state;
    return state;
}

// Removes the dialog; true when it was open.
bool Remove(State& s, int handle) {
    // The caller must hold the lock.
    for (size_t i = 0; i < s.open.size(); ++i) {
        if (s.open[i].handle != handle) continue;
        s.open.erase(s.open.begin() + static_cast<long>(i));
        s.results.erase(s.results.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

}  // namespace

extern "C" int qorTzoCommonGuiOpenMessageDialog(void* scene, const uint16_t* text, int type,
                                                QorTzoMessageResult result, int option1, int option2,
                                                uintptr_t user) {
    State& s = S();
    TzoMessageDialogControl::Dialog dialog;
    TzoMessageDialogControl::OpenHook hook;
    {
        std::lock_guard guard(s.lock);
        // Refused before a handle is used up.
        if (!scene || s.failOpen) return 0;
        dialog = {s.next++, scene, {}, type, option1, option2, user};
        // Copies up to the terminating zero; a null text gives an empty string.
        for (const uint16_t* c = text; c && *c; ++c) dialog.text.push_back(*c);
        s.open.push_back(dialog);
        s.results.push_back(result);
        hook = s.hook;
    }
    // Runs after the lock is released, so the hook may answer or close this dialog at once;
    // std::mutex is not recursive and would deadlock. It gets the local copy.
    if (hook) hook(dialog);
    return dialog.handle;
}

extern "C" int qorTzoCommonGuiCloseMessageDialog(int handle, QorTzoMessageClosed closed) {
    State& s = S();
    {
        std::lock_guard guard(s.lock);
        if (!Remove(s, handle)) return HostError::kNotFound;
        ++s.closes;
    }
    // Also called unlocked, so it may open the next dialog. The result callback is not run by
    // closing.
    if (closed) closed();
    return 0;
}

// Like closing, but with no callback and a separate counter.
extern "C" int qorTzoCommonGuiDestroyMessageDialog(int handle) {
    State& s = S();
    std::lock_guard guard(s.lock);
    if (!Remove(s, handle)) return HostError::kNotFound;
    ++s.destroys;
    return 0;
}

namespace TzoMessageDialogControl {

void SetOpenHook(OpenHook hook) {
    std::lock_guard guard(S().lock);
    S().hook = hook;
}

std::vector<Dialog> OpenDialogs() {
    std::lock_guard guard(S().lock);
    return S().open;
}

// Calls the result callback on a copy taken under the lock. The dialog stays open until it is
// closed or destroyed, so the callback may do that itself, and a second answer calls it again.
int Answer(int handle, int answer) {
    State& s = S();
    QorTzoMessageResult result = nullptr;
    uintptr_t user = 0;
    {
        std::lock_guard guard(s.lock);
        size_t i = 0;
        while (i < s.open.size() && s.open[i].handle != handle) ++i;
        if (i == s.open.size()) return HostError::kNotFound;
        result = s.results[i];
        user = s.open[i].user;
    }
    if (result) result(answer, user);
    return 0;
}

void SetFailOpen(bool fail) {
    std::lock_guard guard(S().lock);
    S().failOpen = fail;
}

int CloseCount() {
    std::lock_guard guard(S().lock);
    return S().closes;
}

int DestroyCount() {
    std::lock_guard guard(S().lock);
    return S().destroys;
}

// The handle counter is left running, so a handle from before the reset matches no later dialog.
void Reset() {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.open.clear();
    s.results.clear();
    s.failOpen = false;
    s.closes = 0;
    s.destroys = 0;
    s.hook = nullptr;
}

}  // namespace TzoMessageDialogControl
