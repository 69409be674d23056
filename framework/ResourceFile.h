// File access of on-demand containers: positioned reads that leave the file at offset 0.
#pragma once
#include <cstdint>

#include "framework/ResourceIndex.h"

// The heaps size blocks in 32 bits; nothing from a file is allocated beyond this.
constexpr uint64_t kMaxResourceAllocation = 0x7FFFFFF0;

// The container's file, or, for the texts of a container whose file was closed, its path
// reopened the way it was first opened (with the prefix and the key) for the length of one call.
class ResourceFileAccess {
public:
    enum class Reopen { kNo, kYes };
    explicit ResourceFileAccess(ResourceContainerImpl* container, Reopen reopen = Reopen::kYes);
    ~ResourceFileAccess();
    ResourceFileAccess(const ResourceFileAccess&) = delete;
    ResourceFileAccess& operator=(const ResourceFileAccess&) = delete;

    bool Ready() const { return m_file >= 0; }
    // Reads `size` bytes at `position` into a new framework-heap buffer.
    int Read(uint64_t position, uint64_t size, void** buffer);

private:
    int m_file = -1;
    bool m_own = false;
};

// "cph:" + path when prefixed, else a copy of the path; on the framework heap, null without room.
char* ResourceFileName(const char* path, bool prefixed);
// Opens a file name read-only; a prefixed one is handed the key at once. A file handle or < 0.
int ResourceOpenFile(const char* name, bool prefixed);
