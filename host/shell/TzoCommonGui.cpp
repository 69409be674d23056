/*
 * Keeps a busy flag, switches, setting texts and message dialogs in memory, and logs the calls
 * made on them. A dialog is stored by OpenMessage, which tells the opened hook; Answer runs its
 * result callback; CloseMessage or DestroyMessage removes it and tells the closed hook. State is
 * read and written under s_lock, but hooks and callbacks run after it is released, so they may
 * call back into these functions.
 */
#include "huxhost/shell/TzoCommonGui.h"

#include <algorithm>
#include <mutex>

#include "shell/StandInLog.h"

namespace {

constexpr int kSettingCount = 2;
constexpr int kSwitchCount = 2;

// Pairs the message that OpenMessages lists with the callback that Answer runs.
struct OpenMessage {
    TzoCommonGuiControl::Message message;
    QorTzoMessageResult result;
};

StandInLog s_log;
std::mutex s_lock;
bool s_busy = false;
// -1 means the switch has not been set since the start or the last Reset.
int s_switches[kSwitchCount] = {-1, -1};
std::u16string s_settings[kSettingCount];
std::vector<OpenMessage> s_messages;
// Starts at 1 because OpenMessage returns 0 for failure. Reset does not rewind it, so a handle
// kept from before a reset does not match a dialog opened after it.
int s_nextHandle = 1;
std::function<void(void*, const TzoCommonGuiControl::Message&)> s_opened;
std::function<void(int)> s_closed;

// Copies the hook under the lock and calls it without. std::mutex is not recursive, so a hook that
// called OpenMessages, for example, would otherwise lock up. Callers must not hold s_lock either.
void NotifyClosed(int handle) {
    std::function<void(int)> closed;
    {
        std::lock_guard guard(s_lock);
        closed = s_closed;
    }
    if (closed) closed(handle);
}

// Returns the number of units copied, without the terminator, and cuts text that does not fit:
// "hello" with units 4 writes "hel" and a 0 and returns 3.
int CopyOut(const std::u16string& text, char16_t* out, int units) {
    if (out == nullptr || units <= 0) return HostError::kBadArgument;
    // One unit is kept back for the terminator, so units 1 yields an empty string and 0.
    const int count = std::min(static_cast<int>(text.size()), units - 1);
    std::copy_n(text.begin(), count, out);
    out[count] = 0;
    return count;
}

bool ValidSetting(int which) { return which >= 0 && which < kSettingCount; }

}  // namespace

extern "C" {

HOST_API int qorTzoCommonGuiShowBusy(void) {
    s_log.Record("ShowBusy");
    if (int code = s_log.FailureFor("ShowBusy")) return code;
    std::lock_guard guard(s_lock);
    s_busy = true;
    return 0;
}

HOST_API int qorTzoCommonGuiHideBusy(void) {
    s_log.Record("HideBusy");
    if (int code = s_log.FailureFor("HideBusy")) return code;
    std::lock_guard guard(s_lock);
    s_busy = false;
    return 0;
}

HOST_API int qorTzoCommonGuiSetSwitch(int which, int on) {
    s_log.Record("SetSwitch", {which, on});
    if (which < 0 || which >= kSwitchCount) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("SetSwitch")) return code;
    std::lock_guard guard(s_lock);
    s_switches[which] = on;
    return 0;
}

HOST_API int qorTzoCommonGuiGetSetting(int which, char16_t* out, int units) {
    s_log.Record("GetSetting", {which});
    if (!ValidSetting(which)) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("GetSetting")) return code;
    std::lock_guard guard(s_lock);
    return CopyOut(s_settings[which], out, units);
}

HOST_API int qorTzoCommonGuiExchangeSetting(int which, const char16_t* text, char16_t* out, int units) {
    s_log.Record("ExchangeSetting", {which});
    if (!ValidSetting(which) || text == nullptr) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("ExchangeSetting")) return code;
    std::lock_guard guard(s_lock);
    // The old text is saved and the new one stored before out is written, so text and out may be
    // the same buffer.
    const std::u16string previous = s_settings[which];
    s_settings[which] = text;
    return CopyOut(previous, out, units);
}

