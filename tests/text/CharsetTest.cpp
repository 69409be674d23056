// Character encodings: the documented edge cases, cut sequences, and differential runs against
// glibc's iconv with tables the iconv builder made.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hux/Charset.h"
#include "text/CharsetInternal.h"
#include "tools/tables/CharsetTables.h"

namespace {

using Bytes = std::string;

// Converts with iconv; empty optional-like flag through ok.
Bytes IconvRun(const char* to, const char* from, const Bytes& input, bool* ok = nullptr) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd) << from << " -> " << to;
    std::vector<char> buffer(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    char* out = buffer.data();
    size_t inLeft = input.size();
    size_t outLeft = buffer.size();
    const bool good = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) &&
                      iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (ok != nullptr) *ok = good;
    return Bytes(buffer.data(), out);
}

std::u16string FromUtf16Le(const Bytes& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

Bytes ToUtf16Le(const std::u16string& units) { return Bytes(reinterpret_cast<const char*>(units.data()), units.size() * 2); }

// A heap buffer of exactly `size` bytes, so the sanitizer sees any write past it.
template <typename Unit>
struct ExactBuffer {
    explicit ExactBuffer(size_t size) : bytes(new char[size]), size(size) {}
    Unit* Get() { return reinterpret_cast<Unit*>(bytes.get()); }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

// The tables stay installed for the whole test program; every test that uses them installs
// them again, since other tests clear them.
struct Tables {
    hux::tables::SjisTables sjis;
    std::vector<uint8_t> sjisJisRanges;
    std::vector<uint8_t> sjisUcsRanges;
    hux::tables::DoubleByteTables doubleByte[3];
    hux::tables::SingleByteTables cp1252;
    hux::tables::SingleByteTables koi8r;
};

const Tables& SharedTables() {
    static const Tables* tables = [] {
        auto* t = new Tables;
        EXPECT_TRUE(hux::tables::BuildSjisTables(&t->sjis));
        t->sjisJisRanges = hux::tables::MakeSjisRangeTable(t->sjis.jisToUcs);
        t->sjisUcsRanges = hux::tables::MakeSjisRangeTable(t->sjis.ucsToJis);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(hux::tables::BuildDoubleByteTables(kCharsetGbk + i, &t->doubleByte[i]));
        EXPECT_TRUE(hux::tables::BuildSingleByteTables("CP1252", &t->cp1252));
        EXPECT_TRUE(hux::tables::BuildSingleByteTables("KOI8-R", &t->koi8r));
        return t;
    }();
    return *tables;
}

class CharsetTest : public ::testing::Test {
protected:
    void TearDown() override {
        qorHuxSjisSetTables(nullptr, nullptr);
        qorHuxSjisSetRangeTables(nullptr, nullptr);
        CharsetOps ops;
        for (int type : {13, 14, 15, 16, 18, 19}) {
            ASSERT_EQ(type, qorHuxGetCharsetOps(type, &ops));
            ops.setTables(nullptr, nullptr);
            ops.setReplacement(0);
        }
    }
};

TEST_F(CharsetTest, DocumentedUnicodeCases) {
    char out[16];
    EXPECT_EQ(1, qorHuxUtf16ToUtf8(out, sizeof out, u"\xD83D\xDE00"));
    EXPECT_EQ(Bytes("\xF0\x9F\x98\x80"), Bytes(out));
    EXPECT_EQ(1, qorHuxUtf16CountChars(u"\xD83D\xDE00"));

    struct Utf16Case {
        std::u16string source;
        Bytes utf8;
        int count;
    } utf16Cases[] = {
        {u"a\xDC00" u"b", "a", 1},       // a lone low surrogate ends the conversion before it
        {u"a\xD800" u"bc", "a", 1},      // a high surrogate eats the unit after it and ends it
        {u"\xE9\x20AC", "\xC3\xA9\xE2\x82\xAC", 2},
    };
    for (const Utf16Case& c : utf16Cases) {
        EXPECT_EQ(c.count, qorHuxUtf16ToUtf8(out, sizeof out, c.source.c_str()));
        EXPECT_EQ(c.utf8, Bytes(out));
    }
    // Size 3: C3 A9 and the terminator; the three-byte euro sign does not fit.
    EXPECT_EQ(1, qorHuxUtf16ToUtf8(out, 3, u"\xE9\x20AC"));
    EXPECT_EQ(Bytes("\xC3\xA9"), Bytes(out));

    char16_t units[8];
    // A surrogate value encoded in UTF-8 becomes a 0 unit and counts; the next one follows.
    EXPECT_EQ(2, qorHuxUtf8ToUtf16(units, sizeof units, "\xED\xA0\x80" "A"));
    EXPECT_EQ(0, units[0]);
    EXPECT_EQ(u'A', units[1]);
    EXPECT_EQ(0, units[2]);
    std::memset(units, 0x55, sizeof units);
    EXPECT_EQ(1, qorHuxUtf8ToUtf16(units, 5, "\xC3\xA9\xC3\xA9"));
    EXPECT_EQ(0xE9, units[0]);
    EXPECT_EQ(0, units[1]);
    EXPECT_EQ(0x5555, units[2]);
    std::memset(units, 0x55, sizeof units);
    EXPECT_EQ(0, qorHuxUtf8ToUtf16(units, 1, "abc"));
    EXPECT_EQ(0x5555, units[0]);
    EXPECT_EQ(0, qorHuxUtf16ToUtf8(out, 0, u"abc"));

    char16_t wide[4];
    qorHuxUtf16ToFullwidth(u"A b", wide);
    EXPECT_EQ(std::u16string(u"\xFF21\x0020\xFF42"), std::u16string(wide));
    const uint8_t pairs[] = {0x41, 0, 0x42, 0, 0x43, 0};
    std::memset(wide, 0x55, sizeof wide);
    qorHuxBytesToUtf16(pairs, wide, 3);
    EXPECT_EQ(std::u16string(u"AB"), std::u16string(wide));
    qorHuxBytesToUtf16(pairs, wide, 0);  // writes nothing
    EXPECT_EQ(u'A', wide[0]);

    char16_t bounded[3];
    hux::charset::Utf16ToFullwidth(u"abcd", bounded, 3);
    EXPECT_EQ(std::u16string(u"\xFF41\xFF42"), std::u16string(bounded));
}

// No decoder reads or steps past a zero; a character the terminator cuts short gives 0.
TEST_F(CharsetTest, CutSequencesStopAtTheTerminator) {
    CharsetOps gbk;
    ASSERT_EQ(14, qorHuxGetCharsetOps(14, &gbk));
    struct Case {
        const char* name;
        Bytes text;   // followed by its terminator, then a guard byte the decoder must not reach
        size_t stop;  // where the cursor must stay
    } cases[] = {
        {"utf8 two-byte lead", Bytes("\xC3", 1), 1},
        {"utf8 four-byte lead, one continuation", Bytes("\xF0\x9F", 2), 2},
        {"sjis lead", Bytes("\x88", 1), 1},
    };
    for (const Case& c : cases) {
        Bytes buffer = c.text + Bytes(1, '\0') + "\x80";
        const char* cursor = buffer.data();
        const uint32_t got = c.name[0] == 'u' ? qorHuxUtf8DecodeChar(&cursor) : qorHuxSjisDecodeChar(&cursor);
        EXPECT_EQ(0u, got) << c.name;
        EXPECT_EQ(c.stop, static_cast<size_t>(cursor - buffer.data())) << c.name;
    }
    const char16_t units[] = {0xD83D, 0, 0xDE00};
    const char16_t* cursor = units;
    EXPECT_EQ(0u, qorHuxUtf16DecodeChar(&cursor));
    EXPECT_EQ(units + 1, cursor);
    EXPECT_EQ(0u, qorHuxUtf16DecodeChar(&cursor));
    EXPECT_EQ(units + 1, cursor);

    // Cut and counted: nothing after the zero is seen.
    EXPECT_EQ(1, qorHuxUtf8CountChars("a\xE2\x82"));
    EXPECT_EQ(1, qorHuxSjisCountChars("a\x88"));
    EXPECT_EQ(1, gbk.count("a\x81"));
}

TEST_F(CharsetTest, Utf8DecodeTakesContinuationBytesAsTheyCome) {
    struct Case {
        Bytes bytes;
        uint32_t value;
        size_t length;
    } cases[] = {
        {"\x80", 0, 1},                       // not a lead: replacement, one byte consumed
        {"\xC0\xAF", 0, 1},                   // 0xC0 and 0xC1 are not leads
        {"\xF5\x80\x80\x80", 0, 1},
        {"\xE0\x80\xAF", 0x2F, 3},            // overlong forms come out as computed
        {"\xC3\x29", 0xE9, 2},               // top bits of a continuation are not checked
        {"\xF4\xBF\xBF\xBF", 0x13FFFF, 4},
        {"\xED\xA0\x80", 0xD800, 3},
    };
    for (const Case& c : cases) {
        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(c.value, qorHuxUtf8DecodeChar(&cursor)) << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.length, static_cast<size_t>(cursor - c.bytes.c_str()));
    }
    // The encoder writes five and six bytes and replaces values from 0x80000000.
    char buffer[8];
    char* at = buffer;
    qorHuxUtf8EncodeChar(&at, 0x7FFFFFFF);
    EXPECT_EQ(Bytes("\xFD\xBF\xBF\xBF\xBF\xBF"), Bytes(buffer, at));
    at = buffer;
    qorHuxUtf8EncodeChar(&at, 0x200000);
    EXPECT_EQ(Bytes("\xF8\x88\x80\x80\x80"), Bytes(buffer, at));
    at = buffer;
    qorHuxUtf8EncodeChar(&at, 0x80000000u);
    EXPECT_EQ(Bytes(1, '\0'), Bytes(buffer, at));
    EXPECT_EQ(1, qorHuxUtf8IsValidChar(0x7FFFFFFF));
    EXPECT_EQ(0, qorHuxUtf8IsValidChar(0x80000000u));
    char16_t units[2];
    char16_t* unit = units;
    EXPECT_EQ(1, qorHuxUtf16EncodeChar(&unit, 0x110000));
    EXPECT_EQ(0, units[0]);
}

// Every scalar value against iconv, one character per conversion and all of them in one text.
TEST_F(CharsetTest, UnicodeConversionsMatchIconvOnEveryScalarValue) {
    std::u16string all;
    Bytes allUtf8;
    for (uint32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char utf8[8];
        char* end = utf8;
        qorHuxUtf8EncodeChar(&end, c);
        allUtf8.append(utf8, end);
        char16_t units[2];
        char16_t* unitEnd = units;
        qorHuxUtf16EncodeChar(&unitEnd, c);
        all.append(units, unitEnd);
        const char* cursor = utf8;
        ASSERT_EQ(c, qorHuxUtf8DecodeChar(&cursor));
        const char16_t* unitCursor = units;
        ASSERT_EQ(c, qorHuxUtf16DecodeChar(&unitCursor));
    }
    ASSERT_EQ(IconvRun("UTF-8", "UTF-16LE", ToUtf16Le(all)), allUtf8);

    ExactBuffer<char16_t> units(all.size() * 2 + 2);
    EXPECT_EQ(0x10FFFF - 0x800, qorHuxUtf8ToUtf16(units.Get(), static_cast<unsigned>(units.size), allUtf8.c_str()));
    EXPECT_EQ(all, std::u16string(units.Get()));
    ExactBuffer<char> bytes(allUtf8.size() + 1);
    EXPECT_EQ(0x10FFFF - 0x800, qorHuxUtf16ToUtf8(bytes.Get(), static_cast<unsigned>(bytes.size), all.c_str()));
    EXPECT_EQ(allUtf8, Bytes(bytes.Get()));
    EXPECT_EQ(0x10FFFF - 0x800, qorHuxUtf16CountChars(all.c_str()));
    EXPECT_EQ(0x10FFFF - 0x800, qorHuxUtf8CountChars(allUtf8.c_str()));
}

TEST_F(CharsetTest, ShiftJisDocumentedCodes) {
    struct Case {
        Bytes bytes;
        uint32_t jis;
    } cases[] = {
        {"\x88\x9F", 0x3021},  // row 16, cell 1
        {"\xF1\x40", 0xA321},  // second plane, row 3, cell 1
        {"\xF0\x9F", 0xA821},  // second plane, row 8, cell 1
        {"\xF4\x9F", 0xEE21},  // second plane, row 78
        {"\xFC\xFC", 0xFE7E},  // second plane, row 94, cell 94
        {"\x81\x80", 0x2160},  // cell 64 skips 0x7F
        {"\xB1", 0xB1},
        {"\xFD", 0xFD},
    };
    for (const Case& c : cases) {
        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(c.jis, qorHuxSjisDecodeChar(&cursor)) << testing::PrintToString(c.bytes);
        char out[2];
        char* at = out;
        qorHuxSjisEncodeChar(&at, c.jis);
        EXPECT_EQ(c.bytes, Bytes(out, at));
    }
    CharsetOps sjis;
    ASSERT_EQ(13, qorHuxGetCharsetOps(13, &sjis));
    EXPECT_EQ(0u, sjis.setReplacement(0x2222));
    const Bytes badTrail = "\x81\x20";
    const char* cursor = badTrail.c_str();
    EXPECT_EQ(0x2222u, qorHuxSjisDecodeChar(&cursor));  // a bad trail still consumes both bytes
    EXPECT_EQ(badTrail.c_str() + 2, cursor);
    cursor = "\x80";
    EXPECT_EQ(0x2222u, qorHuxSjisDecodeChar(&cursor));
    EXPECT_EQ(0x2222u, sjis.setReplacement(0));

    // Values that are not JIS codes write nothing.
    for (uint32_t bad : {0x2021u, 0x217Fu, 0x2F00u, 0xA221u, 0x10000u, 0x80u}) {
        char out[2];
        char* at = out;
        EXPECT_EQ(0, qorHuxSjisEncodeChar(&at, bad)) << std::hex << bad;
        EXPECT_EQ(out, at);
    }
    // The validity slot knows only the first plane's lead bytes.
    EXPECT_EQ(1, sjis.isValid(0x41));
    EXPECT_EQ(1, sjis.isValid(0xDF));
    EXPECT_EQ(0, sjis.isValid(0xA0));
    EXPECT_EQ(1, sjis.isValid(0x889F));
    EXPECT_EQ(0, sjis.isValid(0x887F));
    EXPECT_EQ(0, sjis.isValid(0xE040));
}

// Every JIS code of both planes survives encode then decode, and decode then encode.
TEST_F(CharsetTest, EveryJisCodeRoundTrips) {
    const uint32_t planeOneRows[] = {1, 3, 4, 5, 8, 12, 13, 14, 15};
    std::set<uint32_t> seenBytes;
    auto check = [&](uint32_t plane, uint32_t row) {
        for (uint32_t cell = 1; cell <= 94; ++cell) {
            const uint32_t jis = (plane << 15) | ((row + 0x20) << 8) | (cell + 0x20);
            char out[3] = {};
            char* at = out;
            ASSERT_EQ(2, qorHuxSjisEncodeChar(&at, jis)) << std::hex << jis;
            const char* cursor = out;
            ASSERT_EQ(jis, qorHuxSjisDecodeChar(&cursor)) << std::hex << jis;
            ASSERT_TRUE(seenBytes.insert((static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1])).second);
        }
    };
    for (uint32_t row = 1; row <= 94; ++row) check(0, row);
    for (uint32_t row : planeOneRows) check(1, row);
    for (uint32_t row = 78; row <= 94; ++row) check(1, row);
    // Every two-byte sequence is one of them: leads 0x81-0x9F, 0xE0-0xFC times 188 trails.
    EXPECT_EQ((31u + 29u) * 188u, seenBytes.size());
}

