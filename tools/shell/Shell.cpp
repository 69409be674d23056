#include "tools/shell/Shell.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "hux/Font.h"
#include "hux/Gu.h"
#include "hux/Module.h"
#include "hux/Plugin.h"
#include "hux/Surface.h"
#include "hux/WidgetSystem.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"
#include "huxhost/kernel/ModuleService.h"
#include "tools/huxsetup/DataFolder.h"
#include "tools/huxsetup/SetupFiles.h"

namespace Shell {

namespace {

constexpr const char* kModuleFolder = "tzo/module";
constexpr const char* kResourceFolder = "tzo/resource";
constexpr const char* kModuleSuffix = ".zmo";
constexpr const char* kResourceSuffix = ".rco";

// Loads asked for (null until finished) and unloads not yet reported. Main thread only.
std::map<std::string, Plugin*> s_loads;
int s_unloadsPending = 0;

void OnLoaded(Plugin* plugin) {
    for (auto& [name, loaded] : s_loads)
        if (loaded == nullptr && plugin->m_name.CStr() == name) {
            loaded = plugin;
            return;
        }
}

void OnUnloaded(const char*) { --s_unloadsPending; }

// The largest file installed: a plug-in's module or container.
constexpr size_t kMaxInstalledFile = size_t{1} << 30;
constexpr size_t kCompareBlock = 16 * 1024;

// Up to `size` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadBlock(int fd, char* block, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, block + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Whether the plain file at the device path `to` already holds the bytes of `from`: compared a
// block at a time, as every start asks it (a link at `to` never counts).
bool Holds(const std::string& to, const std::string& from) {
    const size_t colon = to.find(':');
    if (colon == std::string::npos) return false;
    const std::string root = HostControl::DeviceFolder(to.substr(0, colon + 1).c_str());
    if (root.empty()) return false;
    std::string problem;
    const int installed = HostFile::OpenRegular(root + to.substr(colon + 1), &problem);
    const int source = HostFile::OpenRegular(from, &problem, true);
    struct stat one {}, two {};
    bool same = installed >= 0 && source >= 0 && ::fstat(installed, &one) == 0 && ::fstat(source, &two) == 0 &&
                one.st_size == two.st_size;
    std::vector<char> blocks(same ? 2 * kCompareBlock : 0);  // on the heap: too large for a frame
    while (same) {
        // Only here is the vector never empty: an empty one's data may be null, not to be offset.
        char* const first = blocks.data();
        char* const second = first + kCompareBlock;
        const ssize_t got = ReadBlock(source, first, kCompareBlock);
        same = got >= 0 && ReadBlock(installed, second, kCompareBlock) == got &&
               std::memcmp(first, second, static_cast<size_t>(got)) == 0;
        if (got < static_cast<ssize_t>(kCompareBlock)) break;
    }
    if (installed >= 0) ::close(installed);
    if (source >= 0) ::close(source);
    return same;
}

}  // namespace

bool InstallFile(const std::string& from, const std::string& to, std::string* error) {
    // A copy that already holds the bytes is left as it is.
    if (Holds(to, from)) return true;
    std::string bytes, problem;
    if (HostFile::Read(from, kMaxInstalledFile, &bytes, &problem, true) != 0) {
        *error = "cannot read " + from + ": " + problem;
        return false;
    }
    // A new file renamed into place, never the old one rewritten: a module loaded from it (by this
    // run or another on the same data folder) keeps its file, and a link at the name is replaced.
    const std::string folder = to.substr(0, to.rfind('/'));
    if (FileService::MakeFolders(folder.c_str()) != 0 ||
        FileService::Replace(to.c_str(), bytes.data(), bytes.size()) != 0) {
        const int cause = HostControl::LastFileError();
        *error = "cannot install " + from + " as " + to + ": " + (cause != 0 ? std::strerror(cause) : "the write failed") +
                 DataFolder::DeviceWriteAdvice(cause, folder);
        return false;
    }
    return true;
}

std::string NoExecProblem() {
    // The module folder when it is there (it may lead elsewhere within its device), else flash0.
    const std::string device = HostControl::DeviceFolder("flash0:");
    if (device.empty()) return {};
    std::string folder = device + "/" + kModuleFolder;
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        folder = device;
        if (::statvfs(folder.c_str(), &disk) != 0) return {};
    }
    if ((disk.f_flag & ST_NOEXEC) == 0) return {};
    return folder + " is on a disk mounted noexec, from which the system loads no module; give a --data folder "
                    "on a disk mounted without noexec";
}

