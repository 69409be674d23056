// The framework-internal part of the basic library: functions used inside the framework
// but not exported (the 16-bit memory family, the rest of the 16-bit strings, spans,
// tokenisers and the integer parser).
#pragma once

#include "hux/Libc.h"

extern "C" {

int qorHuxBcmp(const void* a, const void* b, int n);

char16_t* qorHuxWmemchr(const char16_t* buffer, int c, int n);
int qorHuxWmemcmp(const char16_t* a, const char16_t* b, int n);
char16_t* qorHuxWmemcpy(char16_t* destination, const char16_t* source, int n);
char16_t* qorHuxWmemmove(char16_t* destination, const char16_t* source, int n);
char16_t* qorHuxWmemset(char16_t* buffer, int value, int n);

char* qorHuxIndex(const char* s, int c);
char* qorHuxRindex(const char* s, int c);
int qorHuxStrspn(const char* s, const char* accept);
int qorHuxStrcspn(const char* s, const char* reject);

char16_t* qorHuxWcscat(char16_t* destination, const char16_t* source);
char16_t* qorHuxWcsncat(char16_t* destination, const char16_t* source, int n);
int qorHuxWcsncasecmp(const char16_t* a, const char16_t* b, int n);
int qorHuxWcsspn(const char16_t* s, const char16_t* accept);
int qorHuxWcscspn(const char16_t* s, const char16_t* reject);
char16_t* qorHuxWcsstr(const char16_t* haystack, const char16_t* needle);
char16_t* qorHuxWcstok(char16_t* s, const char16_t* delimiters, char16_t** position);

int qorHuxTowlower(int unit);

// Stores qorHuxStrtol (s, base 10) into *out and returns the end position.
const char* qorHuxParseInt(const char* s, int* out);

}  // extern "C"
