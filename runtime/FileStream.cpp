// The stream table. Only claiming a slot is guarded (by suspending thread dispatch); the rest
// is unsynchronised, one stream belonging to one thread at a time.
#include <cstdint>
#include <cstring>

#include "hux/DebugPrint.h"
#include "hux/Stream.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/ThreadService.h"

struct FileStream {
    uint32_t flags;     // 0 when free
    int32_t file;       // the file service's handle, negative when the open failed
    uint32_t state;     // kStateError | kStateEnd
    int32_t pushedBack; // -1 when none
    int32_t position;   // as of the last operation that asked the file service
};

namespace {

constexpr uint32_t kInUse = 0x0001;
constexpr uint32_t kSlotMask = 0x00FF;  // a slot is free exactly when its low byte is 0
constexpr uint32_t kReadable = 0x8000;
constexpr uint32_t kWritable = 0x4000;
constexpr uint32_t kAppend = 0x2000;

constexpr uint32_t kStateError = 0x1;
constexpr uint32_t kStateEnd = 0x2;

constexpr int kNoCharacter = -1;
constexpr int kPermissions = 0600;

constexpr const char* kMemoryCardDevice = "rk0:";
constexpr uint32_t kDeviceOpenCommand = 0x02435860;
constexpr int kDeviceRequestSize = 16;
constexpr uint32_t kRequestRead = 0x1;
constexpr uint32_t kRequestWrite = 0x2;
constexpr uint32_t kRequestAppend = 0x100;

// The file service moves at most this many bytes in one call.
constexpr uint64_t kMaxTransfer = 0x7FFFFFFF;
// The furthest position a stream can report.
constexpr int64_t kMaxPosition = INT32_MAX;

FileStream s_streams[kStreamSlots];

bool IsValid(const FileStream* stream) { return stream != nullptr && (stream->flags & kSlotMask) != 0; }

// Takes the first free slot for the flags that `decide` gives (0 refuses), with dispatch
// suspended so that two threads never take the same slot.
template <class Decide>
FileStream* ClaimSlot(Decide decide) {
    const int dispatch = ThreadService::SuspendDispatchThread();
    FileStream* slot = nullptr;
    for (FileStream& stream : s_streams) {
        if ((stream.flags & kSlotMask) == 0) {
            slot = &stream;
            break;
        }
    }
    const uint32_t flags = slot != nullptr ? decide() : 0;
    if (flags != 0) slot->flags = flags | kInUse;
    ThreadService::ResumeDispatchThread(dispatch);
    return flags != 0 ? slot : nullptr;
}

void Release(FileStream* stream) { stream->flags = 0; }

// Steps shared by both opens once the handle is known.
bool Attach(FileStream* stream, int handle) {
    stream->file = handle;
    stream->pushedBack = kNoCharacter;
    if (handle < 0) {
        Release(stream);
        return false;
    }
    // Positions are 32-bit: a file they cannot reach the end of is refused, not misread.
    const int64_t end = FileService::Seek(handle, 0, 2);
    if (end > kMaxPosition) {
        FileService::Close(handle);
        stream->file = -1;
        Release(stream);
        return false;
    }
    const int64_t at = (stream->flags & kAppend) ? end : FileService::Seek(handle, 0, 0);
    stream->position = at >= 0 ? static_cast<int32_t>(at) : 0;
    return true;
}

// Mode letters to stream flags and file-service open options; false for a bad mode.
bool ParseMode(const char* mode, uint32_t* flags, int* options) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    while (lower(*mode) == 'b') ++mode;
    switch (lower(*mode)) {
        case 'r':
            *flags = kReadable;
            *options = FileService::kOpenRead;
            break;
        case 'w':
            *flags = kWritable;
            *options = FileService::kOpenWrite | FileService::kOpenCreate | FileService::kOpenTruncate;
            break;
        case 'a':
            *flags = kWritable | kAppend;
            *options = FileService::kOpenWrite | FileService::kOpenAppend | FileService::kOpenCreate;
            break;
        default:
            return false;
    }
    ++mode;
    while (lower(*mode) == 'b') ++mode;
    if (*mode == '+') {
        *flags |= kReadable | kWritable;
        *options = (*options & ~FileService::kOpenReadWrite) | FileService::kOpenReadWrite;
    }
    return true;
}

void UpdatePosition(FileStream* stream) {
    const int64_t at = FileService::Seek(stream->file, 0, 1);
    if (at > kMaxPosition) {
        stream->state |= kStateError;  // the file grew past what a position can say
    } else if (at >= 0) {
        stream->position = static_cast<int32_t>(at);
    }
}

// The byte count of size * count items, or false when it cannot be moved in one call.
bool TransferSize(size_t size, size_t count, uint64_t* bytes) {
    size_t product;
    if (__builtin_mul_overflow(size, count, &product) || product > kMaxTransfer) return false;
    *bytes = product;
    return true;
}

}  // namespace

extern "C" {

HUX_EXPORT FileStream* qorHuxFopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    int options = 0;
    FileStream* stream = ClaimSlot([&]() -> uint32_t {
        uint32_t flags = 0;
        if (*mode == '\0' || !ParseMode(mode, &flags, &options)) return 0;
        return flags;
    });
    if (stream == nullptr) return nullptr;
    stream->state = 0;
    const int handle = FileService::Open(path, options, kPermissions);
    if (!Attach(stream, handle)) {
        qorHuxPrintf("fopen failed : %s - 0x%x\n", path, static_cast<unsigned>(handle));
        return nullptr;
    }
    return stream;
}

