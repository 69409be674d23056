#include "kernel/OwnFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace OwnFile {

namespace {

constexpr size_t kMaxUnique = 9;  // the digits of what Unique gives

std::string Describe(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(info.st_mode)) return "it is a FIFO, not a file";
    return "it is not a regular file";
}

// A token no other writer of this process uses at the same time.
std::string Unique() {
    static std::atomic<unsigned> s_count{0};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long mixed = (static_cast<unsigned long>(now.tv_nsec) << 8) ^ (s_count++ * 2654435761u);
    return std::to_string(mixed % 1000000000ul);
}

// 0 or the errno of the write that failed (a full disk is ENOSPC, not a generic I/O error).
int WriteAll(int fd, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        done += static_cast<size_t>(put);
    }
    return 0;
}

}  // namespace

int OpenRegular(int folder, const std::string& name, std::string* problem, bool followLink) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (problem) *problem = error == ELOOP ? "it is a link, not a file" : std::string("it cannot be opened: ") + std::strerror(error);
        return -error;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (problem) *problem = Describe(info);
        ::close(fd);
        return S_ISDIR(info.st_mode) ? -EISDIR : -EINVAL;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

bool ReadAll(int fd, size_t limit, std::string* bytes) {
    bytes->clear();
    std::vector<char> chunk(64 * 1024);  // on the heap: callers run on small thread stacks
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (bytes->size() + static_cast<size_t>(got) > limit) return false;
        bytes->append(chunk.data(), static_cast<size_t>(got));
    }
}

int Replace(int folder, const std::string& name, const void* data, size_t size, const ReplaceOptions& options) {
    if (name.empty() || name.find('/') != std::string::npos || (data == nullptr && size > 0)) return -EINVAL;
    if (options.removeLeftovers) RemoveLeftovers(folder, [&name](std::string_view base) { return base == name; });
    const std::string prefix = name + "." + std::to_string(::getpid()) + ".";
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = prefix + Unique();
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return -errno;
    int error = WriteAll(fd, static_cast<const char*>(data), size);
    if (error == 0 && options.sync && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    bool written = error == 0;
    if (options.stopBeforeRename) return -EIO;  // as a kill here would leave it
    if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return -error;
    }
    // The rename itself must reach the disk too.
    const int sync = options.sync ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (sync >= 0) {
        ::fsync(sync);
        ::close(sync);
    }
    return 0;
}

int OpenFolderOf(const std::string& path, std::string* name) {
    const size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name->empty() || *name == "." || *name == "..") return -EINVAL;
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int SetAside(int folder, const std::string& name, std::string* moved) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return EINVAL;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = name.substr(stem.size());
    int error = EEXIST;
    for (int n = 1; n < 1000 && error == EEXIST; ++n) {
        std::string aside = stem + "-damaged";
        if (n > 1) {
            aside += '-';
            aside += std::to_string(n);
        }
        aside += extension;
        // An earlier copy set aside is the user's too: never renamed over.
        error = ::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error == EINVAL) {  // a file system without it: the data folder's lock keeps others out
            struct stat there {};
            error = ::fstatat(folder, aside.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST
                    : ::renameat(folder, name.c_str(), folder, aside.c_str()) == 0    ? 0
                                                                                        : errno;
        }
        if (error == 0) *moved = aside;
    }
    if (error != 0) return error;
    // The rename must reach the disk before a new file is written at the name.
    const int sync = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync >= 0) {
        ::fsync(sync);
        ::close(sync);
    }
    return 0;
}

bool IsTemporary(std::string_view entry, std::string_view* base, pid_t* writer) {
    const size_t last = entry.rfind('.');
    if (last == std::string_view::npos || last == 0) return false;
    // Only the number Unique gives: "checked.txt.2024.old" is a user's copy, not a writer's.
    const std::string_view unique = entry.substr(last + 1);
    if (unique.empty() || unique.size() > kMaxUnique) return false;
    for (char c : unique)
        if (c < '0' || c > '9') return false;
    const size_t dot = entry.rfind('.', last - 1);
    if (dot == std::string_view::npos || dot == 0 || last - dot - 1 == 0 || last - dot - 1 > 9) return false;
    long pid = 0;
    for (char c : entry.substr(dot + 1, last - dot - 1)) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0) return false;
    *base = entry.substr(0, dot);
    *writer = static_cast<pid_t>(pid);
    return true;
}

void RemoveLeftovers(int folder, const std::function<bool(std::string_view base)>& ours, bool ownToo) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view base;
        pid_t writer = 0;
        if (!IsTemporary(entry->d_name, &base, &writer) || !ours(base)) continue;
        // Only a writer that is gone: another process may be writing its temporary right now.
        const bool gone = writer == self ? ownToo : ::kill(writer, 0) != 0 && errno == ESRCH;
        // A writer leaves a regular file; a link or folder at such a name is someone else's.
        struct stat info {};
        if (gone && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace OwnFile
