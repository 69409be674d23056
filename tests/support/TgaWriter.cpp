/*
 * Builds TGA files as byte vectors. File lays out the 18-byte header, then id, colour map and
 * pixel data just as given, with no check that they agree, so a test can describe an inconsistent
 * picture. EncodeRle makes pixel data for the run-length image types, which the caller puts into
 * pixelData.
 */
#include "support/TgaWriter.h"

#include <algorithm>
#include <cstring>

#include "support/GimWriter.h"

namespace TgaWriter {

using GimWriter::Put16;

Bytes File(const Tga& tga) {
    Bytes b;
    b.push_back(static_cast<uint8_t>(tga.id.size()));
    b.push_back(tga.colourMapBits != 0 ? 1 : 0);
    b.push_back(tga.imageType);
    Put16(b, 0);
    Put16(b, tga.colourMapLength);
    b.push_back(tga.colourMapBits);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, tga.width);
    Put16(b, tga.height);
    b.push_back(tga.depth);
    b.push_back(tga.descriptor);
    b.insert(b.end(), tga.id.begin(), tga.id.end());
    b.insert(b.end(), tga.colourMap.begin(), tga.colourMap.end());
    b.insert(b.end(), tga.pixelData.begin(), tga.pixelData.end());
    return b;
}

Bytes EncodeRle(const Bytes& pixels, uint32_t bytes) {
    size_t count = pixels.size() / bytes;
    auto same = [&](size_t a, size_t b) { return std::memcmp(&pixels[a * bytes], &pixels[b * bytes], bytes) == 0; };
    Bytes out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a repeat packet and the low seven bits hold the count less one,
            // hence the limit of 128. Pixels A A A B C C give 0x82 A, 0x00 B, 0x81 C.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + static_cast<long>(i * bytes),
                       pixels.begin() + static_cast<long>((i + 1) * bytes));
            i += run;
            continue;
        }
        size_t literal = 1;
        // A literal stops before a pixel that equals its successor, leaving that pair to start the
        // next repeat packet.
        while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1))) {
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), pixels.begin() + static_cast<long>(i * bytes),
                   pixels.begin() + static_cast<long>((i + literal) * bytes));
        i += literal;
    }
    return out;
}

}  // namespace TgaWriter
