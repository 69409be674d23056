/*
 * Assembles GIM files from the inside out: BlockBytes and SequenceBytes make chunk data, Chunk
 * wraps data and finished children, and File puts the magic and a root chunk around the pictures.
 * Offsets inside a block or sequence count from the start of its own data, so the result can be
 * placed anywhere.
 */
#include "support/GimWriter.h"

namespace GimWriter {

namespace {
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
}

// Only levelType 1 halves the size per level, rounding up: a width of 5 gives 3, then 2. Rows are
// padded to pitchAlign, so a 4 x 4 block at 32 bits takes 64 bytes and its 2 x 2 level takes 16 x
// 2 = 32.
uint32_t LevelBytes(const Block& block, int level) {
    uint32_t w = block.width;
    uint32_t h = block.height;
    for (int i = 0; i < level && block.levelType == 1; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return AlignUp((block.bitsPerPixel * w + 7) / 8, block.pitchAlign) * h;
}

Bytes BlockBytes(const Block& block, std::vector<uint32_t>* entryOffsets) {
    uint32_t entries = uint32_t{block.levels} * block.frames;
    // One entry ends at byte 52, so the pixels start at 64.
    uint32_t dataOffset = AlignUp(48 + 4 * entries, 16);
    Bytes b;
    Put16(b, 48);
    Put16(b, 0);
    Put16(b, block.format);
    Put16(b, block.order);
    Put16(b, block.width);
    Put16(b, block.height);
    Put16(b, block.bitsPerPixel);
    Put16(b, block.pitchAlign);
    Put16(b, 1);
    Put16(b, 2);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 48);
    Put32(b, dataOffset);
    Put32(b, 0);  // block size, set below
    Put32(b, block.planeMask);
    Put16(b, block.levelType);
    Put16(b, block.levels);
    Put16(b, 3);
    Put16(b, block.frames);
    uint32_t offset = dataOffset;
    for (uint32_t e = 0; e < entries; ++e) {
        Put32(b, offset);
        if (entryOffsets != nullptr) entryOffsets->push_back(offset);
        // Entries run through the levels of one frame before the next frame, hence the modulo.
        offset += LevelBytes(block, static_cast<int>(e % block.levels));
    }
    b.resize(dataOffset, 0);
    uint32_t pixelBytes = offset - dataOffset;
    for (uint32_t i = 0; i < pixelBytes; ++i) {
        // at() throws when the given pixels are fewer than the levels need.
        b.push_back(block.pixels.empty() ? static_cast<uint8_t>(i * 7 + 1) : block.pixels.at(i));
    }
    Set32(b, 32, static_cast<uint32_t>(b.size()));
    return b;
}

Bytes SequenceBytes(const Sequence& s) {
    Bytes b;
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, s.start);
    Put16(b, s.end);
    Put16(b, s.rate);
    Put16(b, s.loop);
    Put16(b, static_cast<uint32_t>(s.initial.size()));
    Put16(b, static_cast<uint32_t>(s.channels.size()));
    uint32_t initialOffset = 24;
    uint32_t channelOffset = initialOffset + 4 * static_cast<uint32_t>(s.initial.size());
    // Runs of different channels lie back to back after the channel table, so each channel's
    // offset is the sum of the lengths before it.
    uint32_t runOffset = channelOffset + 8 * static_cast<uint32_t>(s.channels.size());
    Put32(b, initialOffset);
    Put32(b, channelOffset);
    for (auto [channel, value] : s.initial) {
        Put16(b, channel);
        Put16(b, static_cast<uint16_t>(value));
    }
    for (const Channel& c : s.channels) {
        Put16(b, c.channel);
        Put16(b, c.mode);
        Put32(b, runOffset);
        runOffset += 2 * static_cast<uint32_t>(c.runs.size());
    }
    for (const Channel& c : s.channels) {
        for (int16_t v : c.runs) Put16(b, static_cast<uint16_t>(v));
    }
    return b;
}

Bytes Chunk(uint16_t type, const Bytes& data, const std::vector<Bytes>& children) {
    Bytes b;
    // The size covers the 16-byte header, the data and the children; the child offset stops after
    // the data.
    uint32_t childOffset = 16 + static_cast<uint32_t>(data.size());
    uint32_t size = childOffset;
    for (const Bytes& c : children) size += static_cast<uint32_t>(c.size());
    Put16(b, type);
    Put16(b, 0);
    Put32(b, size);
    Put32(b, childOffset);
    Put32(b, 16);
    b.insert(b.end(), data.begin(), data.end());
    for (const Bytes& c : children) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes File(const std::vector<Bytes>& pictures) {
    Bytes b = {'M', 'I', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0, 0, 0, 0, 0};
    Bytes root = Chunk(2, {}, pictures);
    b.insert(b.end(), root.begin(), root.end());
    return b;
}

}  // namespace GimWriter
