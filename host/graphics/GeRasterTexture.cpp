// Texture stage: texel addressing (linear and swizzled), every texel format through the colour
// table, wrap and clamp, nearest and bilinear filtering.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "graphics/GeRasterInternal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <immintrin.h>
#define HUX_HAVE_AVX2_TEXELS 1
#endif

namespace GeRaster {

namespace {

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
// The most texels one call samples (a chunk of a span).
constexpr int kSpanTexels = 64;
// The most texels of a row one span's filter reads that are decoded ahead.
constexpr int kRowTexels = 256;

inline int Wrap(int c, int log, bool clamp) {
    const int size = 1 << log;
    return clamp ? std::clamp(c, 0, size - 1) : (c & (size - 1));
}

template <uint32_t Format>
constexpr uint32_t kBits = Format == kIndex4 ? 4 : Format == kIndex8 ? 8 : (Format == kTexture8888 || Format == kIndex32) ? 32 : 16;

// The colour of the texel whose bits start at p (for 4 bits: in the nibble `odd` names).
template <uint32_t Format>
inline uint32_t TexelAt(const Texture& t, const uint8_t* p, bool odd) {
    constexpr uint32_t bits = kBits<Format>;
    uint32_t raw;
    if constexpr (bits == 32) {
        std::memcpy(&raw, p, 4);
    } else if constexpr (bits == 16) {
        raw = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    } else if constexpr (bits == 8) {
        raw = p[0];
    } else {
        raw = odd ? p[0] >> 4 : p[0] & 15;  // the first texel of a byte is its low nibble
    }
    if constexpr (Format >= kIndex4)
        return t.clut[(((raw >> t.clutShift) & t.clutMask) | (t.clutBase << 4)) & 0xFF];
    else if constexpr (Format == kTexture8888)
        return raw;
    else
        return DecodeColour(raw, Format);
}

template <uint32_t Format>
uint32_t Texel(const Texture& t, uint32_t x, uint32_t y) {
    constexpr uint32_t bits = kBits<Format>;
    const uint32_t byteX = (x * bits) >> 3;
    if (y >= t.readableRows || byteX >= t.rowBytes) return 0;
    const size_t at = t.swizzled ? size_t(y >> 3) * t.rowBytes * 8 + (byteX >> 4) * 128 + (y & 7) * 16 + (byteX & 15)
                                 : size_t(y) * t.rowBytes + byteX;
    return TexelAt<Format>(t, t.data + at, x & 1);
}

// floor() without the library call the baseline instruction set needs for it.
inline int Fold(float c) {
    c = std::clamp(c, -kCoordinateLimit, kCoordinateLimit);
    const int i = int(c);
    return i - (c < float(i));
}

// Nearest texels of a linear layout, when every coordinate of the chunk lies inside the
// texture and its readable rows: no wrap and no bounds check a texel. Coordinates along a span
// are monotonic, so the first and last bound the rest.
template <uint32_t Format>
bool SampleInside(const Texture& t, const float* s, const float* tc, int n, uint32_t* out) {
    constexpr uint32_t bits = kBits<Format>;
    if (t.swizzled || bits < 8) return false;
    const float width = float(std::min<uint32_t>(1u << t.widthLog, t.rowBytes * 8 / bits));
    const float rows = float(std::min<uint32_t>(1u << t.heightLog, t.readableRows));
    for (int i : {0, n - 1})
        if (!(s[i] >= 0.0f && s[i] < width && tc[i] >= 0.0f && tc[i] < rows)) return false;
    for (int i = 0; i < n; ++i)
        out[i] = TexelAt<Format>(t, t.data + size_t(int(tc[i])) * t.rowBytes + size_t(int(s[i])) * (bits / 8), false);
    return true;
}

// The bilinear blend of four texels with weights in 1/256 of a texel, rounded.
inline uint32_t Bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, int fu, int fv) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t top = ((c00 >> shift) & 0xFF) * (256 - fu) + ((c10 >> shift) & 0xFF) * fu;
        const uint32_t bottom = ((c01 >> shift) & 0xFF) * (256 - fu) + ((c11 >> shift) & 0xFF) * fu;
        result |= ((top * (256 - fv) + bottom * fv + 32768) >> 16) << shift;
    }
    return result;
}

