// Test-side writer of GIM picture files: blocks, sequences, chunks and the file around them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GimWriter {

using Bytes = std::vector<uint8_t>;

// An image or palette block. Pixels hold every level of every frame one after the other, rows
// padded to pitchAlign; when empty they are filled with a counting pattern.
struct Block {
    uint16_t format = 3;
    uint16_t order = 0;
    uint16_t width = 4;
    uint16_t height = 4;
    uint16_t bitsPerPixel = 32;
    uint16_t pitchAlign = 16;
    uint32_t planeMask = 0;
    uint16_t levelType = 1;
    uint16_t levels = 1;
    uint16_t frames = 1;
    Bytes pixels;
};

// Bytes of one level under the block's rules.
uint32_t LevelBytes(const Block& block, int level);
// The block's data (header, level/frame table, pixels), and where each entry landed.
Bytes BlockBytes(const Block& block, std::vector<uint32_t>* entryOffsets = nullptr);

struct Channel {
    uint16_t channel;
    uint16_t mode;
    std::vector<int16_t> runs;
};
struct Sequence {
    uint16_t start = 0;
    uint16_t end = 10;
    uint16_t rate = 12;
    uint16_t loop = 1;
    std::vector<std::pair<uint16_t, int16_t>> initial;
    std::vector<Channel> channels;
};
Bytes SequenceBytes(const Sequence& sequence);

// A chunk of the given type around its data and children.
Bytes Chunk(uint16_t type, const Bytes& data, const std::vector<Bytes>& children = {});
// The file: magic, then a root chunk holding the given children (usually picture chunks).
Bytes File(const std::vector<Bytes>& pictures);

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace GimWriter
