/*
 * Builds a TIM2 file: an 8-byte file header padded to 16 or 128 bytes, then for each picture its
 * header, image levels and palette. The sizes in the picture header are worked out from the data;
 * the other fields are copied as given.
 */
#include "support/Tim2Writer.h"

#include "support/GimWriter.h"

namespace Tim2Writer {

using GimWriter::Put16;
using GimWriter::Put32;

Bytes File(const std::vector<Picture>& pictures, bool aligned) {
    Bytes b = {'T', 'I', 'M', '2', 4, static_cast<uint8_t>(aligned ? 1 : 0)};
    Put16(b, static_cast<uint32_t>(pictures.size()));
    b.resize(aligned ? 128 : 16, 0);
    for (const Picture& p : pictures) {
        // The table of level sizes is rounded up to four entries: 3 levels give 64 + 16 = 80
        // bytes, 5 give 96.
        uint32_t headerSize = p.levels >= 2 ? 64 + 4 * ((p.levels + 3u) & ~3u) : 48;
        uint32_t imageSize = 0;
        for (const Bytes& level : p.levelData) imageSize += static_cast<uint32_t>(level.size());
        uint32_t total = headerSize + imageSize + static_cast<uint32_t>(p.palette.size());
        Put32(b, total);
        Put32(b, static_cast<uint32_t>(p.palette.size()));
        Put32(b, imageSize);
        Put16(b, headerSize);
        Put16(b, p.colourCount);
        b.push_back(0);
        b.push_back(p.levels);
        b.push_back(p.paletteType);
        b.push_back(p.imageType);
        Put16(b, p.width);
        Put16(b, p.height);
        b.resize(b.size() + 24, 0);
        if (p.levels >= 2) {
            b.resize(b.size() + 16, 0);
            for (const Bytes& level : p.levelData) Put32(b, static_cast<uint32_t>(level.size()));
            // Pads the table to headerSize, 4 bytes for 3 levels. levelData must not hold more
            // entries than the rounded table, or the unsigned subtraction wraps.
            b.resize(b.size() + headerSize - 64 - 4 * p.levelData.size(), 0);
        }
        for (const Bytes& level : p.levelData) b.insert(b.end(), level.begin(), level.end());
        b.insert(b.end(), p.palette.begin(), p.palette.end());
    }
    return b;
}

}  // namespace Tim2Writer
