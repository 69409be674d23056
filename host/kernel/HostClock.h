// The host layer's own view of time (inside huxhost only).
#pragma once
#include <cstdint>

namespace HostClock {
// Microseconds since an arbitrary start, from the manual clock when one is in use.
uint64_t NowMicroseconds();
// The manual clock's time, when it is in use.
bool ManualMicroseconds(uint64_t* microseconds);
}  // namespace HostClock
