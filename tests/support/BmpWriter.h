// Test-side writer of BMP picture files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BmpWriter {

using Bytes = std::vector<uint8_t>;

struct Bmp {
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitsPerPixel = 8;
    uint32_t compression = 0;
    uint32_t infoSize = 40;           // a larger header gets zero bytes after the common fields
    std::vector<uint32_t> palette;    // 0x00RRGGBB each, written as B, G, R, 0
    Bytes pixelData;                  // exactly as in the file
    uint32_t coloursUsed = 0;
    // Colour masks at offset 54: inside a header of 56 bytes or more, else as a table of their
    // own behind the 40-byte header.
    std::vector<uint32_t> masks;
    int64_t pixelOffset = -1;  // the header's pixel data offset; -1 writes the real one
};

Bytes File(const Bmp& bmp);
// Rows given top row first, each `width` pixel values (indices, or 16/24/32-bit colours as
// B, G, R[, A] bytes for the deep formats), packed bottom-up with rows padded to 4 bytes.
Bytes PackRows(uint16_t bitsPerPixel, int32_t width, const std::vector<Bytes>& rowsTopFirst);

}  // namespace BmpWriter
