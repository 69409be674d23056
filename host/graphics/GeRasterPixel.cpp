// Per-pixel stages over a span, a chunk of pixels at a time: interpolation, texturing and the
// texture function, colour doubling and fog, colour and alpha tests, stencil and depth tests,
// blending, dithering, logical operation, pixel mask and the write. Each stage picks its mode
// once a chunk; the loops inside are plain.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/GeRasterInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Says only that the compiler can build AVX2 functions; HasAvx2() decides at run time whether they
// may be called.
#define HUX_HAVE_AVX2_PATH 1
#endif

namespace GeRaster {

namespace {

// Sizes the arrays on ShadeSpan's stack; Write() is never handed more pixels than this at a time.
constexpr int kChunk = 64;

enum Compare : uint32_t { kNever = 0, kAlways = 1, kEqual = 2, kNotEqual = 3, kLess = 4, kLessEqual = 5, kGreater = 6, kGreaterEqual = 7 };
enum TextureFunction : uint32_t { kModulate = 0, kDecal = 1, kBlendEnvironment = 2, kReplace = 3, kAdd = 4 };
enum StencilOperation : uint32_t { kKeep = 0, kZero = 1, kReplaceStencil = 2, kInvert = 3, kIncrement = 4, kDecrement = 5 };
enum BlendOperation : uint32_t { kBlendAdd = 0, kSubtract = 1, kReverseSubtract = 2, kMin = 3, kMax = 4, kDifference = 5 };
enum BlendFactor : uint32_t {
    kOtherColour = 0,  // destination colour for the source factor, source colour for the destination's
    kOneMinusOtherColour = 1,
    kSourceAlpha = 2,
    kOneMinusSourceAlpha = 3,
    kDestinationAlpha = 4,
    kOneMinusDestinationAlpha = 5,
    kDoubleSourceAlpha = 6,
    kOneMinusDoubleSourceAlpha = 7,
    kDoubleDestinationAlpha = 8,
    kOneMinusDoubleDestinationAlpha = 9,
    kFixed = 10,
};

// Ordered dither offsets for the 16-bit formats, by y & 3 and x & 3.
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// Both tables are indexed by pixel format. The stencil sits in the pixel's top bits, such as 15 <<
// 12 for the third entry; a maximum of 0 means the format has no stencil bits and its stencil
// reads as 0.
constexpr uint32_t kStencilMax[] = {0, 1, 15, 255};
constexpr uint32_t kStencilShift[] = {0, 15, 12, 24};

// x / 255 rounded, exact for 0 <= x <= 65025.
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

inline uint32_t Channel(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }

// Adds a half and truncates, so 99.6 becomes 100; the clamp comes before the conversion, so -3
// gives 0 and 300 gives 255.
inline uint32_t ToByte(float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// The order of the operands matters: the depth test passes the new depth as a and the stored one
// as b, the stencil test the reference as a and the stored value as b. Functions above 7 act as
// greater or equal.
inline bool Passes(uint32_t function, uint32_t a, uint32_t b) {
    switch (function) {
        case kNever: return false;
        case kAlways: return true;
        case kEqual: return a == b;
        case kNotEqual: return a != b;
        case kLess: return a < b;
        case kLessEqual: return a <= b;
        case kGreater: return a > b;
        default: return a >= b;
    }
}

// The function and the alpha switch are template parameters so that the switch below is settled at
// compile time and the loop in CombineAll carries no choice of mode. f is the interpolated colour,
// t the texel.
template <uint32_t Function, bool UseAlpha>
inline uint32_t Combine(uint32_t f, uint32_t t, uint32_t environment) {
    constexpr uint32_t function = Function;
    constexpr bool useAlpha = UseAlpha;
    const uint32_t fa = f >> 24, ta = t >> 24;
    const uint32_t product = Div255(fa * ta);
    uint32_t rgb[3];
    uint32_t a = useAlpha ? product : fa;
    for (int i = 0; i < 3; ++i) {
        const uint32_t fc = Channel(f, i), tc = Channel(t, i);
        switch (function) {
            // With alpha, the texel covers the colour by its own alpha: colour 200, texel 100 and
            // alpha 51 give (200 x 204 + 100 x 51) / 255 = 180.
            case kDecal: rgb[i] = useAlpha ? Div255(fc * (255 - ta) + tc * ta) : tc; break;
            // Each texel channel is the weight between the colour and the environment colour: 0
            // leaves the colour, 255 gives the environment.
            case kBlendEnvironment: rgb[i] = Div255(fc * (255 - tc) + Channel(environment, i) * tc); break;
            case kReplace: rgb[i] = tc; break;
            case kAdd: rgb[i] = std::min(fc + tc, 255u); break;
            default: rgb[i] = Div255(fc * tc); break;
        }
    }
    // Decal uses the texel's alpha only as a weight, so the alpha that goes on is the colour's,
    // not the product set above.
    if (function == kDecal) a = fa;
    if (function == kReplace) a = useAlpha ? ta : fa;
    return PackColour(rgb[0], rgb[1], rgb[2], a);
}

// other is the opposite colour's channel: the destination's when the source is being weighed, and
// the reverse. The plain doubled factors may reach 510 and rely on the clamp after the sum, while
// the one-minus forms cap the doubled alpha at 255 first, so alpha 200 gives 0 instead of a
// negative factor.
inline uint32_t Factor(uint32_t factor, uint32_t other, uint32_t sa, uint32_t da, uint32_t fixed) {
    switch (factor) {
        case kOtherColour: return other;
        case kOneMinusOtherColour: return 255 - other;
        case kSourceAlpha: return sa;
        case kOneMinusSourceAlpha: return 255 - sa;
        case kDestinationAlpha: return da;
        case kOneMinusDestinationAlpha: return 255 - da;
        case kDoubleSourceAlpha: return 2 * sa;
        case kOneMinusDoubleSourceAlpha: return 255 - std::min(2 * sa, 255u);
        case kDoubleDestinationAlpha: return 2 * da;
        case kOneMinusDoubleDestinationAlpha: return 255 - std::min(2 * da, 255u);
        default: return fixed;
    }
}

#if defined(__SSE2__)
// Four pixels at once, 16 bits a channel; the same rounding as Div255, so results match the
// one-pixel code bit for bit.
// (x + 128) x 257 >> 16 is Div255's (y + (y >> 8)) >> 8 with y = x + 128, in one multiply.
inline __m128i Div255x8(__m128i x) {
    // The multiply has to be the unsigned one, since x + 128 reaches 65153 and would read as
    // negative in a signed 16-bit lane. It still fits in 16 bits for x up to 65025.
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// The selector 0xFF copies lane 3 of each four-lane half over that half, so every channel of a
// pixel sits beside that pixel's alpha.
inline __m128i AlphaOf(__m128i wide) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xFF), 0xFF); }

// Channel by channel products of two sets of four pixels.
inline __m128i Multiply4(__m128i a, __m128i b) {
    // Interleaving with zero widens bytes to 16 bits. The largest product, 255 x 255 = 65025,
    // still fits, so the low half of the multiply is the whole result.
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    const __m128i high = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    return _mm_packus_epi16(low, high);
}

// Source over destination for four pixels; the alpha written is the source's.
inline __m128i SourceOver4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    // Weighing the alpha channel by 255 and 0 keeps the source's alpha exactly.
    const __m128i alphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    auto half = [&](__m128i sw, __m128i dw) {
        const __m128i a = _mm_or_si128(AlphaOf(sw), alphaLane);
        // The two weights add up to 255, so the sum cannot pass 65025 and never wraps. Source 200
        // over 100 at alpha 128 is 25600 + 12700 = 38300, which rounds to 150.
        return Div255x8(_mm_add_epi16(_mm_mullo_epi16(sw, a), _mm_mullo_epi16(dw, _mm_sub_epi16(full, a))));
    };
    const __m128i low = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i high = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(low, high);
}
#endif

