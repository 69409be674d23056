// The font library: creation, the installed-font list, matching, opening from every source,
// glyph decoding against what the writer put in, shadows, composites and broken files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "hux/Sha1.h"
#include "text/FontFixture.h"
#include "text/GlyphCache.h"

using namespace fonttest;

namespace {

using FontLibraryTest = LibraryTest;

// What the writer's glyph looks like blitted at the origin of an 8-bit canvas.
std::vector<uint8_t> Expected(const fontwriter::Bitmap& b, uint32_t width, uint32_t height) {
    // The 4-bit values are widened by 17, so 15 becomes 255. Pixels past the bitmap stay 0, and a
    // bitmap larger than the canvas is cropped. The bitmap's left and top play no part.
    std::vector<uint8_t> out(width * height, 0);
    for (uint32_t y = 0; y < b.height && y < height; ++y)
        for (uint32_t x = 0; x < b.width && x < width; ++x) out[y * width + x] = b.pixels[y * b.width + x] * 17;
    return out;
}

// The reference points into the font passed in, so that font must outlive it. An unknown code
// throws, which GoogleTest reports as a failure of the running test.
const fontwriter::Glyph& GlyphOf(const fontwriter::Font& font, uint32_t code) {
    for (const auto& g : font.glyphs)
        if (g.code == code) return g;
    throw std::runtime_error("no such glyph");
}

TEST_F(FontLibraryTest, CreationClampsSlotsAndReadsTheRegistryOnce) {
    // The first library of the program took the registry's 96 dpi; later ones use 128.
    EXPECT_EQ(96.0f, FirstLibraryResolution());
    // Asks for far more font slots than the library grants; it keeps 9.
    Create(nullptr, 1620);
    EXPECT_EQ(9u, m_library->param.slotCount);
    EXPECT_EQ(128.0f, m_library->hResolution);
    EXPECT_EQ(128.0f, m_library->vResolution);
    // This is the underscore, which SampleFont includes so that missing characters have something
    // to draw.
    EXPECT_EQ(0x5F, m_library->alternateCharacter);
    int32_t error = -1;
    // The count covers the entry whose path is too long: listing a font does not mean it can be
    // opened. Valid indexes are therefore 0 to 5, and 6 is the first one refused below.
    EXPECT_EQ(6, qorHuxFontGetFontCount(m_library, &error));
    EXPECT_EQ(0, error);
    FontStyle style{};
    ASSERT_EQ(0, qorHuxFontGetStyle(m_library, &style, 2));
    EXPECT_EQ(16.0f, style.hSize);
    EXPECT_EQ(128.0f, style.hResolution);
    EXPECT_EQ(2, style.familyCode);
    // The length is bounded by 64 so that a name filling the whole field without a terminating
    // zero is not read past its end.
    EXPECT_EQ(std::string("sample2.fnt"), std::string(style.fileName, strnlen(style.fileName, 64)));
    EXPECT_EQ(kFontErrorArgument, qorHuxFontGetStyle(m_library, &style, 6));
    // A point is 1/72 inch. At 128 dpi, 128 pixels are one inch or 72 points, and 18 points are a
    // quarter inch or 32 pixels.
    EXPECT_FLOAT_EQ(72.0f, qorHuxFontPixelToPointH(m_library, &error, 128.0f));
    EXPECT_FLOAT_EQ(32.0f, qorHuxFontPointToPixelV(m_library, &error, 18.0f));
    EXPECT_EQ(kFontErrorArgument, qorHuxFontSetResolution(m_library, 0, 10));
    EXPECT_EQ(nullptr, qorHuxFontCreateLibrary(nullptr, &error));
    EXPECT_EQ(kFontErrorArgument, error);
    EXPECT_EQ(kFontErrorNoLibrary, qorHuxFontDestroyLibrary(nullptr));

    // Allocation failures at each step leave nothing behind.
    for (int fail = 0; fail < 4; ++fail) {
        // A fresh block each round keeps the counts apart. Budgets of 0 to 3 allocations are all
        // too small, so each round fails one allocation later than the last and must give back the
        // blocks it already got.
        Callbacks failing;
        failing.failAfter = fail;
        const FontLibraryParam param = failing.Param();
        FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
        EXPECT_EQ(nullptr, library) << fail;
        EXPECT_EQ(kFontErrorNoMemory, error);
        EXPECT_EQ(0, failing.allocations);
    }
}

// The expected indexes follow from the list in InstallStandardFonts: sizes 16, 12, 16, 16, 20, 16
// and languages 1, 1, 2, 2, 3, 9. For 14 pt in language 1, fonts 0 and 1 are both 2 pt away and
// the first wins; for language 2 without a size, the later of fonts 2 and 3 wins.
TEST_F(FontLibraryTest, BestAndExactMatch) {
    Create();
    struct Case {
        const char* name;
        float hSize;
        uint16_t family;
        uint16_t language;
        int32_t best;
    } cases[] = {
        {"16 pt at once", 16, 0, 1, 0},
        {"15 pt is nearer 16", 15, 0, 1, 0},
        {"14 pt ties: the first", 14, 0, 1, 0},
        {"13 pt is nearer 12", 13, 0, 1, 1},
        {"language only: the last of it", 0, 0, 2, 3},
        {"unknown family: language alone", 0, 77, 2, 3},
        {"unknown language", 0, 0, 7, 0},
        {"empty query", 0, 0, 0, 0},
        {"size only", 20, 0, 0, 4},
    };
    for (const Case& c : cases) {
        FontStyle query{};
        query.hSize = c.hSize;
        query.familyCode = c.family;
        query.languageCode = c.language;
        int32_t error = -1;
        // The best match always names a font in these cases. With an unknown language or an empty
        // query it falls back to index 0 and still reports no error, so a caller cannot tell a
        // fallback from a hit.
        EXPECT_EQ(c.best, qorHuxFontFindBest(m_library, &query, &error)) << c.name;
        EXPECT_EQ(0, error) << c.name;
    }
    FontStyle query{};
    query.hSize = 12;
    query.languageCode = 1;
    int32_t error = 0;
    // Unlike the best match, the exact one gives -1 when the size is off by a single point.
    EXPECT_EQ(1, qorHuxFontFindExact(m_library, &query, &error));
    query.hSize = 13;
    EXPECT_EQ(-1, qorHuxFontFindExact(m_library, &query, &error));
    // Copies the 11 letters and the terminating zero. With size and language set back to 0 only
    // the name counts: font 4 is found although it is 20 pt and language 3.
    std::memcpy(query.fontName, "Sample Mono", 12);
    query.hSize = 0;
    query.languageCode = 0;
    EXPECT_EQ(4, qorHuxFontFindExact(m_library, &query, &error));
}

TEST_F(FontLibraryTest, HandlesShareFontDataAndCountReferences) {
    // Three slots, so the test can fill the library. A handle takes a slot even when it shares its
    // data with another.
    Create(nullptr, 3);
    int32_t error = -1;
    Font* first = qorHuxFontOpenIndex(m_library, 3, 0, &error);
    ASSERT_NE(nullptr, first);
    Font* second = qorHuxFontOpenIndex(m_library, 3, 0, &error);
    ASSERT_NE(nullptr, second);
    // Opening the same index twice gives two handles on one block of font data, which is counted
    // once in loadedFontData. Closing one handle lowers the reference count to 1 and must leave
    // the data loaded for the other.
    EXPECT_EQ(first->data, second->data);
    EXPECT_EQ(2, first->data->references);
    EXPECT_EQ(1, m_library->loadedFontData);
    EXPECT_EQ(0, qorHuxFontClose(first));
    EXPECT_EQ(1, second->data->loaded);
    EXPECT_EQ(1, second->data->references);

    // Failed opens leave the capacity alone: two more handles still fit.
    EXPECT_EQ(nullptr, qorHuxFontOpenIndex(m_library, 5, 0, &error));
    EXPECT_EQ(kFontErrorPathTooLong, error);
    EXPECT_EQ(nullptr, qorHuxFontOpenIndex(m_library, 6, 0, &error));
    EXPECT_EQ(kFontErrorArgument, error);
    // The same 64-character length gives different errors: an installed font's path is reported as
    // too long, a caller's path as a bad argument.
    EXPECT_EQ(nullptr, qorHuxFontOpenFile(m_library, (std::string("flash0:/font/") + std::string(51, 'y')).c_str(), 1, &error));
    EXPECT_EQ(kFontErrorArgument, error) << "a path the name field cannot hold";
    EXPECT_EQ(nullptr, qorHuxFontOpenFile(m_library, "flash0:/font/none.fnt", 1, &error));
    EXPECT_EQ(kFontErrorOpen, error);
    EXPECT_NE(nullptr, qorHuxFontOpenIndex(m_library, 0, 1, &error));
    EXPECT_NE(nullptr, qorHuxFontOpenIndex(m_library, 1, 0, &error));
    // The handles on fonts 3, 0 and 1 now fill all three slots.
    EXPECT_EQ(nullptr, qorHuxFontOpenIndex(m_library, 2, 0, &error));
    EXPECT_EQ(kFontErrorNoSlot, error);
    // The handles on fonts 0 and 1 are left open on purpose of the check in TearDown, where
    // destroying the library must succeed and leave no blocks allocated.
    EXPECT_EQ(0, qorHuxFontClose(second));
    EXPECT_EQ(0, qorHuxFontClose(second)) << "closing twice is harmless";
    EXPECT_EQ(kFontErrorArgument, qorHuxFontClose(nullptr));
}

// Every source gives the same glyph information and the pixels the writer encoded.
TEST_F(FontLibraryTest, AllFiveSourcesGiveTheWrittenGlyphs) {
    Create();
    // InstallStandardFonts writes sample0.fnt from SampleFont(3) as well, so this copy is the
    // reference for all five sources.
    const fontwriter::Font written = SampleFont(3);
    const std::vector<uint8_t> bytes = fontwriter::Write(written);
    const std::string userPath = CallerPath("sample0.fnt");  // the same file as installed font 0
    int32_t error = 0;
    Font* fonts[] = {
        qorHuxFontOpenIndex(m_library, 0, 0, &error),                     // streamed through the file service
        qorHuxFontOpenIndex(m_library, 0, 1, &error),                     // read whole
        qorHuxFontOpenFile(m_library, userPath.c_str(), 0, &error),       // caller's callbacks
        qorHuxFontOpenFile(m_library, "flash0:/font/sample0.fnt", 1, &error),  // read whole
        OpenMemory(bytes, &error),
    };
    for (Font* font : fonts) ASSERT_NE(nullptr, font);
    // A and C are stored in rows, B and 0x4E00 in columns. 'E' is absent because version 3
    // excludes it, and 'a' because it is a composite with a test of its own.
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'B'}, uint32_t{'C'}, 0x4E00u}) {
        const fontwriter::Glyph& g = GlyphOf(written, code);
        for (int source = 0; source < 5; ++source) {
            SCOPED_TRACE(testing::Message() << "source " << source << " code " << code);
            CharInfo info{};
            ASSERT_EQ(0, qorHuxFontGetCharInfo(fonts[source], code, &info));
            EXPECT_EQ(g.bitmap.width, info.bitmapWidth);
            EXPECT_EQ(g.bitmap.height, info.bitmapHeight);
            EXPECT_EQ(g.bitmap.left, info.bitmapLeft);
            EXPECT_EQ(g.bitmap.top, info.bitmapTop);
            EXPECT_EQ(static_cast<uint32_t>(g.metrics[0][0]), info.width);
            EXPECT_EQ(g.metrics[1][1], info.verticalBearingX);
            EXPECT_EQ(g.metrics[2][0], info.ascender);
            // The descender is worked out from the ascender and the height. For 0x4E00 that is 13
            // * 64 - 14 * 64 = -64, one pixel below the baseline; for 'A' it is 0.
            EXPECT_EQ(g.metrics[2][0] - g.metrics[0][1], info.descender);
            EXPECT_EQ(g.metrics[3][0], info.horizontalAdvance);
            // Larger than the largest glyph here, 15 by 14, so nothing is cropped, and stray ink
            // outside the glyph would show up in the comparison.
            Canvas canvas(20, 20);
            ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(fonts[source], code, &canvas.image));
            EXPECT_EQ(Expected(g.bitmap, 20, 20), canvas.pixels);
        }
    }
    FontInfo info{};
    ASSERT_EQ(0, qorHuxFontGetInfo(fonts[0], &info));
    EXPECT_EQ(16.0f, info.hSize);
    EXPECT_EQ(1, info.languageCode);  // from the installed list
    EXPECT_EQ(written.metrics[4], info.metrics[4]);
    // The six common glyphs and the composite.
    EXPECT_EQ(7u, info.glyphCount);
    ASSERT_EQ(0, qorHuxFontGetInfo(fonts[4], &info));
    // A font opened from memory has no entry in the installed list to take a language from.
    EXPECT_EQ(0, info.languageCode);
    for (Font* font : fonts) EXPECT_EQ(0, qorHuxFontClose(font));
}

