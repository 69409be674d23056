/*
 * Puts the registry and the host font folder into a known state and makes the sample fonts that
 * the tests decode. A global test environment does the first setup before any test runs and keeps
 * the resolution that the first library picked up. The sample data depends on nothing but the
 * arguments, so a test can build the same font again and compare it with what the library read
 * from a file.
 */
#include "text/FontFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "support/TestEnv.h"

namespace fonttest {
namespace {

// Differs from the 128 dpi of the installed fonts and of later libraries, so a test can tell which
// source a library used. The registry holds it shifted left by 6: 96 becomes 6144.
constexpr uint32_t kRegistryResolution = 96;

// The assertion returns from this helper only. A write that fails marks the test as failed, but
// the caller goes on to its next key.
void SetU32(const std::string& category, const std::string& name, uint32_t value) {
    ASSERT_EQ(0, HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, sizeof value));
}
void SetString(const std::string& category, const std::string& name, const std::string& value) {
    ASSERT_EQ(0, HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_STR, value.data(),
                                             static_cast<uint32_t>(value.size())));
}

// Written once by FontEnvironment::SetUp, before the first test, and read through
// FirstLibraryResolution.
float s_firstResolution = 0;

// Sets up the registry before anything in the program creates a font library: the font
// directory and resolution are read at the first creation only.
class FontEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        TestEnv::DataRoot();
        SetU32("/SYSPROFILE/RESOLUTION", "horizontal", kRegistryResolution << 6);
        SetU32("/SYSPROFILE/RESOLUTION", "vertical", kRegistryResolution << 6);
        InstallStandardFonts();
        // The parameter block points back at this local object, so the library has to be destroyed
        // before the function returns.
        Callbacks callbacks;
        const FontLibraryParam param = callbacks.Param();
        int32_t error = 0;
        FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
        ASSERT_NE(nullptr, library);
        s_firstResolution = library->hResolution;
        qorHuxFontDestroyLibrary(library);
    }
};
// The initializer runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership of the object and deletes it.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

}  // namespace

