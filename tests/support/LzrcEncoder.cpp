/*
 * Encodes bytes as adaptive binary range-coder symbols, either literals or copies of earlier
 * output. Compress picks the symbols greedily and passes them to a Writer, whose Literal and Copy
 * turn each one into modelled bits and a few unmodelled direct bits. The position, previous byte
 * and state choose the probability contexts, so they must change in step with the symbols. Finish
 * adds the end code and Flush drains the coder, after which the Writer should take no more
 * symbols.
 */
#include "support/LzrcEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lzrc {

namespace {
constexpr unsigned kMatchFlag = 2488;
constexpr unsigned kLengthLowBits = 2552;
constexpr unsigned kLengthUpperBits = 2576;
constexpr unsigned kDistanceSlotTree = 2033;
constexpr unsigned kDistanceBits = 2344;

unsigned HighestBit(uint64_t v) { return 63 - static_cast<unsigned>(__builtin_clzll(v)); }
}  // namespace

// The mask keeps the shift below 32, so the first byte of a coded stream never has the top bit
// that Store sets. All probabilities start at one half, 128 of 256.
Writer::Writer(unsigned literalShift) : m_shift(literalShift & 31) {
    std::memset(m_p, 128, sizeof m_p);
}

// Moves the top byte of the low 32 bits towards the output. A 0xFF byte could still change through
// a later carry, so it is only counted; bit 32 of m_low is that carry. With cache 0x12, a cache
// size of 3 and a carry, the bytes written are 13 00 00.
void Writer::ShiftLow() {
    if (static_cast<uint32_t>(m_low) < 0xFF000000u || (m_low >> 32) != 0) {
        const uint8_t carry = static_cast<uint8_t>(m_low >> 32);
        uint8_t pending = m_cache;
        do {
            m_bytes.push_back(static_cast<uint8_t>(pending + carry));
            pending = 0xFF;
        } while (--m_cacheSize != 0);
        m_cache = static_cast<uint8_t>(m_low >> 24);
    }
    ++m_cacheSize;
    m_low = (m_low & 0x00FFFFFF) << 8;
}

void Writer::Normalize() {
    // Only one byte is shifted per call. That is enough after a modelled bit, but a long run of
    // direct bits can leave the range below 2^24.
    if (m_range < (1u << 24)) {
        m_range <<= 8;
        ShiftLow();
    }
}

void Writer::Bit(unsigned index, unsigned bit) {
    Normalize();
    uint8_t& p = m_p[index];
    // The probability is that of a one, in 1/256 units, and a one takes the lower part of the
    // range. From 128 it moves to 143 after a one or 112 after a zero, and it stays within 7 to
    // 248, so neither bit becomes impossible.
    const uint32_t bound = (m_range >> 8) * p;
    if (bit) {
        if (bound == 0) throw std::logic_error("range too small to code a one");
        m_range = bound;
        p = static_cast<uint8_t>(p - (p >> 3) + 31);
    } else {
        m_low += bound;
        m_range -= bound;
        p = static_cast<uint8_t>(p - (p >> 3));
    }
}

void Writer::DirectBits(uint64_t value, unsigned count) {
    if (count == 0) return;
    Normalize();
    while (count-- != 0) {
        m_range >>= 1;
        // As in Bit, a one keeps the lower half and a zero moves up. The count is already
        // decremented here, so bits go out highest first.
        if (((value >> count) & 1) == 0) m_low += m_range;
    }
}

void Writer::Literal(uint8_t byte) {
    const uint32_t position = static_cast<uint32_t>(m_history.size());
    Bit(kMatchFlag + m_state, 0);
    m_state = m_state > 0 ? m_state - 1 : 0;
    // With shift 0 the tree is the low three bits of the previous byte; with shift 8 it is the
    // position modulo 8.
    const unsigned tree = ((((position & 7) << 8) | m_prev) >> m_shift) & 7;
    unsigned n = 1;
    for (int i = 7; i >= 0; --i) {
        const unsigned bit = (byte >> i) & 1;
        // Node n runs from 1 to 255, so each of the eight trees takes 255 contexts and together
        // they fill 0 to 2039.
        Bit(255 * tree + n - 1, bit);
        n = n * 2 + bit;
    }
    m_history.push_back(byte);
    m_prev = byte;
}

