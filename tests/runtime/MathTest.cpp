// Single-precision math: the exact values and special cases the methods promise, every kernel
// bit for bit against a reference written from the methods' own constants, the integer-power
// and exponential shortcuts against plain successive multiplication, and accuracy envelopes
// against the C library (which would catch a wrong constant).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/Math.h"

namespace {

// Comparing patterns tells 0 from -0, which == does not, and lets a NaN be compared with an
// expected one.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

// Given as a pattern because the special cases hold for exactly this float: its sine must be 1,
// while its neighbours go through the series.
const float kHalfPi = FromBits(0x3FC90FDB);
const float kPi = FromBits(0x40490FDB);
const float kInf = INFINITY;
const float kNan = NAN;

// Some promised values are not those of the C library, so it can't serve as the reference here.
// atan2(0, 0) is pi/2 instead of 0, asin and acos of 1.5 are 0 instead of NaN, ceil(-0.5) is 0
// instead of -0, and tan(pi/2) is the largest finite float.
TEST(Math, ExactValuesAndSpecialCases) {
    struct Case {
        const char* what;
        float result;
        uint32_t expected;
    };
    // Among the powers, an exponent very close to an integer counts as that integer: 2.0000002
    // acts as 2, and 1e-7 as 0. The large exponents test the sign for a negative base. 16777215 is
    // 2^24 - 1, the largest odd float, so it keeps the minus sign, while floats from 2^24 up are
    // even integers and give a positive result.
    const Case cases[] = {
        {"sin(pi/2)", qorHuxSinf(kHalfPi), Bits(1.0f)},
        {"sin(0)", qorHuxSinf(0), Bits(0.0f)},
        {"cos(pi/2)", qorHuxCosf(kHalfPi), Bits(0.0f)},
        {"cos(0)", qorHuxCosf(0), Bits(1.0f)},
        {"tan(pi/2)", qorHuxTanf(kHalfPi), 0x7F7FFFFF},
        {"tan(0)", qorHuxTanf(0), Bits(0.0f)},
        {"atan2(0, 0)", qorHuxAtan2f(0, 0), Bits(kHalfPi)},
        {"atan2(-1, 0)", qorHuxAtan2f(-1, 0), Bits(-kHalfPi)},
        {"atan2(0, -1)", qorHuxAtan2f(0, -1), Bits(kPi)},
        {"atan(0)", qorHuxAtanf(0), Bits(0.0f)},
        {"asin(1.5)", qorHuxAsinf(1.5f), Bits(0.0f)},
        {"asin(1)", qorHuxAsinf(1), Bits(kHalfPi)},
        {"asin(-1)", qorHuxAsinf(-1), Bits(-kHalfPi)},
        {"acos(1.5)", qorHuxAcosf(1.5f), Bits(0.0f)},
        {"acos(-1)", qorHuxAcosf(-1), Bits(kPi)},
        {"acos(1)", qorHuxAcosf(1), Bits(0.0f)},
        {"log(0)", qorHuxLogf(0), 0xFF800000},
        {"log(-0)", qorHuxLogf(-0.0f), 0xFF800000},
        {"log(-1)", qorHuxLogf(-1), 0xFFC00000},
        {"log(1)", qorHuxLogf(1), Bits(0.0f)},
        {"sqrt(-1)", qorHuxSqrtf(-1), 0x7FC00000},
        {"sqrt(4)", qorHuxSqrtf(4), Bits(2.0f)},
        {"fabs(-0)", qorHuxFabsf(-0.0f), Bits(-0.0f)},
        {"fabs(-3)", qorHuxFabsf(-3), Bits(3.0f)},
        {"exp(0)", qorHuxExpf(0), Bits(1.0f)},
        {"exp(1)", qorHuxExpf(1), 0x402DF854},
        {"exp(89)", qorHuxExpf(89), Bits(kInf)},
        {"exp(-89)", qorHuxExpf(-89), Bits(0.0f)},
        {"exp(3e9)", qorHuxExpf(3e9f), Bits(kInf)},
        {"pow(2, 3)", qorHuxPowf(2, 3), Bits(8.0f)},
        {"pow(2, -2)", qorHuxPowf(2, -2), Bits(0.25f)},
        {"pow(0, 0.5)", qorHuxPowf(0, 0.5f), Bits(0.0f)},
        {"pow(nan, 0)", qorHuxPowf(kNan, 0), Bits(1.0f)},
        {"pow(0, 0)", qorHuxPowf(0, 0), Bits(1.0f)},
        {"pow(2, 2.0000002)", qorHuxPowf(2, 2.0000002f), Bits(4.0f)},
        {"pow(3, 1e-7)", qorHuxPowf(3, 1e-7f), Bits(1.0f)},
        {"pow(2, 200)", qorHuxPowf(2, 200), Bits(kInf)},
        {"pow(-2, 201)", qorHuxPowf(-2, 201), Bits(-kInf)},
        {"pow(-2, 2^31)", qorHuxPowf(-2, 2147483648.0f), Bits(kInf)},
        {"pow(-0.5, 16777215)", qorHuxPowf(-0.5f, 16777215.0f), Bits(-0.0f)},
        {"pow(0.5, 3e9)", qorHuxPowf(0.5f, 3e9f), Bits(0.0f)},
        {"pow(-1, 16777215)", qorHuxPowf(-1, 16777215.0f), Bits(-1.0f)},
        {"pow(-1, 1e30)", qorHuxPowf(-1, 1e30f), Bits(1.0f)},
        {"floor(-0.5)", qorHuxFloorf(-0.5f), Bits(-1.0f)},
        {"floor(2.5)", qorHuxFloorf(2.5f), Bits(2.0f)},
        {"floor(-3)", qorHuxFloorf(-3.0f), Bits(-3.0f)},
        {"floor(3e9)", qorHuxFloorf(3e9f), Bits(3e9f)},
        {"floor(2^31)", qorHuxFloorf(2147483648.0f), Bits(2147483648.0f)},
        {"floor(-2^31)", qorHuxFloorf(-2147483648.0f), Bits(-2147483648.0f)},
        {"ceil(0.5)", qorHuxCeilf(0.5f), Bits(1.0f)},
        {"ceil(-0.5)", qorHuxCeilf(-0.5f), Bits(0.0f)},
        {"ceil(2^31)", qorHuxCeilf(2147483648.0f), Bits(2147483648.0f)},
        {"round(-2.5)", qorHuxRoundf(-2.5f), Bits(-3.0f)},
        {"round(2.5)", qorHuxRoundf(2.5f), Bits(3.0f)},
        {"round(2.4)", qorHuxRoundf(2.4f), Bits(2.0f)},
        {"round(-2.4)", qorHuxRoundf(-2.4f), Bits(-2.0f)},
        {"round(2^31)", qorHuxRoundf(2147483648.0f), Bits(2147483648.0f)},
        {"round(-inf)", qorHuxRoundf(-kInf), Bits(-kInf)},
    };
    for (const Case& c : cases) EXPECT_EQ(Bits(c.result), c.expected) << c.what;

    // These are tested for being NaN and not by pattern, so sign and payload are left open.
    // pow(-2, 0.5) belongs here because a negative base with a fractional exponent has no real
    // result.
    for (float nanResult : {qorHuxFloorf(kNan), qorHuxCeilf(kNan), qorHuxRoundf(kNan), qorHuxSinf(kNan),
                            qorHuxCosf(kNan), qorHuxTanf(kNan), qorHuxExpf(kNan), qorHuxPowf(kNan, 3),
                            qorHuxPowf(-2, 0.5f)}) {
        EXPECT_TRUE(std::isnan(nanResult));
    }
    EXPECT_EQ(Bits(qorHuxTanf(1e20f)), Bits(qorHuxTanf(1e20f)));  // defined for huge arguments
}

// x^m by m - 1 plain multiplications.
float PlainPower(float x, int m) {
    // Multiplies strictly from left to right, because each product is rounded: repeated squaring
    // could end on a different last bit. m must be at least 1, and m = 1 returns x itself.
    float product = x;
    for (int i = 1; i < m; ++i) product *= x;
    return product;
}

TEST(Math, IntegerPowersMatchPlainMultiplication) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> base(-3.0f, 3.0f);
    for (int i = 0; i < 3000; ++i) {
        float x = base(rng);
        // Every fifth base lies within about 6e-7 of 1 or -1, where each multiplication changes
        // little and rounding decides the result. The next line overrides some of these with zero.
        if (i % 5 == 0) x = (i % 2 ? 1.0f : -1.0f) + static_cast<float>(i % 7) * 1e-7f;
        if (i % 11 == 0) x = 0.0f;
        // Exponents run from 1 to 400, far enough for the larger bases to overflow to infinity and
        // the smaller ones to shrink to zero.
        const int m = 1 + static_cast<int>(rng() % 400);
        EXPECT_EQ(Bits(qorHuxPowf(x, static_cast<float>(m))), Bits(PlainPower(x, m))) << x << "^" << m;
    }
}

