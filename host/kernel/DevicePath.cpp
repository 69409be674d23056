/*
 * Turns a device path into a host folder and a cleaned relative path, then opens that path without
 * letting the lookup leave the folder. Map checks the text and finds the folder; OpenBeneath takes
 * its result, tries openat2 and falls back to a walk by component where the kernel lacks that
 * call. A failed open goes through ErrorFromErrno, which also keeps the errno per thread for
 * LastFileError.
 */
#include "kernel/DevicePath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "huxhost/HostApi.h"
#include "huxhost/kernel/HostControl.h"

namespace DevicePath {

namespace {

constexpr size_t kMaxPath = 1024;

// For kernels without openat2: walks one component at a time and refuses every symlink.
int OpenWithoutSymlinks(int root, const std::string& relative, int flags, mode_t mode) {
    // Works on a duplicate, so that the loop can close each descriptor it leaves while the caller
    // keeps its root.
    int current = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    for (size_t slash; current >= 0 && (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
        std::string part = relative.substr(start, slash - start);
        int next = ::openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current < 0) return -1;
    // For "a/b/c" the loop has opened a and b and start is 4, so the leaf is "c".
    const char* leaf = relative.empty() ? "." : relative.c_str() + start;
    int fd = ::openat(current, leaf, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // The close and fstat below may change errno, so the value from the open is put back at the
    // end.
    int saved = errno;
    ::close(current);
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {  // O_PATH opens the link
        ::close(fd);
        fd = -1;
        saved = ELOOP;
    }
    errno = saved;
    return fd;
}

}  // namespace

int Map(const char* path, Mapped* mapped) {
    if (!path) return HostError::kBadArgument;
    // Looks at most one byte past the limit: enough to tell an accepted path of 1024 bytes from a
    // longer one.
    size_t length = ::strnlen(path, kMaxPath + 1);
    if (length > kMaxPath) return HostError::kBadArgument;
    std::string_view text(path, length);
    size_t colon = text.find(':');
    // Without a device prefix the path would name a host file outside every device folder.
    if (colon == std::string_view::npos || colon == 0) return HostError::kAccessDenied;
    for (char c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c))) return HostError::kAccessDenied;
    mapped->prefix = std::string(text.substr(0, colon + 1));
    mapped->folder = HostControl::DeviceFolder(mapped->prefix);
    if (mapped->folder.empty()) return HostError::kNotFound;

    // "flash0:/a/b" and "flash0:a/b" name the same file; "." and empty segments are dropped.
    mapped->relative.clear();
    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        // The last segment has no slash, which empties the rest and ends the loop. "a//./b" comes
        // out as "a/b".
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return HostError::kAccessDenied;
        if (!mapped->relative.empty()) mapped->relative += '/';
        mapped->relative += segment;
    }
    return 0;
}

int OpenBeneath(const Mapped& mapped, const std::string& relative, int flags, mode_t mode, int* failure) {
    int root = ::open(mapped.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        if (failure) *failure = errno;
        return ErrorFromErrno(errno);
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode is given without a flag that creates a file.
    how.mode = (flags & O_CREAT) ? mode : 0;
    // A symlink that stays inside the folder can still be followed here, whereas the fallback
    // refuses them all.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* target = relative.empty() ? "." : relative.c_str();
    int fd = static_cast<int>(::syscall(SYS_openat2, root, target, &how, sizeof how));
    if (fd < 0 && errno == ENOSYS) fd = OpenWithoutSymlinks(root, relative, flags, mode);
    int saved = errno;
    ::close(root);
    if (fd < 0 && failure) *failure = saved;
    return fd < 0 ? ErrorFromErrno(saved) : fd;
}

namespace {
thread_local int t_lastError = 0;
}  // namespace

void NoteError(int error) { t_lastError = error; }

int ErrorFromErrno(int error) {
    // Kept before mapping, because several errno values share one HostError and the cause would be
    // lost.
    t_lastError = error;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HostError::kNotFound;
    case EXDEV:  // a lookup that would leave the folder
    case ELOOP:
    case EACCES:
    case EPERM:
    case EROFS:
        return HostError::kAccessDenied;
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
        return HostError::kBadState;
    case EISDIR:
    case EINVAL:
    case ENAMETOOLONG:
    case EBADF:
        return HostError::kBadArgument;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
        return HostError::kNoMemory;
    default:
        return HostError::kIoError;
    }
}

}  // namespace DevicePath

namespace HostControl {

int LastFileError() { return DevicePath::t_lastError; }

}  // namespace HostControl
