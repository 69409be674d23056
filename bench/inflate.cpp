// Inflate beside zlib and libdeflate on 1 MiB of text-like and of binary data: ours through the
// exported entry and through the bounded internal one, each decoded buffer checked against the
// original.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <vector>

#include "hux/Decompress.h"
#include "runtime/Inflate.h"
#include "SampleData.h"

namespace {

using bench::Bytes;
using bench::TextLike;
using bench::Binary;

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
