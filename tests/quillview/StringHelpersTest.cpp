// The viewer's byte-string helpers against a table of edge cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "quillview/QuillView.h"

namespace {

// Calls the viewer's number parsing, comparing, copying and character functions directly, with no
// framework loaded. Parsing is judged by both its value and the end pointer it sets. Many expected
// values mark where these functions part from the C library, such as repeated signs, null
// arguments and cut copies.
TEST(StringHelpers, StrToLongEdgeTable) {
    struct Case {
        const char* text;
        int base;
        long value;
        size_t end;  // characters used
    };
    // Base 0 takes the base from the prefix, and each minus flips the sign: "+-+7x" gives -7 and
    // stops at the x, 4 characters in. A bare "0x" uses up both characters, where strtol would
    // stop after the 0.
    const Case cases[] = {
        {"  -0x1F", 0, -31, 7}, {"0x1F", 10, 0, 1},  {"o17", 0, 15, 3},      {"--5", 0, 5, 3},
        {"12abc", 16, 76476, 5}, {"0b101", 0, 5, 5}, {"017", 0, 15, 3},      {"0", 0, 0, 1},
        {"z", 36, 35, 1},        {"+-+7x", 0, -7, 4}, {"12", 1, 12, 2},      {"", 10, 0, 0},
        {"\t\n 9", 0, 9, 4},     {"0x", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(QuillViewStrToLong(c.text, &end, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
    }
    const char* untouched = "x";
    // Null text gives 0 and leaves the caller's end pointer as it was.
    EXPECT_EQ(QuillViewStrToLong(nullptr, &untouched, 0), 0);
    EXPECT_STREQ(untouched, "x");
}

// Too many digits wrap instead of overflowing (the sum is unsigned).
TEST(StringHelpers, StrToLongWrapsWithoutOverflow) {
    EXPECT_EQ(QuillViewStrToLong("0x1FFFFFFFFFFFFFFFF", nullptr, 0), -1L);
    unsigned long wrapped = 0;
    // Twenty nines, built with the same wrapping arithmetic, so the expected value follows the
    // width of long.
    for (int i = 0; i < 20; ++i) wrapped = wrapped * 10 + 9;
    EXPECT_EQ(QuillViewStrToLong("-99999999999999999999", nullptr, 10), static_cast<long>(0ul - wrapped));
}

TEST(StringHelpers, ComparisonsAndCopies) {
    EXPECT_EQ(QuillViewStrCompareN("abc", "abd", 2), 0);
    EXPECT_EQ(QuillViewStrCompareN("abc", "abd", 3), -1);
    EXPECT_EQ(QuillViewStrCompareN("a", "b", 0), 0);
    // Null sorts first even when the count is 0.
    EXPECT_EQ(QuillViewStrCompareN(nullptr, "b", 0), -1);
    EXPECT_EQ(QuillViewStrCompare(nullptr, nullptr), 0);
    EXPECT_EQ(QuillViewStrCompare(nullptr, ""), -1);
    EXPECT_EQ(QuillViewStrCompare("", nullptr), 1);
    EXPECT_GT(QuillViewStrCompare("\xff", "a"), 0);  // bytes compare unsigned
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_STREQ(QuillViewStrCopyN(buffer, "abc", 0), "");
    // Unlike strncpy, a cut copy is terminated: 3 characters and the zero fill 4 of the 8 bytes,
    // and the append below brings that to 6.
    EXPECT_STREQ(QuillViewStrCopyN(buffer, "abcdef", 3), "abc");
    EXPECT_STREQ(QuillViewStrAppendN(buffer, "defgh", 2), "abcde");
    EXPECT_EQ(QuillViewStrLength(buffer), 5u);
    EXPECT_STREQ(QuillViewStrFind("hello", ""), "hello");
    EXPECT_STREQ(QuillViewStrFind("hello", "ll"), "llo");
    EXPECT_EQ(QuillViewStrFind("hello", "lo!"), nullptr);
}

TEST(StringHelpers, CharactersAndVersion) {
    EXPECT_EQ(QuillViewToLower(0xC4), 0xC4);
    EXPECT_EQ(QuillViewToLower('Q'), 'q');
    EXPECT_EQ(QuillViewToUpper('q'), 'Q');
    EXPECT_EQ(QuillViewToUpper('['), '[');
    EXPECT_EQ(QuillViewDigitValue('Z'), 35);
    EXPECT_EQ(QuillViewDigitValue('a'), 10);
    EXPECT_EQ(QuillViewDigitValue('!'), 9999999);
    // Codes outside 0 to 127 have class 0.
    EXPECT_EQ(QuillViewCharClass(-1), 0);
    EXPECT_EQ(QuillViewCharClass(128), 0);
    EXPECT_EQ(QuillViewCharClass('b'), 0x42);
    EXPECT_EQ(QuillViewCharClass('G'), 0x01);
    EXPECT_EQ(QuillViewCharClass('\v'), 0x08);
    EXPECT_EQ(QuillViewCharClass(127), 0x20);
    EXPECT_EQ(QuillViewCharClass('~'), 0x10);
    EXPECT_STREQ(QuillViewVersionText(), "3.90");
}

}  // namespace
