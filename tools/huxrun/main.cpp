// huxrun plays the console's system shell: it sets up the host (device folders, registry,
// device window), has huxsetup make what the data folder lacks, then constructs the framework,
// loads the plug-ins asked for and runs the frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Registry.h"
#include "CharsetSetup.h"
#include "DataLock.h"
#include "EngineLink.h"
#include "Frames.h"
#include "Language.h"
#include "Viewer.h"
#include "tools/huxsetup/DataFolder.h"
#include "tools/huxsetup/FontList.h"
#include "tools/huxsetup/SetupFiles.h"
#include "tools/shell/Shell.h"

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
        "start page of the system language; then, without --count or --input, draws frames\n"
        "until the page shows. A run of the viewer prints \"viewer: page shown at frame N\"\n"
        "when the page first shows, N the first frame (frame-NNNN.png) that shows it. With\n"
        "--frames DIR it also writes what the browser engine drew as DIR/engine.png. Back on\n"
        "the first page asks whether to leave; confirming it ends the run, declining it\n"
        "after back stopped the first page's load loads that page again.\n"
        "  --data DIR   data folder holding the device folders (flash0, flash1, rk0, ...)\n"
        "               and the registry file; default ./huxdata. Missing folders are\n"
        "               created; a missing registry file is written with default settings,\n"
        "               one that does not parse is kept as registry-damaged.txt and written\n"
        "               again, one that lacks settings is completed. Fonts missing from\n"
        "               flash0/font, or whose bytes changed, are converted from the installed\n"
        "               Debian fonts by huxsetup (the first run takes a while) and listed in\n"
        "               the registry.\n"
        "  --frames DIR writes the displayed frame buffer of each frame as DIR/frame-NNNN.png,\n"
        "               after removing the frame-NNNN.png and engine.png an earlier run wrote\n"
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
        "               the frames, shows the first page of its container and unloads it\n"
        "               after them; exits 1 when a load fails. Of the build's plugins/,\n"
        "               quillview_plugin shows a black page (the viewer starts on a page\n"
        "               only in a run without --plugin) and http_storage has no container\n"
        "  --bare       loads no plug-in at all\n"
        "  --plugins DIR  the plug-in folder; default: plugins beside huxrun\n"
        "  --language CODE  the system language, kept in the registry: ja en fr es de it\n"
        "               nl pt ru ko zh-t zh-s (or 0-11). A new registry takes it from the\n"
        "               locale (LC_ALL, LC_MESSAGES, LANG), English when unknown\n"
        "  [--open] PAGE  a page of one's own, as a path or a file: address\n"
        "               (file:///home/me/doc/index.html#part): the viewer starts on it, and\n"
        "               its folder is the engine's page folder for the run (pages reach\n"
        "               nothing outside it). Other addresses (http:, ...), folders,\n"
        "               devices, files that cannot be read, files over 1 MiB and files\n"
        "               that hold neither HTML nor text (a known signature such as %PDF\n"
        "               or PNG, control bytes in the first 1,024, or the name of a\n"
        "               picture, document, archive, sound or movie) are refused with\n"
        "               the reason and exit code 2, before anything is written (not\n"
        "               even the data folder)\n"
        "  --help       this text");
}

// What an option that takes a value takes ("a folder"), or null for one that takes none.
const char* ValueOf(const char* option) {
    static constexpr struct {
        const char* option;
        const char* value;
    } kValues[] = {{"--data", "a folder"},          {"--frames", "a folder"},
                   {"--plugins", "a folder"},       {"--count", "a number from 0 to 100000"},
                   {"--input", "a script file"},    {"--audio", "a file name"},
                   {"--plugin", "a plug-in name"},  {"--language", "a language code (en, ja, fr, ...)"},
                   {"--open", "a page"}};
    for (const auto& known : kValues)
        if (!std::strcmp(option, known.option)) return known.value;
    return nullptr;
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

// The defaults a registry lacks are added; those it holds keep their values.
std::vector<HostControl::RegistryKey> DefaultKeys() {
    std::vector<HostControl::RegistryKey> keys;
    using FontList::KeyUse;
    for (const IntKey& key : kIntKeys) keys.push_back(FontList::IntKey(key.category, key.name, key.value, KeyUse::kDefault));
    for (const TextKey& key : kTextKeys)
        keys.push_back(FontList::TextKey(key.category, key.name, key.value, KeyUse::kDefault));
    return keys;
}

// Advice that fits why a file of the data folder cannot be written.
std::string WriteAdvice(int error, const std::filesystem::path& file) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "; free some space on its disk and run again";
    case EACCES:
    case EPERM: return "; give your user write access to " + file.parent_path().string() + " and to the file";
    case EROFS: return "; give a --data folder on a disk that can be written";
    default: return "";
    }
}

