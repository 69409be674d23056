// qorHuxMemcpy, qorHuxMemset and qorHuxStrlen beside the C library's on 16 B, 256 B and
// 64 KiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "hux/Libc.h"

namespace {

// The C library's functions reached through pointers, so the compiler cannot inline them
// as builtins and both sides pay for a call.
void* (*volatile s_memcpy)(void*, const void*, size_t) = std::memcpy;
void* (*volatile s_memset)(void*, int, size_t) = std::memset;
size_t (*volatile s_strlen)(const char*) = std::strlen;

void BM_MemcpyOurs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<char> source(n, 'a');
    std::vector<char> destination(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qorHuxMemcpy(destination.data(), source.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}
void BM_MemcpyGlibc(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<char> source(n, 'a');
    std::vector<char> destination(n);
    auto* copy = s_memcpy;
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy(destination.data(), source.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_MemsetOurs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<char> buffer(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qorHuxMemset(buffer.data(), 0, n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}
void BM_MemsetGlibc(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(n);
    auto* fill = s_memset;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fill(buffer.data(), 0, n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

std::vector<char> Text(size_t n) {
    std::vector<char> text(n, 'x');
    text.back() = '\0';
    return text;
}

void BM_StrlenOurs(benchmark::State& state) {
    const std::vector<char> text = Text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxStrlen(text.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_StrlenGlibc(benchmark::State& state) {
    const std::vector<char> text = Text(static_cast<size_t>(state.range(0)));
    auto* length = s_strlen;
    for (auto _ : state) benchmark::DoNotOptimize(length(text.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MemcpyOurs)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_MemcpyGlibc)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_MemsetOurs)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_MemsetGlibc)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_StrlenOurs)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_StrlenGlibc)->Arg(16)->Arg(256)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
