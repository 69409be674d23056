/*
 * Keeps a process-wide list of cookies and copies it between memory and a text file, one cookie a
 * line. Load and save need at least one storage attach that has not been detached, or they return
 * kBadState. The extern "C" calls are recorded in s_log, from which HttpControl takes the history
 * and through which it sets up failures. s_lock guards the list, while the counters and the log
 * function are atomics.
 */
#include "huxhost/Http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <sstream>

#include "DevicePath.h"
#include "StandInLog.h"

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

// Returns a descriptor the caller must close, or the error of the mapping or the open.
int OpenCookieFile(int flags) {
    DevicePath::Mapped mapped;
    if (int error = DevicePath::Map(kCookieFile, &mapped)) return error;
    return DevicePath::OpenBeneath(mapped, mapped.relative, flags, kCookieMode);
}

}  // namespace

extern "C" {

HOST_API int qorHttpLoadSystemCookie(void) {
    s_log.Record("LoadSystemCookie");
    // A failure set up through FailCall is returned before the attach check, and leaves the file
    // and the list alone.
    if (int code = s_log.FailureFor("LoadSystemCookie")) return code;
    if (s_attached == 0) return HostError::kBadState;
    const int fd = OpenCookieFile(O_RDONLY);
    std::lock_guard guard(s_lock);
    // Cleared before the result of the open is looked at, so a missing or unopenable file leaves
    // an empty list, not the old one.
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
    const int fd = OpenCookieFile(O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return fd;
    // A file left by an older run keeps its mode on open: narrow it too.
    ::fchmod(fd, kCookieMode);
    std::string text;
    {
        std::lock_guard guard(s_lock);
        // The newline is the separator the loader splits on, so a cookie must not contain one.
        for (const std::string& cookie : s_cookies) text += cookie + "\n";
    }
    // A short write counts as a failure.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written ? 0 : HostError::kIoError;
}

HOST_API int qorHttpSetLogFunction(QorHttpLogFunction function) {
    // Null uninstalls the function; it is recorded as 0 and does not raise the install count.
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
    // Lowers the count but never below zero, even with several threads detaching. A failed
    // exchange reloads current and the loop tests it again; at 0 the loop ends at once and the
    // call returns kBadState.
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
HOST_API bool EmitLog(const std::string& block, int flag) {
    // One load into a local, so the pointer tested is also the one called if another thread
    // replaces it.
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
