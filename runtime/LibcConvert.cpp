// Character classes, case mapping, number parsing, the random generator and assertions.
#include <array>
#include <cstdint>

#include "hux/DebugPrint.h"
#include "runtime/Libc.h"

namespace {

// Class bits of the characters -1 (end of file) to 127, at index character + 1. Tab, line
// feed, vertical tab, form feed and carriage return are white space only, not control.
constexpr std::array<signed char, 129> BuildClassTable() {
    std::array<signed char, 129> table{};
    // Entry 0, for character -1, keeps its initial zero, so end of file belongs to no class.
    for (int c = 0; c < 128; ++c) {
        int bits = 0;
        // Digits do not carry the hex-letter bit, so a test for hexadecimal digits has to ask for
        // both bits.
        if (c <= 8 || (c >= 14 && c <= 31) || c == 127) bits = kQorHuxControl;
        else if ((c >= 9 && c <= 13) || c == 32) bits = kQorHuxSpace;
        else if (c >= '0' && c <= '9') bits = kQorHuxDigit;
        else if (c >= 'A' && c <= 'Z') bits = kQorHuxUpper | (c <= 'F' ? kQorHuxHexLetter : 0);
        else if (c >= 'a' && c <= 'z') bits = kQorHuxLower | (c <= 'f' ? kQorHuxHexLetter : 0);
        else bits = kQorHuxPunct;
        table[c + 1] = static_cast<signed char>(bits);
    }
    return table;
}

constexpr std::array<signed char, 129> kClassTable = BuildClassTable();

constexpr uint32_t kRandomMultiplier = 1103515245u;
constexpr uint32_t kRandomIncrement = 12345u;
// Starting from 1, a program that never seeds draws the same sequence on each run; its first value
// is 16838.
uint32_t s_randomSeed = 1;

// Digit value of c in any base up to 36, or 36 for a non-digit.
unsigned DigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = qorHuxTolower(c);
    if (lower >= 'a' && lower <= 'z') return static_cast<unsigned>(lower - 'a' + 10);
    // 36 is not below any radix, so it ends the digit loop in Parse, at the terminator as well.
    return 36;
}

// The shared parser: sign run (when signed), prefixes and digits, wrapping at 32 bits.
uint32_t Parse(const char* s, char** end, int base, bool allowSign) {
    // *end stays unwritten on this path; qorHuxParseInt relies on that and presets its own end to
    // s.
    if (s == nullptr) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (qorHuxCtype(*p) & kQorHuxSpace) ++p;
    bool negative = false;
    if (allowSign) {
        // Each minus flips the sign: "--5" gives 5 and "+-5" gives -5. Without allowSign a sign is
        // no digit, so the value is 0 and the end stays at the sign.
        for (; *p == '+' || *p == '-'; ++p) {
            if (*p == '-') negative = !negative;
        }
    }
    unsigned radix = (base >= 2 && base <= 36) ? static_cast<unsigned>(base) : 0;
    if (p[0] == '0') {
        // A prefix counts only if it fits the base: in base 16, "0b1" reaches the last branch,
        // where b is a digit, and gives 0xB1 (177).
        if ((p[1] == 'x' || p[1] == 'X') && (radix == 0 || radix == 16)) {
            radix = 16;
            p += 2;
        } else if ((p[1] == 'b' || p[1] == 'B') && (radix == 0 || radix == 2)) {
            radix = 2;
            p += 2;
        } else {
            if (radix == 0) radix = 8;
            p += 1;
        }
    } else if (p[0] == 'o' || p[0] == 'O') {
        radix = 8;
        p += 1;
    } else if (radix == 0) {
        radix = 10;
    }
    uint32_t value = 0;
    // Overflow is not reported or clamped: "4294967297" gives 1.
    for (unsigned digit; (digit = DigitValue(*p)) < radix; ++p) value = value * radix + digit;
    if (end != nullptr) *end = const_cast<char*>(reinterpret_cast<const char*>(p));
    return negative ? 0u - value : value;
}

}  // namespace

extern "C" {

// The range check comes first because other values would index outside the table; bytes from 128
// up have no class.
int qorHuxCtype(int c) { return (c >= -1 && c <= 127) ? kClassTable[c + 1] : 0; }

int qorHuxToupper(int c) {
    if (c >= 0 && c < 128 && (kClassTable[c + 1] & kQorHuxLower)) return (c - 32) & 0xFF;
    return c;
}

int qorHuxTolower(int c) {
    if (c >= 0 && c < 128 && (kClassTable[c + 1] & kQorHuxUpper)) return (c + 32) & 0xFF;
    return c;
}

int qorHuxTowlower(int unit) { return unit < 128 ? qorHuxTolower(unit) : unit; }

int qorHuxStrtol(const char* s, char** end, int base) {
    return static_cast<int>(Parse(s, end, base, true));
}

unsigned int qorHuxStrtoul(const char* s, char** end, int base) { return Parse(s, end, base, false); }

int qorHuxAtoi(const char* s) { return qorHuxStrtol(s, nullptr, 10); }

int qorHuxAtol(const char* s) { return qorHuxStrtol(s, nullptr, 10); }

const char* qorHuxParseInt(const char* s, int* out) {
    char* end = const_cast<char*>(s);
    *out = qorHuxStrtol(s, &end, 10);
    return end;
}

// Negating as unsigned avoids signed overflow; the lowest int comes back unchanged.
int qorHuxAbs(int i) { return i < 0 ? static_cast<int>(0u - static_cast<uint32_t>(i)) : i; }

int qorHuxRand(void) {
    s_randomSeed = s_randomSeed * kRandomMultiplier + kRandomIncrement;
    // Takes bits 16 to 30, giving 0 to 32767, since the low bits of such a generator repeat after
    // short periods.
    return static_cast<int>((s_randomSeed >> 16) & 0x7FFF);
}

void qorHuxSrand(unsigned int seed) { s_randomSeed = seed; }

void qorHuxAssertFail(const char* file, int line, const char* function, const char* expression) {
    qorHuxPrintf("%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expression);
    __builtin_trap();
}

}  // extern "C"
