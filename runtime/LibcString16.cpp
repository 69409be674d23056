// UTF-16 string functions: the 8-bit rules on unsigned 16-bit code units.
#include "runtime/Libc.h"

namespace {

// Works on null-terminated strings of unsigned 16-bit units and counts units, so a surrogate pair
// counts as two. Comparisons share one template, and the span, break and token functions share the
// set scan below, in which a zero unit never matches. Copying, comparing and single-unit searching
// test for null pointers, whereas the set scans and the substring search dereference theirs at
// once. Destinations carry no capacity, so callers must supply enough room.
bool IsIn(char16_t unit, const char16_t* set) {
    for (; *set != 0; ++set) {
        if (*set == unit) return true;
    }
    return false;
}

template <bool kFold>
int CompareUnits(const char16_t* a, const char16_t* b, long long n) {
    // Null orders before any string and equals null.
    if (a == nullptr || b == nullptr) return (a == nullptr) ? (b == nullptr ? 0 : -1) : 1;
    for (long long i = 0; i < n; ++i) {
        int ca = a[i];
        int cb = b[i];
        if constexpr (kFold) {
            ca = qorHuxTowlower(ca);
            cb = qorHuxTowlower(cb);
        }
        // Two zero units end equal strings here; if just one string ends, its zero already
        // differs, so neither is read past its terminator. "ab" against "ad" gives 98 - 100 = -2.
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

constexpr long long kUnbounded = 1LL << 62;

}  // namespace

extern "C" {

int qorHuxWcslen(const char16_t* s) {
    if (s == nullptr) return 0;
    const char16_t* p = s;
    while (*p != 0) ++p;
    return static_cast<int>(p - s);
}

char16_t* qorHuxWcscpy(char16_t* destination, const char16_t* source) {
    if (destination == nullptr || source == nullptr) return nullptr;
    char16_t* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

char16_t* qorHuxWcsncpy(char16_t* destination, const char16_t* source, int n) {
    if (destination == nullptr || source == nullptr) return nullptr;
    int i = 0;
    for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
    // Pads with zeros: "ab" with n = 4 writes a, b, 0, 0. A source of n or more units leaves no
    // terminator.
    for (; i < n; ++i) destination[i] = 0;
    return destination;
}

char16_t* qorHuxWcscat(char16_t* destination, const char16_t* source) {
    if (destination == nullptr || source == nullptr) return nullptr;
    char16_t* end = destination + qorHuxWcslen(destination);
    // A string appended to (a tail of) itself would never meet its terminator.
    if (end == source + qorHuxWcslen(source)) return nullptr;
    qorHuxWcscpy(end, source);
    return destination;
}

char16_t* qorHuxWcsncat(char16_t* destination, const char16_t* source, int n) {
    if (destination == nullptr || source == nullptr) return nullptr;
    if (n <= 0) return destination;
    char16_t* end = destination + qorHuxWcslen(destination);
    int i = 0;
    for (; i < n && source[i] != 0; ++i) end[i] = source[i];
    // The terminator comes on top of the n units, so up to n + 1 units are written from the old
    // end.
    end[i] = 0;
    return destination;
}

int qorHuxWcscmp(const char16_t* a, const char16_t* b) { return CompareUnits<false>(a, b, kUnbounded); }

int qorHuxWcsncmp(const char16_t* a, const char16_t* b, int n) {
    return n <= 0 ? 0 : CompareUnits<false>(a, b, n);
}

int qorHuxWcscasecmp(const char16_t* a, const char16_t* b) { return CompareUnits<true>(a, b, kUnbounded); }

int qorHuxWcsncasecmp(const char16_t* a, const char16_t* b, int n) {
    return n <= 0 ? 0 : CompareUnits<true>(a, b, n);
}

char16_t* qorHuxWcschr(const char16_t* s, int c) {
    if (s == nullptr) return nullptr;
    const char16_t unit = static_cast<char16_t>(c);
    for (;; ++s) {
        // Tested before the end, so a search for 0 finds the terminator.
        if (*s == unit) return const_cast<char16_t*>(s);
        if (*s == 0) return nullptr;
    }
}

char16_t* qorHuxWcsrchr(const char16_t* s, int c) {
    if (s == nullptr) return nullptr;
    const char16_t unit = static_cast<char16_t>(c);
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == unit) found = s;
        if (*s == 0) return const_cast<char16_t*>(found);
    }
}

char16_t* qorHuxWcspbrk(const char16_t* s, const char16_t* accept) {
    for (; *s != 0; ++s) {
        if (IsIn(*s, accept)) return const_cast<char16_t*>(s);
    }
    return nullptr;
}

int qorHuxWcsspn(const char16_t* s, const char16_t* accept) {
    int n = 0;
    while (s[n] != 0 && IsIn(s[n], accept)) ++n;
    return n;
}

int qorHuxWcscspn(const char16_t* s, const char16_t* reject) {
    // The zero test stops this scan at the end of s, because a terminator is never in the set.
    int n = 0;
    while (s[n] != 0 && !IsIn(s[n], reject)) ++n;
    return n;
}

char16_t* qorHuxWcsstr(const char16_t* haystack, const char16_t* needle) {
    if (*needle == 0) return const_cast<char16_t*>(haystack);
    for (; *haystack != 0; ++haystack) {
        int i = 0;
        while (needle[i] != 0 && haystack[i] == needle[i]) ++i;
        if (needle[i] == 0) return const_cast<char16_t*>(haystack);
    }
    return nullptr;
}

// Resumes from *position when s is null, and cuts tokens by overwriting a delimiter in the string.
// "a,,b" split at "," gives "a", then "b" since leading delimiters are skipped, then null because
// *position was cleared.
char16_t* qorHuxWcstok(char16_t* s, const char16_t* delimiters, char16_t** position) {
    char16_t* p = (s != nullptr) ? s : *position;
    if (p == nullptr) return nullptr;
    p += qorHuxWcsspn(p, delimiters);
    if (*p == 0) {
        *position = nullptr;
        return nullptr;
    }
    char16_t* token = p;
    p += qorHuxWcscspn(p, delimiters);
    if (*p != 0) {
        *p = 0;
        *position = p + 1;
    } else {
        *position = nullptr;
    }
    return token;
}

}  // extern "C"
