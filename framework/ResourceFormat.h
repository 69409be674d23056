// The resource container layout (.rco), described once for the reader and the writer.
// Every number is little-endian and every 32-bit field may lie at any address, so the layout is
// given as field offsets; the structs only pin the sizes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rco {

// File header, 164 bytes; the entry tree's root follows it.
namespace header {
constexpr uint32_t kMagic = 0x00;
constexpr uint32_t kVersion = 0x04;
constexpr uint32_t kFlags = 0x0C;
constexpr uint32_t kTableScript = 0x14;
constexpr uint32_t kTableTexts = 0x18;
constexpr uint32_t kTableSounds = 0x1C;
constexpr uint32_t kTableModels = 0x20;
constexpr uint32_t kTablePictures = 0x24;
constexpr uint32_t kTableRaw = 0x28;
constexpr uint32_t kTableUnused = 0x2C;  // between the table offsets, not read
constexpr uint32_t kTablePages = 0x30;
constexpr uint32_t kTableAnims = 0x34;
// Sections and name hashes are {u32 offset, u32 size} pairs.
constexpr uint32_t kSectionTexts = 0x38;     // 0xF001
constexpr uint32_t kSectionLabels = 0x40;    // 0xF002
constexpr uint32_t kSectionEvents = 0x48;    // 0xF003
constexpr uint32_t kHashTexts = 0x50;
constexpr uint32_t kHashPictures = 0x58;
constexpr uint32_t kHashModels = 0x60;
constexpr uint32_t kHashSounds = 0x68;
constexpr uint32_t kHashPages = 0x70;
constexpr uint32_t kHashAnims = 0x78;
constexpr uint32_t kSectionPictureData = 0x80;  // 0xF004
constexpr uint32_t kSectionSoundData = 0x88;    // 0xF005
constexpr uint32_t kSectionModelData = 0x90;    // 0xF006
constexpr uint32_t kSize = 0xA4;
}  // namespace header

struct HeaderLayout {
    uint32_t words[header::kSize / 4];
};
static_assert(sizeof(HeaderLayout) == header::kSize);

constexpr uint32_t kFlagZlib = 0x10;
constexpr uint32_t kFlagLzrc = 0x20;
constexpr uint32_t kFlagsRefusedWhole = 0xF0;  // whole-file mode refuses any of these
// Below this version the text hash has 2 language parts, from it on 12.
constexpr uint32_t kVersionTwelveTextParts = 0x71;
constexpr uint32_t kTextHashPartsOld = 2;
constexpr uint32_t kTextHashParts = 12;
constexpr uint32_t kLanguageCount = 12;

constexpr uint32_t kAbsentTable = 0xFFFFFFFF;  // table offsets; sections and hashes use 0
// A section or hash offset of 0 means absent; files also hold 0xFFFFFFFF there, as for tables.
constexpr bool SectionPresent(uint32_t offset) { return offset != 0 && offset != kAbsentTable; }

// Compressed files: these 12 bytes follow the header, then the packed body.
namespace packing {
constexpr uint32_t kPackedSize = 0x00;
constexpr uint32_t kUnpackedSize = 0x04;
constexpr uint32_t kTextBufferSize = 0x08;
constexpr uint32_t kSize = 12;
}  // namespace packing

// A per-language block of section 0xF001 in a compressed file; its data follows.
namespace textblock {
constexpr uint32_t kLanguage = 0x00;  // u16
constexpr uint32_t kPacked = 0x02;    // u16, 1 = packed with the container's compression
constexpr uint32_t kNext = 0x04;      // from this block; 0 = last
constexpr uint32_t kPackedSize = 0x08;
constexpr uint32_t kUnpackedSize = 0x0C;
constexpr uint32_t kSize = 0x10;
}  // namespace textblock

// An entry of the tree, 36 bytes; links count from the entry itself.
namespace entry {
constexpr uint32_t kType = 0x00;  // u16
constexpr uint32_t kName = 0x04;  // into section 0xF002
constexpr uint32_t kData = 0x08;
constexpr uint32_t kFirstChild = 0x0C;
constexpr uint32_t kChildCount = 0x10;
constexpr uint32_t kNext = 0x14;
constexpr uint32_t kPrevious = 0x18;  // backwards
constexpr uint32_t kParent = 0x1C;    // backwards
constexpr uint32_t kAttached = 0x20;  // 0 in the file; never used in place (see the side table)
constexpr uint32_t kSize = 0x24;
}  // namespace entry

struct EntryLayout {
    uint16_t type, unused;
    uint32_t name, data, firstChild, childCount, next, previous, parent, attached;
};
static_assert(sizeof(EntryLayout) == entry::kSize);