TEST_F(FontLibraryTest, EveryVersionDecodes) {
    Create();
    for (uint32_t version : {1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        const fontwriter::Font written = SampleFont(version);
        const std::vector<uint8_t> bytes = fontwriter::Write(written);
        int32_t error = 0;
        Font* font = OpenMemory(bytes, &error);
        ASSERT_NE(nullptr, font);
        // The version 3 header is 20 bytes longer. The tables start where it ends, so a wrong
        // value here would shift every later read.
        EXPECT_EQ(version == 3 ? 412u : 392u, font->data->headerEnd);
        for (const fontwriter::Glyph& g : written.glyphs) {
            // A composite draws its components rather than its own bitmap, so the pattern the
            // writer was given is no reference for it.
            if (!g.components.empty()) continue;
            Canvas canvas(20, 20);
            ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, g.code, &canvas.image));
            // The draw call above must still succeed, but it produces the alternate character
            // instead of this pattern.
            if (g.code == 'E' && version == 3) continue;  // excluded
            EXPECT_EQ(Expected(g.bitmap, 20, 20), canvas.pixels) << g.code;
        }
        qorHuxFontClose(font);
    }
}

TEST_F(FontLibraryTest, MissingExcludedAndControlCharacters) {
    Create();
    const fontwriter::Font written = SampleFont(3);
    const std::vector<uint8_t> bytes = fontwriter::Write(written);
    int32_t error = 0;
    Font* font = OpenMemory(bytes, &error);
    ASSERT_NE(nullptr, font);
    // The alternate character is drawn like any other glyph, so its own bitmap is what the
    // replaced codes must show.
    const std::vector<uint8_t> underscore = Expected(GlyphOf(written, '_').bitmap, 20, 20);
    struct Case {
        uint32_t code;
        bool drawsUnderscore;
    } cases[] = {
        {'D', true},      // in a present range, map entry all ones
        {'E', true},      // excluded
        {0x4E01, true},   // the last slot of a range, missing
        {0x4E02, true},   // just past a range: missing, not the next glyph
        {0x7F, true},
        {0x1F, false},    // a control character that is missing draws nothing
        {0x10000, true},  // beyond the last code
    };
    for (const Case& c : cases) {
        Canvas canvas(20, 20);
        ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, c.code, &canvas.image));
        EXPECT_EQ(c.drawsUnderscore ? underscore : std::vector<uint8_t>(400, 0), canvas.pixels) << c.code;
    }
    // A replacement does not count as having the glyph: 'D' draws an underscore above and still
    // answers 0 here.
    EXPECT_EQ(1, qorHuxFontHasGlyph(font, 'A'));
    EXPECT_EQ(0, qorHuxFontHasGlyph(font, 'D'));
    EXPECT_EQ(0, qorHuxFontHasGlyph(font, 0xFFFF));
    // Without the alternate character nothing stands in.
    qorHuxFontSetAltChar(m_library, 'D');
    // 'D' is itself missing, so looking up the alternate finds nothing either. The calls still
    // succeed, with the canvas untouched and a bitmap width of 0. The setting belongs to the
    // library, not to the one font.
    Canvas canvas(20, 20);
    ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, 'D', &canvas.image));
    EXPECT_EQ(std::vector<uint8_t>(400, 0), canvas.pixels);
    CharInfo info{};
    ASSERT_EQ(0, qorHuxFontGetCharInfo(font, 'D', &info));
    EXPECT_EQ(0u, info.bitmapWidth);
    qorHuxFontClose(font);
}

