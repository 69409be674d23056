/*
 * Checks message formatting, where %1 to %9 insert the numbered arguments and a percent sign with
 * a letter asks an installable hook for its text. The hook is global state, so the test that
 * installs it also removes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "hux/FileUtil.h"

namespace {

std::u16string Text(const String16& s) { return std::u16string(s.Data(), static_cast<size_t>(s.Length())); }

const char16_t* Letters(char16_t letter) {
    switch (letter) {
        case u'A': return u"[circle]";
        case u'b': return u"[cross]";
        default: return nullptr;
    }
}

TEST(MessageFormat, NumberedArguments) {
    EXPECT_EQ(Text(qorHuxFormatMessage(u"%2 and %1", u"A", u"B")), u"B and A");
    EXPECT_EQ(Text(qorHuxFormatMessage(u"%1%2%3%4%5%6%7%8%9", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8",
                                       u"9")),
              u"123456789");
    EXPECT_EQ(Text(qorHuxFormatMessage(u"<%3>", u"a")), u"<>");  // a missing argument inserts nothing
    EXPECT_EQ(Text(qorHuxFormatMessage(u"100%% sure%")), u"100% sure");
    EXPECT_EQ(Text(qorHuxFormatMessage(u"no conversions")), u"no conversions");
    // The skipped character goes with its percent sign: %0 and %- both vanish, and so does the
    // lone % at the end.
    EXPECT_EQ(Text(qorHuxFormatMessage(u"a%0b%-c%")), u"abc");  // unsupported ones are skipped
    EXPECT_TRUE(qorHuxFormatMessage(u"").IsEmptyRepresentation());
    EXPECT_TRUE(qorHuxFormatMessage(nullptr).IsEmptyRepresentation());
}

TEST(MessageFormat, LetterHook) {
    EXPECT_EQ(Text(qorHuxFormatMessage(u"press %q now")), u"press  now");
    qorHuxSetMessageLetterHook(Letters);
    // The hook returns null for z, so %z inserts nothing.
    EXPECT_EQ(Text(qorHuxFormatMessage(u"%A to accept, %b to go back, %z")), u"[circle] to accept, [cross] to go back, ");
    qorHuxSetMessageLetterHook(nullptr);
    EXPECT_EQ(Text(qorHuxFormatMessage(u"%A")), u"");
}

}  // namespace
