// Encoding detection and custom property resolution on their own, where a table shows each rule.
#include <gtest/gtest.h>

#include "EngineCharset.h"
#include "EngineCssVars.h"

namespace EngineCharsetTest {

// Names come back as iconv code pages, not as the labels pages use: Shift_JIS gives CP932, euc-kr
// gives CP949 and ISO-8859-1 gives CP1252. Each row isolates one step of the order: a byte order
// mark, then a usable declaration, then whether the bytes are valid UTF-8, with CP1252 when they
// are not.
TEST(EngineCharset, TheEncodingComesFromTheMarkTheDeclarationOrTheBytes) {
    const struct {
        const char* what;
        // Built from a literal, so it ends at the first zero byte: the UTF-16BE row holds just FE
        // FF, and the mark alone has to decide.
        std::string bytes;
        const char* name;
    } cases[] = {
        {"UTF-8 mark over a declaration", "\xEF\xBB\xBF<meta charset=shift_jis>", "UTF-8"},
        {"UTF-16LE mark", "\xFF\xFE<\0", "UTF-16LE"},
        {"UTF-16BE mark", "\xFE\xFF\0<", "UTF-16BE"},
        {"meta charset, quoted, upper case", "<META CHARSET=\"Shift_JIS\">", "CP932"},
        {"meta charset after other attributes", "<meta name=x charset=euc-kr />", "CP949"},
        {"http-equiv", "<meta content='text/html; charset=ISO-8859-1' http-equiv='Content-Type'>", "CP1252"},
        {"http-equiv without its content type", "<meta content='charset=koi8-r'>\xE9", "CP1252"},
        {"a declaration in a comment", "<!-- <meta charset=koi8-r> -->caf\xC3\xA9", "UTF-8"},
        {"a declaration past the first kilobyte", std::string(1100, ' ') + "<meta charset=koi8-r>\xE9", "CP1252"},
        {"an unknown label", "<meta charset=klingon>\xC3\xA9", "UTF-8"},
        {"UTF-16 declared without a mark", "<meta charset=utf-16>", "UTF-8"},
        {"undeclared valid UTF-8", "\xE6\x97\xA5", "UTF-8"},
        {"undeclared overlong UTF-8", "\xC0\xAF", "CP1252"},
        {"undeclared surrogate in UTF-8", "\xED\xA0\x80", "CP1252"},
        {"undeclared UTF-8 cut short", "ab\xE6\x97", "CP1252"},
    };
    // The bytes after an ignored declaration show which rule took over. A lone E9 is not valid
    // UTF-8, so the row with 1100 spaces, past the 1024 bytes searched, must give CP1252; C3 A9 is
    // valid, so the comment and klingon rows give UTF-8.
    for (const auto& c : cases) EXPECT_EQ(EngineCharset::Detect(c.bytes), c.name) << c.what;
}

// A bad sequence costs one U+FFFD and conversion picks up right after it: in 93 FA A0 82 A0 only
// the A0 in the middle is lost. CP1252 has no replacements here, as its undefined byte 81 becomes
// U+0081.
TEST(EngineCharset, BytesThatDoNotConvertReadAsReplacements) {
    const struct {
        const char* what;
        std::string bytes;
        std::string name;
        std::string utf8;
    } cases[] = {
        {"windows-1252 and its undefined bytes", "\x80\x81\xFF", "CP1252", "\u20AC\u0081\u00FF"},
        {"Shift_JIS with a bad lead byte", "\x93\xFA\xA0\x82\xA0", "CP932", "\u65E5\uFFFD\u3042"},
        {"Shift_JIS cut in a character", "\x93\xFA\x96", "CP932", "\u65E5\uFFFD"},
        {"UTF-16LE with a lone surrogate", std::string("a\0\x00\xD8z\0", 6), "UTF-16LE", "a\uFFFDz"},
        {"an encoding iconv lacks reads as Latin-1", "\xE9", "NO-SUCH-ENCODING", "\u00E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineCharset::Convert(c.bytes, c.name), c.utf8) << c.what;
    EXPECT_EQ(EngineCharset::ToUtf8("\xEF\xBB\xBFx"), "x");
    // The length is passed because the zero byte would otherwise end the string after the mark. FE
    // FF 00 78 is then the mark and one big-endian unit, U+0078.
    EXPECT_EQ(EngineCharset::ToUtf8(std::string("\xFE\xFF\0x", 4)), "x");
}

TEST(EngineCssVars, ValuesResolveThroughPropertiesAndFallbacks) {
    EngineCssVars::Properties properties;
    EngineCssVars::Collect(":root{--a:1px;--b:var(--a) var(--a)} html, p {--c: red !important} p{--d:blue}"
                           "@media print{:root{--a:2px}} /* :root{--e:x} */ @font-face{--f:x}",
                           &properties);
    // A group for another medium declares nothing for this screen.
    EXPECT_EQ(properties, (EngineCssVars::Properties{{"--a", "1px"}, {"--b", "var(--a) var(--a)"}, {"--c", "red"}}));
    // Each level doubles: 2^20 copies unless the length bound holds.
    for (int i = 0; i < 20; ++i)
        properties["--g" + std::to_string(i + 1)] = "var(--g" + std::to_string(i) + ") var(--g" + std::to_string(i) + ")";
    // The end of the chain must exist, or --g20 would fail for a missing property and not for its
    // length. Resolved in full it would be 2^20 letters and 2^20 - 1 spaces, 2097151 bytes.
    properties["--g0"] = "x";
    const struct {
        const char* value;
        bool resolves;
        const char* resolved;
    } cases[] = {
        {"var(--b)", true, "1px 1px"},
        {"0 var( --c ) !important", true, "0 red !important"},
        {"var(--none, var(--a))", true, "1px"},
        {"var(--none, 1px solid rgb(1, 2, 3))", true, "1px solid rgb(1, 2, 3)"},
        {"calc(var(--a) + 1px)", true, "calc(1px + 1px)"},
        {"avar(--a)", true, "avar(--a)"},
        {"var(--none)", false, ""},
        {"var(--none, var(--none2))", false, ""},
        {"var(--a", false, ""},
        {"var(--g20)", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(EngineCssVars::ResolveValue(c.value, properties, &out), c.resolves) << c.value;
        // A value that does not resolve promises nothing about the output, so only the result is
        // checked for it.
        if (c.resolves) {
            EXPECT_EQ(out, c.resolved) << c.value;
        }
    }
    // A declaration whose value cannot be resolved goes as a whole, as margin does here, and so do
    // the custom properties themselves once their values are used.
    EXPECT_EQ(EngineCssVars::ResolveSheet("a{color:var(--c);margin:var(--none);--x:1}@import 'x.css';", properties),
              "a{color:red;}@import 'x.css';");
    // ex lengths become em; names, addresses and strings that merely hold "ex" stay.
    EXPECT_EQ(EngineCssVars::ExToEm("1ex -2.5EX .5ex url(a1ex.png) '3ex' #1ex flex1ex 4ex", 0.5),
              "0.5em -1.25em 0.25em url(a1ex.png) '3ex' #1ex flex1ex 2em");
    // An ex length needs a number before the unit and no letter after it: "index" and "hex" lack
    // the number, and "1exa" runs on.
    EXPECT_FALSE(EngineCssVars::HasExLength("index 1exa hex"));
}

}  // namespace EngineCharsetTest
