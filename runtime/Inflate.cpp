// zlib-format decoding (RFC 1950 around RFC 1951 deflate). The destination is also the window:
// copies refer back into it only. Everything lives on the caller's stack.
#include "runtime/Inflate.h"

#include <cstring>

#include "hux/DebugPrint.h"

namespace {

constexpr int kNoRoom = kDecompressErrorNoRoom;
constexpr int kMalformed = kDecompressErrorMalformed;
constexpr int kUnsupported = kDecompressErrorUnsupported;

// A decoder can never report more than this many bytes in its int result.
constexpr uint32_t kMaxOutput = 0x7FFFFFFF;

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kPrecodeSymbols = 19;
constexpr unsigned kMaxLitLenCodes = 286;  // 286 and 287 only fill the fixed code
constexpr unsigned kMaxDistCodes = 30;
constexpr unsigned kEndOfBlock = 256;

// Primary table widths; longer codes go through a sub-table. The table sizes are the most that
// any valid code of that many symbols and these widths needs (computed as zlib's "enough" does).
constexpr unsigned kLitLenTableBits = 11;
constexpr unsigned kDistTableBits = 8;
constexpr unsigned kPrecodeTableBits = 7;
constexpr unsigned kLitLenTableSize = 2342;
constexpr unsigned kDistTableSize = 402;
constexpr unsigned kPrecodeTableSize = 1u << kPrecodeTableBits;

// A table entry: bits 0-5 the bits to consume at this level, the code's own and the extra bits
// that follow it; bits 8-13 the code's own bits at this level; bits 6, 7, 14 and 15 the kind;
// bits 16-31 the value (literal, length or distance base, precode symbol, or sub-table start). A
// sub-table pointer consumes the primary table's bits and keeps the sub-table's width in bits
// 8-13. Lengths and distances carry no kind bit, so a length or a distance is one lookup and
// one shift. The bit counts sit where a 64-bit shift reads its count.
constexpr uint32_t kEntryLiteral = 1u << 6;
constexpr uint32_t kEntrySubtable = 1u << 7;
constexpr uint32_t kEntryEnd = 1u << 14;
constexpr uint32_t kEntryInvalid = 1u << 15;

// A symbol's entry before its code is known: the extra bits alone in bits 0-5.
constexpr uint32_t Entry(uint32_t value, uint32_t extraBits, uint32_t kind) {
    return (value << 16) | extraBits | kind;
}
constexpr unsigned EntryTotalBits(uint32_t entry) { return entry & 63; }
constexpr unsigned EntryCodeBits(uint32_t entry) { return (entry >> 8) & 63; }
constexpr uint32_t EntryValue(uint32_t entry) { return entry >> 16; }
// Adds a code of `length` bits at this level to a symbol's entry.
constexpr uint32_t WithCode(uint32_t symbolEntry, unsigned length) { return symbolEntry + length + (length << 8); }

struct SymbolTables {
    uint32_t litLen[kLitLenSymbols];
    uint32_t dist[kDistSymbols];
    uint32_t precode[kPrecodeSymbols];
};

constexpr SymbolTables MakeSymbolTables() {
    constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    SymbolTables t{};
    for (unsigned s = 0; s < 256; ++s) t.litLen[s] = Entry(s, 0, kEntryLiteral);
    t.litLen[kEndOfBlock] = Entry(0, 0, kEntryEnd);
    for (unsigned s = 257; s < 286; ++s) t.litLen[s] = Entry(kLengthBase[s - 257], kLengthExtra[s - 257], 0);
    t.litLen[286] = t.litLen[287] = Entry(0, 0, kEntryInvalid);
    for (unsigned s = 0; s < 30; ++s) t.dist[s] = Entry(kDistBase[s], kDistExtra[s], 0);
    t.dist[30] = t.dist[31] = Entry(0, 0, kEntryInvalid);
    for (unsigned s = 0; s < kPrecodeSymbols; ++s) t.precode[s] = Entry(s, 0, 0);
    return t;
}
constexpr SymbolTables kSymbols = MakeSymbolTables();

constexpr uint8_t kPrecodeOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned ReverseBits(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

enum class Incomplete { Refuse, AllowSingleCode };

// Builds a decode table for canonical codes of the given lengths. Over-subscribed codes are
// refused; an incomplete code only when it is the single one-bit code (or empty) that deflate
// encoders write when one symbol, or none, is used. Unused entries decode as invalid.
bool BuildTable(uint32_t* table, unsigned tableBits, unsigned tableSize, const uint8_t* lengths,
                unsigned symbolCount, const uint32_t* symbolEntries, Incomplete incomplete) {
    uint16_t lengthCount[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < symbolCount; ++s) ++lengthCount[lengths[s]];
    lengthCount[0] = 0;

    int left = 1;
    unsigned maxLength = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        left = left * 2 - lengthCount[len];
        if (left < 0) return false;
        if (lengthCount[len] != 0) maxLength = len;
    }
    if (left > 0) {
        if (incomplete == Incomplete::Refuse || maxLength > 1) return false;
        for (unsigned i = 0; i < (1u << tableBits); ++i) table[i] = kEntryInvalid;
    }

    uint16_t firstOfLength[kMaxCodeLength + 2] = {};
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) firstOfLength[len + 1] = firstOfLength[len] + lengthCount[len];
    uint16_t sorted[kLitLenSymbols];
    uint16_t fill[kMaxCodeLength + 1];
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) fill[len] = firstOfLength[len];
    for (unsigned s = 0; s < symbolCount; ++s) {
        if (lengths[s] != 0) sorted[fill[lengths[s]]++] = static_cast<uint16_t>(s);
    }

    const unsigned primarySize = 1u << tableBits;
    const unsigned primaryMask = primarySize - 1;
    unsigned nextFree = primarySize;
    unsigned subPrefix = ~0u, subStart = 0, subBits = 0;
    uint16_t remaining[kMaxCodeLength + 1];
    std::memcpy(remaining, lengthCount, sizeof remaining);

    unsigned code = 0;
    for (unsigned len = 1; len <= maxLength; ++len, code <<= 1) {
        for (unsigned i = firstOfLength[len]; i < firstOfLength[len + 1]; ++i, ++code) {
            const unsigned symbol = sorted[i];
            const uint32_t decoded = symbolEntries[symbol];
            const unsigned reversed = ReverseBits(code, len);
            if (len <= tableBits) {
                for (unsigned at = reversed; at < primarySize; at += 1u << len) table[at] = WithCode(decoded, len);
            } else {
                const unsigned prefix = reversed & primaryMask;
                if (prefix != subPrefix) {
                    // The sub-table is as wide as the codes sharing this prefix need.
                    subBits = len - tableBits;
                    int room = 1 << subBits;
                    while (subBits + tableBits < maxLength) {
                        room -= remaining[subBits + tableBits];
                        if (room <= 0) break;
                        ++subBits;
                        room <<= 1;
                    }
                    if (nextFree + (1u << subBits) > tableSize) return false;
                    subPrefix = prefix;
                    subStart = nextFree;
                    nextFree += 1u << subBits;
                    table[prefix] = (subStart << 16) | (subBits << 8) | tableBits | kEntrySubtable;
                }
                const unsigned subLength = len - tableBits;
                for (unsigned at = reversed >> tableBits; at < (1u << subBits); at += 1u << subLength) {
                    table[subStart + at] = WithCode(decoded, subLength);
                }
            }
            --remaining[len];
        }
    }
    return true;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads assume a little-endian host");

