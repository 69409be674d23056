// Strings, atoms, the name table, number text and number parsing.
#include <cmath>
#include <cstring>

#include "ScriptTestSupport.h"

namespace {

// The buffer is filled with '#' first, so the text ends where JsFormatNumber put its terminator
// and not at a zero that happened to be there. capacity has to stay within 1 to 64: more would
// overrun the buffer, and with 0 nothing is written, so JsWcsLen would find no terminator.
std::string Format(float value, int32_t capacity = 64) {
    char16_t buffer[64];
    for (char16_t& c : buffer) c = u'#';
    JsFormatNumber(buffer, capacity, value);
    return Ascii(std::u16string(buffer, static_cast<size_t>(JsWcsLen(buffer))));
}

// Copies the bit pattern unchanged, which lets the cases name a NaN with its sign bit set, the
// smallest denormal or the largest finite value exactly.
float Bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

}  // namespace

using JsTextTest = ScriptTest;

TEST_F(JsTextTest, CompareOrdersByUnitsAndPrefixes) {
    JsStringRef abc = JsStringRef::Adopt(JsString::Create(u"abc"));
    JsStringRef abc2 = JsStringRef::Adopt(JsString::Create(u"abc"));
    JsStringRef abcd = JsStringRef::Adopt(JsString::Create(u"abcd"));
    // Creating from a null pointer yields a real, empty string object, and Compare treats it as
    // equal to a null string.
    JsStringRef empty = JsStringRef::Adopt(JsString::Create(nullptr));
    EXPECT_LT(JsString::Compare(abc.Get(), abcd.Get()), 0);
    EXPECT_GT(JsString::Compare(abcd.Get(), abc.Get()), 0);
    EXPECT_EQ(0, JsString::Compare(abc.Get(), abc2.Get()));
    EXPECT_EQ(0, JsString::Compare(abc.Get(), abc.Get()));
    EXPECT_EQ(0, JsString::Compare(empty.Get(), nullptr));
    EXPECT_GT(JsString::Compare(abc.Get(), nullptr), 0);
    // An inner zero: equal up to the shorter one's terminator.
    const char16_t inner[] = {u'a', u'b', u'c', 0, u'x'};
    // CreateN takes an explicit count, so the zero at index 3 does not shorten the string. Compare
    // returning 0 therefore does not prove that two strings have the same m_length: here 3 and 5
    // units compare equal.
    JsStringRef withZero = JsStringRef::Adopt(JsString::CreateN(inner, 5));
    EXPECT_EQ(0, JsString::Compare(abc.Get(), withZero.Get()));
    EXPECT_EQ(5, withZero->m_length);
}

TEST_F(JsTextTest, InterningSharesOneAtomPerName) {
    JsNameTable table;
    JsAtom* a = table.InternText(u"length");
    JsAtom* b = table.InternText(u"length");
    EXPECT_EQ(a, b);
    // Each InternText hands the caller one reference. The table adds none of its own, so two calls
    // make 2, and the second Release removes the entry.
    EXPECT_EQ(2, a->m_refCount);
    JsAtom::Release(a);
    JsAtom::Release(b);
    EXPECT_EQ(0, table.EntryCount());
    JsAtomRef again = JsAtomRef::Adopt(table.InternText(u"length"));
    EXPECT_EQ(1, again->m_refCount);
    // Empty and null names have no atom at all; the entry count below stays at 1 because neither
    // call adds anything.
    EXPECT_EQ(nullptr, table.InternText(u""));
    EXPECT_EQ(nullptr, table.InternText(nullptr));
    EXPECT_EQ(1, table.EntryCount());
}

TEST_F(JsTextTest, NameTableGrowsAndShrinksByTen) {
    JsNameTable table;
    // These references keep the names in the table. Without them each atom would be released, and
    // its entry removed, as soon as add returned.
    std::vector<JsAtomRef> atoms;
    // Builds a distinct name for each index used here: 0 gives "nAa", 25 gives "nZa" and 27 gives
    // "nBb".
    auto add = [&](int i) {
        std::u16string name = u"n" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
        atoms.push_back(JsAtomRef::Adopt(table.InternText(name.c_str())));
    };
    add(0);
    EXPECT_EQ(10, table.BucketCount());
    for (int i = 1; i < 10; ++i) add(i);
    EXPECT_EQ(10, table.BucketCount());
    // Ten names still fit ten buckets; the eleventh is the one that forces growth.
    add(10);
    EXPECT_EQ(20, table.BucketCount());
    for (int i = 11; i < 40; ++i) add(i);
    EXPECT_EQ(40, table.BucketCount());
    // Removal that leaves 19 names in 40 buckets shrinks to 30.
    while (table.EntryCount() > 20) atoms.pop_back();
    // Twenty names in 40 buckets, exactly half, is not yet few enough to shrink. The next removal
    // crosses the limit.
    EXPECT_EQ(40, table.BucketCount());
    atoms.pop_back();
    EXPECT_EQ(19, table.EntryCount());
    EXPECT_EQ(30, table.BucketCount());
    // Every remaining name is still found.
    for (auto& atom : atoms) EXPECT_EQ(atom.Get(), JsAtomRef::Adopt(table.InternText(atom->m_text)).Get());
}

