// The shell's error report: a plug-in hands it the code of a failure the user may be told of.
// The stand-in records the codes.
#pragma once
#include <vector>

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int tzoReportError(int code);
}

namespace TzoErrorReportControl {
// The codes reported since the last call, oldest first.
HOST_API std::vector<int> TakeReports();
}  // namespace TzoErrorReportControl
