#include "tools/shell/Shell.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "hux/Gu.h"
#include "hux/Module.h"
#include "hux/Plugin.h"
#include "hux/Surface.h"
#include "hux/WidgetSystem.h"
#include "huxhost/kernel/HostControl.h"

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

std::filesystem::path Flash0(const char* folder) {
    return std::filesystem::path(HostControl::DeviceFolder("flash0:")) / folder;
}

// Whether two files hold the same bytes (false when either cannot be read, or b is a link).
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::is_symlink(b, ec) || ec) return false;
    const auto size = std::filesystem::file_size(a, ec);
    if (ec || std::filesystem::file_size(b, ec) != size || ec) return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    // Compared a block at a time: plug-in modules run to megabytes and this runs at every start.
    std::vector<char> one(64 * 1024), two(one.size());
    for (uintmax_t left = size; left > 0;) {
        const auto block = static_cast<std::streamsize>(std::min<uintmax_t>(left, one.size()));
        if (!first.read(one.data(), block) || !second.read(two.data(), block) ||
            std::memcmp(one.data(), two.data(), static_cast<size_t>(block)) != 0)
            return false;
        left -= static_cast<uintmax_t>(block);
    }
    return true;
}

// An installed copy that already holds the file's bytes is kept as it is.
bool Copy(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
    if (SameBytes(from, to)) return true;
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    if (!ec) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return !ec;
}

}  // namespace

std::string ModulePath(const std::string& name) {
    return std::string("flash0:/") + kModuleFolder + "/" + name + kModuleSuffix;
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
    if (!std::filesystem::is_regular_file(module) || !std::filesystem::is_regular_file(resource)) {
        *error = "no plug-in " + name + " in " + folder + " (" + name + kModuleSuffix + " and " + name +
                 kResourceSuffix + ")";
        return false;
    }
    return Copy(module, Flash0(kModuleFolder) / (name + kModuleSuffix), error) &&
           Copy(resource, Flash0(kResourceFolder) / (name + kResourceSuffix), error);
}

FrameworkInitParam InitParam() { return FrameworkInitParam(); }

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
