// qorTzoCommonGui: the shell's common GUI as a plug-in reaches it: the busy screen, two GUI
// switches, two shell settings (read, and exchanged for a new text) and the message dialog over
// a page. The stand-in records every call and fails a call on request; message dialogs are
// answered from the control surface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

// Called with the answer and the user word when a message dialog is answered.
using QorTzoMessageResult = void (*)(int answer, intptr_t user);
// Called when a dialog closed by qorTzoCommonGuiCloseMessage has gone.
using QorTzoMessageClosed = void (*)(void);

extern "C" {
HOST_API int qorTzoCommonGuiShowBusy(void);
HOST_API int qorTzoCommonGuiHideBusy(void);
// The two GUI switches (0 off, 1 on).
HOST_API int qorTzoCommonGuiSetSwitch(int which, int on);
// Shell settings 0 and 1 are UTF-16 texts. Get copies the current one (at most units - 1 units
// and a terminator); Exchange stores `text` and copies the one it replaced. Both answer the
// length copied, or a negative error.
HOST_API int qorTzoCommonGuiGetSetting(int which, char16_t* out, int units);
HOST_API int qorTzoCommonGuiExchangeSetting(int which, const char16_t* text, char16_t* out, int units);
// Opens a message dialog over `scene` with a UTF-16 text: a handle above 0, or 0 when refused.
HOST_API int qorTzoCommonGuiOpenMessage(void* scene, const char16_t* text, int type, QorTzoMessageResult result,
                                        int option1, int option2, intptr_t user);
// Closes a dialog; `closed` runs once it has gone.
HOST_API int qorTzoCommonGuiCloseMessage(int handle, QorTzoMessageClosed closed);
HOST_API int qorTzoCommonGuiDestroyMessage(int handle);
}

namespace TzoCommonGuiControl {

HOST_API std::vector<std::string> TakeCalls();
HOST_API void FailCall(const std::string& name, int code, int count = 1);
HOST_API bool BusyShown();
HOST_API int Switch(int which);  // the last value set, -1 before any
HOST_API void SetSetting(int which, const std::u16string& text);
HOST_API std::u16string Setting(int which);
// Open dialogs, oldest first.
struct Message {
    int handle;
    std::u16string text;
    int type;
    int options[2];
    intptr_t user;
};
HOST_API std::vector<Message> OpenMessages();
// Lets a host show the dialogs: `opened` runs after a dialog opened, with the scene it was opened
// over, and `closed` after its owner closed or destroyed it; both on the caller's thread, outside
// the stand-in's lock. Empty functions remove the hook.
HOST_API void SetMessageHook(std::function<void(void* scene, const Message& message)> opened,
                             std::function<void(int handle)> closed);
// Answers an open dialog (its result function runs on the calling thread); false when none.
HOST_API bool Answer(int handle, int answer);
HOST_API void Reset();

}  // namespace TzoCommonGuiControl
