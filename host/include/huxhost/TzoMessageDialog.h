// qorTzoCommonGui's message dialog: a question or notice over a page scene, answered through its
// result function. The stand-in keeps each open dialog in a table that its control surface answers
// (tests) or hands to a hook when it opens (huxrun shows it as a toolkit message box).
#pragma once
#include <cstdint>
#include <vector>

#include "huxhost/HostApi.h"

// The result function: (answer, user word), called on the thread that answers.
using QorTzoMessageResult = void (*)(int answer, uintptr_t user);
using QorTzoMessageClosed = void (*)(void);

extern "C" {
// Opens a dialog of `type` with the UTF-16 text over the scene: its handle (above 0), or 0 when
// it cannot be shown (no scene, a failure set by the control surface).
HOST_API int qorTzoCommonGuiOpenMessageDialog(void* scene, const uint16_t* text, int type,
                                              QorTzoMessageResult result, int option1, int option2,
                                              uintptr_t user);
// Closes the dialog; `closed` (may be null) runs once it has gone. 0, or HostError::kNotFound.
HOST_API int qorTzoCommonGuiCloseMessageDialog(int handle, QorTzoMessageClosed closed);
// Takes the dialog away at once. 0, or HostError::kNotFound.
HOST_API int qorTzoCommonGuiDestroyMessageDialog(int handle);
}

namespace TzoMessageDialogControl {

struct Dialog {
    int handle;
    void* scene;
    std::vector<uint16_t> text;
    int type;
    int option1;
    int option2;
    uintptr_t user;
};

// Called on the opening thread with the new dialog; a runner shows it.
using OpenHook = void (*)(const Dialog& dialog);
HOST_API void SetOpenHook(OpenHook hook);
HOST_API std::vector<Dialog> OpenDialogs();
// Calls the dialog's result function with the answer, on the calling thread; the dialog stays
// open until closed. 0, or HostError::kNotFound.
HOST_API int Answer(int handle, int answer);
// Opens fail (answer 0) while set.
HOST_API void SetFailOpen(bool fail);
// Closes recorded as (handle, closed run) pairs; destroys counted.
HOST_API int CloseCount();
HOST_API int DestroyCount();
HOST_API void Reset();

}  // namespace TzoMessageDialogControl