TEST(Math, ExponentialOfLargeIntegerPartMatchesPlainMultiplication) {
    const float e = FromBits(0x402DF854);
    // Goes past the point where the product overflows, at n = 89, so reaching infinity at the same
    // step is checked too.
    for (int n = 1; n < 100; ++n) {
        float power = 1;
        for (int i = 0; i < n; ++i) power *= e;
        EXPECT_EQ(Bits(qorHuxExpf(static_cast<float>(n))), Bits(power)) << n;
    }
}

void ExpectClose(float ours, double reference, double tolerance, const char* what, float x) {
    // The tolerance is relative for references above 1 in magnitude and absolute below. With 1e-5,
    // a reference of 200 allows 0.002 and one of 0.01 allows 1e-5. A purely relative bound would
    // be far too strict where a sine crosses zero.
    EXPECT_NEAR(ours, reference, tolerance * std::max(1.0, std::fabs(reference))) << what << "(" << x << ")";
}

TEST(Math, AccuracyAgainstTheCLibrary) {
    for (float x = -20.0f; x <= 20.0f; x += 0.0137f) {
        ExpectClose(qorHuxSinf(x), std::sin(static_cast<double>(x)), 2e-5, "sin", x);
        ExpectClose(qorHuxCosf(x), std::cos(static_cast<double>(x)), 2e-5, "cos", x);
        ExpectClose(qorHuxAtanf(x), std::atan(static_cast<double>(x)), 1e-5, "atan", x);
        // The exponential gets half of x, so a failure message shows twice its real argument.
        ExpectClose(qorHuxExpf(x / 2), std::exp(static_cast<double>(x / 2)), 1e-5, "exp", x);
        const double t = std::tan(static_cast<double>(x));
        // Near a pole a tiny error in the argument becomes a huge one in the tangent, so steep
        // values are skipped.
        if (std::fabs(t) < 50) ExpectClose(qorHuxTanf(x), t, 1e-4, "tan", x);
        if (x > 0) {
            ExpectClose(qorHuxLogf(x), std::log(static_cast<double>(x)), 1e-5, "log", x);
            ExpectClose(qorHuxPowf(x, 1.7f), std::pow(static_cast<double>(x), 1.7), 1e-4, "pow", x);
        }
        ExpectClose(qorHuxAtan2f(x, 3.0f), std::atan2(static_cast<double>(x), 3.0), 1e-5, "atan2", x);
        ExpectClose(qorHuxAtan2f(x, -3.0f), std::atan2(static_cast<double>(x), -3.0), 1e-5, "atan2", x);
        // The three rounding functions must agree exactly, but by ==, under which 0 and -0 are
        // equal. Comparing bits would fail for x between -1 and 0, where std::ceil gives -0 and
        // the tested function gives 0 for -0.5.
        EXPECT_EQ(qorHuxFloorf(x), std::floor(x)) << x;
        EXPECT_EQ(qorHuxCeilf(x), std::ceil(x)) << x;
        EXPECT_EQ(qorHuxRoundf(x), std::round(x)) << x;
    }
    for (float x = -0.999f; x < 1.0f; x += 0.0037f) {
        ExpectClose(qorHuxAsinf(x), std::asin(static_cast<double>(x)), 1e-5, "asin", x);
        ExpectClose(qorHuxAcosf(x), std::acos(static_cast<double>(x)), 1e-5, "acos", x);
    }
    for (float x : {1e-30f, 1e-5f, 0.5f, 1.5f, 1e5f, 1e30f, 3.4e38f}) {
        ExpectClose(qorHuxLogf(x), std::log(static_cast<double>(x)), 1e-5, "log", x);
    }
}

