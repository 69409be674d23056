// Input-method callbacks for tests and fuzz targets: the file callbacks over the framework's
// streams, so the session's paths reach the device folders.
#pragma once
#include <cstdint>

#include "hux/Ime.h"
#include "hux/Stream.h"

namespace ImeStreamCallbacks {

inline FileStream* Stream(intptr_t handle) { return reinterpret_cast<FileStream*>(handle); }
inline intptr_t Open(void*, const char* path, const char* mode) {
    return reinterpret_cast<intptr_t>(qorHuxFopen(path, mode));
}
inline int Close(void*, intptr_t handle) { return qorHuxFclose(Stream(handle)); }
inline int Read(void*, intptr_t handle, void* buffer, uint32_t size, uint32_t count) {
    return static_cast<int>(qorHuxFread(buffer, size, count, Stream(handle)));
}
inline int Seek(void*, intptr_t handle, int32_t offset, int whence) { return qorHuxFseek(Stream(handle), offset, whence); }
inline int32_t Tell(void*, intptr_t handle) { return qorHuxFtell(Stream(handle)); }

inline ImeCallbacks With(void* (*allocate)(void*, uint32_t), void (*free)(void*, void*)) {
    return {allocate, free, 0, 0, Open, Close, Read, Seek, Tell, 0, 0};
}

}  // namespace ImeStreamCallbacks
