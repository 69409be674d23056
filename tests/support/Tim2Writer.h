// Test-side writer of TIM2 picture files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tim2Writer {

using Bytes = std::vector<uint8_t>;

// One picture: image levels packed one after the other (rows without padding), then palette
// entries. With two or more levels the level sizes go into the header.
struct Picture {
    uint8_t imageType = 5;
    uint8_t paletteType = 0;
    uint8_t levels = 1;
    uint16_t width = 4;
    uint16_t height = 4;
    uint16_t colourCount = 0;
    std::vector<Bytes> levelData;
    Bytes palette;
};

// A file of the given pictures; aligned puts the first picture at offset 128.
Bytes File(const std::vector<Picture>& pictures, bool aligned = false);

}  // namespace Tim2Writer