std::string ModuleLoadProblem() {
    std::string said;
    if (const std::string system = ModuleService::LastLoadError(); !system.empty()) said = ": " + system;
    if (const std::string noexec = NoExecProblem(); !noexec.empty()) said += "; " + noexec;
    return said;
}

std::string ModulePath(const std::string& name) {
    return std::string("flash0:/") + kModuleFolder + "/" + name + kModuleSuffix;
}

std::vector<DataFolder::Owned> OwnedNames(const std::vector<std::string>& plugins) {
    std::vector<DataFolder::Owned> names;
    for (const std::string& folder : {std::string("flash0:/tzo"), std::string("flash0:/") + kModuleFolder,
                                     std::string("flash0:/") + kResourceFolder})
        names.push_back({DataFolder::HostPathOf(folder), folder, true});
    for (const std::string& name : plugins) {
        // A name InstallPlugin refuses names no file of the data folder.
        if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") continue;
        for (const std::string& file : {ModulePath(name), ResourcePath(name)})
            names.push_back({DataFolder::HostPathOf(file), file, false});
    }
    return names;
}

std::string ResourcePath(const std::string& name) {
    return std::string("flash0:/") + kResourceFolder + "/" + name + kResourceSuffix;
}

bool InstallPlugin(const std::string& folder, const std::string& name, std::string* error) {
    // A name is one file name: it must not reach outside the folders.
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..") {
        *error = "not a plug-in name: " + name;
        return false;
    }
    const std::filesystem::path module = std::filesystem::path(folder) / (name + kModuleSuffix);
    const std::filesystem::path resource = std::filesystem::path(folder) / (name + kResourceSuffix);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(module, ec) || !std::filesystem::is_regular_file(resource, ec)) {
        *error = "no plug-in " + name + " in " + folder + " (" + name + kModuleSuffix + " and " + name +
                 kResourceSuffix + ")";
        return false;
    }
    return InstallFile(module.string(), ModulePath(name), error) && InstallFile(resource.string(), ResourcePath(name), error);
}

namespace {

// The bytes of a font read as the framework reads a streamed font.
struct FontBytes {
    const std::string* bytes;
    size_t at = 0;
};

// Whether the bytes open as a font of the glyph format: a font that does not (junk, cut short)
// would draw its language as boxes, where the fallback font draws it smaller but whole.
bool OpensAsFont(const std::string& bytes) {
    FontBytes stream{&bytes};
    FontLibraryParam param{};
    param.userData = &stream;
    param.slotCount = 1;
    param.alloc = [](void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); };
    param.free = [](void*, void* block) { std::free(block); };
    param.open = [](void* user, const char*, int32_t*) -> void* {
        static_cast<FontBytes*>(user)->at = 0;
        return user;
    };
    param.close = [](void*, void*) -> int32_t { return 0; };
    param.read = [](void*, void* handle, void* buffer, uint32_t itemSize, uint32_t itemCount, int32_t*) -> uint32_t {
        auto* stream = static_cast<FontBytes*>(handle);
        if (itemSize == 0) return 0;
        const size_t left = stream->bytes->size() - std::min(stream->at, stream->bytes->size());
        const uint32_t items = static_cast<uint32_t>(std::min<size_t>(itemCount, left / itemSize));
        std::memcpy(buffer, stream->bytes->data() + stream->at, size_t(items) * itemSize);
        stream->at += size_t(items) * itemSize;
        return items;
    };
    param.seek = [](void*, void* handle, uint32_t offset) -> int32_t {
        auto* stream = static_cast<FontBytes*>(handle);
        if (offset > stream->bytes->size()) return -1;
        stream->at = offset;
        return 0;
    };
    int32_t error = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
    if (library == nullptr) return false;
    Font* font = qorHuxFontOpenFile(library, "language", 0, &error);
    const bool opens = font != nullptr;
    if (opens) qorHuxFontClose(font);
    qorHuxFontDestroyLibrary(library);
    return opens;
}

}  // namespace

