// The installed fonts as the registry lists them under /DATA/FONT. huxsetup writes the list with
// the fonts and huxrun completes it at every start, so that a registry which lost it (written
// again, cut by a full disk, edited) gets it back instead of leaving every dialog without text.
#pragma once
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "SetupFiles.h"

namespace FontList {

enum Language : uint32_t { kLanguageJapanese = 1, kLanguageLatin = 2, kLanguageKorean = 3 };

// The converted fonts' size: 16 pt at 128 dpi.
constexpr uint32_t kPointSize = 16;
constexpr uint32_t kResolution = 128;

struct Entry {
    const char* fontName;
    uint32_t family;  // 1 sans, 2 serif, 3 mono
    uint32_t style;   // 1 regular, 2 bold
    uint32_t language;
};

// By SetupFiles::kFonts: index 0 the Japanese font, the Korean ones with their Latin faces,
// index 5 the first Latin.
constexpr Entry kEntries[] = {
    {"Sans JP", 1, 1, kLanguageJapanese}, {"Sans KR", 1, 1, kLanguageKorean}, {"Sans Bold KR", 1, 2, kLanguageKorean},
    {"Serif KR", 2, 1, kLanguageKorean},  {"Mono KR", 3, 1, kLanguageKorean}, {"Sans", 1, 1, kLanguageLatin},
    {"Sans Bold", 1, 2, kLanguageLatin},  {"Serif", 2, 1, kLanguageLatin},    {"Mono", 3, 1, kLanguageLatin},
};
static_assert(std::size(kEntries) == std::size(SetupFiles::kFonts));

// A default fills a key that is missing and leaves the value of one that is there; a required
// value is set unless the key holds it.
enum class KeyUse { kDefault, kRequired };

inline HostControl::RegistryKey IntKey(const std::string& category, const char* name, int32_t value, KeyUse use) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return {category, name, QOR_REG_TYPE_INT, std::move(bytes), use == KeyUse::kDefault};
}

inline HostControl::RegistryKey TextKey(const std::string& category, const char* name, const std::string& value,
                                        KeyUse use) {
    std::vector<unsigned char> bytes(value.begin(), value.end());
    bytes.push_back(0);
    return {category, name, QOR_REG_TYPE_STR, std::move(bytes), use == KeyUse::kDefault};
}

// Every key of the list, each with the value it must hold.
inline std::vector<HostControl::RegistryKey> Keys() {
    std::vector<HostControl::RegistryKey> keys = {
        TextKey("/DATA/FONT", "path_name", "flash0:/font", KeyUse::kRequired),
        IntKey("/DATA/FONT", "num_fonts", static_cast<int32_t>(std::size(kEntries)), KeyUse::kRequired),
    };
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        const Entry& f = kEntries[i];
        const std::string c = "/DATA/FONT/PROPERTY/INFO" + std::to_string(i);
        const int32_t size = kPointSize << 6;
        const int32_t resolution = kResolution << 6;
        for (const auto& [name, value] : std::vector<std::pair<const char*, int32_t>>{
                 {"h_size", size},
                 {"v_size", size},
                 {"h_resolution", resolution},
                 {"v_resolution", resolution},
                 {"weight", (f.style == 2 ? 700 : 400) << 6},
                 {"family_code", static_cast<int32_t>(f.family)},
                 {"style", static_cast<int32_t>(f.style)},
                 {"sub_style", 0},
                 {"language_code", static_cast<int32_t>(f.language)},
                 {"region_code", 0},
                 {"country_code", 0},
                 {"extra_attributes", 0},
                 {"expire_date", 0},
             })
            keys.push_back(IntKey(c, name, value, KeyUse::kRequired));
        keys.push_back(TextKey(c, "font_name", f.fontName, KeyUse::kRequired));
        keys.push_back(TextKey(c, "file_name", SetupFiles::kFonts[i], KeyUse::kRequired));
    }
    return keys;
}

}  // namespace FontList
