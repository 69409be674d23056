// Files behind device prefixes. Descriptors index a table of open files; an entry is shared
// with the calls using it, so a close during another thread's read cannot pull the host file
// away under that read.
#include "huxhost/kernel/FileService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/DevicePath.h"
#include "huxhost/kernel/HostControl.h"

namespace FileService {

namespace {

constexpr int kFirstDescriptor = 3;  // never confused with the host's standard streams
constexpr size_t kMaxOpenFiles = 1024;
constexpr int kKnownOpenFlags = kOpenReadWrite | kOpenAppend | kOpenCreate | kOpenTruncate | kOpenExclusive;
constexpr int kStatusDirectory = 0x1000;
constexpr int kStatusRegular = 0x2000;
constexpr const char* kContainerPrefix = "cph:";

// hostFd and container are fixed at construction and read without a lock. key and keyGiven can
// change later, so Ioctl and ContainerKeyGiven take s_lock for them.
struct OpenFile {
    int hostFd;
    bool container;  // opened through "cph:"
    bool keyGiven = false;
    unsigned char key[kContainerKeySize] = {};

    OpenFile(int fd, bool isContainer) : hostFd(fd), container(isContainer) {}
    // Runs when the last reference goes: in Close, or at the end of a read or write that still
    // holds the file. A plain memset here could be optimised away, since the memory is freed next.
    ~OpenFile() {
        ::explicit_bzero(key, sizeof key);
        ::close(hostFd);
    }
};

std::mutex s_lock;
// Slot i belongs to descriptor i + 3, so descriptor 5 is slot 2. A null slot is free for reuse;
// the vector grows up to kMaxOpenFiles and does not shrink.
std::vector<std::shared_ptr<OpenFile>> s_files;

// Returns a counted reference, which keeps the host file open after the lock is dropped. Null
// stands for a number out of range and for a closed slot alike.
std::shared_ptr<OpenFile> Find(int fd) {
    std::lock_guard guard(s_lock);
    size_t index = static_cast<size_t>(fd) - kFirstDescriptor;
    // A descriptor below 3 wraps index to a huge value, so nothing is looked up before both tests
    // pass.
    if (fd < kFirstDescriptor || index >= s_files.size()) return nullptr;
    return s_files[index];
}

int AddFile(std::shared_ptr<OpenFile> file) {
    std::lock_guard guard(s_lock);
    size_t index = 0;
    while (index < s_files.size() && s_files[index]) ++index;
    // Reached only when all 1024 slots are in use. The file is then dropped with the parameter,
    // and its destructor closes the host descriptor.
    if (index == kMaxOpenFiles) return HostError::kNoMemory;
    if (index == s_files.size()) s_files.emplace_back();
    s_files[index] = std::move(file);
    return static_cast<int>(index) + kFirstDescriptor;
}

int HostOpenFlags(int flags) {
    int host = 0;
    switch (flags & kOpenReadWrite) {
    case kOpenRead: host = O_RDONLY; break;
    case kOpenWrite: host = O_WRONLY; break;
    default: host = O_RDWR; break;
    }
    if (flags & kOpenAppend) host |= O_APPEND;
    if (flags & kOpenCreate) host |= O_CREAT;
    if (flags & kOpenTruncate) host |= O_TRUNC;
    if (flags & kOpenExclusive) host |= O_EXCL;
    return host;
}

DateTime ToDateTime(const timespec& time) {
    struct tm local{};
    ::localtime_r(&time.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. Nanoseconds are
    // cut down to whole microseconds: 1999 gives 1.
    return DateTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                    static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
                    static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec),
                    static_cast<uint32_t>(time.tv_nsec / 1000)};
}

// The folder holding a mapped path (opened beneath the device folder) and the path's last part.
int OpenParent(const DevicePath::Mapped& mapped, std::string* leaf) {
    if (mapped.relative.empty()) return HostError::kBadArgument;
    size_t slash = mapped.relative.rfind('/');
    // For "save/a.bin" the parent is "save" and the leaf "a.bin"; for "a.bin" the parent is empty,
    // which stands for the device folder itself.
    std::string parent = slash == std::string::npos ? std::string() : mapped.relative.substr(0, slash);
    *leaf = mapped.relative.substr(slash == std::string::npos ? 0 : slash + 1);
    // O_PATH is enough for the unlinkat and renameat calls made on this descriptor, and needs no
    // read permission on the folder. The caller closes it.
    return DevicePath::OpenBeneath(mapped, parent, O_PATH | O_DIRECTORY, 0);
}

}  // namespace

