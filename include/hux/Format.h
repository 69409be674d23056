// Formatted output into buffers, 8-bit and UTF-16. The conversions are those of the C
// library with the framework's rules: integer conversions read one 32-bit argument (%p a
// pointer), 'e', 'f' and 'g' share one fixed-point form with digits cut, not rounded, and
// an integer part above 2^31 prints as 2147483647. Every function returns the full length
// of the text, also when it was cut. Formats are literals in code, never outside data.
#pragma once

#include <cstdarg>

#include "hux/Export.h"

#define HUX_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))

extern "C" {

// No bound: the buffer must hold the text and a terminator.
HUX_EXPORT int qorHuxSprintf(char* buffer, const char* format, ...) HUX_PRINTF_FORMAT(2, 3);
HUX_EXPORT int qorHuxVsprintf(char* buffer, const char* format, va_list args) HUX_PRINTF_FORMAT(2, 0);
// At most size - 1 characters and a terminator; a size of 0 writes nothing.
HUX_EXPORT int qorHuxSnprintf(char* buffer, int size, const char* format, ...) HUX_PRINTF_FORMAT(3, 4);
HUX_EXPORT int qorHuxVsnprintf(char* buffer, int size, const char* format, va_list args)
    HUX_PRINTF_FORMAT(3, 0);
// At most count - 1 units and a terminator; a count of 0 writes nothing. No floating
// conversions: 'e', 'f' and 'g' print themselves.
HUX_EXPORT int qorHuxSwprintf(char16_t* buffer, int count, const char16_t* format, ...);

}  // extern "C"
