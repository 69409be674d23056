// The table file: a header, a directory of sections and the tables themselves, each table a
// section at an 8-byte aligned offset; a CRC-32 over everything after the header.
#include "tools/tables/CharsetFile.h"

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <vector>

#include "hux/Charset.h"
#include "huxhost/kernel/HostFile.h"

namespace hux::tables {
namespace {

// Builds the character-set tables, stores them in one file and reads them back either mapped in
// place or copied into a table set. ForEachTable fixes the order of the tables, and
// SectionLengths, the directory, PointersOf and the mapped pointers all follow it by index, so a
// table added or moved in one must change in the others. WriteTableFile stamps the file with the
// running C library's version, and MappedTableFile::Open accepts only a file with that stamp, the
// exact lengths and a matching checksum. LoadTableFile goes through the same checks before it
// copies.
constexpr char kMagic[8] = {'H', 'U', 'X', 'C', 'S', 'E', 'T', '1'};
constexpr size_t kLibraryField = 24;

// Copied to and from the file as raw memory, so the numbers are in the machine's byte order and
// the size must stay 40. The checksum leaves the header out; Open compares the magic, library and
// count by themselves.
struct FileHeader {
    char magic[8];
    char library[kLibraryField];  // gnu_get_libc_version(), zero-padded
    uint32_t sectionCount;
    uint32_t checksum;  // CRC-32 of the bytes after the header
};
static_assert(sizeof(FileHeader) == 40);

struct SectionEntry {
    uint32_t offset;  // from the start of the file
    uint32_t length;
};
static_assert(sizeof(SectionEntry) == 8);

constexpr uint32_t kSectionAlign = 8;
// A file larger than every table together is not one of ours.
constexpr uint64_t kLargestFile = 4u << 20;

// The sizes every section must have: the framework reads its tables without a length.
std::vector<size_t> SectionLengths() {
    const size_t sjis = kSjisDirectTableEntries * sizeof(uint16_t);
    // In ForEachTable's order: each pair is to UCS, then from UCS. Big5 to UCS is the one
    // double-byte table made of pair records instead of range records.
    return {sjis,
            sjis,
            kCharsetGbkToUcsRecords * kCharsetRangeRecordSize,
            kCharsetGbkFromUcsRecords * kCharsetRangeRecordSize,
            kCharsetUhcToUcsRecords * kCharsetRangeRecordSize,
            kCharsetUhcFromUcsRecords * kCharsetRangeRecordSize,
            kCharsetBig5ToUcsRecords * kCharsetPairRecordSize,
            kCharsetBig5FromUcsRecords * kCharsetRangeRecordSize,
            kCharsetByteToUcsEntries * sizeof(uint16_t),
            kCharsetUcsToByteEntries,
            kCharsetByteToUcsEntries * sizeof(uint16_t),
            kCharsetUcsToByteEntries};
}

// Calls `visit` with each table in the file's order (const or not, as the set is).
template <typename Set, typename Visit>
void ForEachTable(Set& set, Visit visit) {
    visit(set.sjis.jisToUcs);
    visit(set.sjis.ucsToJis);
    for (auto& d : set.doubleByte) {
        visit(d.toUcs);
        visit(d.fromUcs);
    }
    for (auto* single : {&set.singleA, &set.singleB}) {
        visit(single->toUcs);
        visit(single->fromUcs);
    }
}

void LibraryStamp(char (&field)[kLibraryField]) {
    // The whole field is compared with memcmp, so the bytes after the text must be zero. Copying
    // at most 23 characters keeps a terminator.
    std::memset(field, 0, sizeof field);
    std::strncpy(field, gnu_get_libc_version(), sizeof field - 1);
}

uint32_t Checksum(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, length));
}

}  // namespace

bool BuildAllTables(CharsetTableSet* set) {
    if (!BuildSjisTables(&set->sjis)) return false;
    // The three character-set numbers follow one another from kCharsetGbk, in the order
    // SectionLengths gives: GBK, UHC, Big5. On a failure the set is left partly filled.
    for (int i = 0; i < 3; ++i)
        if (!BuildDoubleByteTables(kCharsetGbk + i, &set->doubleByte[i])) return false;
    return BuildSingleByteTables("CP1252", &set->singleA) && BuildSingleByteTables("KOI8-R", &set->singleB);
}

