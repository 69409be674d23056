// Writes MPEG-2 program-stream packs for tests and fuzz targets: 2,048 bytes each, one PES
// packet a pack, padded with a padding packet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PackWriter {

constexpr size_t kPackSize = 2048;
constexpr uint8_t kVideoId = 0xE0;
constexpr uint8_t kAudioId = 0xBD;  // private stream 1, with a sub-id

// The payload a pack holds at most after a PES header with a stamp (and a sub-id).
constexpr size_t kMaxPayload = kPackSize - 14 - 9 - 5 - 1 - 6;

// One pack holding one PES packet (stream id, sub-id for 0xBD, optional stamp) of `size`
// bytes, at most kMaxPayload.
std::vector<uint8_t> Pack(uint8_t streamId, uint8_t subId, const uint8_t* data, size_t size, bool withPts,
                          uint32_t pts);

}  // namespace PackWriter
