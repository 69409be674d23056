// The table-driven character sets behind CharsetOps: three double-byte sets that differ only
// in byte structure and table layout, and two single-byte sets sharing one implementation.
#include <cstring>

#include "text/CharsetInternal.h"

namespace hux::charset {
// Shift_JIS does not go through the templates below. These functions only fill slots of its ops
// struct in qorHuxGetCharsetOps, so their signatures have to match those slots.
uint32_t SetSjisReplacement(uint32_t value);
int SjisIsValid(uint32_t value);
int Utf8ToSjis(char* destination, unsigned size, const char* utf8);
int SjisToUtf8(char* destination, unsigned size, const char* sjis);
void SjisSetTablesSlot(const void* jisToUcs, const void* ucsToJis);
}  // namespace hux::charset

using namespace hux::charset;

namespace {

// Puts the value together low byte first, so records need no alignment and read the same on any
// host: bytes 0x34 0x12 give 0x1234.
uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }

// ---- double-byte sets ----

struct DoubleByteState {
    // Both tables are borrowed, not copied, and have to outlive their use here. While one is null,
    // FindRecord finds nothing and that direction turns every non-ASCII character into the
    // replacement.
    const uint8_t* toUcs = nullptr;
    const uint8_t* fromUcs = nullptr;
    // Serves both directions: as a multibyte code in Decode and FromUcs, and as a code point in
    // ToUcs. While it is 0, a malformed character read by Decode looks like the terminator and
    // ends the count or conversion.
    uint16_t replacement = 0;
};

// What tells the three sets apart.
template <int Type>
struct DoubleByteTraits;

// Lead decides how many bytes Decode takes, ValidLead what IsValid accepts. They differ at 0xFF,
// which takes a trail byte with it but never makes a valid code, so ToUcs answers the replacement
// for the pair.
template <>
struct DoubleByteTraits<kCharsetGbk> {
    static bool Lead(uint32_t b) { return b >= 0x81; }
    static bool ValidLead(uint32_t b) { return b >= 0x81 && b <= 0xFE; }
    static bool Trail(uint32_t t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE); }
    static constexpr unsigned kToUcsCount = kCharsetGbkToUcsRecords;
    static constexpr unsigned kFromUcsCount = kCharsetGbkFromUcsRecords;
    static constexpr bool kPairs = false;
};

// Trail bytes below 0x81 are ASCII letters only, so 0x5B to 0x60 and 0x7B to 0x80 make the pair
// malformed.
template <>
struct DoubleByteTraits<kCharsetUhc> {
    static bool Lead(uint32_t b) { return b >= 0x81; }
    static bool ValidLead(uint32_t b) { return b >= 0x81 && b <= 0xFE; }
    static bool Trail(uint32_t t) {
        return (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || (t >= 0x81 && t <= 0xFE);
    }
    static constexpr unsigned kToUcsCount = kCharsetUhcToUcsRecords;
    static constexpr unsigned kFromUcsCount = kCharsetUhcFromUcsRecords;
    static constexpr bool kPairs = false;
};

// Leads start at 0xA1 here, so each byte from 0x80 to 0xA0 is a malformed character of its own.
template <>
struct DoubleByteTraits<kCharsetBig5> {
    static bool Lead(uint32_t b) { return b >= 0xA1; }
    static bool ValidLead(uint32_t b) { return b >= 0xA1 && b <= 0xFE; }
    static bool Trail(uint32_t t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }
    static constexpr unsigned kToUcsCount = kCharsetBig5ToUcsRecords;
    static constexpr unsigned kFromUcsCount = kCharsetBig5FromUcsRecords;
    // Selects the record shape in ToUcs: one record for each code instead of one for a run of
    // codes.
    static constexpr bool kPairs = true;
};

// Binary search over records of `size` bytes whose first field is the first code and whose
// span is given by `span(record)`; returns the record covering code or null.
template <typename Span>
const uint8_t* FindRecord(const uint8_t* table, unsigned count, unsigned size, uint32_t code, Span span) {
    if (table == nullptr) return nullptr;
    unsigned lo = 0;
    unsigned hi = count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        const uint8_t* record = table + static_cast<size_t>(mid) * size;
        // The search relies on records sorted by first code with spans that do not overlap.
        const uint32_t first = Load16(record);
        // Testing this first keeps the unsigned difference in the next test from wrapping. With
        // first 0x100 and span 5, code 0x104 is a hit and 0x105 goes on to the right half.
        if (code < first) hi = mid;
        else if (code - first >= span(record)) lo = mid + 1;
        else return record;
    }
    return nullptr;
}

