#include "huxhost/shell/Http.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "huxhost/kernel/DebugChannel.h"
#include "huxhost/kernel/HostControl.h"
#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"
#include "shell/StandInLog.h"

namespace {

constexpr const char* kCookieFile = "flash1:/http_cookies.txt";
// Cookies are credentials: only the owner may read them.
constexpr mode_t kCookieMode = 0600;
// The cookies kept in memory, in bytes of the store's lines: a larger store keeps its newest
// whole cookies within it, as a browser drops the oldest beyond its limit.
constexpr size_t kMaxCookieBytes = 1 << 20;

StandInLog s_log;
std::mutex s_lock;
std::atomic<int> s_attached{0};
std::vector<std::string> s_cookies;
std::atomic<QorHttpLogFunction> s_logFunction{nullptr};
std::atomic<int> s_logInstalls{0};
std::atomic<bool> s_stopBeforeRename{false};
std::atomic<bool> s_syncSaves{true};
std::atomic<bool> s_failRead{false};
// Set while the store on disk was not read whole (a read failed part way): saving then would put
// the part read over the whole.
bool s_storeHeldBack = false;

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
    options.sync = s_syncSaves;
    const int result = OwnFile::Replace(folder, name, text.data(), text.size(), options);
    ::close(folder);
    return result == 0 ? 0 : result == -EIO ? HostError::kIoError : DevicePath::ErrorFromErrno(-result);
}

// Says on the debug channel why the stored cookies are not used.
enum class Store { kReplaceable, kHeldBack };
void SayNoStoredCookies(const std::string& why, Store store = Store::kReplaceable) {
    const std::string text = std::string("http: ") + kCookieFile + " is not read: " + why +
                             "; going on without stored cookies" +
                             (store == Store::kHeldBack ? ", and not saving over them" : "") + "\n";
    DebugChannel::Write(text.c_str());
}

// Reads the store to its end, one cookie a line, oldest first. Past kMaxCookieBytes the oldest
// whole cookies go (a line longer than the bound on its own goes too), and the trim is said on
// the debug channel; nothing cut part way is kept. False when a read fails: what was read is
// then not the store.
bool ReadCookies(int fd, std::vector<std::string>* cookies) {
    std::deque<std::string> kept;
    size_t keptBytes = 0, total = 0, dropped = 0, fileBytes = 0;
    std::string line;
    bool overlong = false;
    auto take = [&] {
        if (overlong) {
            ++total;
            ++dropped;
        } else if (!line.empty()) {
            ++total;
            keptBytes += line.size() + 1;
            kept.push_back(std::move(line));
            while (keptBytes > kMaxCookieBytes) {
                keptBytes -= kept.front().size() + 1;
                kept.pop_front();
                ++dropped;
            }
        }
        line.clear();
        overlong = false;
    };
    // On the heap: this runs on the viewer's engine job thread, whose stack is small.
    std::vector<char> chunk(64 * 1024);
    char* const buffer = chunk.data();
    for (;;) {
        ssize_t got = ::read(fd, buffer, chunk.size());
        if (s_failRead && fileBytes > 0) {
            got = -1;
            errno = EIO;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SayNoStoredCookies(std::string("a read failed part way: ") + std::strerror(errno), Store::kHeldBack);
            return false;
        }
        if (got == 0) break;
        fileBytes += static_cast<size_t>(got);
        for (const char* at = buffer; at < buffer + got;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(buffer + got - at)));
            const size_t length = static_cast<size_t>((end ? end : buffer + got) - at);
            if (!overlong) {
                if (line.size() + length + 1 > kMaxCookieBytes) {
                    overlong = true;
                    line.clear();
                } else {
                    line.append(at, length);
                }
            }
            if (end == nullptr) break;
            take();
            at = end + 1;
        }
    }
    if (!line.empty() || overlong) take();  // the last line, without its line end: read whole all the same
    cookies->assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    if (dropped > 0) {
        const std::string text = std::string("http: ") + kCookieFile + " holds " + std::to_string(total) +
                                 " cookies in " + std::to_string(fileBytes) + " bytes, more than the " +
                                 std::to_string(kMaxCookieBytes) + " kept: the " + std::to_string(dropped) +
                                 " oldest are dropped\n";
        DebugChannel::Write(text.c_str());
    }
    return true;
}

}  // namespace

extern "C" {

HOST_API int qorHttpLoadSystemCookie(void) {
    s_log.Record("LoadSystemCookie");
    if (int code = s_log.FailureFor("LoadSystemCookie")) return code;
    std::lock_guard guard(s_lock);
    s_cookies.clear();
    s_storeHeldBack = false;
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
        // A link, FIFO or folder at the name is no store of ours and a save replaces it; a file
        // that is there but cannot be read (no access, an I/O error) keeps its cookies.
        s_storeHeldBack = fd != -ELOOP && fd != -EISDIR && fd != -EINVAL;
        SayNoStoredCookies(problem, s_storeHeldBack ? Store::kHeldBack : Store::kReplaceable);
        return 0;
    }
    const bool whole = ReadCookies(fd, &s_cookies);
    ::close(fd);
    if (!whole) {
        s_cookies.clear();
        s_storeHeldBack = true;
    }
    return 0;
}

HOST_API int qorHttpSaveSystemCookie(void) {
    s_log.Record("SaveSystemCookie");
    if (int code = s_log.FailureFor("SaveSystemCookie")) return code;
    if (s_attached == 0) return HostError::kBadState;
    std::string text;
    {
        std::lock_guard guard(s_lock);
        if (s_storeHeldBack) {
            const std::string said = std::string("http: ") + kCookieFile +
                                     " is not saved: it was not read whole, and what was read would replace it\n";
            DebugChannel::Write(said.c_str());
            return HostError::kBadState;
        }
        for (const std::string& cookie : s_cookies) text += cookie + "\n";
    }
    const int saved = SaveCookieFile(text);
    if (saved != 0) {
        const int error = HostControl::LastFileError();
        const std::string said = std::string("http: ") + kCookieFile + " is not saved: " +
                                 (error != 0 ? std::strerror(error) : "the write failed") + "\n";
        DebugChannel::Write(said.c_str());
    }
    return saved;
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
HOST_API void FailCookieRead(bool fail) { s_failRead = fail; }
HOST_API void SyncCookieSaves(bool sync) { s_syncSaves = sync; }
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
    s_storeHeldBack = false;
    s_logFunction = nullptr;
    s_logInstalls = 0;
    s_attached = 0;
}
}  // namespace HttpControl
