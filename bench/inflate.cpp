// Inflate beside zlib and libdeflate on 1 MiB of text-like and of binary data: ours through the
// exported entry and through the bounded internal one, each decoded buffer checked against the
// original.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "hux/Decompress.h"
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

// Every decoder below skips the Adler-32 check, as ours does (the stream's check value is never
// compared): zlib and libdeflate are handed the raw deflate data behind the two-byte header.
constexpr size_t kZlibHeader = 2;

enum class Decoder { kExported, kBounded, kZlib, kLibdeflate };

bool Decode(Decoder decoder, const Bytes& stream, Bytes& out) {
    switch (decoder) {
        case Decoder::kExported:
            // The exported entry reads the stream as far as it describes itself.
            return qorHuxGzipDecompress(out.data(), static_cast<uint32_t>(out.size()), stream.data(), 0) ==
                   static_cast<int>(out.size());
        case Decoder::kBounded:
            return qorGzipDecompressBounded(out.data(), static_cast<uint32_t>(out.size()), stream.data(),
                                            stream.size(), nullptr) == static_cast<int>(out.size());
        case Decoder::kZlib: {
            z_stream z{};
            if (inflateInit2(&z, -15) != Z_OK) return false;
            z.next_in = const_cast<Bytef*>(stream.data() + kZlibHeader);
            z.avail_in = static_cast<uInt>(stream.size() - kZlibHeader);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            return result == Z_STREAM_END && z.total_out == out.size();
        }
        case Decoder::kLibdeflate: {
            static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
            size_t written = 0;
            return libdeflate_deflate_decompress(decompressor, stream.data() + kZlibHeader,
                                                 stream.size() - kZlibHeader, out.data(), out.size(),
                                                 &written) == LIBDEFLATE_SUCCESS &&
                   written == out.size();
        }
    }
    return false;
}

void Run(benchmark::State& state, const Bytes& data, Decoder decoder) {
    const Bytes stream = Compress(data);
    Bytes out(data.size());
    for (auto _ : state) {
        if (!Decode(decoder, stream, out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != data) state.SkipWithError("decoded content differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / data.size();
}

const Bytes& Text() { static const Bytes data = TextLike(); return data; }
const Bytes& Bin() { static const Bytes data = Binary(); return data; }

BENCHMARK_CAPTURE(Run, Text/hux_exported, Text(), Decoder::kExported);
BENCHMARK_CAPTURE(Run, Text/hux_bounded, Text(), Decoder::kBounded);
BENCHMARK_CAPTURE(Run, Text/zlib, Text(), Decoder::kZlib);
BENCHMARK_CAPTURE(Run, Text/libdeflate, Text(), Decoder::kLibdeflate);
BENCHMARK_CAPTURE(Run, Binary/hux_exported, Bin(), Decoder::kExported);
BENCHMARK_CAPTURE(Run, Binary/hux_bounded, Bin(), Decoder::kBounded);
BENCHMARK_CAPTURE(Run, Binary/zlib, Bin(), Decoder::kZlib);
BENCHMARK_CAPTURE(Run, Binary/libdeflate, Bin(), Decoder::kLibdeflate);

}  // namespace

BENCHMARK_MAIN();
