// 8-bit string functions. Scans go through the host's string routines where they give the
// same result; they never read past a terminator into memory the string does not own.
#include <cstring>

#include "runtime/Libc.h"

namespace {

// The tokeniser position shared by every caller of qorHuxStrtok.
char* s_tokenPosition = nullptr;

// Null strings order below every other string and equal each other.
bool CompareNulls(const void* a, const void* b, int* result) {
    if (a != nullptr && b != nullptr) return false;
    *result = (a == nullptr) ? (b == nullptr ? 0 : -1) : 1;
    return true;
}

template <bool kFold>
int CompareBytes(const char* a, const char* b, long long n) {
    int result;
    if (CompareNulls(a, b, &result)) return result;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (long long i = 0; i < n; ++i) {
        int cx = x[i];
        int cy = y[i];
        if constexpr (kFold) {
            cx = qorHuxTolower(cx);
            cy = qorHuxTolower(cy);
        }
        if (cx != cy || cx == 0) return cx - cy;
    }
    return 0;
}

constexpr long long kUnbounded = 1LL << 62;

}  // namespace

extern "C" {

int qorHuxStrlen(const char* s) { return s == nullptr ? 0 : static_cast<int>(std::strlen(s)); }

char* qorHuxStrcpy(char* destination, const char* source) {
    if (destination == nullptr || source == nullptr) return nullptr;
    return std::strcpy(destination, source);
}

char* qorHuxStrncpy(char* destination, const char* source, int n) {
    if (destination == nullptr || source == nullptr) return nullptr;
    if (n > 0) std::strncpy(destination, source, static_cast<size_t>(n));
    return destination;
}

char* qorHuxStrcat(char* destination, const char* source) { return std::strcat(destination, source); }

char* qorHuxStrncat(char* destination, const char* source, int n) {
    if (destination == nullptr || source == nullptr) return nullptr;
    if (n > 0) std::strncat(destination, source, static_cast<size_t>(n));
    return destination;
}

int qorHuxStrcmp(const char* a, const char* b) { return CompareBytes<false>(a, b, kUnbounded); }

int qorHuxStrncmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : CompareBytes<false>(a, b, n);
}

int qorHuxStrcasecmp(const char* a, const char* b) { return CompareBytes<true>(a, b, kUnbounded); }

int qorHuxStrncasecmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : CompareBytes<true>(a, b, n);
}

char* qorHuxStrchr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }

char* qorHuxIndex(const char* s, int c) {
    return s == nullptr ? nullptr : const_cast<char*>(std::strchr(s, c));
}

char* qorHuxStrrchr(const char* s, int c) {
    return s == nullptr ? nullptr : const_cast<char*>(std::strrchr(s, c));
}

char* qorHuxRindex(const char* s, int c) { return qorHuxStrrchr(s, c); }

char* qorHuxStrpbrk(const char* s, const char* accept) { return const_cast<char*>(std::strpbrk(s, accept)); }

int qorHuxStrspn(const char* s, const char* accept) { return static_cast<int>(std::strspn(s, accept)); }

int qorHuxStrcspn(const char* s, const char* reject) { return static_cast<int>(std::strcspn(s, reject)); }

char* qorHuxStrstr(const char* haystack, const char* needle) {
    return const_cast<char*>(std::strstr(haystack, needle));
}

char* qorHuxStrtokR(char* s, const char* delimiters, char** position) {
    char* p = (s != nullptr) ? s : *position;
    if (p == nullptr) return nullptr;
    p += std::strspn(p, delimiters);
    if (*p == '\0') {
        *position = nullptr;
        return nullptr;
    }
    char* token = p;
    p += std::strcspn(p, delimiters);
    if (*p != '\0') {
        *p = '\0';
        *position = p + 1;
    } else {
        *position = nullptr;
    }
    return token;
}

char* qorHuxStrtok(char* s, const char* delimiters) { return qorHuxStrtokR(s, delimiters, &s_tokenPosition); }

}  // extern "C"
