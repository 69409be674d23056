// Every conversion of every character set over arbitrary text, with tables from iconv
// installed and destinations of every small size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "hux/Charset.h"
#include "text/CharsetInternal.h"
#include "tools/tables/CharsetTables.h"

namespace {

// Builds the conversion tables on the first input and installs them again on every one, since
// table settings can be changed by an input. The tables are static so that the raw pointers given
// to setTables stay valid between inputs.
void InstallTables() {
    static hux::tables::SjisTables sjis;
    static std::vector<uint8_t> jisRanges, ucsRanges;
    static hux::tables::DoubleByteTables doubleByte[3];
    static hux::tables::SingleByteTables single;
    static bool built = false;
    if (!built) {
        hux::tables::BuildSjisTables(&sjis);
        jisRanges = hux::tables::MakeSjisRangeTable(sjis.jisToUcs);
        ucsRanges = hux::tables::MakeSjisRangeTable(sjis.ucsToJis);
        // Relies on the three double-byte sets having consecutive ids from kCharsetGbk. Slot i
        // must hold the same set here and in the install loop below.
        for (int i = 0; i < 3; ++i) hux::tables::BuildDoubleByteTables(kCharsetGbk + i, &doubleByte[i]);
        hux::tables::BuildSingleByteTables("CP1252", &single);
        built = true;
    }
    CharsetOps ops;
    qorHuxGetCharsetOps(kCharsetShiftJis, &ops);
    ops.setTables(sjis.jisToUcs.data(), sjis.ucsToJis.data());
    for (int i = 0; i < 3; ++i) {
        qorHuxGetCharsetOps(kCharsetGbk + i, &ops);
        ops.setTables(doubleByte[i].toUcs.data(), doubleByte[i].fromUcs.data());
    }
    qorHuxGetCharsetOps(kCharsetSingleA, &ops);
    ops.setTables(single.toUcs.data(), single.fromUcs.data());
    qorHuxGetCharsetOps(kCharsetSingleB, &ops);
    // This set gets no table for the way back from Unicode, so a null one is covered too.
    ops.setTables(single.toUcs.data(), nullptr);
    qorHuxSjisSetRangeTables(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallTables();
    if (size == 0) return 0;
    // One byte steers the run: bit 1 picks the replacement and the top six bits the room. 0x2A,
    // for example, sets a replacement and gives 10 bytes of room.
    const uint8_t control = data[0];
    if (control & 1) qorHuxSjisSetRangeTables(nullptr, nullptr);  // exercised with the direct ones
    // The text as bytes and as units, each with its terminator and nothing after it.
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    // An odd last byte is dropped and the extra unit stays zero as the terminator: 5 text bytes
    // give 2 units and a zero, with 4 bytes copied.
    std::vector<char16_t> units((size - 1) / 2 + 1, 0);
    std::memcpy(units.data(), data + 1, (size - 1) / 2 * 2);
    const unsigned room = control >> 2;  // 0 to 63 bytes
    for (int type : {13, 14, 15, 16, 18, 19}) {
        CharsetOps ops;
        qorHuxGetCharsetOps(type, &ops);
        ops.setReplacement(control & 2 ? 0x3F : 0);
        // Sized to exactly the room, so a sanitizer sees a write one byte past it. Room 0 still
        // gets one byte, which keeps the pointer non-null.
        std::vector<char> bytes(room == 0 ? 1 : room);
        std::vector<char16_t> out(room / 2 + 1);
        ops.count(text.data());
        // Repeats the control byte in both halves of a two-byte code: 0x82 becomes 0x8282.
        ops.isValid(control * 0x101u);
        ops.fromUtf8(bytes.data(), room, text.data());
        ops.toUtf8(bytes.data(), room, text.data());
        ops.fromUtf16(bytes.data(), room, units.data());
        ops.toUtf16(out.data(), room, text.data());
        ops.setReplacement(0);
    }
    std::vector<char> bytes(room + 1);
    std::vector<char16_t> out(room / 2 + 1);
    qorHuxUtf8ToUtf16(out.data(), room, text.data());
    qorHuxUtf16ToUtf8(bytes.data(), room, units.data());
    qorHuxUtf8CountChars(text.data());
    qorHuxUtf16CountChars(units.data());
    // The count runs from -128 to 127, so negative ones are tried as well.
    qorHuxSjisCountCharsInBytes(text.data(), control - 128);
    std::vector<char16_t> wide(units.size());
    hux::charset::Utf16ToFullwidth(units.data(), wide.data(), static_cast<unsigned>(wide.size()));
    std::vector<uint8_t> pairs(data + 1, data + size);
    // After 5 bytes the first zero completes the third pair and the other two form the zero pair;
    // after 4, the first two form it and one is spare.
    pairs.insert(pairs.end(), {0, 0, 0});  // the source's zero pair, whatever its alignment
    qorHuxBytesToUtf16(pairs.data(), out.data(), static_cast<unsigned>(out.size()));
    qorHuxSjisTrimLead(text.data());
    return 0;
}