void Writer::Length(uint32_t v, int lengthClass, unsigned state0) {
    const uint32_t position = static_cast<uint32_t>(m_history.size());
    // The class is sent in unary: class -1 is a single 0, class 2 is 1110, and class 6 is seven
    // ones with no closing zero.
    for (int j = 1; j <= 7; ++j) {
        const unsigned bit = j <= lengthClass + 1 ? 1 : 0;
        Bit(kMatchFlag + state0 + 8 * j, bit);
        if (!bit) break;
    }
    if (lengthClass < 0) return;
    const unsigned c = static_cast<unsigned>(lengthClass);
    const unsigned s = 32 * c + 8 * ((position << c) & 3) + state0;
    int remaining = static_cast<int>(c) + 1;  // bits of v below its leading one
    auto next = [&] { return (v >> --remaining) & 1; };
    // The highest bits get modelled contexts, the middle ones go direct and the last three are
    // modelled again. Class 6 has seven bits, split 2, 2 and 3.
    if (c >= 3) Bit(kLengthUpperBits + s, next());
    if (c >= 4) {
        Bit(kLengthUpperBits + s, next());
        const unsigned direct = c - 4;
        remaining -= static_cast<int>(direct);
        DirectBits((v >> remaining) & ((1u << direct) - 1), direct);
    }
    for (unsigned i = 0; remaining > 0; ++i) Bit(kLengthLowBits + 8 * i + s, next());
}

void Writer::Copy(uint32_t length, uint64_t distance) {
    if (length < 2 || length > 255 || distance == 0) throw std::invalid_argument("bad copy");
    const unsigned state0 = m_state;
    Bit(kMatchFlag + state0, 1);
    const uint32_t v = length - 1;
    const int lengthClass = v == 1 ? -1 : static_cast<int>(HighestBit(v)) - 1;
    Length(v, lengthClass, state0);

    // Copies of 2 and 3 bytes use the short slot tree, the rest the long one.
    const int base = length == 2 ? -1 : length == 3 ? 0 : 56 + lengthClass;
    // These offsets make the leaf's leading one the tree root. Short copies use leaves 8 to 15,
    // three decisions deep; long ones start at 44 and take five decisions up to leaf 63. Length 10
    // at distance 100 has slot 5 and leaf 50, binary 110010, so it sends 1, 0, 0, 1, 0.
    const unsigned leafOffset = length <= 3 ? 9 : 45;
    const int slot = distance == 1 ? -1 : static_cast<int>(HighestBit(distance)) - 1;
    const unsigned leaf = static_cast<unsigned>(slot + static_cast<int>(leafOffset));
    if (length <= 3 && slot > 6) throw std::invalid_argument("short copy too far back");
    const unsigned depth = HighestBit(leaf);
    for (unsigned i = depth; i-- > 0;) {
        const unsigned node = leaf >> (i + 1);
        Bit(static_cast<unsigned>(static_cast<int>(kDistanceSlotTree) + base + 8 * static_cast<int>(node)),
            (leaf >> i) & 1);
    }
    if (slot >= 0) {
        // Sends the distance bits below the leading one, split as in Length. Distance 100 is
        // 1100100, so 1 and 0 are modelled, 0 is direct and 1, 0, 0 are modelled.
        const unsigned k = static_cast<unsigned>(slot);
        const unsigned at = kDistanceBits + 8 * k;
        int remaining = static_cast<int>(k) + 1;
        auto next = [&] { return (distance >> --remaining) & 1; };
        if (k >= 3) Bit(at + 3, next());
        if (k >= 4) {
            Bit(at + 3, next());
            const unsigned direct = k - 4;
            remaining -= static_cast<int>(direct);
            DirectBits((distance >> remaining) & ((uint64_t{1} << direct) - 1), direct);
        }
        for (unsigned i = 0; remaining > 0; ++i) Bit(at + i, next());
    }

    // Copying byte by byte lets a copy overlap its own output, so distance 1 repeats the last
    // byte. Positions before the start count as zero.
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t position = m_history.size();
        m_history.push_back(distance <= position ? m_history[position - distance] : 0);
    }
    m_prev = m_history.back();
    m_state = 6 + ((m_history.size() - 1) & 1);
}

