// Test-side TIFF files, written with libtiff's encoder from samples the test chooses: strips or
// tiles, grey, RGB(A) and palette pictures.
#pragma once
#include <cstdint>
#include <vector>

namespace TiffWriter {

using Bytes = std::vector<uint8_t>;

struct Tiff {
    uint32_t width = 1;
    uint32_t height = 1;
    uint16_t photometric = 2;  // TIFF photometric values: 1 grey, 2 RGB, 3 palette
    uint16_t bits = 8;
    uint16_t samples = 3;      // a fourth sample of RGB is written as unassociated alpha
    uint16_t compression = 1;  // 1 none, 5 LZW, 8 deflate
    uint32_t rowsPerStrip = 0; // 0: one strip for the picture
    uint32_t tileWidth = 0;    // non-zero (with tileLength): tiled, multiples of 16
    uint32_t tileLength = 0;
    std::vector<uint16_t> colourMap;  // red, then green, then blue: 2^bits entries each
    Bytes pixels;  // rows packed as the file holds them: RowBytes() each
    uint32_t RowBytes() const { return (width * bits * samples + 7) / 8; }
};

Bytes Encode(const Tiff& tiff);

// Rewrites the value of a SHORT or LONG tag of the first directory of a little-endian file;
// false when the tag is not there.
bool PatchTag(Bytes& file, uint16_t tag, uint32_t value);

// libtiff's own RGBA decode of the first picture, rows top-down, each pixel R, G, B, A; empty
// when libtiff cannot read it.
Bytes ReadRgba(const Bytes& file);

}  // namespace TiffWriter