uint64_t LoadLittle64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bits are taken least significant first. A bounded reader knows where the source ends: it
// loads whole words while at least eight bytes remain and single bytes after that. An unbounded
// reader takes single bytes only when a code needs them, so it never reads past the stream.
template <bool kBounded>
class BitReader {
public:
    BitReader(const uint8_t* in, const uint8_t* end) : m_in(in), m_end(end) {}

    // Tops the buffer up to at least 56 bits when whole words can be loaded.
    void Refill() {
        if constexpr (kBounded) {
            if (m_end - m_in >= 8) {
                m_bits |= LoadLittle64(m_in) << m_count;
                m_in += (63 - m_count) >> 3;
                m_count |= 56;
            }
        }
    }

    bool PullByte() {
        if constexpr (kBounded) {
            if (m_in == m_end) return false;
        }
        m_bits |= static_cast<uint64_t>(*m_in++) << m_count;
        m_count += 8;
        return true;
    }

    bool Need(unsigned count) {
        while (m_count < count) {
            if (!PullByte()) return false;
        }
        return true;
    }

    uint32_t Peek(unsigned count) const { return static_cast<uint32_t>(m_bits & ((uint64_t{1} << count) - 1)); }
    void Drop(unsigned count) {
        m_bits >>= count;
        m_count -= count;
    }
    uint32_t Take(unsigned count) {
        uint32_t v = Peek(count);
        Drop(count);
        return v;
    }

