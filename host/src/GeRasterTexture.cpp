// Texture stage: texel addressing (linear and swizzled), every texel format through the colour
// table, wrap and clamp, nearest and bilinear filtering.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GeRasterInternal.h"

namespace GeRaster {

namespace {

// The order matters: TexelAt sends each format from kIndex4 upwards through the colour table, and
// the ones below it carry their colour directly.
enum TextureFormat : uint32_t {
    kTexture5650 = 0,
    kTexture5551 = 1,
    kTexture4444 = 2,
    kTexture8888 = 3,
    kIndex4 = 4,
    kIndex8 = 5,
    kIndex16 = 6,
    kIndex32 = 7,
};

// Texel coordinates beyond this are folded before conversion, so none overflows an int.
constexpr float kCoordinateLimit = 1 << 20;

// Brings a texel coordinate into 0 to size - 1. The repeat case needs a power-of-two size and also
// folds negatives: with log 3, -1 & 7 gives 7 and 9 gives 1. Clamping gives 0 and 7 for the same
// two inputs.
inline int Wrap(int c, int log, bool clamp) {
    const int size = 1 << log;
    return clamp ? std::clamp(c, 0, size - 1) : (c & (size - 1));
}

// Bits one texel takes in memory; the three packed colour formats and kIndex16 fall through to 16.
template <uint32_t Format>
constexpr uint32_t kBits = Format == kIndex4 ? 4 : Format == kIndex8 ? 8 : (Format == kTexture8888 || Format == kIndex32) ? 32 : 16;

// The colour of the texel whose bits start at p (for 4 bits: in the nibble `odd` names).
template <uint32_t Format>
inline uint32_t TexelAt(const Texture& t, const uint8_t* p, bool odd) {
    constexpr uint32_t bits = kBits<Format>;
    uint32_t raw;
    if constexpr (bits == 32) {
        // Copied rather than read through a cast pointer, as p need not be aligned for a 32-bit
        // load.
        std::memcpy(&raw, p, 4);
    } else if constexpr (bits == 16) {
        raw = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    } else if constexpr (bits == 8) {
        raw = p[0];
    } else {
        raw = odd ? p[0] >> 4 : p[0] & 15;  // the first texel of a byte is its low nibble
    }
    // The raw index is shifted, masked and joined with the table base in steps of 16 entries; the
    // final mask keeps it in 0 to 255. With shift 0, mask 0xFF and base 1, raw 5 reads entry 0x15.
    if constexpr (Format >= kIndex4)
        return t.clut[(((raw >> t.clutShift) & t.clutMask) | (t.clutBase << 4)) & 0xFF];
    else if constexpr (Format == kTexture8888)
        return raw;
    else
        return DecodeColour(raw, Format);
}

// The bounds-checked fetch for one texel: a position past the readable rows or the row's bytes
// gives 0 instead of touching memory. Coordinates must already be wrapped, since they arrive
// unsigned.
template <uint32_t Format>
uint32_t Texel(const Texture& t, uint32_t x, uint32_t y) {
    constexpr uint32_t bits = kBits<Format>;
    const uint32_t byteX = (x * bits) >> 3;
    if (y >= t.readableRows || byteX >= t.rowBytes) return 0;
    // Swizzled data lies in blocks of 16 bytes by 8 rows, 128 bytes each. With rowBytes 64, byteX
    // 20 and y 10 the sum is 512 + 128 + 32 + 4 = 676, where the linear layout would give 660.
    const size_t at = t.swizzled ? size_t(y >> 3) * t.rowBytes * 8 + (byteX >> 4) * 128 + (y & 7) * 16 + (byteX & 15)
                                 : size_t(y) * t.rowBytes + byteX;
    return TexelAt<Format>(t, t.data + at, x & 1);
}

// floor() without the library call the baseline instruction set needs for it.
inline int Fold(float c) {
    // The clamp must come before the conversion, because a float outside the range of int has no
    // defined result.
    c = std::clamp(c, -kCoordinateLimit, kCoordinateLimit);
    const int i = int(c);
    // The cast truncates towards zero, so a negative fraction needs one less: -1.25 becomes -1,
    // which is above -1.25, and the result is -2.
    return i - (c < float(i));
}

// Nearest texels of a linear layout, when every coordinate of the chunk lies inside the
// texture and its readable rows: no wrap and no bounds check a texel. Coordinates along a span
// are monotonic, so the first and last bound the rest.
template <uint32_t Format>
bool SampleInside(const Texture& t, const float* s, const float* tc, int n, uint32_t* out) {
    constexpr uint32_t bits = kBits<Format>;
    if (t.swizzled || bits < 8) return false;
    // The stored row may be shorter than the nominal width: 256 bytes of 16-bit texels hold 128,
    // even when widthLog says 512.
    const float width = float(std::min<uint32_t>(1u << t.widthLog, t.rowBytes * 8 / bits));
    const float rows = float(std::min<uint32_t>(1u << t.heightLog, t.readableRows));
    // Reads element n - 1, so n must be at least 1. The test is written as a negated conjunction
    // so that a NaN at either end fails it too.
    for (int i : {0, n - 1})
        if (!(s[i] >= 0.0f && s[i] < width && tc[i] >= 0.0f && tc[i] < rows)) return false;
    // The coordinates are known to be non-negative here, so plain truncation equals floor and Fold
    // is not needed.
    for (int i = 0; i < n; ++i)
        out[i] = TexelAt<Format>(t, t.data + size_t(int(tc[i])) * t.rowBytes + size_t(int(s[i])) * (bits / 8), false);
    return true;
}

// Nearest sampling tries the unchecked path first and falls back to wrapping and checking each
// texel; linear sampling goes straight to the blend of four neighbours.
template <uint32_t Format>
void Sample(const Texture& t, bool linear, const float* s, const float* tc, int n, uint32_t* out) {
    if (!linear && SampleInside<Format>(t, s, tc, n, out)) return;
    if (!linear) {
        for (int i = 0; i < n; ++i)
            out[i] = Texel<Format>(t, Wrap(Fold(s[i]), t.widthLog, t.clampU), Wrap(Fold(tc[i]), t.heightLog, t.clampV));
        return;
    }
    // Weights in 1/256 of a texel, from the texel centres around the sample point.
    for (int i = 0; i < n; ++i) {
        // Texel centres sit at half coordinates, hence the 0.5. For s = 2.25, u is 448: the left
        // texel is 1 and fu is 192, so texel 1 weighs 64 and texel 2 weighs 192. At s = 0 the left
        // texel is -1, which Wrap then resolves.
        const int u = Fold((s[i] - 0.5f) * 256.0f), v = Fold((tc[i] - 0.5f) * 256.0f);
        const int fu = u & 255, fv = v & 255;
        const int x0 = Wrap(u >> 8, t.widthLog, t.clampU), x1 = Wrap((u >> 8) + 1, t.widthLog, t.clampU);
        const int y0 = Wrap(v >> 8, t.heightLog, t.clampV), y1 = Wrap((v >> 8) + 1, t.heightLog, t.clampV);
        const uint32_t c00 = Texel<Format>(t, x0, y0), c10 = Texel<Format>(t, x1, y0);
        const uint32_t c01 = Texel<Format>(t, x0, y1), c11 = Texel<Format>(t, x1, y1);
        uint32_t result = 0;
        // Blends each 8-bit channel on its own. The weights add up to 65536, so 32768 rounds to
        // nearest and the sum stays within 32 bits. Between 0 and 200 with fu = 64 and fv = 0 the
        // result is 50.
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t top = ((c00 >> shift) & 0xFF) * (256 - fu) + ((c10 >> shift) & 0xFF) * fu;
            const uint32_t bottom = ((c01 >> shift) & 0xFF) * (256 - fu) + ((c11 >> shift) & 0xFF) * fu;
            result |= ((top * (256 - fv) + bottom * fv + 32768) >> 16) << shift;
        }
        out[i] = result;
    }
}

// Samples a span by adding fixed-point steps. On false nothing has been written to out, and the
// caller has to sample another way. kIndex4 is turned down because two of its texels share a byte.
template <uint32_t Format>
bool SampleStepping(const Texture& t, float s0, float ds, float t0, float dt, int n, uint32_t* out) {
    constexpr uint32_t bits = kBits<Format>;
    if constexpr (Format == kIndex4) {
        return false;
    } else {
        TexelWalk walk;
        if (!WalkNearest(t, s0, ds, t0, dt, n, &walk)) return false;
        int64_t u = walk.u, v = walk.v;
        for (int i = 0; i < n; ++i, u += walk.du, v += walk.dv)
            out[i] = TexelAt<Format>(t, walk.row + size_t(v >> 32) * walk.rowStep + size_t(u >> 32) * (bits / 8), false);
        return true;
    }
}

}  // namespace

