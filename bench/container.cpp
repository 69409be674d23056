// On-demand open of a zlib container with a 4 MiB body beside zlib's uncompress of that body.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "framework/ResourceFormat.h"
#include "hux/ResourceContainer.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

// Times opening and closing a zlib-compressed resource container against plain uncompress of the
// same packed bytes. The fixture, made on first use and shared by both benchmarks, generates the
// body, writes the container in memory and stores it under a temporary data root. One benchmark
// opens the stored file, the other reads the body from the copy in memory. Both report the
// unpacked image size per iteration, so their rates compare directly.
constexpr size_t kBodySize = 4 << 20;

// Text-like bytes, about as compressible as page texts and scripts.
rco::Bytes Body() {
    static const char* const kWords[] = {"page ", "widget ", "texture ", "button ", "title ", "anim ", "the ",
                                         "of ", "script ", "\n", "model ", "sound "};
    std::mt19937 rng(3);
    rco::Bytes out;
    while (out.size() < kBodySize) {
        const char* w = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        if (rng() % 4 == 0) {
            const std::string n = std::to_string(rng() % 100000);
            out.insert(out.end(), n.begin(), n.end());
        }
    }
    out.resize(kBodySize);
    return out;
}

struct Fixture {
    std::string root;
    rco::Written written;
    Fixture() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/huxbench-XXXXXX";
        root = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp/huxbench";
        HostControl::SetDataRoot(root);
        rco::Description d;
        d.compression = rco::Compression::kZlib;
        d.raw = {{"blob", 0, Body(), {}}};
        std::string error;
        rco::Write(d, &written, &error);
        FileService::Replace("flash0:/bench.rco", written.file.data(), written.file.size());
    }
    ~Fixture() { std::system(("rm -rf '" + root + "'").c_str()); }
};

const Fixture& Get() {
    static const Fixture fixture;
    return fixture;
}

void OpenOnDemand(benchmark::State& state) {
    const Fixture& f = Get();
    for (auto _ : state) {
        ResourceContainer* c;
        uint32_t loaded;
        if (ResourceContainer::Open("flash0:bench.rco", kResourceOnDemand, 0, 0, &c, &loaded) != 0) {
            state.SkipWithError("open failed");
            // Leaves before Close, since c is uninitialised until an open succeeds.
            break;
        }
        ResourceContainer::Close(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.written.layout.imageSize));
}

void ZlibUncompress(benchmark::State& state) {
    const Fixture& f = Get();
    const uint8_t* body = f.written.file.data() + f.written.layout.bodyOffset;
    const uint8_t* sizes = f.written.file.data() + rco::header::kSize;
    // The packed size is read as four little-endian bytes right after the header: 10 27 00 00 in
    // hex gives 0x2710, or 10,000. The top byte is widened first, because shifting 0x80 or more by
    // 24 would not fit a signed int.
    const uLong packed = sizes[0] | sizes[1] << 8 | sizes[2] << 16 | static_cast<uLong>(sizes[3]) << 24;
    rco::Bytes out(f.written.layout.imageSize - rco::header::kSize);
    for (auto _ : state) {
        // uncompress takes the capacity in n and overwrites it with the length produced, so it is
        // set again for each pass.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, body, packed) != Z_OK) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.written.layout.imageSize));
}

BENCHMARK(OpenOnDemand)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