    // Decodes one symbol with its extra bits, whose value goes to `extra`; an invalid entry when
    // the code is invalid or the source ran out.
    uint32_t Decode(const uint32_t* table, unsigned tableBits, uint32_t& extra) {
        for (;;) {
            uint32_t entry = table[Peek(tableBits)];
            unsigned skip = 0;
            if (entry & kEntrySubtable) {
                const unsigned subBits = EntryCodeBits(entry);
                entry = table[EntryValue(entry) + static_cast<uint32_t>((m_bits >> tableBits) & ((1u << subBits) - 1))];
                skip = tableBits;
            }
            if (skip + EntryTotalBits(entry) <= m_count) {
                Drop(skip);
                extra = Take(EntryTotalBits(entry)) >> EntryCodeBits(entry);
                return entry;
            }
            if (!PullByte()) return kEntryInvalid;
        }
    }

    // The fast loop works on its own copies, which stay in registers while it writes bytes.
    struct State {
        const uint8_t* in;
        uint64_t bits;
        unsigned count;
    };
    State Save() const { return {m_in, m_bits, m_count}; }
    void Restore(const State& state) {
        m_in = state.in;
        m_bits = state.bits;
        m_count = state.count;
    }
    const uint8_t* End() const { return m_end; }

    // The first byte not yet consumed, once the partial byte is dropped.
    const uint8_t* AlignToByte() {
        Drop(m_count & 7);
        const uint8_t* at = m_in - (m_count >> 3);
        m_in = at;
        m_bits = 0;
        m_count = 0;
        return at;
    }
    const uint8_t* Position() const { return m_in - (m_count >> 3); }
    size_t Available() const { return static_cast<size_t>(m_end - m_in); }
    const uint8_t* In() const { return m_in; }
    void Skip(size_t bytes) { m_in += bytes; }

private:
    const uint8_t* m_in;
    const uint8_t* m_end;
    uint64_t m_bits = 0;
    unsigned m_count = 0;
};

struct CodeTables {
    uint32_t litLen[kLitLenTableSize];
    uint32_t dist[kDistTableSize];
};

