// SHA-1 beside OpenSSL on 16 B, 1 KiB and 1 MiB. OpenSSL is called through its low-level
// init, update and final: its one-shot SHA1() looks the algorithm up on every call, which
// would time the lookup rather than the digest.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <vector>

#include "hux/Sha1.h"

// The low-level calls are deprecated in OpenSSL 3, but they are the fair comparison.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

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
        SHA_CTX context;
        SHA1_Init(&context);
        SHA1_Update(&context, data.data(), data.size());
        SHA1_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Sha1)->Name("Sha1/hux")->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha1)->Name("Sha1/openssl")->Arg(16)->Arg(1024)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
