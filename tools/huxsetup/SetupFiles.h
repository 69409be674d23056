// What the set-up program makes in a data folder; the runner starts it when any of it is missing.
#pragma once
#include <filesystem>
#include <string>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"

namespace SetupFiles {

// In flash0:/font.
constexpr const char* kImageFont = "imagefont.bin";
constexpr const char* kFallbackFont = "gb3s1518.bwfon";
// The installed fonts, in the registry's order.
constexpr const char* kFonts[] = {"jpn0.fnt", "kr0.fnt",  "kr1.fnt",  "kr2.fnt", "kr3.fnt",
                                  "ltn0.fnt", "ltn1.fnt", "ltn2.fnt", "ltn3.fnt"};
// Fonts of system languages whose characters the installed fonts leave to the fallback bitmap
// font, which draws at about half the size of the others: the shell gives the framework the one
// of the system language in its place (Shell::InitParam). Not in the registry's list; made when
// a run first takes their language.
struct LanguageFont {
    int language;  // system language number
    const char* file;
};
constexpr LanguageFont kLanguageFonts[] = {{10, "zht0.fnt"}, {11, "zhs0.fnt"}};

// The language's own font; null for a language without one.
inline const char* LanguageFontOf(int language) {
    for (const LanguageFont& font : kLanguageFonts)
        if (font.language == language) return font.file;
    return nullptr;
}
// In flash1:, the input method's learning data.
constexpr const char* kDictionaryFolder = "dic";
// In flash0:, the character-set tables built from iconv.
constexpr const char* kCharsetTables = "charset/tables.bin";

inline std::string CharsetTablesFile() {
    return (std::filesystem::path(HostControl::DeviceFolder("flash0:")) / kCharsetTables).string();
}

// In flash0:/font, written by the set-up once every font there has been checked to open: each
// file's name and size. A font changed since (cut short by a crash or a full disk) no longer
// matches, and the set-up checks them again.
constexpr const char* kCheckedList = "checked.txt";

inline std::filesystem::path FontFolder() {
    return std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font";
}

// The list as it would be written for the fonts there now (the language fonts made so far, and
// the one of `language` required); empty when one is missing.
inline std::string CheckedList(int language = -1) {
    std::string list;
    auto add = [&list](const char* name) {
        std::error_code error;
        const auto size = std::filesystem::file_size(FontFolder() / name, error);
        if (error || !std::filesystem::is_regular_file(std::filesystem::symlink_status(FontFolder() / name)))
            return false;
        list += std::string(name) + " " + std::to_string(size) + "\n";
        return true;
    };
    if (!add(kImageFont) || !add(kFallbackFont)) return {};
    for (const char* font : kFonts)
        if (!add(font)) return {};
    for (const LanguageFont& font : kLanguageFonts)
        if (!add(font.file) && font.language == language) return {};
    return list;
}

// True when the data folder the host points at holds all of it (for the system language given),
// checked since it last changed.
inline bool Complete(int language = -1) {
    if (!std::filesystem::exists(CharsetTablesFile())) return false;
    const std::string list = CheckedList(language);
    if (list.empty()) return false;
    // Read only as a regular file: a FIFO or link planted at the name counts as not checked.
    std::string checked;
    if (HostFile::Read((FontFolder() / kCheckedList).string(), list.size() + 1, &checked, nullptr) != 0 ||
        checked != list)
        return false;
    return std::filesystem::is_directory(std::filesystem::path(HostControl::DeviceFolder("flash1:")) /
                                         kDictionaryFolder);
}

}  // namespace SetupFiles