bool BuildFixedTables(CodeTables& tables) {
    uint8_t lengths[kLitLenSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    uint8_t distLengths[kDistSymbols];
    std::memset(distLengths, 5, sizeof distLengths);
    return BuildTable(tables.litLen, kLitLenTableBits, kLitLenTableSize, lengths, kLitLenSymbols, kSymbols.litLen,
                      Incomplete::Refuse) &&
           BuildTable(tables.dist, kDistTableBits, kDistTableSize, distLengths, kDistSymbols, kSymbols.dist,
                      Incomplete::Refuse);
}

template <bool kBounded>
bool ReadDynamicTables(BitReader<kBounded>& bits, CodeTables& tables) {
    if (!bits.Need(14)) return false;
    const unsigned litLenCount = bits.Take(5) + 257;
    const unsigned distCount = bits.Take(5) + 1;
    const unsigned precodeCount = bits.Take(4) + 4;
    if (litLenCount > kMaxLitLenCodes || distCount > kMaxDistCodes) return false;

    uint8_t precodeLengths[kPrecodeSymbols] = {};
    for (unsigned i = 0; i < precodeCount; ++i) {
        if (!bits.Need(3)) return false;
        precodeLengths[kPrecodeOrder[i]] = static_cast<uint8_t>(bits.Take(3));
    }
    uint32_t precode[kPrecodeTableSize];
    if (!BuildTable(precode, kPrecodeTableBits, kPrecodeTableSize, precodeLengths, kPrecodeSymbols, kSymbols.precode,
                    Incomplete::Refuse)) {
        return false;
    }

    uint8_t lengths[kMaxLitLenCodes + kMaxDistCodes] = {};
    const unsigned total = litLenCount + distCount;
    for (unsigned i = 0; i < total;) {
        uint32_t unused = 0;
        const uint32_t entry = bits.Decode(precode, kPrecodeTableBits, unused);
        if (entry & kEntryInvalid) return false;
        const unsigned symbol = EntryValue(entry);
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (symbol == 16) {
            if (i == 0 || !bits.Need(2)) return false;
            value = lengths[i - 1];
            repeat = 3 + bits.Take(2);
        } else if (symbol == 17) {
            if (!bits.Need(3)) return false;
            repeat = 3 + bits.Take(3);
        } else {
            if (!bits.Need(7)) return false;
            repeat = 11 + bits.Take(7);
        }
        if (repeat > total - i) return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[kEndOfBlock] == 0) return false;
    return BuildTable(tables.litLen, kLitLenTableBits, kLitLenTableSize, lengths, litLenCount, kSymbols.litLen,
                      Incomplete::AllowSingleCode) &&
           BuildTable(tables.dist, kDistTableBits, kDistTableSize, lengths + litLenCount, distCount, kSymbols.dist,
                      Incomplete::AllowSingleCode);
}

// The longest match, and the slack the word copies may write past it.
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kCopySlack = 32;

inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}
inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint64_t words[2];
    std::memcpy(words, from, sizeof words);
    std::memcpy(to, words, sizeof words);
}

// Copies a match with room for kCopySlack bytes behind it. A load from `distance` bytes back
// sees only bytes already written, so a chunk no wider than the distance repeats the pattern;
// shorter distances step by their own length.
inline uint8_t* CopyMatchWithSlack(uint8_t* out, uint32_t length, uint32_t distance) {
    uint8_t* const stop = out + length;
    const uint8_t* from = out - distance;
    if (distance >= 16) {
        // Most matches are short: two chunks without a test.
        Copy16(out, from);
        Copy16(out + 16, from + 16);
        for (out += 32, from += 32; out < stop; out += 16, from += 16) Copy16(out, from);
    } else if (distance >= 8) {
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        for (out += 16, from += 16; out < stop; out += 8, from += 8) Copy8(out, from);
    } else if (distance == 1) {
        const uint64_t word = out[-1] * 0x0101010101010101ull;
        do {
            std::memcpy(out, &word, 8);
            std::memcpy(out + 8, &word, 8);
            out += 16;
        } while (out < stop);
    } else {
        do {
            Copy8(out, out - distance);
            out += distance;
        } while (out < stop);
    }
    return stop;
}

// Copies a match that is known to fit and to start inside the output; near the output's end
// byte by byte.
inline uint8_t* CopyMatch(uint8_t* out, const uint8_t* outEnd, uint32_t length, uint32_t distance) {
    if (static_cast<size_t>(outEnd - out) >= length + kCopySlack) return CopyMatchWithSlack(out, length, distance);
    const uint8_t* from = out - distance;
    for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
    return out + length;
}

