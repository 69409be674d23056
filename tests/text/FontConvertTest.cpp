// The font converter: glyphs it writes decode to FreeType's own rendering within one 4-bit
// level, and the fallback font it makes from Unifont follows the fallback table.
#include <gtest/gtest.h>

#include <filesystem>

#include "text/FontFixture.h"
#include "tools/fontconv/FontConvert.h"

using namespace fonttest;

namespace {

// Both faces are read from the host's installed packages. Each test checks for its file first and
// skips when it is absent.
const hux::fontconv::Face kDejaVuSans{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0};
const hux::fontconv::Face kUnifont{"/usr/share/fonts/opentype/unifont/unifont.otf", 0};

class FontConvertTest : public LibraryTest {
protected:
    void SetUp() override { ASSERT_NE(nullptr, Create()); }
};

// Takes the 95 printable ASCII codes and one Cyrillic letter through RenderFace and BuildFont,
// opens the result from memory, and compares what the font library decodes with RenderReference
// for the same face and code.
TEST_F(FontConvertTest, GlyphsStayWithinOneLevelOfFreeType) {
    if (!std::filesystem::exists(kDejaVuSans.path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    codes.push_back(0x416);  // a Cyrillic letter
    hux::fontconv::GlyphSet set;
    std::string error;
    ASSERT_TRUE(hux::fontconv::RenderFace(kDejaVuSans, codes, &set, &error)) << error;
    const std::vector<uint8_t> bytes = hux::fontconv::BuildFont({&set});
    int32_t code = 0;
    Font* font = OpenMemory(bytes, &code);
    ASSERT_NE(nullptr, font);
    FontInfo info{};
    ASSERT_EQ(0, qorHuxFontGetInfo(font, &info));
    EXPECT_EQ(16.0f, info.hSize);
    EXPECT_EQ(128.0f, info.hResolution);
    for (uint32_t c : codes) {
        hux::fontconv::Rendering reference;
        ASSERT_TRUE(hux::fontconv::RenderReference(kDejaVuSans, c, &reference));
        CharInfo glyph{};
        ASSERT_EQ(0, qorHuxFontGetCharInfo(font, c, &glyph));
        // The sizes are asserted, not just expected: the pixel loop below indexes the canvas by
        // the reference's pixel count, so it must not run when they differ.
        ASSERT_EQ(reference.width, glyph.bitmapWidth) << c;
        ASSERT_EQ(reference.height, glyph.bitmapHeight) << c;
        EXPECT_EQ(reference.left, glyph.bitmapLeft) << c;
        EXPECT_EQ(reference.top, glyph.bitmapTop) << c;
        // The canvas is exactly as wide as the glyph, so index i means the same pixel in both
        // buffers. A glyph of zero width or height still gets a canvas of one pixel.
        Canvas canvas(std::max(1u, reference.width), std::max(1u, reference.height));
        ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, c, &canvas.image));
        // A 4-bit level times 17 spans 0 to 255, so a difference of 17 is one level.
        for (size_t i = 0; i < reference.pixels.size(); ++i)
            ASSERT_LE(std::abs(int{canvas.pixels[i]} - int{reference.pixels[i]}), 17) << c << " pixel " << i;
        // Every inked glyph has a shadow.
        CharInfo shadow{};
        ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, c, &shadow));
        if (reference.width != 0 && c != 0x20) {
            EXPECT_GT(shadow.bitmapWidth, 0u) << c;
        }
    }
    qorHuxFontClose(font);
}

TEST_F(FontConvertTest, FallbackFontFromUnifont) {
    if (!std::filesystem::exists(kUnifont.path)) GTEST_SKIP() << "fonts-unifont is not installed";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(hux::fontconv::BuildFallbackFont(kUnifont, &bytes, &error)) << error;
    // The fallback font has no header to allow for: 28421 glyphs of 36 bytes make 1023156 bytes,
    // and glyph n starts at byte n * 36.
    ASSERT_EQ(28421u * 36, bytes.size());
    auto inked = [&](uint32_t glyph) {
        for (uint32_t i = 0; i < 36; ++i)
            if (bytes[glyph * 36 + i] != 0) return true;
        return false;
    };
    EXPECT_TRUE(inked(7326));   // U+4E00
    EXPECT_TRUE(inked(28389));  // U+FF3F
    uint32_t offset = 0, second = 0;
    ASSERT_EQ(0, qorHuxFontFallbackLookup(0xE78D, &offset, &second));
    // The lookup gives a byte offset, so dividing by 36 turns it back into a glyph index.
    EXPECT_FALSE(inked(offset / 36)) << "private-use codes stay blank";
    // U+4E00 is one horizontal stroke: one inked row band, nothing in the top row.
    EXPECT_EQ(0, bytes[7326 * 36] | bytes[7326 * 36 + 1]);
}

}  // namespace
