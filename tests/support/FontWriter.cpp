/*
 * Serialises a Font into one byte buffer, laid out by format version. Write sorts the glyphs,
 * gathers shared metric pairs and shadow owners, and builds the glyph records before the header,
 * because the counts and bit widths stored there depend on them. Pixels pass through Ordered,
 * EncodeRuns and NibblesToBytes into a record, while BitWriter packs the map and pointer tables.
 * The sections then follow the header in a fixed order, glyph data last.
 */
#include "support/FontWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace fontwriter {
namespace {

constexpr uint32_t kHeadSize = 12;

// Little-endian bit packing, lowest bit first.
class BitWriter {
public:
    // Bits of value above width are dropped, and the buffer grows when the next bit falls past its
    // end. Put(5, 3) then Put(1, 8) gives 0x0D, 0x00: 5 fills bits 0 to 2 and the 1 lands on bit
    // 3.
    void Put(uint64_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i, ++m_bit) {
            if (m_bit / 8 >= m_bytes.size()) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes[m_bit / 8] |= static_cast<uint8_t>(1u << (m_bit % 8));
        }
    }
    // Call it last: m_bit is not reset, so the writer cannot start over.
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_bit = 0;
};

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

// Narrowest width from 1 to 32 that holds maxValue: 0 gives 1, 3 gives 2 and 4 gives 3.
uint32_t BitsFor(uint64_t maxValue) {
    uint32_t bits = 1;
    while (bits < 32 && (maxValue >> bits) != 0) ++bits;
    return bits;
}

void PadTo(std::vector<uint8_t>& bytes, uint32_t alignment) {
    while (alignment > 1 && bytes.size() % alignment != 0) bytes.push_back(0);
}

// EncodeRuns sees only a flat sequence, so a kColumns bitmap is transposed first: 2 x 2 pixels 1,
// 2, 3, 4 come out as 1, 3, 2, 4.
std::vector<uint8_t> Ordered(const Bitmap& b) {
    if (b.kind != kColumns) return b.pixels;
    std::vector<uint8_t> out;
    for (uint32_t x = 0; x < b.width; ++x)
        for (uint32_t y = 0; y < b.height; ++y) out.push_back(b.pixels[y * b.width + x]);
    return out;
}

// Packs the 44 bits common to glyph and shadow headers: size from bit 0, width 14, height 21, left
// 28, top 35, kind 42. Masking keeps the two's complement of signed offsets, so a left of -1 is
// stored as 127. A size of 16384 or more does not fit its field and throws.
uint64_t HeaderBits(const Bitmap& b, uint32_t recordSize, uint32_t kind) {
    if (recordSize >= (1u << 14)) throw std::runtime_error("glyph record too large");
    return uint64_t{recordSize} | (uint64_t{b.width & 0x7F} << 14) | (uint64_t{b.height & 0x7F} << 21) |
           (uint64_t(b.left & 0x7F) << 28) | (uint64_t(b.top & 0x7F) << 35) | (uint64_t{kind & 3} << 42);
}

// The first nibble of a pair takes the low half: 1, 5, 15 become 0x51, 0x0F. Nibbles must not
// exceed 15, or one in a low half spills into its neighbour.
std::vector<uint8_t> NibblesToBytes(const std::vector<uint8_t>& nibbles) {
    std::vector<uint8_t> bytes((nibbles.size() + 1) / 2, 0);
    for (size_t i = 0; i < nibbles.size(); ++i) bytes[i / 2] |= static_cast<uint8_t>(nibbles[i] << ((i & 1) * 4));
    return bytes;
}

