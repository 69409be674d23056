#include "huxhost/kernel/HostFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"

namespace HostFile {

namespace {

// The folder of a host path, and its last part.
int OpenFolder(const std::string& path, std::string* name) {
    const size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name->empty() || *name == "." || *name == "..") return HostError::kBadArgument;
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? DevicePath::ErrorFromErrno(errno) : fd;
}

}  // namespace

int OpenRegular(const std::string& path, std::string* problem, bool followLink) {
    std::string name;
    const int folder = OpenFolder(path, &name);
    if (folder < 0) {
        if (problem) *problem = "its folder cannot be opened";
        return folder;
    }
    const int fd = OwnFile::OpenRegular(folder, name, problem, followLink);
    ::close(folder);
    return fd < 0 ? DevicePath::ErrorFromErrno(-fd) : fd;
}

int Read(const std::string& path, size_t limit, std::string* bytes, std::string* problem, bool followLink) {
    const int fd = OpenRegular(path, problem, followLink);
    if (fd < 0) return fd;
    const bool read = OwnFile::ReadAll(fd, limit, bytes);
    ::close(fd);
    if (!read && problem) *problem = "it cannot be read whole";
    return read ? 0 : HostError::kIoError;
}

int Replace(const std::string& path, const void* data, size_t size, unsigned mode) {
    std::string name;
    const int folder = OpenFolder(path, &name);
    if (folder < 0) return folder;
    const int result = OwnFile::Replace(folder, name, data, size, static_cast<mode_t>(mode & 0777));
    ::close(folder);
    return result < 0 ? DevicePath::ErrorFromErrno(-result) : 0;
}

void RemoveLeftovers(const std::string& folder, const std::function<bool(std::string_view base)>& ours) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    OwnFile::RemoveLeftovers(fd, ours);
    ::close(fd);
}

}  // namespace HostFile
