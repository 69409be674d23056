// The LZ range-coder decoder beside liblzma (the LZ range coder a user would pick), on the same
// 1 MiB of text-like and of binary data as the inflate bench: ours from the test tree's greedy
// compressor over its 64 KiB window, liblzma's raw LZMA1 stream at preset 6 with the same
// window. Both decode into one buffer, checked against the original.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include "SampleData.h"
#include "runtime/Lzrc.h"
#include "support/LzrcEncoder.h"

namespace {

using bench::Bytes;

constexpr uint32_t kWindow = 64 << 10;

lzma_options_lzma LzmaOptions() {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = kWindow;
    return options;
}

Bytes LzmaCompress(const Bytes& data) {
    lzma_options_lzma options = LzmaOptions();
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(data.size() + data.size() / 2 + 4096);
    size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &written, out.size()) != LZMA_OK)
        return {};
    out.resize(written);
    return out;
}

bool LzmaDecode(const Bytes& stream, Bytes& out) {
    lzma_options_lzma options = LzmaOptions();
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t read = 0, written = 0;
    const lzma_ret result =
        lzma_raw_buffer_decode(filters, nullptr, stream.data(), &read, stream.size(), out.data(), &written, out.size());
    return (result == LZMA_OK || result == LZMA_STREAM_END || result == LZMA_BUF_ERROR) && written == out.size();
}

bool LzrcDecode(const Bytes& stream, Bytes& out) {
    return qorHuxDecompressLzrcBounded(out.data(), static_cast<uint32_t>(out.size()), stream.data(), stream.size(),
                                       nullptr) == static_cast<int>(out.size());
}

void Run(benchmark::State& state, Bytes (*make)(), bool lzma) {
    static const Bytes text = bench::TextLike(), binary = bench::Binary();
    const Bytes& data = make == bench::TextLike ? text : binary;
    const Bytes stream = lzma ? LzmaCompress(data) : lzrc::Compress(data);
    Bytes out(data.size());
    for (auto _ : state) {
        if (!(lzma ? LzmaDecode(stream, out) : LzrcDecode(stream, out))) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data) state.SkipWithError("decoded content differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / double(data.size());
}

}  // namespace

BENCHMARK_CAPTURE(Run, Text/hux, bench::TextLike, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Text/liblzma, bench::TextLike, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Binary/hux, bench::Binary, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Binary/liblzma, bench::Binary, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
