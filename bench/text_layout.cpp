// A 480 x 272 screen of 15 lines of Latin, Japanese and Korean at 14 points: the layout pass
// (breaking, measuring and rendering the glyph strips), a frame drawing it as the widget system
// does (blended, through the engine and its rasteriser) and the two together, beside
// FreeType's cache laying out the same lines from the same glyphs into an 8-bit canvas.
// Target: laid out and drawn in at most 2 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FreeTypeCache.h"
#include "TextScreen.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/RenderParam.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "text/FontMgr.h"
#include "text/PhTextPrim.h"
#include "text/TextLayoutThread.h"
#include "tools/fontconv/FontConvert.h"

extern "C" void qorHuxSetVramRegion(uintptr_t base, uint32_t size);

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
using textscreen::kHeight;
using textscreen::kPoints;
using textscreen::kWidth;
constexpr uint32_t kPoolSize = 4u << 20;
constexpr int kListBytes = 256 * 1024;

const std::u16string& ScreenText() { return textscreen::Lines(); }

std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (char16_t c : ScreenText()) codes.push_back(c);
    return codes;
}

// The converted fonts of slot 0 (Latin), 1 (Japanese) and 3 (Korean), the manager and a
// primitive holding the screen, built once.
struct Screen {
    std::vector<uint8_t> latin;
    std::vector<uint8_t> japanese;
    std::vector<uint8_t> korean;
    void* area = nullptr;
    MemoryPool* pool = nullptr;
    RenderParam param;
    PhTextPrim* prim = nullptr;
    std::string error;

    Screen() {
        const std::string root = (std::filesystem::temp_directory_path() / "hux-bench-text").string();
        HostControl::SetDataRoot(root);
        const int32_t dpi = 128 << 6;
        HostControl::SetRegistryKey("/SYSPROFILE/RESOLUTION", "horizontal", QOR_REG_TYPE_INT, &dpi, 4);
        HostControl::SetRegistryKey("/SYSPROFILE/RESOLUTION", "vertical", QOR_REG_TYPE_INT, &dpi, 4);
        DeviceWindow::EnsureMapped();
        hux::fontconv::GlyphSet latinSet, japaneseSet, koreanSet;
        hux::fontconv::Face japaneseFace, koreanFace;
        if (!hux::fontconv::RenderFace({kDejaVu, 0}, Codes(), &latinSet, &error) ||
            !hux::fontconv::FindFace(kNotoCjk, " JP", &japaneseFace) ||
            !hux::fontconv::RenderFace(japaneseFace, Codes(), &japaneseSet, &error) ||
            !hux::fontconv::FindFace(kNotoCjk, " KR", &koreanFace) ||
            !hux::fontconv::RenderFace(koreanFace, Codes(), &koreanSet, &error)) {
            error = "fonts-dejavu-core and fonts-noto-cjk are needed";
            return;
        }
        latin = hux::fontconv::BuildFont({&latinSet});
        japanese = hux::fontconv::BuildFont({&japaneseSet, &latinSet});
        korean = hux::fontconv::BuildFont({&koreanSet, &latinSet});
        qorHuxFontMgrSetFontImage(0, latin.data(), static_cast<uint32_t>(latin.size()));
        for (uint32_t slot : {1u, 4u})
            qorHuxFontMgrSetFontImage(slot, japanese.data(), static_cast<uint32_t>(japanese.size()));
        qorHuxFontMgrSetFontImage(3, korean.data(), static_cast<uint32_t>(korean.size()));
        if (qorHuxFontMgrInit(2u << 20) == 0) {
            error = "the font manager did not start";
            return;
        }
        area = qorHuxMemalign(16, kPoolSize);
        pool = new MemoryPool(area, kPoolSize, "Text");
        qorHuxTextPool = pool;
        prim = new PhTextPrim(&param, nullptr);
        prim->SetParamFloat(28, kPoints);
        prim->SetParamByte(34, 1);  // wrap
        prim->SetParamInt(37, 1);   // left
        const Vector4 size{static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f, 0.0f};
        prim->SetParamVector(18, &size);
        const String16 text(ScreenText().c_str());
        prim->SetString(&text);
    }
    // One whole pass on this thread, then its application.
    void LayOut() {
        prim->RequestLayout(0);
        prim->m_flags.fetch_and(~TextFlag::kHandOver);
        prim->Layout();
        prim->ApplyLayout();
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// The same lines from FreeType's cache: each glyph's bitmap looked up (rendered once, at the
// converter's size), placed and wrapped greedily at the screen width into an 8-bit canvas.
void BM_FreeTypeCacheLines(benchmark::State& state) {
    hux::fontconv::Face japanese, korean;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &japanese) || !hux::fontconv::FindFace(kNotoCjk, " KR", &korean)) {
        state.SkipWithError("fonts-dejavu-core and fonts-noto-cjk are needed");
        return;
    }
    // The faces in the order a character is looked for, as the font slots choose them.
    ftcbench::GlyphCache cache({{kDejaVu, 0}, {japanese.path, japanese.index}, {korean.path, korean.index}}, 16);
    if (!cache.Ok()) {
        state.SkipWithError("FreeType's cache did not start");
        return;
    }
    struct Glyph {
        size_t face;
        FT_UInt index;
    };
    std::vector<Glyph> glyphs;
    for (char16_t c : ScreenText()) {
        const size_t face = c < 0x2E80 ? 0 : c >= 0xAC00 && c <= 0xD7AF ? 2 : 1;
        glyphs.push_back({face, c == u'\n' ? 0 : cache.Index(face, c)});
    }
    std::vector<uint8_t> canvas(size_t{kWidth} * kHeight);
    const int lineHeight = 25;
    auto lay = [&] {
        int x = 0, y = lineHeight;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (ScreenText()[i] == u'\n') {
                x = 0;
                y += lineHeight;
                continue;
            }
            const FTC_SBit b = cache.Bitmap(glyphs[i].face, glyphs[i].index);
            if (b == nullptr) continue;
            if (x + b->xadvance > kWidth) {
                x = 0;
                y += lineHeight;
            }
            ftcbench::AddInto(b, x + b->left, y - b->top, canvas.data(), kWidth, kHeight, kWidth);
            x += b->xadvance;
        }
    };
    lay();  // every glyph rendered once, before timing
    for (auto _ : state) {
        lay();
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_FreeTypeCacheLines)->Unit(benchmark::kMillisecond);

