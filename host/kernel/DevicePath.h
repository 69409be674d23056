// Device paths ("flash0:/a/b", "cph:x.rco") mapped to files beneath the prefix's host folder
// (inside huxhost only). Shared by the file and module services.
#pragma once
#include <sys/types.h>

#include <string>

namespace DevicePath {

struct Mapped {
    std::string prefix;    // "flash0:"
    std::string folder;    // the host folder of the prefix
    std::string relative;  // "a/b", or empty for the folder itself
};

// Splits a device path; refuses a path without a known prefix and any ".." segment.
// Returns 0 or a negative HostError.
int Map(const char* path, Mapped* mapped);

// Opens `relative` beneath the folder (open(2) flags); no step of the lookup, symlinks
// included, may leave the folder. Returns a host descriptor or a negative HostError (and, when
// `failure` is given, the errno behind it).
int OpenBeneath(const Mapped& mapped, const std::string& relative, int flags, mode_t mode, int* failure = nullptr);

// The HostError for an errno value; the value is kept as this thread's last file error
// (HostControl::LastFileError), so that a tool can name the real cause.
int ErrorFromErrno(int error);
// Keeps an errno value as this thread's last file error without mapping it.
void NoteError(int error);

}  // namespace DevicePath
