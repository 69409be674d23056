// The framework's debug print: every diagnostic goes here, to the host's debug channel, which
// discards it unless opened (HostControl::SetDebugPrint).
#pragma once

#include "hux/Export.h"

extern "C" {
HUX_EXPORT int qorHuxPrintf(const char* format, ...);
HUX_EXPORT int qorHuxPrintfAlias(const char* format, ...);
HUX_EXPORT int qorHuxPrintfAlias2(const char* format, ...);
}
