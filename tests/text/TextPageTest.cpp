// A page of text primitives drawn with fonts converted from the installed system fonts: Latin,
// Japanese and Korean, a character only the fallback font has, an image-font symbol, a wrapped
// paragraph, an ellipsis, a caret and a line of blocks in a top-to-bottom gradient. The page goes
// to text-page.png under the build folder so a person can look at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "support/ConvertedFonts.h"
#include "support/ImageFontWriter.h"
#include "text/FontFixture.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/TextFixture.h"
#include "text/TextLine.h"
#include "support/TestEnv.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 272;
// Row length of the frame buffer in pixels. Only the first 480 of each row are shown, so whoever
// reads the buffer back needs both widths.
constexpr int kFrameWidth = 512;
constexpr int kFormat8888 = 3;
constexpr int kClearColour = 1;
constexpr int kScissorTest = 2;
constexpr int kBlend = 4;
constexpr int kSmooth = 1;
// The bytes run alpha, blue, green, red from the top, so this is red 0x10, green 0x20, blue 0x40,
// the triple the pixel scan below compares with.
constexpr uint32_t kBackground = 0xFF402010;  // dark blue
constexpr uint32_t kPagePoolSize = 1 << 20;
constexpr int kListBytes = 256 * 1024;
constexpr char16_t kSymbol = 0xF888;

const std::u16string kTitle = u"Hux text: Latin, \u65E5\u672C\u8A9E, \uD55C\uAD6D\uC5B4";
const std::u16string kMixed = u"Symbol \uF888 and fallback \u4E2A.";
const std::u16string kParagraph =
    u"A paragraph wraps at its box: \u3053\u308C\u306F\u65E5\u672C\u8A9E\u306E\u6587\u3067\u3059\u3002 "
    u"\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uB3C4 \uC788\uC2B5\uB2C8\uB2E4.";
const std::u16string kClipped = u"This line is far too long for its box and ends in dots";
const std::u16string kEdited = u"Caret here";
const std::u16string kBlocks(8, u'\u2588');  // full blocks: every pixel inked

class TextPageTest : public ::testing::Test {
protected:
    // Puts the standard fonts back after the converted ones. It runs also when an ASSERT has left
    // the test body early, so later tests do not inherit this page's fonts.
    void TearDown() override { fonttest::InstallStandardFonts(); }
};

