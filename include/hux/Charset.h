// Character encodings: UTF-8, UTF-16 and Shift_JIS codecs and conversions, and the table-driven
// character sets reached through CharsetOps. Plain functions: no locks, no allocation.
//
// Conventions: a decoder returns one 32-bit code value per character and 0 for the terminator
// (and for a character the terminator cuts short: no decoder reads or steps past a zero).
// Every destination size is in bytes; a conversion never splits a character, always writes a
// terminator when the size allows one, and returns the number of characters converted.
//
// Mapping tables are the caller's: they are handed in through the set-table operations, never
// copied or freed, and must stay valid while installed. Tables of the double-byte sets must
// hold exactly the fixed record counts below.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Character-set types of qorHuxGetCharsetOps.
enum : int {
    kCharsetShiftJis = 13,
    kCharsetGbk = 14,     // double-byte set with the byte structure of GBK
    kCharsetUhc = 15,     // double-byte set with the byte structure of UHC
    kCharsetBig5 = 16,    // double-byte set with the byte structure of Big5
    kCharsetSingleA = 18, // single-byte set A
    kCharsetSingleB = 19, // single-byte set B
};

// Fixed record counts of the double-byte set tables (first table: multibyte to code point,
// second table: code point to multibyte).
inline constexpr unsigned kCharsetGbkToUcsRecords = 10352;
inline constexpr unsigned kCharsetGbkFromUcsRecords = 10259;
inline constexpr unsigned kCharsetUhcToUcsRecords = 8447;
inline constexpr unsigned kCharsetUhcFromUcsRecords = 5114;
inline constexpr unsigned kCharsetBig5ToUcsRecords = 13503;
inline constexpr unsigned kCharsetBig5FromUcsRecords = 9118;
// Record sizes: CharsetRangeRecord {u16 first code, u16 first value, u8 count},
// CharsetPairRecord {u16 code, u16 value}; little-endian, unaligned.
inline constexpr unsigned kCharsetRangeRecordSize = 5;
inline constexpr unsigned kCharsetPairRecordSize = 4;
// Single-byte set tables: 128 code points for bytes 0x80..0xFF; 65,408 bytes for U+0080..U+FFFF.
inline constexpr unsigned kCharsetByteToUcsEntries = 128;
inline constexpr unsigned kCharsetUcsToByteEntries = 0x10000 - 0x80;
// Direct Shift_JIS tables: 65,536 16-bit entries each.
inline constexpr unsigned kSjisDirectTableEntries = 0x10000;

// The operation table of one character set. Byte texts are zero-terminated; UTF-16 texts end
// with a zero unit.
struct CharsetOps {
    void (*setTables)(const void* first, const void* second);
    void (*setRangeTables)(const void* jisToUcs, const void* ucsToJis);  // Shift_JIS only
    int (*count)(const char* text);
    int (*isValid)(uint32_t value);
    int (*fromUtf8)(char* destination, unsigned size, const char* utf8);
    int (*toUtf8)(char* destination, unsigned size, const char* text);
    int (*fromUtf16)(char* destination, unsigned size, const char16_t* utf16);
    int (*toUtf16)(char16_t* destination, unsigned size, const char* text);
    uint32_t (*setReplacement)(uint32_t value);
};

extern "C" {
// UTF-8: 1 to 6 bytes a character; a bad lead byte gives 0.
HUX_EXPORT uint32_t qorHuxUtf8DecodeChar(const char** cursor);
// Writes 1 to 6 bytes and advances the cursor; returns the number of bytes written.
HUX_EXPORT int qorHuxUtf8EncodeChar(char** cursor, uint32_t value);
HUX_EXPORT int qorHuxUtf8IsValidChar(uint32_t value);
HUX_EXPORT int qorHuxUtf8CountChars(const char* text);

// UTF-16: a lone surrogate gives 0.
HUX_EXPORT uint32_t qorHuxUtf16DecodeChar(const char16_t** cursor);
// Writes one or two units and advances the cursor; returns the number of units written.
HUX_EXPORT int qorHuxUtf16EncodeChar(char16_t** cursor, uint32_t value);
HUX_EXPORT int qorHuxUtf16CountChars(const char16_t* text);
HUX_EXPORT int qorHuxUtf8ToUtf16(char16_t* destination, unsigned size, const char* utf8);
HUX_EXPORT int qorHuxUtf16ToUtf8(char* destination, unsigned size, const char16_t* utf16);

// Shift_JIS (the byte arrangement of JIS X 0213). Decoding gives a JIS code
// (plane << 15) | ((row + 0x20) << 8) | (cell + 0x20), or the byte of a one-byte character.
HUX_EXPORT uint32_t qorHuxSjisDecodeChar(const char** cursor);
HUX_EXPORT int qorHuxSjisCountChars(const char* text);
HUX_EXPORT uint32_t qorHuxJisToUcs(uint32_t jis, uint32_t fallback);
HUX_EXPORT int qorHuxSjisToUtf16(char16_t* destination, unsigned size, const char* sjis);
HUX_EXPORT int qorHuxUtf16ToSjis(char* destination, unsigned size, const char16_t* utf16);
// Direct tables of kSjisDirectTableEntries entries; an entry 0 means no mapping. Null clears.
HUX_EXPORT void qorHuxSjisSetTables(const uint16_t* jisToUcs, const uint16_t* ucsToJis);
HUX_EXPORT void qorHuxSjisSetJisToUcsTable(const uint16_t* jisToUcs);
HUX_EXPORT void qorHuxSjisSetUcsToJisTable(const uint16_t* ucsToJis);
// Range-compressed tables: a 6-byte header holding the range count n at offset 4, n records
// {u16 first, u16 last, u16 value index} sorted by first, then the 16-bit values. While one is
// installed it replaces the direct table of its direction. Null clears.
HUX_EXPORT void qorHuxSjisSetRangeTables(const void* jisToUcs, const void* ucsToJis);
HUX_EXPORT void qorHuxSjisSetJisToUcsRangeTable(const void* jisToUcs);
HUX_EXPORT void qorHuxSjisSetUcsToJisRangeTable(const void* ucsToJis);

// Turns U+0021..U+007E into U+FF01..U+FF5E. The destination must hold the source and its
// terminator: there is no size here.
HUX_EXPORT void qorHuxUtf16ToFullwidth(const char16_t* source, char16_t* destination);
// Copies little-endian byte pairs as units until a zero pair or capacity - 1 units, then a 0.
HUX_EXPORT void qorHuxBytesToUtf16(const void* source, char16_t* destination, unsigned capacity);
// Fills ops for a character-set type and returns the type; 0 (ops untouched) when unsupported.
HUX_EXPORT int qorHuxGetCharsetOps(int type, CharsetOps* ops);
}
