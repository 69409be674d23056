// The formatting engines behind the exported front ends. An engine hands the characters of
// the result one at a time to an output callback, framed by a begin and an end code.
#pragma once

#include <cstdarg>

#include "hux/Format.h"

// Called with each character (8-bit engine: the byte as a signed value; 16-bit engine: the
// UTF-16 unit) or a control code (the begin and end codes below).
typedef void (*QorHuxFormatOutput)(void* context, int code);

inline constexpr int kQorHuxFormatBegin = 0x200;
inline constexpr int kQorHuxFormatEnd = 0x201;
inline constexpr int kQorHuxFormat16Begin = 0x20200;
inline constexpr int kQorHuxFormat16End = 0x20201;

extern "C" {

// Both return the number of characters the format produces; a null format gives 0 and
// calls nothing.
int qorHuxFormat(QorHuxFormatOutput output, void* context, const char* format, va_list args);
int qorHuxFormat16(QorHuxFormatOutput output, void* context, const char16_t* format, va_list args);

int qorHuxVswprintf(char16_t* buffer, int count, const char16_t* format, va_list args);

}  // extern "C"