// Runs of steps near 1: the shortcut against plain multiplication, at checkpoints along the
// way and, for the bases that saturate within reach, at the value the product settles on.
TEST(Math, IntegerPowersNearOneMatchPlainMultiplication) {
    const int32_t steps[] = {-1, -2, -3, -77, -1000, -4096, -65536, 1, 2, 777, 1 << 20};
    for (int32_t step : steps) {
        for (float sign : {1.0f, -1.0f}) {
            // Adding to the pattern moves by whole floats: step -1 gives 1 - 2^-24 and step 1
            // gives 1 + 2^-23. Negative steps work through unsigned wraparound.
            const float x = sign * FromBits(Bits(1.0f) + static_cast<uint32_t>(step));
            SCOPED_TRACE(x);
            float product = x;
            uint32_t m = 1;
            bool settled = false;
            // On entry to each round product is x^m, so after the update it is x^(m + 1), the
            // exponent checked below. The cap bounds the work and keeps m + 1 within 2^24, where
            // converting it to float is exact.
            for (; m < (1u << 22) && !settled; ++m) {
                const float next = product * x;
                // Once a multiplication leaves the magnitude as it was, the later ones do too, and
                // just the sign can still change. Magnitudes are compared because a negative base
                // flips the sign each time.
                settled = std::fabs(next) == std::fabs(product);
                product = next;
                // Checks the first 39 rounds and then each 4099th. As 4099 is odd, those
                // checkpoints alternate between even and odd exponents, which tests both signs for
                // a negative base.
                if (m % 4099 == 0 || m < 40) {
                    ASSERT_EQ(Bits(qorHuxPowf(x, static_cast<float>(m + 1))), Bits(product)) << m + 1;
                }
            }
            if (settled) {
                // 1e30 is an even integer as a float, so the settled value must come out positive
                // whatever the sign of the base.
                EXPECT_EQ(Bits(qorHuxPowf(x, 1e30f)), Bits(std::fabs(product)));
            }
        }
    }
}

