/*
 * Builds a complete test font from Glyph values. Write compresses each glyph's pixels and palette
 * separately, appends the blocks to one byte vector and fills the records that locate them, while
 * PatternGlyph supplies repeatable glyphs to feed it. Each offset is the file size just before its
 * block is appended, so a record must be pushed before the matching insert.
 */
#include "support/ImageFontWriter.h"

#include "support/LzrcEncoder.h"

namespace imagefontwriter {

Written Write(const std::vector<Glyph>& glyphs) {
    Written out;
    out.file = {0, 0, 0, 0};  // not read
    out.info = {256, static_cast<uint16_t>(glyphs.size())};
    for (const Glyph& g : glyphs) {
        const std::vector<uint8_t> packed = lzrc::Compress(g.pixels);
        out.pixels.push_back({static_cast<uint32_t>(out.file.size()), static_cast<uint16_t>(packed.size()),
                              static_cast<uint8_t>(g.fill ? 1 : 0), g.fillIndex});
        out.glyphs.push_back({g.code, g.width, g.height, 0x8000});
        out.file.insert(out.file.end(), packed.begin(), packed.end());
    }
    for (const Glyph& g : glyphs) {
        const std::vector<uint8_t> packed = lzrc::Compress(g.palette);
        out.palettes.push_back(
            {static_cast<uint32_t>(out.file.size()), static_cast<uint16_t>(packed.size()), 256, 4});
        out.file.insert(out.file.end(), packed.begin(), packed.end());
    }
    return out;
}

Glyph PatternGlyph(uint16_t code, uint16_t width, uint16_t height, uint8_t seed) {
    Glyph g;
    g.code = code;
    g.width = width;
    g.height = height;
    // Values stay in 1 to 7, so no pixel uses index 0; with seed 2, pixel (3, 1) gives (3 + 3 + 2)
    // % 7 + 1 = 2.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) g.pixels.push_back(static_cast<uint8_t>((x + 3 * y + seed) % 7 + 1));
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {static_cast<uint8_t>(i), seed, static_cast<uint8_t>(255 - i), 255};
        g.palette.insert(g.palette.end(), entry, entry + 4);
    }
    g.fillIndex = static_cast<uint8_t>(0xA0 + seed);
    return g;
}

}  // namespace imagefontwriter
