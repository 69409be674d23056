// The ZKMV stream library. The file's own sizes bound every read, and the header it declares
// must lie inside the buffer it was given in, so no check depends on trusting the file.
#include "media/Zkmv.h"

#include <cstring>
#include <initializer_list>

#include "runtime/ByteReader.h"

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'K', 'M', 'V'};
constexpr int kVersionCount = 4;
// The section offsets nest, each counted from the start of the section before it: the grouping
// lies at 80 + 26 = 106, the sequence at 106 + 18 = 124, and the first stream entry at 124 + 6 =
// 130. Changing one moves everything after it.
constexpr uint32_t kDescriptionOffset = 80;
constexpr uint32_t kGroupingOffset = 26;   // in the description section
constexpr uint32_t kSequenceOffset = 18;   // in the grouping
constexpr uint32_t kStreamsOffset = 6;     // in the sequence
constexpr uint32_t kStreamEntrySize = 16;
constexpr uint32_t kEntryPointSize = 10;
constexpr uint32_t kMarkSize = 40;
constexpr uint32_t kMarksOffset = 6;
constexpr int kMaxStreams = 64;
constexpr int kMaxDescriptionCount = 64;
constexpr int kMaxWidthBlocks = 30;
constexpr int kMaxHeightBlocks = 17;
constexpr int kMaxStreamsPerRow = 16;
// A selection is hierarchical: grouping, then sequence, then stream. Functions that walk the
// stream entries ask for these three bits, and readers of the current stream ask for kFlagsAll.
constexpr uint32_t kFlagsSelection = kZkmvDataSet | kZkmvGroupingSelected | kZkmvSequenceSelected;
constexpr uint32_t kFlagsAll = kFlagsSelection | kZkmvStreamSelected;

// The mask is not applied to keys directly. It tells which byte of the key holds the number, and
// ZkmvClassifyKey derives from it how many top bits to compare.
struct TypeRow {
    uint32_t pattern;
    uint32_t mask;
};
// The row index is what callers pass and receive, so the order is part of the interface. Some
// patterns occur twice, such as rows 0 and 9, and classification reports the earlier row.
constexpr TypeRow kTypeRows[kZkmvTypeRows] = {
    {0xE0000000, 0xFF000000}, {0xBD000000, 0xFFFF0000}, {0xBD100000, 0xFFFF0000},
    {0xBD200000, 0xFFFF0000}, {0xC0000000, 0xFF000000}, {0xBD800000, 0xFFFF0000},
    {0xBF01E000, 0xFFFFFF00}, {0xBD300000, 0xFFFF0000}, {0xBD400000, 0xFFFF0000},
    {0xE0000000, 0xFF000000}, {0xBDFFC000, 0xFFFFFFFF}, {0xBDFFA000, 0xFFFFFFFF},
    {0xBDFFA100, 0xFFFFFFFF}, {0xBDFF9000, 0xFFFFFFFF}, {0xC0000000, 0xFF000000},
    {0xBD800000, 0xFFFF0000}, {0xBDA00000, 0xFFFF0000}, {0xBD880000, 0xFFFF0000},
    {0xBD900000, 0xFFFF0000},
};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
// would not fit a signed int. Reading bytewise also avoids any alignment demand on the buffer.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Bits 4 and 5 of the flags hold the index into the four version strings, put there by ReadSizes.
int VersionIndex(const ZkmvStream& s) { return static_cast<int>(s.flags >> 4 & 3); }

// Offsets of the header inside the file: [offset, offset + length) within the header.
bool InHeader(const ZkmvStream& s, uint64_t offset, uint64_t length) {
    // The limit is the header size, not the file size, so a table may not reach into the stream
    // data. Offset and length are 64-bit so that callers can pass products of 32-bit fields
    // without wrapping.
    return ByteReader(s.file, s.headerSize).Contains(offset, length);
}
uint64_t OffsetOf(const ZkmvStream& s, const uint8_t* p) { return static_cast<uint64_t>(p - s.file); }

// Magic and version of a file of at least the 24 bytes of its fixed fields.
int CheckMagicAndVersion(const uint8_t* file, size_t fileSize, int* version) {
    // 24 bytes cover the last fixed field, the 4-byte mark table size at offset 20. The length
    // test must precede the compare, which reads from the buffer.
    if (!file || fileSize < 24 || std::memcmp(file, kMagic, 4) != 0) return ZkmvError::kStructure;
    static const char* const kVersions[kVersionCount] = {"0012", "0013", "0014", "0015"};
    for (int i = 0; i < kVersionCount; ++i) {
        if (std::memcmp(file + 4, kVersions[i], 4) == 0) {
            *version = i;
            return 0;
        }
    }
    return ZkmvError::kVersion;
}