#if defined(HUX_HAVE_AVX2_PATH)
// SourceOver4 eight pixels at a time where the processor has AVX2: the same lanes, twice as
// wide. Blends n pixels of `source` over the row (n a multiple of 8), keeping the `keep` bits.
__attribute__((target("avx2"))) inline __m256i SourceOverHalf8(__m256i sw, __m256i dw) {
    // The 255 in every alpha lane does what alphaLane does in SourceOver4. The shuffles and packs
    // work inside each 128-bit half, so unpacking and packing again leaves the eight pixels in
    // order with no permute.
    const __m256i alphaLane = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
    const __m256i a = _mm256_or_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sw, 0xFF), 0xFF), alphaLane);
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(sw, a), _mm256_mullo_epi16(dw, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
    return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Call it only after HasAvx2() returned true. The loop has no tail, so an n that is not a multiple
// of 8 would make it read and write past the row's end.
__attribute__((target("avx2"))) void SourceOverRowWide(const uint32_t* source, uint8_t* row, int n, uint32_t keep) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keepMask = _mm256_set1_epi32(int(keep));
    for (int i = 0; i < n; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(row + 4 * i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i low = SourceOverHalf8(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i high = SourceOverHalf8(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        const __m256i c = _mm256_packus_epi16(low, high);
        // A set bit in keep leaves the row's old bit in place; with nothing to keep, the merge is
        // left out.
        _mm256_storeu_si256(at, keep == 0 ? c : _mm256_or_si256(_mm256_and_si256(d, keepMask), _mm256_andnot_si256(keepMask, c)));
    }
}

bool HasAvx2() {
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Blends the pixels of `source` over a 32-bit row for as long as a wide path takes them;
// returns how many it did (a multiple of 8, possibly 0).
inline int SourceOverRowFast(const uint32_t* source, uint8_t* row, int n, uint32_t keep) {
#if defined(HUX_HAVE_AVX2_PATH)
    // GeneralPathsOnly() switches the shortcuts off, here and in the callers, so that the plain
    // loops do the work.
    if (n >= 8 && HasAvx2() && !GeneralPathsOnly()) {
        // Rounds down to whole groups of eight: 21 pixels give 16, and the caller carries on from
        // there with the other five.
        const int wide = n & ~7;
        SourceOverRowWide(source, row, wide, keep);
        return wide;
    }
#endif
    (void)source, (void)row, (void)n, (void)keep;
    return 0;
}

template <uint32_t Function, bool UseAlpha>
void CombineAll(uint32_t* colour, const uint32_t* texel, int n, uint32_t environment) {
    int i = 0;
#if defined(__SSE2__)
    // Only modulate with alpha is a plain product in all four channels, which is what Multiply4
    // computes. Without the texture's alpha the colour's own alpha has to stay.
    if constexpr (Function == kModulate && UseAlpha) {
        for (; i + 4 <= n && !GeneralPathsOnly(); i += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texel + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + i), Multiply4(c, t));
        }
    }
#endif
    // Does the one to three pixels after the last group of four, and the whole run for every other
    // function. The result replaces the colour in place.
    for (; i < n; ++i) colour[i] = Combine<Function, UseAlpha>(colour[i], texel[i], environment);
}

// Turns the run-time function into a template argument once for the run; values beyond the known
// ones modulate, as in Combine.
template <bool UseAlpha>
void CombineAll(uint32_t function, uint32_t* colour, const uint32_t* texel, int n, uint32_t environment) {
    switch (function) {
        case kDecal: return CombineAll<kDecal, UseAlpha>(colour, texel, n, environment);
        case kBlendEnvironment: return CombineAll<kBlendEnvironment, UseAlpha>(colour, texel, n, environment);
        case kReplace: return CombineAll<kReplace, UseAlpha>(colour, texel, n, environment);
        case kAdd: return CombineAll<kAdd, UseAlpha>(colour, texel, n, environment);
        default: return CombineAll<kModulate, UseAlpha>(colour, texel, n, environment);
    }
}

// The usual blend, source alpha and one minus it, added.
inline uint32_t SourceOver(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    uint32_t out = s & 0xFF000000;
    for (int i = 0; i < 3; ++i) out |= Div255(Channel(s, i) * a + Channel(d, i) * (255 - a)) << (8 * i);
    return out;
}

// d has to be decoded to 8 bits a channel already. Minimum, maximum and difference compare the
// bare colours and ignore the factors. The result carries the source's alpha whatever the
// operation.
uint32_t Blend(const PixelState& p, uint32_t s, uint32_t d) {
    const uint32_t sa = s >> 24, da = d >> 24;
    uint32_t out = s & 0xFF000000;
    for (int i = 0; i < 3; ++i) {
        const int32_t sc = int32_t(Channel(s, i)), dc = int32_t(Channel(d, i));
        int32_t v;
        switch (p.blendOperation) {
            case kMin: v = std::min(sc, dc); break;
            case kMax: v = std::max(sc, dc); break;
            case kDifference: v = std::abs(sc - dc); break;
            default: {
                const int32_t a = sc * int32_t(Factor(p.blendSource, uint32_t(dc), sa, da, Channel(p.fixedSource, i)));
                const int32_t b = dc * int32_t(Factor(p.blendDestination, uint32_t(sc), sa, da, Channel(p.fixedDestination, i)));
                // Signed, because a subtraction may go below zero. With doubled factors each
                // product can reach 255 x 510 = 130050, so the sum is far outside what Div255
                // takes.
                const int32_t sum = p.blendOperation == kSubtract ? a - b : p.blendOperation == kReverseSubtract ? b - a : a + b;
                // The clamp is what saturates the colour: a sum of 80000 becomes 65025 and so 255,
                // a negative one becomes 0. It also keeps Div255 in the range where it is exact.
                v = int32_t(Div255(uint32_t(std::clamp(sum, 0, 65025))));
                break;
            }
        }
        out |= uint32_t(v) << (8 * i);
    }
    return out;
}

#if defined(HUX_HAVE_AVX2_PATH)
// Blend()'s factors for two pixels at once, a channel a 32-bit lane.
__attribute__((target("avx2"))) inline __m256i FactorWide(uint32_t factor, __m256i other, __m256i sa, __m256i da,
                                                          __m256i fixed) {
    // The lanes are 32 bits wide because a doubled factor times a channel does not fit in 16. The
    // cases have to stay in step with Factor(), or wide and single pixels of one row would differ.
    const __m256i full = _mm256_set1_epi32(255);
    switch (factor) {
        case kOtherColour: return other;
        case kOneMinusOtherColour: return _mm256_sub_epi32(full, other);
        case kSourceAlpha: return sa;
        case kOneMinusSourceAlpha: return _mm256_sub_epi32(full, sa);
        case kDestinationAlpha: return da;
        case kOneMinusDestinationAlpha: return _mm256_sub_epi32(full, da);
        case kDoubleSourceAlpha: return _mm256_add_epi32(sa, sa);
        case kOneMinusDoubleSourceAlpha: return _mm256_sub_epi32(full, _mm256_min_epi32(_mm256_add_epi32(sa, sa), full));
        case kDoubleDestinationAlpha: return _mm256_add_epi32(da, da);
        case kOneMinusDoubleDestinationAlpha: return _mm256_sub_epi32(full, _mm256_min_epi32(_mm256_add_epi32(da, da), full));
        default: return fixed;
    }
}

// Blend() over a 32-bit row two pixels at a time, the same products, clamps and rounding in
// 32-bit lanes; the alpha written is the source's. Returns the pixels done (n rounded down to
// an even count).
__attribute__((target("avx2"))) int BlendRowWide(const PixelState& p, const uint32_t* colour, uint8_t* row, int n,
                                                 uint32_t keep) {
    // The fixed colour is repeated so that widening the low eight bytes gives both pixels the same
    // four channels, one to a lane.
    const __m256i fixedSource = _mm256_cvtepu8_epi32(_mm_set1_epi32(int(p.fixedSource)));
    const __m256i fixedDestination = _mm256_cvtepu8_epi32(_mm_set1_epi32(int(p.fixedDestination)));
    const __m256i zero = _mm256_setzero_si256(), most = _mm256_set1_epi32(65025), half = _mm256_set1_epi32(128);
    int i = 0;
    // An odd last pixel is left for Write()'s one-pixel loop, which starts from the returned
    // count.
    for (; i + 2 <= n; i += 2) {
        uint64_t pair, old;
        std::memcpy(&pair, colour + i, 8);
        std::memcpy(&old, row + 4 * i, 8);
        const __m256i sc = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(pair)));
        const __m256i dc = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(old)));
        __m256i v;
        switch (p.blendOperation) {
            case kMin: v = _mm256_min_epi32(sc, dc); break;
            case kMax: v = _mm256_max_epi32(sc, dc); break;
            case kDifference: v = _mm256_abs_epi32(_mm256_sub_epi32(sc, dc)); break;
            default: {
                // Spreads each pixel's own alpha over its four lanes; the shuffle does not cross
                // between the two 128-bit halves, and each half holds one pixel.
                const __m256i sa = _mm256_shuffle_epi32(sc, 0xFF), da = _mm256_shuffle_epi32(dc, 0xFF);
                const __m256i a = _mm256_mullo_epi32(sc, FactorWide(p.blendSource, dc, sa, da, fixedSource));
                const __m256i b = _mm256_mullo_epi32(dc, FactorWide(p.blendDestination, sc, sa, da, fixedDestination));
                const __m256i sum = p.blendOperation == kSubtract ? _mm256_sub_epi32(a, b)
                                    : p.blendOperation == kReverseSubtract ? _mm256_sub_epi32(b, a)
                                                                            : _mm256_add_epi32(a, b);
                // Div255 of the sum clamped to 0 .. 65025.
                const __m256i x = _mm256_add_epi32(_mm256_min_epi32(_mm256_max_epi32(sum, zero), most), half);
                // Div255's rounding written out in shifts, the 128 having been added to x already.
                v = _mm256_srli_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), 8);
                break;
            }
        }
        // The mask 0x88 picks lanes 3 and 7, the alphas of the two pixels, so whatever the
        // operation made of the alpha lanes is dropped.
        v = _mm256_blend_epi32(v, sc, 0x88);  // the source's alpha
        // Packing works inside each half, so the first pixel's four bytes end up in 32-bit element
        // 0 and the second's in element 4, which is why those two are taken out below.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v, v), zero);
        const uint64_t blended = uint64_t(uint32_t(_mm256_extract_epi32(bytes, 0))) |
                                 uint64_t(uint32_t(_mm256_extract_epi32(bytes, 4))) << 32;
        const uint64_t keep2 = uint64_t(keep) | uint64_t(keep) << 32;
        const uint64_t written = (old & keep2) | (blended & ~keep2);
        std::memcpy(row + 4 * i, &written, 8);
    }
    return i;
}
#endif

