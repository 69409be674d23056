// A 480 x 272 screen of 15 lines of Latin and Japanese at 14 points: the layout pass (breaking,
// measuring and rendering the glyph strips) and a frame drawing it, beside FreeType laying out
// and rendering the same lines glyph by glyph. Targets: a pass well inside one frame (16.7 ms)
// and the drawing under 1 ms.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/RenderParam.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/Ge.h"
#include "huxhost/HostControl.h"
#include "huxhost/Registry.h"
#include "text/FontMgr.h"
#include "text/PhTextPrim.h"
#include "text/TextLayoutThread.h"
#include "tools/fontconv/FontConvert.h"

extern "C" void qorHuxSetVramRegion(uintptr_t base, uint32_t size);

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr float kPoints = 14.0f;
constexpr uint32_t kPoolSize = 4u << 20;
constexpr int kListBytes = 256 * 1024;

const std::u16string& ScreenText() {
    static const std::u16string text = [] {
        const std::u16string latin = u"Pack my box with five dozen jugs.";
        const std::u16string japanese = u"いろはにほへと ちりぬるを 日本語";
        std::u16string all;
        for (int i = 0; i < 15; ++i) {
            if (i > 0) all += u'\n';
            all += i % 2 == 0 ? latin : japanese;
        }
        return all;
    }();
    return text;
}

std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    for (char16_t c : ScreenText()) codes.push_back(c);
    return codes;
}

// The converted fonts of slot 0 (Latin) and slot 1 (Japanese), the manager and a primitive
// holding the screen, built once.
struct Screen {
    std::vector<uint8_t> latin;
    std::vector<uint8_t> japanese;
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
        hux::fontconv::GlyphSet latinSet, japaneseSet;
        hux::fontconv::Face japaneseFace;
        if (!hux::fontconv::RenderFace({kDejaVu, 0}, Codes(), &latinSet, &error) ||
            !hux::fontconv::FindFace(kNotoCjk, " JP", &japaneseFace) ||
            !hux::fontconv::RenderFace(japaneseFace, Codes(), &japaneseSet, &error)) {
            error = "fonts-dejavu-core and fonts-noto-cjk are needed";
            return;
        }
        latin = hux::fontconv::BuildFont({&latinSet});
        japanese = hux::fontconv::BuildFont({&japaneseSet, &latinSet});
        qorHuxFontMgrSetFontImage(0, latin.data(), static_cast<uint32_t>(latin.size()));
        for (uint32_t slot : {1u, 3u, 4u})
            qorHuxFontMgrSetFontImage(slot, japanese.data(), static_cast<uint32_t>(japanese.size()));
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

void BM_LayoutPass(benchmark::State& state) {
    Screen& s = TheScreen();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) s.LayOut();
    state.counters["lines"] = static_cast<double>(s.prim->m_lineCount);
    state.SetLabel("target < 16.7 ms");
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);

// Draws the laid-out screen each iteration: into a list the engine runs as it is written
// (engine and software rasteriser included), or into a list that is only built.
void DrawScreen(benchmark::State& state, bool run) {
    Screen& s = TheScreen();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    s.LayOut();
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
            qorGuStart(run ? kGuContextImmediate : kGuContextCall, list, kListBytes);
            screen->BindRenderTarget();
            // The screen in display units, y up, the origin at its centre.
            qorGuScissor(0, 0, kWidth, kHeight);
            qorGuEnable(2);
            qorGuViewport(2048, 2048, kWidth, kHeight);
            qorGuOffset(2048 - kWidth / 2, 2048 - kHeight / 2);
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
    DrawScreen(state, false);
    state.SetLabel("the frame's list; target < 1 ms");
}
BENCHMARK(BM_DrawList)->Unit(benchmark::kMillisecond);

void BM_DrawFrame(benchmark::State& state) {
    DrawScreen(state, true);
    state.SetLabel("list, engine and software rasteriser");
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

// The same lines through FreeType: each glyph rendered at 14 points and 128 dpi, placed and
// wrapped greedily at the screen width into an 8-bit buffer.
void BM_FreeTypeLines(benchmark::State& state) {
    hux::fontconv::Face japanese;
    FT_Library library = nullptr;
    FT_Face latinFace = nullptr, japaneseFace = nullptr;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &japanese) || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, kDejaVu, 0, &latinFace) != 0 ||
        FT_New_Face(library, japanese.path.c_str(), japanese.index, &japaneseFace) != 0) {
        state.SkipWithError("fonts-dejavu-core and fonts-noto-cjk are needed");
        return;
    }
    FT_Set_Char_Size(latinFace, 14 * 64, 14 * 64, 128, 128);
    FT_Set_Char_Size(japaneseFace, 14 * 64, 14 * 64, 128, 128);
    std::vector<uint8_t> canvas(size_t{kWidth} * kHeight * 4);
    const int lineHeight = 25;
    for (auto _ : state) {
        int x = 0, y = lineHeight;
        for (char16_t c : ScreenText()) {
            if (c == u'\n') {
                x = 0;
                y += lineHeight;
                continue;
            }
            FT_Face face = FT_Get_Char_Index(latinFace, c) != 0 ? latinFace : japaneseFace;
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            const int advance = static_cast<int>(face->glyph->advance.x >> 6);
            if (x + advance > kWidth) {
                x = 0;
                y += lineHeight;
            }
            for (unsigned row = 0; row < b.rows; ++row) {
                const int py = y - face->glyph->bitmap_top + static_cast<int>(row);
                if (py < 0 || py >= kHeight * 4) continue;
                for (unsigned col = 0; col < b.width; ++col) {
                    const int px = x + face->glyph->bitmap_left + static_cast<int>(col);
                    if (px >= 0 && px < kWidth) canvas[size_t(py) * kWidth + size_t(px)] |= b.buffer[row * b.pitch + col];
                }
            }
            x += advance;
        }
        benchmark::DoNotOptimize(canvas.data());
    }
    FT_Done_Face(japaneseFace);
    FT_Done_Face(latinFace);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