TEST_F(FontLibraryTest, CompositesDrawTheirComponents) {
    Create();
    const fontwriter::Font written = SampleFont(3);
    const std::vector<uint8_t> bytes = fontwriter::Write(written);
    int32_t error = 0;
    Font* font = OpenMemory(bytes, &error);
    ASSERT_NE(nullptr, font);
    // Components land at (component left - composite left, composite top - component top).
    Canvas canvas(24, 24);
    ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, 'a', &canvas.image));
    // Sums are kept in 32 bits because the components overlap and add up: two full pixels give
    // 510, which the comparison below limits to 255.
    std::vector<uint32_t> expected(24 * 24, 0);
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'C'}}) {
        const fontwriter::Bitmap& b = GlyphOf(written, code).bitmap;
        // The composite has left 0 and top 14. 'A' therefore lands at (1, 2) and 'C' at (-2, 1),
        // which puts the first two columns of 'C' off the canvas.
        const int32_t dx = b.left - 0, dy = 14 - b.top;
        for (uint32_t y = 0; y < b.height; ++y)
            for (uint32_t x = 0; x < b.width; ++x) {
                const int32_t px = dx + static_cast<int32_t>(x), py = dy + static_cast<int32_t>(y);
                if (px >= 0 && py >= 0) expected[py * 24 + px] += b.pixels[y * b.width + x] * 17;
            }
    }
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(std::min<uint32_t>(expected[i], 255), canvas.pixels[i]) << i;
    uint16_t width = 0, height = 0;
    ASSERT_EQ(0, qorHuxFontGetCharImageRect(font, 'a', &width, &height));
    // The rectangle encloses the components, not the 14 by 14 bitmap of the composite. The right
    // edges are 11 for 'A' and 10 for 'C', the smallest left is -2, so the width is 13.
    EXPECT_EQ(1 + 10 - (-2), width);   // max(left + width) - min(left)
    // Measured downwards from the baseline, the lowest edge is 0, from 'A', and the highest is
    // -13, from 'C', so the height is 13.
    EXPECT_EQ(12 - 12 - (-13), height);  // max(height - top) - min(-top)
    qorHuxFontClose(font);
}