// The general filtered sample at (s, t): wrap or clamp and bounds for each of the four texels.
template <uint32_t Format>
uint32_t SampleLinear(const Texture& t, float s, float tc) {
    // Weights in 1/256 of a texel, from the texel centres around the sample point.
    const int u = Fold((s - 0.5f) * 256.0f), v = Fold((tc - 0.5f) * 256.0f);
    const int x0 = Wrap(u >> 8, t.widthLog, t.clampU), x1 = Wrap((u >> 8) + 1, t.widthLog, t.clampU);
    const int y0 = Wrap(v >> 8, t.heightLog, t.clampV), y1 = Wrap((v >> 8) + 1, t.heightLog, t.clampV);
    return Bilinear(Texel<Format>(t, x0, y0), Texel<Format>(t, x1, y0), Texel<Format>(t, x0, y1),
                    Texel<Format>(t, x1, y1), u & 255, v & 255);
}

template <uint32_t Format>
uint32_t SampleNearest(const Texture& t, float s, float tc) {
    return Texel<Format>(t, Wrap(Fold(s), t.widthLog, t.clampU), Wrap(Fold(tc), t.heightLog, t.clampV));
}

// Fold((c[i] - 0.5) x 256) for n coordinates: the filter's position in 1/256 of a texel.
void FoldWeights(const float* c, int n, int* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1);
    for (; i + 4 <= n; i += 4) {
        const __m128 lo = _mm_set1_ps(-kCoordinateLimit), hi = _mm_set1_ps(kCoordinateLimit);
        __m128 x = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(c + i), _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f));
        x = _mm_min_ps(hi, _mm_max_ps(lo, x));  // operands in this order keep a NaN as std::clamp does
        const __m128i whole = _mm_cvttps_epi32(x);
        const __m128i below = _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(whole)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi32(whole, _mm_and_si128(below, one)));
    }
#endif
    for (; i < n; ++i) out[i] = Fold((c[i] - 0.5f) * 256.0f);
}

#if defined(HUX_HAVE_AVX2_TEXELS)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Eight filtered pixels at a time of a palette of one varying value (see Nibbles): the texel
// pairs gathered as 16-bit lanes, each row's pair weighed in one multiply-add (exact: values
// and weights fit 9 bits), the rows in 32-bit lanes, rounded as Bilinear() rounds. Returns the
// pixels done.
__attribute__((target("avx2"))) int LinearValueWide(const uint16_t* top, const uint16_t* bottom, int first, const int* u,
                                                    int fv, int n, uint32_t constant, uint32_t replicate, uint32_t* out) {
    const __m256i firstTexel = _mm256_set1_epi32(first), fraction = _mm256_set1_epi32(255), whole = _mm256_set1_epi32(256);
    const __m256i topWeight = _mm256_set1_epi32(256 - fv), bottomWeight = _mm256_set1_epi32(fv);
    const __m256i round = _mm256_set1_epi32(32768), repeat = _mm256_set1_epi32(int(replicate));
    const __m256i fixed = _mm256_set1_epi32(int(constant));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
        const __m256i x = _mm256_sub_epi32(_mm256_srai_epi32(at, 8), firstTexel);
        const __m256i fu = _mm256_and_si256(at, fraction);
        // (256 - fu) for the left texel in the low half, fu for the right one in the high half.
        const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, fu), _mm256_slli_epi32(fu, 16));
        // Texel x in the low half of each lane and x + 1 in the high half: little-endian 16-bit values.
        const __m256i upperPair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(top), x, 2);
        const __m256i lowerPair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bottom), x, 2);
        const __m256i upper = _mm256_madd_epi16(upperPair, weights), lower = _mm256_madd_epi16(lowerPair, weights);
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(upper, topWeight), _mm256_mullo_epi32(lower, bottomWeight)), round);
        const __m256i value = _mm256_srli_epi32(sum, 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(fixed, _mm256_mullo_epi32(value, repeat)));
    }
    return i;
}
#endif