// The bulk of a block while the source holds two whole words and the output room for three
// literals and a match with its slack. A refill leaves at least 56 bits: three literals from the
// primary table (11 bits each at most), or a length and a distance with their extra bits (20
// and 28), so no symbol checks for input; literals before a match cost a second refill. Returns
// false on malformed data; stops at the end of the block (`ended`) or when either margin runs
// out.
inline bool InflateFast(BitReader<true>& reader, const CodeTables& tables, uint8_t* const outStart,
                        uint8_t*& outRef, const uint8_t* const outEnd, bool& ended) {
    constexpr size_t kInputMargin = 16;  // two word loads per round, each advancing at most 7 bytes
    constexpr size_t kOutputMargin = kMaxMatch + kCopySlack + 3;
    constexpr uint64_t kLitLenMask = (1u << kLitLenTableBits) - 1;
    constexpr uint64_t kDistMask = (1u << kDistTableBits) - 1;
    const BitReader<true>::State start = reader.Save();
    const uint8_t* const inEnd = reader.End();
    if (static_cast<size_t>(outEnd - outRef) <= kOutputMargin || static_cast<size_t>(inEnd - start.in) < kInputMargin) {
        return true;
    }
    const uint8_t* const outFast = outEnd - kOutputMargin;
    const uint8_t* const inFast = inEnd - kInputMargin;

    const uint8_t* in = start.in;
    uint64_t bits = start.bits;
    unsigned count = start.count;
    uint8_t* out = outRef;
    // Only the low six bits of `count` hold the count: an entry's bit count is taken off with
    // the entry whole, as the bits above it cannot reach the low six.
    const auto refill = [&] {
        bits |= LoadLittle64(in) << (count & 63);
        in += (~count & 63) >> 3;
        count |= 56;
    };
    const auto drop = [&](uint32_t entry) {
        bits >>= EntryTotalBits(entry);
        count -= entry;
    };
    // Consumes an entry's code and extra bits and gives the extra bits' value.
    const auto take = [&](uint32_t entry) {
        const uint64_t saved = bits;
        drop(entry);
        return static_cast<uint32_t>((saved & ~(~uint64_t{0} << EntryTotalBits(entry))) >> EntryCodeBits(entry));
    };

    // Each round starts with the next entry looked up. A refill makes all 64 bits stream data
    // and a round takes at most 48 of them, so the lookup sees real bits, which the next refill
    // leaves as they are.
    refill();
    uint32_t entry = tables.litLen[bits & kLitLenMask];
    bool ok = true;
    while (out < outFast && in <= inFast) {
        refill();
        if (entry & kEntryLiteral) {
            drop(entry);
            *out++ = static_cast<uint8_t>(EntryValue(entry));
            entry = tables.litLen[bits & kLitLenMask];
            if (entry & kEntryLiteral) {
                drop(entry);
                *out++ = static_cast<uint8_t>(EntryValue(entry));
                entry = tables.litLen[bits & kLitLenMask];
                if (entry & kEntryLiteral) {
                    drop(entry);
                    *out++ = static_cast<uint8_t>(EntryValue(entry));
                    entry = tables.litLen[bits & kLitLenMask];
                    continue;
                }
            }
            refill();  // a length and a distance with their extra bits take up to 48
        }
        if (entry & kEntrySubtable) [[unlikely]] {
            drop(entry);
            entry = tables.litLen[EntryValue(entry) + (bits & ((1u << EntryCodeBits(entry)) - 1))];
            if (entry & kEntryLiteral) {
                drop(entry);
                *out++ = static_cast<uint8_t>(EntryValue(entry));
                entry = tables.litLen[bits & kLitLenMask];
                continue;
            }
        } else if (entry & kEntryLiteral) {
            // Never taken (the literals above end on another entry), but it lets the compiler
            // lay the match path out straight, a few percent faster.
            continue;
        }
        if (entry & (kEntryEnd | kEntryInvalid)) [[unlikely]] {
            drop(entry);
            ended = (entry & kEntryEnd) != 0;
            ok = ended;
            break;
        }
        const uint32_t length = EntryValue(entry) + take(entry);
        entry = tables.dist[bits & kDistMask];
        if (entry & kEntrySubtable) [[unlikely]] {
            drop(entry);
            entry = tables.dist[EntryValue(entry) + (bits & ((1u << EntryCodeBits(entry)) - 1))];
        }
        const uint32_t distance = EntryValue(entry) + take(entry);
        if ((entry & kEntryInvalid) || distance > static_cast<size_t>(out - outStart)) [[unlikely]] {
            ok = false;
            break;
        }
        entry = tables.litLen[bits & kLitLenMask];
        out = CopyMatchWithSlack(out, length, distance);
    }
    reader.Restore({in, bits, count & 63});
    outRef = out;
    return ok;
}