TEST_F(FontLibraryTest, OwnAndSharedShadows) {
    Create();
    const fontwriter::Font written = SampleFont(3);
    const std::vector<uint8_t> bytes = fontwriter::Write(written);
    int32_t error = 0;
    Font* font = OpenMemory(bytes, &error);
    ASSERT_NE(nullptr, font);
    const fontwriter::Glyph& a = GlyphOf(written, 'A');
    CharInfo shadowA{}, shadowB{};
    ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, 'A', &shadowA));
    ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, 'B', &shadowB));
    EXPECT_EQ(a.shadow.width, shadowA.bitmapWidth);
    EXPECT_EQ(a.shadow.top, shadowA.bitmapTop);
    // shadowFlags[0] = 1 lands at bit 5 and shadowFlags[2] = 5 in the low bits, which makes 37.
    EXPECT_EQ((1 << 5) | 5, shadowA.shadowFlags);
    // B shares A's shadow bitmap but keeps its own metrics.
    EXPECT_EQ(a.shadow.width, shadowB.bitmapWidth);
    EXPECT_EQ(a.shadow.height, shadowB.bitmapHeight);
    EXPECT_EQ(static_cast<uint32_t>(GlyphOf(written, 'B').metrics[0][0]), shadowB.width);
    Canvas drawnA(20, 20), drawnB(20, 20), drawnC(20, 20);
    ASSERT_EQ(0, qorHuxFontGetShadowGlyphImage(font, 'A', &drawnA.image));
    ASSERT_EQ(0, qorHuxFontGetShadowGlyphImage(font, 'B', &drawnB.image));
    ASSERT_EQ(0, qorHuxFontGetShadowGlyphImage(font, 'C', &drawnC.image));
    EXPECT_EQ(Expected(a.shadow, 20, 20), drawnA.pixels);
    EXPECT_EQ(drawnA.pixels, drawnB.pixels);
    EXPECT_EQ(Expected(GlyphOf(written, 'C').shadow, 20, 20), drawnC.pixels);
    uint16_t width = 0, height = 0;
    ASSERT_EQ(0, qorHuxFontGetShadowImageRect(font, 'C', &width, &height));
    // The rectangle is that of the shadow, 5 by 4, and not of the 12 by 12 glyph.
    EXPECT_EQ(5, width);
    EXPECT_EQ(4, height);
    qorHuxFontClose(font);

    // Version 1 has no shadows: all zeros.
    const std::vector<uint8_t> v1 = fontwriter::Write(SampleFont(1));
    font = OpenMemory(v1, &error);
    ASSERT_NE(nullptr, font);
    // shadowA still holds a bitmap width of 6 from the first font, so the zeros below show that
    // the call overwrites the structure even when there is no shadow.
    ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, 'A', &shadowA));
    EXPECT_EQ(0u, shadowA.bitmapWidth);
    EXPECT_EQ(0, shadowA.horizontalAdvance);
    qorHuxFontClose(font);
}

