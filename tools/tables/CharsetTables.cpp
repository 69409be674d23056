// Mapping tables from glibc's iconv: each character of a set is converted on its own, so the
// tables hold exactly what iconv says, nothing copied in.
#include "tools/tables/CharsetTables.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "hux/Charset.h"

namespace hux::tables {
namespace {

// One iconv descriptor, closed on destruction.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open yields (iconv_t)-1, which must not reach iconv_close.
        if (Ok()) iconv_close(m_cd);
    }
    // A copy would hold the same descriptor and close it a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of input from a fresh state; false when iconv refuses any of it.
    bool Run(const void* input, size_t length, std::vector<uint8_t>* output) {
        // Puts the descriptor back in its initial state, so a conversion that failed halfway
        // cannot affect the next one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* in = const_cast<char*>(static_cast<const char*>(input));
        char* out = buffer;
        size_t inLeft = length;
        size_t outLeft = sizeof buffer;
        // iconv answers -1 for invalid or truncated input, and also when the output would outgrow
        // the 64-byte buffer; callers pass one character at a time, which needs only a few bytes.
        if (iconv(m_cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
        // Flushes what the converter still holds: it may keep back a character that could combine
        // with the next one, and without this call such a character would come out empty.
        if (iconv(m_cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return false;
        output->assign(buffer, out);
        return true;
    }

private:
    iconv_t m_cd;
};

// The single code point of the basic plane that bytes convert to, or 0.
uint32_t ToBmpCodePoint(Iconv& toUcs4, const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> out;
    // Four bytes are exactly one code point. A character that converts to a base plus a combining
    // mark gives eight and counts as unmapped.
    if (!toUcs4.Run(bytes, length, &out) || out.size() != 4) return 0;
    const uint32_t c = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    // Table entries are 16 bits wide, so code points above 0xFFFF are refused along with
    // surrogates. The 0 returned then is the tables' mark for "no mapping".
    return c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF) ? c : 0;
}

// Little-endian byte order, to match the "UCS-4LE" descriptors this is fed to.
std::vector<uint8_t> Ucs4(uint32_t c) {
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
            static_cast<uint8_t>(c >> 24)};
}

// The JIS code of an EUC-JISX0213 sequence of one character, or 0.
uint32_t JisFromEuc(const std::vector<uint8_t>& euc) {
    if (euc.size() == 1 && euc[0] < 0x80) return euc[0];
    if (euc.size() == 2 && euc[0] == 0x8E) return euc[1];  // half-width katakana
    // Clears the high bit of both bytes: A4 A2 becomes 0x2422.
    if (euc.size() == 2 && euc[0] >= 0xA1 && euc[1] >= 0xA1) return ((euc[0] - 0x80u) << 8) | (euc[1] - 0x80u);
    // Three-byte sequences belong to the second plane. Bit 15 keeps them apart from the two-byte
    // codes, which end at 0x7E7E: 8F A1 A1 becomes 0xA121, still inside a 65,536-entry table.
    if (euc.size() == 3 && euc[0] == 0x8F && euc[1] >= 0xA1 && euc[2] >= 0xA1)
        return 0x8000u | ((euc[1] - 0x80u) << 8) | (euc[2] - 0x80u);
    return 0;
}

struct Mapping {
    uint32_t from;
    uint32_t to;
};

// Maps first + k to value + k for k below count.
struct Range {
    uint32_t first;
    uint32_t value;
    uint32_t count;
};

// Runs where both sides step by one, at most 255 long (the count is a byte).
std::vector<Range> Ranges(const std::vector<Mapping>& sorted) {
    // Needs input ascending by `from`, as only the last range can grow. 100→200, 101→201, 103→203
    // give {100, 200, 2} and {103, 203, 1}; a run of 300 splits into 255 and 45.
    std::vector<Range> ranges;
    for (const Mapping& m : sorted) {
        if (!ranges.empty()) {
            Range& r = ranges.back();
            if (r.count < 255 && m.from == r.first + r.count && m.to == r.value + r.count) {
                ++r.count;
                continue;
            }
        }
        ranges.push_back({m.from, m.to, 1});
    }
    return ranges;
}

// Low byte first; bits above 16 are lost, so callers pass values up to 0xFFFF.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// Fits ranges to exactly `count` records: drops the ones covering the fewest characters (the
// order stays sorted) or pads with empty records at the top, which match nothing.
std::vector<uint8_t> FitRanges(std::vector<Range> ranges, unsigned count, bool fromUcs,
                               std::vector<LeftOutMapping>* leftOut) {
    if (ranges.size() > count) {
        // Sorts indices rather than the ranges, so the survivors keep their ascending order. With
        // counts 5, 1, 3, 1 and room for two, the order is 1, 3, 2, 0; ranges 1 and 3 go, and 5
        // and 3 stay. The stable sort makes ties fall on the lower range first.
        std::vector<size_t> order(ranges.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return ranges[a].count < ranges[b].count; });
        std::vector<bool> drop(ranges.size(), false);
        for (size_t i = 0; i < ranges.size() - count; ++i) drop[order[i]] = true;
        std::vector<Range> kept;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (!drop[i]) {
                kept.push_back(ranges[i]);
                continue;
            }
            // A dropped range is reported one character at a time, so leftOut reads the same
            // whichever record form was cut.
            for (uint32_t k = 0; k < ranges[i].count; ++k)
                leftOut->push_back({fromUcs, ranges[i].first + k, ranges[i].value + k});
        }
        ranges.swap(kept);
    }
    std::vector<uint8_t> out;
    for (const Range& r : ranges) {
        Put16(&out, r.first);
        Put16(&out, r.value);
        out.push_back(static_cast<uint8_t>(r.count));
    }
    // A count of 0 covers nothing, and a first code of 0xFFFF keeps the records ascending. The
    // result is always 5 * count bytes.
    for (size_t i = ranges.size(); i < count; ++i) {
        Put16(&out, 0xFFFF);
        Put16(&out, 0);
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> FitPairs(const std::vector<Mapping>& pairs, unsigned count, bool fromUcs,
                              std::vector<LeftOutMapping>* leftOut) {
    std::vector<uint8_t> out;
    // Each pair covers a single character, so there is no cheapest one to drop: those past
    // `count`, the highest codes, go to leftOut. The result is always 4 * count bytes.
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i >= count) {
            leftOut->push_back({fromUcs, pairs[i].from, pairs[i].to});
            continue;
        }
        Put16(&out, pairs[i].from);
        Put16(&out, pairs[i].to);
    }
    for (size_t i = pairs.size(); i < count; ++i) {
        Put16(&out, 0xFFFF);  // no set takes 0xFF as a trail byte
        Put16(&out, 0);
    }
    return out;
}

