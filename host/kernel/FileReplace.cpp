// Whole-file replacement and folder creation beneath a device folder, for what the runner and
// its set-up write: a new file is written under a fresh name, synced and renamed over the old
// one, so a kill leaves the old file or the new one and a link planted at the name is replaced,
// not written through. No step of either path may leave the device's folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"

namespace FileService {

int MakeFolders(const char* path) {
    DevicePath::Mapped mapped;
    if (int result = DevicePath::Map(path, &mapped); result < 0) return result;
    size_t end = 0;
    while (end < mapped.relative.size()) {
        end = mapped.relative.find('/', end + 1);
        if (end == std::string::npos) end = mapped.relative.size();
        const std::string folder = mapped.relative.substr(0, end);
        int fd = DevicePath::OpenBeneath(mapped, folder, O_PATH | O_DIRECTORY, 0);
        if (fd == HostError::kNotFound) {
            const size_t slash = folder.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
            const int at = DevicePath::OpenBeneath(mapped, parent, O_PATH | O_DIRECTORY, 0);
            if (at < 0) return at;
            const std::string leaf = folder.substr(slash == std::string::npos ? 0 : slash + 1);
            const bool made = ::mkdirat(at, leaf.c_str(), 0755) == 0 || errno == EEXIST;
            const int error = errno;
            ::close(at);
            if (!made) return DevicePath::ErrorFromErrno(error);
            fd = DevicePath::OpenBeneath(mapped, folder, O_PATH | O_DIRECTORY, 0);
        }
        if (fd < 0) return fd;
        ::close(fd);
    }
    return 0;
}

int Replace(const char* path, const void* data, size_t size) {
    if (path == nullptr || (data == nullptr && size > 0)) return HostError::kBadArgument;
    DevicePath::Mapped mapped;
    if (int result = DevicePath::Map(path, &mapped); result < 0) return result;
    if (mapped.relative.empty()) return HostError::kBadArgument;
    const size_t slash = mapped.relative.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : mapped.relative.substr(0, slash);
    const int folder = DevicePath::OpenBeneath(mapped, parent, O_PATH | O_DIRECTORY, 0);
    if (folder < 0) return folder;
    const int result = OwnFile::Replace(folder, mapped.relative.substr(slash + 1), data, size);
    ::close(folder);
    return result < 0 ? DevicePath::ErrorFromErrno(-result) : 0;
}

namespace {

// Whether the plain file at `relative` holds exactly `size` bytes equal to `data`. A link at the
// name does not count: the write then replaces it.
bool Holds(const DevicePath::Mapped& mapped, const void* data, size_t size) {
    const int fd = DevicePath::OpenBeneath(mapped, mapped.relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) == size;
    std::vector<char> bytes(same ? size + 1 : 0);
    size_t done = 0;
    while (same && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    // One byte more than expected was asked for: a file that grew meanwhile differs.
    return same && done == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

}  // namespace

int ReplaceChanged(const char* path, const void* data, size_t size) {
    if (path == nullptr || (data == nullptr && size > 0)) return HostError::kBadArgument;
    DevicePath::Mapped mapped;
    if (int result = DevicePath::Map(path, &mapped); result < 0) return result;
    if (!mapped.relative.empty() && Holds(mapped, data, size)) return 0;
    return Replace(path, data, size);
}

}  // namespace FileService
