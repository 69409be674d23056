// The framework's basic library: memory, 8- and 16-bit strings, character classes, number
// conversion, sorting and the non-local jump, plus the second entry points that the library
// exports for some of its functions. Lengths are signed 32-bit counts; a count of 0 or less
// does nothing. 16-bit strings are UTF-16 code units.
#pragma once

#include <cstddef>

#include "hux/Export.h"

// Jump buffer of qorHuxSetjmp/qorHuxLongjmp: 448 bytes owned by the caller.
typedef unsigned long long QorHuxJmpBuf[56];

// Comparison of two elements for sorting and searching.
typedef int (*QorHuxCompare)(const void* a, const void* b);

extern "C" {

// Memory.
HUX_EXPORT void* qorHuxMemchr(const void* buffer, int c, int n);
HUX_EXPORT int qorHuxMemcmp(const void* a, const void* b, int n);
HUX_EXPORT void* qorHuxMemcpy(void* destination, const void* source, int n);
HUX_EXPORT void* qorHuxMemmove(void* destination, const void* source, int n);
HUX_EXPORT void* qorHuxMemset(void* buffer, int value, int n);
HUX_EXPORT void qorHuxBcopy(const void* source, void* destination, int n);
HUX_EXPORT void qorHuxBzero(void* buffer, int n);

// 8-bit strings.
HUX_EXPORT int qorHuxStrlen(const char* s);
HUX_EXPORT char* qorHuxStrcpy(char* destination, const char* source);
HUX_EXPORT char* qorHuxStrncpy(char* destination, const char* source, int n);
HUX_EXPORT char* qorHuxStrcat(char* destination, const char* source);
HUX_EXPORT char* qorHuxStrncat(char* destination, const char* source, int n);
HUX_EXPORT int qorHuxStrcmp(const char* a, const char* b);
HUX_EXPORT int qorHuxStrncmp(const char* a, const char* b, int n);
HUX_EXPORT int qorHuxStrcasecmp(const char* a, const char* b);
HUX_EXPORT int qorHuxStrncasecmp(const char* a, const char* b, int n);
HUX_EXPORT char* qorHuxStrchr(const char* s, int c);
HUX_EXPORT char* qorHuxStrrchr(const char* s, int c);
HUX_EXPORT char* qorHuxStrpbrk(const char* s, const char* accept);
HUX_EXPORT char* qorHuxStrstr(const char* haystack, const char* needle);
HUX_EXPORT char* qorHuxStrtok(char* s, const char* delimiters);
HUX_EXPORT char* qorHuxStrtokR(char* s, const char* delimiters, char** position);

// 16-bit strings.
HUX_EXPORT int qorHuxWcslen(const char16_t* s);
HUX_EXPORT char16_t* qorHuxWcscpy(char16_t* destination, const char16_t* source);
HUX_EXPORT char16_t* qorHuxWcsncpy(char16_t* destination, const char16_t* source, int n);
HUX_EXPORT int qorHuxWcscmp(const char16_t* a, const char16_t* b);
HUX_EXPORT int qorHuxWcsncmp(const char16_t* a, const char16_t* b, int n);
HUX_EXPORT int qorHuxWcscasecmp(const char16_t* a, const char16_t* b);
HUX_EXPORT char16_t* qorHuxWcschr(const char16_t* s, int c);
HUX_EXPORT char16_t* qorHuxWcsrchr(const char16_t* s, int c);
HUX_EXPORT char16_t* qorHuxWcspbrk(const char16_t* s, const char16_t* accept);

// Characters: class bits of -1..127 (0 elsewhere), ASCII case mapping.
enum : int {
    kQorHuxUpper = 0x01,
    kQorHuxLower = 0x02,
    kQorHuxDigit = 0x04,
    kQorHuxSpace = 0x08,
    kQorHuxPunct = 0x10,
    kQorHuxControl = 0x20,
    kQorHuxHexLetter = 0x40,
};
HUX_EXPORT int qorHuxCtype(int c);
HUX_EXPORT int qorHuxToupper(int c);
HUX_EXPORT int qorHuxTolower(int c);

// Conversions and utilities. Number parsing wraps at 32 bits.
HUX_EXPORT int qorHuxStrtol(const char* s, char** end, int base);
HUX_EXPORT unsigned int qorHuxStrtoul(const char* s, char** end, int base);
HUX_EXPORT int qorHuxAtoi(const char* s);
HUX_EXPORT int qorHuxAtol(const char* s);
HUX_EXPORT int qorHuxAbs(int i);
HUX_EXPORT int qorHuxRand(void);
HUX_EXPORT void qorHuxSrand(unsigned int seed);
// Returns 1 when count or size is 0, otherwise 0.
HUX_EXPORT int qorHuxQsort(void* base, unsigned int count, unsigned int size, QorHuxCompare compare);
// compare is called as compare(element, key).
HUX_EXPORT void* qorHuxBsearch(const void* key, const void* base, unsigned int count, unsigned int size,
                               QorHuxCompare compare);
// Returns 0 when called, and the value given to qorHuxLongjmp (0 included) when resumed.
HUX_EXPORT int qorHuxSetjmp(QorHuxJmpBuf buffer) __attribute__((returns_twice, nothrow));
[[noreturn]] HUX_EXPORT void qorHuxLongjmp(QorHuxJmpBuf buffer, int value);
[[noreturn]] HUX_EXPORT void qorHuxAssertFail(const char* file, int line, const char* function,
                                              const char* expression);

// Second entry points: each forwards to the function named before "Alias".
HUX_EXPORT float qorHuxSinfAlias(float x);
HUX_EXPORT float qorHuxCosfAlias(float x);
HUX_EXPORT float qorHuxSqrtfAlias(float x);
HUX_EXPORT float qorHuxFloorfAlias(float x);
HUX_EXPORT float qorHuxAcosfAlias(float x);
HUX_EXPORT void* qorHuxMallocAlias(size_t size);
HUX_EXPORT int qorHuxFreeAlias(void* block);
HUX_EXPORT void* qorHuxMemcpyAlias(void* destination, const void* source, int n);
HUX_EXPORT void* qorHuxMemsetAlias(void* buffer, int value, int n);
HUX_EXPORT int qorHuxMemcmpAlias(const void* a, const void* b, int n);
HUX_EXPORT void* qorHuxMemmoveAlias(void* destination, const void* source, int n);
HUX_EXPORT int qorHuxStrlenAlias(const char* s);
HUX_EXPORT char* qorHuxStrcpyAlias(char* destination, const char* source);
HUX_EXPORT char* qorHuxStrncpyAlias(char* destination, const char* source, int n);
HUX_EXPORT int qorHuxRandAlias(void);

}  // extern "C"