// The Shift_JIS tables from iconv give iconv's answers, direct and range-compressed alike.
TEST_F(CharsetTest, ShiftJisConversionsMatchIconv) {
    const Tables& t = SharedTables();
    for (int ranges = 0; ranges < 2; ++ranges) {
        SCOPED_TRACE(ranges ? "range tables" : "direct tables");
        qorHuxSjisSetTables(t.sjis.jisToUcs.data(), t.sjis.ucsToJis.data());
        if (ranges) qorHuxSjisSetRangeTables(t.sjisJisRanges.data(), t.sjisUcsRanges.data());
        Bytes text;
        for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead >= 0xA0 && lead <= 0xDF) continue;
            for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F) continue;
                const Bytes ch{static_cast<char>(lead), static_cast<char>(trail)};
                bool ok = false;
                const Bytes utf16 = IconvRun("UTF-16LE", "SHIFT_JISX0213", ch, &ok);
                if (!ok || utf16.size() != 2) continue;
                const char16_t expected = FromUtf16Le(utf16)[0];
                if (expected >= 0xD800 && expected <= 0xDFFF) continue;
                char16_t got[2];
                ASSERT_EQ(1, qorHuxSjisToUtf16(got, sizeof got + 0, ch.c_str()));
                ASSERT_EQ(expected, got[0]) << std::hex << lead << " " << trail;
                // Back: iconv's own choice among equal characters.
                const Bytes back = IconvRun("SHIFT_JISX0213", "UTF-16LE", utf16);
                char sjis[3];
                ASSERT_EQ(1, qorHuxUtf16ToSjis(sjis, sizeof sjis, std::u16string(1, expected).c_str()));
                ASSERT_EQ(back, Bytes(sjis));
                text += ch;
            }
        }
        // All of it in one text, into destinations of exactly the right size.
        text = "ABC \xB1\xB2" + text;
        const std::u16string utf16 = FromUtf16Le(IconvRun("UTF-16LE", "SHIFT_JISX0213", text));
        ExactBuffer<char16_t> units(utf16.size() * 2 + 2);
        const int count = qorHuxSjisToUtf16(units.Get(), static_cast<unsigned>(units.size), text.c_str());
        EXPECT_EQ(static_cast<int>(utf16.size()), count);
        EXPECT_EQ(utf16, std::u16string(units.Get()));
        const Bytes utf8 = IconvRun("UTF-8", "UTF-16LE", ToUtf16Le(utf16));
        CharsetOps sjis;
        ASSERT_EQ(13, qorHuxGetCharsetOps(13, &sjis));
        ExactBuffer<char> bytes(utf8.size() + 1);
        EXPECT_EQ(count, sjis.toUtf8(bytes.Get(), static_cast<unsigned>(bytes.size), text.c_str()));
        EXPECT_EQ(utf8, Bytes(bytes.Get()));
        const Bytes sjisText = IconvRun("SHIFT_JISX0213", "UTF-8", utf8);
        ExactBuffer<char> back(sjisText.size() + 1);
        EXPECT_EQ(count, sjis.fromUtf8(back.Get(), static_cast<unsigned>(back.size), utf8.c_str()));
        EXPECT_EQ(sjisText, Bytes(back.Get()));
        EXPECT_EQ(count, qorHuxSjisCountChars(text.c_str()));
    }
}