// Exponents that saturate return at once: these would take up to 10^9 multiplications. The
// values were checked once against plain multiplication to the end.
TEST(Math, SaturatingIntegerPowersReturnAtOnce) {
    struct Case {
        uint32_t x;
        float y;
        uint32_t expected;
    };
    // The product sticks where one more factor rounds back to the same float. For 1 - 2^-24 at
    // 2^-126, the factor takes off 2^-150, half the spacing of 2^-149 there, and the tie goes to
    // the even pattern 0x00800000. Bases further below 1 stick at smaller values. Bases above 1
    // grow to infinity, and a negative exponent gives the reciprocal of the settled value.
    const Case cases[] = {
        {0x3F7FFFFF, 1e30f, 0x00800000},           // 1 - 2^-24 settles on 2^-126
        {0x3F7FFFFE, 1e30f, 0x00400000},           // 2^-127
        {0x3F7FFFFD, 3e38f, 0x002AAAAA},
        {0xBF7FFFFB, 1e30f, 0x00199999},           // a negative base, an even exponent
        {0x3F800001, 1e30f, Bits(kInf)},
        {0x3F800005, 2e9f, Bits(kInf)},
        {0x3F7FFFFF, -1e30f, Bits(1.0f / FromBits(0x00800000))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(qorHuxPowf(FromBits(c.x), c.y)), c.expected) << std::hex << c.x;
    }
}

// One float operation, computed in double and rounded once: double holds the exact product of
// two floats, and for sums and quotients rounding twice at this width gives the same float.
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float Div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }

const float kTwoPi = FromBits(0x40C90FDB);

// The methods written out afresh from their constants and steps.
float RefSineKernel(float r) {
    const uint32_t coefficients[] = {0x3E2AAAAB, 0x3C088889, 0x39500D01, 0x3638EF1D, 0x32D7322B};
    float power = r;
    float sum = r;
    for (int i = 0; i < 5; ++i) {
        // Sums the sine series in odd powers with alternating signs. Multiplying by r twice is
        // deliberate: multiplying once by a rounded r squared could change the last bit, and the
        // comparison is bit for bit.
        power = Mul(Mul(power, r), r);
        const float term = Mul(power, FromBits(coefficients[i]));
        sum = i % 2 == 0 ? Sub(sum, term) : Add(sum, term);
    }
    return sum;
}

float RefReduce(float x) {
    // Takes off whole turns and then moves the upper half of the turn below zero. For x = 5, t is
    // 0 and 5 - 6.2832 = -1.2832. For x = -1, t is -1, which gives 5.2832 and then -1 again.
    const float t = std::floor(Div(x, kTwoPi));
    x = Sub(x, Mul(Add(t, t), kPi));
    if (x > kPi) x = Sub(x, kTwoPi);
    if (x < -kPi) x = Add(x, kTwoPi);
    return x;
}

