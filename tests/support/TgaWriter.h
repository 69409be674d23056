// Test-side writer of TGA picture files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TgaWriter {

using Bytes = std::vector<uint8_t>;

struct Tga {
    uint8_t imageType = 2;
    uint8_t depth = 32;
    uint8_t descriptor = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    std::string id;
    uint8_t colourMapBits = 0;    // 0: no colour map
    uint16_t colourMapLength = 0;
    Bytes colourMap;              // raw entries
    Bytes pixelData;              // exactly as in the file
};

Bytes File(const Tga& tga);
// Run-length packets of pixels of `bytes` bytes each, in file order: runs of equal pixels
// become repeat packets, the rest literal packets; packets may cross row ends.
Bytes EncodeRle(const Bytes& pixels, uint32_t bytes);

}  // namespace TgaWriter
