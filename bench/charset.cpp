// UTF-8 <-> UTF-16 and Shift_JIS <-> UTF-16 (direct tables) on 1 MiB of mixed text, beside
// glibc's iconv doing the same conversions.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "hux/Charset.h"
#include "tools/tables/CharsetTables.h"

namespace {

// Times the library's four conversions, each paired with iconv on the same input. Text() builds
// the UTF-16 source once; Data() derives the UTF-8 and Shift_JIS forms from it with iconv and
// hands the Shift_JIS tables to the library. Inputs and output buffers are made before the timed
// loops, so those measure conversion alone. Throughput counts input bytes, not output.
constexpr size_t kTextBytes = 1 << 20;

// Japanese prose mixed with ASCII: kana, kanji, punctuation and Latin words.
const std::u16string& Text() {
    static const std::u16string text = [] {
        const std::u16string piece = u"The quick fox \u3042\u3044\u3046\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002"
                                     u"\u30AB\u30BF\u30AB\u30CA, 12345 \u6F22\u5B57\u3068\u304B\u306A\u3001";
        // Whole pieces are added, so the text ends a little past the target: a piece is 42 code
        // units or 84 bytes, and 12,484 of them make 1,048,656 bytes.
        std::u16string t;
        while (t.size() * 2 < kTextBytes) t += piece;
        return t;
    }();
    return text;
}

// glibc's plain converter: the text holds nothing beyond JIS X 0208, and the X 0213 one is slower.
constexpr const char* kIconvSjis = "SHIFT_JIS";

std::string Iconv(const char* to, const char* from, const void* data, size_t size) {
    iconv_t cd = iconv_open(to, from);
    // The input is UTF-16 here, where a two-byte unit becomes at most three bytes of UTF-8, so
    // twice the size is enough. iconv lowers outLeft by what it writes, and the resize below keeps
    // just that part.
    std::string out(size * 2 + 16, '\0');
    char* in = const_cast<char*>(static_cast<const char*>(data));
    char* at = out.data();
    size_t inLeft = size, outLeft = out.size();
    iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

struct Fixture {
    std::string utf8;
    std::string sjis;
    hux::tables::SjisTables tables;
    Fixture() {
        const std::u16string& t = Text();
        utf8 = Iconv("UTF-8", "UTF-16LE", t.data(), t.size() * 2);
        sjis = Iconv(kIconvSjis, "UTF-16LE", t.data(), t.size() * 2);
        hux::tables::BuildSjisTables(&tables);
        // The library gets bare pointers into the tables, which stay valid between benchmarks
        // because the fixture is a static in Data().
        qorHuxSjisSetTables(tables.jisToUcs.data(), tables.ucsToJis.data());
    }
};
const Fixture& Data() {
    static const Fixture fixture;
    return fixture;
}

// Runs iconv over the input into a buffer kept between iterations.
void RunIconv(benchmark::State& state, const char* to, const char* from, const void* data, size_t size) {
    iconv_t cd = iconv_open(to, from);
    std::vector<char> out(size * 3 + 16);
    for (auto _ : state) {
        // Null buffers put the descriptor back in its initial state, so each pass starts alike.
        // iconv also moves the pointers and lowers the counts it is given, hence their fresh setup
        // in every iteration.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(static_cast<const char*>(data));
        char* at = out.data();
        size_t inLeft = size, outLeft = out.size();
        iconv(cd, &in, &inLeft, &at, &outLeft);
        benchmark::DoNotOptimize(at);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string& in = Data().utf8;
    // A UTF-8 byte yields at most one UTF-16 unit, and one more is left for a terminator. The
    // capacity is passed in bytes, hence the doubling; the input goes without a length, so its end
    // is marked by its terminator alone.
    std::vector<char16_t> out(in.size() + 1);
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxUtf8ToUtf16(out.data(), static_cast<unsigned>(out.size() * 2), in.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    RunIconv(state, "UTF-16LE", "UTF-8", Data().utf8.data(), Data().utf8.size());
}

void BM_Utf16ToUtf8(benchmark::State& state) {
    const std::u16string& in = Text();
    // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::vector<char> out(in.size() * 3 + 1);
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxUtf16ToUtf8(out.data(), static_cast<unsigned>(out.size()), in.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}
void BM_IconvUtf16ToUtf8(benchmark::State& state) { RunIconv(state, "UTF-8", "UTF-16LE", Text().data(), Text().size() * 2); }

void BM_SjisToUtf16(benchmark::State& state) {
    const std::string& in = Data().sjis;
    std::vector<char16_t> out(in.size() + 1);
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxSjisToUtf16(out.data(), static_cast<unsigned>(out.size() * 2), in.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
void BM_IconvSjisToUtf16(benchmark::State& state) {
    RunIconv(state, "UTF-16LE", kIconvSjis, Data().sjis.data(), Data().sjis.size());
}

void BM_Utf16ToSjis(benchmark::State& state) {
    // Called for its side effect: the first call sets the Shift_JIS tables, which nothing else
    // here would do if this benchmark were selected alone.
    Data();
    const std::u16string& in = Text();
    std::vector<char> out(in.size() * 2 + 1);
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxUtf16ToSjis(out.data(), static_cast<unsigned>(out.size()), in.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}
void BM_IconvUtf16ToSjis(benchmark::State& state) {
    RunIconv(state, kIconvSjis, "UTF-16LE", Text().data(), Text().size() * 2);
}

}  // namespace

BENCHMARK(BM_Utf8ToUtf16);
BENCHMARK(BM_IconvUtf8ToUtf16);
BENCHMARK(BM_Utf16ToUtf8);
BENCHMARK(BM_IconvUtf16ToUtf8);
BENCHMARK(BM_SjisToUtf16);
BENCHMARK(BM_IconvSjisToUtf16);
BENCHMARK(BM_Utf16ToSjis);
BENCHMARK(BM_IconvUtf16ToSjis);
BENCHMARK_MAIN();