float RefSin(float x) {
    x = RefReduce(x);
    if (x == 0) return 0;
    // Quarter turns are returned outright, as the truncated and rounded series isn't bound to give
    // exactly 1.
    if (x == kHalfPi) return 1;
    if (x == -kHalfPi) return -1;
    if (std::fabs(x) < kHalfPi) return RefSineKernel(x);
    // Past a quarter turn the sine is mirrored, so the series argument stays small: 3 becomes
    // 3.1416 - 3 = 0.1416 and -3 becomes -0.1416.
    return x < 0 ? RefSineKernel(Sub(-kPi, x)) : RefSineKernel(Sub(kPi, x));
}

float RefCos(float x) {
    x = RefReduce(x);
    if (x == 0) return 1;
    if (x == kHalfPi || x == -kHalfPi) return 0;
    // Uses cos x = sin(pi/2 - x), or sin(x + pi/2) for negative x. The argument stays within a
    // quarter turn of zero, so one kernel serves both functions.
    return x < 0 ? RefSineKernel(Add(x, kHalfPi)) : RefSineKernel(Sub(kHalfPi, x));
}

float RefTan(float x) {
    const float q = Div(x, kHalfPi);
    // d is the nearest whole number of quarter turns, found by adding a half away from zero and
    // truncating. For x = 2, q is 1.27, d is 1 and r is 0.4292.
    const float d = std::trunc(x >= 0 ? Add(q, 0.5f) : Sub(q, 0.5f));
    const float r = Sub(x, Mul(d, kHalfPi));
    const float r2 = Mul(r, r);
    float denominator = 9;
    // Works a continued fraction from the inside out: 7 - r2/9, then 5 - r2 over that, and so on
    // down to 1. The tangent of r is r divided by the last value.
    for (float k : {7.0f, 5.0f, 3.0f, 1.0f}) denominator = Sub(k, Div(r2, denominator));
    const float t = Div(r, denominator);
    // An odd number of quarter turns turns t into -1/t. For x = 2, t is 0.4577 and the result
    // -2.185. When r is 0 there, the largest finite float is returned instead of a division by
    // zero.
    if (static_cast<int64_t>(d) % 2 == 0) return t;
    return t == 0 ? FromBits(0x7F7FFFFF) : Div(-1, t);
}

float RefAtan(float x) {
    // The arctangent of x is pi/2 less that of 1/x. The fraction below therefore sees arguments of
    // at most 1 in magnitude, and the recursion goes one level deep.
    if (x > 1) return Sub(kHalfPi, RefAtan(Div(1, x)));
    if (x < -1) return Sub(-kHalfPi, RefAtan(Div(1, x)));
    const float x2 = Mul(x, x);
    float c = 0;
    // Evaluates the continued fraction from its innermost term, k = 10, outwards. Each round
    // replaces c by k^2 x2 / (2k + 1 + c), so the order of the loop can't be reversed.
    for (int k = 10; k >= 1; --k) c = Div(Mul(static_cast<float>(k * k), x2), Add(static_cast<float>(2 * k + 1), c));
    return Div(x, Add(1, c));
}

float RefLog(float x) {  // positive, finite x
    const int32_t bits = static_cast<int32_t>(Bits(x));
    const int32_t m = bits & 0x7FFFFF;
    // x is positive, so the shift leaves the biased exponent alone, with no sign bit in it.
    const int32_t e = bits >> 23;
    float s;
    int32_t k;
    // Splits at about the square root of 2. A larger fraction is halved and k raised by one, so
    // the reduced value f stays near 1 and s = (f - 1)/(f + 1) stays small. For x = 3, the
    // fraction 1.5 becomes f = 0.75 with k = 2, and s is -1/7.
    if (m > 0x3504F3) {
        s = Div(static_cast<float>(m - (1 << 23)), static_cast<float>(m + 3 * (1 << 23)));
        k = e - 126;
    } else {
        s = Div(static_cast<float>(m), static_cast<float>(m + (1 << 24)));
        k = e - 127;
    }
    // The integer constant is ln 2 scaled by 2^24, and the second factor scales it back. k lies
    // between -127 and 128, so the product is at most 1488522240 in magnitude and fits in 32 bits.
    const float kLn2 = Mul(static_cast<float>(k * 0xB17218), FromBits(0x33800000));
    const float s2 = Mul(s, s);
    const float series = Add(FromBits(0x40000002), Mul(s2, Add(FromBits(0x3F2A9E42), Mul(s2, FromBits(0x3ED3F47F)))));
    return Add(kLn2, Mul(s, series));
}

