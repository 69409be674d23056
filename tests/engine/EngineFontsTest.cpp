// The engine's fonts read a font file from one mapping of it, whatever faces of a collection,
// sizes and pages draw from it, and let go of it with the last of them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "EngineFonts.h"
#include "support/TestEnv.h"

namespace {

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// This process's mappings of the file.
int Mappings(const std::string& file) {
    std::istringstream maps(TestEnv::FileText("/proc/self/maps"));
    int mappings = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() > file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0) ++mappings;
    return mappings;
}

// Lays out and draws Japanese in the font.
void Draw(EngineFonts::Fonts& fonts, EngineFonts::Font* font) {
    fonts.Layout(*font, "\u65E5\u672C\u8A9E", [&fonts](const EngineFonts::Glyph& glyph) {
        fonts.Render(glyph);
        return true;
    });
}

}  // namespace

TEST(EngineFonts, AFontFileIsMappedOnceWhileItsFacesLast) {
    // Two faces of the collection (Japanese and Korean, its first and second), sixty sizes each,
    // and another page's.
    for (const char* family : {"Noto Sans CJK JP", "Noto Sans CJK KR"})
        if (EngineFonts::FilesFor(family, 400, false).front() != kCollection) GTEST_SKIP() << family << " is not installed";
    const int before = Mappings(kCollection);
    {
        EngineFonts::Fonts page, other;
        for (int size = 10; size < 70; ++size)
            for (const char* family : {"Noto Sans CJK JP", "Noto Sans CJK KR"}) Draw(page, page.Create(family, size, 400, false));
        Draw(other, other.Create("Noto Sans CJK JP", 20, 400, false));
        EXPECT_EQ(page.Renders(), 2u * 60 * 3);
        EXPECT_EQ(other.Renders(), 3u);
        EXPECT_EQ(Mappings(kCollection), before + 1);
    }
    EXPECT_EQ(Mappings(kCollection), before);
}
