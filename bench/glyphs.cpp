// Decoding and blitting 1,000 CJK glyphs of a converted font, beside FreeType rendering the
// same glyphs from the face they came from.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <vector>

#include "text/FontLibrary.h"
#include "tools/fontconv/FontConvert.h"

namespace {

constexpr uint32_t kGlyphs = 1000;
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x4E00; codes.size() < kGlyphs; c += 7) codes.push_back(c);
    return codes;
}

void* Alloc(void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* block) { std::free(block); }

void BM_DecodeAndBlit(benchmark::State& state) {
    hux::fontconv::Face face;
    hux::fontconv::GlyphSet set;
    std::string error;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &face) || !hux::fontconv::RenderFace(face, Codes(), &set, &error)) {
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
    qorHuxFontClose(font);
    qorHuxFontDestroyLibrary(library);
}

void BM_FreeTypeRender(benchmark::State& state) {
    hux::fontconv::Face face;
    FT_Library library = nullptr;
    FT_Face ftFace = nullptr;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &face) || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, face.path.c_str(), face.index, &ftFace) != 0) {
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    FT_Set_Char_Size(ftFace, 16 * 64, 16 * 64, 128, 128);
    const std::vector<uint32_t> codes = Codes();
    for (auto _ : state) {
        for (uint32_t c : codes) {
            FT_Load_Char(ftFace, c, FT_LOAD_RENDER);
            benchmark::DoNotOptimize(ftFace->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kGlyphs));
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(BM_DecodeAndBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeRender)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