// The fixed fields, and the declared header within the buffer.
int ReadSizes(const uint8_t* file, size_t fileSize, ZkmvStream* s) {
    int version = 0;
    if (int error = CheckMagicAndVersion(file, fileSize, &version)) return error;
    uint32_t header = Be32(file + 8);
    uint32_t stream = Be32(file + 12);
    // The header needs at least one packet, while a stream size of zero is accepted. Both must be
    // whole packets.
    if (header == 0 || header % kZkmvPacketSize != 0 || stream % kZkmvPacketSize != 0)
        return ZkmvError::kSize;
    if (header > fileSize) return ZkmvError::kStructure;  // a truncated file
    *s = ZkmvStream{};
    // The flags start from scratch here, so no selection bit survives. Version string "0014", for
    // example, has index 2 and contributes 0x20.
    s->flags = static_cast<uint32_t>(version) << 4 | kZkmvDataSet;
    s->headerSize = header;
    s->streamSize = stream;
    // The buffer is borrowed, not copied. This pointer and those later derived from it are valid
    // as long as the caller keeps the file in memory.
    s->file = file;
    s->fileSize = fileSize;
    s->description = file + kDescriptionOffset;
    return 0;
}

uint32_t FirstTime(const ZkmvStream& s) { return Be32(s.description + 6); }
// This time is exclusive: marks and entry points must lie at or after the first time and strictly
// before this one.
uint32_t LastTime(const ZkmvStream& s) { return Be32(s.description + 12); }

// Validates the optional mark table and stores its pointer and size after every mark has passed.
// On failure the state is left as it was.
int CheckMarkTable(ZkmvStream& s) {
    uint32_t offset = Be32(s.file + 16);
    uint32_t size = Be32(s.file + 20);
    // Both fields zero means the file has no marks, which is valid. The pointer stays null and the
    // mark queries then answer kNoTable. If just one field is zero, the checks below decide.
    if (offset == 0 && size == 0) return 0;
    if (size < kMarksOffset || !InHeader(s, offset, size)) return ZkmvError::kStructure;
    const uint8_t* table = s.file + offset;
    uint32_t count = Be16(table + 4);
    // The size must match exactly: 6 bytes of table header plus 40 per mark, so 3 marks need 126.
    // This equality is what keeps the loop below, and later NthMark, inside the table.
    if (count == 0 || uint64_t{count} * kMarkSize + kMarksOffset != size) return ZkmvError::kStructure;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t time = Be32(table + kMarksOffset + i * kMarkSize + 6);
        if (time < FirstTime(s) || time >= LastTime(s)) return ZkmvError::kStructure;
    }
    s.markTable = table;
    s.markTableSize = size;
    return 0;
}

int CheckDescription(const ZkmvStream& s) {
    const uint8_t* d = s.description;
    // The length at the start of the description does not count its own 4 bytes, hence 80 + 4. The
    // sum is 64-bit so that a length near 4 GiB cannot wrap to a small value.
    if (uint64_t{84} + Be32(d) > s.headerSize) return ZkmvError::kStructure;
    if (LastTime(s) <= FirstTime(s)) return ZkmvError::kStructure;
    if (d[24] < 1 || d[24] > kMaxDescriptionCount || d[25] != 1) return ZkmvError::kStructure;
    return 0;
}

// The gate in front of the public readers. Selection functions store their pointers before they
// set the matching flag, so once the needed bits are present those pointers can be followed. All
// needed bits must be set, and a null state counts as a wrong state.
int CheckVersion(const ZkmvStream* s, uint32_t needed) {
    if (!s || (s->flags & needed) != needed) return ZkmvError::kState;
    if (VersionIndex(*s) >= kVersionCount) return ZkmvError::kVersion;
    return 0;
}

// Needs a selected sequence, whose check has limited this byte to 1 through 64.
int StreamCount(const ZkmvStream& s) { return s.sequenceEntry[5]; }
// Does not check n; callers keep it from 0 to StreamCount - 1.
const uint8_t* Entry(const ZkmvStream& s, int n) {
    return s.sequenceEntry + kStreamsOffset + static_cast<uint32_t>(n) * kStreamEntrySize;
}

