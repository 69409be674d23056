// Inflate beside zlib's uncompress on 1 MiB of text-like and of binary data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/Inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSize = 1 << 20;

Bytes TextLike() {
    static const char* const kWords[] = {"the ",    "frame ", "widget ", "plug-in ", "surface ", "of ",    "and ",
                                         "texture ", "<div>", "</div>\n", "page ",   "script ",  "value=", "menu "};
    std::mt19937 rng(1);
    std::string text;
    while (text.size() < kSize) {
        text += kWords[rng() % std::size(kWords)];
        if (rng() % 5 == 0) text += std::to_string(rng() % 100000);
    }
    text.resize(kSize);
    return Bytes(text.begin(), text.end());
}

// Picture-like rows: a gradient with noise, runs and repeated tiles.
Bytes Binary() {
    std::mt19937 rng(2);
    Bytes data;
    while (data.size() < kSize) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(i + rng() % 8));
                break;
            case 1: data.insert(data.end(), rng() % 512, static_cast<uint8_t>(rng())); break;
            case 2:
                if (data.size() > 4096) {
                    const size_t from = data.size() - 1 - rng() % 4096;
                    for (size_t n = 64 + rng() % 512, i = 0; i < n; ++i) data.push_back(data[from + i]);
                }
                break;
            default:
                for (int i = 0; i < 128; ++i) data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    data.resize(kSize);
    return data;
}

Bytes Compress(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    compress2(out.data(), &size, data.data(), data.size(), 6);
    out.resize(size);
    return out;
}

void Run(benchmark::State& state, const Bytes& data, bool ours) {
    const Bytes stream = Compress(data);
    Bytes out(data.size());
    for (auto _ : state) {
        if (ours) {
            const int n = qorGzipDecompressBounded(out.data(), static_cast<uint32_t>(out.size()), stream.data(),
                                                   stream.size(), nullptr);
            if (n != static_cast<int>(data.size())) state.SkipWithError("decode failed");
        } else {
            uLongf n = out.size();
            if (uncompress(out.data(), &n, stream.data(), stream.size()) != Z_OK) state.SkipWithError("zlib failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / data.size();
}

const Bytes& Text() { static const Bytes data = TextLike(); return data; }
const Bytes& Bin() { static const Bytes data = Binary(); return data; }

void BM_Inflate_Text(benchmark::State& s) { Run(s, Text(), true); }
void BM_Zlib_Text(benchmark::State& s) { Run(s, Text(), false); }
void BM_Inflate_Binary(benchmark::State& s) { Run(s, Bin(), true); }
void BM_Zlib_Binary(benchmark::State& s) { Run(s, Bin(), false); }
BENCHMARK(BM_Inflate_Text);
BENCHMARK(BM_Zlib_Text);
BENCHMARK(BM_Inflate_Binary);
BENCHMARK(BM_Zlib_Binary);

}  // namespace

BENCHMARK_MAIN();