// "cannot write FILE: cause; advice", from the cause of the host's last failed write.
std::string CannotWrite(const std::string& file) {
    const int error = HostControl::LastFileError();
    return "cannot write " + file + ": " + (error != 0 ? std::strerror(error) : "the write failed") +
           WriteAdvice(error, file);
}

// The folder of this program (huxsetup and the plug-ins sit beside it).
std::filesystem::path ProgramFolder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path();
}

// Runs huxsetup on the data folder for the system language, without a shell: its wait status, or
// -errno when it did not start. It is killed when this process ends: a set-up left behind would go
// on holding the data folder (it inherits the lock) for a run that is gone.
int RunSetup(const std::filesystem::path& program, const std::string& data, int language, int* status) {
    const std::string path = program.string();
    const std::string dataFlag = "--data", languageFlag = "--language", number = std::to_string(language);
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>(dataFlag.c_str()),
                    const_cast<char*>(data.c_str()), const_cast<char*>(languageFlag.c_str()),
                    const_cast<char*>(number.c_str()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -errno;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -error;
    }
    if (child == 0) {
        // Only calls that are safe after a fork of a process with threads, up to the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // this process ended before the line above
        ::execve(path.c_str(), args, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t put = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    while (::waitpid(child, status, 0) < 0) {
        if (errno != EINTR) return -errno;
    }
    return got == static_cast<ssize_t>(sizeof error) ? -error : 0;
}

// The address space a run needs, in MiB (ulimit -v counts every mapping), measured with the start
// page and the set-up's font conversion, a fifth more for slack: the device window (216 MiB with
// its aliases), the libraries and the threads' stacks; the viewer's engine threads take more, and
// its page process starts under the same limit with a heap of up to 704 MiB.
constexpr unsigned long kBareAddressMiB = 480;
constexpr unsigned long kViewerAddressMiB = 900;

// The files a run holds open at once at most, measured as above with half more: the viewer's
// page process starts with this process's limit and opens fonts and pages beside its sockets.
constexpr unsigned long kBareOpenFiles = 16;
constexpr unsigned long kViewerOpenFiles = 32;

// Empty, or what keeps a run from starting within this process's limits (ulimit -v, ulimit -n):
// the limit, what the run needs and what to do. Said before anything starts: past them, a mapping
// fails part way, a file cannot be opened, or the page process cannot start and no page shows.
std::string LimitProblem(bool viewer) {
    const char* const run = viewer ? "a run of the viewer" : "a run";
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const unsigned long need = viewer ? kViewerAddressMiB : kBareAddressMiB;
        const unsigned long have = static_cast<unsigned long>(limit.rlim_cur >> 20);
        if (have < need)
            return "the address space is limited to " + std::to_string(have) + " MiB (ulimit -v " +
                   std::to_string(static_cast<unsigned long>(limit.rlim_cur >> 10)) + "); " + run + " needs " +
                   std::to_string(need) + " MiB: raise the limit (ulimit -v " + std::to_string(need * 1024) +
                   ") or lift it (ulimit -v unlimited)";
    }
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const unsigned long need = viewer ? kViewerOpenFiles : kBareOpenFiles;
        if (limit.rlim_cur < need)
            return "open files are limited to " + std::to_string(limit.rlim_cur) + " (ulimit -n " +
                   std::to_string(limit.rlim_cur) + "); " + run + " needs " + std::to_string(need) +
                   ": raise the limit (ulimit -n " + std::to_string(need) + ")";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = "huxdata";
    Frames::Options frames;
    bool bare = false;
    std::string open;
    int language = -1;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value, last on the line: said as such, not as an unknown argument.
        if (i + 1 == argc) {
            if (const char* value = ValueOf(argv[i])) {
                std::fprintf(stderr, "huxrun: %s needs %s after it (see --help)\n", argv[i], value);
                return 2;
            }
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            PrintHelp();
            return 0;
        } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
            data = argv[++i];
            if (data.empty()) {
                std::fprintf(stderr, "huxrun: --data takes a folder, not an empty name\n");
                return 2;
            }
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
    if (const std::string problem = LimitProblem(frames.viewer != nullptr); !problem.empty()) {
        std::fprintf(stderr, "huxrun: cannot run: %s\n", problem.c_str());
        return 1;
    }
    // The engine's libraries load while the rest of the start runs.
    if (frames.viewer != nullptr) EngineLink::Open();
    {
        struct stat info {};
        const bool there = ::stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (const std::string problem = DataFolder::MakeAll(data); !problem.empty()) {
            std::fprintf(stderr, "huxrun: cannot %s the data folder %s: %s\n", there ? "use" : "create", data.c_str(),
                         problem.c_str());
            return 1;
        }
    }
    // A disk that maps no code (noexec) is said before the set-up's long work, not after it.
    if (frames.viewer != nullptr || !frames.plugins.empty()) {
        if (const std::string problem = Shell::NoExecProblem(); !problem.empty()) {
            std::fprintf(stderr, "huxrun: cannot load %s from the data folder %s: %s\n",
                         frames.viewer != nullptr ? "the viewer" : "plug-ins", data.c_str(), problem.c_str());
            return 1;
        }
    }
    // One run a data folder: a second is refused before it touches anything there.
    std::string lockMessage;
    if (const DataLock::Result lock = DataLock::Take(data, &lockMessage); lock != DataLock::Result::kHeld) {
        std::fprintf(stderr, "huxrun: %s\n", lockMessage.c_str());
        return lock == DataLock::Result::kBusy ? 3 : 1;
    }
    const std::string registry = HostControl::RegistryFile();
    // A registry file that nothing can use is set aside, never deleted (the user may want what it
    // holds), and written again from the defaults; one that cannot be read at all stops the run.
    const HostControl::RegistryCheck check = HostControl::CheckRegistry();
    std::string registryState = check.state == HostControl::RegistryState::kAbsent ? "written with defaults" : "kept";
    if (check.state == HostControl::RegistryState::kUnreadable) {
        const int error = HostControl::LastFileError();
        std::fprintf(stderr, "huxrun: the registry file %s cannot be read: %s; %s\n", registry.c_str(),
                     check.problem.c_str(),
                     error == EACCES || error == EPERM
                         ? "give your user read and write access to it"
                         : "move it away to have it written with default settings");
        return 1;
    }
    if (check.state == HostControl::RegistryState::kDamaged) {
        const std::string aside = HostControl::SetRegistryAside();
        if (aside.empty()) {
            const int error = HostControl::LastFileError();
            std::fprintf(stderr,
                         "huxrun: the registry file %s cannot be used: %s; it cannot be moved aside either (%s): mend "
                         "it, or move it away to have it written with default settings\n",
                         registry.c_str(), check.problem.c_str(), std::strerror(error));
            return 1;
        }
        std::fprintf(stderr,
                     "huxrun: the registry file %s cannot be used: %s; it is kept as %s and written again with "
                     "default settings\n",
                     registry.c_str(), check.problem.c_str(), aside.c_str());
        registryState = "written with defaults; the old one kept as " + aside;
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
    // The defaults, the language and the font list in one write, and only what the registry
    // lacks: one that lost keys (cut by a full disk, edited) is completed.
    std::vector<HostControl::RegistryKey> keys = DefaultKeys();
    if (std::strcmp(languageSource, "registry") != 0) keys.push_back(Language::Key(language));
    const std::vector<HostControl::RegistryKey> fontList = FontList::Keys();
    keys.insert(keys.end(), fontList.begin(), fontList.end());
    std::vector<std::string> written;
    if (HostControl::SetRegistryKeys(keys, &written) != 0) {
        std::fprintf(stderr, "huxrun: %s\n", CannotWrite(registry).c_str());
        return 1;
    }
    const int formError = HostControl::LastFileError();
    if (check.state == HostControl::RegistryState::kReadable && !written.empty())
        registryState = "kept, " + std::to_string(written.size()) + (written.size() == 1 ? " key" : " keys") +
                        " it lacked or held otherwise written";
    // Written back in the registry's own form; when that alone cannot be written, read as it is.
    if (check.state == HostControl::RegistryState::kReadable && !check.form.empty())
        registryState += HostControl::CheckRegistry().form.empty()
                             ? ", written again without its " + check.form
                             : ", read with its " + check.form + ", which stay: it cannot be written (" +
                                   (formError != 0 ? std::strerror(formError) : "the write failed") + ")";
    frames.language = language;
    const std::filesystem::path folder = ProgramFolder(argv[0]);
    if (frames.pluginDir.empty()) frames.pluginDir = (folder / "plugins").string();
    // The set-up's own folders and files: what is of the wrong kind at their names is set aside
    // (else every start would run the set-up again, which cannot write there), a folder this user
    // cannot enter stops the run, and the temporary files of a set-up killed part way go.
    bool fatal = false;
    for (const std::string& said : DataFolder::SetAsideWrongKinds(&fatal))
        std::fprintf(stderr, "huxrun: %s\n", said.c_str());
    if (fatal) return 1;
    // So are the run's own: the plug-ins' copies, the viewer's start pages and cookie module.
    std::vector<DataFolder::Owned> owned = Shell::OwnedNames(frames.plugins);
    if (frames.viewer != nullptr) {
        const std::vector<DataFolder::Owned> viewer = Viewer::OwnedNames();
        owned.insert(owned.end(), viewer.begin(), viewer.end());
    }
    for (const std::string& said : DataFolder::SetAsideInWay(owned, "the run", &fatal))
        std::fprintf(stderr, "huxrun: %s\n", said.c_str());
    if (fatal) return 1;
    for (const std::string& setupFolder : DataFolder::SetupFolders()) {
        struct stat info {};
        if (::stat(setupFolder.c_str(), &info) != 0 && errno == ENOENT) continue;  // the set-up makes it
        if (const std::string problem = DataFolder::UseProblem(setupFolder, false); !problem.empty()) {
            std::fprintf(stderr, "huxrun: cannot use the data folder %s: %s\n", data.c_str(), problem.c_str());
            return 1;
        }
    }
    DataFolder::RemoveLeftovers();
    if (!SetupFiles::Complete(language)) {
        int status = 0;
        const std::filesystem::path setup = folder / "huxsetup";
        if (const int started = RunSetup(setup, data, language, &status); started < 0) {
            std::fprintf(stderr, "huxrun: cannot run %s: %s\n", setup.c_str(), std::strerror(-started));
            return 1;
        }
        if (WIFSIGNALED(status)) {
            std::fprintf(stderr,
                         "huxrun: %s was killed by signal %d (%s) before it finished; run huxrun again to finish "
                         "the set-up\n",
                         setup.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
            return 1;
        }
        // A language's own font it could not make leaves that language to the fallback font; what
        // else it could not make would leave the run without it (dialogs without text): what
        // cannot be mended stops the run.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
            std::fprintf(stderr,
                         "huxrun: huxsetup could not make the system language's own font (it says why above); the "
                         "language draws from the fallback font\n");
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr,
                         "huxrun: huxsetup could not make what the run needs (it says what and why above); do what it "
                         "says and run huxrun again\n");
            return 1;
        }
    }
    if (std::string problem; !DeviceWindow::Map(&problem)) {
        std::fprintf(stderr, "huxrun: %s\n", problem.c_str());
        return 1;
    }
    if (!CharsetSetup::Install(SetupFiles::CharsetTablesFile())) {
        std::fprintf(stderr, "huxrun: cannot build the character-set tables\n");
        return 1;
    }

    std::printf("data folder: %s\n", data.c_str());
    for (const std::string& device : HostControl::DevicePrefixes())
        std::printf("  %-8s -> %s\n", device.c_str(), HostControl::DeviceFolder(device).c_str());
    std::printf("registry: %s (%s)\n", registry.c_str(), registryState.c_str());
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
