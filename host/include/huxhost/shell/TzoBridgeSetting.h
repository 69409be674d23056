// The two shell-bridge calls behind the engine's bridge setting (the engine asks the shell to
// switch one of its display settings). The stand-in records them.
#pragma once
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int qorTzoBridgeSetViewSetting(int a, int b, int c, int d);
HOST_API int qorTzoBridgeApplyViewSetting(int a, int b);
}

namespace TzoBridgeSettingControl {
// "Set(1, 2, 5, -1)", "Apply(1, 2)", in order; taking them clears the record.
HOST_API std::vector<std::string> TakeCalls();
}  // namespace TzoBridgeSettingControl
