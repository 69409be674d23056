// Every character-set table the runner installs, and the file that keeps them between runs:
// huxsetup builds them from iconv once and writes the file; the runner loads it at start and
// builds them itself only when the file is missing or does not check.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/tables/CharsetTables.h"

namespace hux::tables {

struct CharsetTableSet {
    SjisTables sjis;
    DoubleByteTables doubleByte[3];  // GBK, UHC, Big5 (kCharsetGbk + index)
    SingleByteTables singleA;        // CP1252
    SingleByteTables singleB;        // KOI8-R
};

bool BuildAllTables(CharsetTableSet* set);

// Written to a temporary file beside `path`, then renamed over it.
bool WriteTableFile(const std::string& path, const CharsetTableSet& set);

// Why a file was not taken; the tables are left as they were unless the result is kOk.
enum class TableFileCheck {
    kOk,
    kMissing,
    kUnreadable,
    kBadHeader,      // not a table file, or another version of the layout
    kOtherLibrary,   // built from another C library release, whose iconv may map differently
    kBadSection,     // a table's place or length is not the one its set needs
    kBadChecksum,
};
TableFileCheck LoadTableFile(const std::string& path, CharsetTableSet* set);

// The tables in the file's order: Shift_JIS's two, then each double-byte set's two (to code
// points, from code points), then each single-byte set's two.
constexpr size_t kTableCount = 12;
using TablePointers = std::array<const void*, kTableCount>;
TablePointers PointersOf(const CharsetTableSet& set);

// The file mapped read-only and checked, for a reader that uses the tables where they lie (no
// copy, no fresh memory): the runner keeps it mapped for the whole run.
class MappedTableFile {
public:
    MappedTableFile() = default;
    ~MappedTableFile();
    MappedTableFile(const MappedTableFile&) = delete;
    MappedTableFile& operator=(const MappedTableFile&) = delete;

    TableFileCheck Open(const std::string& path);
    // Valid after an Open that answered kOk.
    const TablePointers& Tables() const { return m_tables; }

private:
    void Close();
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    TablePointers m_tables{};
};

}  // namespace hux::tables
