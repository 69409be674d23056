// qorHttp: the HTTP library's system cookies and its traffic log hook. No stand-in touches a
// network. Cookies live in a file of the host's own (flash1:/http_cookies.txt, mode 0600) and
// can be loaded and saved only while the cookie-storage module ("flash0:/kd/http_storage.zmo")
// is loaded: its start attaches the storage, its stop detaches it. A load without the module, or
// of a store that is not a regular file (a link, a FIFO, a folder), finds no cookies, succeeds and
// says why on the debug channel, so that the viewer goes on. The store lists one cookie a line,
// oldest first; a load reads it to its end and keeps the newest whole cookies within 1 MiB,
// saying on the debug channel how many older ones it dropped. A store that is there but cannot be
// read whole (no access, a read that fails part way) is not saved over: the next save leaves it
// as it is and says so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

// Receives each block of traffic; `flag` set asks for a separator after it.
using QorHttpLogFunction = void (*)(const void* block, uint32_t size, int flag);

extern "C" {
HOST_API int qorHttpLoadSystemCookie(void);
HOST_API int qorHttpSaveSystemCookie(void);
// Null removes the hook.
HOST_API int qorHttpSetLogFunction(QorHttpLogFunction function);
// Called by the cookie-storage module.
HOST_API int qorHttpStorageAttach(void);
HOST_API int qorHttpStorageDetach(void);
}

namespace HttpControl {
HOST_API std::vector<std::string> TakeCalls();
HOST_API void FailCall(const std::string& name, int code, int count = 1);
HOST_API bool StorageAttached();
// The cookies in memory, one "name=value; domain" line each; loading replaces them.
HOST_API void SetCookies(const std::vector<std::string>& cookies);
HOST_API std::vector<std::string> Cookies();
// The device path of the cookie file.
HOST_API const char* CookieFile();
// While set, a cookie save stops after its new file is written, before it replaces the old one,
// as a kill there would; the save reports HostError::kIoError.
HOST_API void StopCookieSaveBeforeRename(bool stop);
// While set, a cookie load's read fails (EIO) after its first block, as a disk fault part way
// would: the load finds no cookies and the next save leaves the store as it is.
HOST_API void FailCookieRead(bool fail);
// While cleared, a cookie save is not synced to the disk before its rename (the rename alone
// keeps it whole): for a caller saving thousands of times a second that no power cut concerns
// (a fuzz target), as each sync waits on the disk.
HOST_API void SyncCookieSaves(bool sync);
// Hands a block of traffic to the installed log function; false when none is installed.
HOST_API bool EmitLog(const std::string& block, int flag);
HOST_API int LogFunctionInstalls();
HOST_API void Reset();
}  // namespace HttpControl
