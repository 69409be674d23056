#include "CharsetSetup.h"

#include "hux/Charset.h"
#include "tools/tables/CharsetTables.h"

namespace CharsetSetup {

bool Install() {
    // The framework keeps pointers to these for the whole run.
    static hux::tables::SjisTables sjis;
    static hux::tables::DoubleByteTables doubleByte[3];
    static hux::tables::SingleByteTables singleA, singleB;
    if (!hux::tables::BuildSjisTables(&sjis)) return false;
    qorHuxSjisSetTables(sjis.jisToUcs.data(), sjis.ucsToJis.data());
    CharsetOps ops;
    for (int i = 0; i < 3; ++i) {
        if (!hux::tables::BuildDoubleByteTables(kCharsetGbk + i, &doubleByte[i])) return false;
        qorHuxGetCharsetOps(kCharsetGbk + i, &ops);
        ops.setTables(doubleByte[i].toUcs.data(), doubleByte[i].fromUcs.data());
    }
    if (!hux::tables::BuildSingleByteTables("CP1252", &singleA) || !hux::tables::BuildSingleByteTables("KOI8-R", &singleB))
        return false;
    qorHuxGetCharsetOps(kCharsetSingleA, &ops);
    ops.setTables(singleA.toUcs.data(), singleA.fromUcs.data());
    qorHuxGetCharsetOps(kCharsetSingleB, &ops);
    ops.setTables(singleB.toUcs.data(), singleB.fromUcs.data());
    return true;
}

}  // namespace CharsetSetup