TEST_F(JsTextTest, FormatNumber) {
    struct Case {
        float value;
        const char* text;
    };
    // At most seven significant digits are printed, and the remaining integer places become zeros:
    // 16777216 rounds to 1677722 and one zero, giving 16777220. Plain notation runs from 1e-6 up
    // to 1e20, with an exponent at 1e-7 and 1e21. The sign is dropped for zero and for NaN.
    const Case cases[] = {
        {0.5f, "0.5"},
        {100.0f, "100"},
        {1e20f, "100000000000000000000"},
        {1e21f, "1e+21"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {-2.5f, "-2.5"},
        {16777216.0f, "16777220"},
        {123456789.0f, "123456800"},
        {123456.7f, "123456.7"},
        {-0.0f, "0"},
        {0.0f, "0"},
        {Bits(0xFFC00000), "NaN"},
        {INFINITY, "Infinity"},
        {-INFINITY, "-Infinity"},
        {Bits(0x7F7FFFFF), "3.402824e+38"},
        {1.0f / 3.0f, "0.3333334"},   // the scaled digits round up in single precision
        {Bits(0x00000001), "1.401299e-45"},
        {Bits(0x00800000), "1.175494e-38"},
        {7.0f, "7"},
        {1234567.0f, "1234567"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Format(c.value)) << c.text;
}

TEST_F(JsTextTest, FormatNumberHonoursCapacity) {
    // The capacity includes the terminator, so 4 leaves room for "123" and 1 leaves room for none
    // of the text.
    EXPECT_EQ("123", Format(123.456f, 4));
    EXPECT_EQ("", Format(123.456f, 1));
    // With capacity 0 not even a terminator may be written, so this case calls JsFormatNumber
    // directly and looks at the raw unit.
    char16_t untouched[2] = {u'#', u'#'};
    JsFormatNumber(untouched, 0, 1.0f);
    EXPECT_EQ(u'#', untouched[0]);
}

TEST_F(JsTextTest, ParseNumber) {
    struct Case {
        const char* text;
        int result;
        int32_t i;
        float f;
    };
    // Blank text reads as integer 0. A point or an exponent makes the result a float even when the
    // value is whole, as in "2.0", and "." alone is 0. Hex takes no sign, and the spaces allowed
    // around digits are refused after "Infinity".
    const Case cases[] = {
        {"", kJsParseInt, 0, 0},
        {"   ", kJsParseInt, 0, 0},
        {" 42 ", kJsParseInt, 42, 0},
        {"0x1F", kJsParseInt, 31, 0},
        {"0X1f \t", kJsParseInt, 31, 0},
        {"0x", kJsParseFailed, 0, 0},
        {"-0x10", kJsParseFailed, 0, 0},
        {"1e3", kJsParseFloat, 0, 1000.0f},
        {".5", kJsParseFloat, 0, 0.5f},
        {".", kJsParseFloat, 0, 0.0f},
        {"5.", kJsParseFloat, 0, 5.0f},
        {"2.0", kJsParseFloat, 0, 2.0f},
        {"1e", kJsParseFailed, 0, 0},
        {"Infinity", kJsParsePosInfinity, 0, 0},
        {"+Infinity", kJsParsePosInfinity, 0, 0},
        {"-Infinity", kJsParseNegInfinity, 0, 0},
        {"Infinity ", kJsParseFailed, 0, 0},
        {"12abc", kJsParseFailed, 0, 0},
        {"-", kJsParseFailed, 0, 0},
        {"-7", kJsParseInt, -7, 0},
        {"+7", kJsParseInt, 7, 0},
        {"1.5e-1", kJsParseFloat, 0, 0.15f},
        {"25E+1", kJsParseFloat, 0, 250.0f},
        // 32-bit accumulators wrap (defined, documented): 2^32 + 1 reads as 1.
        {"4294967297", kJsParseInt, 1, 0},
        {"0x100000001", kJsParseInt, 1, 0},
        {"-2147483648", kJsParseInt, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        std::u16string text(c.text, c.text + std::strlen(c.text));
        // The outputs start at values no case expects, so a parser that reports success without
        // storing its number fails the check.
        int32_t i = -99;
        float f = -99.0f;
        ASSERT_EQ(c.result, JsParseNumberText(text.data(), static_cast<int32_t>(text.size()), &i, &f)) << c.text;
        if (c.result == kJsParseInt) {
            EXPECT_EQ(c.i, i) << c.text;
        }
        if (c.result == kJsParseFloat) {
            EXPECT_EQ(c.f, f) << c.text;
        }
    }
    int32_t i;
    float f;
    std::u16string minusZero = u"-0";
    // An integer cannot hold negative zero, so "-0" has to come back as a float. The sign bit is
    // tested separately because -0.0f == 0.0f is true.
    ASSERT_EQ(kJsParseFloat, JsParseNumberText(minusZero.data(), 2, &i, &f));
    EXPECT_TRUE(f == 0.0f && std::signbit(f));
    // A huge exponent saturates quickly instead of looping.
    std::u16string huge = u"1e999999999999";
    // Overflow is still reported as kJsParseFloat with an infinite value; kJsParsePosInfinity is
    // the answer for the word "Infinity".
    ASSERT_EQ(kJsParseFloat, JsParseNumberText(huge.data(), static_cast<int32_t>(huge.size()), &i, &f));
    EXPECT_TRUE(std::isinf(f));
}

TEST_F(JsTextTest, ParseNumberOfValues) {
    int32_t i;
    float f;
    EXPECT_EQ(0, JsParseNumber(nullptr, &i, &f));
    // A boolean cell is not parsed: the return value is its type code, while a string cell returns
    // the parser's result code.
    EXPECT_EQ(kJsBoolean, JsParseNumber(Keep(Bool(1)), &i, &f));
    EXPECT_EQ(kJsParseInt, JsParseNumber(Keep(String("12")), &i, &f));
    EXPECT_EQ(12, i);
}

TEST_F(JsTextTest, FormatThenParseRoundTripsSevenDigits) {
    // Printed floats read back within the 7 significant digits they were printed with, where
    // the reader's arithmetic holds them: integer texts fit 32 bits, powers of ten stay finite.
    uint32_t bits = 0x3F800000;
    // The unsigned multiply and add wrap, giving the same sequence of bit patterns on every run,
    // so a failure can be repeated.
    for (int n = 0; n < 5000; ++n, bits = bits * 1664525u + 1013904223u) {
        float value = Bits(bits & 0x7FFFFFFF);
        if (!std::isfinite(value) || value < 1e-5f || value >= 1e9f) continue;
        char16_t text[64];
        JsFormatNumber(text, 64, value);
        int32_t i;
        float back = 0;
        int result = JsParseNumberText(text, JsWcsLen(text), &i, &back);
        // An integer result leaves back unset, so it is filled from i before the comparison.
        if (result == kJsParseInt) back = static_cast<float>(i);
        ASSERT_TRUE(result == kJsParseInt || result == kJsParseFloat);
        // Rounding to seven digits costs at most 5e-7 of the value; the wider 2e-6 leaves room for
        // the reader's single-precision steps.
        EXPECT_NEAR(value, back, std::fabs(value) * 2e-6f) << Ascii(std::u16string(text));
    }
}

TEST_F(JsTextTest, Utf16Helpers) {
    char16_t buffer[16];
    JsWcsCpy(buffer, u"ab");
    JsWcsCat(buffer, u"cd");
    EXPECT_EQ(4, JsWcsLen(buffer));
    EXPECT_EQ(0, JsWcsCmp(buffer, u"abcd"));
    EXPECT_LT(JsWcsCmp(u"ab", u"abc"), 0);
    EXPECT_EQ(0, JsWcsCmpAscii("abcd", buffer));
    // Bytes compare as unsigned: 0xFF counts as 255, above 'a' at 97. Read as signed it would be
    // -1 and the order would flip.
    EXPECT_GT(JsWcsCmpAscii("\xff", u"a"), 0);
    char16_t* wide = JsWidenAscii("x\x80");
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(0x80, wide[1]);
    // Narrowing keeps the low byte of each unit, so 0x1234 becomes 0x34. The caller owns this
    // buffer and the widened one, and frees both with JsFree.
    char* narrow = JsNarrowToAscii(u"\x1234z");
    ASSERT_NE(nullptr, narrow);
    EXPECT_EQ(0x34, static_cast<unsigned char>(narrow[0]));
    EXPECT_EQ('z', narrow[1]);
    JsFree(wide);
    JsFree(narrow);
    // INT32_MIN has no positive counterpart in 32 bits, so a conversion that merely negates its
    // input would go wrong here.
    JsStringRef number = JsStringRef::Adopt(JsString::FromInt(INT32_MIN));
    EXPECT_EQ(u"-2147483648", Text(number.Get()));
}

// Both ends are allowed, so a caller that scales the result to an index has to cope with exactly
// 1.
TEST_F(JsTextTest, RandomStaysWithinZeroAndOne) {
    for (int i = 0; i < 1000; ++i) {
        float r = JsRandom();
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 1.0f);
    }
}