std::vector<uint8_t> Writer::Finish() {
    const unsigned state0 = m_state;
    Bit(kMatchFlag + state0, 1);
    // The value 255 would mean length 256, which Copy rejects, so it is free to mark the end.
    Length(255, 6, state0);
    return Flush();
}

std::vector<uint8_t> Writer::Flush() {
    // Five shifts push out the cached byte and all four bytes still held in m_low.
    for (int i = 0; i < 5; ++i) ShiftLow();
    // The first byte out is the coder's always-zero carry byte; the format starts after it.
    std::vector<uint8_t> stream;
    stream.push_back(static_cast<uint8_t>(m_shift));
    stream.insert(stream.end(), m_bytes.begin() + 1, m_bytes.end());
    return stream;
}

std::vector<uint8_t> Compress(std::span<const uint8_t> data, unsigned literalShift) {
    constexpr size_t kWindow = 1 << 16;
    constexpr unsigned kHashBits = 15;
    constexpr int kMaxChain = 48;
    Writer writer(literalShift);
    std::vector<int64_t> head(size_t{1} << kHashBits, -1);
    std::vector<int64_t> chain(data.size(), -1);
    auto hash = [&](size_t i) {
        const uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t i) {
        // The hash reads three bytes, so the last two positions are not indexed.
        if (i + 3 > data.size()) return;
        const uint32_t h = hash(i);
        chain[i] = head[h];
        head[h] = static_cast<int64_t>(i);
    };

    size_t i = 0;
    while (i < data.size()) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + 3 <= data.size()) {
            const size_t maxLength = std::min<size_t>(255, data.size() - i);
            int64_t candidate = head[hash(i)];
            for (int tries = 0; candidate >= 0 && tries < kMaxChain; ++tries, candidate = chain[candidate]) {
                const size_t distance = i - static_cast<size_t>(candidate);
                // The chain runs from newest to oldest, so every later candidate is farther away
                // still.
                if (distance > kWindow) break;
                size_t length = 0;
                while (length < maxLength && data[candidate + length] == data[i + length]) ++length;
                // Copy throws for a 3-byte copy from 256 or more back, because its slot would
                // exceed 6.
                if (length == 3 && distance > 255) continue;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                }
            }
            if (bestLength < 3 && i >= 1 && i + 2 <= data.size() && data[i] == data[i - 1] &&
                data[i + 1] == data[i - 1]) {
                bestLength = 2, bestDistance = 1;
            }
        }
        if (bestLength >= 2) {
            writer.Copy(static_cast<uint32_t>(bestLength), static_cast<uint32_t>(bestDistance));
            // Index the covered positions too, so later matches can start inside this copy.
            for (size_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            writer.Literal(data[i]);
            insert(i);
            ++i;
        }
    }
    return writer.Finish();
}

std::vector<uint8_t> Store(std::span<const uint8_t> data) {
    std::vector<uint8_t> stream = {0x80};
    const uint32_t size = static_cast<uint32_t>(data.size());
    // The size is big-endian: 300 bytes give the header 80 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(size >> shift));
    stream.insert(stream.end(), data.begin(), data.end());
    return stream;
}

}  // namespace lzrc