FrameworkInitParam InitParam(int language) {
    FrameworkInitParam param;
    const char* font = SetupFiles::LanguageFontOf(language);
    if (font == nullptr) return param;
    // Kept while the process lives: every framework made with it reads the font in place.
    static std::map<std::string, std::string> s_fonts;
    std::string& bytes = s_fonts[font];
    std::string problem;
    if (bytes.empty() &&
        HostFile::Read((SetupFiles::FontFolder() / font).string(), kMaxInstalledFile, &bytes, &problem) != 0) {
        std::fprintf(stderr, "shell: the font %s cannot be read (%s); the language draws from the fallback font\n", font,
                     problem.c_str());
        bytes.clear();
        return param;
    }
    if (!OpensAsFont(bytes)) {
        std::fprintf(stderr, "shell: the font %s does not open as a font; the language draws from the fallback font\n",
                     font);
        bytes.clear();
        return param;
    }
    param.fontSlot2 = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    return param;
}

bool ShowScreen() {
    SurfaceRef* screen = qorHuxPhiGetMainSurface();
    if (screen == nullptr || !*screen || (*screen)->Activate() != SurfaceResult::kOk) return false;
    qorGuDisplay(1);
    return true;
}

void SetLanguage(Framework* framework, int language) {
    framework->SetLanguage(language);
    SetMessageLanguage(language);
}

void Frame(Framework* framework, uint64_t vblanks) {
    const auto count = static_cast<int>(
        std::clamp<uint64_t>(vblanks, kMinFrameVblanks, kMaxFrameVblanks));
    framework->Update(1, count);
    FrameBusyMark();
    framework->BeginFrame(0);
    framework->Draw(0);
}

void Plugins::Load(const std::string& name, const std::function<void(PluginLoadParam&)>& adjust) {
    PluginLoadParam param;
    param.name.Assign(name.c_str());
    param.resourcePath.Assign(ResourcePath(name).c_str());
    param.modulePath.Assign(ModulePath(name).c_str());
    param.interfaceVersion = kPluginInterfaceVersion;
    param.moduleOption = kPluginModuleOption;
    param.flags = kPluginFlags;
    if (adjust) adjust(param);
    s_loads[name] = nullptr;
    qorHuxLoadPlugin(&param, OnLoaded);
}

Plugin* Plugins::Loaded(const std::string& name) {
    auto found = s_loads.find(name);
    return found == s_loads.end() ? nullptr : found->second;
}

bool Plugins::Pending() {
    return std::any_of(s_loads.begin(), s_loads.end(), [](const auto& load) { return load.second == nullptr; });
}

bool Plugins::Complete(Plugin* plugin) {
    return plugin != nullptr && plugin->m_container != nullptr && plugin->m_module != nullptr &&
           qorHuxGetModuleInterface(plugin->m_module, kPluginInterfaceVersion) != nullptr;
}

int Plugins::UnloadAll() {
    int queued = 0;
    for (auto& [name, plugin] : s_loads) {
        if (plugin == nullptr) continue;
        qorHuxUnloadPlugin(plugin, OnUnloaded);
        plugin = nullptr;
        ++s_unloadsPending;
        ++queued;
    }
    s_loads.clear();
    return queued;
}

int Plugins::UnloadsPending() { return s_unloadsPending; }

void Plugins::Reset() {
    s_loads.clear();
    s_unloadsPending = 0;
}

}  // namespace Shell
