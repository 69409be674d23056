#include "FontSetup.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "hux/Charset.h"
#include "SetupFiles.h"
#include "huxhost/HostControl.h"
#include "huxhost/Registry.h"
#include "tools/fontconv/FontConvert.h"
#include "tools/tables/CharsetTables.h"

namespace FontSetup {
namespace {

using hux::fontconv::Face;
using hux::fontconv::GlyphSet;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";

enum Source { kSans, kSansBold, kSerif, kMono, kJapanese, kKorean, kSourceCount };
enum Language : uint32_t { kLanguageJapanese = 1, kLanguageLatin = 2, kLanguageKorean = 3 };

// One installed font: its file, registry description and sources in priority order.
struct InstalledFont {
    const char* fileName;
    const char* fontName;
    uint32_t family;  // 1 sans, 2 serif, 3 mono
    uint32_t style;   // 1 regular, 2 bold
    uint32_t language;
    std::vector<Source> sources;
};

// Index 0 the Japanese font; the Korean ones with their Latin faces; index 5 the first Latin.
const std::vector<InstalledFont>& Fonts() {
    static const std::vector<InstalledFont> fonts = {
        {SetupFiles::kFonts[0], "Sans JP", 1, 1, kLanguageJapanese, {kJapanese, kSans}},
        {SetupFiles::kFonts[1], "Sans KR", 1, 1, kLanguageKorean, {kKorean, kSans}},
        {SetupFiles::kFonts[2], "Sans Bold KR", 1, 2, kLanguageKorean, {kSansBold, kKorean}},
        {SetupFiles::kFonts[3], "Serif KR", 2, 1, kLanguageKorean, {kSerif, kKorean}},
        {SetupFiles::kFonts[4], "Mono KR", 3, 1, kLanguageKorean, {kMono, kKorean}},
        {SetupFiles::kFonts[5], "Sans", 1, 1, kLanguageLatin, {kSans}},
        {SetupFiles::kFonts[6], "Sans Bold", 1, 2, kLanguageLatin, {kSansBold}},
        {SetupFiles::kFonts[7], "Serif", 2, 1, kLanguageLatin, {kSerif}},
        {SetupFiles::kFonts[8], "Mono", 3, 1, kLanguageLatin, {kMono}},
    };
    return fonts;
}

// Characters of the sets the console's fonts cover: Latin faces give all they have, the
// Japanese face the characters of Shift_JIS, the Korean face Hangul and those of UHC.
std::vector<uint32_t> AsciiAndLatin1() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x100; ++c) codes.push_back(c);
    return codes;
}

bool Characters(Source source, const Face& face, std::vector<uint32_t>* codes, std::string* message) {
    *codes = AsciiAndLatin1();
    if (source == kJapanese) {
        hux::tables::SjisTables tables;
        if (!hux::tables::BuildSjisTables(&tables)) return false;
        for (uint16_t c : tables.jisToUcs)
            if (c >= 0x100) codes->push_back(c);
        return true;
    }
    if (source == kKorean) {
        for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) codes->push_back(c);
        hux::tables::DoubleByteTables tables;
        if (!hux::tables::BuildDoubleByteTables(kCharsetUhc, &tables)) return false;
        for (size_t i = 0; i + 5 <= tables.fromUcs.size(); i += 5) {
            const uint32_t first = tables.fromUcs[i] | (tables.fromUcs[i + 1] << 8);
            for (uint32_t k = 0; k < tables.fromUcs[i + 4]; ++k) codes->push_back(first + k);
        }
        return true;
    }
    return hux::fontconv::FaceCharacters(face, codes, message);
}

