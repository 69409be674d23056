// The power lock service: while locked, the console does not suspend; a tick tells it that the
// user is active. The stand-in counts locks and records ticks.
#pragma once
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int qorPowerLock(int unused);
HOST_API int qorPowerUnlock(int unused);
HOST_API int qorPowerTick(int type);
}

namespace PowerLockControl {
HOST_API std::vector<std::string> TakeCalls();
HOST_API void FailCall(const std::string& name, int code, int count = 1);
// Locks not yet unlocked.
HOST_API int LockCount();
HOST_API void Reset();
}  // namespace PowerLockControl
