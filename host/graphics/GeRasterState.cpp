// Decodes the register file into the per-draw pixel state: draw and depth buffers with their
// clip rectangle, the bound texture and colour table, tests, blending and masks.
#include <algorithm>

#include "graphics/GeRasterInternal.h"
#include "huxhost/kernel/DeviceWindow.h"

namespace GeRaster {

namespace {

constexpr uint32_t kClearOn = 0x001;
constexpr uint32_t kClearColour = 0x100;
constexpr uint32_t kClearStencil = 0x200;  // the alpha bits of the pixel
constexpr uint32_t kClearDepth = 0x400;

// Coordinates of the engine are 10 bits.
constexpr int kMaxCoordinate = 1024;
constexpr int kMaxTextureLog = 10;
constexpr uint32_t kClutBlockBytes = 32;

// Both mask tables are indexed by pixel format. Together the two masks of one format cover the
// whole stored pixel: 0x7FFF and 0x8000 make 16 bits, 0x00FFFFFF and 0xFF000000 make 32. Format 0
// has no alpha bits.
constexpr uint32_t kColourBits[] = {0xFFFF, 0x7FFF, 0x0FFF, 0x00FFFFFF};
constexpr uint32_t kAlphaBits[] = {0, 0x8000, 0xF000, 0xFF000000};
// Indexed by texel format. Formats 4 to 7 go on to load the colour table in DecodeTexture; the
// first four return before it.
constexpr uint32_t kTexelBits[] = {16, 16, 16, 32, 4, 8, 16, 32};

// Rectangles that don't overlap give left >= right or top >= bottom, so the result has to be
// tested for emptiness before use.
Rect Intersect(Rect a, Rect b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A start and an inclusive end register, each x | y << 10.
Rect RectOf(uint32_t start, uint32_t end) {
    // The inclusive end becomes exclusive by adding 1: an end of 479 | 271 << 10 gives right 480
    // and bottom 272.
    return {int(start & 0x3FF), int((start >> 10) & 0x3FF), int(end & 0x3FF) + 1, int((end >> 10) & 0x3FF) + 1};
}

// Whole rows of rowBytes from address that lie inside VRAM as the engine sizes it.
int VramRows(uint32_t address, uint64_t rowBytes, uint32_t vramSize) {
    // Computed in 64 bits. With 0x200000 bytes of VRAM and rows of 2048 bytes, an address 0x100000
    // into it leaves 512 rows. The address must not lie below VRAM; both callers add an offset to
    // its base.
    const uint64_t end = DeviceWindow::kVramBase + uint64_t{vramSize};
    if (rowBytes == 0 || address >= end) return 0;
    return int(std::min<uint64_t>((end - address) / rowBytes, kMaxCoordinate));
}

// Bytes readable from address: inside one region of the window and, for VRAM, inside the
// VRAM the engine has.
uint64_t Readable(uint32_t address, uint64_t wanted, uint32_t vramSize) {
    const uint64_t vramEnd = DeviceWindow::kVramBase + uint64_t{vramSize};
    // The test uses the largest VRAM the window can hold, so an address in that range but past the
    // engine's own VRAM yields 0 instead of passing the window check.
    if (address >= DeviceWindow::kVramBase && address < DeviceWindow::kVramBase + DeviceWindow::kVramMaxSize)
        wanted = address < vramEnd ? std::min(wanted, vramEnd - address) : 0;
    if (wanted == 0) return 0;
    if (DeviceWindow::Contains(address, wanted)) return wanted;
    // Binary search for the longest length that fits, which relies on every shorter length fitting
    // too. With 8 wanted and 5 available, it tries 4 (fits), 6 (does not) and 5 (fits), then
    // returns 5.
    uint64_t low = 0, high = wanted;  // Contains(low) holds, Contains(high) does not
    while (high - low > 1) {
        uint64_t mid = low + (high - low) / 2;
        (DeviceWindow::Contains(address, mid) ? low : high) = mid;
    }
    return low;
}

// Fills t in stages: layout, memory, wrap and filter, then colour table. A refusal leaves t partly
// filled, so the caller must drop the draw.
Refusal DecodeTexture(const EngineState& state, Texture* t) {
    const Registers& r = state.registers;
    t->format = r[kRegTextureFormat] & 0xF;
    if (t->format > 7) return Refusal::kTexture;  // no such texel format
    t->bits = kTexelBits[t->format];
    t->swizzled = (r[kRegTextureMode] & 1) != 0;
    t->widthLog = std::min<int>(r[kRegTextureSize] & 0xF, kMaxTextureLog);
    t->heightLog = std::min<int>((r[kRegTextureSize] >> 8) & 0xF, kMaxTextureLog);
    // Bits 16 to 19 of the width register supply address bits 24 to 27. A width register of
    // 0x040200 with address 0x100000 gives 0x04100000 and a buffer width of 512.
    const uint32_t address = ((r[kRegTextureWidth] & 0xF0000) << 8) | (r[kRegTextureAddress] & 0xFFFFFF);
    const uint32_t bufferWidth = r[kRegTextureWidth] & 0xFFFF;
    // Rounds up to whole bytes: 5 texels of 4 bits take 3 bytes.
    t->rowBytes = (bufferWidth * t->bits + 7) / 8;
    uint32_t rows = 1u << t->heightLog;
    if (t->swizzled) {
        // Swizzled rows come in bands of 8 rows of 16-byte blocks.
        t->rowBytes = (t->rowBytes + 15) & ~15u;
        // Even a texture 4 rows high occupies a full band of 8 in memory.
        rows = (rows + 7) & ~7u;
    }
    // A zero buffer width has to leave here, because the row size is a divisor below.
    if (t->rowBytes == 0) return Refusal::kTexture;
    // A texture sized to a power of two may reach past its picture; rows beyond the window
    // read as transparent black, but its first row must be there.
    const uint64_t wanted = uint64_t{rows} * t->rowBytes;
    uint64_t readable = Readable(address, wanted, state.vramSize) / t->rowBytes;
    // A band's rows are interleaved, so a partly readable band is dropped whole: 20 readable rows
    // count as 16, and fewer than 8 refuse the texture.
    if (t->swizzled) readable &= ~uint64_t{7};
    if (readable == 0) return Refusal::kTexture;
    t->readableRows = uint32_t(readable);
    // The part of the nominal size that has memory behind it. A 512-wide texture with a 480-texel
    // buffer at 32 bits has 1920-byte rows, hence an inside width of 480.
    t->insideWidth = std::min<uint32_t>(1u << t->widthLog, t->rowBytes * 8 / t->bits);
    t->insideRows = std::min<uint32_t>(1u << t->heightLog, t->readableRows);
    t->data = static_cast<const uint8_t*>(DeviceWindow::ToHost(address, readable * t->rowBytes));
    if (t->data == nullptr) return Refusal::kTexture;

    t->clampU = (r[kRegTextureWrap] & 1) != 0;
    t->clampV = ((r[kRegTextureWrap] >> 8) & 1) != 0;
    t->linearMinify = (r[kRegTextureFilter] & 1) != 0;
    t->linearMagnify = ((r[kRegTextureFilter] >> 8) & 1) != 0;

    // Entries beyond the loaded bytes stay 0.
    t->clut.fill(0);
    if (t->format < 4) return Refusal::kNone;
    const uint32_t mode = r[kRegClutMode];
    const uint32_t clutFormat = mode & 3;
    t->clutShift = (mode >> 2) & 0x1F;
    t->clutMask = (mode >> 8) & 0xFF;
    t->clutBase = (mode >> 16) & 0x1F;
    // Checked only after the direct formats have returned, so a refused colour table does not stop
    // textures that never use it.
    if (state.clutRefused) return Refusal::kClut;
    const uint32_t bytes = state.clutBytes;
    if (bytes == 0) return Refusal::kNone;  // nothing loaded: every entry is 0
    const uint8_t* clut = state.clut;
    const uint32_t entryBytes = clutFormat == kPixel8888 ? 4 : 2;
    const uint32_t entries = std::min<uint32_t>(bytes / entryBytes, 256);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t raw = 0;
        // Assembles the entry low byte first, whatever the host's byte order or the alignment of
        // the data: bytes 0x34, 0x12 become 0x1234.
        for (uint32_t b = 0; b < entryBytes; ++b) raw |= uint32_t(clut[i * entryBytes + b]) << (8 * b);
        t->clut[i] = DecodeColour(raw, clutFormat);
    }
    return Refusal::kNone;
}

}  // namespace

uint64_t ReadableBytes(uint32_t address, uint64_t wanted, uint32_t vramSize) { return Readable(address, wanted, vramSize); }

// On kNone the clip is not empty, and the colour pointer, plus the depth pointer when depth is
// used, is mapped from row 0 down to clip.bottom. After any other result p is incomplete and must
// not be drawn with.
Refusal DecodePixelState(const EngineState& state, bool through, PixelState* p) {
    const Registers& r = state.registers;
    *p = PixelState{};
    p->format = r[kRegPixelFormat];
    p->stride = r[kRegFrameWidth] & 0xFFFF;
    // The format register is taken unmasked, so this check must come before it indexes the mask
    // tables.
    if (p->format > kPixel8888 || p->stride == 0) return Refusal::kNoTarget;
    const uint32_t bytes = p->format == kPixel8888 ? 4 : 2;

    // The draw buffer is an offset into VRAM; its top byte only repeats VRAM's.
    const uint32_t address = uint32_t(DeviceWindow::kVramBase) + (r[kRegFrameBuffer] & 0xFFFFFF);
    // Starting from the stride and the rows that fit in VRAM keeps pixels inside the buffer,
    // whatever scissor and region say.
    p->clip = Intersect(Intersect({0, 0, int(std::min<uint32_t>(p->stride, kMaxCoordinate)),
                                   VramRows(address, uint64_t{p->stride} * bytes, state.vramSize)},
                                  RectOf(r[kRegScissorStart], r[kRegScissorEnd])),
                        RectOf(r[kRegRegionStart], r[kRegRegionEnd]));
    if (p->clip.left >= p->clip.right || p->clip.top >= p->clip.bottom) return Refusal::kNoTarget;
    // The pointer is to row 0, not clip.top, so the mapped length counts all rows above
    // clip.bottom.
    p->colour = static_cast<uint8_t*>(DeviceWindow::ToHost(address, uint64_t{p->stride} * bytes * p->clip.bottom));
    if (p->colour == nullptr) return Refusal::kNoTarget;

    const uint32_t clearMode = r[kRegClearMode];
    p->clear = (clearMode & kClearOn) != 0;
    p->perspective = !through;
    bool needDepth;
    if (p->clear) {
        const uint32_t written = ((clearMode & kClearColour) ? kColourBits[p->format] : 0) |
                                 ((clearMode & kClearStencil) ? kAlphaBits[p->format] : 0);
        // Clearing only colour in format 1 writes 0x7FFF, so the keep mask is 0xFFFF8000 and the
        // alpha bit survives. Texture, tests and blending keep their defaults in clear mode.
        p->clearKeep = ~written;
        p->keepBits = p->clearKeep;
        p->clearDepth = (clearMode & kClearDepth) != 0;
        p->depthWrite = p->clearDepth;
        needDepth = p->clearDepth;
    } else {
        p->textured = (r[kRegTexturing] & 1) != 0;
        if (p->textured) {
            Refusal refusal = DecodeTexture(state, &p->texture);
            if (refusal != Refusal::kNone) return refusal;
            // Needs the colour table that DecodeTexture has just filled.
            if (p->texture.bits == 4) PrepareNibblePalette(&p->texture);
        }
        const uint32_t function = r[kRegTextureFunction];
        p->textureFunction = function & 7;
        p->textureAlpha = ((function >> 8) & 1) != 0;
        p->doubleColour = ((function >> 16) & 1) != 0;
        p->environment = r[kRegTextureEnvironment];
        p->fog = !through && (r[kRegFog] & 1);
        p->fogColour = r[kRegFogColour];

        p->colourTest = (r[kRegColourTest] & 1) != 0;
        p->colourFunction = r[kRegColourTestFunction] & 3;
        p->colourReference = r[kRegColourTestReference] & 0xFFFFFF;
        p->colourMask = r[kRegColourTestMask] & 0xFFFFFF;
        p->alphaTest = (r[kRegAlphaTest] & 1) != 0;
        // Function, reference and mask sit in successive bytes: 0x00FF8006 gives function 6,
        // reference 0x80, mask 0xFF. The stencil word is laid out alike.
        p->alphaFunction = r[kRegAlphaTestWord] & 7;
        p->alphaReference = (r[kRegAlphaTestWord] >> 8) & 0xFF;
        p->alphaMask = (r[kRegAlphaTestWord] >> 16) & 0xFF;
        p->stencilTest = (r[kRegStencilTest] & 1) != 0;
        p->stencilFunction = r[kRegStencilTestWord] & 7;
        p->stencilReference = (r[kRegStencilTestWord] >> 8) & 0xFF;
        p->stencilMask = (r[kRegStencilTestWord] >> 16) & 0xFF;
        p->stencilFail = r[kRegStencilOperation] & 7;
        p->stencilDepthFail = (r[kRegStencilOperation] >> 8) & 7;
        p->stencilPass = (r[kRegStencilOperation] >> 16) & 7;
        p->depthTest = (r[kRegDepthTest] & 1) != 0;
        p->depthFunction = r[kRegDepthFunction] & 7;
        // A set depth mask keeps the depth buffer as it is.
        p->depthWrite = p->depthTest && (r[kRegDepthMask] & 1) == 0;
        // Depth is written only when it is also tested, so the test alone decides whether a buffer
        // is needed.
        needDepth = p->depthTest;

        p->blend = (r[kRegBlend] & 1) != 0;
        p->blendSource = r[kRegBlendWord] & 0xF;
        p->blendDestination = (r[kRegBlendWord] >> 4) & 0xF;
        p->blendOperation = (r[kRegBlendWord] >> 8) & 0xF;
        p->fixedSource = r[kRegBlendFixedSource] & 0xFFFFFF;
        p->fixedDestination = r[kRegBlendFixedDestination] & 0xFFFFFF;
        p->logic = (r[kRegLogicEnable] & 1) != 0;
        p->logicOperation = r[kRegLogicOperation] & 0xF;
        p->dither = (r[kRegDither] & 1) != 0 && p->format != kPixel8888;
        // Set bits of the pixel mask are kept.
        p->keepBits = EncodeColour((r[kRegPixelMask] & 0xFFFFFF) | (r[kRegPixelMaskAlpha] & 0xFF) << 24, p->format);
    }
    // For 16-bit formats this sets the upper 16 bits, which have no place in the stored pixel; for
    // 8888 it adds nothing.
    p->keepBits |= ~(kColourBits[p->format] | kAlphaBits[p->format]);
    // The depth range bounds transformed depth; through-mode depth is taken as it is.
    p->depthMin = through ? 0 : int(std::min(r[kRegDepthMin] & 0xFFFF, r[kRegDepthMax] & 0xFFFF));
    // Taking min and max makes the order of the two registers irrelevant.
    p->depthMax = through ? 0xFFFF : int(std::max(r[kRegDepthMin] & 0xFFFF, r[kRegDepthMax] & 0xFFFF));

    p->depthStride = r[kRegDepthWidth] & 0xFFFF;
    if (needDepth && p->depthStride == 0) {
        // No depth buffer: depth neither tests nor is written.
        p->depthTest = p->depthWrite = p->clearDepth = false;
    } else if (needDepth) {
        const uint32_t depthAddress = uint32_t(DeviceWindow::kVramBase) + (r[kRegDepthBuffer] & 0xFFFFFF);
        const int rows = VramRows(depthAddress, uint64_t{p->depthStride} * 2, state.vramSize);
        // A depth buffer smaller than the draw buffer shrinks the clip: a depth stride of 256 cuts
        // a right edge of 480 to 256. Emptiness must therefore be tested again.
        p->clip.right = std::min(p->clip.right, int(std::min<uint32_t>(p->depthStride, kMaxCoordinate)));
        p->clip.bottom = std::min(p->clip.bottom, rows);
        if (p->clip.left >= p->clip.right || p->clip.top >= p->clip.bottom) return Refusal::kNoTarget;
        p->depth = static_cast<uint16_t*>(
            DeviceWindow::ToHost(depthAddress, uint64_t{p->depthStride} * 2 * p->clip.bottom));
        if (p->depth == nullptr) return Refusal::kNoTarget;
    }
    // Must follow the depth set-up, which may have switched the depth test off. Colour test, alpha
    // test and blending are not covered by this flag.
    p->simpleWrite = !p->clear && !p->stencilTest && !p->depthTest && !p->dither && !p->logic;
    p->sourceOver = p->blend && p->blendOperation == 0 && p->blendSource == 2 && p->blendDestination == 3;
    // Builds on simpleWrite and sourceOver, so it has to come last. It holds only for unswizzled
    // 8888 texels going to an 8888 target, either unblended or with the sourceOver blend.
    p->texelsOver = p->textured && p->texture.format == kPixel8888 && !p->texture.swizzled && (p->textureFunction == 0 || p->textureFunction == 3) &&
                    p->textureAlpha && !p->doubleColour && !p->fog && !p->colourTest && !p->alphaTest &&
                    p->simpleWrite && p->format == kPixel8888 && (p->sourceOver || !p->blend);
    return Refusal::kNone;
}

}  // namespace GeRaster