// Prepares a 32.32 fixed-point walk over a linear texture, and leaves walk untouched when it
// returns false. The position changes linearly, so testing both ends covers the texels between
// them; n must be at least 1.
bool WalkNearest(const Texture& t, float s0, float ds, float t0, float dt, int n, TexelWalk* walk) {
    constexpr double kFixedOne = 4294967296.0;
    if (t.swizzled || t.bits < 8) return false;
    const double width = t.insideWidth, rows = t.insideRows;
    const double s1 = double(s0) + double(ds) * (n - 1), t1 = double(t0) + double(dt) * (n - 1);
    if (!(s0 >= 0 && s0 < width && s1 >= 0 && s1 < width && t0 >= 0 && t0 < rows && t1 >= 0 && t1 < rows))
        return false;
    walk->u = int64_t(double(s0) * kFixedOne), walk->v = int64_t(double(t0) * kFixedOne);
    // A step of 0.5 becomes 2147483648, so two additions move one texel. A dt too small for 32
    // fraction bits becomes 0 and the span counts as horizontal.
    walk->du = int64_t(double(ds) * kFixedOne), walk->dv = int64_t(double(dt) * kFixedOne);
    // Sprites keep to one row; the row's address is then worked out once.
    walk->rowStep = walk->dv == 0 ? 0 : t.rowBytes;
    walk->row = t.data + (walk->dv == 0 ? size_t(walk->v >> 32) * t.rowBytes : 0);
    return true;
}

