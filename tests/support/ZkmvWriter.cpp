/*
 * Builds a file image in two passes: the sizes of all tables are summed first, so that each offset
 * is known, then the fields are stored into a zeroed buffer. Numbers are big-endian. After the
 * stream records come the entry point maps, then the marks, then padding up to the header size.
 * Bytes not stored stay zero.
 */
#include "support/ZkmvWriter.h"

#include <algorithm>

namespace ZkmvWriter {

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::vector<uint8_t> Write(const File& f) {
    const uint32_t n = static_cast<uint32_t>(f.streams.size());
    const uint32_t sequenceEnd = kFirstStream + 16 * n;
    uint32_t mapAt = sequenceEnd;
    uint32_t maps = 0;
    // Each entry point takes 10 bytes: 2 of packed bits, 4 of timestamp and 4 of packet number.
    for (const Stream& s : f.streams) maps += static_cast<uint32_t>(s.entries.size()) * 10;
    const uint32_t marksAt = mapAt + maps;
    const uint32_t marksSize = f.marks.empty() ? 0 : 6 + 40 * static_cast<uint32_t>(f.marks.size());
    const uint32_t written = marksAt + marksSize;
    // Without a given size the header is rounded up to whole 2048-byte blocks: 2048 stays 2048,
    // 2049 becomes 4096.
    const uint32_t header = f.headerSize ? f.headerSize : (written + 2047) / 2048 * 2048;

    // A given headerSize smaller than the tables still goes into the header field, but the buffer
    // keeps room for all that is stored below.
    std::vector<uint8_t> b(std::max(header, written), 0);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(f.magic[i]);
        b[4 + i] = static_cast<uint8_t>(f.version[i]);
    }
    Put32(b, 8, header);
    Put32(b, 12, f.streamSize);
    Put32(b, 16, marksSize ? marksAt : 0);
    Put32(b, 20, marksSize);

    // The block lengths leave out their own four bytes, hence the - 4.
    Put32(b, kDescription, sequenceEnd - kDescription - 4);
    Put32(b, kDescription + 6, f.first);
    Put32(b, kDescription + 12, f.last);
    b[kDescription + 24] = f.count;
    b[kDescription + 25] = 1;
    Put32(b, kGrouping, sequenceEnd - kGrouping - 4);
    b[kGrouping + 17] = 1;
    Put32(b, kSequence, 16 * n + 2);
    b[kSequence + 5] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Stream& s = f.streams[i];
        const size_t e = kFirstStream + 16 * i;
        b[e] = s.id;
        b[e + 1] = s.subId;
        Put16(b, e + 2, s.field);
        // A stream without entry points keeps zero for both map offset and count.
        if (!s.entries.empty()) {
            Put32(b, e + 4, mapAt);
            Put32(b, e + 8, static_cast<uint32_t>(s.entries.size()));
        }
        b[e + 12] = s.width16;
        b[e + 13] = s.height16;
        b[e + 14] = s.channels;
        b[e + 15] = s.frequency;
        for (const EntryPoint& p : s.entries) {
            // picture and spanPackets count from 1 and are stored less one: picture 2 with a span
            // of 3 gives 0x4004.
            Put16(b, mapAt, static_cast<uint16_t>((p.picture - 1) << 14 | (p.spanPackets - 1) << 1));
            Put32(b, mapAt + 2, p.timestamp);
            Put32(b, mapAt + 6, p.packet);
            // mapAt runs on across streams, so the maps lie back to back and end at marksAt.
            mapAt += 10;
        }
    }
    if (marksSize) {
        Put16(b, marksAt + 4, static_cast<uint16_t>(f.marks.size()));
        for (size_t i = 0; i < f.marks.size(); ++i) {
            const Mark& m = f.marks[i];
            const size_t at = marksAt + 6 + 40 * i;
            b[at] = m.type;
            b[at + 1] = m.byte1;
            Put32(b, at + 6, m.timestamp);
            b[at + 10] = m.stream;
            b[at + 12] = m.byte12;
            // A running pattern makes the bytes of neighbouring marks differ: mark 0 holds 0 to
            // 23, mark 1 holds 24 to 47; it wraps after 255.
            for (int k = 0; k < 24; ++k) b[at + 16 + k] = static_cast<uint8_t>(i * 24 + k);
        }
    }
    if (f.withStreamData) b.resize(b.size() + f.streamSize, 0);
    return b;
}

}  // namespace ZkmvWriter
