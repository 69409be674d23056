#include "huxhost/shell/Http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <mutex>
#include <sstream>

#include "huxhost/kernel/DebugChannel.h"
#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"
#include "shell/StandInLog.h"

namespace {

constexpr const char* kCookieFile = "flash1:/http_cookies.txt";
// Cookies are credentials: only the owner may read them.
constexpr mode_t kCookieMode = 0600;
constexpr size_t kMaxCookieFile = 1 << 20;

StandInLog s_log;
std::mutex s_lock;
std::atomic<int> s_attached{0};
std::vector<std::string> s_cookies;
std::atomic<QorHttpLogFunction> s_logFunction{nullptr};
std::atomic<int> s_logInstalls{0};
std::atomic<bool> s_stopBeforeRename{false};

// The folder holding the cookie file (beneath its device folder) and the file's name in it.
int OpenCookieFolder(std::string* name) {
    DevicePath::Mapped mapped;
    if (int error = DevicePath::Map(kCookieFile, &mapped)) return error;
    const size_t slash = mapped.relative.rfind('/');
    *name = mapped.relative.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string parent = slash == std::string::npos ? std::string() : mapped.relative.substr(0, slash);
    return DevicePath::OpenBeneath(mapped, parent, O_PATH | O_DIRECTORY, 0);
}

// Removes what savers killed before their rename left.
void RemoveLeftovers(int folder, const std::string& name) {
    OwnFile::RemoveLeftovers(folder, [&name](std::string_view base) { return base == name; });
}

// Writes a new file beside the old one and renames it into place, as the registry does: a kill
// at any point leaves the old cookies or the new ones. The new file is created exclusively under
// a fresh name in the device folder, so no planted link is written through, and the rename
// replaces whatever sits at the name without following it.
int SaveCookieFile(const std::string& text) {
    std::string name;
    const int folder = OpenCookieFolder(&name);
    if (folder < 0) return folder;
    OwnFile::ReplaceOptions options;
    options.mode = kCookieMode;
    options.stopBeforeRename = s_stopBeforeRename;
    const int result = OwnFile::Replace(folder, name, text.data(), text.size(), options);
    ::close(folder);
    return result == 0 ? 0 : result == -EIO ? HostError::kIoError : DevicePath::ErrorFromErrno(-result);
}

// Says on the debug channel why the stored cookies are not used.
void SayNoStoredCookies(const std::string& why) {
    const std::string text = std::string("http: ") + kCookieFile + " is not read: " + why +
                             "; going on without stored cookies\n";
    DebugChannel::Write(text.c_str());
}

}  // namespace

extern "C" {

HOST_API int qorHttpLoadSystemCookie(void) {
    s_log.Record("LoadSystemCookie");
    if (int code = s_log.FailureFor("LoadSystemCookie")) return code;
    std::lock_guard guard(s_lock);
    s_cookies.clear();
    // A store that cannot be used leaves the viewer without stored cookies, not without pages.
    if (s_attached == 0) {
        SayNoStoredCookies("the cookie-storage module is not loaded");
        return 0;
    }
    std::string name, problem;
    const int folder = OpenCookieFolder(&name);
    if (folder < 0) {
        SayNoStoredCookies("its folder cannot be opened");
        return 0;
    }
    RemoveLeftovers(folder, name);
    // Opened without blocking (a FIFO in its place must not hold the load), not through a link
    // at its name, and kept only when it is a regular file.
    const int fd = OwnFile::OpenRegular(folder, name, &problem);
    ::close(folder);
    if (fd == -ENOENT) return 0;  // nothing saved yet
    if (fd < 0) {
        SayNoStoredCookies(problem);
        return 0;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < kMaxCookieFile)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) s_cookies.push_back(line);
    return 0;
}

HOST_API int qorHttpSaveSystemCookie(void) {
    s_log.Record("SaveSystemCookie");
    if (int code = s_log.FailureFor("SaveSystemCookie")) return code;
    if (s_attached == 0) return HostError::kBadState;
    std::string text;
    {
        std::lock_guard guard(s_lock);
        for (const std::string& cookie : s_cookies) text += cookie + "\n";
    }
    return SaveCookieFile(text);
}

HOST_API int qorHttpSetLogFunction(QorHttpLogFunction function) {
    s_log.Record("SetLogFunction", {function != nullptr ? 1 : 0});
    s_logFunction = function;
    if (function != nullptr) ++s_logInstalls;
    return 0;
}

HOST_API int qorHttpStorageAttach(void) {
    s_log.Record("StorageAttach");
    ++s_attached;
    return 0;
}

HOST_API int qorHttpStorageDetach(void) {
    s_log.Record("StorageDetach");
    int current = s_attached.load();
    while (current > 0 && !s_attached.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? 0 : HostError::kBadState;
}

}  // extern "C"

namespace HttpControl {
HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }
HOST_API bool StorageAttached() { return s_attached > 0; }
HOST_API void SetCookies(const std::vector<std::string>& cookies) {
    std::lock_guard guard(s_lock);
    s_cookies = cookies;
}
HOST_API std::vector<std::string> Cookies() {
    std::lock_guard guard(s_lock);
    return s_cookies;
}
HOST_API const char* CookieFile() { return kCookieFile; }
HOST_API void StopCookieSaveBeforeRename(bool stop) { s_stopBeforeRename = stop; }
HOST_API bool EmitLog(const std::string& block, int flag) {
    QorHttpLogFunction function = s_logFunction;
    if (function == nullptr) return false;
    function(block.data(), static_cast<uint32_t>(block.size()), flag);
    return true;
}
HOST_API int LogFunctionInstalls() { return s_logInstalls; }
HOST_API void Reset() {
    s_log.Reset();
    std::lock_guard guard(s_lock);
    s_cookies.clear();
    s_logFunction = nullptr;
    s_logInstalls = 0;
    s_attached = 0;
}
}  // namespace HttpControl
