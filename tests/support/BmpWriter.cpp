/*
 * Builds BMP files in memory for tests. PackRows turns rows of pixels into the pixelData of a Bmp,
 * and File puts the headers, masks and palette before it, writing fields as given so that a test
 * can also make a file that contradicts itself.
 */
#include "support/BmpWriter.h"

#include "support/GimWriter.h"

namespace BmpWriter {

using GimWriter::Put16;
using GimWriter::Put32;

Bytes File(const Bmp& bmp) {
    const uint32_t maskTable = bmp.infoSize < 56 ? 4 * static_cast<uint32_t>(bmp.masks.size()) : 0;
    // With a 40-byte header, three masks and no palette this is 14 + 40 + 12 = 66.
    uint32_t pixelOffset = 14 + bmp.infoSize + maskTable + 4 * static_cast<uint32_t>(bmp.palette.size());
    Bytes b = {'B', 'M'};
    Put32(b, pixelOffset + static_cast<uint32_t>(bmp.pixelData.size()));
    Put32(b, 0);
    Put32(b, bmp.pixelOffset >= 0 ? static_cast<uint32_t>(bmp.pixelOffset) : pixelOffset);
    Put32(b, bmp.infoSize);
    Put32(b, static_cast<uint32_t>(bmp.width));
    Put32(b, static_cast<uint32_t>(bmp.height));
    Put16(b, 1);
    Put16(b, bmp.bitsPerPixel);
    Put32(b, bmp.compression);
    // Zeroes the 12 bytes from offset 34 to 46, so that coloursUsed lands at its place in the
    // header.
    b.resize(14 + 32, 0);
    Put32(b, bmp.coloursUsed);
    b.resize(14 + bmp.infoSize, 0);
    for (size_t i = 0; i < bmp.masks.size(); ++i) {
        const size_t at = 54 + 4 * i;
        // Grows the file only when the masks lie behind the header; inside a larger one they
        // replace zeros.
        if (b.size() < at + 4) b.resize(at + 4, 0);
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(bmp.masks[i] >> (8 * k));
    }
    for (uint32_t c : bmp.palette) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c >> 16));
        b.push_back(0);
    }
    b.insert(b.end(), bmp.pixelData.begin(), bmp.pixelData.end());
    return b;
}

Bytes PackRows(uint16_t bitsPerPixel, int32_t width, const std::vector<Bytes>& rowsTopFirst) {
    // Rounds up to whole 32-bit units: 5 pixels of 8 bits give (40 + 31) / 32 = 2 units, 8 bytes.
    size_t rowBytes = ((static_cast<size_t>(bitsPerPixel) * static_cast<size_t>(width) + 31) / 32) * 4;
    Bytes out;
    for (auto row = rowsTopFirst.rbegin(); row != rowsTopFirst.rend(); ++row) {
        Bytes packed(rowBytes, 0);
        if (bitsPerPixel == 4) {
            for (size_t x = 0; x < row->size(); ++x) {
                // The left pixel takes the high half: 3 then 10 pack to 0x3A.
                packed[x / 2] |= static_cast<uint8_t>((x & 1) ? ((*row)[x] & 0x0F) : ((*row)[x] << 4));
            }
        } else {
            for (size_t i = 0; i < row->size(); ++i) packed[i] = (*row)[i];
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

}  // namespace BmpWriter
