// Layout conversion of a 512 x 512 32-bit surface (1 MiB) beside a plain memcpy of the same
// bytes; the ratio of the times is what to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/Swizzle.h"

namespace {

// Each benchmark fills its own Buffers before the timed loop, moves source into target once per
// iteration, and ends in Finish, which turns the iteration count into a throughput.
constexpr uint32_t kSide = 512;
constexpr uint32_t kPitch = kSide * 4;
constexpr size_t kBytes = size_t{kPitch} * kSide;

struct Buffers {
    std::vector<uint8_t> source = std::vector<uint8_t>(kBytes);
    std::vector<uint8_t> target = std::vector<uint8_t>(kBytes);
    Buffers() {
        // The cast keeps the value modulo 256, so index 9 stores 279 - 256 = 23.
        for (size_t i = 0; i < kBytes; ++i) source[i] = static_cast<uint8_t>(i * 31);
    }
};

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_Memcpy(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        std::memcpy(b.target.data(), b.source.data(), kBytes);
        // Nothing reads target, so this barrier keeps the compiler from dropping the repeated
        // copies as dead stores.
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_LinearToSwizzled(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        Swizzle::LinearToSwizzled(b.target.data(), kPitch, b.source.data(), kPitch, kPitch, kSide);
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_SwizzledToLinear(benchmark::State& state) {
    Buffers b;
    for (auto _ : state) {
        // The source is the plain byte pattern, not a surface swizzled earlier; the result is
        // never checked, only timed.
        Swizzle::SwizzledToLinear(b.target.data(), kPitch, b.source.data(), kPitch, kPitch, kSide);
        benchmark::ClobberMemory();
    }
    Finish(state);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_LinearToSwizzled);
BENCHMARK(BM_SwizzledToLinear);
BENCHMARK_MAIN();
