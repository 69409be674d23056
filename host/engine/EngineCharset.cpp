/*
 * Works out which encoding a page or a text file is in and rewrites its bytes as UTF-8. For a
 * page, ToUtf8 has Detect choose an iconv name, drops the byte order mark and hands the rest to
 * Convert; Detect reads a declared label from the first bytes and maps it through the label table.
 * TextToUtf8 chooses the name itself, looking for no declaration, and filters control characters
 * out of what Convert returns. LoadConverters holds the state that outlives a call, the set of
 * names opened so far, and has to run while the process can still load libraries.
 */
#include "EngineCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

namespace EngineCharset {

namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kWindows1252 = "CP1252";
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The label must be written in lower case, since NameForLabel lowers a page's label and then
// compares exactly. The name goes to iconv_open as it stands, except UTF-8, which Convert handles
// without a converter.
struct Label {
    const char* label;
    const char* name;
};

// Labels pages use, after the encoding standard; the ones it reads as windows-1252 included.
constexpr Label kLabels[] = {
    {"utf-8", kUtf8}, {"utf8", kUtf8}, {"unicode-1-1-utf-8", kUtf8},
    // A page that says UTF-16 without a byte order mark is read as UTF-8, as browsers do.
    {"utf-16", kUtf8}, {"utf-16le", kUtf8}, {"utf-16be", kUtf8},
    {"iso-8859-1", kWindows1252}, {"iso8859-1", kWindows1252}, {"iso_8859-1", kWindows1252},
    {"latin1", kWindows1252}, {"l1", kWindows1252}, {"ascii", kWindows1252}, {"us-ascii", kWindows1252},
    {"windows-1252", kWindows1252}, {"cp1252", kWindows1252}, {"x-cp1252", kWindows1252},
    {"cp819", kWindows1252}, {"ibm819", kWindows1252}, {"iso-ir-100", kWindows1252},
    {"windows-1250", "CP1250"}, {"cp1250", "CP1250"}, {"x-cp1250", "CP1250"},
    {"windows-1251", "CP1251"}, {"cp1251", "CP1251"}, {"x-cp1251", "CP1251"},
    {"windows-1253", "CP1253"}, {"cp1253", "CP1253"},
    {"windows-1254", "CP1254"}, {"cp1254", "CP1254"}, {"iso-8859-9", "CP1254"}, {"latin5", "CP1254"},
    {"windows-1255", "CP1255"}, {"cp1255", "CP1255"},
    {"windows-1256", "CP1256"}, {"cp1256", "CP1256"},
    {"windows-1257", "CP1257"}, {"cp1257", "CP1257"},
    {"windows-1258", "CP1258"}, {"cp1258", "CP1258"},
    {"windows-874", "CP874"}, {"tis-620", "CP874"}, {"iso-8859-11", "CP874"},
    {"iso-8859-2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"}, {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"}, {"greek", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"}, {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"}, {"iso-8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"}, {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-u", "KOI8-U"}, {"ibm866", "CP866"}, {"cp866", "CP866"},
    {"macintosh", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"x-mac-roman", "MACINTOSH"},
    {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"}, {"x-sjis", "CP932"},
    {"ms_kanji", "CP932"}, {"csshiftjis", "CP932"}, {"windows-31j", "CP932"}, {"ms932", "CP932"},
    {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"}, {"cseucpkdfmtjapanese", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"}, {"csiso2022jp", "ISO-2022-JP"},
    {"gb2312", "GB18030"}, {"gbk", "GB18030"}, {"gb18030", "GB18030"}, {"chinese", "GB18030"},
    {"x-gbk", "GB18030"}, {"csgb2312", "GB18030"}, {"euc-cn", "GB18030"},
    {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"}, {"x-x-big5", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"},
    {"euc-kr", "CP949"}, {"ks_c_5601-1987", "CP949"}, {"windows-949", "CP949"}, {"korean", "CP949"},
    {"cseuckr", "CP949"},
};

// Decodes each sequence and checks the value it gives, not just the shape of its bytes. E2 82 AC
// starts as 2, becomes 0x82, then 0x20AC, which is above the least of 0x800 and so passes. Empty
// input is valid.
bool ValidUtf8(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        const unsigned c = *at++;
        if (c < 0x80) continue;
        int more;
        uint32_t value, least;
        // C0 and C1 are left out because they could only start overlong forms of ASCII; least
        // catches the longer overlong forms, such as E0 80 80, whose value is 0.
        if (c >= 0xC2 && c <= 0xDF) more = 1, value = c & 0x1F, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, value = c & 0x0F, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, value = c & 0x07, least = 0x10000;
        else return false;
        // Must come before the loop below, which reads the continuation bytes without checking for
        // the end.
        if (end - at < more) return false;
        for (int i = 0; i < more; ++i, ++at) {
            if ((*at & 0xC0) != 0x80) return false;
            value = value << 6 | (*at & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    }
    return true;
}

// The bytes of a UTF-8 sequence cut short by the end of the bytes (0 when none): a lead byte and
// the continuation bytes that may follow it, fewer than it needs.
size_t CutUtf8Tail(std::string_view bytes) {
    // A cut sequence leaves at most three bytes, as the longest whole one has four. With E2 82 at
    // the end, 82 is stepped over, then E2 is found at back 2 needing 3, so the result is 2.
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((lead & 0xC0) == 0x80) continue;
        // ASCII and bytes that cannot lead a sequence get 0, so the next test returns 0 for them
        // just as it does for a complete sequence.
        const size_t needs = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (back >= needs) return 0;
        if (back >= 2) {
            // The second byte's range, where the lead narrows it.
            const auto second = static_cast<unsigned char>(bytes[bytes.size() - back + 1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
                (lead == 0xF4 && second > 0x8F))
                return 0;
        }
        return back;
    }
    return 0;
}

// The bytes of a UTF-8 sequence cut short at the end of text that is UTF-8 before it, and holds
// characters past ASCII there (a lone last byte of windows-1252, "caf\xE9", is no cut UTF-8); 0
// when none.
size_t CutUtf8(std::string_view bytes) {
    const size_t cut = CutUtf8Tail(bytes);
    if (cut == 0) return 0;
    const std::string_view before = bytes.substr(0, bytes.size() - cut);
    const bool past = std::any_of(before.begin(), before.end(), [](char c) { return (c & 0x80) != 0; });
    // The text before the cut must be valid by itself, so one bad byte earlier makes the whole
    // text count as not UTF-8.
    return past && ValidUtf8(before) ? cut : 0;
}

// Valid UTF-8 but, perhaps, for a sequence cut short at the end (a file cut mid-character is still
// UTF-8, not a legacy encoding's text).
bool Utf8(std::string_view bytes) { return ValidUtf8(bytes) || CutUtf8(bytes) > 0; }

std::string Lower(std::string_view text) {
    std::string lower;
    // The cast keeps bytes above 0x7F from reaching tolower as negative numbers, for which its
    // behaviour is undefined.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The label after "charset=" in a content attribute's value.
std::string CharsetInContent(const std::string& content) {
    size_t at = content.find("charset");
    while (at != std::string::npos) {
        size_t i = at + 7;
        while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
        if (i < content.size() && content[i] == '=') {
            ++i;
            while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
            // A quote of 0 marks an unquoted value, which ends at white space; a quoted one may
            // hold spaces and ends at the matching quote. Either ends at a semicolon.
            char quote = i < content.size() && (content[i] == '"' || content[i] == '\'') ? content[i++] : 0;
            size_t end = i;
            while (end < content.size() && content[end] != ';' && content[end] != quote &&
                   (quote || !std::isspace(static_cast<unsigned char>(content[end]))))
                ++end;
            return content.substr(i, end - i);
        }
        // This "charset" had no equals sign after it, so the search goes on past its seven
        // letters.
        at = content.find("charset", at + 7);
    }
    return {};
}

// The label a <meta> in the first bytes declares; empty when none.
std::string DeclaredLabel(std::string_view bytes) {
    // Lowering the copy once makes the tag, attribute and value comparisons below ignore case, and
    // the label returned is lower case too.
    const std::string head = Lower(bytes.substr(0, kPrescanBytes));
    size_t at = 0;
    while (at < head.size()) {
        if (head.compare(at, 4, "<!--") == 0) {
            size_t end = head.find("-->", at + 4);
            // A comment still open where the searched bytes end hides whatever follows, so nothing
            // there counts as a declaration.
            if (end == std::string::npos) return {};
            at = end + 3;
            continue;
        }
        // The character after the name must be a space or a slash, so that a longer tag name such
        // as "<metadata" is not taken for a meta.
        if (head.compare(at, 5, "<meta") != 0 || at + 5 >= head.size() ||
            !(std::isspace(static_cast<unsigned char>(head[at + 5])) || head[at + 5] == '/')) {
            ++at;
            continue;
        }
        // The tag's attributes.
        size_t i = at + 5;
        std::string charset, content;
        bool contentType = false;
        while (i < head.size() && head[i] != '>') {
            while (i < head.size() && (std::isspace(static_cast<unsigned char>(head[i])) || head[i] == '/')) ++i;
            size_t nameStart = i;
            while (i < head.size() && head[i] != '=' && head[i] != '>' && !std::isspace(static_cast<unsigned char>(head[i])))
                ++i;
            std::string name = head.substr(nameStart, i - nameStart);
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
            std::string value;
            if (i < head.size() && head[i] == '=') {
                ++i;
                while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    const char quote = head[i++];
                    size_t end = head.find(quote, i);
                    // An unclosed quote takes the rest of the searched bytes as its value. That
                    // leaves i one past the end, which is why the later reads test i against the
                    // size first.
                    if (end == std::string::npos) end = head.size();
                    value = head.substr(i, end - i);
                    i = end + 1;
                } else {
                    size_t start = i;
                    while (i < head.size() && head[i] != '>' && !std::isspace(static_cast<unsigned char>(head[i]))) ++i;
                    value = head.substr(start, i - start);
                }
            }
            if (name.empty() && i < head.size() && head[i] != '>') ++i;  // a stray '=' or quote
            // The first charset and the first content that are not empty win over repeats in the
            // same tag, while the last http-equiv decides.
            if (name == "charset" && charset.empty()) charset = value;
            else if (name == "http-equiv") contentType = value == "content-type";
            else if (name == "content" && content.empty()) content = value;
        }
        if (!charset.empty()) return charset;
        // Tested after the whole tag is read, so http-equiv and content may come in either order.
        // A content without http-equiv="content-type" is ignored.
        if (contentType) {
            std::string label = CharsetInContent(content);
            if (!label.empty()) return label;
        }
        at = i;
    }
    return {};
}

// Writes at most three bytes, so c must be below 0x10000; the callers pass single byte values.
// 0xE9 gives C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void AppendCodePoint(std::string* out, uint32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | c >> 6);
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xE0 | c >> 12);
        *out += char(0x80 | (c >> 6 & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Empty or unknown labels both give an empty string, which Detect takes as no declaration.
std::string NameForLabel(std::string_view label) {
    std::string_view trimmed = label;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    const std::string lower = Lower(trimmed);
    for (const Label& known : kLabels)
        if (lower == known.label) return known.name;
    return {};
}

// The result points to a string constant, so callers may hold it without copying.
const char* LegacyOf(int language) {
    // By system language number: ja en fr es de it nl pt ru ko zh-t zh-s.
    switch (language) {
    case 0: return "CP932";
    case 8: return "CP1251";
    case 9: return "CP949";
    case 10: return "BIG5-HKSCS";
    case 11: return "GB18030";
    default: return kWindows1252;
    }
}

std::string Detect(std::string_view bytes, const char* legacy) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return kUtf8;
    if (bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    // A declaration with an unknown label counts as none, and the bytes themselves then decide.
    std::string declared = NameForLabel(DeclaredLabel(bytes));
    if (!declared.empty()) return declared;
    // Empty input ends up as UTF-8 here, because ValidUtf8 accepts it. The legacy name matters
    // only for bytes that fail the UTF-8 test.
    return Utf8(bytes) ? kUtf8 : legacy ? legacy : kWindows1252;
}

std::string Convert(std::string_view bytes, const std::string& name) {
    if (name == kUtf8) {
        // A sequence cut short at the end reads as U+FFFD, as a converter reads it.
        const size_t cut = ValidUtf8(bytes) ? 0 : CutUtf8(bytes);
        return std::string(bytes.substr(0, bytes.size() - cut)) + (cut > 0 ? kReplacement : "");
    }
    std::string out;
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == iconv_t(-1)) {
        // Without the converter, bytes above ASCII are read as Latin-1.
        for (unsigned char c : bytes) AppendCodePoint(&out, c);
        return out;
    }
    // A first guess that saves reallocations, not a limit; out still grows when the text needs
    // more.
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(buffer, size_t(to - buffer));
        const int error = result == size_t(-1) ? errno : 0;
        // E2BIG only means the buffer is full. iconv has moved in and inLeft past what it
        // converted, so the next turn carries on from there with an empty buffer.
        if (error == 0 || error == E2BIG) continue;
        if (error == EILSEQ && name == kWindows1252) {
            // The five bytes windows-1252 leaves undefined read as the C1 controls they are.
            AppendCodePoint(&out, static_cast<unsigned char>(*in));
        } else {
            out += kReplacement;
        }
        // The replacement is already appended, so an unfinished sequence ends as a single U+FFFD.
        // Staying in the loop would meet the same bytes again without end.
        if (error != EILSEQ) break;  // cut short at the end
        // A code unit of UTF-16 is two bytes; other encodings pick up again at the next byte.
        const size_t skip = name.rfind("UTF-16", 0) == 0 ? std::min<size_t>(2, inLeft) : 1;
        in += skip, inLeft -= skip;
        // Puts the converter back in its initial shift state before reading on, which matters for
        // encodings that switch sets by escape sequences, such as ISO-2022-JP.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    // A call without input flushes what the converter still holds. Some hold back a character that
    // the next might combine with, and the text's last one could be lost without this.
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    iconv(converter, nullptr, nullptr, &to, &toLeft);
    out.append(buffer, size_t(to - buffer));
    iconv_close(converter);
    return out;
}

std::string ToUtf8(std::string_view bytes, const char* legacy) {
    const std::string name = Detect(bytes, legacy);
    // The UTF-16 labels map to UTF-8 in the table, so a UTF-16 name here stands for a two-byte
    // mark, provided the caller does not pass such a name as legacy.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    else if (name == "UTF-16LE" || name == "UTF-16BE") bytes.remove_prefix(2);
    return Convert(bytes, name);
}

void LoadConverters() {
    static std::set<std::string> kept;
    auto keep = [](const std::string& name) {
        // UTF-8 needs no converter in Convert, and a name already in the set is not opened twice,
        // so calling LoadConverters again adds no handles.
        if (name == kUtf8 || !kept.insert(name).second) return;
        iconv_open("UTF-8", name.c_str());  // never closed: a module stays while one uses it
    };
    for (const Label& label : kLabels) keep(label.name);
    // Covers the legacy names too, in case one has no label in the table; -1 stands for no
    // language, and numbers LegacyOf does not list give windows-1252.
    for (int language = -1; language < 32; ++language) keep(LegacyOf(language));
    // No label leads to the UTF-16 names, only a byte order mark does, so they are added by hand.
    keep("UTF-16LE");
    keep("UTF-16BE");
}

std::string TextToUtf8(std::string_view bytes, const char* legacy) {
    std::string name = kUtf8;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        // The first byte tells the two marks apart, so it has to be read before the mark is
        // removed.
        name = bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        bytes.remove_prefix(2);
    } else if (!Utf8(bytes)) {
        name = legacy ? legacy : kWindows1252;
    }
    std::string text = Convert(bytes, name);
    std::string shown;
    shown.reserve(text.size());
    // Going byte by byte is enough, since the bytes of a UTF-8 sequence past ASCII are all 0x80 or
    // above and cannot look like a control. A NUL becomes the three bytes of U+FFFD, so shown may
    // outgrow what was reserved.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && byte != 0x1B) shown += kReplacement;
        else shown += c;
    }
    return shown;
}

}  // namespace EngineCharset
