// Whole-file helpers over the streams, and the String8 splitter.
#include "hux/FileUtil.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "hux/Stream.h"
#include "huxhost/kernel/FileService.h"

namespace {

constexpr int kSeekStart = 0;
constexpr int kSeekEnd = 2;

// Longest path the whole-file write can add its temporary suffix to.
constexpr size_t kMaxPath = 1024;
constexpr int kTemporaryAttempts = 16;
constexpr int kPermissions = 0600;  // as the streams create files
constexpr uint32_t kWriteChunk = 1u << 30;  // a write call moves at most INT_MAX bytes

// Creates a temporary file beside `path` under a fresh name, exclusively: nothing found at the
// name (a link planted to another file) is written through. Its descriptor, or negative.
int CreateTemporary(const char* path, char (&temporary)[kMaxPath]) {
    std::random_device names;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const unsigned long long name = static_cast<unsigned long long>(names()) << 32 | names();
        const int length = std::snprintf(temporary, sizeof temporary, "%s.%016llx.tmp", path, name);
        if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) return -1;
        const int fd = FileService::Open(
            temporary, FileService::kOpenWrite | FileService::kOpenCreate | FileService::kOpenExclusive, kPermissions);
        if (fd != HostError::kBadState) return fd;  // anything but a name already taken
    }
    return -1;
}

}  // namespace

extern "C" {

int qorHuxGetFileSize(const char* path, uint32_t* size) {
    if (path == nullptr || size == nullptr) return 0;
    FileStream* stream = qorHuxFopen(path, "r");
    if (stream == nullptr) return 0;
    const bool found = qorHuxFseek(stream, 0, kSeekEnd) == 0;
    const int32_t end = qorHuxFtell(stream);
    qorHuxFclose(stream);
    if (!found || end < 0) return 0;
    *size = static_cast<uint32_t>(end);
    return 1;
}

HUX_EXPORT int qorHuxWriteFile(const char* path, const void* buffer, uint32_t size, uint32_t flags) {
    if (path == nullptr || buffer == nullptr) return 0;
    uint32_t existing;
    if ((flags & kWriteFileNoOverwrite) && qorHuxGetFileSize(path, &existing)) return 0;

    // The old file stays until the new one is complete: the input method's learning data is
    // saved this way, and a failed save must not lose it.
    char temporary[kMaxPath];
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) return 0;
    // Nothing to write still empties the file, but counts as no item written.
    bool written = true;
    for (uint32_t done = 0; written && done < size;) {
        const int put = FileService::Write(fd, static_cast<const char*>(buffer) + done, std::min(size - done, kWriteChunk));
        written = put > 0;
        done += written ? static_cast<uint32_t>(put) : 0;
    }
    const bool closed = FileService::Close(fd) == 0;
    if (!written || !closed || FileService::Rename(temporary, path) < 0) {
        FileService::Remove(temporary);
        return 0;
    }
    return size == 0 ? 0 : 1;
}

HUX_EXPORT int qorHuxReadFile(const char* path, uint32_t offset, void* buffer, uint32_t n, uint32_t* count) {
    if (path == nullptr || buffer == nullptr || count == nullptr) return 0;
    FileStream* stream = qorHuxFopen(path, "r");
    if (stream == nullptr) return 0;
    if (offset != 0 && (offset > INT32_MAX || qorHuxFseek(stream, static_cast<int32_t>(offset), kSeekStart) != 0)) {
        qorHuxFclose(stream);
        return 0;
    }
    *count = static_cast<uint32_t>(qorHuxFread(buffer, 1, n, stream));
    const bool failed = qorHuxFerror(stream) != 0;
    qorHuxFclose(stream);
    return failed ? 0 : 1;
}

HUX_EXPORT void* qorHuxLoadFile(const char* path, uint32_t offset, Heap* heap, uint32_t* size, uint32_t heapFlags) {
    if (path == nullptr || size == nullptr) return nullptr;
    uint32_t fileSize;
    if (!qorHuxGetFileSize(path, &fileSize) || offset > fileSize) return nullptr;
    // From the offset to the end of the file.
    const uint32_t wanted = fileSize - offset;
    void* block = qorHuxMallocHeap(heap, heapFlags, wanted);
    if (block == nullptr) return nullptr;
    uint32_t got = 0;
    if (!qorHuxReadFile(path, offset, block, wanted, &got) || got != wanted) {
        qorHuxFreeHeap(heap, heapFlags, block);
        return nullptr;
    }
    *size = wanted;
    return block;
}

HUX_EXPORT void qorHuxSplitString(String8Vector& result, const String8& text, const String8& separator,
                                  int32_t maximum) {
    result.Clear();
    int32_t position = 0;
    const int32_t separatorLength = separator.Length();
    // An empty separator would match at every position and only make empty parts.
    if (separatorLength > 0) {
        while (result.Count() < static_cast<int64_t>(maximum) - 1) {
            const int32_t found = text.Find(separator.Data(), position, separatorLength);
            if (found < 0) break;
            result.PushBack(String8(text, position, found - position));
            position = found + separatorLength;
        }
    }
    result.PushBack(String8(text, position, -1));
}

}  // extern "C"
