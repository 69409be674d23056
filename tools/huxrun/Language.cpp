/*
 * Turns codes, numbers and locale names into an index into kCodes, and reads or builds the
 * registry value that holds it. FromLocale goes through FromCode, and both ignore case. Where
 * nothing matches, FromCode and Read give -1, while FromLocale falls back to English.
 */
#include "Language.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "tools/huxsetup/FontList.h"

namespace Language {

namespace {

constexpr const char* kCategory = "/CONFIG/SYSTEM";
constexpr const char* kKey = "language";

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int FromCode(const std::string& code) {
    const std::string lower = Lower(code);
    for (int i = 0; i < kCount; ++i)
        if (lower == kCodes[i]) return i;
    // At most two digits reach atoi, so it cannot overflow: "07" gives 7, while "12" is past the
    // last index, 11, and gives -1.
    if (!lower.empty() && lower.size() <= 2 && std::isdigit(static_cast<unsigned char>(lower[0])) &&
        (lower.size() == 1 || std::isdigit(static_cast<unsigned char>(lower[1])))) {
        const int number = std::atoi(lower.c_str());
        if (number < kCount) return number;
    }
    return -1;
}

int FromLocale(const std::string& locale) {
    // "zh_TW.UTF-8" becomes "zh_tw", then "zh" and "tw", which gives 10; "zh_CN" or a bare "zh"
    // gives 11.
    const std::string name = Lower(locale.substr(0, locale.find_first_of(".@")));
    const std::string language = name.substr(0, name.find('_'));
    const std::string territory = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1);
    if (language == "zh") return territory == "tw" || territory == "hk" || territory == "mo" ? FromCode("zh-t") : FromCode("zh-s");
    const int found = language.size() == 2 ? FromCode(language) : -1;
    return found < 0 ? kEnglish : found;
}

std::string EnvironmentLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string is passed over like an unset one.
        if (value && *value) return value;
    }
    return {};
}

int Read() {
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle registry = 0, category = 0;
    if (qorRegOpenRegistry(&param, 1, &registry) != 0) return -1;
    int32_t value = -1;
    if (qorRegOpenCategory(registry, kCategory, 1, &category) == 0) {
        int32_t type = 0;
        uint32_t size = 0;
        // A key of another type or size counts as missing, as does a number outside 0 to 11.
        if (qorRegGetKeyInfoByName(category, kKey, &type, &size) != 0 || type != QOR_REG_TYPE_INT || size != 4 ||
            qorRegGetKeyValueByName(category, kKey, &value, sizeof value) != 0)
            value = -1;
        qorRegCloseCategory(category);
    }
    qorRegCloseRegistry(registry);
    return value >= 0 && value < kCount ? value : -1;
}

HostControl::RegistryKey Key(int language) {
    return FontList::IntKey(kCategory, kKey, language, FontList::KeyUse::kRequired);
}

}  // namespace Language
