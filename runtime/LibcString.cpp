// 8-bit string functions. Scans go through the host's string routines where they give the
// same result; the comparisons are our own, as their results are the byte differences.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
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

// Comparison runs a block of bytes at a time: a mask of the places where the (folded) bytes
// differ or the first string ends, and the first such place decides. A block load never
// crosses into the next page unless the string reaches it, so the reads past a terminator
// stay on pages the string already touches; the sanitizer is told not to count them.
constexpr uintptr_t kPage = 4096;

template <size_t kWidth>
bool PageSafe(const unsigned char* p) {
    return (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - kWidth;
}

// ASCII case folding without a call or a table: only 'A'..'Z' move.
inline int Fold(int c) { return c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0); }

template <bool kFold>
inline int Unit(unsigned char c) {
    if constexpr (kFold) return Fold(c);
    return c;
}

// Steps one byte at a time over at most `count` bytes from `i`: true with the result when the
// strings differ or end there, else false with `i` advanced.
template <bool kFold>
inline bool CompareSteps(const unsigned char* x, const unsigned char* y, size_t* i, size_t count, int* result) {
    for (size_t end = *i + count; *i < end; ++*i) {
        const int cx = Unit<kFold>(x[*i]);
        const int cy = Unit<kFold>(y[*i]);
        if (cx != cy || cx == 0) {
            *result = cx - cy;
            return true;
        }
    }
    return false;
}

// 32 bytes a block (machines without AVX2 take the byte steps alone), four blocks a round.
constexpr size_t kWidth = 32;
constexpr size_t kRound = 4 * kWidth;

// 'A'..'Z' shifted down by 'A' + 128 are the signed bytes below -128 + 26.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i FoldBlock(__m256i v) {
    const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>('A' + 128)));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), shifted);
    return _mm256_or_si256(v, _mm256_and_si256(upper, _mm256_set1_epi8(0x20)));
}

// Zero in the bytes where the (folded) strings differ or the first one ends.
template <bool kFold>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Keep(const unsigned char* x, const unsigned char* y,
                                                                bool aligned) {
    __m256i a = aligned ? _mm256_load_si256(reinterpret_cast<const __m256i*>(x))
                        : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    // In a register: the compiler would otherwise read x twice, once for each use.
    asm("" : "+x"(a));
    if constexpr (kFold) {
        a = FoldBlock(a);
        b = FoldBlock(b);
    }
    // Bytes that are equal and not zero stay non-zero in the minimum.
    return _mm256_min_epu8(_mm256_cmpeq_epi8(a, b), a);
}

[[gnu::always_inline, gnu::target("avx2")]] inline uint32_t StopBits(__m256i keep) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(keep, _mm256_setzero_si256())));
}

