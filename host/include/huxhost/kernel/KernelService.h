// Processor interrupt suspension. Vertical-blank handlers run under the same lock.
#pragma once
#include "huxhost/HostApi.h"

namespace KernelService {
HOST_API int SuspendInterrupts();
HOST_API void ResumeInterrupts(int state);
}  // namespace KernelService
