// The engine's rasteriser. For now it knows clears: clear-mode sprites of through-mode
// vertices, filled into the draw buffer in any of the four pixel formats.
#include "GeRaster.h"

#include <algorithm>
#include <cstring>

#include "huxhost/DeviceWindow.h"

namespace GeRaster {

namespace {

constexpr uint32_t kPrimitiveSprites = 6;

constexpr uint32_t kRegionStart = 0x15;
constexpr uint32_t kRegionEnd = 0x16;
constexpr uint32_t kFrameBuffer = 0x9C;
constexpr uint32_t kFrameWidth = 0x9D;
constexpr uint32_t kPixelFormat = 0xD2;
constexpr uint32_t kClearMode = 0xD3;
constexpr uint32_t kScissorStart = 0xD4;
constexpr uint32_t kScissorEnd = 0xD5;
constexpr uint32_t kVertexType = 0x12;

constexpr uint32_t kThrough = 0x800000;
constexpr uint32_t kClearOn = 0x001;
constexpr uint32_t kClearColour = 0x100;
constexpr uint32_t kClearAlpha = 0x200;  // the stencil bits of the pixel

constexpr uint32_t kColour5650 = 4;
constexpr uint32_t kColour8888 = 7;
constexpr uint32_t kPosition16 = 2;
constexpr uint32_t kPositionFloat = 3;

// Coordinates of the engine are 10 bits: nothing lies below this row.
constexpr int kMaxRows = 1024;

struct Vertex {
    uint32_t colour;  // 0xAABBGGRR
    int x, y;
};

// Byte offsets of the parts of one vertex, the way the engine packs them.
struct Layout {
    uint32_t colour = 0;
    uint32_t position = 0;
    uint32_t size = 0;
};

// Bytes of one component: codes 0, 1, 2 and 3 give 0 (part absent), 1, 2 and 4.
uint32_t ComponentSize(uint32_t code) { return code == 0 ? 0 : (code == 1 ? 1 : (code == 2 ? 2 : 4)); }

// Adds the parts in the order they are packed, aligning each to its component size. For type
// 0x80011C, colour takes bytes 0 to 3 and the 16-bit position bytes 4 to 9; the 10 bytes are then
// rounded up to a vertex size of 12.
Layout LayoutOf(uint32_t vertexType) {
    uint32_t weights = ((vertexType >> 14) & 7) + 1;
    uint32_t colourCode = (vertexType >> 2) & 7;
    Layout layout;
    uint32_t size = 0, widest = 1;
    auto add = [&](uint32_t component, uint32_t count) {
        // An absent part takes no room and does not affect alignment. The offset returned for it
        // has no meaning, so DrawPrimitive insists on both colour and position.
        if (component == 0) return size;
        // Rounds up to a multiple of component, which must be a power of two: 10 with component 4
        // becomes 12.
        size = (size + component - 1) & ~(component - 1);
        uint32_t at = size;
        size += component * count;
        widest = std::max(widest, component);
        return at;
    };
    add(ComponentSize((vertexType >> 9) & 3), weights);
    add(ComponentSize(vertexType & 3), 2);
    layout.colour = add(colourCode == 0 ? 0 : (colourCode == kColour8888 ? 4 : 2), 1);
    add(ComponentSize((vertexType >> 5) & 3), 3);
    layout.position = add(ComponentSize((vertexType >> 7) & 3), 3);
    // Rounding to the widest component keeps the next vertex aligned as well.
    layout.size = (size + widest - 1) & ~(widest - 1);
    return layout;
}

// Fills the low bits with a copy of the high ones, so the maximum becomes 255: 5-bit 16 gives 128
// | 4 = 132. bits must lie between 4 and 8, or a shift count would turn negative.
uint32_t Widen(uint32_t value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

uint32_t ColourOf(uint32_t code, const uint8_t* at) {
    if (code == kColour8888) {
        uint32_t c;
        std::memcpy(&c, at, 4);
        return c;
    }
    uint32_t v = at[0] | at[1] << 8;
    switch (code) {
        // This format has no alpha bits, so the colour counts as opaque.
        case kColour5650: return Pack(Widen(v & 31, 5), Widen((v >> 5) & 63, 6), Widen(v >> 11, 5), 255);
        // The single alpha bit becomes 0 or 255.
        case 5: return Pack(Widen(v & 31, 5), Widen((v >> 5) & 31, 5), Widen((v >> 10) & 31, 5), v >> 15 ? 255 : 0);
        default: return Pack(Widen(v & 15, 4), Widen((v >> 4) & 15, 4), Widen((v >> 8) & 15, 4), Widen(v >> 12, 4));
    }
}

// False for a coordinate the engine could not hold.
bool Coordinate(uint32_t code, const uint8_t* at, int* value) {
    if (code == kPosition16) {
        int16_t v;
        std::memcpy(&v, at, 2);
        *value = v;
        return true;
    }
    float f;
    std::memcpy(&f, at, 4);
    // Phrased as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The range also keeps the cast to int defined; it cuts towards zero, so 10.9 becomes 10.
    if (!(f >= -32768.0f && f <= 32767.0f)) return false;
    *value = static_cast<int>(f);
    return true;
}

// Narrows 0xAABBGGRR to the pixel format by dropping low bits: red 132 becomes 16 in formats 0 and
// 1. Format 0 loses alpha, and format 1 keeps its top bit alone.
uint32_t Encode(uint32_t colour, uint32_t format) {
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF, a = colour >> 24;
    switch (format) {
        case 0: return r >> 3 | (g >> 2) << 5 | (b >> 3) << 11;
        case 1: return r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
        case 2: return r >> 4 | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
        default: return colour;
    }
}

// Which bits of a pixel a clear writes: colour, and the alpha bits that hold the stencil.
uint32_t ClearMask(uint32_t clearMode, uint32_t format) {
    // Both tables are indexed by format, so it must be at most 3, which DrawPrimitive checks
    // first. Format 0 has no alpha bits, so clearing alpha alone yields mask 0.
    static constexpr uint32_t kColourBits[] = {0xFFFF, 0x7FFF, 0x0FFF, 0x00FFFFFF};
    static constexpr uint32_t kAlphaBits[] = {0, 0x8000, 0xF000, 0xFF000000};
    return ((clearMode & kClearColour) ? kColourBits[format] : 0) | ((clearMode & kClearAlpha) ? kAlphaBits[format] : 0);
}

struct Rect {
    int left, top, right, bottom;  // right and bottom exclusive
};

// Rectangles that do not overlap give left >= right or top >= bottom, which Fill treats as empty.
Rect Intersect(Rect a, Rect b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A start and an inclusive end register, each x | y << 10.
Rect RectOf(uint32_t start, uint32_t end) {
    // Adding 1 makes the inclusive end exclusive: an end of 479 | 271 << 10 gives right 480 and
    // bottom 272.
    return {static_cast<int>(start & 0x3FF), static_cast<int>((start >> 10) & 0x3FF),
            static_cast<int>(end & 0x3FF) + 1, static_cast<int>((end >> 10) & 0x3FF) + 1};
}

struct Target {
    uint32_t address;  // device address of pixel (0, 0)
    uint32_t width;    // pixels a row
    uint32_t format;
    // First address past VRAM; no row may reach beyond it.
    uint32_t vramEnd;
    Rect clip;
};

// Writes the bits of value chosen by mask into the part of r inside the clip. value must already
// be encoded in the target's format.
void Fill(const Target& t, Rect r, uint32_t value, uint32_t mask) {
    r = Intersect(r, t.clip);
    if (r.left >= r.right || r.top >= r.bottom) return;
    const uint32_t bytes = t.format == 3 ? 4 : 2;
    const uint64_t span = uint64_t(r.right - r.left) * bytes;
    for (int y = r.top; y < r.bottom; ++y) {
        // Computed in 64 bits so that large rows cannot wrap round and pass the VRAM check. With
        // width 512, format 3, y 2 and left 10, the row starts (1024 + 10) * 4 = 4136 bytes past
        // the target's address.
        uint64_t row = t.address + (uint64_t(y) * t.width + uint64_t(r.left)) * bytes;
        // Rows go on down through VRAM; the first one past its end ends the fill.
        if (row + span > t.vramEnd) return;
        auto* out = static_cast<uint8_t*>(DeviceWindow::ToHost(static_cast<uint32_t>(row), span));
        if (out == nullptr) return;
        for (uint64_t at = 0; at < span; at += bytes) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, out + at, bytes);
            // Bits outside the mask survive. With mask 0x7FFF, pixel 0x8000 and value 0x001F give
            // 0x801F, so a colour clear leaves the stencil bit alone.
            pixel = (pixel & ~mask) | (value & mask);
            std::memcpy(out + at, &pixel, bytes);
        }
    }
}

}  // namespace

// Reads the drawing state from the register array and fills one rectangle per vertex pair.
// Anything it does not handle returns without drawing or reporting. The caller must provide count
// consecutive vertices of the size LayoutOf computes.
void DrawPrimitive(const std::array<uint32_t, 256>& registers, uint32_t primitive, const uint8_t* vertices,
                   uint32_t count, uint32_t vramSize) {
    const uint32_t clearMode = registers[kClearMode];
    const uint32_t vertexType = registers[kVertexType];
    const uint32_t format = registers[kPixelFormat];
    if (primitive != kPrimitiveSprites || !(clearMode & kClearOn) || format > 3) return;
    const uint32_t colourCode = (vertexType >> 2) & 7;
    const uint32_t positionCode = (vertexType >> 7) & 3;
    const bool indexed = ((vertexType >> 11) & 3) != 0;
    const bool morphed = ((vertexType >> 18) & 7) != 0;
    // Vertices are read one after another from the start, which rules out indexed ones, and
    // LayoutOf has no size for morphed ones. Colour codes below 4 carry no colour that ColourOf
    // can read.
    if (!(vertexType & kThrough) || indexed || morphed || colourCode < kColour5650 ||
        (positionCode != kPosition16 && positionCode != kPositionFloat))
        return;
    const uint32_t mask = ClearMask(clearMode, format);
    const uint32_t width = registers[kFrameWidth] & 0xFFFF;
    // With no bits to write or no row width there is nothing to fill.
    if (mask == 0 || width == 0) return;

    // The draw buffer is an offset into VRAM; its top byte only repeats VRAM's.
    Target target{};
    target.address = static_cast<uint32_t>(DeviceWindow::kVramBase) + (registers[kFrameBuffer] & 0xFFFFFF);
    target.width = width;
    target.format = format;
    target.vramEnd = static_cast<uint32_t>(DeviceWindow::kVramBase) + vramSize;
    // The buffer's width, the scissor and the region all limit the fill. Width 512 with both ends
    // at 479, 271 and both starts at 0 leaves 480 by 272 pixels.
    target.clip = Intersect(Intersect({0, 0, static_cast<int>(std::min<uint32_t>(width, 0x400)), kMaxRows},
                                      RectOf(registers[kScissorStart], registers[kScissorEnd])),
                            RectOf(registers[kRegionStart], registers[kRegionEnd]));

    const Layout layout = LayoutOf(vertexType);
    // y follows x at this distance, 2 or 4 bytes.
    const uint32_t coordinate = ComponentSize(positionCode);
    auto read = [&](uint32_t i, Vertex* v) {
        // The index is widened first so that the offset is not cut to 32 bits.
        const uint8_t* at = vertices + uint64_t{i} * layout.size;
        v->colour = ColourOf(colourCode, at + layout.colour);
        return Coordinate(positionCode, at + layout.position, &v->x) &&
               Coordinate(positionCode, at + layout.position + coordinate, &v->y);
    };
    // Each pair of vertices spans a sprite, painted in the second one's colour.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        // A last vertex without a partner is ignored: count 5 draws the pairs 0, 1 and 2, 3.
        Vertex a{}, b{};
        // A refused coordinate drops this sprite alone; the following pairs are still drawn.
        if (!read(i, &a) || !read(i + 1, &b)) continue;
        // The corners may come in either order. The larger coordinates are exclusive, so (0, 0)
        // and (480, 272) cover 480 by 272 pixels, and corners sharing an x or y draw nothing.
        Rect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        Fill(target, r, Encode(b.colour, format), mask);
    }
}

}  // namespace GeRaster