// Selects the format once a span, so the inner loop is compiled for a fixed texel size. kIndex4
// and unknown values return false, unlike SampleTexels, which has a path for whatever value it is
// given.
bool SampleNearestStepping(const Texture& texture, float s0, float ds, float t0, float dt, int n, uint32_t* out) {
    switch (texture.format) {
        case kTexture5650: return SampleStepping<kTexture5650>(texture, s0, ds, t0, dt, n, out);
        case kTexture5551: return SampleStepping<kTexture5551>(texture, s0, ds, t0, dt, n, out);
        case kTexture4444: return SampleStepping<kTexture4444>(texture, s0, ds, t0, dt, n, out);
        case kTexture8888: return SampleStepping<kTexture8888>(texture, s0, ds, t0, dt, n, out);
        case kIndex8: return SampleStepping<kIndex8>(texture, s0, ds, t0, dt, n, out);
        case kIndex16: return SampleStepping<kIndex16>(texture, s0, ds, t0, dt, n, out);
        case kIndex32: return SampleStepping<kIndex32>(texture, s0, ds, t0, dt, n, out);
        default: return false;
    }
}

// Unpacks the channels from the low bits upwards. 5650 has no bits for the fourth channel, which
// becomes 255; the top bit of 5551 gives 255 or 0. Other formats pass through unchanged.
uint32_t DecodeColour(uint32_t v, uint32_t format) {
    switch (format) {
        case kTexture5650: return PackColour(Widen(v & 31, 5), Widen((v >> 5) & 63, 6), Widen((v >> 11) & 31, 5), 255);
        case kTexture5551:
            return PackColour(Widen(v & 31, 5), Widen((v >> 5) & 31, 5), Widen((v >> 10) & 31, 5), (v >> 15) & 1 ? 255 : 0);
        case kTexture4444:
            return PackColour(Widen(v & 15, 4), Widen((v >> 4) & 15, 4), Widen((v >> 8) & 15, 4), Widen((v >> 12) & 15, 4));
        default: return v;
    }
}

// Handles both filters and all layouts, including the spans that SampleNearestStepping turns down;
// a format outside the list is read as kIndex32.
void SampleTexels(const Texture& texture, bool linear, const float* s, const float* t, int n, uint32_t* out) {
    switch (texture.format) {
        case kTexture5650: return Sample<kTexture5650>(texture, linear, s, t, n, out);
        case kTexture5551: return Sample<kTexture5551>(texture, linear, s, t, n, out);
        case kTexture4444: return Sample<kTexture4444>(texture, linear, s, t, n, out);
        case kTexture8888: return Sample<kTexture8888>(texture, linear, s, t, n, out);
        case kIndex4: return Sample<kIndex4>(texture, linear, s, t, n, out);
        case kIndex8: return Sample<kIndex8>(texture, linear, s, t, n, out);
        case kIndex16: return Sample<kIndex16>(texture, linear, s, t, n, out);
        default: return Sample<kIndex32>(texture, linear, s, t, n, out);
    }
}

}  // namespace GeRaster