FileStream* qorHuxOpenDeviceStream(const void* request) {
    if (request == nullptr) return nullptr;
    uint32_t access;
    std::memcpy(&access, static_cast<const uint8_t*>(request) + 4, sizeof access);
    const uint32_t flags = ((access & kRequestRead) ? kReadable : 0) | ((access & kRequestWrite) ? kWritable : 0) |
                           ((access & kRequestAppend) ? kAppend : 0);
    // A request without access bits still claims a slot: the in-use bit alone marks it.
    FileStream* stream = ClaimSlot([&] { return flags | kInUse; });
    if (stream == nullptr) return nullptr;
    stream->state = 0;
    const int handle =
        FileService::Devctl(kMemoryCardDevice, kDeviceOpenCommand, request, kDeviceRequestSize, nullptr, 0);
    return Attach(stream, handle) ? stream : nullptr;
}

// The checks read and write share: a usable stream of the right direction and a byte count
// that fits one transfer; false when there is nothing to move.
namespace {
bool BeginTransfer(FileStream* stream, uint32_t direction, size_t size, size_t count, uint64_t* n) {
    if (!IsValid(stream)) return false;
    if (!(stream->flags & direction)) {
        stream->state |= kStateError;
        return false;
    }
    if (stream->file < 0 || stream->state != 0) return false;
    if (!TransferSize(size, count, n)) {
        stream->state |= kStateError;
        return false;
    }
    return *n != 0;
}
}  // namespace

HUX_EXPORT size_t qorHuxFread(void* buffer, size_t size, size_t count, FileStream* stream) {
    uint64_t n;
    if (!BeginTransfer(stream, kReadable, size, count, &n)) return 0;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t pushed = 0;
    if (stream->pushedBack != kNoCharacter) {
        *out++ = static_cast<uint8_t>(stream->pushedBack);
        stream->pushedBack = kNoCharacter;
        pushed = 1;
        if (--n == 0) return 1 / size;
    }
    const int got = FileService::Read(stream->file, out, static_cast<uint32_t>(n));
    UpdatePosition(stream);
    if (got < 0) {
        stream->state |= kStateError;
        return 0;
    }
    if (static_cast<uint64_t>(got) < n) stream->state |= kStateEnd;
    return static_cast<size_t>((pushed + static_cast<uint64_t>(got)) / size);
}

HUX_EXPORT size_t qorHuxFwrite(const void* buffer, size_t size, size_t count, FileStream* stream) {
    uint64_t n;
    if (!BeginTransfer(stream, kWritable, size, count, &n)) return 0;
    if (static_cast<int64_t>(stream->position) + static_cast<int64_t>(n) > kMaxPosition) {
        stream->state |= kStateError;
        return 0;
    }
    const int put = FileService::Write(stream->file, buffer, static_cast<uint32_t>(n));
    if (put < 0) {
        stream->state |= kStateError;
        return 0;
    }
    UpdatePosition(stream);
    return static_cast<size_t>(put) / size;
}

HUX_EXPORT size_t qorHuxFwriteAlias(const void* buffer, size_t size, size_t count, FileStream* stream) {
    return qorHuxFwrite(buffer, size, count, stream);
}

HUX_EXPORT int qorHuxFgetc(FileStream* stream) {
    uint8_t byte;
    return qorHuxFread(&byte, 1, 1, stream) == 1 ? byte : -1;
}

HUX_EXPORT int qorHuxFputc(int character, FileStream* stream) {
    const uint8_t byte = static_cast<uint8_t>(character);
    return qorHuxFwrite(&byte, 1, 1, stream) == 1 ? character : -1;
}

int qorHuxUngetc(int character, FileStream* stream) {
    if (!IsValid(stream) || stream->pushedBack != kNoCharacter) return -1;
    stream->pushedBack = character;
    return character;
}

HUX_EXPORT int qorHuxFseek(FileStream* stream, int32_t offset, int origin) {
    if (!IsValid(stream) || stream->file < 0) return -1;
    stream->pushedBack = kNoCharacter;
    const int64_t at = FileService::Seek(stream->file, offset, origin);
    if (at > kMaxPosition) {
        FileService::Seek(stream->file, stream->position, 0);
        return -1;
    }
    if (at < 0) return -1;
    stream->position = static_cast<int32_t>(at);
    stream->state &= ~kStateEnd;
    return 0;
}

HUX_EXPORT int32_t qorHuxFtell(FileStream* stream) {
    if (!IsValid(stream) || stream->file < 0) return -1;
    int32_t position = stream->position;
    if (stream->pushedBack != kNoCharacter && position > 0) --position;
    return position;
}

HUX_EXPORT int qorHuxFeof(FileStream* stream) {
    if (!IsValid(stream) || stream->file < 0) return 0;
    return (stream->state & kStateEnd) ? 1 : 0;
}

HUX_EXPORT int qorHuxFerror(FileStream* stream) {
    if (!IsValid(stream) || stream->file < 0) return 1;
    return (stream->state & kStateError) ? 1 : 0;
}

void qorHuxClearerr(FileStream* stream) {
    if (IsValid(stream) && stream->file >= 0) stream->state &= ~(kStateError | kStateEnd);
}

int qorHuxFileno(FileStream* stream) {
    if (!IsValid(stream)) return -1;
    return stream->file < -1 ? -1 : stream->file;
}

HUX_EXPORT int qorHuxFclose(FileStream* stream) {
    if (!IsValid(stream)) return -1;
    if (stream->file < 0) {
        Release(stream);
        return -1;
    }
    FileService::Close(stream->file);
    stream->file = -1;
    Release(stream);
    return 0;
}

void qorHuxResetStreams() { std::memset(s_streams, 0, sizeof s_streams); }

HUX_EXPORT int qorHuxStreamNoop() { return 0; }

int qorHuxStreamNoop2() { return 0; }

}  // extern "C"
