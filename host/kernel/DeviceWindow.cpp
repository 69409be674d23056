#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Heaparea.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace DeviceWindow {

namespace {

struct Region {
    uintptr_t base;
    size_t size;
};

std::mutex s_lock;
Config s_config;
bool s_mapped = false;
Region s_vram{kVramBase, kVramMaxSize};
Region s_static{kStaticBase, kStaticSize};
Region s_ram{kHeapBase, 0};  // both heap areas
size_t s_staticUsed = 0;

[[noreturn]] void Fail(const char* what, uintptr_t address) {
    std::fprintf(stderr, "hux host: cannot map the device window (%s at 0x%08lx): %s\n", what,
                 static_cast<unsigned long>(address), std::strerror(errno));
    std::abort();
}

// One memfd mapped at the region's address and again at its uncached alias.
void MapRegion(const Region& region, const char* name) {
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(region.size)) != 0) Fail(name, region.base);
    for (uintptr_t address : {region.base, region.base | kUncachedAlias}) {
        void* want = reinterpret_cast<void*>(address);
        void* got = ::mmap(want, region.size, PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
        if (got != want) Fail(name, address);
    }
    ::close(fd);
}

bool InRegion(const Region& region, uintptr_t address, size_t length) {
    uintptr_t plain = address & ~kUncachedAlias;
    return plain >= region.base && length <= region.size && plain - region.base <= region.size - length;
}

}  // namespace

bool Configure(const Config& config) {
    std::lock_guard guard(s_lock);
    if (s_mapped) return false;
    s_config = config;
    return true;
}

void EnsureMapped() {
    std::lock_guard guard(s_lock);
    if (s_mapped) return;
    s_ram.size = s_config.mainHeapSize + s_config.secondHeapSize;
    MapRegion(s_vram, "hux-vram");
    MapRegion(s_static, "hux-static");
    MapRegion(s_ram, "hux-ram");
    s_mapped = true;
}

bool IsMapped() {
    std::lock_guard guard(s_lock);
    return s_mapped;
}

bool Contains(uintptr_t address, size_t length) {
    if (!IsMapped()) return false;
    if ((address & ~(kUncachedAlias | 0x0FFFFFFFu)) != 0) return false;
    return InRegion(s_vram, address, length) || InRegion(s_static, address, length) ||
           InRegion(s_ram, address, length);
}

void* ToHost(uint32_t deviceAddress, size_t length) {
    return Contains(deviceAddress, length) ? reinterpret_cast<void*>(uintptr_t{deviceAddress}) : nullptr;
}

void* CopyStatic(const void* data, size_t length, size_t alignment) {
    EnsureMapped();
    std::lock_guard guard(s_lock);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    size_t start = (s_staticUsed + alignment - 1) & ~(alignment - 1);
    if (start > s_static.size || length > s_static.size - start) return nullptr;
    void* target = reinterpret_cast<void*>(s_static.base + start);
    std::memcpy(target, data, length);
    s_staticUsed = start + length;
    return target;
}

void GetMainArea(void** base, uint32_t* size) {
    EnsureMapped();
    *base = reinterpret_cast<void*>(s_ram.base);
    *size = static_cast<uint32_t>(s_config.mainHeapSize);
}

void GetSecondArea(void** base, uint32_t* size) {
    EnsureMapped();
    *base = reinterpret_cast<void*>(s_ram.base + s_config.mainHeapSize);
    *size = static_cast<uint32_t>(s_config.secondHeapSize);
}

}  // namespace DeviceWindow

extern "C" int qorHuxHeapareaGetMainArea(void** base, uint32_t* size) {
    if (!base || !size) return HostError::kBadArgument;
    DeviceWindow::GetMainArea(base, size);
    return 0;
}

extern "C" int qorHuxHeapareaGetSecondArea(void** base, uint32_t* size) {
    if (!base || !size) return HostError::kBadArgument;
    DeviceWindow::GetSecondArea(base, size);
    return 0;
}