// Entry and table types.
constexpr uint16_t kTypeRoot = 0x101;
constexpr uint16_t kTypeScriptTable = 0x201;
constexpr uint16_t kTypeTextTable = 0x300;
constexpr uint16_t kTypePictureTable = 0x400;
constexpr uint16_t kTypePicture = 0x401;
constexpr uint16_t kTypeModelTable = 0x500;
constexpr uint16_t kTypeModel = 0x501;
constexpr uint16_t kTypeSoundTable = 0x600;
constexpr uint16_t kTypeSound = 0x601;
constexpr uint16_t kTypePageTable = 0x800;
constexpr uint16_t kTypePage = 0x801;
constexpr uint16_t kTypeAnimTable = 0x900;
constexpr uint16_t kTypeRawTable = 0x1000;

// A reference inside a data record, 8 bytes: {u16 type, u16, u32 offset}.
namespace ref {
constexpr uint16_t kEventText = 0x400;
constexpr uint16_t kText = 0x401;
constexpr uint16_t kPicture = 0x402;
constexpr uint16_t kModel = 0x403;
constexpr uint16_t kSound = 0x404;
constexpr uint16_t kWidget = 0x407;
constexpr uint16_t kAnim = 0x408;
constexpr uint16_t kOther = 0x409;
constexpr uint16_t kNoType = 0xFFFF;
constexpr uint32_t kNoOffset = 0xFFFFFFFF;
constexpr uint32_t kSize = 8;
}  // namespace ref

// Data records, offsets from the record's start.
namespace record {
// Pictures and models: u16 format, u32 size, u32 offset inside the data section.
constexpr uint32_t kFormat = 0x00;
constexpr uint32_t kDataSize = 0x04;
constexpr uint32_t kDataOffset = 0x08;
constexpr uint32_t kPictureSize = 0x0C;
// Sounds: the whole sound, then each channel, inside section 0xF005.
constexpr uint32_t kSoundTotalSize = 0x04;
constexpr uint32_t kSoundOffset = 0x08;
constexpr uint32_t kSoundFirstSize = 0x0C;
constexpr uint32_t kSoundFirstOffset = 0x10;
constexpr uint32_t kSoundSecondSize = 0x14;
constexpr uint32_t kSoundSecondOffset = 0x18;
constexpr uint32_t kSoundSize = 0x1C;
// Raw data and the main script: u32 size at 4, the bytes from 8.
constexpr uint32_t kInlineSize = 0x04;
constexpr uint32_t kInlineData = 0x08;
// Text tables: u16 language, u16 encoding, u32 row count, rows from 8.
constexpr uint32_t kTextLanguage = 0x00;
constexpr uint32_t kTextEncoding = 0x02;
constexpr uint32_t kTextRowCount = 0x04;
constexpr uint32_t kTextRows = 0x08;
}  // namespace record

// A text row, 12 bytes.
namespace row {
constexpr uint32_t kName = 0x00;
constexpr uint32_t kTextSize = 0x04;  // bytes, the terminating zero included
constexpr uint32_t kTextOffset = 0x08;
constexpr uint32_t kNoText = 0xFFFFFFFF;
constexpr uint32_t kSize = 12;
}  // namespace row

constexpr uint16_t kEncodingNone = 0;
constexpr uint16_t kEncodingUtf16 = 1;

// The bucket of a name: its bytes summed as signed 8-bit values, taken unsigned modulo the
// bucket count (0 without buckets).
inline uint32_t ResourceNameHash(const char* name, uint32_t buckets) {
    if (buckets == 0) return 0;
    uint32_t sum = 0;
    for (const char* p = name; *p != '\0'; ++p) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    return sum % buckets;
}

// The header field holding a table's offset; 0 for a type that is not a table.
inline uint32_t TableHeaderField(uint32_t tableType) {
    switch (tableType) {
        case kTypeScriptTable: return header::kTableScript;
        case kTypeTextTable: return header::kTableTexts;
        case kTypeSoundTable: return header::kTableSounds;
        case kTypeModelTable: return header::kTableModels;
        case kTypePictureTable: return header::kTablePictures;
        case kTypeRawTable: return header::kTableRaw;
        case kTypePageTable: return header::kTablePages;
        case kTypeAnimTable: return header::kTableAnims;
        default: return 0;
    }
}

// The header field of a table's own name hash; 0 for types without one.
inline uint32_t HashHeaderField(uint32_t tableType) {
    switch (tableType) {
        case kTypeTextTable: return header::kHashTexts;
        case kTypePictureTable: return header::kHashPictures;
        case kTypeModelTable: return header::kHashModels;
        case kTypeSoundTable: return header::kHashSounds;
        case kTypePageTable: return header::kHashPages;
        case kTypeAnimTable: return header::kHashAnims;
        default: return 0;
    }
}

inline uint32_t TextHashParts(uint32_t version) {
    return version < kVersionTwelveTextParts ? kTextHashPartsOld : kTextHashParts;
}

}  // namespace rco
