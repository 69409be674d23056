// Calls made from inside a module that has the plug-in allocation operators.
#pragma once
#include <cstddef>

#define NEW_PROBE_API __attribute__((visibility("default")))

// new of an object larger than the main heap's area; `constructed` tells whether its
// constructor ran.
NEW_PROBE_API void* NewHuge(bool* constructed);
NEW_PROBE_API void* NewBytes(size_t size);
NEW_PROBE_API void* NewNothrowHuge();
NEW_PROBE_API void DeleteBytes(void* bytes);
