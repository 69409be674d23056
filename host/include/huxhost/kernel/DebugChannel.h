// Where the framework's debug print goes. Closed unless a test or the runner opens it through
// HostControl; while closed the framework does not even format its messages.
#pragma once

#include "huxhost/HostApi.h"

namespace DebugChannel {
HOST_API bool IsOpen();
// One formatted message; dropped when the channel is closed.
HOST_API void Write(const char* text);
}  // namespace DebugChannel