// Creates the folder on the way, so callers can write into it at once. An existing folder is left
// as it is.
std::string FontFolder() {
    const std::string folder = HostControl::DeviceFolder("flash0:") + "/font";
    std::filesystem::create_directories(folder);
    return folder;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A font's position in the list is its index in the library. Categories are numbered from INFO0;
// those of an earlier, longer list are not removed and merely lie past num_fonts.
void WriteRegistry(const std::vector<InstalledFont>& fonts) {
    SetString("/DATA/FONT", "path_name", "flash0:/font");
    SetU32("/DATA/FONT", "num_fonts", static_cast<uint32_t>(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        const InstalledFont& f = fonts[i];
        const std::string category = "/DATA/FONT/PROPERTY/INFO" + std::to_string(i);
        // Sizes and resolutions go in with 6 fraction bits: 16 pt is stored as 1024 and 128 dpi as
        // 8192. One value serves both directions.
        SetU32(category, "h_size", f.hSize);
        SetU32(category, "v_size", f.hSize);
        SetU32(category, "h_resolution", f.resolution);
        SetU32(category, "v_resolution", f.resolution);
        SetU32(category, "weight", 0);
        SetU32(category, "family_code", f.family);
        SetU32(category, "style", 1);
        SetU32(category, "sub_style", 0);
        SetU32(category, "language_code", f.language);
        SetU32(category, "region_code", 0);
        SetU32(category, "country_code", 0);
        SetString(category, "font_name", f.fontName);
        SetString(category, "file_name", f.fileName);
        SetU32(category, "extra_attributes", 0);
        SetU32(category, "expire_date", 0);
    }
}

void InstallStandardFonts() {
    const uint32_t pt = 64;
    const uint32_t dpi = 128 << 6;
    // "flash0:/font/" is 13 characters: a 51-character name makes a 64-character path.
    const std::string longName(51, 'x');
    // The order and the repeated sizes matter to the matching tests: four entries share 16 pt, and
    // languages 1 and 2 have two entries each. The last entry is listed but gets no file below.
    WriteRegistry({
        {"sample0.fnt", 16 * pt, dpi, 1, 1, "Sample Sans"},
        {"sample1.fnt", 12 * pt, dpi, 1, 1, "Sample Sans Small"},
        {"sample2.fnt", 16 * pt, dpi, 2, 2, "Sample Serif"},
        {"sample3.fnt", 16 * pt, dpi, 1, 2, "Sample Sans Two"},
        {"sample4.fnt", 20 * pt, dpi, 3, 3, "Sample Mono"},
        {longName, 16 * pt, dpi, 4, 9, "Too Long"},
    });
    const std::string folder = FontFolder();
    // Indexed by font number: sample1 is version 1, sample2 is version 2, and the other three are
    // version 3.
    const uint32_t versions[] = {3, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i)
        WriteFile(folder + "/sample" + std::to_string(i) + ".fnt", fontwriter::Write(SampleFont(versions[i])));
}

float FirstLibraryResolution() { return s_firstResolution; }

// Makes width * height pixels of 0 to 15, one per byte, that depend only on the size and the seed.
// The first 20 are five of noise, two of 0, seven of 15, one of 0 and five of noise. The generator
// relies on unsigned arithmetic wrapping round.
fontwriter::Bitmap PatternBitmap(uint32_t width, uint32_t height, uint32_t seed, uint32_t kind) {
    fontwriter::Bitmap b;
    b.width = width;
    b.height = height;
    b.kind = kind;
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        // Runs of equal values and stretches of noise, so both run kinds appear.
        const uint32_t noise = (state >> 16) & 15;
        b.pixels.push_back(static_cast<uint8_t>((i / 5) % 3 == 0 ? noise : ((i / 7) % 2) * 15));
    }
    return b;
}

// Version 1 has six plain glyphs. Version 2 adds shadows to A, B and C. Version 3 adds to that the
// composite 'a', the present ranges and an excluded code.
fontwriter::Font SampleFont(uint32_t version) {
    using fontwriter::Glyph;
    fontwriter::Font font;
    font.version = version;
    // Gives 100, 200, 300, then -300 rising to 300, so positive, negative and zero values all pass
    // through the file.
    for (int i = 0; i < 10; ++i) font.metrics[i] = (i + 1) * 100 - (i >= 3 ? 700 : 0);
    font.maxBitmapWidth = 16;
    font.maxBitmapHeight = 16;
    auto glyph = [&](uint32_t code, uint32_t w, uint32_t h, int32_t left, int32_t top, uint32_t kind) {
        Glyph g;
        g.code = code;
        g.bitmap = PatternBitmap(w, h, code, kind);
        g.bitmap.left = left;
        g.bitmap.top = top;
        g.metrics[0][0] = static_cast<int32_t>(w * 64);
        g.metrics[0][1] = static_cast<int32_t>(h * 64);
        g.metrics[1][0] = left * 64;
        // Half the width to the left, in 26.6: a glyph 10 pixels wide gets -320, which is -5
        // pixels.
        g.metrics[1][1] = -static_cast<int32_t>(w * 32);
        g.metrics[2][0] = top * 64;
        g.metrics[2][1] = 64;
        g.metrics[3][0] = 12 * 64;  // shared: goes into the advance table
        g.metrics[3][1] = 16 * 64;
        return g;
    };
    Glyph a = glyph('A', 10, 12, 1, 12, fontwriter::kRows);
    Glyph b = glyph('B', 9, 11, 0, 11, fontwriter::kColumns);
    // The negative left makes this glyph start outside the canvas when the composite draws it, so
    // clipping gets exercised.
    Glyph c = glyph('C', 12, 12, -2, 13, fontwriter::kRows);
    c.metrics[3][0] = 13 * 64 + 5;  // its own advance
    Glyph underscore = glyph('_', 8, 2, 0, 0, fontwriter::kRows);
    Glyph ideograph = glyph(0x4E00, 15, 14, 0, 13, fontwriter::kColumns);
    if (version >= 2) {
        a.ownShadow = true;
        a.shadow = PatternBitmap(6, 7, 99);
        a.shadow.left = -1;
        a.shadow.top = 13;
        a.shadowFlags[0] = 1;
        a.shadowFlags[2] = 5;
        b.sharesShadowOf = 'A';
        c.ownShadow = true;
        c.shadow = PatternBitmap(5, 4, 98, fontwriter::kColumns);
    }
    Glyph e = glyph('E', 4, 4, 0, 4, fontwriter::kRows);
    // 'A' has to stay first: BadGlyphsReadAsMissing takes the start of the glyph data for its
    // record.
    font.glyphs = {a, b, c, e, underscore, ideograph};
    if (version == 3) {
        Glyph composite = glyph('a', 14, 14, 0, 14, fontwriter::kRows);
        composite.components = {'A', 'C'};
        font.componentCount = 2;
        font.glyphs.push_back(composite);
        // Each pair is a first code and a count: 0x20 to 0x7F, then 0x4E00 and 0x4E01. Codes such
        // as 'D' and 0x4E01 lie inside a range without having a glyph.
        font.presentRanges = {{0x20, 0x60}, {0x4E00, 2}};
        font.excludedRanges = {{'E', 1}};  // drawn as the alternate
    }
    return font;
}

}  // namespace fonttest
