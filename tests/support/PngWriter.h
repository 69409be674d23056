// Test-side PNG files, written with libpng's encoder from samples the test chooses.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace PngWriter {

using Bytes = std::vector<uint8_t>;

struct Png {
    int width = 1;
    int height = 1;
    int colourType = 0;  // PNG colour types 0, 2, 3, 4, 6
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<Bytes> rows;  // each packed as the file stores it (PackRow)
    std::vector<std::array<uint8_t, 3>> palette;
    Bytes transparency;       // tRNS of a palette picture
};

Bytes Encode(const Png& png);
// Samples (one per channel, each below 2^bitDepth) packed the way PNG rows hold them.
Bytes PackRow(int bitDepth, const std::vector<uint32_t>& samples);

}  // namespace PngWriter
