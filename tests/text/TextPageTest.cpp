// A page of text primitives drawn with fonts converted from the installed system fonts: Latin,
// Japanese and Korean, a character only the fallback font has, an image-font symbol, a wrapped
// paragraph, an ellipsis and a caret. The page goes to text-page.png in the working folder so
// a person can look at it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/Gum.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/RenderParam.h"
#include "hux/Surface.h"
#include "hux/TextBlink.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/DisplayCapture.h"
#include "huxhost/Ge.h"
#include "support/ImageFontWriter.h"
#include "text/FontFixture.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/TextFixture.h"
#include "text/TextLine.h"
#include "tools/fontconv/FontConvert.h"

namespace {

using hux::fontconv::Face;
using hux::fontconv::GlyphSet;

constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr int kFrameWidth = 512;
constexpr int kFormat8888 = 3;
constexpr int kClearColour = 1;
constexpr int kScissorTest = 2;
constexpr int kBlend = 4;
constexpr uint32_t kBackground = 0xFF402010;  // dark blue
constexpr uint32_t kPagePoolSize = 1 << 20;
constexpr int kListBytes = 256 * 1024;
constexpr char16_t kFallbackOnly = 0x4E2A;  // an ideograph the Japanese font is not given
constexpr char16_t kSymbol = 0xF888;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";

const std::u16string kTitle = u"Hux text: Latin, \u65E5\u672C\u8A9E, \uD55C\uAD6D\uC5B4";
const std::u16string kMixed = u"Symbol \uF888 and fallback \u4E2A.";
const std::u16string kParagraph =
    u"A paragraph wraps at its box: \u3053\u308C\u306F\u65E5\u672C\u8A9E\u306E\u6587\u3067\u3059\u3002 "
    u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uB3C4 \uC788\uC2B5\uB2C8\uB2E4.";
const std::u16string kClipped = u"This line is far too long for its box and ends in dots";
const std::u16string kEdited = u"Caret here";

std::vector<uint32_t> CodesOf(const std::vector<std::u16string>& texts, bool (*keep)(uint32_t)) {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    for (const std::u16string& text : texts) {
        for (char16_t c : text) {
            if (c >= 0x100 && c != kFallbackOnly && keep(c)) codes.push_back(c);
        }
    }
    return codes;
}

bool IsHangul(uint32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool IsJapanese(uint32_t c) { return !IsHangul(c) && (c < 0xF400 || c > 0xF8FF); }

class TextPageTest : public ::testing::Test {
protected:
    void TearDown() override { fonttest::InstallStandardFonts(); }

    // Converts what the page needs into three installed fonts and the fallback font.
    bool InstallFonts(std::string* why) {
        const std::vector<std::u16string> texts = {kTitle, kMixed, kParagraph, kClipped, kEdited};
        GlyphSet latin, japanese, korean;
        Face jp, kr;
        if (!hux::fontconv::FindFace(kNotoCjk, " JP", &jp) || !hux::fontconv::FindFace(kNotoCjk, " KR", &kr)) {
            *why = "no CJK faces";
            return false;
        }
        if (!hux::fontconv::RenderFace({kDejaVu, 0}, CodesOf({}, IsJapanese), &latin, why) ||
            !hux::fontconv::RenderFace(jp, CodesOf(texts, IsJapanese), &japanese, why) ||
            !hux::fontconv::RenderFace(kr, CodesOf(texts, IsHangul), &korean, why)) {
            return false;
        }
        std::vector<uint8_t> fallback;
        if (!hux::fontconv::BuildFallbackFont({kUnifont, 0}, &fallback, why)) return false;
        const std::string folder = fonttest::FontFolder();
        fonttest::WriteFile(folder + "/gb3s1518.bwfon", fallback);
        fonttest::WriteFile(folder + "/page-jp.fnt", hux::fontconv::BuildFont({&japanese, &latin}));
        fonttest::WriteFile(folder + "/page-kr.fnt", hux::fontconv::BuildFont({&korean, &latin}));
        fonttest::WriteFile(folder + "/page-latin.fnt", hux::fontconv::BuildFont({&latin}));
        const uint32_t size = hux::fontconv::kPointSize << 6;
        const uint32_t dpi = hux::fontconv::kResolution << 6;
        fonttest::WriteRegistry({
            {"page-jp.fnt", size, dpi, 1, 1, "Page JP"},
            {"page-kr.fnt", size, dpi, 1, 3, "Page KR"},
            {"page-latin.fnt", size, dpi, 1, 2, "Page Latin"},
        });
        return true;
    }
};

TEST_F(TextPageTest, DrawsAPageOfText) {
    for (const char* path : {kDejaVu, kNotoCjk, kUnifont}) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    }
    std::string why;
    ASSERT_TRUE(InstallFonts(&why)) << why;
    ASSERT_EQ(1, qorHuxFontMgrInit(1 << 20));

    imagefontwriter::Written symbols = imagefontwriter::Write({imagefontwriter::PatternGlyph(kSymbol, 24, 24, 5)});
    symbols.path = "flash0:/font/pagesymbols.bin";
    fonttest::WriteFile(fonttest::FontFolder() + "/pagesymbols.bin", symbols.file);
    const ImageFontDescriptor descriptor = symbols.Descriptor(kImageFontGlyphSet);
    qorHuxImageFontOpen(1, &descriptor);

    void* poolArea = qorHuxMemalign(64, kPagePoolSize);
    auto* pool = new MemoryPool(poolArea, kPagePoolSize, "Text");
    void* list = qorHuxMemalign(64, kListBytes);
    auto* stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
    DeviceWindow::EnsureMapped();
    qorHuxSetVramRegion(DeviceWindow::kVramBase + 0x100000, 0x300000);
    qorGuInit();
    GeTrace::ResetEngine();

    struct Line {
        const std::u16string* text;
        float x, y, width, height;
        uint8_t wrap, clip;
    };
    const Line lines[] = {
        {&kTitle, 12, 262, 456, 32, 0, 0},     {&kMixed, 12, 226, 456, 32, 0, 0},
        {&kParagraph, 12, 190, 300, 116, 1, 0}, {&kClipped, 12, 70, 220, 32, 0, 1},
        {&kEdited, 12, 36, 220, 32, 0, 0},
    };
    // Texels modulate the vertex colour: the glyph palette's alpha is the coverage.
    RenderParam render;
    render.m_mode = 0;
    // Shadows darken what lies under them by their coverage.
    RenderParam shadow;
    shadow.m_mode = 0;
    shadow.SetParamInt(RenderParamId::kBlendMode, RenderBlend::kSubtract);
    std::vector<PhTextPrim*> prims;
    for (const Line& line : lines) {
        PhTextPrim* prim = texttest::MakePrim(line.width, line.height, *line.text);
        prim->m_param = &render;
        prim->SetShadowRenderParam(&shadow);
        prim->m_glyphPool = pool;
        const Vector4 position{line.x, line.y, 0, 1};
        prim->SetParamVector(TextParam::kPosition, &position);
        prim->SetParamInt(TextParam::kAnchor, 0x11);  // left and top edges
        prim->SetParamByte(TextParam::kWrap, line.wrap);
        prim->SetParamInt(TextParam::kClip, line.clip);
        prims.push_back(prim);
    }
    PhTextPrim* edited = prims.back();
    edited->SetParamByte(TextParam::kEditMode, 1);
    edited->m_cursorShown = 1;
    ASSERT_EQ(0, edited->SetCaret(5));
    const Vector4 gold{1.0f, 0.8f, 0.2f, 1.0f};
    prims[0]->SetParamVector(TextParam::kTopColor, &gold);
    for (PhTextPrim* prim : prims) texttest::LayOut(*prim);
    EXPECT_GE(prims[2]->m_lineCount, 3u);  // wrapped
    EXPECT_EQ(1, prims[3]->m_lines.Line(0).ellipsis);
    qorHuxTextBlinkCounter = 0;

    qorGuStart(kGuContextImmediate, list, kListBytes);
    qorGuDrawBuffer(kFormat8888, 0, kFrameWidth);
    qorGuOffset(2048 - kWidth / 2, 2048 - kHeight / 2);
    qorGuViewport(2048, 2048, kWidth, kHeight);
    qorGuScissor(0, 0, kWidth, kHeight);
    qorGuEnable(kScissorTest);
    qorGuEnable(kBlend);
    qorGuClearColor(kBackground);
    qorGuClear(kClearColour);
    qorGumSetMatrixStack(stacks, 8, 8, 8, 8);
    qorGumMatrixMode(kGumProjection);
    qorGumLoadIdentity();
    qorGumOrtho(0, kWidth, 0, kHeight, -10, 10);
    qorGumMatrixMode(kGumView);
    qorGumLoadIdentity();
    qorGumMatrixMode(kGumModel);
    qorGumLoadIdentity();
    const Vector4 white{1, 1, 1, 1};
    for (PhTextPrim* prim : prims) EXPECT_EQ(0, prim->Draw(nullptr, &white));
    qorGuFinish();
    qorGuSync(0, 0);
    EXPECT_TRUE(GeTrace::ListFaults().empty());

    std::vector<uint8_t> rgb;
    const auto* frame = reinterpret_cast<const uint8_t*>(DeviceWindow::kVramBase);
    ASSERT_TRUE(DisplayCapture::ToRgb(frame, kWidth, kHeight, kFrameWidth, kFormat8888, &rgb));
    EXPECT_TRUE(DisplayCapture::WritePng("text-page.png", rgb.data(), kWidth, kHeight, &why)) << why;
    // Text was drawn: a good share of the page is no longer background.
    size_t inked = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        if (rgb[i] != 0x10 || rgb[i + 1] != 0x20 || rgb[i + 2] != 0x40) ++inked;
    }
    EXPECT_GT(inked, 3000u);

    for (PhTextPrim* prim : prims) PhTextPrim::Release(prim);
    qorHuxImageFontClose();
    qorHuxFontMgrTerm();
    qorGuTerm();
    GeTrace::ResetEngine();
    delete pool;
    qorHuxFree(poolArea);
    qorHuxFree(list);
    qorHuxFree(stacks);
}

}  // namespace