// The count is the single byte after two 16-bit fields, so one record covers at most 255 codes and
// a longer run needs several.
uint32_t RangeSpan(const uint8_t* record) { return record[4]; }

// Everything is static so that the members fit the plain function pointers of CharsetOps. Each
// Type has one state, so tables or a replacement set through one ops struct apply to every other
// of that Type.
template <int Type>
struct DoubleByteSet {
    using Traits = DoubleByteTraits<Type>;
    static inline DoubleByteState s_state;

    static uint32_t Decode(const char*& cursor) {
        const auto* p = reinterpret_cast<const uint8_t*>(cursor);
        const uint32_t lead = p[0];
        if (lead == 0) return 0;
        if (lead < 0x80) {
            cursor += 1;
            return lead;
        }
        // Only this byte is dropped; the next one is read as the start of a new character.
        if (!Traits::Lead(lead)) {
            cursor += 1;
            return s_state.replacement;
        }
        const uint32_t trail = p[1];
        // The cursor stops on the zero, not past it, so a further Decode still sees the end of the
        // text.
        if (trail == 0) {
            cursor += 1;  // cut short by the terminator
            return 0;
        }
        // A bad trail byte goes together with its lead: in GBK, 0x81 0x20 gives one replacement
        // and the space is not read again.
        cursor += 2;
        return Traits::Trail(trail) ? (lead << 8) | trail : s_state.replacement;
    }

    // Checks byte structure only; a valid code may still have no record in the table. Values 0x80
    // to 0xFF fail because their high byte is 0, which is no lead.
    static int IsValid(uint32_t value) {
        if (value < 0x80) return 1;
        if (value > 0xFFFF) return 0;
        return Traits::ValidLead(value >> 8) && Traits::Trail(value & 0xFF) ? 1 : 0;
    }

    static uint32_t ToUcs(uint32_t code) {
        const uint32_t fallback = s_state.replacement;
        if (!IsValid(code)) return fallback;
        if (code < 0x80) return code;
        if constexpr (Traits::kPairs) {
            // A span of 1 turns the range search into an exact match, and the code point follows
            // the code at offset 2.
            const uint8_t* hit = FindRecord(s_state.toUcs, Traits::kToUcsCount, kCharsetPairRecordSize, code,
                                            [](const uint8_t*) -> uint32_t { return 1; });
            return hit != nullptr ? Load16(hit + 2) : fallback;
        } else {
            const uint8_t* hit = FindRecord(s_state.toUcs, Traits::kToUcsCount, kCharsetRangeRecordSize, code, RangeSpan);
            // Keeps the distance from the start of the run: with first code 0x9000, first code
            // point 0x5000 and count 8, code 0x9003 gives 0x5003.
            return hit != nullptr ? ((Load16(hit + 2) + code - Load16(hit)) & 0xFFFF) : fallback;
        }
    }

    // The code point to multibyte records of every set follow the range rule: {first code
    // point, first code, count}.
    static uint32_t FromUcs(uint32_t c) {
        const uint32_t fallback = s_state.replacement;
        // Records hold 16-bit values, so a code point above 0xFFFF cannot be looked up, and
        // surrogates are not characters.
        if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return fallback;
        if (c < 0x80) return c;
        const uint8_t* hit = FindRecord(s_state.fromUcs, Traits::kFromUcsCount, kCharsetRangeRecordSize, c, RangeSpan);
        return hit != nullptr ? ((Load16(hit + 2) + c - Load16(hit)) & 0xFFFF) : fallback;
    }

    // Never stops at an unmapped character: it writes the replacement's two bytes.
    static unsigned Encode(char* out, uint32_t c) {
        if (c < 0x80) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        const uint32_t code = FromUcs(c);
        // High byte first, the order in which Decode reads lead and trail.
        out[0] = static_cast<char>(code >> 8);
        out[1] = static_cast<char>(code);
        return 2;
    }