// A shadow has no metrics, flags or shadow index, so a 6-byte header is enough; the size counts
// those 6 bytes too.
std::vector<uint8_t> ShadowRecord(const Bitmap& b) {
    const std::vector<uint8_t> body = NibblesToBytes(EncodeRuns(Ordered(b)));
    std::vector<uint8_t> out(6, 0);
    const uint64_t bits = HeaderBits(b, static_cast<uint32_t>(6 + body.size()), b.kind);
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// A count nibble of 1 to 7 means a repeat of 2 to 8 and is followed by one value; 8 to 15 means
// that 16 minus the nibble literal values follow. So 5, 5, 5, 1, 2 becomes 2, 5, 14, 1, 2, and ten
// equal pixels split into repeats of 8 and 2.
std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> nibbles;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 8 && pixels[i + run] == pixels[i]) ++run;
        if (run >= 2) {
            nibbles.push_back(static_cast<uint8_t>(run - 1));
            nibbles.push_back(pixels[i]);
            i += run;
            continue;
        }
        // A literal run up to where a repeat of three or more begins.
        size_t n = 1;
        // A pair does not end the literal, since a repeat code for two pixels takes two nibbles as
        // well.
        while (i + n < pixels.size() && n < 8) {
            const size_t j = i + n;
            if (j + 2 < pixels.size() && pixels[j] == pixels[j + 1] && pixels[j] == pixels[j + 2]) break;
            ++n;
        }
        nibbles.push_back(static_cast<uint8_t>(16 - n));
        for (size_t k = 0; k < n; ++k) nibbles.push_back(pixels[i + k]);
        i += n;
    }
    return nibbles;
}

