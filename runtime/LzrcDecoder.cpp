// The framework's LZ range-coder format. Byte 0 says stored (negative) or coded (the literal
// context shift); a stored stream carries a big-endian length and the bytes, a coded one the
// range coder's bytes up to an end code.
#include <cstring>

#include "runtime/Lzrc.h"

namespace {

// Decodes one stream into the caller's buffer and returns the byte count or an error code. A
// stored stream is copied whole; a coded one runs a loop in which the range decoder yields
// literals and copies of earlier output, steered by adaptive probabilities, the output position
// and the previous byte. One template flag builds both entry points: the bounded form checks the
// source's end, the other relies on the stream itself to stop. Output room is checked in both, and
// a failure can leave earlier bytes written.
constexpr int kNoRoom = kDecompressErrorNoRoom;
constexpr int kMalformed = kDecompressErrorMalformed;
constexpr uint32_t kMaxOutput = 0x7FFFFFFF;
constexpr size_t kHeaderSize = 5;

// Places of the adaptive probabilities; the ranges overlap by design of the format.
constexpr unsigned kProbabilityCount = 2808;
constexpr unsigned kLiteralTreeSize = 255;
constexpr unsigned kMatchFlag = 2488;         // + state; the length-class chain at + 8 j
constexpr unsigned kLengthLowBits = 2552;     // + s, + 8 + s, + 16 + s
constexpr unsigned kLengthUpperBits = 2576;   // + s
constexpr unsigned kDistanceSlotTree = 2033;  // + base + 8 node
constexpr unsigned kDistanceBits = 2344;      // + 8 slot: low bits at + 0..2, upper at + 3
constexpr unsigned kMaxLengthClass = 6;
constexpr uint32_t kEndCode = 255;
constexpr uint32_t kTopValue = 1u << 24;

template <bool kBounded>
class RangeDecoder {
public:
    RangeDecoder(const uint8_t* in, const uint8_t* end) : m_in(in), m_end(end) {}

    // The probability is the chance of a 1 in 256ths. From 128, a 1 moves it to 128 - 16 + 31 =
    // 143 and a 0 to 112. Starting there it stays within 7..248, so neither part of the range is
    // ever empty.
    uint32_t Bit(uint8_t& probability) {
        Normalize();
        const uint32_t bound = (m_range >> 8) * probability;
        if (m_code < bound) {
            m_range = bound;
            probability = static_cast<uint8_t>(probability - (probability >> 3) + 31);
            return 1;
        }
        m_code -= bound;
        m_range -= bound;
        probability = static_cast<uint8_t>(probability - (probability >> 3));
        return 0;
    }

    // A run of bits of probability one half, normalised once before the first.
    uint64_t DirectBits(unsigned count) {
        uint64_t value = 0;
        if (count == 0) return value;
        Normalize();
        while (count-- != 0) {
            m_range >>= 1;
            if (m_code < m_range) {
                value = value * 2 + 1;
            } else {
                m_code -= m_range;
                value = value * 2;
            }
        }
        return value;
    }

    // A truncated source reads as zero bytes; callers check this before writing anything.
    bool Truncated() const { return m_truncated; }
    const uint8_t* Position() const { return m_in; }
    void Start(uint32_t code) { m_code = code; }

private:
    void Normalize() {
        if (m_range >= kTopValue) return;
        m_range <<= 8;
        uint8_t next = 0;
        // At the end m_in stays put and the flag stays set, so decoding can go on until the
        // caller's next check.
        if (kBounded && m_in == m_end) {
            m_truncated = true;
        } else {
            next = *m_in++;
        }
        m_code = (m_code << 8) | next;
    }

