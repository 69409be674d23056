// tzo: services of the system shell that a plug-in reaches directly: suspend clients (told of a
// system suspend and resume on the shell's own thread), the busy or idle report of a client,
// and the memory block the shell keeps for a caller by name. The stand-in records every call,
// fails a call on request and delivers suspend and resume from a thread of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

using TzoNotify = void (*)(void);

extern "C" {
// A client handle above 0, or a negative error.
HOST_API int tzoRegisterSuspendClient(uintptr_t first, TzoNotify suspend, TzoNotify resume, uintptr_t last);
HOST_API int tzoUnregisterSuspendClient(int handle);
// The client's engine is busy (1) or idle (0).
HOST_API int tzoSetClientBusy(int handle, int busy);
// The block the shell keeps for the caller: 0 with its address and size, or a negative error.
HOST_API int tzoReserveCallerMemory(const char* caller, void** address, uint32_t* size);
HOST_API int tzoReturnCallerMemory(const char* caller);
}

namespace TzoControl {

// The calls in order ("RegisterSuspendClient(0, 0)", "SetClientBusy(1, 1)", ...).
HOST_API std::vector<std::string> TakeCalls();
// The next `count` calls named `name` (as in TakeCalls, without arguments) answer `code`.
HOST_API void FailCall(const std::string& name, int code, int count = 1);
HOST_API int ClientCount();
// The last busy report of a client: 1, 0, or -1 when it never reported.
HOST_API int ClientBusy(int handle);
// Calls every client's suspend (or resume) notification on a thread of the shell's and waits
// for them; the number of clients told.
HOST_API int DeliverSuspend();
HOST_API int DeliverResume();
// The size of the block a caller is given (default 0x100000); the blocks handed out now.
HOST_API void SetCallerMemorySize(uint32_t size);
HOST_API int CallerBlocksHeld();
HOST_API void Reset();

}  // namespace TzoControl