bool WriteTableFile(const std::string& path, const CharsetTableSet& set) {
    const std::vector<size_t> lengths = SectionLengths();
    FileHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    LibraryStamp(header.library);
    header.sectionCount = static_cast<uint32_t>(lengths.size());
    // Room for the header and directory comes first, zeroed, and is filled in later: twelve
    // sections make 40 + 12 * 8 = 136 bytes, where the first table starts.
    std::vector<uint8_t> file(sizeof header + lengths.size() * sizeof(SectionEntry));
    size_t index = 0;
    bool sized = true;
    ForEachTable(set, [&](const auto& table) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
        const size_t length = table.size() * sizeof table[0];
        // A wrong length is only remembered here, as the visitor cannot stop the walk; nothing is
        // written to disk afterwards.
        sized = sized && length == lengths[index];
        // Rounds up to the next multiple of 8: a file of 137 bytes grows to 144, the gap filled
        // with zeros that the checksum covers.
        file.resize((file.size() + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
        const SectionEntry entry{static_cast<uint32_t>(file.size()), static_cast<uint32_t>(length)};
        std::memcpy(&file[sizeof header + index++ * sizeof entry], &entry, sizeof entry);
        file.insert(file.end(), bytes, bytes + length);
    });
    if (!sized) return false;
    // Taken once the directory and tables are complete, since both are covered; the header goes in
    // last because it carries the result.
    header.checksum = Checksum(file.data() + sizeof header, file.size() - sizeof header);
    std::memcpy(file.data(), &header, sizeof header);

    // A new file renamed into place: a link planted at the name or beside it is not written through.
    std::error_code error;
    // An error here is not reported by itself: if the folder is missing, the replace below fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return HostFile::Replace(path, file.data(), file.size()) == 0;
}

// The pointers borrow the set's storage: they hold only while the set lives and its tables are not
// resized.
TablePointers PointersOf(const CharsetTableSet& set) {
    TablePointers pointers{};
    size_t index = 0;
    ForEachTable(set, [&](const auto& table) { pointers[index++] = table.data(); });
    return pointers;
}

MappedTableFile::~MappedTableFile() { Close(); }

void MappedTableFile::Close() {
    if (m_data) ::munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_tables = {};
}

TableFileCheck MappedTableFile::Open(const std::string& path) {
    Close();
    // Not through a link at the name, and a FIFO there must not hold the start up.
    const int fd = HostFile::OpenRegular(path, nullptr);
    if (fd < 0) return fd == HostError::kNotFound ? TableFileCheck::kMissing : TableFileCheck::kUnreadable;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return TableFileCheck::kUnreadable;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // The lower bound lets the header be copied out without reading past the mapping, and also
    // keeps an empty file from mmap.
    if (size < sizeof(FileHeader) || size > kLargestFile) {
        ::close(fd);
        return TableFileCheck::kBadHeader;
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) return TableFileCheck::kUnreadable;
    // Set before the checks so that Close can unmap the file when one fails.
    m_data = static_cast<const uint8_t*>(mapping);
    m_size = size;

    FileHeader header;
    std::memcpy(&header, m_data, sizeof header);
    const std::vector<size_t> lengths = SectionLengths();
    TableFileCheck check = TableFileCheck::kOk;
    char library[kLibraryField];
    LibraryStamp(library);
    // Computed in 64 bits, so a huge section count cannot wrap round to a small end.
    const uint64_t directoryEnd = sizeof header + uint64_t{header.sectionCount} * sizeof(SectionEntry);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.sectionCount != kTableCount)
        check = TableFileCheck::kBadHeader;
    else if (std::memcmp(header.library, library, sizeof library) != 0)
        check = TableFileCheck::kOtherLibrary;
    else if (directoryEnd > m_size)
        check = TableFileCheck::kBadSection;
    for (size_t i = 0; check == TableFileCheck::kOk && i < kTableCount; ++i) {
        SectionEntry e;
        std::memcpy(&e, m_data + sizeof header + i * sizeof e, sizeof e);
        // The sum is 64-bit: an offset near 4 GiB plus a length would wrap in 32 bits and seem to
        // fit.
        if (e.length != lengths[i] || e.offset % kSectionAlign != 0 || e.offset < directoryEnd ||
            uint64_t{e.offset} + e.length > m_size)
            check = TableFileCheck::kBadSection;
        else
            m_tables[i] = m_data + e.offset;
    }
    // Runs over the whole file, so it comes after the cheaper checks.
    if (check == TableFileCheck::kOk && Checksum(m_data + sizeof header, m_size - sizeof header) != header.checksum)
        check = TableFileCheck::kBadChecksum;
    // Also clears the table pointers already set, so a failed Open leaves none into the unmapped
    // file.
    if (check != TableFileCheck::kOk) Close();
    return check;
}

TableFileCheck LoadTableFile(const std::string& path, CharsetTableSet* set) {
    MappedTableFile file;
    const TableFileCheck check = file.Open(path);
    // The set is untouched when the file is refused, so the caller can still build into it.
    if (check != TableFileCheck::kOk) return check;
    const std::vector<size_t> lengths = SectionLengths();
    size_t index = 0;
    ForEachTable(*set, [&](auto& table) {
        const size_t length = lengths[index];
        table.resize(length / sizeof table[0]);
        // Copied because the mapping ends with this function, when `file` is destroyed.
        std::memcpy(table.data(), file.Tables()[index++], length);
    });
    // The file does not store these lists, so what an earlier build left in them would not belong
    // to the loaded tables.
    for (DoubleByteTables& d : set->doubleByte) d.leftOut.clear();
    return TableFileCheck::kOk;
}

}  // namespace hux::tables
