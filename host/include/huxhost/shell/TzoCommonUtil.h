// qorTzoCommonUtil: the shell's common utility, told when a plug-in module exits: the begin
// call fills a 16-byte context that the end call hands back. The stand-in records both.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

struct QorTzoExitContext {
    uint32_t words[4];
};
static_assert(sizeof(QorTzoExitContext) == 16);

extern "C" {
HOST_API int qorTzoCommonUtilBeginExit(QorTzoExitContext* context);
HOST_API int qorTzoCommonUtilEndExit(const QorTzoExitContext* context);
}

namespace TzoCommonUtilControl {
HOST_API std::vector<std::string> TakeCalls();
HOST_API void FailCall(const std::string& name, int code, int count = 1);
// Begins not yet ended by their own context.
HOST_API int ExitsOpen();
HOST_API void Reset();
}  // namespace TzoCommonUtilControl