HOST_API int qorTzoCommonGuiOpenMessage(void* scene, const char16_t* text, int type, QorTzoMessageResult result,
                                        int option1, int option2, intptr_t user) {
    s_log.Record("OpenMessage", {type, option1, option2, user});
    // Both cases return 0, which is no dialog's handle; a scripted failure code is not passed on
    // to the caller.
    if (scene == nullptr || s_log.FailureFor("OpenMessage") != 0) return 0;
    std::function<void(void*, const TzoCommonGuiControl::Message&)> opened;
    OpenMessage open{{0, text != nullptr ? std::u16string(text) : std::u16string(), type, {option1, option2}, user},
                     result};
    {
        std::lock_guard guard(s_lock);
        // Numbering and storing share one lock, so dialogs opened at the same time get different
        // handles.
        open.message.handle = s_nextHandle++;
        s_messages.push_back(open);
        opened = s_opened;
    }
    // The hook runs before the caller has the handle. If it answers at once, the result callback
    // fires before OpenMessage returns.
    if (opened) opened(scene, open.message);
    return open.message.handle;
}

HOST_API int qorTzoCommonGuiCloseMessage(int handle, QorTzoMessageClosed closed) {
    s_log.Record("CloseMessage", {handle});
    {
        std::lock_guard guard(s_lock);
        // An unknown handle is no error here: the closed hook and the callback still run and the
        // call returns 0, unlike DestroyMessage.
        std::erase_if(s_messages, [handle](const OpenMessage& open) { return open.message.handle == handle; });
    }
    NotifyClosed(handle);
    if (closed != nullptr) closed();
    return 0;
}

HOST_API int qorTzoCommonGuiDestroyMessage(int handle) {
    s_log.Record("DestroyMessage", {handle});
    bool found = false;
    {
        std::lock_guard guard(s_lock);
        // erase_if returns how many entries it removed, so the closed hook runs only for a dialog
        // that was open, and a second destroy gives kNotFound.
        found = std::erase_if(s_messages, [handle](const OpenMessage& open) { return open.message.handle == handle; }) > 0;
    }
    if (!found) return HostError::kNotFound;
    NotifyClosed(handle);
    return 0;
}

}  // extern "C"

namespace TzoCommonGuiControl {

HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }

HOST_API bool BusyShown() {
    std::lock_guard guard(s_lock);
    return s_busy;
}

HOST_API int Switch(int which) {
    std::lock_guard guard(s_lock);
    // An index out of range also reads as -1, the same as a switch not yet set.
    return which >= 0 && which < kSwitchCount ? s_switches[which] : -1;
}

HOST_API void SetSetting(int which, const std::u16string& text) {
    std::lock_guard guard(s_lock);
    if (ValidSetting(which)) s_settings[which] = text;
}

HOST_API std::u16string Setting(int which) {
    std::lock_guard guard(s_lock);
    return ValidSetting(which) ? s_settings[which] : std::u16string();
}

HOST_API std::vector<Message> OpenMessages() {
    std::lock_guard guard(s_lock);
    std::vector<Message> result;
    for (const OpenMessage& open : s_messages) result.push_back(open.message);
    return result;
}

HOST_API void SetMessageHook(std::function<void(void*, const Message&)> opened, std::function<void(int)> closed) {
    std::lock_guard guard(s_lock);
    s_opened = std::move(opened);
    s_closed = std::move(closed);
}

// Returns false when no such dialog is open, and true otherwise, even if it has no callback.
// Answering the same dialog again runs the callback again.
HOST_API bool Answer(int handle, int answer) {
    QorTzoMessageResult result = nullptr;
    intptr_t user = 0;
    {
        std::lock_guard guard(s_lock);
        auto found = std::find_if(s_messages.begin(), s_messages.end(),
                                  [handle](const OpenMessage& open) { return open.message.handle == handle; });
        if (found == s_messages.end()) return false;
        // Callback and user value are copied out because the callback may close the dialog, which
        // takes s_lock and erases the entry found points to.
        result = found->result;
        user = found->message.user;
    }
    // The dialog stays open until its owner closes it, as the shell's does.
    if (result != nullptr) result(answer, user);
    return true;
}

HOST_API void Reset() {
    s_log.Reset();
    // Dialogs are dropped without telling the closed hook. The hooks themselves and the handle
    // counter survive a reset.
    std::lock_guard guard(s_lock);
    s_busy = false;
    s_switches[0] = s_switches[1] = -1;
    s_settings[0].clear();
    s_settings[1].clear();
    s_messages.clear();
}

}  // namespace TzoCommonGuiControl
