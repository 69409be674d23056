// Writes frame buffers as PNG pictures, so that the runner and tests can see what the display
// shows. Nothing here exists on the console.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

namespace DisplayCapture {

// Converts width x height pixels of a frame buffer (pixel format 0-3, rows bufferWidth pixels
// apart) to 8-bit RGB rows as the display shows them; false for another format.
HOST_API bool ToRgb(const void* pixels, int width, int height, int bufferWidth, int format,
                    std::vector<uint8_t>* rgb);
// 8-bit RGB rows as the bytes of a PNG file.
HOST_API bool EncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* bytes);
// Writes 8-bit RGB rows as a PNG file under a fresh name renamed into place (a link at the
// name is replaced, not followed); on failure nothing is left, and errno holds the cause of a
// failed write (0 when none: the encoding or the display failed).
HOST_API bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height,
                       std::string* error);
// Writes the buffer the display shows now, at the display mode's size.
HOST_API bool WriteDisplayedFrame(const std::string& path, std::string* error);

}  // namespace DisplayCapture