TEST_F(FontLibraryTest, StreamedGlyphsComeFromTheCacheTheSecondTime) {
    static GlyphCacheCallbacks callbacks{[](uint32_t size) { return std::malloc(size == 0 ? 1 : size); }, std::free,
                                         [](void* d, const void* s, uint32_t n) { std::memcpy(d, s, n); }};
    GlyphCache* cache = GlyphCache::Create(&callbacks, 71);
    ASSERT_NE(nullptr, cache);
    Create(cache->Hooks());
    int32_t error = 0;
    // Opened through the caller's callbacks, whose Read counts each call. Reads through the file
    // service would not show up in m_callbacks.reads.
    Font* font = qorHuxFontOpenFile(m_library, CallerPath("sample0.fnt").c_str(), 0, &error);
    ASSERT_NE(nullptr, font);
    const fontwriter::Font written = SampleFont(3);
    for (uint32_t code : {uint32_t{'A'}, 0x4E00u}) {
        SCOPED_TRACE(code);
        // The first pass has to read the file and fills the cache. The second must get both the
        // image and the information without a read, and the pixels are compared each time, so a
        // damaged cache entry would be noticed.
        for (int pass = 0; pass < 2; ++pass) {
            const int before = m_callbacks.reads;
            Canvas canvas(20, 20);
            ASSERT_EQ(0, qorHuxFontGetCharGlyphImage(font, code, &canvas.image));
            EXPECT_EQ(Expected(GlyphOf(written, code).bitmap, 20, 20), canvas.pixels);
            CharInfo info{};
            ASSERT_EQ(0, qorHuxFontGetCharInfo(font, code, &info));
            EXPECT_EQ(GlyphOf(written, code).bitmap.width, info.bitmapWidth);
            if (pass == 0) {
                EXPECT_GT(m_callbacks.reads, before);
            } else {
                EXPECT_EQ(before, m_callbacks.reads) << "drawn again without a file read";
            }
        }
    }
    // Another font that is not an installed one never receives these entries.
    const std::vector<uint8_t> other = fontwriter::Write(SampleFont(2));
    // This font also has an 'A'. If entries were told apart by character code alone, the lookup
    // below would be answered from the first font's entry and no read would follow.
    WriteFile(FontFolder() + "/other.fnt", other);
    Font* second = qorHuxFontOpenFile(m_library, CallerPath("other.fnt").c_str(), 0, &error);
    ASSERT_NE(nullptr, second);
    const int before = m_callbacks.reads;
    CharInfo info{};
    ASSERT_EQ(0, qorHuxFontGetCharInfo(second, 'A', &info));
    EXPECT_GT(m_callbacks.reads, before);
    qorHuxFontClose(second);
    qorHuxFontClose(font);
    // The library holds the cache's hooks, so it has to go before the cache. Clearing m_library
    // keeps TearDown from destroying it a second time.
    qorHuxFontDestroyLibrary(m_library);
    m_library = nullptr;
    GlyphCache::Destroy(cache);
}