struct DoubleByteShape {
    uint32_t leadFirst;
    bool (*trail)(uint32_t);
    unsigned toUcsCount;
    unsigned fromUcsCount;
    // Picks pair records instead of ranges for the multibyte to code point table only; the other
    // direction uses ranges for every set.
    bool pairs;
};

bool GbkTrail(uint32_t t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE); }
bool UhcTrail(uint32_t t) { return (t >= 0x41 && t <= 0x5A) || (t >= 0x61 && t <= 0x7A) || (t >= 0x81 && t <= 0xFE); }
bool Big5Trail(uint32_t t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

}  // namespace

const char* DoubleByteIconvName(int type) {
    switch (type) {
        case kCharsetGbk: return "GBK";
        case kCharsetUhc: return "CP949";
        case kCharsetBig5: return "BIG5";
        default: return nullptr;
    }
}

// Walks every Shift_JIS code through two converters, one giving the code point and the other the
// EUC form from which the JIS index is derived. The second pass goes from code points back to JIS
// and consults jisToUcs, so the first pass must be complete by then.
bool BuildSjisTables(SjisTables* tables) {
    Iconv toUcs4("UCS-4LE", "SHIFT_JISX0213");
    Iconv toEuc("EUC-JISX0213", "SHIFT_JISX0213");
    Iconv ucs4ToEuc("EUC-JISX0213", "UCS-4LE");
    if (!toUcs4.Ok() || !toEuc.Ok() || !ucs4ToEuc.Ok()) return false;
    // 0 marks an entry without a mapping.
    tables->jisToUcs.assign(kSjisDirectTableEntries, 0);
    tables->ucsToJis.assign(kSjisDirectTableEntries, 0);
    for (uint32_t b = 1; b < 0x80; ++b) tables->jisToUcs[b] = tables->ucsToJis[b] = static_cast<uint16_t>(b);
    std::vector<uint8_t> euc;
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
        // Leads 0xA0 to 0xDF are single bytes, not the start of a pair. Half-width katakana are
        // indexed by the byte itself, the same index JisFromEuc gives for 8E sequences; 0xA0 stays
        // unmapped.
        if (lead >= 0xA0 && lead <= 0xDF) {
            const uint8_t byte = static_cast<uint8_t>(lead);
            if (lead >= 0xA1) tables->jisToUcs[lead] = static_cast<uint16_t>(ToBmpCodePoint(toUcs4, &byte, 1));
            continue;
        }
        for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const uint8_t bytes[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
            // For example 82 A0 converts to U+3042 and to EUC A4 A2, so jisToUcs[0x2422] becomes
            // 0x3042.
            const uint32_t c = ToBmpCodePoint(toUcs4, bytes, 2);
            if (c == 0 || !toEuc.Run(bytes, 2, &euc)) continue;
            const uint32_t jis = JisFromEuc(euc);
            if (jis != 0) tables->jisToUcs[jis] = static_cast<uint16_t>(c);
        }
    }
    for (uint32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::vector<uint8_t> in = Ucs4(c);
        if (!ucs4ToEuc.Run(in.data(), in.size(), &euc)) continue;
        const uint32_t jis = JisFromEuc(euc);
        // ASCII stays itself: iconv's yen and overline map onto 0x5C and 0x7E.
        if (jis >= 0x80 && tables->jisToUcs[jis] != 0) tables->ucsToJis[c] = static_cast<uint16_t>(jis);
    }
    return true;
}