// A 4-bit texture read without per-texel checks, with the draw's palette (see NibblePalette).
// Texels outside `limitX` x `limitY` (the texture, its row bytes and its readable rows) go the
// general way, which wraps, clamps and bounds them.
template <bool Swizzled>
class Nibbles {
public:
    explicit Nibbles(const Texture& t)
        : m_data(t.data), m_rowBytes(t.rowBytes),
          m_limitX(std::min<uint32_t>(1u << t.widthLog, t.rowBytes * 2)),
          m_limitY(std::min<uint32_t>(1u << t.heightLog, t.readableRows)), m_palette(t.nibbles),
          m_colour(t.nibbles.colour), m_redBlue(t.nibbles.redBlue), m_greenAlpha(t.nibbles.greenAlpha) {}
    // True when the 16 colours are a constant part and one value repeated in the other channels.
    bool OneValue() const { return m_palette.oneValue; }
    // The varying value of n texels of a row from texel x (all inside), one a 16-bit lane.
    void ValuesOf(const uint8_t* row, int x, int n, uint16_t* out) const {
        const uint32_t* pairs = m_palette.valuePairs;
        int i = 0;
        if (x & 1) out[i++] = uint16_t(pairs[row[ByteAt(uint32_t(x) >> 1)]] >> 16);
        uint32_t byteX = uint32_t(x + i) >> 1;
        while (i + 1 < n) {
            // Bytes follow each other to the end of their 16-byte block (swizzled) or the row.
            const uint8_t* at = row + ByteAt(byteX);
            const int run = Swizzled ? std::min((n - i) / 2, int(16 - (byteX & 15))) : (n - i) / 2;
            for (int k = 0; k < run; ++k) {
                const uint32_t both = pairs[at[k]];
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(out + i + 2 * k, &both, 4);
                } else {
                    out[i + 2 * k] = uint16_t(both), out[i + 2 * k + 1] = uint16_t(both >> 16);
                }
            }
            i += 2 * run, byteX += uint32_t(run);
        }
        if (i < n) out[i] = uint16_t(pairs[row[ByteAt(byteX)]]);
    }
    static uint32_t ByteAt(uint32_t byteX) { return Swizzled ? (byteX >> 4) * 128 + (byteX & 15) : byteX; }
    // LinearAlong() for a palette of one varying value, whose values from texel `first` on are
    // in top and bottom: the same products and rounding on that value alone, eight pixels at a
    // time where the processor has AVX2.
    void LinearChannelAlong(const uint16_t* top, const uint16_t* bottom, int first, const int* u, int fv, int n,
                            uint32_t* out) const {
        int i = 0;
#if defined(HUX_HAVE_AVX2_TEXELS)
        if (HasAvx2()) i = LinearValueWide(top, bottom, first, u, fv, n, m_palette.constant, m_palette.replicate, out);
#endif
        for (; i < n; ++i) {
            const int x = (u[i] >> 8) - first, fu = u[i] & 255;
            const uint32_t upper = uint32_t(top[x]) * uint32_t(256 - fu) + uint32_t(top[x + 1]) * uint32_t(fu);
            const uint32_t lower = uint32_t(bottom[x]) * uint32_t(256 - fu) + uint32_t(bottom[x + 1]) * uint32_t(fu);
            out[i] = m_palette.constant | ((upper * uint32_t(256 - fv) + lower * uint32_t(fv) + 32768) >> 16) * m_palette.replicate;
        }
    }
    // True when texels x .. x + extra and y .. y + extra all lie inside.
    bool Inside(int x, int y, int extra) const {
        return x >= 0 && y >= 0 && uint32_t(x + extra) < m_limitX && uint32_t(y + extra) < m_limitY;
    }
    const uint8_t* Row(uint32_t y) const {
        return m_data + (Swizzled ? size_t(y >> 3) * m_rowBytes * 8 + (y & 7) * 16 : size_t(y) * m_rowBytes);
    }
    static uint32_t Value(const uint8_t* row, uint32_t x) {
        const uint32_t byteX = x >> 1;
        const uint8_t b = row[Swizzled ? (byteX >> 4) * 128 + (byteX & 15) : byteX];
        return x & 1 ? b >> 4 : b & 15;  // the first texel of a byte is its low nibble
    }
    uint32_t Nearest(const uint8_t* row, uint32_t x) const { return m_colour[Value(row, x)]; }
    uint32_t Linear(const uint8_t* row0, const uint8_t* row1, uint32_t x, int fu, int fv) const {
        return Blend(Value(row0, x), Value(row0, x + 1), Value(row1, x), Value(row1, x + 1), fu, fv);
    }
    // The filtered colour of texel values a, b (top row, left and right) and c, d (bottom row).
    uint32_t Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int fu, int fv) const {
        const uint64_t round = uint64_t{32768} << 32 | 32768;
        auto blend = [&](const uint64_t* lanes) {
            const uint64_t top = lanes[a] * uint64_t(256 - fu) + lanes[b] * uint64_t(fu);
            const uint64_t bottom = lanes[c] * uint64_t(256 - fu) + lanes[d] * uint64_t(fu);
            const uint64_t sum = top * uint64_t(256 - fv) + bottom * uint64_t(fv) + round;
            return uint32_t((sum >> 16) & 0xFF) | uint32_t((sum >> 48) & 0xFF) << 16;
        };
        return blend(m_redBlue) | blend(m_greenAlpha) << 8;
    }
    // The values of n texels of a row from texel x (all inside), one a byte.
    static void Values(const uint8_t* row, int x, int n, uint8_t* out) {
        int i = 0;
        if (x & 1) out[i++] = uint8_t(Value(row, uint32_t(x)));
        for (; i + 1 < n; i += 2) {
            const uint32_t byteX = uint32_t(x + i) >> 1;
            const uint8_t b = row[Swizzled ? (byteX >> 4) * 128 + (byteX & 15) : byteX];
            out[i] = b & 15, out[i + 1] = uint8_t(b >> 4);
        }
        if (i < n) out[i] = uint8_t(Value(row, uint32_t(x + i)));
    }
    // Filtered texels along one pair of rows, whose values from texel `first` on are in top and
    // bottom; every texel the span reads lies in them.
    void LinearAlong(const uint8_t* top, const uint8_t* bottom, int first, const int* u, int fv, int n, uint32_t* out) const {
        int i = 0;
#if defined(__SSE2__)
        i = LinearFours(top, bottom, first, u, fv, n, out);
#endif
        for (; i < n; ++i) {
            const int x = (u[i] >> 8) - first;
            out[i] = Blend(top[x], top[x + 1], bottom[x], bottom[x + 1], u[i] & 255, fv);
        }
    }

