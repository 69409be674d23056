// Shift_JIS in the byte arrangement of JIS X 0213: the codec, the caller's mapping tables and
// the conversions to and from UTF-8 and UTF-16.
#include <cstring>

#include "text/CharsetInternal.h"

using namespace hux::charset;

namespace {

// A range-compressed table as the caller lays it out: header, records, values.
struct SjisRangeTableView {
    // The view points into the caller's table and owns nothing. A non-null records is what makes
    // the lookups use ranges instead of the direct table.
    const uint8_t* records = nullptr;
    const uint8_t* values = nullptr;
    unsigned count = 0;
};
constexpr unsigned kRangeHeaderSize = 6;
constexpr unsigned kRangeCountOffset = 4;
// A record is three 16-bit numbers: first code, last code and the index in values of the first
// code's entry.
constexpr unsigned kRangeRecordSize = 6;

// One state serves every conversion. The table pointers are kept as given, so the tables must
// outlive their use here.
struct SjisState {
    const uint16_t* jisToUcs = nullptr;
    const uint16_t* ucsToJis = nullptr;
    SjisRangeTableView jisToUcsRanges;
    SjisRangeTableView ucsToJisRanges;
    uint16_t replacement = 0;
};
SjisState s_sjis;

// Copying the bytes lets a table start at any address; the value is read in the machine's own byte
// order.
uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SjisRangeTableView ViewOf(const void* table) {
    SjisRangeTableView view;
    // A null table gives an empty view, which switches the lookups back to the direct table.
    if (table == nullptr) return view;
    const auto* header = static_cast<const uint8_t*>(table);
    view.count = Load16(header + kRangeCountOffset);
    view.records = header + kRangeHeaderSize;
    // The values follow the last record directly: with 3 records they start at byte 6 + 3 * 6 =
    // 24.
    view.values = view.records + static_cast<size_t>(view.count) * kRangeRecordSize;
    return view;
}

// The value a range record gives for code, or 0 when no range holds it.
uint32_t RangeLookup(const SjisRangeTableView& table, uint32_t code) {
    // This is a binary search over the half-open span lo to hi, so the records must be sorted by
    // code and must not overlap.
    unsigned lo = 0;
    unsigned hi = table.count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        const uint8_t* record = table.records + static_cast<size_t>(mid) * kRangeRecordSize;
        const uint32_t first = Load16(record);
        const uint32_t last = Load16(record + 2);
        if (code < first) {
            hi = mid;
        } else if (code > last) {
            lo = mid + 1;
        } else {
            // For a record with first 0x100, last 0x10F and index 40, code 0x103 reads value 43.
            const size_t index = static_cast<size_t>(Load16(record + 4)) + (code - first);
            return Load16(table.values + 2 * index);
        }
    }
    return 0;
}

bool IsTwoByteLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

// Rows of the second plane as the lead bytes 0xF0..0xFC reach them, and back.
uint32_t PlaneOneRowFromLead(uint32_t row) {
    switch (row) {
        case 7: return 1;
        case 9: return 3;
        case 10: return 4;
        case 11: return 5;
        case 77: return 15;
        default: return row;
    }
}
// The caller has already limited row to 94, so the last test means 78 to 94.
bool IsPlaneOneRow(uint32_t row) {
    return row == 1 || (row >= 3 && row <= 5) || row == 8 || (row >= 12 && row <= 15) || row >= 78;
}