// Works on pixels as encoded for the buffer, not on channels. The inverting operations also set
// bits above a 16-bit pixel, which StorePixel drops. Operations above 14 set every bit.
uint32_t Logic(uint32_t operation, uint32_t s, uint32_t d) {
    switch (operation) {
        case 0: return 0;
        case 1: return s & d;
        case 2: return s & ~d;
        case 3: return s;
        case 4: return ~s & d;
        case 5: return d;
        case 6: return s ^ d;
        case 7: return s | d;
        case 8: return ~(s | d);
        case 9: return ~(s ^ d);
        case 10: return ~d;
        case 11: return s | ~d;
        case 12: return ~s;
        case 13: return ~s | d;
        case 14: return ~(s & d);
        default: return ~0u;
    }
}

// max is the format's largest stencil value, and results stay within it: an increment stops there
// instead of wrapping, a decrement stops at 0. With max 15, a reference of 0x25 is stored as 5.
uint32_t StencilAfter(uint32_t operation, uint32_t value, uint32_t reference, uint32_t max) {
    switch (operation) {
        case kZero: return 0;
        case kReplaceStencil: return reference & max;
        case kInvert: return ~value & max;
        case kIncrement: return std::min(value + 1, max);
        case kDecrement: return value == 0 ? 0 : value - 1;
        default: return value;
    }
}

