// qorNetApctl: the network access-point control. No stand-in touches a network: the connection
// state is what the control surface sets (0: not connected, the default).
#pragma once
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

extern "C" {
// 0 with the state, or a negative error.
HOST_API int qorNetApctlGetState(int* state);
}

namespace NetApctlControl {
HOST_API std::vector<std::string> TakeCalls();
HOST_API void FailCall(const std::string& name, int code, int count = 1);
HOST_API void SetState(int state);
HOST_API void Reset();
}  // namespace NetApctlControl
