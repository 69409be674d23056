#include "hux/DebugPrint.h"

// Diagnostics are formatted by callers but never shown; the arguments are not read.
extern "C" {
HUX_EXPORT int qorHuxPrintf(const char*, ...) { return 0; }
HUX_EXPORT int qorHuxPrintfAlias(const char*, ...) { return 0; }
HUX_EXPORT int qorHuxPrintfAlias2(const char*, ...) { return 0; }
}