// x counts pixels, not bytes. Going through memcpy or single bytes lets the row start at any
// address.
template <uint32_t Format>
inline uint32_t LoadPixel(const uint8_t* row, int x) {
    if constexpr (Format == kPixel8888) {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    } else {
        return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    }
}

// For the 16-bit formats only the low 16 bits of v are written, low byte first.
template <uint32_t Format>
inline void StorePixel(uint8_t* row, int x, uint32_t v) {
    if constexpr (Format == kPixel8888) {
        std::memcpy(row + 4 * x, &v, 4);
    } else {
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
    }
}

// Texels of a 32-bit texture straight into a 32-bit buffer row, blended source-over (Over) or
// written as they are: opaque white modulates nothing, so no stage stands between them.
template <bool Over>
void TexelsOver(const PixelState& p, const TexelWalk& walk, uint8_t* row, int n) {
    const uint32_t keep = p.keepBits;
    // Positions are fixed point with 32 fraction bits: the high half is the texel's index, so a
    // step of 1 << 32 moves one texel a pixel. No bounds are checked here; the caller must have
    // had the walk accepted by WalkNearest for these n pixels.
    int64_t u = walk.u, v = walk.v;
    auto next = [&] {
        const uint32_t texel = LoadPixel<kPixel8888>(walk.row + size_t(v >> 32) * walk.rowStep, int(u >> 32));
        u += walk.du, v += walk.dv;
        return texel;
    };
    int i = 0;
#if defined(__SSE2__)
    // Writes four pixels at the current i, which it sees by reference, so the loops may advance i
    // only after the call.
    auto put = [&](__m128i texels) {
        auto* at = reinterpret_cast<__m128i*>(row + 4 * i);
        const __m128i old = _mm_loadu_si128(at);
        __m128i c = Over ? SourceOver4(texels, old) : texels;
        if (keep != 0) {
            const __m128i keepMask = _mm_set1_epi32(int(keep));
            c = _mm_or_si128(_mm_and_si128(old, keepMask), _mm_andnot_si128(keepMask, c));
        }
        _mm_storeu_si128(at, c);
    };
    if (walk.du == int64_t{1} << 32 && walk.dv == 0) {
        // Read 1:1 along a row, four texels are neighbours.
        const uint8_t* texels = walk.row + size_t(u >> 32) * 4;
        // With nothing to blend and no bits to keep, the row is a plain copy.
        if (!Over && keep == 0) {
            std::memcpy(row, texels, size_t(n) * 4);
            return;
        }
        if (Over) i = SourceOverRowFast(reinterpret_cast<const uint32_t*>(texels), row, n, keep);
        for (; i + 4 <= n; i += 4) put(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 4 * i)));
        // The loops above read neighbours without moving u. This catches it up with the pixels
        // done, so that next() starts the tail at the right texel.
        u += i * walk.du;
    } else if (walk.dv == 0) {
        // The row stays the same when dv is 0, so the row multiplication in next() is saved.
        auto along = [&] {
            const uint32_t texel = LoadPixel<kPixel8888>(walk.row, int(u >> 32));
            u += walk.du;
            return texel;
        };
        for (; i + 4 <= n; i += 4) {
            // Separate declarators fix the order of the reads; as arguments of one call they could
            // run in any order. The intrinsic takes its highest lane first, so t0 lands on the
            // leftmost pixel.
            const uint32_t t0 = along(), t1 = along(), t2 = along(), t3 = along();
            put(_mm_set_epi32(int(t3), int(t2), int(t1), int(t0)));
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const uint32_t t0 = next(), t1 = next(), t2 = next(), t3 = next();
            put(_mm_set_epi32(int(t3), int(t2), int(t1), int(t0)));
        }
    }
    if (i == n) return;
    // The last one to three pixels go through the same four-pixel blend.
    const int rest = n - i;
    // Full four-pixel buffers stand in for the row, so the 16-byte load and store never touch
    // memory past its end. The unused entries are zero and are not copied back.
    uint32_t texels[4] = {}, pixels[4] = {};
    for (int k = 0; k < rest; ++k) texels[k] = next();
    std::memcpy(pixels, row + 4 * i, size_t(rest) * 4);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i texel4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
    const __m128i keepMask = _mm_set1_epi32(int(keep));
    const __m128i c = Over ? SourceOver4(texel4, old) : texel4;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_or_si128(_mm_and_si128(old, keepMask), _mm_andnot_si128(keepMask, c)));
    std::memcpy(row + 4 * i, pixels, size_t(rest) * 4);
