#include "DataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace DataLock {

namespace {

constexpr const char* kLockFile = "huxrun.lock";

// The process id the holder wrote, or 0.
long Holder(int fd) {
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

Result Take(const std::string& dataFolder, std::string* message) {
    const std::string path = (std::filesystem::path(dataFolder) / kLockFile).string();
    // Opened without following a link at the name and without waiting on a FIFO there; only a
    // regular file is used. The descriptor stays open (and the lock held) until the process ends,
    // and huxsetup inherits it: the folder stays held while a set-up it started still writes,
    // even when the run itself was killed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        *message = "cannot lock the data folder: " + path + " " +
                   (fd < 0 && error == ELOOP   ? std::string("is a link")
                    : fd < 0 && error == EISDIR ? std::string("is a folder")
                    : fd < 0                    ? std::string("cannot be opened: ") + std::strerror(error)
                                                : std::string("is not a regular file")) +
                   "; remove it";
        if (fd >= 0) ::close(fd);
        return Result::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            *message = "cannot lock the data folder: " + path + ": " + std::strerror(error);
            ::close(fd);
            return Result::kFailed;
        }
        const long holder = Holder(fd);
        *message = "the data folder " + dataFolder + " is in use by another huxrun" +
                   (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                   "; wait for it to end or give another --data folder";
        ::close(fd);
        return Result::kBusy;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds all the same; only the holder's number goes unsaid.
    }
    return Result::kHeld;
}

}  // namespace DataLock
