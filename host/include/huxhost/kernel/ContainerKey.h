// The 16-byte key that opening a "cph:" container hands the file driver. It is a host setting
// (the runner or a test sets it), all zero until set, and is never logged or written out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/HostApi.h"

namespace HostSettings {

constexpr size_t kContainerKeySize = 16;

// Copies the key into `out`; the caller wipes its copy after use.
HOST_API void GetContainerKey(uint8_t out[kContainerKeySize]);
HOST_API void SetContainerKey(const uint8_t key[kContainerKeySize]);

}  // namespace HostSettings