void BM_LayoutPass(benchmark::State& state) {
    Screen& s = TheScreen();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) s.LayOut();
    state.counters["lines"] = static_cast<double>(s.prim->m_lineCount);
    state.SetLabel("beside FreeType's cache laying out the lines");
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);

enum class Frame { kListOnly, kDrawn, kLaidOutAndDrawn };

// Draws the laid-out screen each iteration with the state the widget system's frame starts
// from (textures filtered, blended source over): into a list that is only built, into a list
// the engine runs as it is written (engine and software rasteriser included), or that after a
// whole layout pass.
void DrawScreen(benchmark::State& state, Frame frame) {
    Screen& s = TheScreen();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    s.LayOut();
    const bool run = frame != Frame::kListOnly;
    qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
    qorGuInit();
    void* list = qorHuxMemalign(64, kListBytes);
    auto* stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
    qorGumSetMatrixStack(stacks, 8, 8, 8, 8);
    {
        SurfaceRef screen(new QorVblankSync(kWidth, kHeight, 3, 2, 0));
        screen->Activate();
        const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
        size_t draws = 0;
        for (auto _ : state) {
            if (frame == Frame::kLaidOutAndDrawn) s.LayOut();
            qorGuStart(run ? kGuContextImmediate : kGuContextCall, list, kListBytes);
            screen->BindRenderTarget();
            // The screen in display units, y up, the origin at its centre.
            qorGuScissor(0, 0, kWidth, kHeight);
            qorGuEnable(2);
            qorGuViewport(2048, 2048, kWidth, kHeight);
            qorGuOffset(2048 - kWidth / 2, 2048 - kHeight / 2);
            qorGuEnable(9);  // texture mapping
            qorGuTexFilter(1, 1);
            qorGuTexFunc(0, 1);
            qorGuTexWrap(1, 1);
            qorGuEnable(4);  // blending, source over
            qorGuBlendFunc(0, 2, 3, 0, 0);
            qorGumMatrixMode(kGumProjection);
            qorGumLoadIdentity();
            qorGumOrtho(-kWidth / 2, kWidth / 2, -kHeight / 2, kHeight / 2, -1, 1);
            qorGumMatrixMode(kGumView);
            qorGumLoadIdentity();
            qorGumMatrixMode(kGumModel);
            qorGumLoadIdentity();
            s.prim->Draw(nullptr, &white);
            qorGuFinish();
            if (run) {
                qorGuSync(0, 0);
                draws = GeTrace::Draws().size();
                GeTrace::Clear();
            }
        }
        if (run) state.counters["draws"] = static_cast<double>(draws);
    }
    qorHuxFree(stacks);
    qorHuxFree(list);
}

void BM_DrawList(benchmark::State& state) {
    DrawScreen(state, Frame::kListOnly);
    state.SetLabel("the frame's list");
}
BENCHMARK(BM_DrawList)->Unit(benchmark::kMillisecond);

void BM_DrawFrame(benchmark::State& state) {
    DrawScreen(state, Frame::kDrawn);
    state.SetLabel("list, engine and software rasteriser");
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

void BM_LayOutAndDrawFrame(benchmark::State& state) {
    DrawScreen(state, Frame::kLaidOutAndDrawn);
    state.SetLabel("a layout pass and a frame; target <= 2 ms");
}
BENCHMARK(BM_LayOutAndDrawFrame)->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
