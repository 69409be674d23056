// Conveniences over the streams, the UTF-16 formatter and the containers: whole-file write,
// size, read and load; a UTF-16 date and time formatter with settable %x, %X and %c patterns;
// the clock readers; a UTF-16 message formatter with numbered arguments; a String8 splitter.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Heap.h"
#include "hux/String.h"
#include "hux/Vector.h"

// The system clock's date and time.
struct DateTime {
    uint16_t year;
    uint16_t month;   // 1-12
    uint16_t day;     // 1-31
    uint16_t hour;    // 0-23
    uint16_t minute;
    uint16_t second;
    uint32_t microsecond;
};

using String8Vector = Vector<String8>;

// Gives the text for a letter in a message pattern ("%A"), or null for none.
using MessageLetterHook = const char16_t* (*)(char16_t letter);

// Flag of qorHuxWriteFile: leave an existing file alone.
inline constexpr uint32_t kWriteFileNoOverwrite = 0x1;

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {
// Replaces the file with size bytes: they go to a temporary file that is renamed over the old
// one, so a failure leaves the old file as it was. 1, or 0 on failure (a size of 0 included).
HUX_EXPORT int qorHuxWriteFile(const char* path, const void* buffer, uint32_t size, uint32_t flags);
int qorHuxGetFileSize(const char* path, uint32_t* size);
// Reads up to n bytes from offset; count receives the bytes read. A short read at the end of
// the file is success.
HUX_EXPORT int qorHuxReadFile(const char* path, uint32_t offset, void* buffer, uint32_t n, uint32_t* count);
// The file from offset to its end in a new block of the heap (null: the main heap); size
// receives its length. Null on failure.
HUX_EXPORT void* qorHuxLoadFile(const char* path, uint32_t offset, Heap* heap, uint32_t* size,
                                uint32_t heapFlags);

// Writes at most capacity - 1 units and a terminator (nothing for a capacity of 0); returns the
// units written. %H %I %M %S %Y %y %d %m %p %% and the settable %x (date), %X (time) and
// %c (date and time); other conversions are dropped.
HUX_EXPORT int qorHuxFormatDateTime(const DateTime* record, char16_t* destination, int capacity,
                                    const char16_t* pattern);
// Universal or local time of the system clock; 2004-01-01 00:00:00 when the clock fails.
HUX_EXPORT DateTime* qorHuxGetCurrentDateTime(DateTime* record);
HUX_EXPORT DateTime* qorHuxGetCurrentLocalDateTime(DateTime* record);
// The patterns of %x, %X and %c; empty (expanding to nothing) until set. Set them once at
// start-up: formatting while one is replaced is not supported.
HUX_EXPORT void qorHuxSetDateFormat(const char16_t* pattern);
HUX_EXPORT void qorHuxSetTimeFormat(const char16_t* pattern);
HUX_EXPORT void qorHuxSetDateTimeFormat(const char16_t* pattern);

// %1 to %9 insert the arguments (null inserts nothing), %% a percent sign, %A-%Z and %a-%z the
// letter hook's text; other conversions are skipped.
HUX_EXPORT String16 qorHuxFormatMessage(const char16_t* pattern, const char16_t* argument1 = nullptr,
                                        const char16_t* argument2 = nullptr, const char16_t* argument3 = nullptr,
                                        const char16_t* argument4 = nullptr, const char16_t* argument5 = nullptr,
                                        const char16_t* argument6 = nullptr, const char16_t* argument7 = nullptr,
                                        const char16_t* argument8 = nullptr, const char16_t* argument9 = nullptr);
// Null removes the hook.
HUX_EXPORT void qorHuxSetMessageLetterHook(MessageLetterHook hook);

// Splits text at each separator into at most `maximum` parts (at least one: a maximum of 0 or
// 1 gives the whole text); the last part holds the rest. An empty separator is never found.
HUX_EXPORT void qorHuxSplitString(String8Vector& result, const String8& text, const String8& separator,
                                  int32_t maximum);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