#if defined(__SSE2__)
    // Blend() four pixels at a time: the same products and rounding in 16- and 32-bit lanes.
    // Four pixels whose texels all hold one value take its colour as it is, as Blend() gives.
    // Returns the pixels done.
    int LinearFours(const uint8_t* top, const uint8_t* bottom, int first, const int* u, int fv, int n, uint32_t* out) const {
        const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(32768), full = _mm_set1_epi16(256);
        const __m128i bottomWeight = _mm_set1_epi16(int16_t(fv)), topWeight = _mm_set1_epi16(int16_t(256 - fv));
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const int x0 = (u[i] >> 8) - first, x1 = (u[i + 1] >> 8) - first;
            const int x2 = (u[i + 2] >> 8) - first, x3 = (u[i + 3] >> 8) - first;
            const uint8_t value = top[x0];
            bool same = true;
            for (const uint8_t* row : {top, bottom})
                for (int x : {x0, x1, x2, x3}) same &= row[x] == value && row[x + 1] == value;
            if (same) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_set1_epi32(int(m_colour[value])));
                continue;
            }
            // Texel (x, y0), (x + 1, y0), (x, y1), (x + 1, y1) of each of the four pixels.
            auto tap = [&](const uint8_t* row, int dx) {
                return _mm_set_epi32(int(m_colour[row[x3 + dx]]), int(m_colour[row[x2 + dx]]), int(m_colour[row[x1 + dx]]),
                                     int(m_colour[row[x0 + dx]]));
            };
            const __m128i taps[4] = {tap(top, 0), tap(top, 1), tap(bottom, 0), tap(bottom, 1)};
            const __m128i fraction = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)), _mm_set1_epi32(255));
            const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(fraction, fraction), _mm_packs_epi32(fraction, fraction));
            __m128i half[2];
            for (int h = 0; h < 2; ++h) {
                // Pixels 2h and 2h + 1: eight 16-bit channels.
                const __m128i right = h == 0 ? _mm_unpacklo_epi32(pairs, pairs) : _mm_unpackhi_epi32(pairs, pairs);
                const __m128i left = _mm_sub_epi16(full, right);
                auto channels = [&](int k) { return h == 0 ? _mm_unpacklo_epi8(taps[k], zero) : _mm_unpackhi_epi8(taps[k], zero); };
                const __m128i upper = _mm_add_epi16(_mm_mullo_epi16(channels(0), left), _mm_mullo_epi16(channels(1), right));
                const __m128i lower = _mm_add_epi16(_mm_mullo_epi16(channels(2), left), _mm_mullo_epi16(channels(3), right));
                const __m128i upperLow = _mm_mullo_epi16(upper, topWeight), upperHigh = _mm_mulhi_epu16(upper, topWeight);
                const __m128i lowerLow = _mm_mullo_epi16(lower, bottomWeight), lowerHigh = _mm_mulhi_epu16(lower, bottomWeight);
                // The 32-bit products of each pixel's four channels (pixel 2h low, 2h + 1 high), summed and rounded.
                const __m128i low = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(upperLow, upperHigh), _mm_unpacklo_epi16(lowerLow, lowerHigh)), round);
                const __m128i high = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(upperLow, upperHigh), _mm_unpackhi_epi16(lowerLow, lowerHigh)), round);
                half[h] = _mm_packs_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(half[0], half[1]));
        }
        return i;
    }