// Every lookup hands the cache the slot made from the SHA-1 digest of its key, also when the
// slot was worked out before, for the shadow of the same character, and for another font opened
// into the slot of a closed one.
struct SlotRecorder {
    // Static because the hook is a plain function without access to the test's locals. The list
    // outlives a test, so a user has to clear it first.
    static inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> finds;
    static inline GlyphCacheHooks inner{};
    // Takes the place of the cache's own find: it notes the slot and a copy of the key, then
    // passes the call on with the real cache's user pointer, ignoring its own first argument.
    static void* Find(void*, uint32_t slot, const void* key, int* found) {
        const auto* bytes = static_cast<const uint8_t*>(key);
        finds.emplace_back(slot, std::vector<uint8_t>(bytes, bytes + kGlyphCacheKeySize));
        return inner.find(inner.user, slot, key, found);
    }
};

TEST_F(FontLibraryTest, CacheSlotsAreTheDigestsOfTheirKeys) {
    static GlyphCacheCallbacks callbacks{[](uint32_t size) { return std::malloc(size == 0 ? 1 : size); }, std::free,
                                         [](void* d, const void* s, uint32_t n) { std::memcpy(d, s, n); }};
    GlyphCache* cache = GlyphCache::Create(&callbacks, 71);
    ASSERT_NE(nullptr, cache);
    SlotRecorder::inner = *cache->Hooks();
    SlotRecorder::finds.clear();
    // Only find is replaced in the copy; the other hooks still reach the real cache, so lookups
    // hit and miss as usual. The copy must live until the library is destroyed below.
    GlyphCacheHooks hooks = SlotRecorder::inner;
    hooks.find = SlotRecorder::Find;
    Create(&hooks, 1);  // one font slot: the second font reuses the first one's
    WriteFile(FontFolder() + "/slots.fnt", fontwriter::Write(SampleFont(3)));
    int32_t error = 0;
    for (int open = 0; open < 2; ++open) {
        Font* font = qorHuxFontOpenFile(m_library, CallerPath("slots.fnt").c_str(), 0, &error);
        ASSERT_NE(nullptr, font);
        CharInfo info{};
        // The second pass repeats the keys of the first, which checks slots that the library may
        // have kept instead of working out again.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t code : {uint32_t{'A'}, uint32_t{'B'}}) {
                ASSERT_EQ(0, qorHuxFontGetCharInfo(font, code, &info));
                ASSERT_EQ(0, qorHuxFontGetShadowInfo(font, code, &info));
            }
        }
        qorHuxFontClose(font);
    }
    std::set<std::string> keys;
    for (const auto& [slot, key] : SlotRecorder::finds) {
        uint8_t digest[kSha1DigestSize];
        qorSha1Digest(key.data(), kGlyphCacheKeySize, digest);
        // The slot is made of digest bytes 0, 2, 4 and 6, highest first: a digest starting 01 xx
        // 23 xx 45 xx 67 gives 0x01234567.
        EXPECT_EQ((uint32_t{digest[0]} << 24) | (digest[2] << 16) | (digest[4] << 8) | digest[6], slot);
        keys.insert(std::string(key.begin(), key.end()));
    }
    // Two characters times glyph and shadow times two opens. The same file opened again thus gets
    // new keys, although it sits in the same font slot.
    EXPECT_EQ(8u, keys.size()) << "glyph and shadow keys of two characters in two opens";
    qorHuxFontDestroyLibrary(m_library);
    m_library = nullptr;
    GlyphCache::Destroy(cache);
}