// Gives 0 for ids 0xE0 to 0xEF and 1 to 3 for id 0xBD, one kind per 16 sub ids: sub id 0x15 gives
// 1 + 21 / 16 = 2. Other ids give an error, which callers recognise by its sign.
int KindOf(const uint8_t* entry) {
    uint8_t id = entry[0];
    uint8_t sub = entry[1];
    if (id >= 0xE0 && id <= 0xEF) return 0;
    if (id == 0xBD && sub <= 0x2F) return 1 + sub / 0x10;
    return ZkmvError::kNotFound;
}

// The lower 16 bits are zero, so table rows whose pattern has bits set there cannot match a key
// built from a stream entry.
uint32_t KeyOf(const uint8_t* entry) { return uint32_t{entry[0]} << 24 | uint32_t{entry[1]} << 16; }

// Needs a stream with an entry map and an n below its count, neither of which is checked here. The
// output is written after the bounds checks, so an error leaves it untouched.
int DecodeEntryPoint(const ZkmvStream& s, int n, ZkmvEntryPoint* out) {
    const uint8_t* e = s.entryMap + static_cast<uint32_t>(n) * kEntryPointSize;
    uint16_t word = Be16(e);
    ZkmvEntryPoint entry;
    // The first word packs two fields, each stored less one: bits 14 to 15 and bits 1 to 11. The
    // word 0x8006 gives picture index 2 + 1 = 3 and a span of 3 + 1 = 4 packets.
    entry.pictureIndex = (word >> 14) + 1;
    entry.span = ((word >> 1 & 0x7FFu) + 1) * kZkmvPacketSize;
    entry.timestamp = Be32(e + 2);
    entry.offset = uint64_t{Be32(e + 6)} * kZkmvPacketSize;  // 64 bits: packet numbers go past 4 GiB
    if (entry.offset > s.streamSize || entry.span > s.streamSize) return ZkmvError::kStructure;
    *out = entry;
    return 0;
}

// The cast cannot overflow: selecting the stream proved that count * 10 bytes fit in a header with
// a 32-bit size, so the count stays below 430 million. It is 0 when the stream has no map.
int EntryPointCountOf(const ZkmvStream& s) { return static_cast<int>(Be32(s.streamEntry + 8)); }

// -1 accepts every mark, and a mark whose stream byte is 0 applies to every number. Otherwise
// number 3 matches stream byte 0xE3.
bool MarkMatches(const uint8_t* mark, int number) {
    return number == -1 || mark[10] == 0 || mark[10] == 0xE0 + number;
}

// Shared entry check of the mark queries. Only after it succeeds may NthMark be called, since that
// follows the table pointer unchecked.
int CheckMarkQuery(const ZkmvStream* s, int number) {
    if (int error = CheckVersion(s, kZkmvDataSet)) return error;
    if (number < -1 || number > 15) return ZkmvError::kSize;
    if (!s->markTable) return ZkmvError::kNoTable;
    return 0;
}

// The table index of the n-th mark matching `number`, or -1.
int NthMark(const ZkmvStream& s, int number, int n) {
    // n counts matching marks alone while i counts table rows. If rows 0, 2 and 5 match, n = 1
    // returns 2. The result is for addressing the table, not for handing back to callers, who work
    // with n.
    int count = Be16(s.markTable + 4);
    for (int i = 0; i < count; ++i) {
        if (!MarkMatches(s.markTable + kMarksOffset + i * kMarkSize, number)) continue;
        if (n-- == 0) return i;
    }
    return -1;
}

void DecodeMark(const uint8_t* m, ZkmvMark* out) {
    out->type = m[0];
    out->timestamp = Be32(m + 6);
    out->stream = m[10];
    out->byte12 = m[12];
    out->byte1 = m[1];
    // The copy starts at byte 16 of a 40-byte mark, so the data array must not grow beyond 24
    // bytes or it would read into the next mark.
    std::memcpy(out->data, m + 16, sizeof out->data);
}

// kZkmvRowAudioPairs is a query value that covers rows 1 and 2 together.
bool RowMatches(int candidate, int row) {
    return candidate == row || (row == kZkmvRowAudioPairs && (candidate == 1 || candidate == 2));
}

}  // namespace

