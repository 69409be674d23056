// SHA-1 beside OpenSSL's SHA1 on 16 B, 1 KiB and 1 MiB.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <vector>

#include "hux/Sha1.h"

namespace {

void BM_Sha1(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[kSha1DigestSize];
    for (auto _ : state) {
        qorSha1Digest(data.data(), static_cast<uint32_t>(data.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_OpenSslSha1(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA1(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Sha1)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha1)->Arg(16)->Arg(1024)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
