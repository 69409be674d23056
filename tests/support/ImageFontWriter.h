// Writes image-font files for tests: each glyph's pixel block and palette block packed with
// the LZ range coder, pixel blocks from offset 4 and palettes after them, with the records
// that describe them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/ImageFont.h"

namespace imagefontwriter {

struct Glyph {
    uint16_t code = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;   // width x height palette indices
    std::vector<uint8_t> palette;  // 256 entries of 4 bytes
    bool fill = true;
    uint8_t fillIndex = 0;
};

struct Written {
    std::vector<uint8_t> file;
    ImageFontInfo info{};
    std::vector<ImageFontGlyphRecord> glyphs;
    std::vector<ImageFontPaletteRecord> palettes;
    std::vector<ImageFontPixelRecord> pixels;
    std::string path;

    // Points into this record: keep it alive while the font is open.
    ImageFontDescriptor Descriptor(uint32_t glyphSet) const {
        return {path.c_str(), glyphSet, &info, glyphs.data(), palettes.data(), pixels.data()};
    }
};

Written Write(const std::vector<Glyph>& glyphs);

// A glyph whose pixel at (x, y) is (x + 3y + seed) mod 7 + 1 and whose palette entry i is the
// colour (i, seed, 255 - i, 255).
Glyph PatternGlyph(uint16_t code, uint16_t width, uint16_t height, uint8_t seed);

}  // namespace imagefontwriter
