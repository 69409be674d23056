#include "FontSetup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>

#include "hux/Charset.h"
#include "DataFolder.h"
#include "FontList.h"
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
constexpr uint32_t kFallbackGlyphBytes = 36;  // 16 x 18 pixels, one bit each

enum Source { kSans, kSansBold, kSerif, kMono, kJapanese, kKorean, kSimplifiedChinese, kTraditionalChinese, kSourceCount };

static_assert(FontList::kPointSize == hux::fontconv::kPointSize && FontList::kResolution == hux::fontconv::kResolution);

// The faces each font of the list (FontList::kEntries) is made of, in priority order.
const std::vector<Source>& SourcesOf(size_t font) {
    static const std::vector<Source> sources[] = {
        {kJapanese, kSans}, {kKorean, kSans}, {kSansBold, kKorean}, {kSerif, kKorean}, {kMono, kKorean},
        {kSans},            {kSansBold},      {kSerif},             {kMono},
    };
    static_assert(std::size(sources) == std::size(SetupFiles::kFonts));
    return sources[font];
}

// The Debian package a face comes from, for the advice when it cannot be read.
const char* PackageOf(Source source) {
    return source == kJapanese || source == kKorean || source == kSimplifiedChinese || source == kTraditionalChinese
               ? "fonts-noto-cjk"
               : "fonts-dejavu-core";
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
        case kJapanese: face->path = kNotoCjk; return hux::fontconv::FindFace(kNotoCjk, " JP", face);
        case kKorean: face->path = kNotoCjk; return hux::fontconv::FindFace(kNotoCjk, " KR", face);
        case kSimplifiedChinese: face->path = kNotoCjk; return hux::fontconv::FindFace(kNotoCjk, " SC", face);
        case kTraditionalChinese: face->path = kNotoCjk; return hux::fontconv::FindFace(kNotoCjk, " TC", face);
        default: return false;
    }
}

// A new file renamed into place beneath the device's folder, as the registry is written; false
// with the cause ("cannot write flash0:/font/x: No space left on device").
bool WriteBytes(const std::string& devicePath, const std::vector<uint8_t>& bytes, std::string* why) {
    if (FileService::Replace(devicePath.c_str(), bytes.data(), bytes.size()) == 0) return true;
    const int error = HostControl::LastFileError();
    *why = "cannot write " + devicePath + ": " + (error != 0 ? std::strerror(error) : "the write failed") +
           DataFolder::WriteAdvice(error, SetupFiles::FontFolder().string());
    return false;
}

// Why a face cannot be read, with the package that installs it.
std::string FaceProblem(Source source, const Face& face, const std::string& why) {
    std::error_code error;
    const bool there = std::filesystem::is_regular_file(face.path, error);
    return (there ? why.empty() ? "cannot read " + face.path : why
                  : face.path + " is not installed") +
           " (package " + PackageOf(source) + ")";
}

// The bytes of a font file, empty when it cannot be read whole.
std::vector<uint8_t> FontBytes(const std::string& devicePath) {
    std::vector<uint8_t> bytes;
    const int fd = FileService::Open(devicePath.c_str(), FileService::kOpenRead, 0);
    if (fd < 0) return bytes;
    const int64_t size = FileService::Seek(fd, 0, SEEK_END);
    if (size > 0 && size <= kMaxFontFile && FileService::Seek(fd, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (FileService::Read(fd, bytes.data(), static_cast<uint32_t>(size)) != size) bytes.clear();
    }
    FileService::Close(fd);
    return bytes;
}

// Whether the fallback font holds glyphs: it is read at each glyph's offset, so it must be whole,
// and common characters of each script it serves must have ink (zeros of its size draw nothing).
// For when Unifont, which it is made from, is not there to compare with.
bool FallbackHoldsGlyphs(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() != hux::fontconv::FallbackFontBytes()) return false;
    uint32_t offset = 0, second = 0;
    const bool activate = qorHuxFontFallbackLookup(0x4E00, &offset, &second) == -2;
    if (activate) qorHuxFontFallbackActivate(kFallbackGlyphBytes);
    bool inked = true;
    for (uint32_t c : {0x4E00u, 0x3042u, 0xFF21u, 0x0416u}) {
        bool any = false;
        if (qorHuxFontFallbackLookup(c, &offset, &second) == 0 && size_t{offset} + kFallbackGlyphBytes <= bytes.size())
            for (uint32_t i = 0; i < kFallbackGlyphBytes; ++i) any = any || bytes[offset + i] != 0;
        inked = inked && any;
    }
    if (activate) qorHuxFontFallbackDeactivate();
    return inked;
}

