#include "DataLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace DataLock {

namespace {

constexpr const char* kLockFile = "huxrun.lock";
// How long a run waits for a lock that a run which has ended still holds through what it left
// (its set-up ends with it, moments later).
constexpr int kOrphanWaitMs = 5000;

// The process id the holder wrote, or 0.
long Holder(int fd) {
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Whether a process is still running (not gone, not a zombie waiting for its parent).
bool Running(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) return true;
    char text[512] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const char* close = std::strrchr(text, ')');
    return got == 0 || close == nullptr || close[1] != ' ' || (close[2] != 'Z' && close[2] != 'X');
}

std::string UserName(uid_t uid) {
    char buffer[1024];
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "number " + std::to_string(uid);
}

// Why the lock file cannot be opened, with advice that fits.
std::string OpenProblem(const std::string& dataFolder, const std::string& path, int error) {
    const std::string cause = std::strerror(error);
    struct stat info {};
    const bool there = ::lstat(path.c_str(), &info) == 0;
    switch (error) {
    case ELOOP: return path + " is a link; remove it";
    case EISDIR: return path + " is a folder; remove it";
    case EACCES:
    case EPERM:
        if (!there)
            return path + " cannot be created: " + cause + "; give your user write access to " + dataFolder +
                   ", or give another --data folder";
        if (info.st_uid != ::geteuid())
            return path + " cannot be opened: " + cause + "; it belongs to user " + UserName(info.st_uid) +
                   "; use the data folder as that user, or give another --data folder";
        return path + " cannot be opened: " + cause + "; give your user read and write access to it (chmod u+rw " +
               path + ")";
    case EROFS: return path + " cannot be written: " + cause + "; give a --data folder on a disk that can be written";
    case ENOSPC:
    case EDQUOT: return path + " cannot be created: " + cause + "; free some space on its disk";
    default: return path + " cannot be opened: " + cause;
    }
}

}  // namespace

Result Take(const std::string& dataFolder, std::string* message) {
    const std::string path = (std::filesystem::path(dataFolder) / kLockFile).string();
    // Opened without following a link at the name and without waiting on a FIFO there; only a
    // regular file is used. The descriptor stays open (and the lock held) until the process ends,
    // and huxsetup inherits it: the folder stays held while a set-up it started still writes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat info {};
    if (fd < 0) {
        *message = "cannot lock the data folder: " + OpenProblem(dataFolder, path, errno);
        return Result::kFailed;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *message = "cannot lock the data folder: " + path + " is not a regular file; remove it";
        ::close(fd);
        return Result::kFailed;
    }
    int locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // When the run the lock file names has ended, what holds the lock is something it left: a
    // set-up, killed as its parent ends, which goes in a moment. The name is read again each time,
    // in case a run that has just taken the lock writes its own.
    long holder = 0;
    bool orphaned = false;
    for (int waited = 0; locked == EWOULDBLOCK; waited += 20) {
        holder = Holder(fd);
        orphaned = holder > 0 && !Running(holder);
        if (!orphaned || waited >= kOrphanWaitMs) break;
        ::usleep(20 * 1000);
        locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    }
    if (locked != 0) {
        if (locked != EWOULDBLOCK) {
            *message = "cannot lock the data folder: " + path + ": " + std::strerror(locked);
            ::close(fd);
            return Result::kFailed;
        }
        *message = orphaned ? "the data folder " + dataFolder + " is still held by what a huxrun that has ended (process " +
                                  std::to_string(holder) + ") left running; wait for it to end or give another --data folder"
                            : "the data folder " + dataFolder + " is in use by another huxrun" +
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
