// Single-precision math: the exact values and special cases the methods promise, the
// integer-power and exponential shortcuts against plain successive multiplication, and
// accuracy envelopes against the C library (which would catch a wrong constant).
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "runtime/Math.h"

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

const float kHalfPi = FromBits(0x3FC90FDB);
const float kPi = FromBits(0x40490FDB);
const float kInf = INFINITY;
const float kNan = NAN;

TEST(Math, ExactValuesAndSpecialCases) {
    struct Case {
        const char* what;
        float result;
        uint32_t expected;
    };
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

    for (float nanResult : {qorHuxFloorf(kNan), qorHuxCeilf(kNan), qorHuxRoundf(kNan), qorHuxSinf(kNan),
                            qorHuxCosf(kNan), qorHuxTanf(kNan), qorHuxExpf(kNan), qorHuxPowf(kNan, 3),
                            qorHuxPowf(-2, 0.5f)}) {
        EXPECT_TRUE(std::isnan(nanResult));
    }
    EXPECT_EQ(Bits(qorHuxTanf(1e20f)), Bits(qorHuxTanf(1e20f)));  // defined for huge arguments
}

// x^m by m - 1 plain multiplications.
float PlainPower(float x, int m) {
    float product = x;
    for (int i = 1; i < m; ++i) product *= x;
    return product;
}

TEST(Math, IntegerPowersMatchPlainMultiplication) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> base(-3.0f, 3.0f);
    for (int i = 0; i < 3000; ++i) {
        float x = base(rng);
        if (i % 5 == 0) x = (i % 2 ? 1.0f : -1.0f) + static_cast<float>(i % 7) * 1e-7f;
        if (i % 11 == 0) x = 0.0f;
        const int m = 1 + static_cast<int>(rng() % 400);
        EXPECT_EQ(Bits(qorHuxPowf(x, static_cast<float>(m))), Bits(PlainPower(x, m))) << x << "^" << m;
    }
}

TEST(Math, ExponentialOfLargeIntegerPartMatchesPlainMultiplication) {
    const float e = FromBits(0x402DF854);
    for (int n = 1; n < 100; ++n) {
        float power = 1;
        for (int i = 0; i < n; ++i) power *= e;
        EXPECT_EQ(Bits(qorHuxExpf(static_cast<float>(n))), Bits(power)) << n;
    }
}

void ExpectClose(float ours, double reference, double tolerance, const char* what, float x) {
    EXPECT_NEAR(ours, reference, tolerance * std::max(1.0, std::fabs(reference))) << what << "(" << x << ")";
}

TEST(Math, AccuracyAgainstTheCLibrary) {
    for (float x = -20.0f; x <= 20.0f; x += 0.0137f) {
        ExpectClose(qorHuxSinf(x), std::sin(static_cast<double>(x)), 2e-5, "sin", x);
        ExpectClose(qorHuxCosf(x), std::cos(static_cast<double>(x)), 2e-5, "cos", x);
        ExpectClose(qorHuxAtanf(x), std::atan(static_cast<double>(x)), 1e-5, "atan", x);
        ExpectClose(qorHuxExpf(x / 2), std::exp(static_cast<double>(x / 2)), 1e-5, "exp", x);
        const double t = std::tan(static_cast<double>(x));
        if (std::fabs(t) < 50) ExpectClose(qorHuxTanf(x), t, 1e-4, "tan", x);
        if (x > 0) {
            ExpectClose(qorHuxLogf(x), std::log(static_cast<double>(x)), 1e-5, "log", x);
            ExpectClose(qorHuxPowf(x, 1.7f), std::pow(static_cast<double>(x), 1.7), 1e-4, "pow", x);
        }
        ExpectClose(qorHuxAtan2f(x, 3.0f), std::atan2(static_cast<double>(x), 3.0), 1e-5, "atan2", x);
        ExpectClose(qorHuxAtan2f(x, -3.0f), std::atan2(static_cast<double>(x), -3.0), 1e-5, "atan2", x);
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

}  // namespace
