// qorNetApctl's information fields: the current connection's profile name (field 0) and its
// access point's name (field 2), as texts set by the control surface (empty by default).
#pragma once
#include <cstddef>

#include "huxhost/HostApi.h"

constexpr int kNetApctlInfoProfileName = 0;
constexpr int kNetApctlInfoAccessPointName = 2;

extern "C" {
// Copies the field's text, terminated, into the buffer; 0, or HostError::kBadArgument for an
// unknown field, a null buffer or one too small for the text.
HOST_API int qorNetApctlGetInfo(int field, char* buffer, size_t size);
}

namespace NetApctlControl {
HOST_API void SetInfo(int field, const char* text);
HOST_API void ResetInfo();
}  // namespace NetApctlControl
