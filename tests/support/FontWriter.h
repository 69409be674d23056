// Writes font files (versions 1 to 3) for tests and the font converter: bit-packed character
// map and glyph pointers, metric tables for shared metric pairs, run-length coded 4-bit
// bitmaps, composite glyphs, present and excluded ranges, and own or shared shadows.
#pragma once
#include <cstdint>
#include <vector>

namespace fontwriter {

enum BitmapKind : uint32_t { kRows = 1, kColumns = 2, kComposite = 3 };

struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t left = 0;  // pixels, -64..63
    int32_t top = 0;
    uint32_t kind = kRows;
    std::vector<uint8_t> pixels;  // width x height values 0..15, row by row
};

struct Glyph {
    uint32_t code = 0;
    Bitmap bitmap;                    // kind kComposite: only the box fields count
    std::vector<uint16_t> components;  // of a composite
    // 26.6: {width, height}, {horizontal, vertical bearing x}, {horizontal, vertical bearing y},
    // {horizontal, vertical advance}.
    int32_t metrics[4][2] = {};
    // Shadows (versions 2 and 3): an own shadow record, or the code of the glyph whose shadow
    // this one shares (that glyph must own one). Neither: the glyph points at shadow index 0.
    bool ownShadow = false;
    Bitmap shadow;
    uint32_t sharesShadowOf = 0;
    uint8_t shadowFlags[3] = {};  // the 2-, 2- and 3-bit fields a, b, c
};

struct Range {
    uint16_t first;
    uint16_t count;
};

struct Font {
    uint32_t version = 3;
    uint32_t hSize = 16 << 6;  // 26.6 points
    uint32_t vSize = 16 << 6;
    uint32_t hResolution = 128 << 6;  // 26.6 dpi
    uint32_t vResolution = 128 << 6;
    uint8_t depth = 4;
    int32_t metrics[10] = {};
    int16_t maxBitmapWidth = 0;
    uint16_t maxBitmapHeight = 0;
    uint16_t firstCode = 0;
    uint16_t lastCode = 0;  // both 0: taken from the glyphs
    uint32_t shadowXExtent = 64;
    uint32_t shadowYExtent = 64;
    std::vector<Range> presentRanges;   // version 3; empty: every code first..last has a slot
    std::vector<Range> excludedRanges;  // version 3
    uint16_t componentCount = 0;        // composites carry this many codes
    bool metricTables = true;           // pairs used twice or more go into the tables
    uint16_t pointerUnit = 2;
    uint8_t alignment = 4;  // of every section
    std::vector<Glyph> glyphs;
};

std::vector<uint8_t> Write(const Font& font);

// The 4-bit run-length coding of a pixel sequence, as nibbles.
std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& pixels);

}  // namespace fontwriter
