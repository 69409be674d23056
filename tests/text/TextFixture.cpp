/*
 * Builds two small bitmap fonts in memory and writes them, with a registry naming them, once per
 * suite; gtest runs that step before the first SetUp, so the font manager started for each test
 * finds them in place. The free functions make a primitive and run its layout without a thread, so
 * a test can read the results as soon as LayOut returns.
 */
#include "text/TextFixture.h"

#include "text/FontFixture.h"
#include "text/FontMgr.h"

namespace texttest {

namespace {

constexpr uint32_t kHeapSize = 1 << 20;
// Sizes are in 1/64 units. At 72 dots per inch a point is one pixel, so 14 points make 14 pixels.
constexpr uint32_t kDpi = 72 << 6;
constexpr uint32_t kPoints = 14 << 6;

// Insets the ink by one pixel on either side: an advance of 10 gives a bitmap 8 wide starting at
// 1. A space gets no bitmap but still advances. An advance below 2 would wrap in the unsigned
// cast.
fontwriter::Glyph FixedGlyph(uint32_t code, int32_t advance) {
    fontwriter::Glyph g;
    g.code = code;
    if (code != ' ') {
        g.bitmap = fonttest::PatternBitmap(static_cast<uint32_t>(advance - 2), 10, code);
        g.bitmap.left = 1;
        g.bitmap.top = 10;
    }
    g.metrics[0][0] = static_cast<int32_t>(g.bitmap.width) * 64;
    g.metrics[0][1] = static_cast<int32_t>(g.bitmap.height) * 64;
    g.metrics[3][0] = advance * 64;
    g.metrics[3][1] = 14 * 64;
    return g;
}

std::vector<uint8_t> FixedFont(const std::vector<uint32_t>& codes, int32_t advance) {
    fontwriter::Font font;
    font.version = 2;
    font.hSize = font.vSize = kPoints;
    font.hResolution = font.vResolution = kDpi;
    for (int i = 0; i < 10; ++i) font.metrics[i] = 64 * (i + 1);
    font.metrics[2] = 11 * 64;
    font.maxBitmapWidth = static_cast<int16_t>(advance);
    font.maxBitmapHeight = 10;
    for (uint32_t code : codes) font.glyphs.push_back(FixedGlyph(code, advance));
    return fontwriter::Write(font);
}

}  // namespace

void TextTest::SetUpTestSuite() {
    fonttest::WriteRegistry({
        {"fixed1.fnt", kPoints, kDpi, 1, 1, "Fixed Wide"},
        {"fixed0.fnt", kPoints, kDpi, 1, 2, "Fixed Latin"},
    });
    std::vector<uint32_t> latin;
    for (uint32_t c = 0x20; c < 0x7F; ++c) latin.push_back(c);
    fonttest::WriteFile(fonttest::FontFolder() + "/fixed0.fnt", FixedFont(latin, kLatinAdvance));
    fonttest::WriteFile(fonttest::FontFolder() + "/fixed1.fnt",
                        FixedFont({0x21E9, 0x25C1, kIdeographicStop, 0x3042, kIdeograph, 0x4E01}, kWideAdvance));
}

void TextTest::TearDownTestSuite() { fonttest::InstallStandardFonts(); }

void TextTest::SetUp() { ASSERT_EQ(1, qorHuxFontMgrInit(kHeapSize)); }

// A fixture that holds primitives releases them before calling this, so that the count covers only
// fonts left cached after the manager ends.
void TextTest::TearDown() {
    qorHuxFontMgrTerm();
    EXPECT_EQ(0, FontMgrTesting::CachedFontCount());
}

String16 Text(const std::u16string& units) {
    String16 s;
    s.Append(units.data(), static_cast<int32_t>(units.size()));
    return s;
}

std::u16string Units(const PhTextPrim& prim) {
    return {prim.m_text.Data(), static_cast<size_t>(prim.m_text.Length())};
}

void LayOut(PhTextPrim& prim) {
    // Withdraws the request for a pass, as a draw does before queueing. Layout then works on
    // m_lines, and ApplyLayout makes the result current in m_lineCount.
    prim.m_flags.fetch_and(~TextFlag::kHandOver);
    prim.Layout();
    prim.ApplyLayout();
}

// The caller owns the primitive and ends it with PhTextPrim::Release.
PhTextPrim* MakePrim(float width, float height, const std::u16string& text) {
    auto* prim = new PhTextPrim(qorHuxGetDefaultRenderParam(), nullptr);
    const Vector4 size{width, height, 0.0f, 0.0f};
    prim->SetParamVector(TextParam::kSize, &size);
    prim->SetParamInt(TextParam::kHAlign, 1);  // left: strips start at the anchor
    const String16 s = Text(text);
    prim->SetString(&s);
    return prim;
}

}  // namespace texttest
