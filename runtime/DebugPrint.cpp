#include "hux/DebugPrint.h"

#include <cstdarg>

#include "hux/Format.h"
#include "huxhost/kernel/DebugChannel.h"

namespace {

// Longer messages are cut; diagnostics are one line.
constexpr int kMessageBytes = 512;

int Print(const char* format, va_list args) {
    // Closed channel: the arguments are not read, as on the console.
    if (format == nullptr || !DebugChannel::IsOpen()) return 0;
    char text[kMessageBytes];
    qorHuxVsnprintf(text, sizeof text, format, args);
    DebugChannel::Write(text);
    return 0;
}

}  // namespace

extern "C" {
HUX_EXPORT int qorHuxPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = Print(format, args);
    va_end(args);
    return result;
}
// The same print under the names older callers use.
HUX_EXPORT int qorHuxPrintfAlias(const char* format, ...) __attribute__((alias("qorHuxPrintf")));
HUX_EXPORT int qorHuxPrintfAlias2(const char* format, ...) __attribute__((alias("qorHuxPrintf")));
}
