// qorHuxSnprintf beside the C library's snprintf and {fmt} on integer, string and mixed
// formats. Floats are reported apart: ours converts to single precision and truncates the
// digits, the others round the double, so that row times different work, not a faster
// formatter.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>

#include "hux/Format.h"

namespace {

// Each benchmark here writes into this one buffer from its start, so a call's text lasts only
// until the next call. The longest line formatted is well under 256 bytes, so the size limit never
// cuts a result and the rows compare whole conversions.
char s_buffer[256];

void BM_IntegerOurs(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // The return value goes to DoNotOptimize so that the call cannot be dropped as unused.
        // With i = 1 the text is "1", then 7 padded to five columns, then "0000000d". The unsigned
        // factors make the products wrap instead of overflowing a signed int.
        benchmark::DoNotOptimize(qorHuxSnprintf(s_buffer, sizeof s_buffer, "%d %5u %08x", i, i * 7u, i * 13u));
        ++i;
    }
}
void BM_IntegerGlibc(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(s_buffer, sizeof s_buffer, "%d %5u %08x", i, i * 7u, i * 13u));
        ++i;
    }
}

void BM_StringOurs(benchmark::State& state) {
    for (auto _ : state) {
        // "IMG_0042" has 8 characters, so %-12s adds four spaces before the dot.
        benchmark::DoNotOptimize(
            qorHuxSnprintf(s_buffer, sizeof s_buffer, "ms0:/PICTURE/%s/%-12s.%s", "Holiday 2024", "IMG_0042", "jpg"));
    }
}
void BM_StringGlibc(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::snprintf(s_buffer, sizeof s_buffer, "ms0:/PICTURE/%s/%-12s.%s", "Holiday 2024", "IMG_0042", "jpg"));
    }
}

void BM_MixedOurs(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // The mask keeps the last number within 0 to 255, so %.3d gives exactly three digits: i =
        // 7 prints "007%", and i = 300 becomes 44 and prints "044%".
        benchmark::DoNotOptimize(qorHuxSnprintf(s_buffer, sizeof s_buffer, "Error: %s (%d) at %#x, %c%.3d%%",
                                                "interface version not found", i, 0x8046000Eu, 'v', i & 255));
        ++i;
    }
}
void BM_MixedGlibc(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(s_buffer, sizeof s_buffer, "Error: %s (%d) at %#x, %c%.3d%%",
                                               "interface version not found", i, 0x8046000Eu, 'v', i & 255));
        ++i;
    }
}

void BM_IntegerFmt(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // format_to_n writes no terminator, so the limit is one byte short of the buffer:
        // result.out then points at most at the last byte, and storing the zero there matches the
        // work snprintf does.
        const auto result = fmt::format_to_n(s_buffer, sizeof s_buffer - 1, "{} {:5} {:08x}", i, i * 7u, i * 13u);
        *result.out = '\0';
        benchmark::DoNotOptimize(result.size);
        ++i;
    }
}

void BM_StringFmt(benchmark::State& state) {
    for (auto _ : state) {
        const auto result = fmt::format_to_n(s_buffer, sizeof s_buffer - 1, "ms0:/PICTURE/{}/{:<12}.{}",
                                             "Holiday 2024", "IMG_0042", "jpg");
        *result.out = '\0';
        benchmark::DoNotOptimize(result.size);
    }
}

void BM_MixedFmt(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // {:03} counts a sign in its width where %.3d does not; the two agree here because the
        // masked value is never negative.
        const auto result = fmt::format_to_n(s_buffer, sizeof s_buffer - 1, "Error: {} ({}) at {:#x}, {}{:03}%",
                                             "interface version not found", i, 0x8046000Eu, 'v', i & 255);
        *result.out = '\0';
        benchmark::DoNotOptimize(result.size);
        ++i;
    }
}

void BM_FloatOurs(benchmark::State& state) {
    double x = 0.5;
    for (auto _ : state) {
        // x stays a multiple of 0.25, which two decimals hold exactly; the product with 3.7 is
        // what brings longer fractions. The first pass formats 0.5 and about 1.85.
        benchmark::DoNotOptimize(qorHuxSnprintf(s_buffer, sizeof s_buffer, "%.2f %f", x, x * 3.7));
        x += 1.25;
    }
}
void BM_FloatGlibc(benchmark::State& state) {
    double x = 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(s_buffer, sizeof s_buffer, "%.2f %f", x, x * 3.7));
        x += 1.25;
    }
}

void BM_FloatFmt(benchmark::State& state) {
    double x = 0.5;
    for (auto _ : state) {
        const auto result = fmt::format_to_n(s_buffer, sizeof s_buffer - 1, "{:.2f} {:f}", x, x * 3.7);
        *result.out = '\0';
        // size is the full untruncated length, the counterpart of snprintf's return value.
        benchmark::DoNotOptimize(result.size);
        x += 1.25;
    }
}

BENCHMARK(BM_IntegerOurs)->Name("Integer/hux");
BENCHMARK(BM_IntegerGlibc)->Name("Integer/glibc");
BENCHMARK(BM_IntegerFmt)->Name("Integer/fmt");
BENCHMARK(BM_StringOurs)->Name("String/hux");
BENCHMARK(BM_StringGlibc)->Name("String/glibc");
BENCHMARK(BM_StringFmt)->Name("String/fmt");
BENCHMARK(BM_MixedOurs)->Name("Mixed/hux");
BENCHMARK(BM_MixedGlibc)->Name("Mixed/glibc");
BENCHMARK(BM_MixedFmt)->Name("Mixed/fmt");
// Not like for like (see the top): single precision, truncated digits against rounded doubles.
BENCHMARK(BM_FloatOurs)->Name("FloatTruncatingSingle/hux");
BENCHMARK(BM_FloatGlibc)->Name("FloatRoundingDouble/glibc");
BENCHMARK(BM_FloatFmt)->Name("FloatRoundingDouble/fmt");

}  // namespace

// This defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
