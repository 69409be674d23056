// The framework's two decoders: zlib-format data and its own LZ range-coder format. Both decode
// into the caller's buffer in one call, allocate nothing, and return the number of bytes written
// or a negative status.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Statuses of the decoders.
inline constexpr int kDecompressErrorNoRoom = static_cast<int>(0x80000104u);      // output would not fit
inline constexpr int kDecompressErrorMalformed = static_cast<int>(0x80000108u);   // damaged or truncated data
inline constexpr int kDecompressErrorUnsupported = static_cast<int>(0x80000004u); // other method, preset dictionary

extern "C" {
// Decodes the LZ range-coder format. `end`, when not null, receives the address just past the
// last source byte consumed. The stream says where it ends; callers that know the source size
// use the bounded form in runtime/Lzrc.h.
HUX_EXPORT int qorHuxDecompressLzrc(void* destination, uint32_t destinationSize, const void* source,
                                    const void** end);

// Decodes a zlib-format buffer; failures also go to the debug print. The last word is ignored.
HUX_EXPORT int qorHuxGzipDecompress(void* destination, uint32_t destinationSize, const void* source,
                                    uint32_t ignored);
}
