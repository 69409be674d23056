// Memory functions over bytes and 16-bit units. The byte copies and fills give the same
// bytes as the word-at-a-time forms they stand for, so they go through the host's tuned
// routines.
#include <cstring>

#include "runtime/Libc.h"

namespace {

// memcmp promises only the sign of its result, so this reduces it to -1, 0 or 1 whatever the host
// returns.
int Sign(int r) { return (r > 0) - (r < 0); }

}  // namespace

extern "C" {

void* qorHuxMemchr(const void* buffer, int c, int n) {
    // n is signed: a negative count must stop here, as the cast to size_t would turn it into a
    // huge length.
    if (buffer == nullptr || n <= 0) return nullptr;
    return const_cast<void*>(std::memchr(buffer, static_cast<unsigned char>(c), static_cast<size_t>(n)));
}

int qorHuxMemcmp(const void* a, const void* b, int n) {
    if (n <= 0) return 0;
    return Sign(std::memcmp(a, b, static_cast<size_t>(n)));
}

int qorHuxBcmp(const void* a, const void* b, int n) { return qorHuxMemcmp(a, b, n); }

void* qorHuxMemcpy(void* destination, const void* source, int n) {
    if (destination == nullptr) return nullptr;
    // A count of zero or less copies nothing but still returns destination. The ranges must not
    // overlap; qorHuxMemmove handles those that do.
    if (n > 0) std::memcpy(destination, source, static_cast<size_t>(n));
    return destination;
}

void* qorHuxMemmove(void* destination, const void* source, int n) {
    if (destination == nullptr) return nullptr;
    if (n > 0) std::memmove(destination, source, static_cast<size_t>(n));
    return destination;
}

void* qorHuxMemset(void* buffer, int value, int n) {
    if (buffer == nullptr) return nullptr;
    if (n > 0) std::memset(buffer, static_cast<unsigned char>(value), static_cast<size_t>(n));
    return buffer;
}

// The source comes first here, so the arguments are swapped for the call.
void qorHuxBcopy(const void* source, void* destination, int n) { qorHuxMemmove(destination, source, n); }

void qorHuxBzero(void* buffer, int n) { qorHuxMemset(buffer, 0, n); }

char16_t* qorHuxWmemchr(const char16_t* buffer, int c, int n) {
    if (buffer == nullptr) return nullptr;
    // Only the low 16 bits of c are searched for: 0x10041 finds 0x0041.
    const char16_t unit = static_cast<char16_t>(c);
    for (int i = 0; i < n; ++i) {
        if (buffer[i] == unit) return const_cast<char16_t*>(buffer + i);
    }
    return nullptr;
}

int qorHuxWmemcmp(const char16_t* a, const char16_t* b, int n) {
    for (int i = 0; i < n; ++i) {
        // Units are compared as numbers because memcmp would go by byte order: on a little-endian
        // machine 0x0100 is stored as 00 01 and would sort below 0x0001, stored as 01 00.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

char16_t* qorHuxWmemcpy(char16_t* destination, const char16_t* source, int n) {
    if (destination == nullptr) return nullptr;
    // n counts units, not bytes. It is widened before the multiplication, so 0x40000000 units
    // become 0x80000000 bytes without overflowing int.
    if (n > 0) std::memcpy(destination, source, static_cast<size_t>(n) * sizeof(char16_t));
    return destination;
}

char16_t* qorHuxWmemmove(char16_t* destination, const char16_t* source, int n) {
    if (destination == nullptr) return nullptr;
    if (n > 0) std::memmove(destination, source, static_cast<size_t>(n) * sizeof(char16_t));
    return destination;
}

char16_t* qorHuxWmemset(char16_t* buffer, int value, int n) {
    if (buffer == nullptr) return nullptr;
    const char16_t unit = static_cast<char16_t>(value);
    // memset repeats a single byte, so it could not write a unit such as 0x0041.
    for (int i = 0; i < n; ++i) buffer[i] = unit;
    return buffer;
}

}  // extern "C"