// Places the number directly below the fixed part of the pattern: row 2 with number 3 gives
// 0xBD100000 | 3 << 16 = 0xBD130000. The row must be a valid table index, and the number is not
// masked, so one too large spills into the pattern bits.
uint32_t ZkmvBuildKey(int row, int number) {
    const TypeRow& r = kTypeRows[row];
    int shift = r.mask == 0xFF000000 ? 24 : r.mask == 0xFFFF0000 ? 16 : r.mask == 0xFFFFFF00 ? 8 : 0;
    return r.pattern | static_cast<uint32_t>(number) << shift;
}

// The reverse of ZkmvBuildKey. Rows are tried in order and the first match wins; row and number
// are written on a match alone. For 0xBD130000, row 1 fails on its top 12 bits (0xBD1 against
// 0xBD0), row 2 matches, and the low four bits of the second byte give number 3.
int ZkmvClassifyKey(uint32_t key, int* row, int* number) {
    for (int i = 0; i < kZkmvTypeRows; ++i) {
        const uint32_t p = kTypeRows[i].pattern;
        int bits = 0;        // compared top bits
        uint32_t value = 0;  // the number within the row
        switch (kTypeRows[i].mask) {
        case 0xFF000000:
            // Fewer compared bits leave more for the number: 4 compared bits in the top byte leave
            // 4 for numbers 0 to 15, and 3 leave 5 for 0 to 31.
            bits = p == 0xE0000000 ? 4 : p == 0xC0000000 ? 3 : 8;
            value = bits == 8 ? 0 : key >> 24 & ((1u << (8 - bits)) - 1);
            break;
        case 0xFFFF0000:
            if (p >= 0xBD000000 && p <= 0xBD400000) bits = 12;
            else if (p == 0xBD800000) bits = 11;
            else if (p == 0xBD880000 || p == 0xBD900000 || p == 0xBDA00000) bits = 13;
            else bits = 16;
            value = bits == 16 ? 0 : key >> 16 & ((1u << (16 - bits)) - 1);
            break;
        case 0xFFFFFF00:
            bits = 19;
            value = key >> 8 & 0x1F;
            break;
        default:
            // For a full mask the low byte is free. The number is the whole low half, pattern bits
            // included: 0xBDFFA105 gives 0xA105, and ZkmvBuildKey turns that back into the same
            // key. The continue moves on to the next table row.
            if ((key & 0xFFFFFF00) != p) continue;
            *row = i;
            *number = static_cast<int>(key & 0xFFFF);
            return 0;
        }
        // Compares the top bits alone; the rest was taken as the number above.
        if (key >> (32 - bits) != p >> (32 - bits)) continue;
        *row = i;
        *number = static_cast<int>(value);
        return 0;
    }
    return ZkmvError::kNotFound;
}

// File level.

int qorZkmvGetHeaderSize(const void* file, size_t fileSize, uint32_t* size) {
    *size = 0;
    ZkmvStream s;
    int error = ReadSizes(static_cast<const uint8_t*>(file), fileSize, &s);
    // The output was zeroed first, so a failure leaves 0. Just the fixed fields have been checked
    // at this point, and qorZkmvSetData may still reject the same file.
    if (error == 0) *size = s.headerSize;
    return error;
}

int qorZkmvGetStreamSize(const void* file, size_t fileSize, uint32_t* size) {
    *size = 0;
    ZkmvStream s;
    int error = ReadSizes(static_cast<const uint8_t*>(file), fileSize, &s);
    if (error == 0) *size = s.streamSize;
    return error;
}

// Runs the checks of qorZkmvSetData on a local state, then adds the ones that it leaves out: the
// number of streams per row, and every stream's entry points rather than stream 0 alone.
int qorZkmvVerify(const void* file, size_t fileSize) {
    ZkmvStream s;
    if (int error = qorZkmvSetData(&s, file, fileSize)) return error;
    // Counting also selects every stream in turn, so one malformed entry fails the file whatever
    // its row.
    for (int row : {0, 1, 2}) {
        int count = qorZkmvCountStreams(&s, row);
        if (count < 0) return count;
    }
    for (int i = 0; i < StreamCount(s); ++i) {
        if (int error = qorZkmvSelectStream(&s, i)) return error;
        if (int error = qorZkmvCheckEntryPoints(&s)) return error;
    }
    return 0;
}

// State level.

