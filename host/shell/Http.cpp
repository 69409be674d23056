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

#include "kernel/DevicePath.h"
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

// Opened without blocking (a FIFO in its place must not hold the load) and kept only when it
// is a regular file.
int OpenCookieFile() {
    DevicePath::Mapped mapped;
    if (int error = DevicePath::Map(kCookieFile, &mapped)) return error;
    const int fd = DevicePath::OpenBeneath(mapped, mapped.relative, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return fd;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return HostError::kBadState;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Writes a new file beside the old one and renames it into place, as the registry does: a kill
// at any point leaves the old cookies or the new ones. The new file is created exclusively under
// a fresh name in the device folder, so no planted link is written through, and the rename
// replaces whatever sits at the name without following it.
int SaveCookieFile(const std::string& text) {
    DevicePath::Mapped mapped;
    if (int error = DevicePath::Map(kCookieFile, &mapped)) return error;
    const int folder = ::open(mapped.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return DevicePath::ErrorFromErrno(errno);
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = mapped.relative + "." + std::to_string(::getpid()) + "." + std::to_string(::random());
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCookieMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = DevicePath::ErrorFromErrno(errno);
        ::close(folder);
        return error;
    }
    bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (s_stopBeforeRename) {
        ::close(folder);
        return HostError::kIoError;  // as a kill here would leave it
    }
    if (!written || ::renameat(folder, temporary.c_str(), folder, mapped.relative.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        ::close(folder);
        return HostError::kIoError;
    }
    ::close(folder);
    return 0;
}

}  // namespace

extern "C" {

HOST_API int qorHttpLoadSystemCookie(void) {
    s_log.Record("LoadSystemCookie");
    if (int code = s_log.FailureFor("LoadSystemCookie")) return code;
    if (s_attached == 0) return HostError::kBadState;
    const int fd = OpenCookieFile();
    std::lock_guard guard(s_lock);
    s_cookies.clear();
    if (fd == HostError::kNotFound) return 0;  // nothing saved yet
    if (fd < 0) return fd;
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
