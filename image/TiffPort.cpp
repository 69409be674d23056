/*
 * Opens libtiff handles whose reads, writes and seeks go through the file service. An open by name
 * turns the mode into flags, gets a descriptor and hands it to the open by descriptor, which
 * supplies the Fd callbacks to the general client open. The descriptor itself travels as the
 * client handle, so the callbacks share no other state.
 */
#include "image/TiffPort.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "huxhost/kernel/FileService.h"
#include "image/DecoderCommon.h"

namespace {

// No single buffer of a picture within the size limits is larger than its pixels at four
// 16-bit samples; libtiff's own cap sits just above, so the decoder's header check answers first.
constexpr tmsize_t kMaxSingleAllocation = ImageLimits::kMaxPixels * 8 + 4096;
constexpr int kFilePermissions = 0666;

// The non-zero result tells libtiff the message is handled, so its global handlers are not called
// either.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

int Descriptor(thandle_t handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

tmsize_t FdRead(thandle_t handle, void* buffer, tmsize_t size) {
    // Checked before the narrowing cast: a size of 2^32 + 16 would otherwise become a request for
    // 16 bytes.
    if (size < 0 || size > INT32_MAX) return -1;
    return FileService::Read(Descriptor(handle), buffer, static_cast<uint32_t>(size));
}

tmsize_t FdWrite(thandle_t handle, void* buffer, tmsize_t size) {
    if (size < 0 || size > INT32_MAX) return -1;
    return FileService::Write(Descriptor(handle), buffer, static_cast<uint32_t>(size));
}

// libtiff passes backward offsets as large unsigned values.
toff_t FdSeek(thandle_t handle, toff_t offset, int origin) {
    // An offset of 2^64 - 8 becomes -8 again in the signed cast.
    const int64_t position = FileService::Seek(Descriptor(handle), static_cast<int64_t>(offset), origin);
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

int FdClose(thandle_t handle) { return FileService::Close(Descriptor(handle)); }

// Measures by seeking to the end, then leaves the descriptor at offset 0, wherever it stood
// before. A failed seek gives size 0.
toff_t FdSize(thandle_t handle) {
    const int fd = Descriptor(handle);
    const int64_t size = FileService::Seek(fd, 0, SEEK_END);
    FileService::Seek(fd, 0, SEEK_SET);
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

// Zero means not mapped, so libtiff falls back to the read and seek callbacks.
int FdMap(thandle_t, void**, toff_t*) { return 0; }
void FdUnmap(thandle_t, void*, toff_t) {}

// The file service flags of an open mode, as libtiff reads its first letter; -1 for others.
int OpenFlags(const char* mode) {
    switch (mode == nullptr ? '\0' : mode[0]) {
        case 'r': return FileService::kOpenRead;
        case 'w': return FileService::kOpenReadWrite | FileService::kOpenCreate | FileService::kOpenTruncate;
        case 'a': return FileService::kOpenReadWrite | FileService::kOpenCreate;
        default: return -1;
    }
}

}  // namespace

namespace TiffPort {

TIFF* ClientOpen(const char* name, const char* mode, thandle_t client, TIFFReadWriteProc read,
                 TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                 TIFFMapFileProc map, TIFFUnmapFileProc unmap, tmsize_t cap) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Also the exit when the library did not load; going on would call through null table entries.
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, cap > 0 ? cap : kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    TIFF* tif = TIFFClientOpenExt(name, mode, client, read, write, seek, close, size, map, unmap, options);
    // The handle keeps its own copy of the settings, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

TIFF* TIFFFdOpen(int fd, const char* name, const char* mode) {
    TIFF* tif = ClientOpen(name, mode, reinterpret_cast<thandle_t>(static_cast<intptr_t>(fd)), FdRead,
                           FdWrite, FdSeek, FdClose, FdSize, FdMap, FdUnmap);
    if (tif != nullptr) TIFFSetFileno(tif, fd);
    return tif;
}

TIFF* TIFFOpen(const char* name, const char* mode) {
    const int flags = OpenFlags(mode);
    if (flags < 0 || name == nullptr) return nullptr;
    const int fd = FileService::Open(name, flags, kFilePermissions);
    if (fd < 0) return nullptr;
    TIFF* tif = TiffPort::TIFFFdOpen(fd, name, mode);
    // A failed client open does not run the close callback, so the descriptor still belongs to
    // this function.
    if (tif == nullptr) FileService::Close(fd);
    return tif;
}

}  // namespace TiffPort