int qorZkmvSetData(ZkmvStream* state, const void* file, size_t fileSize) {
    // Clearing the flags first means that a failed call leaves a state that every reader refuses
    // with kState, even if it held a good file before.
    state->flags = 0;
    // Everything is built in a local copy and assigned at the end, so callers do not see a
    // half-filled state.
    ZkmvStream s;
    if (int error = ReadSizes(static_cast<const uint8_t*>(file), fileSize, &s)) return error;
    if (int error = CheckMarkTable(s)) return error;
    if (CheckDescription(s) != 0) return ZkmvError::kStructure;
    // The order matters, since each selection requires the flag set by the one before. Any failure
    // becomes kStructure, so a file whose first stream has an unknown id is reported as malformed
    // and not as kNotFound. On success stream 0 is selected.
    if (qorZkmvSelectGrouping(&s, 0) != 0 || qorZkmvSelectSequence(&s, 0) != 0 ||
        qorZkmvSelectStream(&s, 0) != 0)
        return ZkmvError::kStructure;
    *state = s;
    return 0;
}

int qorZkmvSelectGrouping(ZkmvStream* state, int n) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    // The lower levels are dropped too, because their pointers were derived from the old grouping.
    // This comes before the checks on n, so a failed call leaves nothing selected, and a
    // successful one must be followed by selecting the sequence and stream again.
    state->flags &= ~(kZkmvGroupingSelected | kZkmvSequenceSelected | kZkmvStreamSelected);
    if (n < 0 || n >= state->description[25]) return ZkmvError::kNotFound;
    // A file this library accepts has one grouping; later ones are never valid.
    if (n != 0) return ZkmvError::kStructure;
    uint64_t g = kDescriptionOffset + kGroupingOffset;
    // The 18 fixed bytes must be inside the header before the length and the sequence count at
    // byte 17 are read.
    if (!InHeader(*state, g, kSequenceOffset)) return ZkmvError::kStructure;
    const uint8_t* grouping = state->file + g;
    // As in the description, the length excludes its own 4 bytes, so the range begins at g + 4.
    if (!InHeader(*state, g + 4, Be32(grouping)) || grouping[17] != 1) return ZkmvError::kStructure;
    state->groupingEntry = grouping;
    state->grouping = n;
    state->flags |= kZkmvGroupingSelected;
    return 0;
}

int qorZkmvSelectSequence(ZkmvStream* state, int n) {
    if (int error = CheckVersion(state, kZkmvDataSet | kZkmvGroupingSelected)) return error;
    state->flags &= ~(kZkmvSequenceSelected | kZkmvStreamSelected);
    if (n < 0 || n >= state->groupingEntry[17]) return ZkmvError::kNotFound;
    if (n != 0) return ZkmvError::kStructure;
    uint64_t sq = OffsetOf(*state, state->groupingEntry) + kSequenceOffset;
    if (!InHeader(*state, sq, kStreamsOffset)) return ZkmvError::kStructure;
    const uint8_t* sequence = state->file + sq;
    uint32_t length = Be32(sequence);
    int count = sequence[5];
    // The length covers the two bytes that follow it, the second being the count, plus 16 bytes
    // per entry: two streams need 2 * 16 + 2 = 34. With the range check this places every entry
    // inside the header, which Entry relies on.
    if (count < 1 || count > kMaxStreams || length != static_cast<uint32_t>(count) * kStreamEntrySize + 2 ||
        !InHeader(*state, sq + 4, length))
        return ZkmvError::kStructure;
    state->sequenceEntry = sequence;
    state->sequence = n;
    state->flags |= kZkmvSequenceSelected;
    return 0;
}