TEST_F(CharsetTest, ShiftJisWithoutTables) {
    char16_t units[4];
    EXPECT_EQ(2, qorHuxSjisToUtf16(units, sizeof units, "A\x88\x9F"));  // one 0 unit each
    EXPECT_EQ(0, units[0]);
    EXPECT_EQ(0, units[1]);
    char bytes[4];
    EXPECT_EQ(0, qorHuxUtf16ToSjis(bytes, sizeof bytes, u"A"));
    EXPECT_EQ(0u, qorHuxJisToUcs(0x3021, 7));
    EXPECT_EQ(0u, qorHuxUcsToJis(0x4E9C, 7));
    // An installed table gives the default for a miss and above the basic plane.
    static uint16_t table[kSjisDirectTableEntries];
    qorHuxSjisSetUcsToJisTable(table);
    EXPECT_EQ(7u, qorHuxUcsToJis(0x4E9C, 7));
    EXPECT_EQ(7u, qorHuxUcsToJis(0x10000, 7));
}

TEST_F(CharsetTest, ShiftJisByteCountsAndTrim) {
    struct Case {
        const char* text;
        int budget;
        int count;
    } cases[] = {
        {"ab\x88\x9F" "c", 0, 4},
        {"ab\x88\x9F" "c", 3, 2},   // the two-byte character does not fit wholly
        {"ab\x88\x9F" "c", 4, 3},
        {"a\x88\x20", 0, 1},         // a trail below 0x40 stops
        {"a\x88\x7F", 0, 1},
        {"a\xF0\x40", 0, 3},         // 0xF0 is no lead here
        {"a\x88", -1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.count, qorHuxSjisCountCharsInBytes(c.text, c.budget)) << c.text << c.budget;
    EXPECT_EQ(0, qorHuxSjisCountCharsInBytes(nullptr, 0));
    char cut[] = "a\x88\x9F\x88";
    EXPECT_EQ(1, qorHuxSjisTrimLead(cut));
    EXPECT_EQ(Bytes("a\x88\x9F"), Bytes(cut));
    EXPECT_EQ(0, qorHuxSjisTrimLead(cut));
}

TEST_F(CharsetTest, OpsTable) {
    CharsetOps ops;
    std::memset(&ops, 0x5A, sizeof ops);
    const CharsetOps before = ops;
    for (int type : {0, 12, 17, 20, -1}) {
        EXPECT_EQ(0, qorHuxGetCharsetOps(type, &ops));
        EXPECT_EQ(0, std::memcmp(&before, &ops, sizeof ops));
    }
    EXPECT_EQ(14, qorHuxGetCharsetOps(14, &ops));
    EXPECT_EQ(nullptr, ops.setRangeTables);
    EXPECT_EQ(13, qorHuxGetCharsetOps(13, &ops));
    EXPECT_NE(nullptr, ops.setRangeTables);
    EXPECT_EQ(&qorHuxSjisToUtf16, ops.toUtf16);
}

TEST_F(CharsetTest, DoubleByteDecodingAndValidity) {
    struct Case {
        int type;
        Bytes bytes;
        size_t length;  // bytes the first decode consumes
    } cases[] = {
        {14, "\x80", 1},     {14, "\x81\x40", 2}, {14, "\x81\x7F", 2},
        {14, "\xFF\x40", 2}, {15, "\x81\x5B", 2},   {15, "\x81\x61", 2},
        {16, "\xA0\x40", 1},  {16, "\xA1\x80", 2},   {16, "\xA4\x40", 2},
    };
    for (const Case& c : cases) {
        CharsetOps ops;
        ASSERT_EQ(c.type, qorHuxGetCharsetOps(c.type, &ops));
        ops.setReplacement(0x3F);
        // A refused lead leaves its second byte to be a character of its own.
        const Bytes text = c.bytes + "Z";
        EXPECT_EQ(c.length == c.bytes.size() ? 2 : 3, ops.count(text.c_str())) << c.type;
    }
    CharsetOps gbk;
    qorHuxGetCharsetOps(14, &gbk);
    EXPECT_EQ(1, gbk.isValid(0x41));
    EXPECT_EQ(1, gbk.isValid(0x8140));
    EXPECT_EQ(0, gbk.isValid(0xFF40));
    EXPECT_EQ(0, gbk.isValid(0x817F));
    CharsetOps big5;
    qorHuxGetCharsetOps(16, &big5);
    EXPECT_EQ(0, big5.isValid(0xA080));
    EXPECT_EQ(1, big5.isValid(0xFEFE));
}

// Random texts of each table-driven set, converted both ways against iconv with destinations of
// exactly the right size.
TEST_F(CharsetTest, TableSetsMatchIconvOnRandomText) {
    const Tables& t = SharedTables();
    struct Set {
        int type;
        const char* iconvName;
        const void* first;
        const void* second;
        const hux::tables::DoubleByteTables* doubleByte;
    } sets[] = {
        {14, "GBK", t.doubleByte[0].toUcs.data(), t.doubleByte[0].fromUcs.data(), &t.doubleByte[0]},
        {15, "CP949", t.doubleByte[1].toUcs.data(), t.doubleByte[1].fromUcs.data(), &t.doubleByte[1]},
        {16, "BIG5", t.doubleByte[2].toUcs.data(), t.doubleByte[2].fromUcs.data(), &t.doubleByte[2]},
        {18, "CP1252", t.cp1252.toUcs.data(), t.cp1252.fromUcs.data(), nullptr},
        {19, "KOI8-R", t.koi8r.toUcs.data(), nullptr, nullptr},  // reverse by search
    };
    std::mt19937 random(21);
    for (const Set& set : sets) {
        SCOPED_TRACE(set.iconvName);
        CharsetOps ops;
        ASSERT_EQ(set.type, qorHuxGetCharsetOps(set.type, &ops));
        ops.setTables(set.first, set.second);
        // The characters of the set that both directions of our tables keep.
        std::set<uint32_t> dropped;
        if (set.doubleByte != nullptr)
            for (const auto& m : set.doubleByte->leftOut) dropped.insert(m.fromUcs ? m.from : m.to);
        std::vector<Bytes> characters;
        for (uint32_t code = 0x20; code <= 0xFFFF; ++code) {
            Bytes ch;
            if (code < 0x80) ch = Bytes(1, static_cast<char>(code));
            else if (code >= 0x8000 && ops.isValid(code)) ch = {static_cast<char>(code >> 8), static_cast<char>(code)};
            else if (set.type >= 18 && code < 0x100) ch = Bytes(1, static_cast<char>(code));
            else continue;
            bool ok = false;
            const Bytes utf16 = IconvRun("UTF-16LE", set.iconvName, ch, &ok);
            if (!ok || utf16.size() != 2 || dropped.count(FromUtf16Le(utf16)[0]) != 0) continue;
            if (IconvRun(set.iconvName, "UTF-16LE", utf16) != ch) continue;  // iconv prefers another
            characters.push_back(ch);
        }
        ASSERT_GT(characters.size(), 100u);
        for (int round = 0; round < 4; ++round) {
            Bytes text;
            for (int i = 0; i < 2000; ++i) text += characters[random() % characters.size()];
            const Bytes utf8 = IconvRun("UTF-8", set.iconvName, text);
            const std::u16string utf16 = FromUtf16Le(IconvRun("UTF-16LE", set.iconvName, text));
            const int count = static_cast<int>(utf16.size());
            ExactBuffer<char> toUtf8(utf8.size() + 1);
            ASSERT_EQ(count, ops.toUtf8(toUtf8.Get(), static_cast<unsigned>(toUtf8.size), text.c_str()));
            ASSERT_EQ(utf8, Bytes(toUtf8.Get()));
            ExactBuffer<char16_t> toUtf16(utf16.size() * 2 + 2);
            ASSERT_EQ(count, ops.toUtf16(toUtf16.Get(), static_cast<unsigned>(toUtf16.size), text.c_str()));
            ASSERT_EQ(utf16, std::u16string(toUtf16.Get()));
            ExactBuffer<char> fromUtf8(text.size() + 1);
            ASSERT_EQ(count, ops.fromUtf8(fromUtf8.Get(), static_cast<unsigned>(fromUtf8.size), utf8.c_str()));
            ASSERT_EQ(text, Bytes(fromUtf8.Get()));
            ExactBuffer<char> fromUtf16(text.size() + 1);
            ASSERT_EQ(count, ops.fromUtf16(fromUtf16.Get(), static_cast<unsigned>(fromUtf16.size), utf16.c_str()));
            ASSERT_EQ(text, Bytes(fromUtf16.Get()));
            ASSERT_EQ(count, ops.count(text.c_str()));
            // One byte short: the last character is left out, never split.
            ExactBuffer<char> shorter(text.size());
            const int fewer = ops.fromUtf16(shorter.Get(), static_cast<unsigned>(shorter.size), utf16.c_str());
            ASSERT_EQ(count - 1, fewer);
        }
    }
}

TEST_F(CharsetTest, TableSetEdges) {
    const Tables& t = SharedTables();
    // The builder's tables hold exactly the fixed counts.
    EXPECT_EQ(kCharsetGbkToUcsRecords * 5, t.doubleByte[0].toUcs.size());
    EXPECT_EQ(kCharsetGbkFromUcsRecords * 5, t.doubleByte[0].fromUcs.size());
    EXPECT_EQ(kCharsetUhcToUcsRecords * 5, t.doubleByte[1].toUcs.size());
    EXPECT_EQ(kCharsetUhcFromUcsRecords * 5, t.doubleByte[1].fromUcs.size());
    EXPECT_EQ(kCharsetBig5ToUcsRecords * 4, t.doubleByte[2].toUcs.size());
    EXPECT_EQ(kCharsetBig5FromUcsRecords * 5, t.doubleByte[2].fromUcs.size());

    // A single-byte set with only its byte table finds U+00E9 by search.
    static uint16_t toUcs[kCharsetByteToUcsEntries];
    toUcs[0x69] = 0xE9;
    CharsetOps set;
    ASSERT_EQ(18, qorHuxGetCharsetOps(18, &set));
    set.setTables(toUcs, nullptr);
    char out[4];
    EXPECT_EQ(2, set.fromUtf8(out, sizeof out, "a\xC3\xA9"));
    EXPECT_EQ(Bytes("a\xE9"), Bytes(out));
    // Unmapped into the set: the replacement byte, or the end while it is 0.
    EXPECT_EQ(1, set.fromUtf16(out, sizeof out, u"a\x4E00" u"b"));
    set.setReplacement(0x13F);  // only the low byte counts
    EXPECT_EQ(3, set.fromUtf16(out, sizeof out, u"a\x4E00" u"b"));
    EXPECT_EQ(Bytes("a?b"), Bytes(out));
    // Out of the set: UTF-8 stops at an unmapped byte, UTF-16 writes a 0 unit and goes on.
    EXPECT_EQ(1, set.toUtf8(out, sizeof out, "a\x81z"));
    char16_t units[4];
    EXPECT_EQ(3, set.toUtf16(units, sizeof units, "a\x81z"));
    EXPECT_EQ(0, units[1]);
    EXPECT_EQ(u'z', units[2]);
    EXPECT_EQ(3, set.count("a\xE9z"));  // each byte is a character

    // A double-byte set writes the replacement's two bytes for what it cannot map, and goes on.
    CharsetOps gbk;
    ASSERT_EQ(14, qorHuxGetCharsetOps(14, &gbk));
    gbk.setTables(t.doubleByte[0].toUcs.data(), t.doubleByte[0].fromUcs.data());
    gbk.setReplacement(0xA1A1);
    char wide[8];
    EXPECT_EQ(3, gbk.fromUtf16(wide, sizeof wide, u"a\xD7A3z"));  // a Hangul syllable
    EXPECT_EQ(Bytes("a\xA1\xA1z"), Bytes(wide));
    EXPECT_EQ(0xA1A1u, gbk.setReplacement(0));
    EXPECT_EQ(3, gbk.fromUtf16(wide, sizeof wide, u"a\xD7A3z"));
    EXPECT_EQ(Bytes("a\0\0z", 4), Bytes(wide, 4));
    // Out of the set, an unmapped value ends the conversion.
    bool mapped = true;
    IconvRun("UTF-8", "GBK", "\xD7\xFA", &mapped);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(1, gbk.toUtf8(out, sizeof out, "a\xD7\xFAz"));
}

}  // namespace