// Inlined into the conversion loops.
inline unsigned EncodeJis(char* out, uint32_t code) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    // The first plane, the common case.
    const uint32_t row0 = (code >> 8) - 0x20;
    const uint32_t cell0 = (code & 0xFF) - 0x20;
    // Subtracting 1 from an unsigned value makes 0 and anything wrapped fail as well, so one
    // comparison checks both ends. Second-plane codes fail here too, as bit 15 makes row0 at least
    // 96.
    if (row0 - 1 < 94 && cell0 - 1 < 94) {
        // Two rows share a lead byte, and the trail byte tells them apart. Code 0x3021 is row 16,
        // cell 1, and gives 0x88 0x9F. From row 63 the larger constant jumps over the one-byte
        // range, from lead 0x9F to 0xE0.
        out[0] = static_cast<char>(row0 < 63 ? (row0 + 0x101) >> 1 : (row0 + 0x181) >> 1);
        // In odd rows cell 63 gives 0x7E and cell 64 gives 0x80, because 0x7F is not a trail byte.
        out[1] = static_cast<char>((row0 & 1) != 0 ? (cell0 < 64 ? cell0 + 0x3F : cell0 + 0x40) : cell0 + 0x9E);
        return 2;
    }
    // One-byte values, the ones the decoder passes through at the top included.
    if ((code >= 0xA0 && code <= 0xDF) || (code >= 0xFD && code <= 0xFF)) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code > 0xFFFF) return 0;
    const uint32_t plane = code >> 15;
    const uint32_t row = ((code >> 8) & 0x7F) - 0x20;
    const uint32_t cell = (code & 0x7F) - 0x20;
    // Unsigned: a byte below 0x20 wraps and fails the range test too.
    if (row < 1 || row > 94 || cell < 1 || cell > 94 || (code & 0x80) != 0) return 0;
    if (plane == 1 && !IsPlaneOneRow(row)) return 0;
    uint32_t lead;
    if (plane == 0) lead = row < 63 ? (row + 0x101) >> 1 : (row + 0x181) >> 1;
    else lead = row < 16 ? ((row + 0x1DF) >> 1) - 3 * (row >> 3) : (row + 0x19B) >> 1;
    const uint32_t trail = (row & 1) != 0 ? (cell < 64 ? cell + 0x3F : cell + 0x40) : cell + 0x9E;
    out[0] = static_cast<char>(lead);
    out[1] = static_cast<char>(trail);
    return 2;
}

}  // namespace

namespace hux::charset {

// Returns the next code and moves cursor past it. At the terminator it returns 0 and leaves cursor
// in place, so repeated calls stay there.
uint32_t DecodeSjis(const char*& cursor) {
    const auto* p = reinterpret_cast<const uint8_t*>(cursor);
    const uint32_t lead = p[0];
    if (lead == 0) return 0;
    if (lead < 0x80 || (lead >= 0xA0 && lead <= 0xDF) || lead >= 0xFD) {
        cursor += 1;
        return lead;
    }
    if (lead == 0x80) {
        cursor += 1;
        return s_sjis.replacement;
    }
    uint32_t plane = 0;
    uint32_t row;
    if (lead <= 0x9F) row = 2 * lead - 0x101;
    else if (lead <= 0xEF) row = 2 * lead - 0x181;
    else if (lead <= 0xF3) plane = 1, row = 2 * lead - 0x1D9;
    else plane = 1, row = 2 * lead - 0x19B;
    const uint32_t trail = p[1];
    if (trail == 0) {
        cursor += 1;  // cut short by the terminator
        return 0;
    }
    // Both bytes are consumed even if the trail turns out to be invalid, so a bad pair yields one
    // replacement. With a replacement of 0, callers take it for the end of the text.
    cursor += 2;
    uint32_t cell;
    if (trail >= 0x40 && trail <= 0x7E) {
        cell = trail - 0x3F;
    } else if (trail >= 0x80 && trail <= 0x9E) {
        cell = trail - 0x40;
    } else if (trail >= 0x9F && trail <= 0xFC) {
        cell = trail - 0x9E;
        row += 1;
    } else {
        return s_sjis.replacement;
    }
    // The mapping must wait until the trail has settled the row, since 7 and 8 from the same lead
    // map differently.
    if (plane == 1) row = PlaneOneRowFromLead(row);
    return (plane << 15) | ((row + 0x20) << 8) | (cell + 0x20);
}

unsigned EncodeSjis(char* out, uint32_t code) { return EncodeJis(out, code); }

uint32_t SjisReplacement() { return s_sjis.replacement; }
// Only the low 16 bits are kept. The old value is returned so that a caller can put it back later.
uint32_t SetSjisReplacement(uint32_t value) {
    const uint32_t previous = s_sjis.replacement;
    s_sjis.replacement = static_cast<uint16_t>(value);
    return previous;
}

// Takes the packed bytes, lead in the high byte, and not the row and cell code used by the codec:
// 0x889F passes, 0x887F does not.
int SjisIsValid(uint32_t value) {
    const uint32_t high = (value >> 8) & 0xFF;
    const uint32_t low = value & 0xFF;
    if (value > 0xFFFF) return 0;
    if (high == 0) return low < 0x80 || (low >= 0xA1 && low <= 0xDF) ? 1 : 0;
    return high >= 0x81 && high <= 0x9F && ((low >= 0x40 && low <= 0x7E) || (low >= 0x80 && low <= 0xFC)) ? 1 : 0;
}

int Utf8ToSjis(char* destination, unsigned size, const char* utf8) {
    return Convert(destination, size, utf8, [](const char*& cursor, char* out) -> unsigned {
        const uint32_t c = DecodeUtf8(cursor);
        if (c == 0) return 0;
        const uint32_t jis = qorHuxUcsToJis(c, s_sjis.replacement);
        // An unmapped character with a replacement of 0 returns 0 here, the same result as at the
        // end of the text.
        return jis == 0 ? 0 : EncodeJis(out, jis);
    });
}

int SjisToUtf8(char* destination, unsigned size, const char* sjis) {
    return Convert(destination, size, sjis, [](const char*& cursor, char* out) -> unsigned {
        const uint32_t code = DecodeSjis(cursor);
        if (code == 0) return 0;
        const uint32_t c = qorHuxJisToUcs(code, s_sjis.replacement);
        return c == 0 ? 0 : EncodeUtf8(out, c);
    });
}

void SjisSetTablesSlot(const void* jisToUcs, const void* ucsToJis) {
    qorHuxSjisSetTables(static_cast<const uint16_t*>(jisToUcs), static_cast<const uint16_t*>(ucsToJis));
}

}  // namespace hux::charset