#endif

private:
    const uint8_t* m_data;
    uint32_t m_rowBytes, m_limitX, m_limitY;
    const NibblePalette& m_palette;
    const uint32_t* m_colour;
    const uint64_t *m_redBlue, *m_greenAlpha;
};

template <bool Swizzled>
void SampleNibbles(const Texture& t, bool linear, const float* s, const float* tc, int n, uint32_t* out) {
    const Nibbles<Swizzled> texels(t);
    if (!linear) {
        for (int i = 0; i < n; ++i) {
            const int x = Fold(s[i]), y = Fold(tc[i]);
            out[i] = texels.Inside(x, y, 0) ? texels.Nearest(texels.Row(y), x) : SampleNearest<kIndex4>(t, s[i], tc[i]);
        }
        return;
    }
    for (int at = 0; at < n; at += kSpanTexels) {
        const int count = std::min(kSpanTexels, n - at);
        const float *ss = s + at, *ts = tc + at;
        uint32_t* to = out + at;
        // Positions in 1/256 of a texel first.
        alignas(16) int u[kSpanTexels];
        int v[kSpanTexels];
        FoldWeights(ss, count, u);
        bool oneRow = true;
        int i = 0;
#if defined(__SSE2__)
        const __m128 row0 = _mm_set1_ps(ts[0]);
        __m128 same = _mm_cmpeq_ps(row0, row0);
        for (; i + 4 <= count; i += 4) same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(ts + i), row0));
        oneRow = _mm_movemask_ps(same) == 15;
#endif
        for (; i < count; ++i) oneRow &= ts[i] == ts[0];
        if (oneRow) {
            // Sprites and upright quads: every texel of the span from the same two rows.
            const int v0 = Fold((ts[0] - 0.5f) * 256.0f), y = v0 >> 8, fv = v0 & 255;
            // The shift keeps order, so the extremes of u give those of its texels.
            int uMin = u[0], uMax = u[0], k = 0;
#if defined(__SSE2__)
            __m128i low = _mm_set1_epi32(u[0]), high = low;
            for (; k + 4 <= count; k += 4) {
                const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(u + k));
                const __m128i below = _mm_cmplt_epi32(four, low), above = _mm_cmpgt_epi32(four, high);
                low = _mm_or_si128(_mm_and_si128(below, four), _mm_andnot_si128(below, low));
                high = _mm_or_si128(_mm_and_si128(above, four), _mm_andnot_si128(above, high));
            }
            alignas(16) int lows[4], highs[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lows), low), _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
            for (int j = 0; j < 4; ++j) uMin = std::min(uMin, lows[j]), uMax = std::max(uMax, highs[j]);
#endif
            for (; k < count; ++k) uMin = std::min(uMin, u[k]), uMax = std::max(uMax, u[k]);
            const int xMin = uMin >> 8, xMax = uMax >> 8;
            if (texels.Inside(xMin, y, 1) && texels.Inside(xMax, y, 1) && xMax - xMin + 2 <= kRowTexels) {
                if (texels.OneValue()) {
                    uint16_t top[kRowTexels], bottom[kRowTexels];
                    texels.ValuesOf(texels.Row(uint32_t(y)), xMin, xMax - xMin + 2, top);
                    texels.ValuesOf(texels.Row(uint32_t(y + 1)), xMin, xMax - xMin + 2, bottom);
                    texels.LinearChannelAlong(top, bottom, xMin, u, fv, count, to);
                    continue;
                }
                // The values of both rows under the span, once.
                uint8_t top[kRowTexels], bottom[kRowTexels];
                texels.Values(texels.Row(uint32_t(y)), xMin, xMax - xMin + 2, top);
                texels.Values(texels.Row(uint32_t(y + 1)), xMin, xMax - xMin + 2, bottom);
                texels.LinearAlong(top, bottom, xMin, u, fv, count, to);
                continue;
            }
            for (int i = 0; i < count; ++i) {
                const int x = u[i] >> 8;
                to[i] = texels.Inside(x, y, 1) ? texels.Linear(texels.Row(uint32_t(y)), texels.Row(uint32_t(y + 1)), x, u[i] & 255, fv)
                                               : SampleLinear<kIndex4>(t, ss[i], ts[i]);
            }
            continue;
        }
        for (int i = 0; i < count; ++i) v[i] = Fold((ts[i] - 0.5f) * 256.0f);
        for (int i = 0; i < count; ++i) {
            const int x = u[i] >> 8, y = v[i] >> 8;
            to[i] = texels.Inside(x, y, 1) ? texels.Linear(texels.Row(y), texels.Row(y + 1), x, u[i] & 255, v[i] & 255)
                                           : SampleLinear<kIndex4>(t, ss[i], ts[i]);
        }
    }
}

