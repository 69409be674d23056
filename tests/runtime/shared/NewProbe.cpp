/*
 * Wraps new and delete expressions in plain functions, so that a test can run them with the
 * operators this module uses.
 */
#include "NewProbe.h"

#include <new>

#include "hux/PluginAllocation.h"

namespace {

bool* s_constructed = nullptr;

struct Huge {
    Huge() { *s_constructed = true; }
    char bytes[size_t{1} << 30];
};

}  // namespace

void* NewHuge(bool* constructed) {
    // Must be set before new, because Huge's constructor writes through it.
    s_constructed = constructed;
    return new Huge;
}

void* NewBytes(size_t size) { return new char[size]; }

void* NewNothrowHuge() { return new (std::nothrow) Huge; }

void DeleteBytes(void* bytes) { delete[] static_cast<char*>(bytes); }
