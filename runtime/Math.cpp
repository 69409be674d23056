// Single-precision math from multiply, add, divide and truncation, with fixed kernels and
// constants so that results are reproducible bit for bit (built without contraction).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/Math.h"

namespace {

constexpr float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr float kHalfPi = FromBits(0x3FC90FDB);
constexpr float kPi = FromBits(0x40490FDB);
constexpr float kTwoPi = FromBits(0x40C90FDB);
constexpr float kE = FromBits(0x402DF854);

// Reciprocal factorials of the sine kernel: 1/3!, 1/5!, 1/7!, 1/9!, 1/11!.
constexpr float kSine3 = FromBits(0x3E2AAAAB);
constexpr float kSine5 = FromBits(0x3C088889);
constexpr float kSine7 = FromBits(0x39500D01);
constexpr float kSine9 = FromBits(0x3638EF1D);
constexpr float kSine11 = FromBits(0x32D7322B);

// Logarithm: ln 2 scaled by 2^24, 2^-24, and the odd-series coefficients.
constexpr int32_t kLn2Fixed = 0xB17218;
constexpr float kTwoPowerMinus24 = FromBits(0x33800000);
constexpr float kLog1 = FromBits(0x40000002);
constexpr float kLog3 = FromBits(0x3F2A9E42);
constexpr float kLog5 = FromBits(0x3ED3F47F);
constexpr int32_t kSqrt2Mantissa = 0x3504F3;
constexpr int32_t kMantissaOne = 1 << 23;

constexpr float kTwoPower24 = 16777216.0f;
constexpr float kTwoPower31 = FromBits(0x4F000000);
constexpr float kTwoPower63 = FromBits(0x5F000000);
constexpr float kPowIntegerTolerance = FromBits(0x358637BD);  // 1e-6
constexpr float kLargestFloat = FromBits(0x7F7FFFFF);
constexpr float kQuietNan = FromBits(0x7FC00000);
constexpr float kNegativeQuietNan = FromBits(0xFFC00000);
constexpr float kNegativeInfinity = FromBits(0xFF800000);

// True where a conversion to a 32-bit integer is defined (false for NaN).
bool FitsInt32(float x) { return x >= -kTwoPower31 && x < kTwoPower31; }

// Truncation toward zero; values outside the 32-bit range (all integral) and NaN are kept.
float Truncate(float x) { return FitsInt32(x) ? static_cast<float>(static_cast<int32_t>(x)) : x; }

// Parity of an integral float; from 2^24 on every float is even.
bool IsOdd(float integral) {
    return std::fabs(integral) < kTwoPower24 && (static_cast<int32_t>(integral) & 1) != 0;
}

// Taylor sine for |r| <= pi/2, powers by repeated multiplication.
float SineKernel(float r) {
    float power = r * r * r;
    float sum = r - power * kSine3;
    power = power * r * r;
    sum = sum + power * kSine5;
    power = power * r * r;
    sum = sum - power * kSine7;
    power = power * r * r;
    sum = sum + power * kSine9;
    power = power * r * r;
    sum = sum - power * kSine11;
    return sum;
}

// Brings x into [-pi, pi].
float ReduceAngle(float x) {
    const float turns = qorHuxFloorf(x / kTwoPi);
    x = x - (turns + turns) * kPi;
    if (x > kPi) x -= kTwoPi;
    if (x < -kPi) x += kTwoPi;
    return x;
}

// Taylor exponential through x^14/14!.
float ExpKernel(float x) {
    float sum = 1 + x;
    float power = x;
    float factorial = 1;
    for (int k = 2; k <= 14; ++k) {
        power *= x;
        factorial *= static_cast<float>(k);
        sum += (1 / factorial) * power;
    }
    return sum;
}

// Magnitudes near 1 change by a nearly constant number of units in the last place per
// multiplication, so the product takes up to about 2^31 steps to reach 0, infinity or a fixed
// point. Within a binade the step is exact integer arithmetic on the mantissa: P becomes
// P -/+ round(P * j / 2^k). While that rounding gives the same d without meeting a tie, s steps
// move P by s * d, which is what RunOfSteps does at once; it returns false where a single
// multiplication must be made instead.
bool RunOfSteps(uint32_t magnitudeBits, float& product, uint64_t& left) {
    const uint32_t xExponent = magnitudeBits >> 23;
    const uint32_t xMantissa = magnitudeBits & 0x7FFFFFu;
    const uint32_t bits = std::bit_cast<uint32_t>(product);
    const uint32_t exponent = bits >> 23;
    if (exponent == 0xFF) return false;
    const int64_t low = exponent == 0 ? 0 : (int64_t{1} << 23);  // subnormals share the grid
    const int64_t p = (bits & 0x7FFFFF) + low;
    int64_t d;
    int64_t s;
    if (xExponent == 126) {
        // x = 1 - j 2^-24: the exact product is P - P j / 2^24 units.
        const int64_t j = (int64_t{1} << 23) - xMantissa;
        d = (p * j + (int64_t{1} << 23)) >> 24;
        if (d == 0 || p * j - (d << 24) == -(int64_t{1} << 23)) return false;
        // Lowest P that still rounds to d without a tie, and keeps the exact product in the
        // binade (its rounding grid changes below it).
        int64_t lowest = ((d << 24) - (int64_t{1} << 23)) / j + 1;
        lowest = std::max(lowest, exponent == 0 ? d : low + d + 1);
        if (p < lowest) return false;
        s = (p - lowest) / d + 1;
    } else if (xExponent == 127 && xMantissa != 0 && exponent != 0) {
        // x = 1 + j 2^-23: the exact product is P + P j / 2^23 units.
        const int64_t j = xMantissa;
        d = (p * j + (int64_t{1} << 22)) >> 23;
        if (p * j - (d << 23) == -(int64_t{1} << 22)) return false;
        const int64_t highest = std::min(((d << 23) + (int64_t{1} << 22) - 1) / j,
                                         (int64_t{1} << 24) - 1 - d);
        if (p > highest) return false;
        s = (highest - p) / d + 1;
        d = -d;
    } else {
        return false;
    }
    if (static_cast<uint64_t>(s) > left) s = static_cast<int64_t>(left);
    if (s < 2) return false;
    const int64_t moved = p - s * d - low;
    product = std::bit_cast<float>((exponent << 23) | static_cast<uint32_t>(moved));
    left -= static_cast<uint64_t>(s);
    return true;
}

// x^m by m - 1 successive multiplications, for the integral m >= 1 given as a float. The
// magnitude is multiplied and the sign applied at the end, as the products' signs alternate.
// Once the magnitude stops changing (0, infinity, 1 or a rounding fixed point) the remaining
// steps change nothing; runs of steps near 1 are taken at once.
float IntegerPower(float x, float m) {
    const uint64_t exponent = (m < kTwoPower63) ? static_cast<uint64_t>(m) : (uint64_t{1} << 63);
    if (exponent == 1) return x;
    if (std::isnan(x)) return x * x;
    const float magnitude = std::fabs(x);
    const uint32_t magnitudeBits = std::bit_cast<uint32_t>(magnitude);
    float product = magnitude;
    uint64_t left = exponent - 1;
    while (left > 0) {
        if (RunOfSteps(magnitudeBits, product, left)) continue;
        const float next = product * magnitude;
        if (next == product) break;
        product = next;
        --left;
    }
    return (std::signbit(x) && (exponent & 1) != 0) ? -product : product;
}

}  // namespace

