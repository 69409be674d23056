// Sub-interrupt handlers of the vertical-blank interrupt, and the vertical-blank clock that
// raises it: a thread at 59.94 Hz in the runner, ticked by hand in tests. Handlers run under
// the interrupt lock (KernelService::SuspendInterrupts).
#pragma once

#include "huxhost/HostApi.h"

namespace InterruptService {

constexpr int kVblankInterrupt = 30;
constexpr int kSubIntrSlots = 16;
constexpr double kVblankHz = 59.94;

using SubIntrHandler = void (*)(int subIntr, void* argument);

// Returns 0, or a negative code (bad interrupt or slot, null handler, slot taken).
HOST_API int RegisterSubIntrHandler(int intr, int subIntr, SubIntrHandler handler, void* argument);
HOST_API int EnableSubIntr(int intr, int subIntr);
// After it returns the handler is not running and is not called again.
HOST_API int ReleaseSubIntrHandler(int intr, int subIntr);

// One vertical blank: the display takes its pending buffer, every enabled handler runs once in
// slot order, then waiters of the vertical blank wake.
HOST_API void TickVblank();
// The clock thread; both are idempotent.
HOST_API void StartVblankClock(double hz = kVblankHz);
HOST_API void StopVblankClock();

}  // namespace InterruptService