TEST_F(FontLibraryTest, BrokenFilesAreRefused) {
    Create();
    int32_t error = 0;
    const std::vector<uint8_t> good = fontwriter::Write(SampleFont(3));
    // A font that does open is closed at once, so the counts at the end of the test must come back
    // to 0.
    auto open = [&](std::vector<uint8_t> bytes) {
        Font* font = OpenMemory(bytes, &error);
        if (font != nullptr) qorHuxFontClose(font);
        return font != nullptr;
    };
    // Overwrites width bytes of a good file, lowest byte first: patched(8, 4, 2) puts 04 00 at
    // offset 8, where the version stands.
    auto patched = [&](size_t at, uint32_t value, int width) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return bytes;
    };
    EXPECT_FALSE(open(patched(8, 4, 2)));
    EXPECT_EQ(kFontErrorVersion, error);
    EXPECT_FALSE(open(std::vector<uint8_t>(good.begin(), good.begin() + 11)));
    EXPECT_EQ(kFontErrorRead, error);
    // 420 bytes hold the whole 412-byte header of version 3 and just 8 bytes of what follows, so
    // the header is accepted and the tables fail.
    EXPECT_FALSE(open(std::vector<uint8_t>(good.begin(), good.begin() + 420)));
    EXPECT_EQ(kFontErrorRead, error) << "tables cut short";
    EXPECT_FALSE(open(patched(16, 0xFFFFFFFF, 4)));  // a map far larger than any font
    EXPECT_EQ(kFontErrorRead, error);
    EXPECT_TRUE(open(patched(28, 0xFFFFFFFF, 4))) << "a pointer wider than 32 bits reads as 0";
    EXPECT_EQ(nullptr, qorHuxFontOpenMemory(m_library, good.data(), 0, &error));
    EXPECT_EQ(kFontErrorArgument, error);
    // The refused files must not have kept font data or a handle.
    EXPECT_EQ(0, m_library->loadedFontData);
    EXPECT_EQ(0, m_library->openFonts);
}