    const uint8_t* m_in;
    const uint8_t* m_end;
    uint32_t m_range = 0xFFFFFFFF;
    uint32_t m_code = 0;
    bool m_truncated = false;
};

uint32_t ReadBig32(const uint8_t* p) {
    // The cast keeps a first byte of 128 or more from being shifted into the sign bit of an int.
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

template <bool kBounded>
int DecodeCoded(uint8_t* const out, uint32_t outSize, const uint8_t* source, const uint8_t* sourceEnd,
                const void** end) {
    const unsigned shift = source[0] & 31;
    RangeDecoder<kBounded> rc(source + kHeaderSize, sourceEnd);
    rc.Start(ReadBig32(source + 1));

    uint8_t p[kProbabilityCount];
    std::memset(p, 128, sizeof p);
    unsigned state = 0;
    uint8_t prev = 0;
    uint32_t position = 0;

    for (;;) {
        const unsigned state0 = state;
        if (rc.Bit(p[kMatchFlag + state0]) == 0) {
            // A copy leaves state at 6 or 7, and each literal lowers it by one until 0.
            state = state > 0 ? state - 1 : 0;
            // Checked only after the flag bit, so a stream that fills the output exactly can still
            // deliver its end code.
            if (position == outSize) return kNoRoom;
            // The shift picks three context bits: 5 selects the top three of the previous byte, 8
            // the low three of the position.
            const unsigned tree = ((((position & 7) << 8) | prev) >> shift) & 7;
            uint8_t* const probs = p + kLiteralTreeSize * tree;  // prefix n (1..255) at n - 1
            // The leading one marks the depth, so eight bits end with n in 256..511 and the index
            // stays below 255.
            unsigned n = 1;
            for (int i = 0; i < 8; ++i) n = n * 2 + rc.Bit(probs[n - 1]);
            if (rc.Truncated()) return kMalformed;
            prev = static_cast<uint8_t>(n - 256);
            out[position++] = prev;
            continue;
        }

        // Length: a unary class, then the class's bits below a leading one.
        int lengthClass = -1;
        for (unsigned j = 1; j <= 7; ++j) {
            if (rc.Bit(p[kMatchFlag + state0 + 8 * j]) == 0) break;
            if (++lengthClass == static_cast<int>(kMaxLengthClass)) break;
        }
        uint32_t v = 1;
        if (lengthClass >= 0) {
            const unsigned c = static_cast<unsigned>(lengthClass);
            // Class 0 sees the low two position bits, class 1 only the lowest, and higher classes
            // none.
            const unsigned q = (position << c) & 3;
            const unsigned s = 32 * c + 8 * q + state0;
            if (c >= 3) {
                v = v * 2 + rc.Bit(p[kLengthUpperBits + s]);
                if (c >= 4) {
                    v = v * 2 + rc.Bit(p[kLengthUpperBits + s]);
                    const unsigned direct = c - 4;
                    v = static_cast<uint32_t>((uint64_t{v} << direct) | rc.DirectBits(direct));
                }
            }
            const unsigned lowBits = c < 2 ? c + 1 : 3;
            for (unsigned i = 0; i < lowBits; ++i) v = v * 2 + rc.Bit(p[kLengthLowBits + 8 * i + s]);
            // Class c gives v from 2^(c+1) to 2^(c+2) - 1, and no class gives v = 1. The top value
            // of class 6 ends the stream, so the longest copy is 254 + 1 = 255 bytes.
            if (c == kMaxLengthClass && v == kEndCode) break;
        }
        const uint32_t length = v + 1;

        // Distance slot: a short tree for copies of 2 and 3 bytes, a long one for the rest.
        int base, limit, leafOffset;
        if (length == 2) {
            base = -1, limit = 4, leafOffset = 9;
        } else if (length == 3) {
            base = 0, limit = 4, leafOffset = 9;
        } else {
            base = 56 + lengthClass, limit = 22, leafOffset = 45;
        }
        int node = 1, visited;
        // The limit tests the node before the bit just read. Short trees take three bits and end
        // at nodes 8..15, slots -1..6; the long tree takes five or six and ends at 44..87, slots
        // -1..42.
        do {
            visited = node;
            node = node * 2 + static_cast<int>(rc.Bit(p[kDistanceSlotTree + base + 8 * node]));
        } while (visited < limit);
        const int slot = node - leafOffset;

        // The distance is kept in 64 bits, so no slot can wrap it to a value inside the output.
        uint64_t distance = 1;
        // Slot -1 means distance 1; slot k covers 2^(k+1) to 2^(k+2) - 1, so slot 0 gives 2 or 3.
        if (slot >= 0) {
            const unsigned k = static_cast<unsigned>(slot);
            uint8_t* const probs = p + kDistanceBits + 8 * k;
            if (k >= 3) {
                distance = distance * 2 + rc.Bit(probs[3]);
                if (k >= 4) {
                    distance = distance * 2 + rc.Bit(probs[3]);
                    const unsigned direct = k - 4;
                    distance = (distance << direct) | rc.DirectBits(direct);
                }
            }
            const unsigned lowBits = k < 2 ? k + 1 : 3;
            for (unsigned i = 0; i < lowBits; ++i) distance = distance * 2 + rc.Bit(probs[i]);
        }
        if (rc.Truncated()) return kMalformed;
        // A larger distance would read before the start of the output.
        if (distance > position) return kMalformed;
        if (length > outSize - position) return kNoRoom;

        uint8_t* to = out + position;
        const uint8_t* from = to - distance;
        // Must run forward byte by byte, as the areas may overlap: distance 1 with length 5
        // repeats the last byte five times.
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        position += length;
        prev = out[position - 1];
        state = 6 + ((position - 1) & 1);
    }
    // The end code itself may have been decoded from missing bytes.
    if (rc.Truncated()) return kMalformed;
    if (end != nullptr) *end = rc.Position();
    return static_cast<int>(position);
}

template <bool kBounded>
int DecompressLzrc(void* destination, uint32_t destinationSize, const uint8_t* source, const uint8_t* sourceEnd,
                   const void** end) {
    if (kBounded && static_cast<size_t>(sourceEnd - source) < kHeaderSize) return kMalformed;
    if (destinationSize > kMaxOutput) destinationSize = kMaxOutput;
    uint8_t* const out = static_cast<uint8_t*>(destination);
    if (static_cast<int8_t>(source[0]) >= 0) return DecodeCoded<kBounded>(out, destinationSize, source, sourceEnd, end);

    const uint32_t length = ReadBig32(source + 1);
    if (length > destinationSize) return kNoRoom;
    // The header check above keeps this subtraction from wrapping.
    if (kBounded && static_cast<size_t>(sourceEnd - source) - kHeaderSize < length) return kMalformed;
    // An empty stream skips memcpy, which may not be given a null destination even for zero bytes.
    if (length != 0) std::memcpy(out, source + kHeaderSize, length);
    if (end != nullptr) *end = source + kHeaderSize + length;
    return static_cast<int>(length);
}

}  // namespace

int qorHuxDecompressLzrcBounded(void* destination, uint32_t destinationSize, const void* source, size_t sourceSize,
                                const void** end) {
    if (source == nullptr) return kMalformed;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    return DecompressLzrc<true>(destination, destinationSize, in, in + sourceSize, end);
}

extern "C" HUX_EXPORT int qorHuxDecompressLzrc(void* destination, uint32_t destinationSize, const void* source,
                                               const void** end) {
    // The null source end is never compared, since the unbounded form skips those tests.
    return DecompressLzrc<false>(destination, destinationSize, static_cast<const uint8_t*>(source), nullptr, end);
}