int Open(const char* path, int flags, int permissions) {
    if ((flags & kOpenReadWrite) == 0 || (flags & ~kKnownOpenFlags) != 0)
        return HostError::kBadArgument;
    DevicePath::Mapped mapped;
    int result = DevicePath::Map(path, &mapped);
    if (result < 0) return result;
    if (mapped.relative.empty()) return HostError::kBadArgument;  // the device folder itself
    // Opened without blocking, so that a FIFO or device found there cannot hold the open up;
    // only regular files are served, and they go back to blocking reads and writes.
    int fd = DevicePath::OpenBeneath(mapped, mapped.relative, HostOpenFlags(flags) | O_NONBLOCK,
                                     static_cast<mode_t>(permissions & 0777));
    if (fd < 0) return fd;
    struct stat info;
    // Checked on the open descriptor, not the path, so the file tested is the one that is served.
    // The last test drops O_NONBLOCK but keeps the other status flags, such as O_APPEND.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return HostError::kBadArgument;
    }
    auto file = std::make_shared<OpenFile>(fd, mapped.prefix == kContainerPrefix);
    return AddFile(std::move(file));
}

int Read(int fd, void* buffer, uint32_t size) {
    std::shared_ptr<OpenFile> file = Find(fd);
    if (!file) return HostError::kNotFound;
    if (!buffer && size > 0) return HostError::kBadArgument;
    // The count comes back as an int whose negative values are errors, so one call moves at most
    // INT_MAX bytes.
    size_t want = size > INT_MAX ? INT_MAX : size;
    size_t done = 0;
    // Short reads are continued until the buffer is full or the file ends: asking for 100 bytes
    // with 60 left gives 60, and the next call gives 0.
    while (done < want) {
        ssize_t got = ::read(file->hostFd, static_cast<char*>(buffer) + done, want - done);
        if (got < 0 && errno == EINTR) continue;
        // Bytes already read have moved the file position, so their count is returned in place of
        // the error.
        if (got < 0) return done > 0 ? static_cast<int>(done) : DevicePath::ErrorFromErrno(errno);
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int>(done);
}

int Write(int fd, const void* buffer, uint32_t size) {
    std::shared_ptr<OpenFile> file = Find(fd);
    if (!file) return HostError::kNotFound;
    if (!buffer && size > 0) return HostError::kBadArgument;
    size_t want = size > INT_MAX ? INT_MAX : size;
    size_t done = 0;
    while (done < want) {
        ssize_t put = ::write(file->hostFd, static_cast<const char*>(buffer) + done, want - done);
        if (put < 0 && errno == EINTR) continue;
        // A failure part way, such as a disk that fills after 4096 bytes, returns 4096; the error
        // is returned only when nothing was written.
        if (put < 0) return done > 0 ? static_cast<int>(done) : DevicePath::ErrorFromErrno(errno);
        done += static_cast<size_t>(put);
    }
    return static_cast<int>(done);
}

int64_t Seek(int fd, int64_t offset, int whence) {
    std::shared_ptr<OpenFile> file = Find(fd);
    if (!file) return HostError::kNotFound;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return HostError::kBadArgument;
    off_t position = ::lseek(file->hostFd, static_cast<off_t>(offset), whence);
    return position < 0 ? DevicePath::ErrorFromErrno(errno) : static_cast<int64_t>(position);
}

int Close(int fd) {
    std::shared_ptr<OpenFile> file;  // released outside the lock
    // Declared after file, so it is destroyed first: the lock is free by the time the OpenFile
    // destructor can call close.
    std::lock_guard guard(s_lock);
    size_t index = static_cast<size_t>(fd) - kFirstDescriptor;
    if (fd < kFirstDescriptor || index >= s_files.size() || !s_files[index]) return HostError::kNotFound;
    file.swap(s_files[index]);
    return 0;
}

int Remove(const char* path) {
    DevicePath::Mapped mapped;
    int result = DevicePath::Map(path, &mapped);
    if (result < 0) return result;
    std::string leaf;
    int dir = OpenParent(mapped, &leaf);
    if (dir < 0) return dir;
    // With flags 0 unlinkat removes files but not folders, and a link at the name is removed
    // itself, not its target. errno is turned into a result before close can change it.
    result = ::unlinkat(dir, leaf.c_str(), 0) == 0 ? 0 : DevicePath::ErrorFromErrno(errno);
    ::close(dir);
    return result;
}

int Rename(const char* from, const char* to) {
    DevicePath::Mapped source, target;
    int result = DevicePath::Map(from, &source);
    if (result < 0) return result;
    result = DevicePath::Map(to, &target);
    if (result < 0) return result;
    // Compared by host folder, not by prefix, so a rename from one device to another is refused
    // unless both map to the same folder.
    if (source.folder != target.folder) return HostError::kBadArgument;
    std::string sourceLeaf, targetLeaf;
    int sourceDir = OpenParent(source, &sourceLeaf);
    if (sourceDir < 0) return sourceDir;
    int targetDir = OpenParent(target, &targetLeaf);
    if (targetDir < 0) {
        ::close(sourceDir);
        return targetDir;
    }
    result = ::renameat(sourceDir, sourceLeaf.c_str(), targetDir, targetLeaf.c_str()) == 0
                 ? 0
                 : DevicePath::ErrorFromErrno(errno);
    ::close(sourceDir);
    ::close(targetDir);
    return result;
}

int GetStatus(const char* path, FileStatus* status) {
    if (!status) return HostError::kBadArgument;
    DevicePath::Mapped mapped;
    int result = DevicePath::Map(path, &mapped);
    if (result < 0) return result;
    // O_PATH opens without reading, so a file without read permission still has a status and a
    // FIFO cannot block. Unlike in Open, an empty relative path is passed on.
    int fd = DevicePath::OpenBeneath(mapped, mapped.relative, O_PATH, 0);
    if (fd < 0) return fd;
    struct stat info;
    result = ::fstat(fd, &info) == 0 ? 0 : DevicePath::ErrorFromErrno(errno);
    ::close(fd);
    if (result < 0) return result;
    std::memset(status, 0, sizeof *status);
    // A regular file with mode 0644 gives 0x21A4 and a folder with 0755 gives 0x11ED; other kinds
    // get the permission bits alone.
    status->mode = (info.st_mode & 0777) | (S_ISDIR(info.st_mode) ? kStatusDirectory : 0) |
                   (S_ISREG(info.st_mode) ? kStatusRegular : 0);
    status->size = static_cast<uint64_t>(info.st_size);
    status->created = ToDateTime(info.st_ctim);
    status->accessed = ToDateTime(info.st_atim);
    status->modified = ToDateTime(info.st_mtim);
    return 0;
}

int Ioctl(int fd, uint32_t command, const void* in, int inSize, void* /*out*/, int /*outSize*/) {
    std::shared_ptr<OpenFile> file = Find(fd);
    if (!file) return HostError::kNotFound;
    if (command != kIoctlContainerKey || !file->container) return HostError::kUnsupported;
    if (!in || inSize != static_cast<int>(kContainerKeySize)) return HostError::kBadArgument;
    // The key stays in this descriptor's memory, is wiped at close and is never written out.
    std::lock_guard guard(s_lock);
    std::memcpy(file->key, in, kContainerKeySize);
    file->keyGiven = true;
    return 0;
}

int Devctl(const char* /*device*/, uint32_t /*command*/, const void* /*in*/, int /*inSize*/,
           void* /*out*/, int /*outSize*/) {
    return HostError::kUnsupported;
}

}  // namespace FileService

namespace HostControl {

// Find takes and releases s_lock itself, and one thread cannot lock a std::mutex twice, so the
// guard here must come after it.
bool ContainerKeyGiven(int fd) {
    std::shared_ptr<FileService::OpenFile> file = FileService::Find(fd);
    if (!file) return false;
    std::lock_guard guard(FileService::s_lock);
    return file->keyGiven;
}

}  // namespace HostControl