extern "C" {

float qorHuxFabsf(float x) { return x < 0 ? -x : x; }

float qorHuxSqrtf(float x) { return x < 0 ? kQuietNan : std::sqrt(x); }

float qorHuxSinf(float x) {
    x = ReduceAngle(x);
    if (x == 0) return 0;
    if (x == kHalfPi) return 1;
    if (x == -kHalfPi) return -1;
    if (qorHuxFabsf(x) < kHalfPi) return SineKernel(x);
    return x < 0 ? SineKernel(-kPi - x) : SineKernel(kPi - x);
}

float qorHuxCosf(float x) {
    x = ReduceAngle(x);
    if (x == 0) return 1;
    if (x == kHalfPi || x == -kHalfPi) return 0;
    return x < 0 ? SineKernel(x + kHalfPi) : SineKernel(kHalfPi - x);
}

float qorHuxTanf(float x) {
    const float quadrants = x / kHalfPi;
    const float d = (x >= 0) ? Truncate(quadrants + 0.5f) : Truncate(quadrants - 0.5f);
    const float r = x - d * kHalfPi;
    const float r2 = r * r;
    const float t = r / (1 - r2 / (3 - r2 / (5 - r2 / (7 - r2 / 9))));
    if (!IsOdd(d)) return t;
    return t == 0 ? kLargestFloat : -1 / t;
}

float qorHuxAtanf(float x) {
    if (x > 1) return kHalfPi - qorHuxAtanf(1 / x);
    if (x < -1) return -kHalfPi - qorHuxAtanf(1 / x);
    const float x2 = x * x;
    float c = 0;
    for (int k = 10; k >= 1; --k) c = static_cast<float>(k * k) * x2 / (static_cast<float>(2 * k + 1) + c);
    return x / (1 + c);
}

float qorHuxAsinf(float x) {
    const float a = 1 - x * x;
    if (a < 0) return 0;
    if (a == 0) return x < 0 ? -kHalfPi : kHalfPi;
    return qorHuxAtanf(x / qorHuxSqrtf(a));
}

float qorHuxAcosf(float x) {
    const float a = 1 - x * x;
    if (a < 0) return 0;
    if (a == 0) return x < 0 ? kPi : 0;
    return kHalfPi - qorHuxAtanf(x / qorHuxSqrtf(a));
}

float qorHuxAtan2f(float y, float x) {
    if (x == 0) return y < 0 ? -kHalfPi : kHalfPi;
    if (x < 0) return y < 0 ? qorHuxAtanf(y / x) - kPi : qorHuxAtanf(y / x) + kPi;
    return qorHuxAtanf(y / x);
}

float qorHuxLogf(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if (static_cast<int32_t>(bits) <= 0) {
        return (bits & 0x7FFFFFFFu) == 0 ? kNegativeInfinity : kNegativeQuietNan;
    }
    const int32_t mantissa = static_cast<int32_t>(bits & 0x7FFFFFu);
    const int32_t exponent = static_cast<int32_t>(bits >> 23);
    float s;
    int32_t k;
    if (mantissa > kSqrt2Mantissa) {
        s = static_cast<float>(mantissa - kMantissaOne) / static_cast<float>(mantissa + 3 * kMantissaOne);
        k = exponent - 126;
    } else {
        s = static_cast<float>(mantissa) / static_cast<float>(mantissa + 2 * kMantissaOne);
        k = exponent - 127;
    }
    const float kLn2 = static_cast<float>(k * kLn2Fixed) * kTwoPowerMinus24;
    const float s2 = s * s;
    return kLn2 + s * (kLog1 + s2 * (kLog3 + s2 * kLog5));
}

float qorHuxExpf(float x) {
    if (x < 0) return 1 / qorHuxExpf(-x);
    if (x < 1) return ExpKernel(x);
    const int32_t n = (x < kTwoPower31) ? static_cast<int32_t>(x) : INT32_MAX;
    // From e^89 on the product is infinite and stays so.
    float power = 1;
    for (int32_t i = 0; i < n && !std::isinf(power); ++i) power *= kE;
    return power * ExpKernel(x - static_cast<float>(n));
}

float qorHuxPowf(float x, float y) {
    if (y < 0) return 1 / qorHuxPowf(x, -y);
    if (y == 0) return 1;
    const float whole = Truncate(y);
    if (qorHuxFabsf(y - whole) <= kPowIntegerTolerance) {
        // y lies just above the integer `whole`, its nearest one.
        return whole == 0 ? 1.0f : IntegerPower(x, whole);
    }
    if (x == 0) return 0;
    return qorHuxExpf(y * qorHuxLogf(x));
}

float qorHuxFloorf(float x) {
    if (!FitsInt32(x)) return x;
    const float t = static_cast<float>(static_cast<int32_t>(x));
    if (x >= 0) return t;
    return (x - t < 0) ? t - 1 : t;
}

float qorHuxCeilf(float x) {
    if (!FitsInt32(x)) return x;
    const float t = static_cast<float>(static_cast<int32_t>(x));
    if (x < 0) return t;
    return (x - t > 0) ? t + 1 : t;
}

float qorHuxRoundf(float x) {
    if (!FitsInt32(x)) return x;
    const float t = static_cast<float>(static_cast<int32_t>(x));
    if (x >= 0) return (x - t >= 0.5f) ? t + 1 : t;
    return (x - t <= -0.5f) ? t - 1 : t;
}

}  // extern "C"