// Lays the lines out first, records one immediate display list that draws them, waits for it to
// finish and then reads the pixels straight from video memory. The picture is for people; only the
// blocks' gradient is checked pixel by pixel.
TEST_F(TextPageTest, DrawsAPageOfText) {
    std::string why;
    ASSERT_TRUE(convertedfonts::Install(&why)) << why;
    ASSERT_EQ(1, qorHuxFontMgrInit(1 << 20));

    imagefontwriter::Written symbols = imagefontwriter::Write({imagefontwriter::PatternGlyph(kSymbol, 24, 24, 5)});
    // The same file has two names: the device path given here, and the host path under the font
    // folder where the next line writes it.
    symbols.path = "flash0:/font/pagesymbols.bin";
    fonttest::WriteFile(fonttest::FontFolder() + "/pagesymbols.bin", symbols.file);
    const ImageFontDescriptor descriptor = symbols.Descriptor(kImageFontGlyphSet);
    qorHuxImageFontOpen(1, &descriptor);

    void* poolArea = qorHuxMemalign(64, kPagePoolSize);
    auto* pool = new MemoryPool(poolArea, kPagePoolSize, "Text");
    void* list = qorHuxMemalign(64, kListBytes);
    auto* stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
    DeviceWindow::EnsureMapped();
    // The region starts 1 MB into video memory because the frame buffer lies at the start: 512 *
    // 272 * 4 = 557056 bytes, which stays below 0x100000.
    qorHuxSetVramRegion(DeviceWindow::kVramBase + 0x100000, 0x300000);
    qorGuInit();
    GeTrace::ResetEngine();

    struct Line {
        const std::u16string* text;
        float x, y, width, height;
        uint8_t wrap, clip;
    };
    // The projection counts y upwards from the bottom, so y is the top edge of a box: 262 lies 10
    // pixels below the top of the screen. The order matters, as later steps pick lines by index.
    const Line lines[] = {
        {&kTitle, 12, 262, 456, 32, 0, 0},     {&kMixed, 12, 226, 456, 32, 0, 0},
        {&kParagraph, 12, 190, 300, 116, 1, 0}, {&kClipped, 12, 70, 220, 32, 0, 1},
        {&kEdited, 12, 36, 220, 32, 0, 0},     {&kBlocks, 260, 70, 200, 40, 0, 0},
    };
    RenderParam render;
    // Shadows darken what lies under them by their coverage.
    RenderParam shadow;
    shadow.SetParamInt(RenderParamId::kBlendMode, RenderBlend::kSubtract);
    std::vector<PhTextPrim*> prims;
    for (const Line& line : lines) {
        PhTextPrim* prim = texttest::MakePrim(line.width, line.height, *line.text);
        // The primitives point at render, shadow and pool, so all three have to outlive them; the
        // releases at the end come first.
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
    PhTextPrim* edited = prims[4];
    edited->SetParamByte(TextParam::kEditMode, 1);
    edited->m_cursorShown = 1;
    // Position 5 lies between "Caret" and the space after it.
    ASSERT_EQ(0, edited->SetCaret(5));
    const Vector4 gold{1.0f, 0.8f, 0.2f, 1.0f};
    prims[0]->SetParamVector(TextParam::kTopColor, &gold);
    PhTextPrim* blocks = prims.back();
    blocks->SetParamVector(TextParam::kTopColor, &gold);
    // Without a shadow, whatever differs from the background in the blocks' area is the blocks
    // themselves, which the scan for their edges relies on.
    blocks->SetParamByte(TextParam::kShadow, 0);
    for (PhTextPrim* prim : prims) texttest::LayOut(*prim);
    EXPECT_GE(prims[2]->m_lineCount, 3u);  // wrapped
    EXPECT_EQ(1, prims[3]->m_lines.Line(0).ellipsis);
    // The counter is shared by all text, so it starts from a known value before the caret is
    // drawn.
    qorHuxTextBlinkCounter = 0;

    qorGuStart(kGuContextImmediate, list, kListBytes);
    // Offset 0 puts the frame at the start of video memory, where it is read back below.
    qorGuDrawBuffer(kFormat8888, 0, kFrameWidth);
    // The drawing space is centred on 2048, 2048. The offset 1808, 1912 therefore brings that
    // centre to 240, 136, the middle of the screen.
    qorGuOffset(2048 - kWidth / 2, 2048 - kHeight / 2);
    qorGuViewport(2048, 2048, kWidth, kHeight);
    qorGuScissor(0, 0, kWidth, kHeight);
    qorGuEnable(kScissorTest);
    qorGuEnable(kBlend);
    qorGuShadeModel(kSmooth);  // as the render pass sets it: gradients run across their quads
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
    // The result has rows of 480 pixels without the 32 spare ones, which is why pixel() multiplies
    // by kWidth and not by kFrameWidth.
    ASSERT_TRUE(DisplayCapture::ToRgb(frame, kWidth, kHeight, kFrameWidth, kFormat8888, &rgb));
    EXPECT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath("text-page.png"), rgb.data(), kWidth, kHeight, &why)) << why;
    // The blocks' gradient runs from gold at the top to white at the bottom: each row is one
    // colour across the line (where the blocks meet, the page may show through), and blue rises
    // row by row.
    const auto pixel = [&](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
        return std::array<int, 3>{rgb[at], rgb[at + 1], rgb[at + 2]};
    };
    const std::array<int, 3> background{0x10, 0x20, 0x40};
    // The bounds start inside out so that the first inked pixel sets all four. If none is found,
    // right - left is -481 and the assertion below stops the test before any pixel is looked up.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    // The box from y 70 down to 30 covers rows 202 to 241 of the frame. Starting at column 250
    // keeps out the clipped line, whose box ends at 232.
    for (int y = kHeight - 70; y < kHeight - 30; ++y) {
        for (int x = 250; x < kWidth; ++x) {
            if (pixel(x, y) == background) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GT(right - left, 60) << "no line of blocks";
    ASSERT_GT(bottom - top, 8);
    int previousBlue = -1;
    // Two pixels are left off at each edge, where ink may be mixed with the page.
    for (int y = top + 2; y <= bottom - 2; ++y) {
        const std::array<int, 3> first = pixel(left + 2, y);
        for (int x = left + 2; x <= right - 2; ++x) {
            if (pixel(x, y) != background) {
                ASSERT_EQ(first, pixel(x, y)) << "row " << y << " column " << x;
            }
        }
        // Neighbouring rows may round to the same blue, so equality passes here; the check after
        // the loop demands a real rise, where gold to white offers about 204 steps.
        EXPECT_GE(first[2], previousBlue) << "row " << y;
        previousBlue = first[2];
    }
    EXPECT_GT(pixel(left + 2, bottom - 2)[2], pixel(left + 2, top + 2)[2] + 64) << "no gradient";

    // Order matters: the primitives go before the pool they point at, and the pool before the
    // memory it manages.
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
