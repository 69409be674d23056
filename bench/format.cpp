// qorHuxSnprintf beside the C library's snprintf on integer, string and mixed formats.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "hux/Format.h"

namespace {

char s_buffer[256];

void BM_IntegerOurs(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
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

void BM_FloatOurs(benchmark::State& state) {
    double x = 0.5;
    for (auto _ : state) {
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

BENCHMARK(BM_IntegerOurs);
BENCHMARK(BM_IntegerGlibc);
BENCHMARK(BM_StringOurs);
BENCHMARK(BM_StringGlibc);
BENCHMARK(BM_MixedOurs);
BENCHMARK(BM_MixedGlibc);
BENCHMARK(BM_FloatOurs);
BENCHMARK(BM_FloatGlibc);

}  // namespace

BENCHMARK_MAIN();
