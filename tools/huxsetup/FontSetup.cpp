#include "FontSetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "hux/Charset.h"
#include "SetupFiles.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "text/FontLibrary.h"
#include "tools/fontconv/FontConvert.h"
#include "tools/tables/CharsetTables.h"

namespace FontSetup {
namespace {

using hux::fontconv::Face;
using hux::fontconv::GlyphSet;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";
constexpr int64_t kMaxFontFile = int64_t{64} << 20;

enum Source { kSans, kSansBold, kSerif, kMono, kJapanese, kKorean, kSimplifiedChinese, kTraditionalChinese, kSourceCount };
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

// The fonts the shell gives the framework by system language, each from its language's face:
// the characters of GBK for simplified Chinese, of Big5 for traditional.
struct LanguageFont {
    const char* fileName;
    Source source;
};
const std::vector<LanguageFont>& LanguageFonts() {
    static const std::vector<LanguageFont> fonts = {
        {SetupFiles::kLanguageFonts[0].file, kTraditionalChinese},
        {SetupFiles::kLanguageFonts[1].file, kSimplifiedChinese},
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
    if (source == kKorean || source == kSimplifiedChinese || source == kTraditionalChinese) {
        if (source == kKorean)
            for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) codes->push_back(c);
        const int charset = source == kKorean ? kCharsetUhc : source == kSimplifiedChinese ? kCharsetGbk : kCharsetBig5;
        hux::tables::DoubleByteTables tables;
        if (!hux::tables::BuildDoubleByteTables(charset, &tables)) return false;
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
        case kSimplifiedChinese: return hux::fontconv::FindFace(kNotoCjk, " SC", face);
        case kTraditionalChinese: return hux::fontconv::FindFace(kNotoCjk, " TC", face);
        default: return false;
    }
}

// A new file renamed into place beneath the device's folder, as the registry is written.
bool WriteBytes(const std::string& devicePath, const std::vector<uint8_t>& bytes) {
    return FileService::Replace(devicePath.c_str(), bytes.data(), bytes.size()) == 0;
}

// Whether a converted font opens as the framework opens it and has a glyph for 'A'; the fallback
// font is read at each glyph's offset, so it must be whole. A file cut short by a crash or a full
// disk would show no text, so it is converted again.
bool FontOpens(const std::string& devicePath, bool fallback) {
    const int fd = FileService::Open(devicePath.c_str(), FileService::kOpenRead, 0);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes;
    const int64_t size = FileService::Seek(fd, 0, SEEK_END);
    if (fallback) {
        FileService::Close(fd);
        return size > 0 && static_cast<uint64_t>(size) == hux::fontconv::FallbackFontBytes();
    }
    if (size > 0 && size <= kMaxFontFile && FileService::Seek(fd, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (FileService::Read(fd, bytes.data(), static_cast<uint32_t>(size)) != size) bytes.clear();
    }
    FileService::Close(fd);
    if (bytes.empty()) return false;
    FontLibraryParam param{};
    param.slotCount = 1;
    param.alloc = [](void*, uint32_t n) { return std::malloc(n == 0 ? 1 : n); };
    param.free = [](void*, void* block) { std::free(block); };
    int32_t error = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
    if (library == nullptr) return false;
    Font* font = qorHuxFontOpenMemory(library, bytes.data(), static_cast<uint32_t>(bytes.size()), &error);
    bool opens = font != nullptr;
    if (opens) {
        CharInfo info{};
        opens = qorHuxFontGetCharInfo(font, 'A', &info) == 0 && qorHuxFontHasGlyph(font, 'A') != 0;
        qorHuxFontClose(font);
    }
    qorHuxFontDestroyLibrary(library);
    return opens;
}

// Kept when it opens; said when it is there but does not.
bool Usable(const std::string& devicePath, bool fallback) {
    if (FontOpens(devicePath, fallback)) return true;
    FileService::FileStatus status{};
    if (FileService::GetStatus(devicePath.c_str(), &status) == 0)
        std::printf("font: %s does not open; converting it again\n", devicePath.c_str());
    return false;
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

bool InstallFonts(std::string* message, int language) {
    const std::string folder = "flash0:/font";
    if (FileService::MakeFolders(folder.c_str()) != 0) {
        *message += "cannot make " + folder + "\n";
        return false;
    }
    bool ok = true;
    const std::string fallback = folder + "/" + SetupFiles::kFallbackFont;
    if (!Usable(fallback, true)) {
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
    // Each font kept when it opens, else made from its sources, each face rendered once.
    auto make = [&](const char* fileName, const std::vector<Source>& sources) {
        const std::string path = folder + "/" + fileName;
        if (Usable(path, false)) return;
        std::vector<const GlyphSet*> sets;
        for (Source source : sources) {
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
            *message += std::string("font ") + fileName + " could not be made\n";
            ok = false;
            return;
        }
        std::printf("font: %s converted\n", path.c_str());
    };
    for (const InstalledFont& font : Fonts()) make(font.fileName, font.sources);
    for (const LanguageFont& font : LanguageFonts()) {
        std::error_code error;
        const bool made = std::filesystem::exists(SetupFiles::FontFolder() / font.fileName, error);
        const char* wanted = SetupFiles::LanguageFontOf(language);
        if (made || (wanted != nullptr && std::strcmp(wanted, font.fileName) == 0)) make(font.fileName, {font.source});
    }
    if (!HasFontList() && !WriteFontList()) {
        *message += "the font list could not be written to the registry\n";
        ok = false;
    }
    return ok;
}

}  // namespace FontSetup
