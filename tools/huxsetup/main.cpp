// huxsetup makes what the runner's data folder needs and the framework cannot make itself:
// fonts converted from the installed Debian fonts (listed in the registry), the image-font file,
// the character-set tables and the input method's folder. It makes only what is missing, and
// again what does not open or check, or whose bytes changed since it was made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "DataFolder.h"
#include "FontSetup.h"
#include "tools/tables/CharsetFile.h"
#include "ImageFontSetup.h"
#include "SetupFiles.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"

namespace {

// Each line of a message, as huxsetup's.
void Say(const std::string& message) {
    for (size_t at = 0; at < message.size();) {
        const size_t end = message.find('\n', at);
        const std::string line = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::fprintf(stderr, "huxsetup: %s\n", line.c_str());
        at = end == std::string::npos ? message.size() : end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --language N: the system language (0-11) whose own font, when it has one, is made too.
    int language = -1;
    if (argc == 5 && std::strcmp(argv[3], "--language") == 0) {
        char* end = nullptr;
        language = static_cast<int>(std::strtol(argv[4], &end, 10));
        if (*end != '\0') language = -2;
    }
    if ((argc != 3 && argc != 5) || std::strcmp(argv[1], "--data") != 0 || language < -1) {
        std::fprintf(stderr, "usage: huxsetup --data DIR [--language N]\n");
        return 2;
    }
    if (const std::string problem = DataFolder::MakeAll(argv[2]); !problem.empty()) {
        std::fprintf(stderr, "huxsetup: cannot use the data folder %s: %s\n", argv[2], problem.c_str());
        return 1;
    }
    // 1: what the run needs could not all be made; 3: only a language's own font could not be
    // (its language draws from the fallback font).
    int status = 0;
    std::string message, languageMessage;
    if (!FontSetup::InstallFonts(&message, language, &languageMessage)) {
        Say(message);
        status = 1;
    }
    Say(languageMessage);
    message.clear();
    if (!ImageFontSetup::InstallImageFont(&message)) {
        Say(message);
        status = 1;
    }
    // The character-set tables, so that the runner loads them instead of asking iconv each start.
    hux::tables::CharsetTableSet tables;
    if (hux::tables::LoadTableFile(SetupFiles::CharsetTablesFile(), &tables) != hux::tables::TableFileCheck::kOk &&
        (!hux::tables::BuildAllTables(&tables) || !hux::tables::WriteTableFile(SetupFiles::CharsetTablesFile(), tables))) {
        const int error = HostControl::LastFileError();
        std::fprintf(stderr, "huxsetup: cannot write the character-set tables %s: %s%s\n",
                     SetupFiles::CharsetTablesFile().c_str(), error != 0 ? std::strerror(error) : "they cannot be built",
                     DataFolder::WriteAdvice(error, std::filesystem::path(SetupFiles::CharsetTablesFile()).parent_path())
                         .c_str());
        status = 1;
    }
    if (status == 0 && languageMessage.empty()) {
        const std::string list = SetupFiles::CheckedList(language);
        const std::string device = std::string("flash0:/font/") + SetupFiles::kCheckedList;
        if (list.empty() || FileService::Replace(device.c_str(), list.data(), list.size()) != 0) {
            const int error = HostControl::LastFileError();
            std::fprintf(stderr, "huxsetup: cannot write %s: %s%s\n", device.c_str(),
                         list.empty() ? "a font it lists cannot be read" : error != 0 ? std::strerror(error) : "the write failed",
                         list.empty() ? "" : DataFolder::WriteAdvice(error, SetupFiles::FontFolder().string()).c_str());
            status = 1;
        }
    }
    const std::string dictionary =
        (std::filesystem::path(HostControl::DeviceFolder("flash1:")) / SetupFiles::kDictionaryFolder).string();
    if (const std::string problem = DataFolder::Make(dictionary); !problem.empty()) {
        std::fprintf(stderr, "huxsetup: cannot make flash1:/%s: %s\n", SetupFiles::kDictionaryFolder, problem.c_str());
        status = 1;
    }
    // Without its list the next start runs the set-up again, which tries that font again.
    return status == 0 && !languageMessage.empty() ? 3 : status;
}