extern "C" {

uint32_t qorHuxSjisDecodeChar(const char** cursor) { return DecodeSjis(*cursor); }

// Moves the cursor past the bytes written; a code that cannot be encoded writes nothing, leaves
// the cursor alone and returns 0.
int qorHuxSjisEncodeChar(char** cursor, uint32_t code) {
    const unsigned n = EncodeSjis(*cursor, code);
    *cursor += n;
    return static_cast<int>(n);
}

int qorHuxSjisCountChars(const char* text) {
    if (text == nullptr) return 0;
    int count = 0;
    while (DecodeSjis(text) != 0) ++count;
    return count;
}

// A range table takes precedence over the direct one. With neither set the result is 0 and not
// fallback, which is only for codes the table maps to 0. The direct table is indexed by the full
// 16 bits, so it needs 65536 entries.
uint32_t qorHuxJisToUcs(uint32_t jis, uint32_t fallback) {
    uint32_t value;
    if (s_sjis.jisToUcsRanges.records != nullptr) {
        value = RangeLookup(s_sjis.jisToUcsRanges, jis & 0xFFFF);
    } else {
        if (s_sjis.jisToUcs == nullptr) return 0;
        value = s_sjis.jisToUcs[jis & 0xFFFF];
    }
    return value != 0 ? value : fallback;
}

uint32_t qorHuxUcsToJis(uint32_t codePoint, uint32_t fallback) {
    uint32_t value;
    if (s_sjis.ucsToJisRanges.records != nullptr) {
        // The tables cover 16-bit code points only, so larger ones take the fallback before any
        // lookup.
        if (codePoint > 0xFFFF) return fallback;
        value = RangeLookup(s_sjis.ucsToJisRanges, codePoint);
    } else {
        if (s_sjis.ucsToJis == nullptr) return 0;
        if (codePoint > 0xFFFF) return fallback;
        value = s_sjis.ucsToJis[codePoint];
    }
    return value != 0 ? value : fallback;
}

int qorHuxSjisToUtf16(char16_t* destination, unsigned size, const char* sjis) {
    // A null direct means that a range table is set or that there is no table, and qorHuxJisToUcs
    // handles both.
    const uint16_t* direct = s_sjis.jisToUcsRanges.records == nullptr ? s_sjis.jisToUcs : nullptr;
    const uint32_t replacement = s_sjis.replacement;
    return Convert(destination, size, sjis, [direct, replacement](const char*& cursor, char16_t* out) -> unsigned {
        const uint32_t code = DecodeSjis(cursor);
        if (code == 0) return 0;
        uint32_t c;
        if (direct != nullptr) {
            c = direct[code & 0xFFFF];
            if (c == 0) c = replacement;
        } else {
            c = qorHuxJisToUcs(code, replacement);
        }
        // An unmapped character becomes a 0 unit and the conversion goes on.
        return EncodeUtf16(out, c);
    });
}

int qorHuxUtf16ToSjis(char* destination, unsigned size, const char16_t* utf16) {
    // The tables are read once: the direct table is the common, fast case.
    const uint16_t* direct = s_sjis.ucsToJisRanges.records == nullptr ? s_sjis.ucsToJis : nullptr;
    const uint32_t replacement = s_sjis.replacement;
    return Convert(destination, size, utf16, [direct, replacement](const char16_t*& cursor, char* out) -> unsigned {
        const uint32_t c = DecodeUtf16(cursor);
        if (c == 0) return 0;
        uint32_t jis;
        if (direct != nullptr) {
            jis = c <= 0xFFFF ? direct[c] : 0;
            if (jis == 0) jis = replacement;
        } else {
            jis = qorHuxUcsToJis(c, replacement);
        }
        return jis == 0 ? 0 : EncodeJis(out, jis);
    });
}

void qorHuxSjisSetTables(const uint16_t* jisToUcs, const uint16_t* ucsToJis) {
    s_sjis.jisToUcs = jisToUcs;
    s_sjis.ucsToJis = ucsToJis;
}
void qorHuxSjisSetJisToUcsTable(const uint16_t* jisToUcs) { s_sjis.jisToUcs = jisToUcs; }
void qorHuxSjisSetUcsToJisTable(const uint16_t* ucsToJis) { s_sjis.ucsToJis = ucsToJis; }

void qorHuxSjisSetRangeTables(const void* jisToUcs, const void* ucsToJis) {
    s_sjis.jisToUcsRanges = ViewOf(jisToUcs);
    s_sjis.ucsToJisRanges = ViewOf(ucsToJis);
}
void qorHuxSjisSetJisToUcsRangeTable(const void* jisToUcs) { s_sjis.jisToUcsRanges = ViewOf(jisToUcs); }
void qorHuxSjisSetUcsToJisRangeTable(const void* ucsToJis) { s_sjis.ucsToJisRanges = ViewOf(ucsToJis); }

// Counts the whole characters that fit in budget bytes; a budget of 0 or less sets no limit. With
// a budget of 3, two two-byte characters count as 1.
int qorHuxSjisCountCharsInBytes(const char* text, int budget) {
    if (text == nullptr) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    int count = 0;
    int64_t used = 0;
    for (;;) {
        const uint8_t b = p[0];
        if (b == 0) break;
        unsigned length = 1;
        if (IsTwoByteLead(b)) {
            const uint8_t t = p[1];
            // Stopping at a missing trail keeps the scan from stepping over the terminator.
            if (t == 0 || t < 0x40 || t > 0xFC || t == 0x7F) break;
            length = 2;
        }
        if (budget > 0 && used + length > budget) break;
        used += length;
        p += length;
        ++count;
    }
    return count;
}

// Removes a lead byte left without its trail at the end of the text and returns 1 if it did. The
// walk starts at the beginning because trail bytes can have lead values: in 0x88 0x88 the last
// byte is a trail, in 0x88 0x88 0x88 it is a lost lead.
int qorHuxSjisTrimLead(char* text) {
    if (text == nullptr) return 0;
    auto* p = reinterpret_cast<uint8_t*>(text);
    while (*p != 0) {
        if (IsTwoByteLead(*p)) {
            if (p[1] == 0) {
                *p = 0;
                return 1;
            }
            p += 2;
        } else {
            p += 1;
        }
    }
    return 0;
}

}  // extern "C"
