/*
 * Makes the test fonts from fonts installed on the host and registers them for this process.
 * Install checks the sources, has Converted supply a folder of finished files, copies them into
 * the emulated flash0: and writes the registry's font list. The converted folder is shared between
 * processes, so a file lock and a completion mark guard it. Each step returns false with the
 * reason in *why, and the steps after it are skipped.
 */
#include "support/ConvertedFonts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "tools/fontconv/FontConvert.h"
#include "tools/tables/CharsetTables.h"

namespace convertedfonts {
namespace {

namespace fs = std::filesystem;
using hux::fontconv::Face;
using hux::fontconv::GlyphSet;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";
constexpr const char* kFallbackName = "gb3s1518.bwfon";
// An empty file whose presence means that the whole set was written.
constexpr const char* kDoneMark = "complete";

struct Listed {
    const char* fileName;
    const char* fontName;
    uint32_t language;  // 1 Japanese, 2 Latin, 3 Korean
};
// Registry order: the font manager takes its ideograph slot from the first font.
constexpr Listed kFonts[] = {{"jpn0.fnt", "Sans JP", 1}, {"kr0.fnt", "Sans KR", 3}, {"ltn0.fnt", "Sans", 2}};

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The characters the console's fonts cover: the Latin face all it has, the Japanese face those
// of Shift_JIS, the Korean face the Hangul syllables.
bool Render(const Face& face, uint32_t language, GlyphSet* set, std::string* why) {
    // Every face starts with the 224 codes 0x20 to 0xFF; the language then decides what is added.
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x100; ++c) codes.push_back(c);
    if (language == 1) {
        hux::tables::SjisTables tables;
        // The comma operator stores the reason first and then yields false as the return value;
        // the other failures here use the same form.
        if (!hux::tables::BuildSjisTables(&tables)) return *why = "no Shift_JIS table", false;
        // Values under 0x100 are passed over because the first loop has dealt with that range.
        for (uint16_t c : tables.jisToUcs)
            if (c >= 0x100) codes.push_back(c);
    } else if (language == 3) {
        // The whole Hangul syllable block, 11,172 codes.
        for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) codes.push_back(c);
    } else if (!hux::fontconv::FaceCharacters(face, &codes, why)) {
        return false;
    }
    return hux::fontconv::RenderFace(face, codes, set, why);
}

bool Convert(const fs::path& folder, std::string* why) {
    Face japanese, korean;
    if (!hux::fontconv::FindFace(kNotoCjk, " JP", &japanese) || !hux::fontconv::FindFace(kNotoCjk, " KR", &korean))
        return *why = std::string("no CJK faces in ") + kNotoCjk, false;
    // All glyphs are rendered before the first file is written, so a face that fails leaves no new
    // font behind. The Latin set goes into all three listed fonts.
    GlyphSet latin, jp, kr;
    if (!Render({kDejaVuSans, 0}, 2, &latin, why) || !Render(japanese, 1, &jp, why) || !Render(korean, 3, &kr, why))
        return false;
    std::vector<uint8_t> fallback;
    if (!hux::fontconv::BuildFallbackFont({kUnifont, 0}, &fallback, why)) return false;
    // The order matters: || works from left to right, so the mark is written only after all four
    // fonts. If a write fails there is no mark, and the next caller converts again.
    if (!WriteBytes(folder / kFallbackName, fallback) ||
        !WriteBytes(folder / "jpn0.fnt", hux::fontconv::BuildFont({&jp, &latin})) ||
        !WriteBytes(folder / "kr0.fnt", hux::fontconv::BuildFont({&kr, &latin})) ||
        !WriteBytes(folder / "ltn0.fnt", hux::fontconv::BuildFont({&latin})) || !WriteBytes(folder / kDoneMark, {}))
        return *why = "cannot write into " + folder.string(), false;
    return true;
}

// The converted fonts of this build folder; the first test process to get here makes them while
// the others wait on the lock.
bool Converted(fs::path* folder, std::string* why) {
    *folder = HUX_CONVERTED_FONT_DIR;
    std::error_code error;
    fs::create_directories(*folder, error);
    // The lock is a file of its own, and O_CLOEXEC keeps a started program from inheriting the
    // descriptor and with it the lock.
    const int lock = ::open((*folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return *why = "cannot lock " + folder->string(), false;
    }
    // The mark is looked for only with the lock held: a process that waited finds the finished set
    // and converts nothing. Closing the descriptor releases the lock, also after a failure.
    const bool ok = fs::exists(*folder / kDoneMark) || Convert(*folder, why);
    ::close(lock);
    return ok;
}

bool SetInt(const std::string& category, const char* name, uint32_t value) {
    return HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_INT, &value, sizeof value) == 0;
}
bool SetText(const std::string& category, const char* name, const std::string& value) {
    // The size counts the terminating zero.
    return HostControl::SetRegistryKey(category, name, QOR_REG_TYPE_STR, value.c_str(),
                                       static_cast<uint32_t>(value.size() + 1)) == 0;
}

}  // namespace

bool Install(std::string* why) {
    // The sources must be there even when an earlier run has already converted them.
    for (const char* source : {kDejaVuSans, kNotoCjk, kUnifont})
        if (!fs::exists(source)) return *why = std::string(source) + " is not installed", false;
    fs::path converted;
    if (!Converted(&converted, why)) return false;
    // This is the host folder behind flash0:, while the registry below gets the device path.
    const fs::path target = HostControl::DeviceFolder("flash0:") + "/font";
    std::error_code error;
    fs::create_directories(target, error);
    // The names are taken from kFonts one by one, so a fourth font needs a change here, in
    // num_fonts and in Convert.
    for (const char* name : {kFonts[0].fileName, kFonts[1].fileName, kFonts[2].fileName, kFallbackName}) {
        fs::copy_file(converted / name, target / name, fs::copy_options::overwrite_existing, error);
        if (error) return *why = "cannot copy " + std::string(name) + ": " + error.message(), false;
    }
    // The fallback font is copied but not counted: num_fonts covers only the entries of kFonts.
    bool ok = SetText("/DATA/FONT", "path_name", "flash0:/font") && SetInt("/DATA/FONT", "num_fonts", 3);
    // Sizes, resolutions and weight are stored times 64, so the weight 400 becomes 25,600.
    const uint32_t size = hux::fontconv::kPointSize << 6;
    const uint32_t resolution = hux::fontconv::kResolution << 6;
    for (size_t i = 0; i < std::size(kFonts) && ok; ++i) {
        // The index in kFonts becomes the entry's number, so INFO0 is the Japanese font. The first
        // key that cannot be set ends the chain and the loop.
        const std::string c = "/DATA/FONT/PROPERTY/INFO" + std::to_string(i);
        ok = SetInt(c, "h_size", size) && SetInt(c, "v_size", size) && SetInt(c, "h_resolution", resolution) &&
             SetInt(c, "v_resolution", resolution) && SetInt(c, "weight", 400u << 6) && SetInt(c, "family_code", 1) &&
             SetInt(c, "style", 1) && SetInt(c, "sub_style", 0) && SetInt(c, "language_code", kFonts[i].language) &&
             SetInt(c, "region_code", 0) && SetInt(c, "country_code", 0) && SetText(c, "font_name", kFonts[i].fontName) &&
             SetText(c, "file_name", kFonts[i].fileName) && SetInt(c, "extra_attributes", 0) &&
             SetInt(c, "expire_date", 0);
    }
    if (!ok) *why = "cannot write the font list";
    return ok;
}

}  // namespace convertedfonts
