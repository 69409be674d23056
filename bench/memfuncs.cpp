// The string functions that are our own code (the byte copies and fills hand over to the C
// library, so timing them would time the C library twice): comparisons of 8-bit strings beside
// the C library's, and the 16-bit length and comparison beside the standard library's
// char16_t traits, on 16, 256 and 64 Ki units that differ only in the last one.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "hux/Libc.h"

namespace {

// The C library's functions reached through pointers, so the compiler cannot inline them
// as builtins and both sides pay for a call.
int (*volatile s_strcmp)(const char*, const char*) = std::strcmp;
int (*volatile s_strcasecmp)(const char*, const char*) = ::strcasecmp;

template <typename Unit>
std::vector<Unit> Text(size_t n, Unit last) {
    std::vector<Unit> text(n, static_cast<Unit>('x'));
    text[n - 2] = last;
    text.back() = 0;
    return text;
}

template <int (*Compare)(const char*, const char*)>
void BM_Ours(benchmark::State& state) {
    const auto a = Text<char>(static_cast<size_t>(state.range(0)), 'a');
    const auto b = Text<char>(static_cast<size_t>(state.range(0)), 'b');
    for (auto _ : state) benchmark::DoNotOptimize(Compare(a.data(), b.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Glibc(benchmark::State& state, int (*volatile* function)(const char*, const char*)) {
    const auto a = Text<char>(static_cast<size_t>(state.range(0)), 'a');
    const auto b = Text<char>(static_cast<size_t>(state.range(0)), 'b');
    auto* compare = *function;
    for (auto _ : state) benchmark::DoNotOptimize(compare(a.data(), b.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Wcslen(benchmark::State& state) {
    const auto text = Text<char16_t>(static_cast<size_t>(state.range(0)), u'a');
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxWcslen(text.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
void BM_TraitsLength(benchmark::State& state) {
    const auto text = Text<char16_t>(static_cast<size_t>(state.range(0)), u'a');
    const char16_t* volatile pointer = text.data();
    for (auto _ : state) benchmark::DoNotOptimize(std::char_traits<char16_t>::length(pointer));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Wcscmp(benchmark::State& state) {
    const auto a = Text<char16_t>(static_cast<size_t>(state.range(0)), u'a');
    const auto b = Text<char16_t>(static_cast<size_t>(state.range(0)), u'b');
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxWcscmp(a.data(), b.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
void BM_TraitsCompare(benchmark::State& state) {
    const auto a = Text<char16_t>(static_cast<size_t>(state.range(0)), u'a');
    const auto b = Text<char16_t>(static_cast<size_t>(state.range(0)), u'b');
    const char16_t* volatile left = a.data();
    const char16_t* volatile right = b.data();
    for (auto _ : state) {
        const size_t n = std::char_traits<char16_t>::length(left) + 1;
        benchmark::DoNotOptimize(std::char_traits<char16_t>::compare(left, right, n));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_Ours<qorHuxStrcmp>)->Name("Strcmp/hux")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Glibc, strcmp, &s_strcmp)->Name("Strcmp/glibc")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_Ours<qorHuxStrcasecmp>)->Name("Strcasecmp/hux")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Glibc, strcasecmp, &s_strcasecmp)
    ->Name("Strcasecmp/glibc")
    ->Arg(16)
    ->Arg(256)
    ->Arg(64 << 10);
BENCHMARK(BM_Wcslen)->Name("Wcslen16/hux")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_TraitsLength)->Name("Wcslen16/char_traits")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_Wcscmp)->Name("Wcscmp16/hux")->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_TraitsCompare)->Name("Wcscmp16/char_traits")->Arg(16)->Arg(256)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
