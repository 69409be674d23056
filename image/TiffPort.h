// The framework's side of libtiff: handles opened over client procedures with the library's
// messages silenced and its single allocations capped, and opens by descriptor or by name over
// the file service. libtiff keeps its own allocator and byte helpers; the opens here live in a
// namespace of their own so that they never stand in for the library's.
#pragma once
#include <tiffio.h>

namespace TiffPort {

// TIFFClientOpenExt with silent error and warning handlers, and no single allocation of the
// library's above cap (when cap is 0, the most a picture within the size limits may need).
TIFF* ClientOpen(const char* name, const char* mode, thandle_t client, TIFFReadWriteProc read,
                 TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                 TIFFMapFileProc map, TIFFUnmapFileProc unmap, tmsize_t cap = 0);

// A handle over a file service descriptor, which it records; TIFFClose closes the descriptor.
TIFF* TIFFFdOpen(int fd, const char* name, const char* mode);
// Opens the file service path with the flags the mode asks for ("r", "w" or "a" first).
TIFF* TIFFOpen(const char* name, const char* mode);

}  // namespace TiffPort