#else
    for (; i < n; ++i) {
        const uint32_t old = LoadPixel<kPixel8888>(row, i);
        const uint32_t c = Over ? SourceOver(next(), old) : next();
        StorePixel<kPixel8888>(row, i, (old & keep) | (c & ~keep));
    }
#endif
}

// The last stages: stencil, depth, blend, dither, logic, mask and the write, for one format.
template <uint32_t Format>
// live is null when every pixel of the chunk passed the colour and alpha tests.
void Write(const PixelState& p, int y, int x, int n, const uint32_t* colour, const uint16_t* z, const bool* live) {
    // The stride counts pixels, so it is scaled by the pixel's size.
    uint8_t* row = p.colour + (size_t(y) * p.stride) * (Format == kPixel8888 ? 4 : 2);
    // Without a depth buffer this stays null, so depthTest and clearDepth may be set only when
    // there is one: the code below uses the row unchecked.
    uint16_t* depthRow = p.depth ? p.depth + size_t(y) * p.depthStride : nullptr;
    const uint32_t keep = p.keepBits;
    const uint32_t stencilShift = kStencilShift[Format], stencilMax = kStencilMax[Format];
    const uint32_t stencilBits = stencilMax << stencilShift;
    if (p.simpleWrite) {
        // No stencil, depth, dither or logic: blend and store.
        int i = 0;
#if defined(HUX_HAVE_AVX2_PATH)
        if constexpr (Format == kPixel8888) {
            // BlendRowWide has no notion of a rejected pixel, so it runs only when live is null.
            // Source-over is left to the quicker path below.
            if (p.blend && !p.sourceOver && !live && !GeneralPathsOnly() && HasAvx2())
                i = BlendRowWide(p, colour, row + 4 * x, n, keep);
        }
#endif
#if defined(__SSE2__)
        if constexpr (Format == kPixel8888) {
            if (p.sourceOver && !GeneralPathsOnly()) {
                // The fast row also writes every pixel it is given, so it too needs live to be
                // null; i then says where the groups of four carry on.
                if (!live) i = SourceOverRowFast(colour, row + 4 * x, n, keep);
                const __m128i keepMask = _mm_set1_epi32(int(keep));
                for (; i + 4 <= n; i += 4) {
                    // The first group with a rejected pixel ends the wide loop for good, and the
                    // rest of the chunk goes through the loop below, which looks at each pixel.
                    if (live && !(live[i] && live[i + 1] && live[i + 2] && live[i + 3])) break;
                    auto* at = reinterpret_cast<__m128i*>(row + 4 * (x + i));
                    const __m128i old = _mm_loadu_si128(at);
                    const __m128i c = SourceOver4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i)), old);
                    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(old, keepMask), _mm_andnot_si128(keepMask, c)));
                }
            }
        }
