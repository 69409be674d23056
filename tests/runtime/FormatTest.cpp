// The formatting engines: the edge list as a table in 8 and 16 bits, the front ends'
// bounds and results, the output callback's codes, and a flag x width x precision matrix
// against the C library for the conversions whose meaning agrees.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Format.h"

// The framework's conversions differ from the C library's on purpose (%E prints itself,
// %D takes one argument, 'l' reads 32 bits): the format checker does not know them.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"

namespace {

std::string Format8(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    // With '#' everywhere, a missing terminator shows up as a wrong length instead of being hidden
    // by a stray zero byte.
    std::memset(buffer, '#', sizeof buffer);
    const int length = qorHuxVsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The engine returns the full length, so this also fails for output cut at 511 characters or
    // holding a zero character. It is EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer))) << format;
    return buffer;
}

std::u16string Format16(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t buffer[512];
    // The bound counts 16-bit units, not bytes; sizeof would give 1024 and allow an overrun.
    const int length = qorHuxVswprintf(buffer, 512, format, args);
    va_end(args);
    const std::u16string text(buffer);
    EXPECT_EQ(length, static_cast<int>(text.size()));
    return text;
}

// Each case runs through both engines: the 16-bit one on the same format in UTF-16.
#define EXPECT_BOTH(expected, format, ...)                               \
    do {                                                                 \
        EXPECT_EQ(Format8(format, ##__VA_ARGS__), expected) << format;   \
        EXPECT_EQ(Format16(u"" format, ##__VA_ARGS__), u"" expected) << format; \
    } while (0)

// EXPECT_BOTH pastes a u prefix onto the expected text and the format, so both must be string
// literals. It also evaluates the arguments twice, so they must have no side effects.
TEST(Format, IntegerAndCharacterEdges) {
    // The sign counts toward the precision: three places hold "-07", then two blanks fill the
    // width of 5. The C library would print " -007".
    EXPECT_BOTH("  -07", "%5.3d", -7);
    EXPECT_BOTH("0xff", "%#x", 255);
    EXPECT_BOTH("0XFF", "%#X", 255);
    EXPECT_BOTH("010", "%#o", 8);
    EXPECT_BOTH("ff", "%p", 255);
    EXPECT_BOTH("ff|FF|ff", "%x|%X|%x", 255, 255, 255);  // the upper-case table is per conversion
    EXPECT_BOTH("E", "%E");
    EXPECT_BOTH("%", "%%");
    EXPECT_BOTH("%5", "%%%d", 5);
    EXPECT_BOTH("A   |", "%-4c|", 'A');
    // A format that ends inside a conversion drops the unfinished part and keeps the text before
    // it.
    EXPECT_BOTH("abc", "abc%-");
    EXPECT_BOTH("", "");
    EXPECT_BOTH("-2147483648", "%d", INT_MIN);
    EXPECT_BOTH("4294967295", "%u", -1);
    EXPECT_BOTH("42", "%ld", 42);
    EXPECT_BOTH("12", "%D", 12);
    EXPECT_BOTH("17", "%O", 15);
    EXPECT_BOTH("7", "%U", 7);
    // Zero with precision 0 has no digits at all, though a requested sign still appears, as the
    // next case shows.
    EXPECT_BOTH("", "%.0d", 0);
    EXPECT_BOTH("+", "%+.0d", 0);
    EXPECT_BOTH("0x0ff", "%#.5x", 255);  // the prefix counts toward the precision
    EXPECT_BOTH("0", "%#x", 0);
    EXPECT_BOTH("0", "%#o", 0);
    // The octal prefix is itself a zero, so one digit remains even at precision 0.
    EXPECT_BOTH("0", "%#.0o", 0);
    EXPECT_BOTH(" 42", "% d", 42);
    EXPECT_BOTH("+42", "% +d", 42);
    EXPECT_BOTH("+42", "%+ d", 42);
    EXPECT_BOTH("42", "%+u", 42);
    EXPECT_BOTH("00042", "%05d", 42);
    EXPECT_BOTH("-0042", "%05d", -42);
    EXPECT_BOTH("  042", "%05.3d", 42);  // a precision cancels zero padding
    EXPECT_BOTH("42   |", "%-05d|", 42);
    EXPECT_BOTH("   42", "%*d", 5, 42);
    // A negative width argument means left alignment in its absolute value, while a negative
    // precision argument, two cases down, counts as none given.
    EXPECT_BOTH("42   |", "%*d|", -5, 42);
    EXPECT_BOTH("042", "%.*d", 3, 42);
    EXPECT_BOTH("42", "%.*d", -3, 42);
    // The width of 6 includes the prefix, and the zeros go between prefix and digits.
    EXPECT_BOTH("0x00ff", "%#06x", 255);
    EXPECT_BOTH("q", "%hq");  // unknown letters print themselves, without padding
    EXPECT_BOTH("y", "%5y");
}

TEST(Format, StringsAndCounts) {
    // Zero padding applies to strings too, which the C library leaves undefined.
    EXPECT_EQ(Format8("%05s", "ab"), "000ab");
    EXPECT_EQ(Format8("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(Format8("%.2s", "abc"), "ab");
    EXPECT_EQ(Format8("%.5s", "abc"), "abc");
    EXPECT_EQ(Format8("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Format8("%+s", "x"), "x");
    EXPECT_EQ(Format8("%c", 0x141), "A");  // low 8 bits
    EXPECT_EQ(Format16(u"%05s", u"ab"), u"000ab");
    // The last character is a surrogate pair, so %s has to pass on both of its 16-bit units
    // unchanged.
    EXPECT_EQ(Format16(u"%.2s|%s", u"\u3042\u3044\u3046", u"\U0001F600"), u"\u3042\u3044|\U0001F600");
    EXPECT_EQ(Format16(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(Format16(u"%c", 0x13042), u"\u3042");  // low 16 bits
    EXPECT_EQ(Format16(u"%.1f|%e|%g", 1.5), u"f|e|g");  // no floating conversions
    // The fullwidth five is taken as an unknown conversion letter and prints itself; the d after
    // it is then plain text.
    EXPECT_EQ(Format16(u"%\uFF15d"), u"\uFF15d");  // width digits are ASCII only
    // The literals are split because a hex escape would otherwise swallow the d as a further
    // digit.
    EXPECT_EQ(Format8("%1\xb1" "d", 3), "\xb1" "d");

    int count = 0;
    short shortCount = 0;
    // The first count is taken after "abc", giving 3; the second after five more characters,
    // giving 8, and is stored as a short.
    EXPECT_EQ(Format8("abc%n%5d%hn", &count, 1, &shortCount), "abc    1");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shortCount, 8);
}

TEST(Format, PointersKeepTheirHighBits) {
    const auto* pointer = reinterpret_cast<const void*>(uintptr_t{0x7f1234567890});
    // Cut to 32 bits, this would print 34567890.
    EXPECT_EQ(Format8("%p", pointer), "7f1234567890");
    EXPECT_EQ(Format8("%p|%d", pointer, 5), "7f1234567890|5");
}

TEST(Format, FloatingIsOneTruncatingFixedPointForm) {
    // The nearest double to 3.14159 lies just below it, so cutting after six decimals ends in 89
    // where rounding would give 90.
    EXPECT_EQ(Format8("%f", 3.14159), "3.141589");
    EXPECT_EQ(Format8("%.2f", 0.999), "0.99");
    EXPECT_EQ(Format8("%.1e", -2.5), "-2.5");
    EXPECT_EQ(Format8("%.1g", -2.5), "-2.5");
    // Values too large for the integer part are clamped to 2147483647, yet 2147483648.0 itself
    // still prints in full a few cases down.
    EXPECT_EQ(Format8("%.2f", 1e10), "2147483647.00");
    // Pins the limited accuracy exactly: the result is about 7.4e-9 below 0.1 and ends in zeros.
    EXPECT_EQ(Format8("%.15f", 0.1), "0.099999992600000");
    EXPECT_EQ(Format8("%.0f", 2.9), "2");
    EXPECT_EQ(Format8("%#.0f", 2.9), "2.");
    EXPECT_EQ(Format8("%f", 2147483648.0), "2147483648.000000");
    EXPECT_EQ(Format8("%f", 1e300), "2147483647.000000");
    EXPECT_EQ(Format8("%f", -1e300), "-2147483647.000000");
    EXPECT_EQ(Format8("%f", 1e-300), "0.000000");
    // Neither a tiny negative value nor negative zero keeps its minus sign; the C library would
    // print "-0.000000".
    EXPECT_EQ(Format8("%f", -1e-300), "0.000000");
    EXPECT_EQ(Format8("%f", -0.0), "0.000000");
    EXPECT_EQ(Format8("%f", static_cast<double>(NAN)), "2147483647.000000");  // NaN becomes infinity
    // Negating a NaN flips its sign bit, which selects the negative clamp.
    EXPECT_EQ(Format8("%f", -static_cast<double>(NAN)), "-2147483647.000000");
    EXPECT_EQ(Format8("%08.2f", -1.5), "-0001.50");
    EXPECT_EQ(Format8("%-8.1f|", 1.5), "1.5     |");
    EXPECT_EQ(Format8("%+.1f", 1.5), "+1.5");
    EXPECT_EQ(Format8("%d %f %d", 1, 0.5, 2), "1 0.500000 2");
    // The argument is a plain double, so L must not make the engine read a long double.
    EXPECT_EQ(Format8("%Lf", 0.25), "0.250000");
}

TEST(Format, FrontEndsBoundTheirBuffersAndReturnTheFullLength) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // A size of 0 stores nothing, not even a terminator, but the full length is still returned.
    EXPECT_EQ(qorHuxSnprintf(buffer, 0, "%s", "0123456789"), 10);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(qorHuxSnprintf(buffer, 4, "%s", "0123456789"), 10);
    // Size 4 leaves room for three characters and the terminator; the fifth byte must be
    // untouched.
    EXPECT_EQ(std::memcmp(buffer, "012\0#", 5), 0);
    EXPECT_EQ(qorHuxSnprintf(buffer, 1, "abc"), 3);
    // Only the terminator was written, so "12" survives from the call before. The literal is split
    // because "\012" would be a single newline character.
    EXPECT_EQ(std::memcmp(buffer, "\0" "12\0#", 5), 0);
    EXPECT_EQ(qorHuxSnprintf(buffer, 11, "%d", 1234567890), 10);
    EXPECT_STREQ(buffer, "1234567890");
    // A negative size behaves like 0, so the digits of the previous call stay in place.
    EXPECT_EQ(qorHuxSnprintf(buffer, -5, "abc"), 3);
    EXPECT_STREQ(buffer, "1234567890");
    // Padding beyond the buffer is counted but not stored: seven blanks and a terminator fit,
    // while the result stays just inside the range of int.
    EXPECT_EQ(qorHuxSnprintf(buffer, 8, "%2000000000d", 7), 2000000000);
    EXPECT_STREQ(buffer, "       ");
    EXPECT_EQ(qorHuxSnprintf(buffer, 8, "%.2000000000d|", 7), 2000000001);
    EXPECT_STREQ(buffer, "0000000");

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(qorHuxSprintf(buffer, ""), 0);
    EXPECT_EQ(std::memcmp(buffer, "\0#", 2), 0);
    EXPECT_EQ(qorHuxSprintf(buffer, "%s-%03d", "id", 7), 6);
    EXPECT_STREQ(buffer, "id-007");
    // A null format leaves the buffer alone, unlike the empty format above, which writes a
    // terminator.
    EXPECT_EQ(qorHuxSprintf(buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "id-007");
    EXPECT_EQ(qorHuxSnprintf(buffer, 16, nullptr), 0);

    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(qorHuxSwprintf(wide, 0, u"%d", 12345), 5);
    EXPECT_EQ(wide[0], u'#');
    EXPECT_EQ(qorHuxSwprintf(wide, 4, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(wide), u"123");
    EXPECT_EQ(wide[4], u'#');
    EXPECT_EQ(qorHuxSwprintf(wide, 8, u"%s=%c", u"k\u00e9", 0x263A), 4);
    EXPECT_EQ(std::u16string(wide), u"k\u00e9=\u263A");
}

struct Recorder {
    std::vector<int> codes;
    // The context comes back as an untyped pointer, so the runners below must pass the address of
    // a Recorder.
    static void Output(void* context, int code) { static_cast<Recorder*>(context)->codes.push_back(code); }
};

int RunFormat(Recorder& recorder, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qorHuxFormat(Recorder::Output, &recorder, format, args);
    va_end(args);
    return result;
}

int RunFormat16(Recorder& recorder, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qorHuxFormat16(Recorder::Output, &recorder, format, args);
    va_end(args);
    return result;
}

TEST(Format, EnginesFrameTheOutputWithControlCodes) {
    Recorder recorder;
    // The result counts characters only: a, the 0xE9 byte, the %c, two blanks and x make 6,
    // without the two framing codes.
    EXPECT_EQ(RunFormat(recorder, "a\xe9%c%3s", 0xFF, "x"), 6);
    // 8-bit characters arrive sign-extended, 0xE9 as -23 and 0xFF as -1, so none can be mistaken
    // for 0x200 or 0x201.
    EXPECT_EQ(recorder.codes, (std::vector<int>{0x200, 'a', -23, -1, ' ', ' ', 'x', 0x201}));

    Recorder cut;
    EXPECT_EQ(RunFormat(cut, "ab%5"), 2);
    // The closing code arrives even when the format breaks off inside a conversion.
    EXPECT_EQ(cut.codes, (std::vector<int>{0x200, 'a', 'b', 0x201}));

    Recorder none;
    EXPECT_EQ(RunFormat(none, nullptr), 0);
    EXPECT_TRUE(none.codes.empty());

    Recorder wide;
    EXPECT_EQ(RunFormat16(wide, u"\uFFFF%c", 0xE9), 2);
    // 16-bit units arrive zero-extended, and the framing codes lie above 0xFFFF to stay distinct
    // from them.
    EXPECT_EQ(wide.codes, (std::vector<int>{0x20200, 0xFFFF, 0xE9, 0x20201}));
}

// Flags, widths and precisions on the conversions whose meaning the C library shares. Left
// out are the framework's deliberate differences: a sign or a hexadecimal prefix counting
// toward the precision, and zero padding of characters and strings.
TEST(Format, MatrixAgreesWithTheCLibrary) {
    const char* flagSets[] = {"", "-", "0", "+", " ", "#", "-0", "+0", "#0", "-#", "+ ", "-+#0"};
    const char* widths[] = {"", "1", "5", "12", "*"};
    const char* precisions[] = {"", ".", ".0", ".1", ".4", ".11", ".*"};
    const char conversions[] = {'d', 'i', 'u', 'o', 'x', 'X', 'c', 's'};
    const int values[] = {0, 1, -1, 7, -42, 255, 4096, INT_MAX, INT_MIN, 0x7f3a};
    const char* strings[] = {"", "a", "hello", "longer text"};
    int compared = 0;
    for (const char* flags : flagSets) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (char conversion : conversions) {
                    const bool hasPrecision = precision[0] != '\0';
                    const bool signFlag = std::strpbrk(flags, "+ ") != nullptr;
                    const bool alternate = std::strchr(flags, '#') != nullptr;
                    const bool zero = std::strchr(flags, '0') != nullptr;
                    // The C library leaves these flags undefined for %c and %s, so there is
                    // nothing to compare with.
                    if ((conversion == 'c' || conversion == 's') && (zero || alternate)) continue;
                    if ((conversion == 'x' || conversion == 'X') && alternate && hasPrecision) continue;
                    const std::string format = std::string("[%") + flags + width + precision + conversion + "]";
                    for (int v = 0; v < 10; ++v) {
                        const int value = values[v];
                        if ((conversion == 'd' || conversion == 'i') && hasPrecision && (signFlag || value < 0)) {
                            continue;
                        }
                        char theirs[128];
                        char ours[128];
                        int expected = 0;
                        int result = 0;
                        // Alternates the sign of star arguments. With both starred, width and
                        // precision are 7 and 5, or -3 and -5, which means left-aligned without a
                        // precision.
                        const int star = v % 2 ? 7 : -3;
                        // Generic because the argument is an int or a string pointer and must
                        // reach the variadic calls with its own type. Star arguments go first,
                        // width before precision, as the format consumes them.
                        auto run = [&](auto argument) {
                            const bool starWidth = width[0] == '*';
                            const bool starPrecision = hasPrecision && precision[1] == '*';
                            if (starWidth && starPrecision) {
                                expected = std::snprintf(theirs, sizeof theirs, format.c_str(), star, star - 2, argument);
                                result = qorHuxSnprintf(ours, sizeof ours, format.c_str(), star, star - 2, argument);
                            } else if (starWidth || starPrecision) {
                                expected = std::snprintf(theirs, sizeof theirs, format.c_str(), star, argument);
                                result = qorHuxSnprintf(ours, sizeof ours, format.c_str(), star, argument);
                            } else {
                                expected = std::snprintf(theirs, sizeof theirs, format.c_str(), argument);
                                result = qorHuxSnprintf(ours, sizeof ours, format.c_str(), argument);
                            }
                        };
                        if (conversion == 's') {
                            // There are only four strings, but those rounds still see both signs
                            // of star.
                            if (v >= 4) break;
                            run(strings[v]);
                        } else if (conversion == 'c') {
                            // A zero character would end both strings early and hide what follows,
                            // so 0, and 4096 whose low seven bits are zero, become 'z'.
                            run(value & 0x7F ? value & 0x7F : 'z');
                        } else {
                            run(value);
                        }
                        // ASSERT stops at the first mismatch; EXPECT could report thousands from
                        // one broken rule.
                        ASSERT_STREQ(ours, theirs) << format << " value " << v;
                        ASSERT_EQ(result, expected) << format;
                        ++compared;
                    }
                }
            }
        }
    }
    // Guards against skip conditions that grow until little is tested; with the present tables
    // 20990 comparisons run.
    EXPECT_GT(compared, 10000);
}

}  // namespace
