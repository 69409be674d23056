// A streamed font's glyphs through the glyph cache: 1,000 draws of 50 CJK glyphs (a page of
// text that repeats its characters) into the same 8-bit canvas, and 1,000 metric lookups, with the framework's cache of
// 71 entries, beside the same font held whole in memory (read in place, no cache). The
// streamed font is read through the caller's callbacks from memory, so no file system time
// is counted; glyphs that share a cache entry are read again from the stream, as in use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/FontLibrary.h"
#include "text/GlyphCache.h"
#include "tools/fontconv/FontConvert.h"

namespace {

constexpr uint32_t kDistinct = 50;
constexpr uint32_t kDraws = 1000;
constexpr uint32_t kCacheEntries = 71;  // the framework's
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x4E00; codes.size() < kDistinct; c += 37) codes.push_back(c);
    return codes;
}

const std::vector<uint8_t>& FontBytes() {
    static const std::vector<uint8_t> bytes = [] {
        hux::fontconv::Face face;
        hux::fontconv::GlyphSet set;
        std::string error;
        if (!hux::fontconv::FindFace(kNotoCjk, " JP", &face) || !hux::fontconv::RenderFace(face, Codes(), &set, &error))
            return std::vector<uint8_t>{};
        return hux::fontconv::BuildFont({&set});
    }();
    return bytes;
}

// The caller's stream: a cursor over the font's bytes.
struct Cursor {
    size_t at = 0;
};
void* Alloc(void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* block) { std::free(block); }
void* Open(void*, const char*, int32_t* error) {
    *error = 0;
    return new Cursor;
}
int32_t Close(void*, void* handle) {
    delete static_cast<Cursor*>(handle);
    return 0;
}
uint32_t Read(void*, void* handle, void* buffer, uint32_t size, uint32_t count, int32_t* error) {
    auto* cursor = static_cast<Cursor*>(handle);
    const std::vector<uint8_t>& bytes = FontBytes();
    const size_t items = std::min<size_t>(count, size == 0 ? 0 : (bytes.size() - std::min(cursor->at, bytes.size())) / size);
    std::memcpy(buffer, bytes.data() + cursor->at, items * size);
    cursor->at += items * size;
    *error = 0;
    return static_cast<uint32_t>(items);
}
int32_t Seek(void*, void* handle, uint32_t offset) {
    static_cast<Cursor*>(handle)->at = offset;
    return 0;
}

void* CacheAlloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void CacheCopy(void* destination, const void* source, uint32_t size) { std::memcpy(destination, source, size); }

enum class Work { kDraw, kMetrics };

void Run(benchmark::State& state, bool streamed, Work work) {
    if (FontBytes().empty()) {
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    const GlyphCacheCallbacks cacheCallbacks{CacheAlloc, std::free, CacheCopy};
    GlyphCache* cache = streamed ? GlyphCache::Create(&cacheCallbacks, kCacheEntries) : nullptr;
    FontLibraryParam param{};
    param.slotCount = 1;
    param.cacheHooks = cache ? cache->Hooks() : nullptr;
    param.alloc = Alloc;
    param.free = Free;
    param.open = Open;
    param.close = Close;
    param.read = Read;
    param.seek = Seek;
    int32_t code = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &code);
    Font* font = streamed ? qorHuxFontOpenFile(library, "cjk.fnt", 0, &code)
                          : qorHuxFontOpenMemory(library, FontBytes().data(), static_cast<uint32_t>(FontBytes().size()), &code);
    std::vector<uint8_t> canvas(64 * 64);
    GlyphImage image{kGlyphImage8Bit, 0, 0, 64, 64, 64, 0, canvas.data()};
    const std::vector<uint32_t> codes = Codes();
    if (!font) state.SkipWithError("the font did not open");
    for (auto _ : state) {
        CharInfo info{};
        for (uint32_t i = 0; i < kDraws; ++i) {
            if (work == Work::kDraw)
                qorHuxFontGetCharGlyphImage(font, codes[i % kDistinct], &image);
            else
                qorHuxFontGetCharInfo(font, codes[i % kDistinct], &info);
        }
        benchmark::DoNotOptimize(canvas.data());
        benchmark::DoNotOptimize(&info);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kDraws));
    if (font) qorHuxFontClose(font);
    qorHuxFontDestroyLibrary(library);
    GlyphCache::Destroy(cache);
}

}  // namespace

BENCHMARK_CAPTURE(Run, draw_streamed, true, Work::kDraw)->Name("draw/streamed_cached")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Run, draw_memory, false, Work::kDraw)->Name("draw/memory")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Run, metrics_streamed, true, Work::kMetrics)->Name("metrics/streamed_cached")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Run, metrics_memory, false, Work::kMetrics)->Name("metrics/memory")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