template <uint32_t Format>
void Sample(const Texture& t, bool linear, const float* s, const float* tc, int n, uint32_t* out) {
    if (!GeneralPathsOnly()) {
        if constexpr (Format == kIndex4)
            return t.swizzled ? SampleNibbles<true>(t, linear, s, tc, n, out) : SampleNibbles<false>(t, linear, s, tc, n, out);
        if (!linear && SampleInside<Format>(t, s, tc, n, out)) return;
    }
    for (int i = 0; i < n; ++i) out[i] = linear ? SampleLinear<Format>(t, s[i], tc[i]) : SampleNearest<Format>(t, s[i], tc[i]);
}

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

void PrepareNibblePalette(Texture* texture) {
    NibblePalette& p = texture->nibbles;
    uint32_t differ = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t c = texture->clut[(((i >> texture->clutShift) & texture->clutMask) | (texture->clutBase << 4)) & 0xFF];
        p.colour[i] = c;
        p.redBlue[i] = (c & 0xFF) | uint64_t((c >> 16) & 0xFF) << 32;
        p.greenAlpha[i] = ((c >> 8) & 0xFF) | uint64_t(c >> 24) << 32;
        differ |= c ^ p.colour[0];
    }
    // Glyph palettes are one colour whose coverage goes into alpha, or grey levels. The filter
    // leaves a channel that all texels share as it is and gives channels that hold the same
    // values the same result, so only the value is interpolated.
    const int low = differ == 0 ? 0 : std::countr_zero(differ) / 8 * 8;
    p.replicate = 0;
    for (int shift = 0; shift < 32; shift += 8)
        if (((differ >> shift) & 0xFF) != 0) p.replicate |= 1u << shift;
    p.constant = p.colour[0] & ~(p.replicate * 0xFF);
    uint16_t value[16];
    p.oneValue = true;
    for (uint32_t i = 0; i < 16 && p.oneValue; ++i) {
        value[i] = uint16_t((p.colour[i] >> low) & 0xFF);
        p.oneValue = p.colour[i] == (p.constant | value[i] * p.replicate);
    }
    if (!p.oneValue) return;
    // The first texel of a byte is its low nibble.
    for (uint32_t b = 0; b < 256; ++b) p.valuePairs[b] = value[b & 15] | uint32_t(value[b >> 4]) << 16;
}

bool WalkNearest(const Texture& t, float s0, float ds, float t0, float dt, int n, TexelWalk* walk) {
    constexpr double kFixedOne = 4294967296.0;
    if (t.swizzled || t.bits < 8) return false;
    const double width = t.insideWidth, rows = t.insideRows;
    const double s1 = double(s0) + double(ds) * (n - 1), t1 = double(t0) + double(dt) * (n - 1);
    if (!(s0 >= 0 && s0 < width && s1 >= 0 && s1 < width && t0 >= 0 && t0 < rows && t1 >= 0 && t1 < rows))
        return false;
    walk->u = int64_t(double(s0) * kFixedOne), walk->v = int64_t(double(t0) * kFixedOne);
    walk->du = int64_t(double(ds) * kFixedOne), walk->dv = int64_t(double(dt) * kFixedOne);
    // Sprites keep to one row; the row's address is then worked out once.
    walk->rowStep = walk->dv == 0 ? 0 : t.rowBytes;
    walk->row = t.data + (walk->dv == 0 ? size_t(walk->v >> 32) * t.rowBytes : 0);
    return true;
}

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