bool FaceOf(Source source, Face* face) {
    switch (source) {
        case kSans: *face = {std::string(kDejaVu) + "DejaVuSans.ttf", 0}; return true;
        case kSansBold: *face = {std::string(kDejaVu) + "DejaVuSans-Bold.ttf", 0}; return true;
        case kSerif: *face = {std::string(kDejaVu) + "DejaVuSerif.ttf", 0}; return true;
        case kMono: *face = {std::string(kDejaVu) + "DejaVuSansMono.ttf", 0}; return true;
        case kJapanese: return hux::fontconv::FindFace(kNotoCjk, " JP", face);
        case kKorean: return hux::fontconv::FindFace(kNotoCjk, " KR", face);
        default: return false;
    }
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

bool HasFontList() {
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle registry = 0, category = 0;
    if (qorRegOpenRegistry(&param, 2, &registry) != 0) return false;
    bool found = false;
    if (qorRegOpenCategory(registry, "/DATA/FONT", 2, &category) == 0) {
        int32_t type = 0;
        uint32_t size = 0;
        found = qorRegGetKeyInfoByName(category, "num_fonts", &type, &size) == 0;
        qorRegCloseCategory(category);
    }
    qorRegCloseRegistry(registry);
    return found;
}

bool WriteFontList() {
    auto setInt = [](const std::string& category, const char* name, uint32_t value) {
        return HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, sizeof value) == 0;
    };
    auto setText = [](const std::string& category, const char* name, const std::string& value) {
        return HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_STR, value.c_str(),
                                           static_cast<uint32_t>(value.size() + 1)) == 0;
    };
    bool ok = setText("/DATA/FONT", "path_name", "flash0:/font") &&
              setInt("/DATA/FONT", "num_fonts", static_cast<uint32_t>(Fonts().size()));
    for (size_t i = 0; i < Fonts().size() && ok; ++i) {
        const InstalledFont& f = Fonts()[i];
        const std::string c = "/DATA/FONT/PROPERTY/INFO" + std::to_string(i);
        const uint32_t size = hux::fontconv::kPointSize << 6;
        const uint32_t resolution = hux::fontconv::kResolution << 6;
        ok = setInt(c, "h_size", size) && setInt(c, "v_size", size) && setInt(c, "h_resolution", resolution) &&
             setInt(c, "v_resolution", resolution) && setInt(c, "weight", (f.style == 2 ? 700u : 400u) << 6) &&
             setInt(c, "family_code", f.family) && setInt(c, "style", f.style) && setInt(c, "sub_style", 0) &&
             setInt(c, "language_code", f.language) && setInt(c, "region_code", 0) && setInt(c, "country_code", 0) &&
             setText(c, "font_name", f.fontName) && setText(c, "file_name", f.fileName) &&
             setInt(c, "extra_attributes", 0) && setInt(c, "expire_date", 0);
    }
    return ok;
}

}  // namespace

bool InstallFonts(std::string* message) {
    const std::string folder = HostControl::DeviceFolder("flash0:") + "/font";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool ok = true;
    const std::string fallback = folder + "/" + SetupFiles::kFallbackFont;
    if (!std::filesystem::exists(fallback)) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (hux::fontconv::BuildFallbackFont(Face{kUnifont, 0}, &bytes, &why) && WriteBytes(fallback, bytes)) {
            std::printf("font: %s converted\n", fallback.c_str());
        } else {
            *message += "fallback font: " + why + "\n";
            ok = false;
        }
    }
    std::map<Source, std::unique_ptr<GlyphSet>> rendered;
    for (const InstalledFont& font : Fonts()) {
        const std::string path = folder + "/" + font.fileName;
        if (std::filesystem::exists(path)) continue;
        std::vector<const GlyphSet*> sets;
        for (Source source : font.sources) {
            auto& set = rendered[source];
            if (set == nullptr) {
                Face face;
                std::vector<uint32_t> codes;
                std::string why;
                set = std::make_unique<GlyphSet>();
                if (!FaceOf(source, &face) || !Characters(source, face, &codes, &why) ||
                    !hux::fontconv::RenderFace(face, codes, set.get(), &why))
                    *message += "font source " + face.path + ": " + why + "\n";
            }
            if (!set->glyphs.empty()) sets.push_back(set.get());
        }
        if (sets.empty() || !WriteBytes(path, hux::fontconv::BuildFont(sets))) {
            *message += std::string("font ") + font.fileName + " could not be made\n";
            ok = false;
            continue;
        }
        std::printf("font: %s converted\n", path.c_str());
    }
    if (!HasFontList() && !WriteFontList()) {
        *message += "the font list could not be written to the registry\n";
        ok = false;
    }
    return ok;
}

}  // namespace FontSetup