#endif
        // Starts where the wide paths stopped, or at 0 if none ran, and must give the same bits as
        // they do.
        for (; i < n; ++i) {
            if (live && !live[i]) continue;
            const int px = x + i;
            const uint32_t old = LoadPixel<Format>(row, px);
            uint32_t c = colour[i];
            if (p.sourceOver)
                c = SourceOver(c, DecodeColour(old, Format));
            else if (p.blend)
                c = Blend(p, c, DecodeColour(old, Format));
            StorePixel<Format>(row, px, (old & keep) | (EncodeColour(c, Format) & ~keep));
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (live && !live[i]) continue;
        const int px = x + i;
        const uint32_t old = LoadPixel<Format>(row, px);
        // A clear skips the stencil and depth tests, blending, dither and logic; only the colour
        // and alpha tests, through live, and the kept bits still hold it back.
        if (p.clear) {
            StorePixel<Format>(row, px, (old & keep) | (EncodeColour(colour[i], Format) & ~keep));
            if (p.clearDepth) depthRow[px] = z[i];
            continue;
        }
        bool draw = true;
        // The stencil shares the pixel with the colour, so it is taken from the old pixel before
        // anything is written.
        uint32_t stencil = (old >> stencilShift) & stencilMax;
        const uint32_t stencilBefore = stencil;
        if (p.stencilTest) {
            if (!Passes(p.stencilFunction, p.stencilReference & p.stencilMask, stencil & p.stencilMask)) {
                // A rejected pixel may still change its stencil, so the loop goes on with draw off
                // rather than skipping the pixel. The reference goes in whole; the mask counts
                // only in the comparison.
                stencil = StencilAfter(p.stencilFail, stencil, p.stencilReference, stencilMax);
                draw = false;
            }
        }
        // A pixel that failed the stencil test never reaches the depth test, so it gets neither a
        // depth write nor the depth-fail operation.
        if (draw && p.depthTest) {
            if (!Passes(p.depthFunction, z[i], depthRow[px])) {
                if (p.stencilTest) stencil = StencilAfter(p.stencilDepthFail, stencil, p.stencilReference, stencilMax);
                draw = false;
            } else if (p.depthWrite) {
                depthRow[px] = z[i];
            }
        }
        // Reached when both tests passed, or when the depth test is off; the three stencil
        // operations thus exclude one another.
        if (draw && p.stencilTest) stencil = StencilAfter(p.stencilPass, stencil, p.stencilReference, stencilMax);
        // Starting from the old pixel lets a rejected one go back with its colour unchanged and
        // only its stencil bits replaced.
        uint32_t value = old;
        if (draw) {
            uint32_t c = colour[i];
            if (p.blend) c = Blend(p, c, DecodeColour(old, Format));
            if (p.dither) {
                // The offset depends on the position in the buffer, not in the chunk, so the
                // pattern runs on across spans. At y = 0, px = 0 it is -4: 200 becomes 196 and 2
                // is clamped to 0. Alpha is left alone.
                const int d = kDither[y & 3][px & 3];
                uint32_t dithered = c & 0xFF000000;
                for (int k = 0; k < 3; ++k) dithered |= uint32_t(std::clamp(int(Channel(c, k)) + d, 0, 255)) << (8 * k);
                c = dithered;
            }
            value = EncodeColour(c, Format);
            // Comes after encoding because both operands must be in the buffer's own format.
            if (p.logic) value = Logic(p.logicOperation, value, old);
        }
        // With the stencil test on, the alpha bits hold the stencil.
        if (p.stencilTest) value = (value & ~stencilBits) | (stencil << stencilShift);
        else if (!draw) continue;
        // Colour and stencil are both as they were, so the store would change nothing.
        if (!draw && stencil == stencilBefore) continue;
        // The kept bits are applied last and so also cover the stencil: a stencil bit set in keep
        // is not updated.
        StorePixel<Format>(row, px, (old & keep) | (value & ~keep));
    }
}

#if defined(HUX_HAVE_AVX2_PATH)
// At least 32 bytes filled with a 32-bit pattern of a pixel repeated, 32 at a time (a clear of
// the screen is bound by its stores); `bytes` is a multiple of the pixel's size.
__attribute__((target("avx2"))) void FillWide(uint8_t* at, size_t bytes, uint32_t pattern) {
    const __m256i wide = _mm256_set1_epi32(int(pattern));
    // For 100 bytes the loop stores at 0, 32 and 64, and the last store goes to 68, overlapping
    // the one before. Fewer than 32 bytes would make that store begin before the row.
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + i), wide);
    // The last store ends at the end, over the one before with the pattern in step.
    if (i < bytes) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + bytes - 32), wide);
}
#endif

// One colour (and for a clear one depth) over pixels x0 .. x1 - 1 of row y: what Write() does
// for it pixel by pixel, as row fills.
template <typename Pixel>
void FillRow(uint8_t* bytes, int n, Pixel value, Pixel keep) {
    // A row that is not aligned to the pixel's size cannot be used through a Pixel pointer, so
    // each pixel is copied in and out.
    if (reinterpret_cast<uintptr_t>(bytes) % sizeof(Pixel) != 0) {
        for (int i = 0; i < n; ++i) {
            Pixel old;
            std::memcpy(&old, bytes + i * sizeof(Pixel), sizeof old);
            const Pixel v = Pixel((old & keep) | (value & ~keep));
            std::memcpy(bytes + i * sizeof(Pixel), &v, sizeof v);
        }
        return;
    }
    auto* row = reinterpret_cast<Pixel*>(bytes);
    if (keep == 0) {
#if defined(HUX_HAVE_AVX2_PATH)
        // Even at two bytes a pixel, 32 pixels are 64 bytes, above FillWide's least of 32.
        // Multiplying by 0x10001 puts a 16-bit pixel in both halves: 0x1234 becomes 0x12341234.
        if (n >= 32 && HasAvx2()) return FillWide(bytes, size_t(n) * sizeof(Pixel), sizeof(Pixel) == 4 ? uint32_t(value) : uint32_t(value) * 0x10001u);
#endif
        std::fill_n(row, n, value);
        return;
    }
    for (int i = 0; i < n; ++i) row[i] = Pixel((row[i] & keep) | (value & ~keep));
}