// A glyph whose record does not hold together reads as missing; nothing is read outside it.
TEST_F(FontLibraryTest, BadGlyphsReadAsMissing) {
    Create();
    fontwriter::Font written = SampleFont(2);
    // Leaves the shared metric tables empty, so that an index into one of them is out of range, as
    // the third case needs.
    written.metricTables = false;
    const std::vector<uint8_t> good = fontwriter::Write(written);
    int32_t error = 0;
    Font* font = OpenMemory(good, &error);
    ASSERT_NE(nullptr, font);
    uint32_t offsetA = 0;
    // Find the record of 'A' through a fresh lookup of the header it starts with.
    const uint32_t glyphData = font->data->glyphDataOffset;
    qorHuxFontClose(font);
    offsetA = glyphData;  // 'A' is the first glyph written
    // The header bits in mask are cleared before those in set are added. The low 14 bits are the
    // record size, and the two 7-bit fields above them are the bitmap's width and height: the last
    // case asks for 127 by 127 pixels from a record made for 10 by 12.
    struct Case {
        const char* name;
        uint64_t set;   // bits to set in the 8-byte header
        uint64_t mask;  // bits to clear first
    } cases[] = {
        {"record size below the header", 3, 0x3FFF},
        {"record size past the file", 0x3FFF, 0x3FFF},
        {"dimension index past an empty table", uint64_t{1} << 44, 0},
        {"bitmap larger than the body", uint64_t{127} << 14 | uint64_t{127} << 21, uint64_t{0x3FFF} << 14},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        uint64_t header = 0;
        // The header is a 64-bit value stored lowest byte first, so it is put together from byte 7
        // down to byte 0 and written back in the same layout.
        for (int i = 7; i >= 0; --i) header = (header << 8) | bytes[offsetA + i];
        header = (header & ~c.mask) | c.set;
        for (int i = 0; i < 8; ++i) bytes[offsetA + i] = static_cast<uint8_t>(header >> (8 * i));
        // The file ends right after the glyph records, so no slack hides an over-read.
        font = OpenMemory(bytes, &error);
        ASSERT_NE(nullptr, font) << c.name;
        Canvas canvas(20, 20);
        // The font opens, since records are not checked until they are used. Drawing then succeeds
        // with a blank canvas, and the alternate character does not stand in.
        EXPECT_EQ(0, qorHuxFontGetCharGlyphImage(font, 'A', &canvas.image)) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(400, 0), canvas.pixels) << c.name;
        qorHuxFontClose(font);
    }
}

TEST_F(FontLibraryTest, FailingAllocationsWhileDrawing) {
    Create();
    int32_t error = 0;
    // Opened for streaming, so the glyph data is not already in memory when it is drawn.
    Font* font = qorHuxFontOpenIndex(m_library, 0, 0, &error);
    ASSERT_NE(nullptr, font);
    for (int fail = 0; fail < 3; ++fail) {
        // Counts down the allocations that may still succeed while one glyph is drawn. A result of
        // 0 is accepted because a budget may be large enough; any other error than lack of memory
        // is not.
        m_callbacks.failAfter = fail;
        Canvas canvas(20, 20);
        const int32_t result = qorHuxFontGetCharGlyphImage(font, 'A', &canvas.image);
        EXPECT_TRUE(result == 0 || result == kFontErrorNoMemory) << fail;
        // Lifts the limit again before the next round, so that it affects the draw call and
        // nothing after it.
        m_callbacks.failAfter = -1;
    }
    // After the failed attempts the same handle must still draw, and TearDown then checks that
    // none of them left a block behind.
    Canvas canvas(20, 20);
    EXPECT_EQ(0, qorHuxFontGetCharGlyphImage(font, 'A', &canvas.image));
    qorHuxFontClose(font);
}

}  // namespace
