// Files at host paths that the runner and its tools keep under names of their own (the
// character-set tables, the set-up's list, frames, sound): read only when they are regular files,
// without waiting on a FIFO or following a link at the name; written as a new file renamed into
// place; the temporary files of writers that died before their rename removed.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "huxhost/HostApi.h"

namespace HostFile {

// Opens a regular file for reading (no link at its name followed, no wait on a FIFO): a
// descriptor, or a negative HostError with `problem` (when given) saying why. With `followLink`
// a link at the name is followed: for a file the user points at, never for one of the stores.
HOST_API int OpenRegular(const std::string& path, std::string* problem, bool followLink = false);
// Reads a whole regular file opened so, of at most `limit` bytes: 0 or a negative HostError.
HOST_API int Read(const std::string& path, size_t limit, std::string* bytes, std::string* problem,
                  bool followLink = false);
// Writes a whole file as a new file created exclusively beside it, synced and renamed over it:
// a link at the name is replaced, not written through, and a kill leaves the old file or the
// new one. The temporaries "<name>.<pid>.<unique>" of dead writers are removed first.
HOST_API int Replace(const std::string& path, const void* data, size_t size, unsigned mode = 0644);
// Moves whatever is at `path` (a file, a link, a folder) aside, to "<stem>-damaged<ext>" beside it
// (then "-damaged-2", ...), never over anything already there: the new path, or empty
// (HostControl::LastFileError says why).
HOST_API std::string SetAside(const std::string& path);
// Removes from `folder` the temporaries "<base>.<pid>.<unique>" whose base `ours` accepts and
// whose writer is no longer running.
HOST_API void RemoveLeftovers(const std::string& folder, const std::function<bool(std::string_view base)>& ours);

}  // namespace HostFile
