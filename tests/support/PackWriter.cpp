/*
 * Builds one pack front to back: a constant pack header, a PES header with an optional stamp, the
 * payload, then a padding packet over the rest. Pack moves one write position through these steps,
 * and the helpers fill bytes where it points.
 */
#include "support/PackWriter.h"

#include <cstring>

namespace PackWriter {

namespace {

constexpr size_t kPackHeader = 14;
constexpr uint8_t kPaddingId = 0xBE;

void PutPackHeader(uint8_t* p) {
    const uint8_t header[kPackHeader] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00,
                                         0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::memcpy(p, header, kPackHeader);
}

// A PES packet's start code, stream id and 16-bit length.
void PutPesStart(uint8_t* p, uint8_t streamId, size_t length) {
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = streamId;
    p[4] = static_cast<uint8_t>(length >> 8);
    p[5] = static_cast<uint8_t>(length);
}

// Spreads the stamp over five bytes with a marker bit ending the first, third and fifth: 90000
// becomes 21 00 05 BF 21 in hex.
void PutPts(uint8_t* p, uint32_t pts) {
    const uint64_t t = pts;
    p[0] = static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E));
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

}  // namespace

std::vector<uint8_t> Pack(uint8_t streamId, uint8_t subId, const uint8_t* data, size_t size, bool withPts,
                          uint32_t pts) {
    std::vector<uint8_t> p(kPackSize, 0xFF);
    PutPackHeader(p.data());
    size_t at = kPackHeader;
    const size_t headerData = withPts ? 5 : 0;
    // Counts what follows the length field: 100 stamped audio bytes give 3 + 5 + 1 + 100 = 109.
    const size_t pesLength = 3 + headerData + (streamId == kAudioId ? 1 : 0) + size;
    PutPesStart(&p[at], streamId, pesLength);
    p[at + 6] = 0x81;
    p[at + 7] = withPts ? 0x80 : 0x00;
    p[at + 8] = static_cast<uint8_t>(headerData);
    at += 9;
    if (withPts) {
        PutPts(&p[at], pts);
        at += 5;
    }
    if (streamId == kAudioId) p[at++] = subId;
    std::memcpy(&p[at], data, size);
    at += size;
    if (at < kPackSize) {
        // A stamped audio payload of kMaxPayload ends at 2042, which leaves just these six bytes;
        // the buffer's 0xFF fill serves as the padding.
        PutPesStart(&p[at], kPaddingId, kPackSize - at - 6);
    }
    return p;
}

}  // namespace PackWriter
