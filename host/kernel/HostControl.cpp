/*
 * Holds the process-wide table from device prefix to host folder, and the registry file's path,
 * behind one lock. SetDataRoot fills both from a single root through SetDeviceFolder and
 * SetRegistryFile; these take the lock themselves, so it must not hold it. The getters return
 * copies, and an unset prefix or path reads as an empty string.
 */
#include "huxhost/kernel/HostControl.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace HostControl {

namespace {
std::mutex s_lock;
std::map<std::string, std::string> s_folders;
std::string s_registryFile;
const char* const kDevices[] = {"flash0:", "flash1:", "flash2:", "rk0:", "cph:", "ms0:", "disc0:"};
}  // namespace

bool SetDeviceFolder(const std::string& prefix, const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::string canonical = std::filesystem::weakly_canonical(folder, error).string();
    if (error) return false;
    std::lock_guard guard(s_lock);
    s_folders[prefix] = canonical;
    return true;
}

std::string DeviceFolder(const std::string& prefix) {
    std::lock_guard guard(s_lock);
    auto found = s_folders.find(prefix);
    return found == s_folders.end() ? std::string() : found->second;
}

std::vector<std::string> DevicePrefixes() { return {std::begin(kDevices), std::end(kDevices)}; }

bool SetDataRoot(const std::string& root) {
    for (const char* device : kDevices) {
        std::string name(device);
        // With root "/data", the prefix "ms0:" is mapped to "/data/ms0".
        name.pop_back();  // the colon
        // Stops at the first failure: devices before it keep their new folders, and the registry
        // path is left as it was.
        if (!SetDeviceFolder(device, (std::filesystem::path(root) / name).string())) return false;
    }
    SetRegistryFile((std::filesystem::path(root) / "registry.txt").string());
    return true;
}

void SetRegistryFile(const std::string& path) {
    std::lock_guard guard(s_lock);
    s_registryFile = path;
}

std::string RegistryFile() {
    std::lock_guard guard(s_lock);
    return s_registryFile;
}

}  // namespace HostControl
