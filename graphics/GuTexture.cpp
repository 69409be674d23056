// Texturing and colour lookup tables.
#include <cmath>

#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Packs texture and palette settings into command words and emits them at once. Most calls keep
// nothing, but the texture function and the two map modes stay in the context, because each shares
// a command word with a setting that is changed elsewhere. Changing the mode or an image also
// emits a texture flush, which qorGuTexFlush can send alone.
constexpr int kTextureLevels = 8;

}  // namespace

extern "C" {

void qorGuTexMode(int format, int mipmapLevels, int modeBits, int swizzle) {
    Emit(Word(0xC2, static_cast<uint32_t>(mipmapLevels) << 16 | static_cast<uint32_t>(modeBits) << 8 |
                        static_cast<uint32_t>(swizzle)),
         Word(0xC3, static_cast<uint32_t>(format)), Word(kCmdTextureFlush, 0));
}

void qorGuTexImage(int level, int width, int height, int bufferWidth, const void* texels) {
    // Levels past the engine's eight have no commands: write nothing.
    uint32_t a = 0;
    if (level < 0 || level >= kTextureLevels || !EngineAddress(texels, &a)) return;
    uint32_t l = static_cast<uint32_t>(level);
    // The address is split over two words: bits 24 to 27 move down to bits 16 to 19, beside the
    // buffer width. For address 0x08812340 and width 512 the second word carries 0x80200.
    Emit(Word(0xA0 + l, a), Word(0xA8 + l, ((a >> 8) & 0xF0000) | static_cast<uint32_t>(bufferWidth)),
         Word(0xB8 + l, static_cast<uint32_t>(qorGuTexLog2(width) | qorGuTexLog2(height) << 8)),
         Word(kCmdTextureFlush, 0));
}

void qorGuTexFilter(int minifying, int magnifying) {
    Emit(Word(0xC6, static_cast<uint32_t>(minifying) | static_cast<uint32_t>(magnifying) << 8));
}

void qorGuTexFunc(int function, int component) {
    ContextSettings& c = Settings();
    // Stored without the doubled-colour bit, so that state can be toggled later without losing or
    // altering the function.
    c.textureFunction = static_cast<uint32_t>(function) | static_cast<uint32_t>(component) << 8;
    Emit(Word(kCmdTextureFunction, c.textureFunction | c.doubledColour));
}

void qorGuTexEnvColor(uint32_t colour) { Emit(Word(0xCA, colour)); }

void qorGuTexWrap(int u, int v) { Emit(Word(0xC7, static_cast<uint32_t>(u) | static_cast<uint32_t>(v) << 8)); }

void qorGuTexLevelMode(int mode, float bias) {
    // Clamped before the conversion, so any float (NaN too) gives a defined offset.
    float scaled = bias * 16.0f;
    // The offset counts sixteenths and drops any remainder: a bias of 1.5 gives 24. A bias of -0.5
    // gives -8, whose low byte 0xF8 lands in bits 16 to 23. NaN fails every test below and keeps
    // 0.
    int offset = 0;
    if (scaled >= 127.0f)
        offset = 127;
    else if (scaled <= -128.0f)
        offset = -128;
    else if (!std::isnan(scaled))
        offset = static_cast<int>(scaled);
    Emit(Word(0xC8, static_cast<uint32_t>(mode) | static_cast<uint32_t>(offset) << 16));
}

void qorGuTexMapMode(int mode, uint32_t lightU, uint32_t lightV) {
    ContextSettings& c = Settings();
    c.mapMode = static_cast<uint32_t>(mode) & 3;
    Emit(Word(0xC0, c.projectionMapMode | c.mapMode), Word(0xC1, (lightV & 3) << 8 | (lightU & 3)));
}

void qorGuTexProjMapMode(int mode) {
    ContextSettings& c = Settings();
    // Kept already shifted, so it can be combined directly with mapMode: projection mode 2 with
    // map mode 1 sends 0x201. Masking to two bits stops one setting from spilling into the other.
    c.projectionMapMode = (static_cast<uint32_t>(mode) & 3) << 8;
    Emit(Word(0xC0, c.projectionMapMode | c.mapMode));
}

void qorGuTexScale(float u, float v) { Emit(FloatWord(0x48, u), FloatWord(0x49, v)); }

void qorGuTexOffset(float u, float v) { Emit(FloatWord(0x4A, u), FloatWord(0x4B, v)); }

void qorGuTexSlope(float slope) { Emit(FloatWord(0xD0, slope)); }

void qorGuTexFlush(void) { Emit(Word(kCmdTextureFlush, 0)); }

void qorGuTexSync(void) { Emit(Word(0xCC, 0)); }

void qorGuClutMode(uint32_t format, uint32_t shift, uint32_t mask, uint32_t base) {
    // The fields are not masked here, so format must fit two bits, shift six and mask eight, or
    // they run into their neighbours.
    Emit(Word(0xC5, base << 16 | mask << 8 | shift << 2 | format));
}

void qorGuClutLoad(int blockCount, const void* palette) {
    uint32_t a = 0;
    if (!EngineAddress(palette, &a)) return;
    Emit(Word(0xB0, a & 0xFFFFFF), Word(0xB1, (a >> 8) & 0xF0000), Word(0xC4, static_cast<uint32_t>(blockCount)));
}

}  // extern "C"
