// Modules are shared objects under a device folder, opened with dlopen. A module's start and
// stop entries run on the calling thread.
#include "huxhost/kernel/ModuleService.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/DevicePath.h"
#include "kernel/ModuleServiceInternal.h"

namespace ModuleService {

namespace {

constexpr const char* kStartEntry = "hux_module_start";
constexpr const char* kStopEntry = "hux_module_stop";

enum class ModuleState { kLoaded, kStarting, kStarted, kStopping };

// A module without a handle is an empty one: its entries do nothing and succeed.
struct Module {
    void* handle;
    ModuleState state;
    std::string startEntry;
    std::string stopEntry;
};

std::mutex s_lock;
std::map<int, Module> s_modules;
int s_nextId = 1;
std::map<std::string, const void*, std::less<>> s_libraries;
std::string s_lastLoadError;  // dlopen's words for the last load it refused

// The host path of an open descriptor, to hand to dlopen. The descriptor was opened beneath its
// device folder, so this is the file that the check passed.
std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::vector<char> target(PATH_MAX + 1);
    ssize_t length = ::readlink(link, target.data(), PATH_MAX);
    return length <= 0 ? std::string() : std::string(target.data(), static_cast<size_t>(length));
}

// Runs a module entry with its own copy of the argument block.
int CallEntry(void* handle, const std::string& name, size_t argSize, const void* argBlock,
              int* status, bool required) {
    auto entry = handle ? reinterpret_cast<ModuleEntry>(::dlsym(handle, name.c_str())) : nullptr;
    if (!handle) required = false;
    if (!entry) {
        if (status) *status = 0;
        return required ? HostError::kNotFound : 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(argBlock);
    std::vector<unsigned char> copy(bytes, bytes + argSize);
    int result = entry(argSize, copy.empty() ? nullptr : copy.data());
    if (status) *status = result;
    return 0;
}

// Moves a module from one state to another; false when it is not in `from`. Hands out the
// handle and the entry that the move runs.
bool Transition(int id, ModuleState from, ModuleState to, void** handle, std::string* entry) {
    std::lock_guard guard(s_lock);
    auto found = s_modules.find(id);
    if (found == s_modules.end() || found->second.state != from) return false;
    found->second.state = to;
    *handle = found->second.handle;
    *entry = to == ModuleState::kStarting ? found->second.startEntry : found->second.stopEntry;
    return true;
}

int AddModule(void* handle, std::string startEntry, std::string stopEntry) {
    std::lock_guard guard(s_lock);
    int id = s_nextId;
    s_nextId = id == INT_MAX ? 1 : id + 1;
    s_modules[id] = Module{handle, ModuleState::kLoaded, std::move(startEntry), std::move(stopEntry)};
    return id;
}

void SetState(int id, ModuleState state) {
    std::lock_guard guard(s_lock);
    s_modules.at(id).state = state;
}

int NotReady(int id) {
    std::lock_guard guard(s_lock);
    return s_modules.count(id) ? HostError::kBadState : HostError::kNotFound;
}

bool ValidOption(const void* option, uint32_t size) {
    return !option || *static_cast<const uint32_t*>(option) == size;
}

}  // namespace

int LoadModule(const char* path, int /*flags*/, const LoadOption* option) {
    if (!ValidOption(option, sizeof(LoadOption))) return HostError::kBadArgument;
    DevicePath::Mapped mapped;
    int result = DevicePath::Map(path, &mapped);
    if (result < 0) return result;
    // Opened without blocking (a FIFO at the name must not hold the load up) and not through a
    // link at the name; only a regular file is loaded.
    int fd = DevicePath::OpenBeneath(mapped, mapped.relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (fd < 0) return fd;
    struct stat info;
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string hostPath = regular ? PathOf(fd) : std::string();
    ::close(fd);
    if (hostPath.empty()) return HostError::kBadArgument;
    return LoadHostModule(hostPath, kStartEntry, kStopEntry);
}

int LoadHostModule(const std::string& hostPath, const char* startEntry, const char* stopEntry) {
    void* handle = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Not a module for this host, or a file the system will not map as code (a disk mounted
        // noexec): kept so that the caller can say which.
        const char* why = ::dlerror();
        std::lock_guard guard(s_lock);
        s_lastLoadError = why != nullptr ? why : "the module cannot be loaded";
        return HostError::kBadArgument;
    }
    return AddModule(handle, startEntry, stopEntry);
}

std::string LastLoadError() {
    std::lock_guard guard(s_lock);
    return s_lastLoadError;
}

int AddEmptyModule() { return AddModule(nullptr, {}, {}); }

int StartModule(int id, size_t argSize, void* argBlock, int* status, const StartOption* option) {
    if (!ValidOption(option, sizeof(StartOption)) || (argSize > 0 && !argBlock))
        return HostError::kBadArgument;
    void* handle = nullptr;
    std::string entry;
    if (!Transition(id, ModuleState::kLoaded, ModuleState::kStarting, &handle, &entry))
        return NotReady(id);
    int result = CallEntry(handle, entry, argSize, argBlock, status, true);
    SetState(id, result == 0 ? ModuleState::kStarted : ModuleState::kLoaded);
    return result;
}

int StopModule(int id, size_t argSize, void* argBlock, int* status, const StartOption* option) {
    if (!ValidOption(option, sizeof(StartOption)) || (argSize > 0 && !argBlock))
        return HostError::kBadArgument;
    void* handle = nullptr;
    std::string entry;
    if (!Transition(id, ModuleState::kStarted, ModuleState::kStopping, &handle, &entry))
        return NotReady(id);
    int result = CallEntry(handle, entry, argSize, argBlock, status, false);
    SetState(id, ModuleState::kLoaded);
    return result;
}

int UnloadModule(int id) {
    void* handle = nullptr;
    {
        std::lock_guard guard(s_lock);
        auto found = s_modules.find(id);
        if (found == s_modules.end()) return HostError::kNotFound;
        if (found->second.state != ModuleState::kLoaded) return HostError::kBadState;
        handle = found->second.handle;
        s_modules.erase(found);
    }
    if (!handle) return 0;
    return ::dlclose(handle) == 0 ? 0 : HostError::kIoError;
}

int PublishLibrary(const char* name, const void* table) {
    if (!name || !*name || !table) return HostError::kBadArgument;
    std::lock_guard guard(s_lock);
    s_libraries[name] = table;
    return 0;
}

int WithdrawLibrary(const char* name, const void* table) {
    if (!name) return HostError::kBadArgument;
    std::lock_guard guard(s_lock);
    auto found = s_libraries.find(std::string_view(name));
    if (found == s_libraries.end() || found->second != table) return HostError::kNotFound;
    s_libraries.erase(found);
    return 0;
}

const void* FindLibrary(const char* name) {
    if (!name) return nullptr;
    std::lock_guard guard(s_lock);
    auto found = s_libraries.find(std::string_view(name));
    return found == s_libraries.end() ? nullptr : found->second;
}

}  // namespace ModuleService