    static void SetTables(const void* toUcs, const void* fromUcs) {
        s_state.toUcs = static_cast<const uint8_t*>(toUcs);
        s_state.fromUcs = static_cast<const uint8_t*>(fromUcs);
    }
    static int Count(const char* text) {
        if (text == nullptr) return 0;
        int count = 0;
        while (Decode(text) != 0) ++count;
        return count;
    }
    // DecodeUtf8 also answers 0 for a malformed sequence, so the conversion ends there and keeps
    // what was written before it.
    static int FromUtf8(char* destination, unsigned size, const char* utf8) {
        return Convert(destination, size, utf8, [](const char*& cursor, char* out) -> unsigned {
            const uint32_t c = DecodeUtf8(cursor);
            return c == 0 ? 0 : Encode(out, c);
        });
    }
    static int FromUtf16(char* destination, unsigned size, const char16_t* utf16) {
        return Convert(destination, size, utf16, [](const char16_t*& cursor, char* out) -> unsigned {
            const uint32_t c = DecodeUtf16(cursor);
            return c == 0 ? 0 : Encode(out, c);
        });
    }
    static int ToUtf8(char* destination, unsigned size, const char* text) {
        return Convert(destination, size, text, [](const char*& cursor, char* out) -> unsigned {
            const uint32_t code = Decode(cursor);
            const uint32_t c = code == 0 ? 0 : ToUcs(code);
            return c == 0 ? 0 : EncodeUtf8(out, c);
        });
    }
    // The size is in bytes, not units: 10 bytes hold four units and the terminator.
    static int ToUtf16(char16_t* destination, unsigned size, const char* text) {
        return Convert(destination, size, text, [](const char*& cursor, char16_t* out) -> unsigned {
            const uint32_t code = Decode(cursor);
            const uint32_t c = code == 0 ? 0 : ToUcs(code);
            return c == 0 ? 0 : EncodeUtf16(out, c);
        });
    }
    static uint32_t SetReplacement(uint32_t value) {
        const uint32_t previous = s_state.replacement;
        // Cut to 16 bits: 0x12345 is kept as 0x2345. The old value is returned so that a caller
        // can put it back.
        s_state.replacement = static_cast<uint16_t>(value);
        return previous;
    }

    // The initialiser goes by position and has to follow the slot order of CharsetOps. The second
    // slot, range tables for Shift_JIS, is null here, so callers have to test it before calling.
    static void Fill(CharsetOps* ops) {
        *ops = CharsetOps{SetTables, nullptr, Count, IsValid, FromUtf8, ToUtf8, FromUtf16, ToUtf16, SetReplacement};
    }
};

// ---- single-byte sets ----

struct SingleByteState {
    uint32_t replacement = 0;  // only the low byte is used
    // Entry 0 stands for byte 0x80, and an entry of 0 means unmapped. Unlike the double-byte
    // records, this is read as native 16-bit values, so it has to be aligned and in host byte
    // order.
    const uint16_t* toUcs = nullptr;
    // Optional. Indexed by code point minus 0x80, so it needs an entry for every code point up to
    // 0xFFFF; 0 means unmapped.
    const uint8_t* fromUcs = nullptr;
};

template <int Type>
struct SingleByteSet {
    static inline SingleByteState s_state;

    static uint32_t ToUcs(uint32_t byte, uint32_t fallback) {
        // Without the table even ASCII gives 0, so ToUtf8 ends at the first byte.
        if (s_state.toUcs == nullptr) return 0;
        if (byte < 0x80) return byte;
        const uint32_t c = s_state.toUcs[byte - 0x80];
        return c != 0 ? c : fallback;
    }

    static uint32_t FromUcs(uint32_t c, uint32_t fallback) {
        // Either table is enough to encode. With neither, ASCII gives 0 as well and Encode ends
        // the conversion.
        if (s_state.toUcs == nullptr && s_state.fromUcs == nullptr) return 0;
        if (c > 0xFFFF) return fallback;
        if (c < 0x80) return c;
        uint32_t byte = 0;
        if (s_state.fromUcs != nullptr) {
            // The tests above leave 0x80 to 0xFFFF, so the index cannot wrap: 0x20AC reads entry
            // 0x202C.
            byte = s_state.fromUcs[c - 0x80];
        } else {
            // Without a reverse table, the forward one is searched. A match at entry 0x24 gives
            // byte 0xA4, and the lowest byte wins when two map to the same code point.
            for (uint32_t i = 0; i < kCharsetByteToUcsEntries; ++i) {
                if (s_state.toUcs[i] == c) {
                    byte = 0x80 + i;
                    break;
                }
            }
        }
        return byte != 0 ? byte : fallback;
    }

