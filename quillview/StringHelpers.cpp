// The viewer's own byte-string helpers.
#include "quillview/QuillView.h"

namespace {

// Classifies, converts, copies, compares and searches byte strings with its own loops, and turns a
// packed version word into text. A class table built at compile time serves the case conversions
// and the space skipping in QuillViewStrToLong, while digit values come from plain range tests.
// Append builds on length and copy, and search on length and bounded compare. QuillViewVersionText
// returns a static buffer shared by its callers; the other functions keep no state between calls.
constexpr int kUpper = 0x01;
constexpr int kLower = 0x02;
constexpr int kDigit = 0x04;
constexpr int kSpace = 0x08;
constexpr int kPunct = 0x10;
constexpr int kControl = 0x20;
constexpr int kHex = 0x40;
// Larger than the highest base, 36, so the single "digit < base" test in QuillViewStrToLong also
// stops at characters that are not digits.
constexpr int kNotADigit = 9999999;
constexpr uint32_t kVersionWord = 0x03090010;

// Classes of -1 (index 0) to 127.
struct ClassTable {
    uint8_t bits[129];
    constexpr ClassTable() : bits() {
        for (int c = 0; c < 128; ++c) {
            int v = 0;
            // Codes 9 to 13 are left out here so that tabs and line breaks count as space, not
            // control. kHex marks letters only, so a test for hex digits needs kDigit as well.
            if (c <= 8 || (c >= 14 && c <= 31) || c == 127) v = kControl;
            else if ((c >= 9 && c <= 13) || c == 32) v = kSpace;
            else if (c >= '0' && c <= '9') v = kDigit;
            else if (c >= 'A' && c <= 'Z') v = kUpper | (c <= 'F' ? kHex : 0);
            else if (c >= 'a' && c <= 'z') v = kLower | (c <= 'f' ? kHex : 0);
            else v = kPunct;
            // The shift by one leaves index 0, the entry for -1, at zero: no class.
            bits[c + 1] = static_cast<uint8_t>(v);
        }
    }
};
constexpr ClassTable kClasses;

char s_versionText[16];

}  // namespace

int QuillViewCharClass(int c) { return c >= -1 && c <= 127 ? kClasses.bits[c + 1] : 0; }

// A negative char arrives as a huge unsigned value, fails the range test and comes back unchanged.
int QuillViewToUpper(unsigned c) {
    return c < 128 && (QuillViewCharClass(static_cast<int>(c)) & kLower) ? static_cast<uint8_t>(c - 32) : static_cast<int>(c);
}

int QuillViewToLower(unsigned c) {
    return c < 128 && (QuillViewCharClass(static_cast<int>(c)) & kUpper) ? static_cast<uint8_t>(c + 32) : static_cast<int>(c);
}

int QuillViewDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return kNotADigit;
}

// The limit excludes the terminator, so the destination needs limit + 1 bytes: "abcd" with limit 3
// writes "abc" and a zero. Nothing is padded.
char* QuillViewStrCopyN(char* destination, const char* source, size_t limit) {
    size_t i = 0;
    for (; i < limit && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

// The limit counts bytes taken from the source, not the size of the destination, which must hold
// both parts and the terminator.
char* QuillViewStrAppendN(char* destination, const char* source, size_t limit) {
    QuillViewStrCopyN(destination + QuillViewStrLength(destination), source, limit);
    return destination;
}

int QuillViewStrCompare(const char* a, const char* b) {
    // Null sorts before any string, and two nulls are equal.
    if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? -1 : 1;
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) ++x, ++y;
    return *x - *y;
}

int QuillViewStrCompareN(const char* a, const char* b, size_t limit) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : a == nullptr ? -1 : 1;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < limit; ++i) {
        if (x[i] != y[i]) return x[i] - y[i];
        // Stops at a shared terminator, so neither string is read past its end.
        if (x[i] == 0) return 0;
    }
    return 0;
}

size_t QuillViewStrLength(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void* QuillViewMemSet(void* buffer, int byte, size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(byte);
    return buffer;
}

const char* QuillViewStrFind(const char* text, const char* pattern) {
    // An empty pattern matches at the start, even in an empty text.
    if (pattern[0] == 0) return text;
    const size_t n = QuillViewStrLength(pattern);
    for (const char* at = text; *at != 0; ++at)
        if (QuillViewStrCompareN(at, pattern, n) == 0) return at;
    return nullptr;
}

// The sum wraps as the console's registers do; kept unsigned so that it is defined here.
long QuillViewStrToLong(const char* text, const char** end, int base) {
    if (text == nullptr) return 0;
    const char* at = text;
    while (QuillViewCharClass(static_cast<unsigned char>(*at)) & kSpace) ++at;
    bool negative = false;
    // Signs may repeat and each minus flips the result: "--5" gives 5.
    while (*at == '+' || *at == '-') {
        if (*at == '-') negative = !negative;
        ++at;
    }
    // Base 0 means that the prefix decides: "0x1F" gives 31, "0b101" gives 5, "017" gives 15 and
    // "17" gives 17. With base 16, "0b1" has no prefix and reads as the hex digits B1, 177.
    if (base < 2 || base > 36) base = 0;
    if (*at == '0') {
        const char next = at[1];
        if ((next == 'x' || next == 'X') && (base == 0 || base == 16)) {
            at += 2;
            base = 16;
        } else if ((next == 'b' || next == 'B') && (base == 0 || base == 2)) {
            at += 2;
            base = 2;
        } else if (base == 0) {
            base = 8;
        }
    } else if (*at == 'o' || *at == 'O') {
        ++at;
        base = 8;
    } else if (base == 0) {
        base = 10;
    }
    unsigned long value = 0;
    for (int digit; (digit = QuillViewDigitValue(static_cast<unsigned char>(*at))) < base; ++at)
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    // Points at the first character not consumed; without digits that is after any spaces, signs
    // and prefix, not back at the start.
    if (end != nullptr) *end = at;
    return static_cast<long>(negative ? 0ul - value : value);
}

const char* QuillViewVersionText() {
    int out = 0;
    // Of the nibbles 0, 3, 0, 9, 0, 0 the first is dropped as a leading zero and those at 2 and 4
    // are always skipped, leaving 3, 9 and 0: "3.90".
    for (int i = 0; i < 6; ++i) {
        const int nibble = static_cast<int>((kVersionWord >> (28 - 4 * i)) & 0xF);
        if ((i == 0 && nibble == 0) || i == 2 || i == 4) continue;
        s_versionText[out++] = static_cast<char>('0' + nibble);
        if (i == 1) s_versionText[out++] = '.';
    }
    s_versionText[out] = 0;
    return s_versionText;
}
