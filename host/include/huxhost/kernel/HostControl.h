// Control surface of the host layer for the runner and tests: device folders, the clock,
// and failure injection. Nothing here exists on the console.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

namespace HostControl {

// Maps a device prefix ("flash0:") to a host folder; the folder is created if missing.
HOST_API bool SetDeviceFolder(const std::string& prefix, const std::string& folder);
HOST_API std::string DeviceFolder(const std::string& prefix);
// The prefixes that SetDataRoot maps.
HOST_API std::vector<std::string> DevicePrefixes();
// Points every known device prefix at <root>/<name> and the registry at <root>/registry.txt.
HOST_API bool SetDataRoot(const std::string& root);
HOST_API void SetRegistryFile(const std::string& path);
HOST_API std::string RegistryFile();

// Manual clock: system time and the real-time clock stop following the host clock. The
// real-time clock reads the manual time as microseconds since 1970-01-01 00:00:00 UTC.
HOST_API void UseManualClock(uint64_t startMicroseconds);
HOST_API void AdvanceClock(uint64_t microseconds);
HOST_API void UseHostClock();
HOST_API void FailClock(bool fail);  // qorRtc calls fail while set

// Threads as the thread service created them (the most recent 256).
struct ThreadCreation {
    int id;
    std::string name;
    int priority;
    int stackSize;  // as asked, before the host's floor
    uint32_t attributes;
};
HOST_API std::vector<ThreadCreation> ThreadCreations();
HOST_API void ClearThreadCreations();
// The next `count` thread creations fail with HostError::kNoMemory.
HOST_API void FailThreadCreations(int count);
// Delays asked of the thread service since the last call (the most recent 1,024), in microseconds.
HOST_API std::vector<uint32_t> TakeDelays();
// The number of threads waiting on a semaphore or event flag, or a negative HostError.
HOST_API int WaitingThreads(int id);
// The number of semaphores alive with this name.
HOST_API int SemaphoreCount(const std::string& name);
// The number of event flags and of callbacks alive with this name.
HOST_API int EventFlagCount(const std::string& name);
HOST_API int CallbackCount(const std::string& name);
// Calls every registered callback (power notifications) with the two arguments; returns how
// many were called.
HOST_API int NotifyCallbacks(int arg1, int arg2);

// True once a "cph:" descriptor has been handed its container key. The key itself stays inside.
HOST_API bool ContainerKeyGiven(int fd);

// Creates or replaces a registry key (and its category) and writes the registry file.
// Returns 0 or a negative HostError.
HOST_API int SetRegistryKey(const std::string& category, const std::string& name, int32_t type,
                            const void* value, uint32_t size);
// While set, registry writes stop after the temporary file is written, before the rename,
// as a crash at that point would; the write reports HostError::kIoError.
HOST_API void StopRegistryWriteBeforeRename(bool stop);
// As above from the write after the next `writes` ones (-1: none stops), as a kill part way
// through a run of writes would.
HOST_API void StopRegistryWriteAfter(int writes);
// What keeps the registry file from being read (a FIFO, a folder, too large, the line that does
// not parse), or empty when it reads (or is absent).
HOST_API std::string RegistryProblem();

// The registry file as a start finds it: absent, readable, damaged (its bytes do not parse, it is
// too large, or something other than a regular file is at its name: nothing can use it as it is)
// or unreadable (it cannot be opened or read: no access, an I/O error), with the problem in words.
enum class RegistryState { kAbsent, kReadable, kDamaged, kUnreadable };
struct RegistryCheck {
    RegistryState state;
    std::string problem;
    // A readable file saved by another editor: what of its form is read past ("CRLF line ends"),
    // or empty. SetRegistryKeys writes it back in the registry's own form (when that is all it
    // writes and the write fails, the file is left as it is, and that is no error).
    std::string form;
};
HOST_API RegistryCheck CheckRegistry();
// Moves whatever is at the registry file's name aside, to "<stem>-damaged<ext>" beside it (then
// "-damaged-2", ...), never over anything already there. The new path, or empty (nothing moved;
// LastFileError says why). Refused while a registry handle is open.
HOST_API std::string SetRegistryAside();

// A key for SetRegistryKeys: with `keep`, a key already there with this type keeps its value (a
// default); without, the value is written unless the key holds it already.
struct RegistryKey {
    std::string category;
    std::string name;
    int32_t type;
    std::vector<unsigned char> value;  // as SetRegistryKey takes it
    bool keep;
};
// Sets `keys` in one write of the file: all of them or, when the write fails, none. Nothing is
// written when every key is there already; `changed` (when given) gets "category name" of each
// key written. 0 or a negative HostError (LastFileError names the cause of a failed write).
HOST_API int SetRegistryKeys(const std::vector<RegistryKey>& keys, std::vector<std::string>* changed = nullptr);

// The errno of the last file operation of the host that failed on this thread (the registry's
// writes included), 0 before any: the real cause behind a HostError, for a message.
HOST_API int LastFileError();

// The framework's debug print (DebugChannel): discarded (the default), kept for TakeDebugPrint,
// or written to standard error. Switching drops what was kept.
enum DebugPrintMode : int { kDebugPrintOff = 0, kDebugPrintKeep = 1, kDebugPrintStderr = 2 };
HOST_API void SetDebugPrint(DebugPrintMode mode);
// The messages kept since the last call, oldest first (at most the latest 4,096).
HOST_API std::vector<std::string> TakeDebugPrint();

}  // namespace HostControl
