/*
 * Gives the framework its character-set tables as pairs of pointers, taken from a mapped table
 * file or, if that does not open correctly, from tables built in memory and saved to the same
 * path. Both sources fill one pointer array, so the installation that follows is the same for
 * either.
 */
#include "CharsetSetup.h"

#include <cstdio>

#include "hux/Charset.h"
#include "tools/tables/CharsetFile.h"

namespace CharsetSetup {

bool Install(const std::string& tableFile) {
    // The framework keeps pointers to the tables for the whole run: the mapped file's, or the
    // built ones'.
    static hux::tables::MappedTableFile file;
    static hux::tables::CharsetTableSet built;
    hux::tables::TablePointers tables;
    const hux::tables::TableFileCheck check = file.Open(tableFile);
    if (check == hux::tables::TableFileCheck::kOk) {
        tables = file.Tables();
    } else {
        std::fprintf(stderr, "huxrun: %s %s; building the character-set tables from iconv\n", tableFile.c_str(),
                     check == hux::tables::TableFileCheck::kMissing      ? "is missing"
                     : check == hux::tables::TableFileCheck::kUnreadable ? "is not a regular file that reads"
                                                                         : "does not check");
        // A failed build returns before any table has been handed over.
        if (!hux::tables::BuildAllTables(&built)) return false;
        // The next start loads them again.
        hux::tables::WriteTableFile(tableFile, built);
        tables = hux::tables::PointersOf(built);
    }
    qorHuxSjisSetTables(static_cast<const uint16_t*>(tables[0]), static_cast<const uint16_t*>(tables[1]));
    CharsetOps ops;
    // Entries 0 and 1 went to Shift_JIS. The three sets here, with consecutive ids, take pairs
    // 2-3, 4-5 and 6-7.
    for (int i = 0; i < 3; ++i) {
        qorHuxGetCharsetOps(kCharsetGbk + i, &ops);
        ops.setTables(tables[2 + 2 * i], tables[3 + 2 * i]);
    }
    // The pairs continue at 8-9 and 10-11, so the array's order must match these ids.
    for (int i = 0; i < 2; ++i) {
        qorHuxGetCharsetOps(kCharsetSingleA + i, &ops);
        ops.setTables(tables[8 + 2 * i], tables[9 + 2 * i]);
    }
    return true;
}

}  // namespace CharsetSetup