template <bool kBounded>
int InflateBlocks(uint8_t* const outStart, uint32_t outSize, BitReader<kBounded>& bits) {
    if (outSize > kMaxOutput) outSize = kMaxOutput;
    uint8_t* out = outStart;
    const uint8_t* const outEnd = outStart + outSize;
    CodeTables tables;
    bool fixedTablesBuilt = false;

    for (bool last = false; !last;) {
        if (!bits.Need(3)) return kMalformed;
        last = bits.Take(1) != 0;
        const unsigned type = bits.Take(2);

        if (type == 0) {
            const uint8_t* in = bits.AlignToByte();
            if (kBounded && bits.Available() < 4) return kMalformed;
            const uint32_t length = in[0] | (in[1] << 8);
            const uint32_t check = in[2] | (in[3] << 8);
            if (length != (~check & 0xFFFF)) return kMalformed;
            bits.Skip(4);
            if (length > static_cast<size_t>(outEnd - out)) return kNoRoom;
            if (kBounded && bits.Available() < length) return kMalformed;
            if (length != 0) std::memcpy(out, bits.In(), length);
            out += length;
            bits.Skip(length);
            continue;
        }
        if (type == 1) {
            if (!fixedTablesBuilt && !BuildFixedTables(tables)) return kMalformed;
            fixedTablesBuilt = true;
        } else if (type == 2) {
            fixedTablesBuilt = false;
            if (!ReadDynamicTables(bits, tables)) return kMalformed;
        } else {
            return kMalformed;
        }

        if constexpr (kBounded) {
            bool ended = false;
            if (!InflateFast(bits, tables, outStart, out, outEnd, ended)) return kMalformed;
            if (ended) continue;
        }
        // A local reader, which the byte stores cannot alias, stays in registers.
        BitReader<kBounded> symbols = bits;
        for (;;) {
            symbols.Refill();
            uint32_t extra = 0;
            uint32_t entry = symbols.Decode(tables.litLen, kLitLenTableBits, extra);
            if (entry & kEntryLiteral) {
                if (out == outEnd) return kNoRoom;
                *out++ = static_cast<uint8_t>(EntryValue(entry));
                continue;
            }
            if (entry & kEntryEnd) break;
            if (entry & kEntryInvalid) return kMalformed;
            const uint32_t length = EntryValue(entry) + extra;

            entry = symbols.Decode(tables.dist, kDistTableBits, extra);
            if (entry & kEntryInvalid) return kMalformed;
            const uint32_t distance = EntryValue(entry) + extra;

            if (distance > static_cast<size_t>(out - outStart)) return kMalformed;
            if (length > static_cast<size_t>(outEnd - out)) return kNoRoom;
            out = CopyMatch(out, outEnd, length, distance);
        }
        bits = symbols;
    }
    return static_cast<int>(out - outStart);
}

template <bool kBounded>
int InflateRaw(void* destination, uint32_t destinationSize, const uint8_t* source, const uint8_t* sourceEnd,
               const void** end) {
    BitReader<kBounded> bits(source, sourceEnd);
    const int result = InflateBlocks(static_cast<uint8_t*>(destination), destinationSize, bits);
    if (result >= 0 && end != nullptr) *end = bits.Position();
    return result;
}