// The first n bytes at most. The first block is read unaligned where both strings allow it;
// from then on x is read aligned, so only y can reach a new page, once every page.
template <bool kFold>
[[gnu::no_sanitize_address, gnu::target("avx2")]] int CompareBlocks(const unsigned char* x, const unsigned char* y,
                                                                    size_t n) {
    int result = 0;
    size_t i = 0;
    const size_t misalignment = reinterpret_cast<uintptr_t>(x) & (kWidth - 1);
    if (PageSafe<kWidth>(x) && PageSafe<kWidth>(y)) {
        uint32_t stop = StopBits(Keep<kFold>(x, y, false));
        if (n < kWidth) stop &= (1u << n) - 1;
        if (stop != 0) {
            i = static_cast<size_t>(__builtin_ctz(stop));
            return Unit<kFold>(x[i]) - Unit<kFold>(y[i]);
        }
        if (n <= kWidth) return 0;
        i = kWidth - misalignment;
    } else if (misalignment != 0) {
        // Byte steps up to x's first aligned block.
        if (CompareSteps<kFold>(x, y, &i, std::min(n, kWidth - misalignment), &result)) return result;
    }
    while (i < n) {
        // Rounds of four blocks while both n and y's page leave room for them.
        const size_t room = std::min(n - i, kPage - (reinterpret_cast<uintptr_t>(y + i) & (kPage - 1)));
        for (const size_t end = i + room / kRound * kRound; i < end; i += kRound) {
            // Bytes equal as they are need no folding: only a round where some differ is
            // compared again folded.
            __m256i keep[kRound / kWidth];
            for (size_t k = 0; k < kRound / kWidth; ++k) keep[k] = Keep<false>(x + i + k * kWidth, y + i + k * kWidth, true);
            __m256i all = _mm256_min_epu8(_mm256_min_epu8(keep[0], keep[1]), _mm256_min_epu8(keep[2], keep[3]));
            if (StopBits(all) == 0) [[likely]]
                continue;
            if constexpr (kFold) {
                for (size_t k = 0; k < kRound / kWidth; ++k)
                    keep[k] = Keep<true>(x + i + k * kWidth, y + i + k * kWidth, true);
                all = _mm256_min_epu8(_mm256_min_epu8(keep[0], keep[1]), _mm256_min_epu8(keep[2], keep[3]));
                if (StopBits(all) == 0) continue;
            }
            for (size_t k = 0; k < kRound / kWidth; ++k) {
                if (const uint32_t stop = StopBits(keep[k])) {
                    i += k * kWidth + static_cast<size_t>(__builtin_ctz(stop));
                    return Unit<kFold>(x[i]) - Unit<kFold>(y[i]);
                }
            }
        }
        if (i >= n) break;
        if (!PageSafe<kWidth>(y + i)) [[unlikely]] {
            if (CompareSteps<kFold>(x, y, &i, std::min(n - i, kWidth), &result)) return result;
            continue;
        }
        uint32_t stop = StopBits(Keep<kFold>(x + i, y + i, true));
        if (n - i < kWidth) stop &= (1u << (n - i)) - 1;
        if (stop != 0) {
            i += static_cast<size_t>(__builtin_ctz(stop));
            return Unit<kFold>(x[i]) - Unit<kFold>(y[i]);
        }
        i += kWidth;
    }
    return 0;
}

const bool s_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// The first 16 bytes with the instructions every machine has, inline: most strings compared
// end or differ there.
constexpr size_t kFirstWidth = 16;

inline __m128i FoldFirst(__m128i v) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('A' + 128)));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 26), shifted);
    return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

template <bool kFold>
[[gnu::no_sanitize_address]] inline uint32_t FirstStopBits(const unsigned char* x, const unsigned char* y) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    if constexpr (kFold) {
        a = FoldFirst(a);
        b = FoldFirst(b);
    }
    const __m128i keep = _mm_min_epu8(_mm_cmpeq_epi8(a, b), a);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(keep, _mm_setzero_si128())));
}

template <bool kFold>
[[gnu::no_sanitize_address]] inline int CompareBytes(const char* a, const char* b, size_t n) {
    int result;
    if (CompareNulls(a, b, &result)) return result;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    if (PageSafe<kFirstWidth>(x) && PageSafe<kFirstWidth>(y)) [[likely]] {
        uint32_t stop = FirstStopBits<kFold>(x, y);
        if (n < kFirstWidth) stop &= (1u << n) - 1;
        if (stop != 0) {
            i = static_cast<size_t>(__builtin_ctz(stop));
            return Unit<kFold>(x[i]) - Unit<kFold>(y[i]);
        }
        if (n <= kFirstWidth) return 0;
        i = kFirstWidth;
    }
    if (s_avx2) [[likely]]
        return CompareBlocks<kFold>(x + i, y + i, n - i);
    return CompareSteps<kFold>(x, y, &i, n - i, &result) ? result : 0;
}

constexpr size_t kUnbounded = SIZE_MAX;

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
    return n <= 0 ? 0 : CompareBytes<false>(a, b, static_cast<size_t>(n));
}

int qorHuxStrcasecmp(const char* a, const char* b) { return CompareBytes<true>(a, b, kUnbounded); }

int qorHuxStrncasecmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : CompareBytes<true>(a, b, static_cast<size_t>(n));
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
