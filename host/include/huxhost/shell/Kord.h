// qorKORD_lib: the console's region query. The stand-in answers what the control surface says
// (by default: success, region index 1).
#pragma once
#include "huxhost/HostApi.h"

extern "C" {
// 0 with the region index, or a negative code (the index is left alone then).
HOST_API int qorKORDGetRegion(int* outIndex);
}

namespace KordControl {
HOST_API void SetRegion(int result, int index);
HOST_API int Calls();
HOST_API void Reset();
}  // namespace KordControl
