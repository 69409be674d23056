// The font manager: which slot draws a character, sizes and scales of font sets, sharing of
// open fonts among sets, image-backed slots, preloading, error bits and the end of the manager
// while sets still hold fonts.
#include <gtest/gtest.h>

#include <thread>

#include "huxhost/shell/TzoBridge.h"
#include "text/FontFixture.h"
#include "text/FontMgr.h"

using namespace fonttest;

namespace {

constexpr uint32_t kHeapSize = 1 << 20;
constexpr uint32_t kCjk = 0x4E00;
constexpr uint32_t kRareIdeograph = 0x9FFF;  // not in the fallback font's table

// A font of the given nominal size with a few Latin letters and, if asked, U+4E00.
std::vector<uint8_t> MgrFont(uint32_t points, bool ideograph, uint32_t shadowExtent = 64,
                             int32_t metric2 = 300, uint16_t maxHeight = 16) {
    fontwriter::Font font;
    font.version = 2;
    font.hSize = font.vSize = points << 6;
    for (int i = 0; i < 10; ++i) font.metrics[i] = 64 * (i + 1);
    font.metrics[2] = metric2;
    font.maxBitmapWidth = 16;
    font.maxBitmapHeight = maxHeight;
    font.shadowXExtent = shadowExtent;
    font.shadowYExtent = shadowExtent + 10;
    std::vector<uint32_t> codes = {'A', 'B', 0xE9};
    if (ideograph) codes.push_back(kCjk);
    for (uint32_t code : codes) {
        fontwriter::Glyph g;
        g.code = code;
        if (code == 'A') {  // a font without shadows has the default extents
            g.ownShadow = true;
            g.shadow = PatternBitmap(4, 4, 7);
        }
        g.bitmap = PatternBitmap(8, 10, code);
        g.bitmap.top = 10;
        g.metrics[0][0] = 8 * 64;
        g.metrics[0][1] = 10 * 64;
        g.metrics[2][0] = 10 * 64;
        g.metrics[3][0] = 9 * 64;
        g.metrics[3][1] = 12 * 64;
        font.glyphs.push_back(g);
    }
    return fontwriter::Write(font);
}

std::vector<uint8_t> FallbackFile() {
    std::vector<uint8_t> bytes(28421 * 36, 0);
    for (size_t i = 0; i < bytes.size(); i += 36) bytes[i] = 0xF0;
    return bytes;
}

class FontMgrTest : public ::testing::Test {
protected:
    // The registry is written once for the suite: each key is written through to disk.
    static void SetUpTestSuite() {
        // Installed fonts: 0 (slot 1) 16 pt; 1 and 5 language 2 (slot 0) at 12 and 13 pt;
        // 2 language 3 (slots 3 and 4) 12 pt; 3 language 2 at 20 pt in family 2; 4 is missing.
        const uint32_t dpi = 128 << 6;
        WriteRegistry({
            {"mgr0.fnt", 16 << 6, dpi, 1, 1, "Slot One"},
            {"mgr1.fnt", 12 << 6, dpi, 1, 2, "Latin"},
            {"mgr2.fnt", 12 << 6, dpi, 1, 3, "Hangul"},
            {"mgr3.fnt", 20 << 6, dpi, 2, 2, "Latin Large"},
            {"missing.fnt", 12 << 6, dpi, 3, 2, "Missing"},
            {"mgr5.fnt", 13 << 6, dpi, 1, 2, "Default"},
        });
        const std::string folder = FontFolder();
        WriteFile(folder + "/mgr0.fnt", MgrFont(16, true));
        WriteFile(folder + "/mgr1.fnt", MgrFont(12, false, 64 + 40, 500, 20));
        WriteFile(folder + "/mgr2.fnt", MgrFont(12, false, 32));
        WriteFile(folder + "/mgr3.fnt", MgrFont(20, false));
        WriteFile(folder + "/mgr5.fnt", MgrFont(13, false));
    }
    static void TearDownTestSuite() { InstallStandardFonts(); }
    void SetUp() override {
        WriteFile(FontFolder() + "/gb3s1518.bwfon", FallbackFile());
        Start(0);
    }
    void TearDown() override {
        for (int i = 0; i < kFontSlots; ++i) qorHuxFontMgrSetFontImage(i, nullptr, 0);
        qorHuxFontMgrTerm();
        EXPECT_EQ(0, FontMgrTesting::CachedFontCount());
        TzoBridgeControl::Reset();
        qorHuxFontMgrSetLanguage(0);
    }
    void Start(int shellFlag) {
        qorHuxFontMgrTerm();
        TzoBridgeControl::SetFontSlotFlag(shellFlag);
        ASSERT_EQ(1, qorHuxFontMgrInit(kHeapSize));
    }
};

TEST_F(FontMgrTest, SlotOfCodePoints) {
    struct Case {
        int flag;
        uint32_t language;
        uint32_t code;
        int slot;
    } cases[] = {
        {0, 0, 0x00E9, 0}, {0, 0, 0x0416, 0}, {0, 0, 0x3131, 3}, {0, 0, 0x3101, 1},  {0, 0, 0x3205, 3},
        {0, 0, 0x3240, 1}, {0, 0, 0x3265, 3}, {0, 0, 0xFFA1, 3}, {0, 0, 0xFFE6, 3},  {0, 0, 0xFF21, 1},
        {0, 0, 0xAC00, 3}, {0, 0, 0xD7AF, 3}, {0, 0, 0xD7B0, 1}, {0, 0, 0x4E00, 1},  {0, 9, 0x4E00, 2},
        {0, 9, 0xF900, 2}, {0, 10, 0x4E00, 1}, {0, 0, 0x277F, 1}, {0, 0, 0x3016, 1}, {1, 0, 0x3016, 4},
        {1, 11, 0x3016, 1}, {1, 9, 0x7B7F, 1}, {1, 0, 0x277F, 4}, {1, 0, 0x2158, 4}, {1, 0, 0xE0C9, 4},
        {1, 0, 0xE578, 1}, {1, 0, 0x00FF, 0}, {0, 0, 0x10041, 0},  // code points are taken as 16-bit
    };
    int flag = -1;
    for (const Case& c : cases) {
        if (c.flag != flag) Start(flag = c.flag);
        qorHuxFontMgrSetLanguage(c.language);
        EXPECT_EQ(c.slot, qorHuxFontMgrSlotOf(c.code)) << std::hex << c.code << " flag " << c.flag << " language "
                                                       << std::dec << c.language;
        EXPECT_EQ(c.slot == 0 ? 1 : 0, qorHuxFontMgrIsSlot0Char(c.code));
    }
}

TEST_F(FontMgrTest, IdeographsMoveToSlot2ByLanguageAndGlyphPresence) {
    const std::vector<uint8_t> with = MgrFont(16, true), without = MgrFont(16, false);
    struct Case {
        uint32_t language;
        bool slot1Has;
        uint32_t code;
        int slot;
    } cases[] = {
        {0, true, kCjk, 1},              // slot 1 has it
        {0, false, kCjk, 2},             // only slot 2 has it
        {0, false, kRareIdeograph, 1},   // neither: stays
        {10, true, kCjk, 2},             // slot 2 has it too
        {10, false, kRareIdeograph, 2},  // neither has it
        {11, false, kRareIdeograph, 2},
        {9, true, kCjk, 2},              // by the code table
        {10, true, 'A', 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t>& image = c.slot1Has ? with : without;
        qorHuxFontMgrSetFontImage(1, image.data(), static_cast<uint32_t>(image.size()));
        qorHuxFontMgrSetLanguage(c.language);
        FontSet set;
        set.Init();
        ASSERT_NE(nullptr, set.GetFont(2));
        EXPECT_EQ(c.slot, set.SlotFor(c.code)) << "language " << c.language << " has " << c.slot1Has;
        set.ReleaseAll();
    }

    // Without a font in slot 2 the code table decides alone.
    qorHuxFontMgrSetFontImage(1, without.data(), static_cast<uint32_t>(without.size()));
    std::remove((FontFolder() + "/gb3s1518.bwfon").c_str());
    qorHuxFontMgrSetLanguage(10);
    FontSet set;
    set.Init();
    EXPECT_EQ(nullptr, set.GetFont(2));
    EXPECT_EQ(1, set.SlotFor(kCjk));
    EXPECT_EQ(kFontMgrErrorOpen, qorHuxFontError & kFontMgrErrorOpen);
    set.ReleaseAll();
}

// Slot 2's image is the bitmap font, or a font of the glyph format that a shell gives for a
// language whose characters slot 2 draws: each opens as what it is and draws its own glyphs.
TEST_F(FontMgrTest, ASlot2ImageOpensAsTheBitmapFontOrAsAGlyphFont) {
    const std::vector<uint8_t> bitmap = FallbackFile(), glyphs = MgrFont(16, true);
    qorHuxFontMgrSetLanguage(10);
    struct Case {
        const std::vector<uint8_t>* image;
        bool fallback;
        uint32_t height;  // of U+4E00's bitmap
    };
    for (const Case& c : {Case{&bitmap, true, 19}, Case{&glyphs, false, 10}}) {
        SCOPED_TRACE(c.fallback);
        qorHuxFontMgrSetFontImage(2, c.image->data(), static_cast<uint32_t>(c.image->size()));
        FontSet set;
        set.Init();
        ASSERT_NE(nullptr, set.GetFont(2));
        EXPECT_EQ(kFontIdImageBase + 2, set.slots[2]->id);
        EXPECT_EQ(c.fallback, set.GetFont(2)->data->fallback != 0);
        EXPECT_EQ(2, set.SlotFor(kCjk));
        CharInfo info;
        ASSERT_EQ(1, set.GetGlyphInfo(kGlyphKindGlyph, kCjk, &info));
        EXPECT_EQ(c.height, info.bitmapHeight);
        set.ReleaseAll();
    }
}

TEST_F(FontMgrTest, SizesScalesAndMaxima) {
    std::remove((FontFolder() + "/gb3s1518.bwfon").c_str());  // its fixed metrics would hide the others'
    FontSet set;
    set.Init();
    EXPECT_EQ(14.0f, set.size);
    EXPECT_EQ(14.0f / 16.0f, set.scale);
    // Slot 1 is installed font 0, slot 2 the fallback font, slot 0 the nearest language-2 font.
    EXPECT_EQ(0u, set.slots[1]->id);
    EXPECT_EQ(kFontIdFallback, set.slots[2]->id);
    EXPECT_EQ(nullptr, set.GetFont(2));
    EXPECT_EQ(5u, set.slots[0]->id);  // 13 pt is nearer 14 than 12
    EXPECT_EQ(2u, set.slots[3]->id);
    EXPECT_EQ(nullptr, set.slots[4]);  // the shell flag is off
    EXPECT_EQ(nullptr, set.GetFont(5));

    set.SetSize(0);  // the largest nominal size of the slots' fonts: 16
    EXPECT_EQ(16.0f, set.size);
    EXPECT_EQ(1.0f, set.scale);
    set.SetSize(8);
    EXPECT_EQ(0.5f, set.scale);
    set.SetStyle({2 | (1u << 16), 7, 20});  // family 2 finds the 20-point Latin font
    EXPECT_EQ(3u, set.slots[0]->id);
    EXPECT_EQ(1.0f, set.scale);
    EXPECT_EQ(2, set.family);
    EXPECT_EQ(1, set.style);

    // Maxima: metric 2 and bitmap height of font 1; shadow overhangs (104 - 64) / 2 and 50 / 2,
    // while font 2's x extent of 32 counts as no overhang rather than wrapping.
    set.SetStyle({1, 0, 12});
    EXPECT_EQ(1u, set.slots[0]->id);
    EXPECT_EQ(500, set.largestMetric2);
    EXPECT_EQ(20u, set.largestBitmapHeight);
    EXPECT_EQ(20u, set.shadowOverhangX);
    EXPECT_EQ(25u, set.shadowOverhangY);
    EXPECT_FLOAT_EQ(12.0f * FontMgrTesting::Library()->hResolution / 72, set.GetPixelSize());
    set.ReleaseAll();
}

TEST_F(FontMgrTest, SetsShareFontsUntilTheLastReleases) {
    // The default font (installed font 5) is open from the start.
    EXPECT_EQ(1, FontMgrTesting::CachedFontCount());
    FontSet a, b;
    a.Init();
    b.Init();
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_NE(nullptr, a.slots[slot]);
        EXPECT_EQ(a.slots[slot], b.slots[slot]) << slot;
    }
    EXPECT_EQ(3u, a.slots[0]->references);  // a, b and the default holder
    EXPECT_EQ(2u, a.slots[1]->references);
    EXPECT_EQ(4, FontMgrTesting::CachedFontCount());
    a.ReleaseAll();
    Canvas canvas(16, 16);
    EXPECT_EQ(1, b.DrawGlyph(kGlyphKindGlyph, 'A', &canvas.image));
    EXPECT_EQ(1u, b.slots[1]->references);
    b.ReleaseAll();
    EXPECT_EQ(1, FontMgrTesting::CachedFontCount());
}

TEST_F(FontMgrTest, ImagesPreloadAndErrors) {
    const std::vector<uint8_t> image = MgrFont(18, false);
    qorHuxFontMgrSetFontImage(3, image.data(), static_cast<uint32_t>(image.size()));
    qorHuxFontMgrSetFontImage(7, image.data(), 1);  // ignored
    FontSet set;
    set.Init();
    EXPECT_EQ(kFontIdImageBase + 3, set.slots[3]->id);
    set.SetStyle({2, 0, 30});
    EXPECT_EQ(kFontIdImageBase + 3, set.slots[3]->id);
    ASSERT_NE(nullptr, set.GetFont(3));
    EXPECT_EQ(uint32_t{kFontSourceMemory}, set.GetFont(3)->data->sourceKind);

    // The default font streams without using the budget; the first other slot-0 font (font 3)
    // is read whole, and with the budget spent the next one (font 1) streams.
    EXPECT_EQ(0u, FontMgrTesting::PreloadBudget());
    EXPECT_EQ(3u, set.slots[0]->id);
    EXPECT_EQ(uint32_t{kFontSourceInstalledWhole}, set.GetFont(0)->data->sourceKind);
    FontSet other;
    other.Init();
    EXPECT_EQ(5u, other.slots[0]->id);
    EXPECT_EQ(uint32_t{kFontSourceInstalledStream}, other.GetFont(0)->data->sourceKind);
    set.SetStyle({1, 0, 12});
    EXPECT_EQ(1u, set.slots[0]->id);
    EXPECT_EQ(uint32_t{kFontSourceInstalledStream}, set.GetFont(0)->data->sourceKind);

    // A missing installed font leaves an empty record and sets bit 2.
    EXPECT_EQ(0u, qorHuxFontError);
    set.SetStyle({3, 0, 12});
    ASSERT_NE(nullptr, set.slots[0]);
    EXPECT_EQ(4u, set.slots[0]->id);
    EXPECT_EQ(nullptr, set.GetFont(0));
    EXPECT_EQ(kFontMgrErrorOpen, qorHuxFontError);
    CharInfo info;
    EXPECT_EQ(0, set.GetGlyphInfo(kGlyphKindGlyph, 'A', &info));
    set.ReleaseAll();
    other.ReleaseAll();

    EXPECT_EQ(6u, qorHuxFontMgrGetFontCount());
    int32_t h = 1, v = 1;
    EXPECT_EQ(1, qorHuxFontMgrGetGlyphScale(nullptr, kGlyphKindShadow, &h, &v));
    EXPECT_EQ(32, h);
    EXPECT_EQ(32, v);
    EXPECT_EQ(1, qorHuxFontMgrGetGlyphScale(nullptr, 7, &h, &v));
    EXPECT_EQ(32, h);
    qorHuxFontMgrTerm();
    EXPECT_EQ(0u, qorHuxFontMgrGetFontCount());
    EXPECT_EQ(0.0f, qorHuxFontMgrPointToPixelV(10));
}

TEST_F(FontMgrTest, GlyphInfoExtentAndDrawing) {
    FontSet set;
    set.Init();
    CharInfo info;
    ASSERT_EQ(1, set.GetGlyphInfo(kGlyphKindGlyph, 'A', &info));
    EXPECT_EQ(8u, info.bitmapWidth);
    int16_t left = -1, right = -1;
    int32_t advance = -1;
    ASSERT_EQ(1, set.GetGlyphExtent(kGlyphKindGlyph, 'A', &left, &right, &advance));
    EXPECT_EQ(0, left);
    EXPECT_EQ(9 * 64, right);  // the advance is wider than the bitmap
    EXPECT_EQ(9 * 64, advance);
    EXPECT_EQ(1, set.GetGlyphExtent(kGlyphKindShadow, 'A', nullptr, nullptr, nullptr));
    for (uint32_t control : {0u, 10u, 31u}) {
        Canvas canvas(16, 16);
        EXPECT_EQ(0, set.GetGlyphInfo(kGlyphKindGlyph, control, &info));
        EXPECT_EQ(0, set.DrawGlyph(kGlyphKindGlyph, control, &canvas.image));
    }
    Canvas canvas(16, 16);
    EXPECT_EQ(0, set.DrawGlyph(2, 'A', &canvas.image));
    EXPECT_EQ(0, set.GetGlyphInfo(-1, 'A', &info));
    set.ReleaseAll();
}

TEST_F(FontMgrTest, SetsOnTwoThreadsDrawTheSameGlyphsAsOne) {
    // Both sets share one font handle and the glyph cache; each draw must see its own glyph.
    const uint32_t codes[] = {'A', 'B', 0xE9, kCjk};
    auto drawAll = [&](FontSet& set, std::vector<std::vector<uint8_t>>* out) {
        for (int round = 0; round < 50; ++round) {
            for (size_t i = 0; i < std::size(codes); ++i) {
                Canvas canvas(16, 20);
                set.DrawGlyph(kGlyphKindGlyph, codes[i], &canvas.image);
                if (round == 0) {
                    out->push_back(canvas.pixels);
                } else if (i < out->size() && canvas.pixels != (*out)[i]) {
                    out->clear();
                }
            }
        }
    };
    FontSet a, b;
    a.Init();
    b.Init();
    std::vector<std::vector<uint8_t>> alone, first, second;
    drawAll(a, &alone);
    std::thread t1([&] { drawAll(a, &first); });
    std::thread t2([&] { drawAll(b, &second); });
    t1.join();
    t2.join();
    EXPECT_EQ(alone, first);
    EXPECT_EQ(alone, second);
    a.ReleaseAll();
    b.ReleaseAll();
}

TEST_F(FontMgrTest, EndingTheManagerLeavesSetsSafe) {
    FontSet set;
    set.Init();
    ASSERT_NE(nullptr, set.GetFont(1));
    qorHuxFontMgrTerm();
    EXPECT_EQ(nullptr, set.GetFont(1));
    Canvas canvas(16, 16);
    EXPECT_EQ(0, set.DrawGlyph(kGlyphKindGlyph, 'A', &canvas.image));
    EXPECT_EQ(0, FontMgrTesting::CachedFontCount());

    // A new start opens the set's fonts afresh at its next reopening.
    ASSERT_EQ(1, qorHuxFontMgrInit(kHeapSize));
    set.SetSize(14);
    ASSERT_NE(nullptr, set.GetFont(1));
    EXPECT_EQ(1, set.DrawGlyph(kGlyphKindGlyph, 'A', &canvas.image));
    set.ReleaseAll();
}

TEST_F(FontMgrTest, ShellFlagOpensSlot4) {
    Start(1);
    FontSet set;
    set.Init();
    ASSERT_NE(nullptr, set.slots[4]);
    EXPECT_EQ(2u, set.slots[4]->id);
    EXPECT_EQ(set.slots[3], set.slots[4]);
    set.ReleaseAll();
}

}  // namespace
