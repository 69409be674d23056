// huxrun plays the console's system shell: it sets up the host (device folders, registry,
// device window), has huxsetup make what the data folder lacks, then constructs the framework,
// loads the plug-ins asked for and runs the frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "CharsetSetup.h"
#include "DataLock.h"
#include "EngineLink.h"
#include "Frames.h"
#include "Language.h"
#include "Viewer.h"
#include "tools/huxsetup/SetupFiles.h"

extern char** environ;

namespace {

void PrintHelp() {
    std::puts(
        "usage: huxrun [--data DIR] [--frames DIR] [--count N] [--input FILE] [--log-events]\n"
        "              [--audio FILE] [--plugin NAME]... [--bare] [--plugins DIR]\n"
        "              [--language CODE] [--help] [[--open] PAGE]\n"
        "\n"
        "Starts the framework headless the way the system shell would. Without --plugin,\n"
        "--bare or --log-events it loads the HTML viewer (caller huxrun) on PAGE or, without\n"
        "one, writes start pages and a picture under flash0:/quillview/pages and opens the\n"
        "start page of the system language; then,\n"
        "without --count or --input, draws frames until the page shows; with --frames DIR it\n"
        "also writes what the browser engine drew as DIR/engine.png. Back on the first page\n"
        "asks whether to leave; confirming it ends the run, declining it after back stopped\n"
        "the first page's load loads that page again.\n"
        "  --data DIR   data folder holding the device folders (flash0, flash1, rk0, ...)\n"
        "               and the registry file; default ./huxdata. Missing folders are\n"
        "               created; a missing registry file is written with default settings.\n"
        "               Fonts missing from flash0/font are converted from the installed\n"
        "               Debian fonts by huxsetup (the first run takes a while) and listed in\n"
        "               the registry.\n"
        "  --frames DIR writes the displayed frame buffer of each frame as DIR/frame-NNNN.png\n"
        "  --count N    frames to run; default 4 (the viewer: until its page shows), or the\n"
        "               length of the --input script\n"
        "               (at most 100000 frames then)\n"
        "  --input FILE replays an input script, one line a span of frames:\n"
        "                 <frames> <buttons> [stick <x> <y>] [remote <word>]   # comment\n"
        "               buttons: '-', names joined by '+' (up down left right face1 face2\n"
        "               face3 face4 lshoulder rshoulder home select start) or a hex word\n"
        "               (0x2000); stick -128..127 each way; remote: the remote key word\n"
        "  --log-events activates an empty page and prints its input callbacks\n"
        "  --audio FILE plays the audio channels on the frame clock (44,100 Hz, 735.735\n"
        "               frames of sound a frame) and writes what they played as a 16-bit\n"
        "               stereo WAV file\n"
        "  --plugin NAME  loads the plug-in NAME (NAME.zmo and NAME.rco from the plug-in\n"
        "               folder, copied to flash0:/tzo/module and flash0:/tzo/resource) before\n"
        "               the frames and unloads it after them; exits 1 when a load fails\n"
        "  --bare       loads no plug-in at all\n"
        "  --plugins DIR  the plug-in folder; default: plugins beside huxrun\n"
        "  --language CODE  the system language, kept in the registry: ja en fr es de it\n"
        "               nl pt ru ko zh-t zh-s (or 0-11). A new registry takes it from the\n"
        "               locale (LC_ALL, LC_MESSAGES, LANG), English when unknown\n"
        "  [--open] PAGE  a page of one's own, as a path or a file: address\n"
        "               (file:///home/me/doc/index.html#part): the viewer starts on it, and\n"
        "               its folder is the engine's page folder for the run (pages reach\n"
        "               nothing outside it). Other addresses (http:, ...), folders,\n"
        "               devices, files that cannot be read and files that hold neither\n"
        "               HTML nor text (a known signature such as %PDF or PNG, control\n"
        "               bytes in the first 1,024, or the name of a picture, document,\n"
        "               archive, sound or movie) are refused with the reason and exit\n"
        "               code 2, before anything is written (not even the data folder)\n"
        "  --help       this text");
}

struct IntKey {
    const char* category;
    const char* name;
    int32_t value;
};

struct TextKey {
    const char* category;
    const char* name;
    const char* value;
};

// The settings a freshly set-up console holds.
const IntKey kIntKeys[] = {
    {"/CONFIG/SYSTEM/LOCK", "browser_start", 0},
    {"/CONFIG/SYSTEM/SOUND", "operation_sound_mode", 0},
    {"/CONFIG/NETWORK/INFRASTRUCTURE", "eap_md5", 0},
    {"/SYSPROFILE/RESOLUTION", "horizontal", 128 << 6},  // dots per inch, 26.6 fixed point
    {"/SYSPROFILE/RESOLUTION", "vertical", 128 << 6},
    {"/CONFIG/BROWSER", "cookie_mode", 1},
    {"/CONFIG/BROWSER", "proxy_mode", 0},
    {"/CONFIG/BROWSER", "proxy_port", 0},
    {"/CONFIG/BROWSER", "picture", 1},
    {"/CONFIG/BROWSER", "animation", 1},
    {"/CONFIG/BROWSER", "javascript", 1},
    {"/CONFIG/BROWSER", "cache_size", 512},
    {"/CONFIG/BROWSER", "char_size", 1},
    {"/CONFIG/BROWSER", "disp_mode", 0},
    {"/CONFIG/BROWSER", "flash_activated", 0},
    {"/CONFIG/BROWSER", "flash_play", 0},
    {"/CONFIG/BROWSER", "connect_mode", 0},
    {"/CONFIG/BROWSER", "proxy_protect", 0},
    {"/CONFIG/BROWSER", "proxy_autoauth", 0},
    {"/CONFIG/BROWSER", "webpage_quality", 0},
};

const TextKey kTextKeys[] = {
    {"/DATA/FONT", "path_name", "flash0:/font"},
    {"/CONFIG/BROWSER", "home_uri", ""},
    {"/CONFIG/BROWSER", "proxy_address", ""},
    {"/CONFIG/BROWSER", "proxy_user", ""},
    {"/CONFIG/BROWSER", "proxy_password", ""},
};

bool WriteDefaultRegistry() {
    for (const IntKey& key : kIntKeys)
        if (HostControl::SetRegistryKey(key.category, key.name, QOR_REG_TYPE_INT, &key.value, 4) != 0)
            return false;
    for (const TextKey& key : kTextKeys) {
        auto size = static_cast<uint32_t>(std::strlen(key.value) + 1);
        if (HostControl::SetRegistryKey(key.category, key.name, QOR_REG_TYPE_STR, key.value, size) != 0)
            return false;
    }
    return true;
}

// The folder of this program (huxsetup and the plug-ins sit beside it).
std::filesystem::path ProgramFolder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// Runs huxsetup on the data folder for the system language, without a shell; its exit status,
// or -1 when it did not run.
int RunSetup(const std::filesystem::path& program, const std::string& data, int language) {
    const std::string path = program.string();
    const std::string dataFlag = "--data", languageFlag = "--language", number = std::to_string(language);
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>(dataFlag.c_str()),
                    const_cast<char*>(data.c_str()), const_cast<char*>(languageFlag.c_str()),
                    const_cast<char*>(number.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, path.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = "huxdata";
    Frames::Options frames;
    bool bare = false;
    std::string open;
    int language = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            PrintHelp();
            return 0;
        } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
            data = argv[++i];
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames.framesDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--audio") && i + 1 < argc) {
            frames.audioFile = argv[++i];
        } else if (!std::strcmp(argv[i], "--count") && i + 1 < argc) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || count < 0 || count > 100000) {
                std::fprintf(stderr, "huxrun: --count takes a number from 0 to 100000\n");
                return 2;
            }
            frames.count = static_cast<int>(count);
            frames.countGiven = true;
        } else if (!std::strcmp(argv[i], "--input") && i + 1 < argc) {
            if (!Frames::LoadInput(argv[++i], &frames)) return 2;
        } else if (!std::strcmp(argv[i], "--plugin") && i + 1 < argc) {
            frames.plugins.emplace_back(argv[++i]);
        } else if (!std::strcmp(argv[i], "--plugins") && i + 1 < argc) {
            frames.pluginDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--bare")) {
            bare = true;
        } else if (!std::strcmp(argv[i], "--log-events")) {
            frames.logEvents = true;
        } else if (!std::strcmp(argv[i], "--language") && i + 1 < argc) {
            language = Language::FromCode(argv[++i]);
            if (language < 0) {
                std::fprintf(stderr, "huxrun: unknown language %s (see --help)\n", argv[i]);
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--open") && i + 1 < argc && open.empty()) {
            open = argv[++i];
        } else if (argv[i][0] != '-' && open.empty()) {
            open = argv[i];
        } else {
            std::fprintf(stderr, "huxrun: unknown argument %s (see --help)\n", argv[i]);
            return 2;
        }
    }
    if (!bare && frames.plugins.empty() && !frames.logEvents) frames.viewer = Viewer::Hooks();
    if (!open.empty()) {
        std::string why;
        if (frames.viewer == nullptr) {
            std::fprintf(stderr, "huxrun: a page opens in the viewer, which --plugin, --bare and --log-events leave out\n");
            return 2;
        }
        if (!Viewer::SetOpen(open, &why)) {
            std::fprintf(stderr, "huxrun: cannot open the page: %s\n", why.c_str());
            return 2;
        }
    }
    // The engine's libraries load while the rest of the start runs.
    if (frames.viewer != nullptr) EngineLink::Open();
    if (!HostControl::SetDataRoot(data)) {
        std::fprintf(stderr, "huxrun: cannot create the data folder %s\n", data.c_str());
        return 1;
    }
    // One run a data folder: a second is refused before it touches anything there.
    std::string lockMessage;
    if (const DataLock::Result lock = DataLock::Take(data, &lockMessage); lock != DataLock::Result::kHeld) {
        std::fprintf(stderr, "huxrun: %s\n", lockMessage.c_str());
        return lock == DataLock::Result::kBusy ? 3 : 1;
    }
    std::string registry = HostControl::RegistryFile();
    bool freshRegistry = !std::filesystem::exists(registry);
    if (freshRegistry && !WriteDefaultRegistry()) {
        std::fprintf(stderr, "huxrun: cannot write the registry file %s\n", registry.c_str());
        return 1;
    }
    // The system language: chosen, kept, or taken from the locale the first time.
    const char* languageSource = "--language";
    if (language < 0) {
        language = Language::Read();
        languageSource = "registry";
    }
    if (language < 0) {
        language = Language::FromLocale(Language::EnvironmentLocale());
        languageSource = "locale";
    }
    if (std::strcmp(languageSource, "registry") != 0 && !Language::Write(language)) {
        std::fprintf(stderr, "huxrun: cannot write the registry file %s\n", registry.c_str());
        return 1;
    }
    frames.language = language;
    const std::filesystem::path folder = ProgramFolder(argv[0]);
    if (frames.pluginDir.empty()) frames.pluginDir = (folder / "plugins").string();
    if (!SetupFiles::Complete(language)) {
        const int setup = RunSetup(folder / "huxsetup", data, language);
        if (setup < 0) {
            std::fprintf(stderr, "huxrun: cannot run %s\n", (folder / "huxsetup").c_str());
            return 1;
        }
        if (setup != 0) std::fprintf(stderr, "huxrun: huxsetup could not make everything; going on without it\n");
    }
    DeviceWindow::EnsureMapped();
    if (!CharsetSetup::Install(SetupFiles::CharsetTablesFile())) {
        std::fprintf(stderr, "huxrun: cannot build the character-set tables\n");
        return 1;
    }

    std::printf("data folder: %s\n", data.c_str());
    for (const std::string& device : HostControl::DevicePrefixes())
        std::printf("  %-8s -> %s\n", device.c_str(), HostControl::DeviceFolder(device).c_str());
    // A registry file that does not parse makes every open fail: say so now, not by way of
    // a missing setting later.
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle handle = 0;
    const int opened = qorRegOpenRegistry(&param, 2, &handle);
    if (opened == 0) qorRegCloseRegistry(handle);
    std::printf("registry: %s (%s)\n", registry.c_str(),
                freshRegistry ? "written with defaults" : opened == 0 ? "kept" : "kept, UNREADABLE");
    if (opened != 0) {
        const std::string problem = HostControl::RegistryProblem();
        std::fprintf(stderr,
                     "huxrun: the registry file %s cannot be read (error 0x%08x): %s. Every registry "
                     "open will fail until it is mended, or removed to have it written with defaults.\n",
                     registry.c_str(), static_cast<unsigned>(opened),
                     problem.empty() ? "it changed while being read" : problem.c_str());
    }
    std::printf("system language: %s (%s)\n", Language::kCodes[language], languageSource);
    void* base = nullptr;
    uint32_t size = 0;
    std::printf("device window: VRAM at 0x%08lx, %zu bytes (uncached alias 0x%08lx)\n",
                static_cast<unsigned long>(DeviceWindow::kVramBase), DeviceWindow::kVramMaxSize,
                static_cast<unsigned long>(DeviceWindow::kVramBase | DeviceWindow::kUncachedAlias));
    DeviceWindow::GetMainArea(&base, &size);
    std::printf("  main heap area   %p, %u bytes\n", base, size);
    DeviceWindow::GetSecondArea(&base, &size);
    std::printf("  second heap area %p, %u bytes\n", base, size);
    return Frames::Run(frames);
}
