// What the set-up program makes in a data folder; the runner starts it when any of it is missing.
#pragma once
#include <filesystem>
#include <string>

#include "huxhost/HostControl.h"

namespace SetupFiles {

// In flash0:/font.
constexpr const char* kImageFont = "imagefont.bin";
constexpr const char* kFallbackFont = "gb3s1518.bwfon";
// The installed fonts, in the registry's order.
constexpr const char* kFonts[] = {"jpn0.fnt", "kr0.fnt",  "kr1.fnt",  "kr2.fnt", "kr3.fnt",
                                  "ltn0.fnt", "ltn1.fnt", "ltn2.fnt", "ltn3.fnt"};
// In flash1:, the input method's learning data.
constexpr const char* kDictionaryFolder = "dic";
// In flash0:, the character-set tables built from iconv.
constexpr const char* kCharsetTables = "charset/tables.bin";

inline std::string CharsetTablesFile() {
    return (std::filesystem::path(HostControl::DeviceFolder("flash0:")) / kCharsetTables).string();
}

// True when the data folder the host points at holds all of it.
inline bool Complete() {
    const std::filesystem::path fonts = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font";
    if (!std::filesystem::exists(CharsetTablesFile())) return false;
    if (!std::filesystem::exists(fonts / kImageFont) || !std::filesystem::exists(fonts / kFallbackFont)) return false;
    for (const char* font : kFonts)
        if (!std::filesystem::exists(fonts / font)) return false;
    return std::filesystem::is_directory(std::filesystem::path(HostControl::DeviceFolder("flash1:")) /
                                         kDictionaryFolder);
}

}  // namespace SetupFiles