// Whether a converted font opens as the framework opens it and has a glyph for 'A'. A file cut
// short by a crash or a full disk would show no text, so it is converted again.
bool FontOpens(const std::string& devicePath) {
    const std::vector<uint8_t> bytes = FontBytes(devicePath);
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

// Kept when its bytes are those recorded when it was made or last checked; without a record, when
// it holds a font of its kind: a converted font that opens, the fallback font with the bytes it is
// made with (`made`, when they can be made), never judged by its size alone. Said when it is there
// but is not kept.
bool Usable(const std::string& name, const std::string& devicePath, const std::vector<uint8_t>* made, bool fallback,
            const std::map<std::string, SetupFiles::Record>& recorded) {
    const auto record = recorded.find(name);
    // Said only when something is there; one that cannot be read as a file (no access, a FIFO) is
    // said as such, not as other bytes.
    auto notKept = [&](const char* why) {
        FileService::FileStatus status{};
        if (FileService::GetStatus(devicePath.c_str(), &status) != 0) return;
        std::string problem;
        const int fd = HostFile::OpenRegular((SetupFiles::FontFolder() / name).string(), &problem);
        if (fd >= 0) {
            ::close(fd);
            std::printf("font: %s %s; converting it again\n", devicePath.c_str(), why);
        } else {
            std::printf("font: %s cannot be used as it is: %s; converting it again\n", devicePath.c_str(), problem.c_str());
        }
    };
    if (record != recorded.end()) {
        if (SetupFiles::Sum(SetupFiles::FontFolder() / name) == record->second.sum) return true;
        notKept("is not the font made (its bytes changed)");
        return false;
    }
    if (fallback) {
        const std::vector<uint8_t> bytes = FontBytes(devicePath);
        if (made != nullptr ? bytes == *made : FallbackHoldsGlyphs(bytes)) return true;
        notKept("is not the font made (its bytes differ)");
        return false;
    }
    if (FontOpens(devicePath)) return true;
    notKept("does not open");
    return false;
}

}  // namespace

bool InstallFonts(std::string* message, int language, std::string* languageMessage) {
    const std::string folder = "flash0:/font";
    if (FileService::MakeFolders(folder.c_str()) != 0) {
        const int error = HostControl::LastFileError();
        *message += "cannot make " + folder + ": " + (error != 0 ? std::strerror(error) : "it failed") +
                    DataFolder::WriteAdvice(error, SetupFiles::FontFolder().parent_path().string()) + "\n";
        return false;
    }
    const std::map<std::string, SetupFiles::Record> recorded = SetupFiles::RecordedList();
    bool ok = true;
    const std::string fallback = folder + "/" + SetupFiles::kFallbackFont;
    // Without a record the fallback font is compared with what it is made from: it has no header
    // to open it by, and zeros or junk of its size would pass for it.
    std::vector<uint8_t> bytes;
    std::string why;
    bool built = false;
    if (recorded.count(SetupFiles::kFallbackFont) == 0)
        built = hux::fontconv::BuildFallbackFont(Face{kUnifont, 0}, &bytes, &why);
    if (!Usable(SetupFiles::kFallbackFont, fallback, built ? &bytes : nullptr, true, recorded)) {
        if (!built && !hux::fontconv::BuildFallbackFont(Face{kUnifont, 0}, &bytes, &why)) {
            std::error_code error;
            why = std::filesystem::is_regular_file(kUnifont, error)
                      ? why + " (package fonts-unifont)"
                      : std::string(kUnifont) + " is not installed (package fonts-unifont)";
        }
        if (why.empty() && WriteBytes(fallback, bytes, &why)) {
            std::printf("font: %s converted\n", fallback.c_str());
        } else {
            *message += "fallback font: " + why + "\n";
            ok = false;
        }
    }
    std::map<Source, std::unique_ptr<GlyphSet>> rendered;
    std::map<Source, std::string> problems;
    // Each font kept when it is usable, else made from its sources, each face rendered once.
    // What cannot be made is said in `said`.
    auto make = [&](const char* name, const std::vector<Source>& sources, std::string* said) {
        const std::string path = folder + "/" + name;
        if (Usable(name, path, nullptr, false, recorded)) return true;
        std::vector<const GlyphSet*> sets;
        std::string missing;
        for (Source source : sources) {
            auto& set = rendered[source];
            if (set == nullptr) {
                Face face;
                std::vector<uint32_t> codes;
                std::string why;
                set = std::make_unique<GlyphSet>();
                if (!FaceOf(source, &face) || !Characters(source, face, &codes, &why) ||
                    !hux::fontconv::RenderFace(face, codes, set.get(), &why)) {
                    problems[source] = FaceProblem(source, face, why);
                    *said += "font source " + problems[source] + "\n";
                }
            }
            if (!set->glyphs.empty()) {
                sets.push_back(set.get());
            } else if (missing.empty()) {
                missing = problems.count(source) ? problems[source] : "its source gave no glyphs";
            }
        }
        std::string why = missing;
        if (!sets.empty() && WriteBytes(path, hux::fontconv::BuildFont(sets), &why)) {
            std::printf("font: %s converted\n", path.c_str());
            return true;
        }
        *said += std::string("font ") + name + " could not be made: " + why + "\n";
        return false;
    };
    for (size_t i = 0; i < std::size(SetupFiles::kFonts); ++i)
        if (!make(SetupFiles::kFonts[i], SourcesOf(i), message)) ok = false;
    // A language's own font is made when a run first takes the language, and kept checked after.
    for (const LanguageFont& font : LanguageFonts()) {
        const char* wanted = SetupFiles::LanguageFontOf(language);
        if (!SetupFiles::Stamp(SetupFiles::FontFolder() / font.fileName).empty() ||
            (wanted != nullptr && std::strcmp(wanted, font.fileName) == 0))
            if (!make(font.fileName, {font.source}, languageMessage != nullptr ? languageMessage : message) &&
                languageMessage == nullptr)
                ok = false;
    }
    // The list in one write, of what it lacks only.
    if (HostControl::SetRegistryKeys(FontList::Keys()) != 0) {
        const int error = HostControl::LastFileError();
        *message += "the font list could not be written to the registry " + HostControl::RegistryFile() + ": " +
                    (error != 0 ? std::strerror(error) : "it does not read") + "\n";
        ok = false;
    }
    return ok;
}

}  // namespace FontSetup
