// Unbuffered file streams over the system file service: a fixed table of 20 slots, each with one
// pushed-back character and end-of-file and error indications. Every read and write goes straight
// to the file service. A stream must not be used by two threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"

// One slot of the stream table; valid from qorHuxFopen until qorHuxFclose.
struct FileStream;

inline constexpr int kStreamSlots = 20;

extern "C" {
// Modes: 'r', 'w' or 'a' with optional 'b' before or after and an optional '+', letters in
// either case. Null when the path cannot be opened or every slot is taken.
HUX_EXPORT FileStream* qorHuxFopen(const char* path, const char* mode);
// Opens a stream through the memory card's device control; the 16-byte request's second word
// holds the access bits (0x1 read, 0x2 write, 0x100 append).
FileStream* qorHuxOpenDeviceStream(const void* request);

// Whole items transferred. A pushed-back character is read first.
HUX_EXPORT size_t qorHuxFread(void* buffer, size_t size, size_t count, FileStream* stream);
HUX_EXPORT size_t qorHuxFwrite(const void* buffer, size_t size, size_t count, FileStream* stream);
HUX_EXPORT size_t qorHuxFwriteAlias(const void* buffer, size_t size, size_t count, FileStream* stream);

// The next byte as 0..255, or -1 at the end of the file or on an error.
HUX_EXPORT int qorHuxFgetc(FileStream* stream);
// Writes the low byte; the character as given, or -1.
HUX_EXPORT int qorHuxFputc(int character, FileStream* stream);
// Pushes one character back; -1 when one is already pushed back or the stream is not open.
int qorHuxUngetc(int character, FileStream* stream);

// origin: 0 start, 1 current position, 2 end. 0, or -1. Clears end of file.
HUX_EXPORT int qorHuxFseek(FileStream* stream, int32_t offset, int origin);
HUX_EXPORT int32_t qorHuxFtell(FileStream* stream);
HUX_EXPORT int qorHuxFeof(FileStream* stream);
HUX_EXPORT int qorHuxFerror(FileStream* stream);
void qorHuxClearerr(FileStream* stream);
int qorHuxFileno(FileStream* stream);
HUX_EXPORT int qorHuxFclose(FileStream* stream);

// Frees every slot without closing anything.
void qorHuxResetStreams();
HUX_EXPORT int qorHuxStreamNoop();
int qorHuxStreamNoop2();
}
