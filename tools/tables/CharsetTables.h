// Builds the caller-side mapping tables of the character encodings from glibc's iconv, in the
// layouts the framework's set-table operations take. Used by the runner, tests and benchmarks.
#pragma once
#include <cstdint>
#include <vector>

namespace hux::tables {

// Direct Shift_JIS tables of 65,536 entries each, from SHIFT_JISX0213: characters that map to
// one code point of the basic plane; bytes below 0x80 map to themselves.
struct SjisTables {
    std::vector<uint16_t> jisToUcs;
    std::vector<uint16_t> ucsToJis;
};
bool BuildSjisTables(SjisTables* tables);

// The range-compressed form of a direct table (header, range records, values).
std::vector<uint8_t> MakeSjisRangeTable(const std::vector<uint16_t>& direct);

// Tables of a double-byte set (type 14 GBK, 15 UHC, 16 Big5), exactly the fixed record counts
// long: padded with records that match nothing, or cut by dropping the records covering the
// fewest characters. `leftOut` lists the mappings dropped that way.
struct LeftOutMapping {
    bool fromUcs;  // a code point to multibyte mapping, else multibyte to code point
    uint32_t from;
    uint32_t to;
};
struct DoubleByteTables {
    std::vector<uint8_t> toUcs;
    std::vector<uint8_t> fromUcs;
    std::vector<LeftOutMapping> leftOut;
};
bool BuildDoubleByteTables(int type, DoubleByteTables* tables);

// Tables of a single-byte set from an iconv character set name ("CP1252", "KOI8-R").
struct SingleByteTables {
    std::vector<uint16_t> toUcs;   // 128 entries
    std::vector<uint8_t> fromUcs;  // 65,408 entries
};
bool BuildSingleByteTables(const char* iconvName, SingleByteTables* tables);

// The iconv name of each double-byte set type.
const char* DoubleByteIconvName(int type);

}  // namespace hux::tables
