/*
 * Reads, replaces and sets aside host files by path, turning OwnFile's errno results into
 * HostError codes. A call on a file opens the folder that holds it, works on the last name
 * relative to that descriptor and closes the folder again. Only the descriptor from OpenRegular
 * outlives its call, and its caller must close it.
 */
#include "huxhost/kernel/HostFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/DevicePath.h"
#include "kernel/OwnFile.h"

namespace HostFile {

namespace {

int OpenFolder(const std::string& path, std::string* name) {
    const int fd = OwnFile::OpenFolderOf(path, name);
    // OwnFile reports failure as a negative errno, so the sign is turned before the mapping.
    return fd < 0 ? DevicePath::ErrorFromErrno(-fd) : fd;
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
    // False for a failed read and for a file longer than limit alike; bytes may then hold the part
    // read so far.
    const bool read = OwnFile::ReadAll(fd, limit, bytes);
    ::close(fd);
    if (!read && problem) *problem = "it cannot be read whole";
    return read ? 0 : HostError::kIoError;
}

int Replace(const std::string& path, const void* data, size_t size, unsigned mode) {
    std::string name;
    const int folder = OpenFolder(path, &name);
    if (folder < 0) return folder;
    OwnFile::ReplaceOptions options;
    options.mode = static_cast<mode_t>(mode & 0777);
    const int result = OwnFile::Replace(folder, name, data, size, options);
    ::close(folder);
    return result < 0 ? DevicePath::ErrorFromErrno(-result) : 0;
}

std::string SetAside(const std::string& path) {
    std::string name;
    const int folder = OpenFolder(path, &name);
    if (folder < 0) return {};
    std::string moved;
    // Unlike the other OwnFile calls here, this one returns a positive errno, so it is passed on
    // without a change of sign.
    const int error = OwnFile::SetAside(folder, name, &moved);
    ::close(folder);
    if (error != 0) {
        DevicePath::NoteError(error);
        return {};
    }
    // "/data/reg.txt" with moved "reg-damaged.txt" gives "/data/reg-damaged.txt".
    return path.substr(0, path.size() - name.size()) + moved;
}

void RemoveLeftovers(const std::string& folder, const std::function<bool(std::string_view base)>& ours) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    OwnFile::RemoveLeftovers(fd, ours);
    ::close(fd);
}

}  // namespace HostFile
