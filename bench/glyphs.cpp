// Decoding and blitting 1,000 CJK glyphs of a converted font held in memory, beside FreeType's
// cache holding the same glyphs of the face they came from at the same size, each added into
// the same 64 x 64 8-bit canvas. Target: at most 2.5 times FreeType's time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "FreeTypeCache.h"
#include "text/FontLibrary.h"
#include "tools/fontconv/FontConvert.h"

namespace {

// Both benchmarks draw the same thousand code points of one Noto CJK face and report glyphs per
// second. The first renders the face, converts it to a font in memory and times drawing each
// character through the font library. The second times fetching each glyph from FreeType's cache
// and adding it to the canvas. Rendering, conversion, opening and filling the cache come before
// the timed loops, and a run is skipped when the face cannot be found.
constexpr uint32_t kGlyphs = 1000;
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    // Steps of 7 spread the codes from 0x4E00 to 0x6951 (0x4E00 + 999 * 7), still inside the CJK
    // Unified Ideographs block.
    for (uint32_t c = 0x4E00; codes.size() < kGlyphs; c += 7) codes.push_back(c);
    return codes;
}

// malloc(0) may return null, which would look like a failed allocation, so a request for zero
// bytes asks for one.
void* Alloc(void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* block) { std::free(block); }

void BM_DecodeAndBlit(benchmark::State& state) {
    hux::fontconv::Face face;
    hux::fontconv::GlyphSet set;
    std::string error;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &face) || !hux::fontconv::RenderFace(face, Codes(), &set, &error)) {
        // SkipWithError does not leave the function, so the return must follow it.
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    const std::vector<uint8_t> bytes = hux::fontconv::BuildFont({&set});
    FontLibraryParam param{};
    param.slotCount = 1;
    param.alloc = Alloc;
    param.free = Free;
    int32_t code = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &code);
    Font* font = qorHuxFontOpenMemory(library, bytes.data(), static_cast<uint32_t>(bytes.size()), &code);
    std::vector<uint8_t> canvas(64 * 64);
    GlyphImage image{kGlyphImage8Bit, 0, 0, 64, 64, 64, 0, canvas.data()};
    const std::vector<uint32_t> codes = Codes();
    for (auto _ : state) {
        for (uint32_t c : codes) qorHuxFontGetCharGlyphImage(font, c, &image);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGlyphs));
    // The font closes before the library it was opened from, and both go while bytes is still
    // alive.
    qorHuxFontClose(font);
    qorHuxFontDestroyLibrary(library);
}

void BM_FreeTypeCacheBlit(benchmark::State& state) {
    hux::fontconv::Face face;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &face)) {
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    ftcbench::GlyphCache cache({{face.path, face.index}}, 16);
    std::vector<FT_UInt> indices;
    for (uint32_t c : Codes()) indices.push_back(cache.Index(0, c));
    if (!cache.Ok()) {
        state.SkipWithError("FreeType's cache did not start");
        return;
    }
    std::vector<uint8_t> canvas(64 * 64);
    for (FT_UInt index : indices) cache.Bitmap(0, index);  // every glyph rendered once, before timing
    for (auto _ : state) {
        // A null bitmap is passed over but still counted as an item, since the count is iterations
        // * 1000.
        for (FT_UInt index : indices)
            if (FTC_SBit sbit = cache.Bitmap(0, index)) ftcbench::AddInto(sbit, 0, 0, canvas.data(), 64, 64, 64);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGlyphs));
}

}  // namespace

BENCHMARK(BM_FreeTypeCacheBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