// Layout, in 16-bit little-endian values: four zero bytes and the range count, then first, last
// and value index per range, then the values. Non-zero entries at 5, 6 and 9 give records (5, 6,
// 0) and (9, 9, 2) followed by three values; key k is found at index + k - first.
std::vector<uint8_t> MakeSjisRangeTable(const std::vector<uint16_t>& direct) {
    struct SjisRange {
        uint32_t first;
        uint32_t last;
    };
    std::vector<SjisRange> ranges;
    std::vector<uint16_t> values;
    for (uint32_t k = 0; k < direct.size(); ++k) {
        if (direct[k] == 0) continue;
        if (!ranges.empty() && ranges.back().last + 1 == k) {
            ranges.back().last = k;
        } else {
            ranges.push_back({k, k});
        }
    }
    std::vector<uint8_t> out(6, 0);
    out[4] = static_cast<uint8_t>(ranges.size());
    out[5] = static_cast<uint8_t>(ranges.size() >> 8);
    uint32_t index = 0;
    for (const SjisRange& r : ranges) {
        Put16(&out, r.first);
        Put16(&out, r.last);
        Put16(&out, index);
        index += r.last - r.first + 1;
    }
    // Same order as the records, since their indices count values from the first range on.
    for (const SjisRange& r : ranges)
        for (uint32_t k = r.first; k <= r.last; ++k) Put16(&out, direct[k]);
    return out;
}

bool BuildDoubleByteTables(int type, DoubleByteTables* tables) {
    DoubleByteShape shape;
    switch (type) {
        case kCharsetGbk: shape = {0x81, GbkTrail, kCharsetGbkToUcsRecords, kCharsetGbkFromUcsRecords, false}; break;
        case kCharsetUhc: shape = {0x81, UhcTrail, kCharsetUhcToUcsRecords, kCharsetUhcFromUcsRecords, false}; break;
        case kCharsetBig5:
            shape = {0xA1, Big5Trail, kCharsetBig5ToUcsRecords, kCharsetBig5FromUcsRecords, true};
            break;
        default: return false;
    }
    // Never null here: the switch above has already returned for other types.
    const char* name = DoubleByteIconvName(type);
    Iconv toUcs4("UCS-4LE", name);
    Iconv fromUcs4(name, "UCS-4LE");
    if (!toUcs4.Ok() || !fromUcs4.Ok()) return false;
    std::vector<Mapping> toUcs;
    // Lead outside and trail inside yields ascending codes, which Ranges relies on.
    for (uint32_t lead = shape.leadFirst; lead <= 0xFE; ++lead) {
        for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
            if (!shape.trail(trail)) continue;
            const uint8_t bytes[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
            const uint32_t c = ToBmpCodePoint(toUcs4, bytes, 2);
            // Drops unmapped codes, which come back as 0, and anything landing in ASCII.
            if (c >= 0x80) toUcs.push_back({(lead << 8) | trail, c});
        }
    }
    std::vector<Mapping> fromUcs;
    std::vector<uint8_t> out;
    for (uint32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::vector<uint8_t> in = Ucs4(c);
        // Single-byte results are left out; the records hold two-byte codes, lead in the high
        // byte.
        if (fromUcs4.Run(in.data(), in.size(), &out) && out.size() == 2) fromUcs.push_back({c, static_cast<uint32_t>((out[0] << 8) | out[1])});
    }
    // Both fits below append to leftOut, so a reused table set must start empty.
    tables->leftOut.clear();
    tables->toUcs = shape.pairs ? FitPairs(toUcs, shape.toUcsCount, false, &tables->leftOut)
                                : FitRanges(Ranges(toUcs), shape.toUcsCount, false, &tables->leftOut);
    tables->fromUcs = FitRanges(Ranges(fromUcs), shape.fromUcsCount, true, &tables->leftOut);
    return true;
}

// toUcs is indexed by byte - 0x80 and fromUcs by code point - 0x80. In CP1252 byte 0x80 is U+20AC,
// so toUcs[0] is 0x20AC and fromUcs[0x202C] is 0x80.
bool BuildSingleByteTables(const char* iconvName, SingleByteTables* tables) {
    Iconv toUcs4("UCS-4LE", iconvName);
    if (!toUcs4.Ok()) return false;
    tables->toUcs.assign(kCharsetByteToUcsEntries, 0);
    tables->fromUcs.assign(kCharsetUcsToByteEntries, 0);
    for (uint32_t i = 0; i < kCharsetByteToUcsEntries; ++i) {
        const uint8_t byte = static_cast<uint8_t>(0x80 + i);
        const uint32_t c = ToBmpCodePoint(toUcs4, &byte, 1);
        tables->toUcs[i] = static_cast<uint16_t>(c);
        // If two bytes share a code point, the lower one wins. 0 can mean "no byte" because stored
        // bytes start at 0x80.
        if (c >= 0x80 && tables->fromUcs[c - 0x80] == 0) tables->fromUcs[c - 0x80] = byte;
    }
    return true;
}

}  // namespace hux::tables
