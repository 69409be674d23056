// Control surface of the host layer for the runner and tests: device folders, the clock,
// and failure injection. Nothing here exists on the console.
#pragma once
#include <cstdint>
#include <string>

#include "huxhost/HostApi.h"

namespace HostControl {

// Maps a device prefix ("flash0:") to a host folder; the folder is created if missing.
HOST_API bool SetDeviceFolder(const std::string& prefix, const std::string& folder);
HOST_API std::string DeviceFolder(const std::string& prefix);
// Points every known device prefix at <root>/<name> and the registry at <root>/registry.txt.
HOST_API bool SetDataRoot(const std::string& root);
HOST_API void SetRegistryFile(const std::string& path);

// Manual clock: system time and the real-time clock stop following the host clock.
HOST_API void UseManualClock(uint64_t startMicroseconds);
HOST_API void AdvanceClock(uint64_t microseconds);
HOST_API void UseHostClock();
HOST_API void FailClock(bool fail);  // qorRtc calls fail while set

}  // namespace HostControl