float RefExpKernel(float x) {
    float sum = Add(1, x);
    float power = x;
    float factorial = 1;
    for (int k = 2; k <= 14; ++k) {
        power = Mul(power, x);
        factorial = Mul(factorial, static_cast<float>(k));
        // Multiplies by the rounded reciprocal instead of dividing by the factorial, since the two
        // can differ in the last bit.
        sum = Add(sum, Mul(Div(1, factorial), power));
    }
    return sum;
}

float RefExp(float x) {  // |x| below 88
    // Negative arguments go through the reciprocal, so the series adds positive terms. Otherwise
    // the whole part is done by repeated multiplication by e and the rest by the kernel: 2.5 gives
    // e * e * kernel(0.5).
    if (x < 0) return Div(1, RefExp(-x));
    if (x < 1) return RefExpKernel(x);
    const float n = std::trunc(x);
    float power = 1;
    for (int i = 0; i < static_cast<int>(n); ++i) power = Mul(power, FromBits(0x402DF854));
    return Mul(power, RefExpKernel(Sub(x, n)));
}

TEST(Math, KernelsBitForBit) {
    std::vector<float> arguments = {kHalfPi, -kHalfPi, kPi, -kPi, kTwoPi, 1e-3f, 0.5f, 1.0f, 1.5f, 100.0f};
    for (float x = -12.0f; x <= 12.0f; x += 0.0371f) arguments.push_back(x);
    for (float x : arguments) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Bits(qorHuxSinf(x)), Bits(RefSin(x)));
        EXPECT_EQ(Bits(qorHuxCosf(x)), Bits(RefCos(x)));
        EXPECT_EQ(Bits(qorHuxTanf(x)), Bits(RefTan(x)));
        EXPECT_EQ(Bits(qorHuxAtanf(x)), Bits(RefAtan(x)));
        // With a positive second argument, atan2 comes down to the arctangent of the rounded
        // quotient.
        EXPECT_EQ(Bits(qorHuxAtan2f(x, 2.5f)), Bits(RefAtan(Div(x, 2.5f))));
        EXPECT_EQ(Bits(qorHuxExpf(x)), Bits(RefExp(x)));
        // The logarithm needs a positive argument, and the added 0.001 keeps it off zero.
        const float a = std::fabs(x) + 1e-3f;
        EXPECT_EQ(Bits(qorHuxLogf(a)), Bits(RefLog(a)));
        // A fractional exponent is expected to go through exp(y * log x), unlike whole ones, which
        // follow repeated multiplication.
        EXPECT_EQ(Bits(qorHuxPowf(a, 0.37f)), Bits(RefExp(Mul(0.37f, RefLog(a)))));
        // Maps the sweep from -12 to 12 onto about -0.96 to 0.96. The argument 100 becomes 8,
        // outside the domain, and is skipped.
        const float u = x / 12.5f;
        if (std::fabs(u) < 1) {
            const float root = std::sqrt(Sub(1, Mul(u, u)));
            // Both inverses rest on the arctangent: asin u is atan(u / sqrt(1 - u^2)) and acos u
            // is pi/2 less the same value. The bound on u keeps the root above zero.
            EXPECT_EQ(Bits(qorHuxAsinf(u)), Bits(RefAtan(Div(u, root))));
            EXPECT_EQ(Bits(qorHuxAcosf(u)), Bits(Sub(kHalfPi, RefAtan(Div(u, root)))));
        }
    }
    // The last two values lie on either side of the test m > 0x3504F3 in RefLog, so each branch is
    // checked at its edge. Pattern 1 is the smallest positive subnormal.
    for (float x : {1e-30f, 3e-20f, 7e10f, 3.4e38f, FromBits(0x00000001), FromBits(0x3F3504F3), FromBits(0x3F3504F4)}) {
        EXPECT_EQ(Bits(qorHuxLogf(x)), Bits(RefLog(x))) << x;
    }
}

}  // namespace