int qorZkmvSelectStream(ZkmvStream* state, int n) {
    if (int error = CheckVersion(state, kFlagsSelection)) return error;
    // The old stream is dropped before anything is checked, so an error does not leave the
    // previous entry looking current.
    state->flags &= ~kZkmvStreamSelected;
    state->streamEntry = nullptr;
    state->entryMap = nullptr;
    if (n < 0 || n >= StreamCount(*state)) return ZkmvError::kNotFound;
    const uint8_t* entry = Entry(*state, n);
    int kind = KindOf(entry);
    if (kind < 0) return kind;
    uint32_t mapOffset = Be32(entry + 4);
    uint32_t count = Be32(entry + 8);
    // Map offset and count must be both zero or both set. A count without a map would make the
    // entry point readers follow a null pointer.
    if ((mapOffset == 0) != (count == 0)) return ZkmvError::kStructure;
    // Widened before multiplying: a 32-bit product of a large count and 10 could wrap and pass as
    // a small table.
    if (mapOffset != 0 && !InHeader(*state, mapOffset, uint64_t{count} * kEntryPointSize))
        return ZkmvError::kStructure;
    // Bytes 12 and 13 are dimensions in units of 16 for kind 0 alone. The limits of 30 and 17
    // allow at most 480 by 272.
    if (kind == 0 && (entry[12] > kMaxWidthBlocks || entry[13] > kMaxHeightBlocks))
        return ZkmvError::kStructure;
    state->streamEntry = entry;
    state->entryMap = mapOffset ? state->file + mapOffset : nullptr;
    state->stream = n;
    state->flags |= kZkmvStreamSelected;
    return 0;
}

int qorZkmvSelectStreamByType(ZkmvStream* state, int row, int number) {
    // Must come before ZkmvBuildKey, which indexes the table with the row.
    if (row < 0 || row >= kZkmvTypeRows) return ZkmvError::kSize;
    if (int error = CheckVersion(state, kFlagsSelection)) return error;
    uint32_t key = ZkmvBuildKey(row, number);
    // Compares id and sub id and takes the first hit: row 1 with number 2 builds 0xBD020000 and
    // finds the entry with bytes 0xBD, 0x02.
    for (int i = 0; i < StreamCount(*state); ++i) {
        // Selected through the same rules as by number, so its map is known to be in bounds.
        if ((KeyOf(Entry(*state, i)) & 0xFFFF0000) == (key & 0xFFFF0000)) return qorZkmvSelectStream(state, i);
    }
    // With no match the caller's previous stream is deselected as well, unlike in
    // qorZkmvSelectNthStream.
    state->flags &= ~kZkmvStreamSelected;
    return ZkmvError::kNotFound;
}

int qorZkmvSelectNthStream(ZkmvStream* state, int row, int n) {
    if (row < 0 || row >= kZkmvTypeRows) return ZkmvError::kSize;
    if (int error = CheckVersion(state, kFlagsSelection)) return error;
    // The walk selects streams in a copy, so the caller keeps its current stream when too few
    // match or an entry on the way is malformed. The state itself changes only once the n-th match
    // is found.
    ZkmvStream copy = *state;
    for (int i = 0; i < StreamCount(copy); ++i) {
        if (int error = qorZkmvSelectStream(&copy, i)) return error;
        int found = 0;
        int number = 0;
        if (ZkmvClassifyKey(KeyOf(copy.streamEntry), &found, &number) != 0 || !RowMatches(found, row))
            continue;
        // n counts down over matching streams, so n = 0 is the first. A negative n does not reach
        // zero and ends in kNotFound.
        if (n-- == 0) return qorZkmvSelectStream(state, i);
    }
    return ZkmvError::kNotFound;
}

int qorZkmvCountStreams(const ZkmvStream* state, int row) {
    if (row < 0 || row >= kZkmvTypeRows) return ZkmvError::kSize;
    if (int error = CheckVersion(state, kFlagsSelection)) return error;
    // Selection is needed just to validate each entry, so it happens in a copy and the caller's
    // stream stays selected.
    ZkmvStream copy = *state;
    int count = 0;
    for (int i = 0; i < StreamCount(copy); ++i) {
        if (int error = qorZkmvSelectStream(&copy, i)) return error;
        int found = 0;
        int number = 0;
        if (ZkmvClassifyKey(KeyOf(copy.streamEntry), &found, &number) == 0 && RowMatches(found, row)) ++count;
    }
    // A file needs 1 to 16 streams in the video row. Rows 1 and 2 may be empty but hold at most 16
    // each, and the pair at most 32. Other rows have no limit here.
    if (row == kZkmvRowVideo && (count < 1 || count > kMaxStreamsPerRow)) return ZkmvError::kStructure;
    if ((row == 1 || row == 2) && count > kMaxStreamsPerRow) return ZkmvError::kStructure;
    if (row == kZkmvRowAudioPairs && count > 2 * kMaxStreamsPerRow) return ZkmvError::kStructure;
    return count;
}

int qorZkmvGetStreamType(const ZkmvStream* state, int* row, int* number) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return ZkmvClassifyKey(KeyOf(state->streamEntry), row, number);
}

