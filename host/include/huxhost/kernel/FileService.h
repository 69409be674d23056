// Files behind device prefixes ("flash0:", "flash1:", "rk0:", "cph:", ...), each mapped to a
// host folder. A path that would leave its folder is refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/HostApi.h"

namespace FileService {

constexpr int kOpenRead = 0x1;
constexpr int kOpenWrite = 0x2;
constexpr int kOpenReadWrite = 0x3;
constexpr int kOpenAppend = 0x100;
constexpr int kOpenCreate = 0x200;
constexpr int kOpenTruncate = 0x400;
constexpr int kOpenExclusive = 0x800;  // with kOpenCreate: refused when the name exists (a link too)

constexpr uint32_t kIoctlContainerKey = 0x04000001;  // 16-byte key for a "cph:" container
constexpr size_t kContainerKeySize = 16;

struct DateTime {
    uint16_t year, month, day, hour, minute, second;
    uint32_t microsecond;
};

struct FileStatus {
    uint32_t mode;
    uint32_t attributes;
    uint64_t size;  // byte offset 8
    DateTime created;
    DateTime accessed;
    DateTime modified;
    uint32_t reserved[6];
};
static_assert(offsetof(FileStatus, size) == 8);

HOST_API int Open(const char* path, int flags, int permissions);
HOST_API int Read(int fd, void* buffer, uint32_t size);
HOST_API int Write(int fd, const void* buffer, uint32_t size);
HOST_API int64_t Seek(int fd, int64_t offset, int whence);
HOST_API int Close(int fd);
HOST_API int Remove(const char* path);
// Renames a file within one device; an existing file at `to` is replaced in one step.
HOST_API int Rename(const char* from, const char* to);
HOST_API int GetStatus(const char* path, FileStatus* status);
// Creates the folder and any missing folder above it; no step may leave the device's folder.
HOST_API int MakeFolders(const char* path);
// Writes a whole file as a new file renamed over the old one: a kill leaves either, and a link
// at the name is replaced rather than written through.
HOST_API int Replace(const char* path, const void* data, size_t size);
// As Replace, but a plain file (not a link) that already holds exactly these bytes is left as it
// is: no write and no sync.
HOST_API int ReplaceChanged(const char* path, const void* data, size_t size);
HOST_API int Ioctl(int fd, uint32_t command, const void* in, int inSize, void* out, int outSize);
HOST_API int Devctl(const char* device, uint32_t command, const void* in, int inSize, void* out,
                    int outSize);

}  // namespace FileService
