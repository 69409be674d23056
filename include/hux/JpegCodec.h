// The JPEG memory codec: 24-bit RGB rows compressed into a caller's buffer, and a JPEG in
// memory decoded into 24-bit RGB rows (at most 1280 x 960).
#pragma once
#include <cstdint>

#include "hux/Export.h"

struct JpegEncoder;

namespace JpegCodecResult {
constexpr int32_t kLibrary = -101;
constexpr int32_t kTooLarge = -102;
constexpr int32_t kNoHeader = -103;
constexpr int32_t kOutputTooSmall = -104;
constexpr int32_t kOverflow = -105;
}  // namespace JpegCodecResult

// 1, with a new encoder in *handle; -101 (and a null handle) when compression cannot start.
HUX_C_EXPORT int32_t qorHuxStartJpegEncode(JpegEncoder** handle, void* buffer, int32_t size,
                                           int32_t quality, int32_t width, int32_t height);
// Compresses one row of width x 3 bytes: 1, -105 once the buffer has overflowed, -101.
HUX_C_EXPORT int32_t qorHuxWriteJpegLine(JpegEncoder** handle, const uint8_t* row);
// The bytes written, -105 after an overflow, or -101; the encoder is released and *handle
// cleared in every case.
HUX_C_EXPORT int32_t qorHuxFinishJpegEncode(JpegEncoder** handle, int32_t unused);
// 1, or -101 library error (a picture without RGB output included), -102 too large,
// -103 no readable header, -104 output too small.
HUX_C_EXPORT int32_t qorHuxDecodeJpegRgb(uint8_t* output, int32_t outputSize, int32_t* width,
                                         int32_t* height, const void* data, int32_t dataSize);
