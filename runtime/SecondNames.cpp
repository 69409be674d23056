// Second exported entry points of some library functions; each forwards unchanged. The
// picture and model libraries take the allocation pair as their default hooks. (The
// stream library defines its own second entry point, qorHuxFwriteAlias.)
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/Math.h"

extern "C" {

float qorHuxSinfAlias(float x) { return qorHuxSinf(x); }
float qorHuxCosfAlias(float x) { return qorHuxCosf(x); }
float qorHuxSqrtfAlias(float x) { return qorHuxSqrtf(x); }
float qorHuxFloorfAlias(float x) { return qorHuxFloorf(x); }
float qorHuxAcosfAlias(float x) { return qorHuxAcosf(x); }
void* qorHuxMallocAlias(size_t size) { return qorHuxMalloc(size); }
int qorHuxFreeAlias(void* block) { return qorHuxFree(block); }
void* qorHuxMemcpyAlias(void* destination, const void* source, int n) { return qorHuxMemcpy(destination, source, n); }
void* qorHuxMemsetAlias(void* buffer, int value, int n) { return qorHuxMemset(buffer, value, n); }
int qorHuxMemcmpAlias(const void* a, const void* b, int n) { return qorHuxMemcmp(a, b, n); }
void* qorHuxMemmoveAlias(void* destination, const void* source, int n) {
    return qorHuxMemmove(destination, source, n);
}
int qorHuxStrlenAlias(const char* s) { return qorHuxStrlen(s); }
char* qorHuxStrcpyAlias(char* destination, const char* source) { return qorHuxStrcpy(destination, source); }
char* qorHuxStrncpyAlias(char* destination, const char* source, int n) {
    return qorHuxStrncpy(destination, source, n);
}
int qorHuxRandAlias(void) { return qorHuxRand(); }

}  // extern "C"
