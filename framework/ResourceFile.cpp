/*
 * Opens container files, hands prefixed ones their key and does positioned reads.
 * ResourceFileAccess borrows the container's open handle; if that is closed and reopening is
 * allowed, it rebuilds the name from the stored path, opens it and closes it again in its
 * destructor. Read seeks, fills a new heap buffer that the caller then owns, and rewinds, because
 * the borrowed handle is shared.
 */
#include "framework/ResourceFile.h"

#include <cstring>

#include "hux/Heap.h"
#include "huxhost/kernel/ContainerKey.h"
#include "huxhost/kernel/FileService.h"

using namespace ResourceResult;

namespace {
constexpr const char* kKeyedPrefix = "cph:";
constexpr size_t kKeyedPrefixLength = 4;
constexpr int kPermissions = 0x1FF;
constexpr int kFromStart = 0;
}  // namespace

char* ResourceFileName(const char* path, bool prefixed) {
    const size_t length = std::strlen(path);
    const size_t prefix = prefixed ? kKeyedPrefixLength : 0;
    char* name = static_cast<char*>(qorHuxMalloc(prefix + length + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, kKeyedPrefix, prefix);
    std::memcpy(name + prefix, path, length + 1);
    return name;
}

int ResourceOpenFile(const char* name, bool prefixed) {
    const int file = FileService::Open(name, FileService::kOpenRead, kPermissions);
    if (file < 0 || !prefixed) return file;
    uint8_t key[HostSettings::kContainerKeySize];
    HostSettings::GetContainerKey(key);
    const int given = FileService::Ioctl(file, FileService::kIoctlContainerKey, key, sizeof key, nullptr, 0);
    // Wipes the key from the stack on both outcomes; unlike a plain memset, this call is not
    // optimised away.
    explicit_bzero(key, sizeof key);
    if (given < 0) {
        FileService::Close(file);
        return given;
    }
    return file;
}

ResourceFileAccess::ResourceFileAccess(ResourceContainerImpl* container, Reopen reopen) : m_file(container->m_file) {
    if (m_file >= 0 || reopen == Reopen::kNo || container->m_path == nullptr) return;
    char* name = ResourceFileName(container->m_path, container->m_prefixed);
    if (name == nullptr) return;
    m_file = ResourceOpenFile(name, container->m_prefixed);
    // Only a handle opened here is closed by the destructor; a borrowed one stays with the
    // container.
    m_own = m_file >= 0;
    qorHuxFree(name);
}

ResourceFileAccess::~ResourceFileAccess() {
    if (m_own) FileService::Close(m_file);
}

int ResourceFileAccess::Read(uint64_t position, uint64_t size, void** buffer) {
    *buffer = nullptr;
    // The cap also keeps the size within the uint32_t passed to Read and the int it returns.
    if (size > kMaxResourceAllocation) return kNoMemory;
    if (FileService::Seek(m_file, static_cast<int64_t>(position), kFromStart) < 0) return kOpenFailed;
    // An empty read still allocates one byte, so success always comes with a non-null buffer.
    void* block = qorHuxMalloc(size != 0 ? static_cast<size_t>(size) : 1);
    if (block == nullptr) return kNoMemory;
    const int got = FileService::Read(m_file, block, static_cast<uint32_t>(size));
    if (got < 0 || static_cast<uint64_t>(got) != size) {
        qorHuxFree(block);
        FileService::Seek(m_file, 0, kFromStart);
        return kReadFailed;
    }
    if (FileService::Seek(m_file, 0, kFromStart) < 0) {
        qorHuxFree(block);
        return kOpenFailed;
    }
    *buffer = block;
    return kOk;
}
