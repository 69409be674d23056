// Files a writer keeps under a name of its own in a folder (the data folder's stores, a frame, a
// sound file): read without waiting on a FIFO and without following a link at the name, written
// as a new file renamed into place, and the temporary files of writers that died before their
// rename removed. Inside huxhost only; the runner reaches it through HostFile, the file service
// through Replace.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace OwnFile {

// Opens `name` (one part, no slash) in `folder` for reading: no link at the name is followed,
// a FIFO or device does not hold the open up, and only a regular file is kept (back in blocking
// mode). A descriptor, or -errno with `problem` (when given) saying why in words. With
// `followLink` a link at the name is followed (a file the user points at, not a store).
int OpenRegular(int folder, const std::string& name, std::string* problem, bool followLink = false);

// Reads what `fd` holds, at most `limit` bytes; false when it holds more or a read fails.
bool ReadAll(int fd, size_t limit, std::string* bytes);

struct ReplaceOptions {
    mode_t mode = 0644;
    // Synced before the rename, and the rename after it: a store must survive a power cut too. A
    // frame written every few milliseconds needs only what the rename gives.
    bool sync = true;
    // The temporaries of this name that dead writers left are removed first. A writer of many
    // names in one folder (frames) sweeps the folder once instead.
    bool removeLeftovers = true;
    // Stops where a kill before the rename would, and answers -EIO (tests).
    bool stopBeforeRename = false;
};

// Writes `size` bytes as `name` in `folder`: a new file "<name>.<pid>.<unique>" is created
// exclusively (nothing at a temporary name is written through), written and renamed over the
// name, which replaces whatever is there without following it. A kill leaves the old file or the
// new one. 0 or -errno.
int Replace(int folder, const std::string& name, const void* data, size_t size, const ReplaceOptions& options = {});

// The folder of a host path (opened as a path, O_PATH) and the path's last part: a descriptor or
// -errno.
int OpenFolderOf(const std::string& path, std::string* name);

// Moves whatever is at `name` in `folder` (a file, a link, a folder) aside, to "<stem>-damaged<ext>"
// beside it (then "-damaged-2", ...), never over anything already there, and syncs the folder: 0
// with the new name in `moved`, or an errno.
int SetAside(int folder, const std::string& name, std::string* moved);

// Whether `entry` is a writer's temporary "<base>.<pid>.<unique>"; its base and writer.
bool IsTemporary(std::string_view entry, std::string_view* base, pid_t* writer);

// Removes from `folder` the temporaries whose base `ours` accepts and whose writer is gone. This
// process counts as gone only with `ownToo` (a writer whose writes are serialised).
void RemoveLeftovers(int folder, const std::function<bool(std::string_view base)>& ours, bool ownToo = false);

}  // namespace OwnFile