// The header's own checks; `dataStart` is where the deflate data begins.
int CheckHeader(const uint8_t* header, size_t available, const uint8_t** dataStart) {
    if (available < 2) return kMalformed;
    const unsigned cmf = header[0], flg = header[1];
    if ((cmf * 256 + flg) % 31 != 0) return kMalformed;
    if ((cmf & 0x0F) != 8 || (flg & 0x20) != 0) return kUnsupported;
    *dataStart = header + 2;
    return 0;
}

template <bool kBounded>
int GzipDecompress(void* destination, uint32_t destinationSize, const uint8_t* source, const uint8_t* sourceEnd,
                   uint32_t* checkOut) {
    const uint8_t* data = nullptr;
    const int status = CheckHeader(source, kBounded ? static_cast<size_t>(sourceEnd - source) : 2, &data);
    if (status < 0) return status;
    const void* after = nullptr;
    const int result = InflateRaw<kBounded>(destination, destinationSize, data, sourceEnd, &after);
    if (result < 0) return result;
    const uint8_t* trailer = static_cast<const uint8_t*>(after);
    if (kBounded && sourceEnd - trailer < 4) return kMalformed;
    if (checkOut != nullptr) {
        *checkOut = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (static_cast<uint32_t>(trailer[3]) << 24);
    }
    return result;
}

}  // namespace

int qorGzipDecompressBounded(void* destination, uint32_t destinationSize, const void* source, size_t sourceSize,
                             uint32_t* checkOut) {
    if (source == nullptr) return kMalformed;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    return GzipDecompress<true>(destination, destinationSize, in, in + sourceSize, checkOut);
}

int qorGzipInflateRawBounded(void* destination, uint32_t destinationSize, const void* source, size_t sourceSize,
                             const void** end) {
    if (source == nullptr) return kMalformed;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    return InflateRaw<true>(destination, destinationSize, in, in + sourceSize, end);
}

extern "C" {

int qorGzipDecompress(void* destination, uint32_t destinationSize, const void* source, uint32_t* checkOut) {
    return GzipDecompress<false>(destination, destinationSize, static_cast<const uint8_t*>(source), nullptr,
                                 checkOut);
}

int qorGzipInflateRaw(void* destination, uint32_t destinationSize, const void* source, const void** end) {
    return InflateRaw<false>(destination, destinationSize, static_cast<const uint8_t*>(source), nullptr, end);
}

int qorGzipParseHeader(const void* source, uint8_t* method, uint8_t* flags, uint32_t* dictionaryId,
                       const void** dataStart) {
    const uint8_t* header = static_cast<const uint8_t*>(source);
    if ((header[0] * 256 + header[1]) % 31 != 0) return kMalformed;
    const uint8_t* data = header + 2;
    uint32_t id = 0;
    if (header[1] & 0x20) {
        id = (static_cast<uint32_t>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
        data += 4;
    }
    if (method != nullptr) *method = header[0];
    if (flags != nullptr) *flags = header[1];
    if (dictionaryId != nullptr) *dictionaryId = id;
    if (dataStart != nullptr) *dataStart = data;
    return 0;
}

int qorGzipIsValidHeader(const void* source) {
    return qorGzipParseHeader(source, nullptr, nullptr, nullptr, nullptr) == 0 ? 1 : 0;
}

const void* qorGzipGetDataStart(const void* source) {
    const void* data = nullptr;
    return qorGzipParseHeader(source, nullptr, nullptr, nullptr, &data) == 0 ? data : nullptr;
}

HUX_EXPORT int qorHuxGzipDecompress(void* destination, uint32_t destinationSize, const void* source, uint32_t) {
    const int result = qorGzipDecompress(destination, destinationSize, source, nullptr);
    if (result < 0) qorHuxPrintf("qorGzipDecompress returns 0x%x\n", static_cast<unsigned>(result));
    return result;
}

}  // extern "C"