// The colour is encoded once for the whole row. No test, blend, dither or logic is applied, so the
// caller has to make sure that none would change the result.
void Fill(const PixelState& p, int y, int x0, int x1, uint32_t colour, float z) {
    const uint32_t value = EncodeColour(colour, p.format);
    if (p.format == kPixel8888)
        FillRow<uint32_t>(p.colour + (size_t(y) * p.stride + size_t(x0)) * 4, x1 - x0, value, p.keepBits);
    else
        FillRow<uint16_t>(p.colour + (size_t(y) * p.stride + size_t(x0)) * 2, x1 - x0, uint16_t(value), uint16_t(p.keepBits));
    // Depth has no kept bits, so it is replaced whole.
    if (p.clearDepth) {
        // The first clamp brings the float into a range that converts safely to int, one step
        // beyond 16 bits at either end; the second applies the depth limits. So 70000 becomes
        // 65536 and then depthMax.
        const auto depth = uint16_t(std::clamp(int(std::lround(std::clamp(z, -1.0f, 65536.0f))), p.depthMin, p.depthMax));
        FillRow<uint16_t>(reinterpret_cast<uint8_t*>(p.depth + size_t(y) * p.depthStride + size_t(x0)), x1 - x0, depth, 0);
    }
}

}  // namespace