// Looks at any entry by number without selecting it, so the current stream and its entry map stay
// as they are.
int qorZkmvGetStreamKind(const ZkmvStream* state, int n) {
    if (int error = CheckVersion(state, kFlagsSelection)) return error;
    if (n < 0 || n >= StreamCount(*state)) return ZkmvError::kNotFound;
    return KindOf(Entry(*state, n));
}

// Readers of the description and marks.

int qorZkmvGetFirstTimestamp(const ZkmvStream* state, uint32_t* time) {
    *time = 0;
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    *time = FirstTime(*state);
    return 0;
}

int qorZkmvGetLastTimestamp(const ZkmvStream* state, uint32_t* time) {
    *time = 0;
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    *time = LastTime(*state);
    return 0;
}

int qorZkmvGetVersion(const ZkmvStream* state) {
    if (!state || !(state->flags & kZkmvDataSet)) return ZkmvError::kState;
    if (VersionIndex(*state) >= kVersionCount) return ZkmvError::kNotFound;
    // Index 0 stands for "0012", so index 2 is returned as 14.
    return 12 + VersionIndex(*state);
}

int qorZkmvCheckMarks(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    // Tested here because CheckMarkTable treats an absent table as success.
    if (!state->markTable) return ZkmvError::kNoTable;
    // CheckMarkTable stores its result in the state it is given, and this one is const, so it
    // works on a copy.
    ZkmvStream copy = *state;
    return CheckMarkTable(copy);
}

int qorZkmvGetMarkCount(const ZkmvStream* state, int number) {
    if (int error = CheckMarkQuery(state, number)) return error;
    int count = 0;
    while (NthMark(*state, number, count) >= 0) ++count;
    return count;
}

int qorZkmvGetMark(const ZkmvStream* state, int number, int n, ZkmvMark* mark) {
    if (int error = CheckMarkQuery(state, number)) return error;
    // A negative n is turned away here, which also lets callers pass on an index they have not
    // tested.
    int index = n < 0 ? -1 : NthMark(*state, number, n);
    if (index < 0) return ZkmvError::kNotFound;
    DecodeMark(state->markTable + kMarksOffset + index * kMarkSize, mark);
    return 0;
}

int qorZkmvGetMarkIndexForTime(const ZkmvStream* state, int number, uint32_t time) {
    if (int error = CheckMarkQuery(state, number)) return error;
    int found = ZkmvError::kBeforeFirst;
    // Scans every matching mark rather than stopping at the first later one, since CheckMarkTable
    // does not require ascending times. With times 100, 200 and 300, time 250 gives 1; time 50, or
    // no matching mark at all, gives kBeforeFirst.
    for (int n = 0;; ++n) {
        int index = NthMark(*state, number, n);
        if (index < 0) break;
        if (Be32(state->markTable + kMarksOffset + index * kMarkSize + 6) <= time) found = n;
    }
    return found;
}

// The index counts marks that match this number, so the lookup must use the same number or it
// would land on another mark.
int qorZkmvGetMarkForTime(const ZkmvStream* state, int number, uint32_t time, ZkmvMark* mark) {
    int n = qorZkmvGetMarkIndexForTime(state, number, time);
    if (n < 0) return n;
    return qorZkmvGetMark(state, number, n, mark);
}

// Readers of the selected stream.

int qorZkmvGetStreamCount(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return StreamCount(*state);
}

int qorZkmvGetStreamId(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return state->streamEntry[0];
}

int qorZkmvGetStreamSubId(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return state->streamEntry[1];
}

// A stream without a map gives 0 here, while the lookups below report kNoTable for it.
int qorZkmvGetEntryPointCount(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return EntryPointCountOf(*state);
}

int qorZkmvCheckEntryPoints(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    // A stream without entry points passes, because the loop does not run.
    for (int i = 0; i < EntryPointCountOf(*state); ++i) {
        ZkmvEntryPoint entry;
        if (int error = DecodeEntryPoint(*state, i, &entry)) return error;
        if (entry.timestamp < FirstTime(*state) || entry.timestamp >= LastTime(*state))
            return ZkmvError::kStructure;
    }
    return 0;
}