std::vector<uint8_t> Write(const Font& font) {
    const bool v1 = font.version == 1;
    const bool v3 = font.version == 3;
    const uint32_t headerEnd = v3 ? 412 : 392;
    const uint32_t glyphHeaderSize = v1 ? 6 : 8;

    std::vector<Glyph> glyphs = font.glyphs;
    // Code order makes front and back the lowest and highest code. If two glyphs share a code,
    // both records are written but the map finds only the later one.
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.code < b.code; });
    uint32_t first = font.firstCode;
    uint32_t last = font.lastCode;
    if (first == 0 && last == 0 && !glyphs.empty()) {
        first = glyphs.front().code;
        last = glyphs.back().code;
    }

    // Metric pairs used by two glyphs or more go into the four tables (255 entries at most).
    std::vector<std::pair<int32_t, int32_t>> tables[4];
    // Stays empty when metricTables is off, so the lookups below miss and the metrics go into the
    // records.
    std::map<std::pair<int32_t, int32_t>, uint32_t> index[4];
    if (font.metricTables) {
        for (int t = 0; t < 4; ++t) {
            std::map<std::pair<int32_t, int32_t>, int> uses;
            for (const Glyph& g : glyphs) ++uses[{g.metrics[t][0], g.metrics[t][1]}];
            for (const auto& [pair, n] : uses) {
                // The cap lets the table size fit its single header byte; pairs beyond it stay in
                // the records.
                if (n < 2 || tables[t].size() >= 255) continue;
                index[t][pair] = static_cast<uint32_t>(tables[t].size());
                tables[t].push_back(pair);
            }
        }
    }

    // Shadow map: one entry per glyph owning a shadow, holding its code.
    std::vector<uint32_t> shadowMap;
    // Filled before the records are built, because a glyph may share the shadow of one with a
    // higher code.
    std::map<uint32_t, uint32_t> shadowIndexOf;
    if (!v1)
        for (const Glyph& g : glyphs)
            if (g.ownShadow) {
                shadowIndexOf[g.code] = static_cast<uint32_t>(shadowMap.size());
                shadowMap.push_back(g.code);
            }

    // Glyph records, each aligned to the pointer unit.
    std::vector<uint8_t> data;
    std::vector<uint32_t> pointers;
    std::map<uint32_t, uint32_t> glyphIndexOf;
    for (const Glyph& g : glyphs) {
        while (data.size() % font.pointerUnit != 0) data.push_back(0);
        glyphIndexOf[g.code] = static_cast<uint32_t>(pointers.size());
        // The padding above makes this division exact: with a unit of 2, a record ending at byte
        // 13 puts the next at 14, pointer 7. pointerUnit must not be 0.
        pointers.push_back(static_cast<uint32_t>(data.size() / font.pointerUnit));
        BitWriter body;
        uint32_t flags = 0;
        for (int t = 0; t < 4; ++t) {
            const auto found = index[t].find({g.metrics[t][0], g.metrics[t][1]});
            if (found != index[t].end()) {
                // Bit t marks metric pair t as an 8-bit table index instead of two 32-bit values.
                flags |= 1u << t;
                body.Put(found->second, 8);
            } else {
                body.Put(static_cast<uint32_t>(g.metrics[t][0]), 32);
                body.Put(static_cast<uint32_t>(g.metrics[t][1]), 32);
            }
        }
        const uint32_t kind = g.components.empty() ? g.bitmap.kind : kComposite;
        for (uint16_t code : g.components) body.Put(code, 16);
        // The fields put so far are 8, 16 or 32 bits wide, so the body ends on a byte boundary and
        // the runs can follow directly.
        std::vector<uint8_t> bytes = body.Take();
        if (kind != kComposite) {
            const std::vector<uint8_t> runs = NibblesToBytes(EncodeRuns(Ordered(g.bitmap)));
            bytes.insert(bytes.end(), runs.begin(), runs.end());
        }
        // The size leaves out an own shadow record, which begins right where this size ends.
        uint64_t header = HeaderBits(g.bitmap, static_cast<uint32_t>(glyphHeaderSize + bytes.size()), kind) |
                          (uint64_t{flags} << 44);
        if (!v1) {
            // The lookup with at() throws when the named glyph owns no shadow. The stored index
            // keeps 9 bits, 0 to 511.
            uint32_t shadowIndex = 0;
            if (g.ownShadow) shadowIndex = shadowIndexOf[g.code];
            else if (g.sharesShadowOf != 0) shadowIndex = shadowIndexOf.at(g.sharesShadowOf);
            header |= (uint64_t{g.shadowFlags[0] & 3u} << 48) | (uint64_t{g.shadowFlags[1] & 3u} << 50) |
                      (uint64_t{g.shadowFlags[2] & 7u} << 52) | (uint64_t{shadowIndex & 0x1FF} << 55);
        }
        for (uint32_t i = 0; i < glyphHeaderSize; ++i) data.push_back(static_cast<uint8_t>(header >> (8 * i)));
        data.insert(data.end(), bytes.begin(), bytes.end());
        if (!v1 && g.ownShadow) {
            const std::vector<uint8_t> shadow = ShadowRecord(g.shadow);
            data.insert(data.end(), shadow.begin(), shadow.end());
        }
    }

    // Character map over the map slots: the glyph index, all ones when missing.
    std::vector<uint32_t> slots;
    // Present ranges are laid end to end, so a slot number is a position, not a code: ranges of 3
    // and 2 codes fill slots 0 to 2 and 3 to 4.
    if (v3 && !font.presentRanges.empty()) {
        for (const Range& r : font.presentRanges)
            for (uint32_t k = 0; k < r.count; ++k) slots.push_back(r.first + k);
    } else {
        for (uint32_t c = first; c <= last && !glyphs.empty(); ++c) slots.push_back(c);
    }
    const uint32_t glyphCount = static_cast<uint32_t>(pointers.size());
    // Glyph indices stop at glyphCount - 1, which leaves the all-ones value free: 3 glyphs take 2
    // bits, indices 0 to 2, and 3 marks a missing code.
    const uint32_t mapBits = BitsFor(glyphCount);  // glyphCount itself never all ones
    const uint32_t missing = static_cast<uint32_t>((uint64_t{1} << mapBits) - 1);
    BitWriter map;
    for (uint32_t c : slots) {
        const auto found = glyphIndexOf.find(c);
        map.Put(found != glyphIndexOf.end() ? found->second : missing, mapBits);
    }
    uint32_t maxPointer = 0;
    for (uint32_t p : pointers) maxPointer = std::max(maxPointer, p);
    // One width, set by the largest pointer, puts entry n at bit n x pointerBits.
    const uint32_t pointerBits = BitsFor(maxPointer);
    BitWriter pointerTable;
    for (uint32_t p : pointers) pointerTable.Put(p, pointerBits);

    uint32_t shadowBits = 0;
    for (uint32_t c : shadowMap) shadowBits = std::max(shadowBits, BitsFor(c));
    BitWriter shadowTable;
    for (uint32_t c : shadowMap) shadowTable.Put(c, shadowBits);

    std::vector<uint8_t> out(headerEnd, 0);
    std::memcpy(out.data(), "testfont", 8);
    Put16(out, 8, font.version);
    Put32(out, 16, static_cast<uint32_t>(slots.size()));
    Put32(out, 20, glyphCount);
    Put32(out, 24, mapBits);
    Put32(out, 28, pointerBits);
    out[32] = font.alignment;
    out[33] = font.alignment;
    out[34] = font.depth;
    Put32(out, 36, font.hSize);
    Put32(out, 40, font.vSize);
    Put32(out, 44, font.hResolution);
    Put32(out, 48, font.vResolution);
    Put16(out, 182, first);
    Put16(out, 184, last);
    // Metrics 2 to 9 come first, at 212 to 243; 0 and 1 follow them.
    for (int i = 0; i < 8; ++i) Put32(out, 212 + 4 * i, static_cast<uint32_t>(font.metrics[2 + i]));
    Put32(out, 244, static_cast<uint32_t>(font.metrics[0]));
    Put32(out, 248, static_cast<uint32_t>(font.metrics[1]));
    Put16(out, 252, static_cast<uint16_t>(font.maxBitmapWidth));
    Put16(out, 254, font.maxBitmapHeight);
    Put16(out, 256, font.pointerUnit);
    for (int t = 0; t < 4; ++t) out[258 + t] = static_cast<uint8_t>(tables[t].size());
    Put32(out, 364, static_cast<uint32_t>(shadowMap.size()));
    Put32(out, 368, shadowBits);
    out[372] = font.alignment;
    Put32(out, 376, 32);
    Put32(out, 380, 32);
    Put32(out, 384, font.shadowXExtent);
    Put32(out, 388, font.shadowYExtent);
    if (v3) {
        Put32(out, 392, 16);
        Put16(out, 396, static_cast<uint32_t>(font.presentRanges.size()));
        out[398] = font.alignment;
        Put32(out, 400, 16);
        Put16(out, 404, static_cast<uint32_t>(font.excludedRanges.size()));
        out[406] = font.alignment;
        Put16(out, 408, font.componentCount);
    }
    for (int t = 0; t < 4; ++t)
        for (const auto& [a, b] : tables[t]) {
            const size_t at = out.size();
            out.resize(at + 8);
            Put32(out, at, static_cast<uint32_t>(a));
            Put32(out, at + 4, static_cast<uint32_t>(b));
        }
    // Takes its bytes by value because it pads them to the alignment before appending.
    auto section = [&](std::vector<uint8_t> bytes) {
        PadTo(bytes, font.alignment);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // The header stores no section offsets, so a reader has to add up the padded lengths in
    // exactly this order.
    if (!v1) section(shadowTable.Take());
    if (v3) {
        for (const auto* ranges : {&font.presentRanges, &font.excludedRanges}) {
            std::vector<uint8_t> bytes(ranges->size() * 4);
            for (size_t i = 0; i < ranges->size(); ++i) {
                Put16(bytes, 4 * i, (*ranges)[i].first);
                Put16(bytes, 4 * i + 2, (*ranges)[i].count);
            }
            section(std::move(bytes));
        }
    }
    section(map.Take());
    section(pointerTable.Take());
    // Glyph pointers count from here, not from the start of the file.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace fontwriter