    static unsigned Encode(char* out, uint32_t c) {
        const uint32_t byte = FromUcs(c, s_state.replacement & 0xFF);
        out[0] = static_cast<char>(byte);
        // No mapping and a zero replacement byte make no unit, which ends the conversion; Convert
        // then puts the terminator over the zero written here.
        return byte != 0 ? 1 : 0;
    }

    static void SetTables(const void* toUcs, const void* fromUcs) {
        s_state.toUcs = static_cast<const uint16_t*>(toUcs);
        s_state.fromUcs = static_cast<const uint8_t*>(fromUcs);
    }
    // Every byte is one character.
    static int Count(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }
    static int FromUtf8(char* destination, unsigned size, const char* utf8) {
        return Convert(destination, size, utf8, [](const char*& cursor, char* out) -> unsigned {
            const uint32_t c = DecodeUtf8(cursor);
            return c == 0 ? 0 : Encode(out, c);
        });
    }
    static int FromUtf16(char* destination, unsigned size, const char16_t* utf16) {
        return Convert(destination, size, utf16, [](const char16_t*& cursor, char* out) -> unsigned {
            const uint32_t c = DecodeUtf16(cursor);
            return c == 0 ? 0 : Encode(out, c);
        });
    }
    static int ToUtf8(char* destination, unsigned size, const char* text) {
        return Convert(destination, size, text, [](const char*& cursor, char* out) -> unsigned {
            const uint32_t byte = static_cast<uint8_t>(*cursor);
            if (byte == 0) return 0;
            const uint32_t c = ToUcs(byte, 0);
            // An unmapped byte ends the conversion here, while ToUtf16 carries on past it.
            if (c == 0) return 0;
            ++cursor;
            return EncodeUtf8(out, c);
        });
    }
    static int ToUtf16(char16_t* destination, unsigned size, const char* text) {
        return Convert(destination, size, text, [](const char*& cursor, char16_t* out) -> unsigned {
            const uint32_t byte = static_cast<uint8_t>(*cursor);
            if (byte == 0) return 0;
            ++cursor;
            // The zero unit counts as a character: 0x41, an unmapped byte and 0x42 give three
            // units and a count of 3, though a reader of the result stops after the first.
            return EncodeUtf16(out, ToUcs(byte, 0));  // an unmapped byte becomes a 0 unit
        });
    }
    static uint32_t SetReplacement(uint32_t value) {
        const uint32_t previous = s_state.replacement;
        // Kept whole and returned whole by the next call, though Encode uses only the low byte:
        // 0x13F writes 0x3F.
        s_state.replacement = value;
        return previous;
    }

    // The validity slot is the UTF-8 check, not one based on this set's tables.
    static void Fill(CharsetOps* ops) {
        *ops = CharsetOps{SetTables, nullptr, Count, qorHuxUtf8IsValidChar, FromUtf8, ToUtf8, FromUtf16, ToUtf16,
                          SetReplacement};
    }
};

}  // namespace

// Answers the requested type once ops is filled, or 0 for a null ops or an unknown type; in the
// latter case ops keeps its old contents.
extern "C" int qorHuxGetCharsetOps(int type, CharsetOps* ops) {
    if (ops == nullptr) return 0;
    switch (type) {
        case kCharsetShiftJis:
            *ops = CharsetOps{SjisSetTablesSlot, qorHuxSjisSetRangeTables, qorHuxSjisCountChars, SjisIsValid,
                              Utf8ToSjis, SjisToUtf8, qorHuxUtf16ToSjis, qorHuxSjisToUtf16, SetSjisReplacement};
            return type;
        case kCharsetGbk: DoubleByteSet<kCharsetGbk>::Fill(ops); return type;
        case kCharsetUhc: DoubleByteSet<kCharsetUhc>::Fill(ops); return type;
        case kCharsetBig5: DoubleByteSet<kCharsetBig5>::Fill(ops); return type;
        case kCharsetSingleA: SingleByteSet<kCharsetSingleA>::Fill(ops); return type;
        case kCharsetSingleB: SingleByteSet<kCharsetSingleB>::Fill(ops); return type;
        default: return 0;
    }
}