// a holds the attributes at x0 and d their change per pixel. Whole-span shortcuts are tried first:
// a clear or a single colour goes to Fill, a 1:1 copy to TexelsOver. Otherwise each chunk passes
// through depth, colour, texture, doubling, fog and the tests, in that order, and ends in Write().
void ShadeSpan(const PixelState& p, bool linearFilter, int y, int x0, int x1, const Attributes& a,
               const Attributes& d) {
    uint32_t colour[kChunk], texel[kChunk];
    uint16_t z[kChunk];
    bool live[kChunk];
    float s[kChunk], t[kChunk];
    const bool flatColour = d.colour[0] == 0 && d.colour[1] == 0 && d.colour[2] == 0 && d.colour[3] == 0;
    const uint32_t flat = PackColour(ToByte(a.colour[0]), ToByte(a.colour[1]), ToByte(a.colour[2]), ToByte(a.colour[3]));
    // Affine along this span (q is 1 in through mode).
    const bool affine = !p.perspective || d.q == 0.0f;
    // When q does not change along the span, its inverse is taken once here; a q of 0 falls back
    // to 1 instead of dividing by zero.
    const float w = p.perspective && a.q != 0.0f ? 1.0f / a.q : 1.0f;
    const bool general = GeneralPathsOnly();
    // Replace with the texture's alpha gives the texel whatever the colour.
    const bool replaced = p.textureFunction == kReplace && p.textureAlpha;
    // TexelsOver knows only 32-bit pixels, keep bits and source-over. Nothing here checks the
    // formats, tests or blend mode, so p.texelsOver must be set only when those allow it.
    const bool straight = !general && p.texelsOver && (replaced || (flatColour && flat == 0xFFFFFFFF)) && affine && !linearFilter;
    // A clear whose depth changes along the span cannot be one fill and goes on to the clear
    // branch in Write().
    if (!general && p.clear && flatColour && (!p.clearDepth || d.z == 0.0f)) {
        Fill(p, y, x0, x1, flat, a.z);
        return;
    }
    // One opaque colour written, or blended source-over (which then keeps nothing of what is
    // there): a fill too.
    if (!general && !p.textured && flatColour && p.simpleWrite && !p.fog && !p.doubleColour && !p.colourTest &&
        !p.alphaTest && (!p.blend || (p.sourceOver && flat >> 24 == 255))) {
        Fill(p, y, x0, x1, flat, a.z);
        return;
    }
    if (straight && w == 1.0f && d.s == 1.0f && d.t == 0.0f) {
        // Texels 1:1 along a row (a full-screen copy): the whole span at once when it lies
        // inside the texture. Whole steps from the first texel are exact, as chunk by chunk.
        TexelWalk walk;
        // If the walk is refused, the span is not lost: the chunk loop below tries again piece by
        // piece and can sample any chunk in the ordinary way.
        if (WalkNearest(p.texture, a.s * w, d.s * w, a.t * w, d.t * w, x1 - x0, &walk)) {
            uint8_t* row = p.colour + (size_t(y) * p.stride + size_t(x0)) * 4;
            if (p.blend)
                TexelsOver<true>(p, walk, row, x1 - x0);
            else
                TexelsOver<false>(p, walk, row, x1 - x0);
            return;
        }
    }
    for (int x = x0; x < x1; x += kChunk) {
        const int n = std::min(kChunk, x1 - x);
        // Values are computed from the span's start, not added up from chunk to chunk, so rounding
        // does not build up: pixel 130 uses offset 128 plus i = 2.
        const float offset = float(x - x0);
        TexelWalk walk;
        // Decided anew for each chunk, so a span partly refused by WalkNearest still copies the
        // chunks that are accepted.
        if (straight && WalkNearest(p.texture, (a.s + d.s * offset) * w, d.s * w, (a.t + d.t * offset) * w, d.t * w, n, &walk)) {
            uint8_t* row = p.colour + (size_t(y) * p.stride + size_t(x)) * 4;
            if (p.blend)
                TexelsOver<true>(p, walk, row, n);
            else
                TexelsOver<false>(p, walk, row, n);
            continue;
        }
        const bool tested = p.colourTest || p.alphaTest;
        // The alpha test combines with what is in live, so the array needs a start value when
        // there is no colour test before it.
        if (tested) std::fill(live, live + n, true);
        // Without a depth buffer z stays unset, and Write() must then not be asked to test or
        // clear depth.
        if (p.depth) {
            for (int i = 0; i < n; ++i) {
                const float v = a.z + d.z * (offset + float(i));
                // The same rounding and clamps as in Fill; they have to agree, or a clear would
                // store other depths by the fast path than by this one.
                z[i] = uint16_t(std::clamp(int(std::lround(std::clamp(v, -1.0f, 65536.0f))), p.depthMin, p.depthMax));
            }
        }
        if (flatColour) {
            // Needed for textured spans too, since the texture function reads this colour unless
            // the texels replace it below.
            std::fill(colour, colour + n, flat);
        } else {
            for (int i = 0; i < n; ++i) {
                const float k = offset + float(i);
                colour[i] = PackColour(ToByte(a.colour[0] + d.colour[0] * k), ToByte(a.colour[1] + d.colour[1] * k),
                                 ToByte(a.colour[2] + d.colour[2] * k), ToByte(a.colour[3] + d.colour[3] * k));
            }
        }
        if (p.textured) {
            // Modulating by opaque white leaves the texel as it is: sample straight into place.
            const bool asIs = replaced || (flatColour && colour[0] == 0xFFFFFFFF && p.textureFunction == kModulate && p.textureAlpha);
            // When the texel is the result, it is sampled over the colours and the texture
            // function is left out.
            uint32_t* sampled = asIs ? colour : texel;
            // The stepping sampler may decline by returning false; the coordinates are then worked
            // out in floating point for SampleTexels.
            const bool stepped = !general && affine && !linearFilter &&
                                 SampleNearestStepping(p.texture, (a.s + d.s * offset) * w, d.s * w,
                                                       (a.t + d.t * offset) * w, d.t * w, n, sampled);
            if (!stepped && affine) {
                // The loop below with q's inverse fixed, in a form that vectorises.
                for (int i = 0; i < n; ++i) {
                    const float k = offset + float(i);
                    s[i] = (a.s + d.s * k) * w, t[i] = (a.t + d.t * k) * w;
                }
                SampleTexels(p.texture, linearFilter, s, t, n, sampled);
            } else if (!stepped) {
                // s and t are divided by q at each pixel, as perspective needs: s = 8 at q = 0.5
                // reads coordinate 16. A q of 0 gives coordinate 0 instead of a division by zero.
                for (int i = 0; i < n; ++i) {
                    const float k = offset + float(i);
                    const float q = affine ? 0.0f : a.q + d.q * k;
                    const float inverse = affine ? w : (q != 0.0f ? 1.0f / q : 0.0f);
                    s[i] = (a.s + d.s * k) * inverse, t[i] = (a.t + d.t * k) * inverse;
                }
                SampleTexels(p.texture, linearFilter, s, t, n, sampled);
            }
            // With asIs the texel array was never filled, so neither call may run then.
            if (!asIs && p.textureAlpha)
                CombineAll<true>(p.textureFunction, colour, texel, n, p.environment);
            else if (!asIs)
                CombineAll<false>(p.textureFunction, colour, texel, n, p.environment);
        }
        // Doubling follows the texture function and precedes fog, so the fog colour is not
        // doubled. 100 becomes 200, 150 stops at 255, and alpha stays.
        if (p.doubleColour) {
            for (int i = 0; i < n; ++i) {
                const uint32_t c = colour[i];
                colour[i] = (c & 0xFF000000) | std::min(Channel(c, 0) * 2, 255u) | std::min(Channel(c, 1) * 2, 255u) << 8 |
                            std::min(Channel(c, 2) * 2, 255u) << 16;
            }
        }
        if (p.fog) {
            for (int i = 0; i < n; ++i) {
                // A factor of 255 leaves the colour and 0 gives the fog colour. Fog 0.25 makes f
                // 64, so channel 200 against fog 100 is (200 x 64 + 100 x 191) / 255 = 125.
                const uint32_t f = ToByte((a.fog + d.fog * (offset + float(i))) * 255.0f);
                uint32_t c = colour[i] & 0xFF000000;
                for (int k = 0; k < 3; ++k) c |= Div255(Channel(colour[i], k) * f + Channel(p.fogColour, k) * (255 - f)) << (8 * k);
                colour[i] = c;
            }
        }
        if (p.colourTest) {
            // Only never, always, equal and not equal exist for colours.
            for (int i = 0; i < n; ++i)
                live[i] = Passes(p.colourFunction, colour[i] & p.colourMask, p.colourReference & p.colourMask);
        }
        // Keeps the colour test's rejections: a pixel has to pass both. The alpha tested is the
        // one after texturing, since doubling and fog do not touch it.
        if (p.alphaTest) {
            for (int i = 0; i < n; ++i)
                live[i] = live[i] && Passes(p.alphaFunction, (colour[i] >> 24) & p.alphaMask, p.alphaReference & p.alphaMask);
        }
        // Passing null when there was no test lets Write() use its wide row paths.
        const bool* passed = tested ? live : nullptr;
        // Chosen once a chunk, so the pixel loops are compiled for one format each; any value
        // other than the three 16-bit formats is written as 32-bit.
        switch (p.format) {
            case kPixel5650: Write<kPixel5650>(p, y, x, n, colour, z, passed); break;
            case kPixel5551: Write<kPixel5551>(p, y, x, n, colour, z, passed); break;
            case kPixel4444: Write<kPixel4444>(p, y, x, n, colour, z, passed); break;
            default: Write<kPixel8888>(p, y, x, n, colour, z, passed); break;
        }
    }
}

}  // namespace GeRaster