// Writes two values, width then height, so size must have room for both. On an error neither is
// written.
int qorZkmvGetVideoInfo(const ZkmvStream* state, int* size) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    const uint8_t* e = state->streamEntry;
    if (KindOf(e) != 0) return ZkmvError::kNotFound;
    if (e[12] > kMaxWidthBlocks || e[13] > kMaxHeightBlocks) return ZkmvError::kStructure;
    size[0] = e[12] * 16;
    size[1] = e[13] * 16;
    return 0;
}

int qorZkmvGetAudioInfo(const ZkmvStream* state, int* info) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    const uint8_t* e = state->streamEntry;
    int kind = KindOf(e);
    // Kind 3 shares the id 0xBD but is refused, as these two bytes are read for kinds 1 and 2
    // alone.
    if (kind != 1 && kind != 2) return ZkmvError::kNotFound;
    info[0] = e[14];
    info[1] = e[15] & 15;
    return 0;
}

int qorZkmvGetEntryPoint(const ZkmvStream* state, int n, ZkmvEntryPoint* entry) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    int count = EntryPointCountOf(*state);
    // Tested before the range, so callers can tell a stream without a map from an index past its
    // end.
    if (count == 0) return ZkmvError::kNoTable;
    if (n < 0 || n >= count) return ZkmvError::kNotFound;
    return DecodeEntryPoint(*state, n, entry);
}

int qorZkmvGetEntryPointIndexForTime(const ZkmvStream* state, uint32_t time) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    int count = EntryPointCountOf(*state);
    if (count == 0) return ZkmvError::kNoTable;
    for (int i = 0; i < count; ++i) {
        ZkmvEntryPoint entry;
        if (int error = DecodeEntryPoint(*state, i, &entry)) return error;
        // Stops at the first entry later than the time and returns the one before, which expects
        // ascending timestamps. With 0, 900 and 1800, time 1000 gives 1, and an exact 900 also
        // gives 1. A time past the last entry falls through to count - 1.
        if (entry.timestamp > time) return i == 0 ? ZkmvError::kBeforeFirst : i - 1;
    }
    return count - 1;
}

int qorZkmvGetEntryPointForTime(const ZkmvStream* state, uint32_t time, ZkmvEntryPoint* entry) {
    int n = qorZkmvGetEntryPointIndexForTime(state, time);
    // Passes errors such as kBeforeFirst through; otherwise the index is within the count, as
    // DecodeEntryPoint needs.
    if (n < 0) return n;
    return DecodeEntryPoint(*state, n, entry);
}

// Field accessors.

int64_t qorZkmvGetStateHeaderSize(const ZkmvStream* state) {
    // The 64-bit result keeps the full unsigned 32-bit range apart from negative error codes. The
    // other 64-bit accessors work the same way.
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    return state->headerSize;
}

int64_t qorZkmvGetStateStreamSize(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    return state->streamSize;
}

int qorZkmvGetStreamIndex(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return state->stream;
}

int64_t qorZkmvGetDescriptionValue16(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    return Be32(state->description + 16);
}

int64_t qorZkmvGetDescriptionValue20(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    return Be32(state->description + 20);
}

int qorZkmvGetDescriptionCount(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    int count = state->description[24];
    return count >= 1 && count <= kMaxDescriptionCount ? count : ZkmvError::kStructure;
}

int qorZkmvGetGroupingCount(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet)) return error;
    return state->description[25] == 1 ? 1 : ZkmvError::kStructure;
}

int64_t qorZkmvGetGroupingValue6(const ZkmvStream* state) {
    // Needs the grouping but no stream, so it still works after a stream selection has failed.
    if (int error = CheckVersion(state, kZkmvDataSet | kZkmvGroupingSelected)) return error;
    return Be32(state->groupingEntry + 6);
}

int64_t qorZkmvGetGroupingValue12(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet | kZkmvGroupingSelected)) return error;
    return Be32(state->groupingEntry + 12);
}

int qorZkmvGetSequenceCount(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kZkmvDataSet | kZkmvGroupingSelected)) return error;
    return state->groupingEntry[17] == 1 ? 1 : ZkmvError::kStructure;
}

int qorZkmvGetStreamField3(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    // The 16-bit field is split in two: 0x6123 gives 3 from the top three bits here, and 0x0123
    // from the lower 13 in qorZkmvGetStreamField13.
    return Be16(state->streamEntry + 2) >> 13;
}

int qorZkmvGetStreamField13(const ZkmvStream* state) {
    if (int error = CheckVersion(state, kFlagsAll)) return error;
    return Be16(state->streamEntry + 2) & 0x1FFF;
}
