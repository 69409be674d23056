// Test-side writer of the framework's LZ range-coder format: a symbol-level writer for
// hand-made streams and a greedy compressor built on it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace lzrc {

// Writes symbols in the decoder's model. It follows the bytes the symbols produce, so a copy
// that reaches before the start (which the decoder refuses) can still be written.
class Writer {
public:
    explicit Writer(unsigned literalShift = 0);

    void Literal(uint8_t byte);
    // length 2..255, distance >= 1; copies of 2 or 3 bytes reach at most 255 back. Distances
    // above the window's reach lose the coder's precision: only decoders that refuse them
    // can read what follows.
    void Copy(uint32_t length, uint64_t distance);
    // Writes the end code and returns the whole stream.
    std::vector<uint8_t> Finish();
    // Returns the stream so far, without an end code.
    std::vector<uint8_t> Flush();

    const std::vector<uint8_t>& Output() const { return m_history; }

private:
    void Bit(unsigned index, unsigned bit);
    void DirectBits(uint64_t value, unsigned count);
    void Normalize();
    void ShiftLow();
    void Length(uint32_t v, int lengthClass, unsigned state0);

    unsigned m_shift;
    uint8_t m_p[2808];
    unsigned m_state = 0;
    uint8_t m_prev = 0;
    std::vector<uint8_t> m_history;

    uint64_t m_low = 0;
    uint32_t m_range = 0xFFFFFFFF;
    uint8_t m_cache = 0;
    uint64_t m_cacheSize = 1;
    std::vector<uint8_t> m_bytes;
};

// A coded stream of `data` (greedy matching over a 64 KiB window).
std::vector<uint8_t> Compress(std::span<const uint8_t> data, unsigned literalShift = 0);
// A stored stream of `data`.
std::vector<uint8_t> Store(std::span<const uint8_t> data);

}  // namespace lzrc
