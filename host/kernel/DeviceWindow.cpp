/*
 * Maps three memory regions at fixed host addresses, each a second time at an uncached alias of
 * the same memory, so that a device address serves as a host pointer unchanged. Configure has to
 * come before the first successful Map, which fixes the heap sizes. CopyStatic and the area
 * getters map on demand and abort the process if that fails. One mutex guards the configuration,
 * the mapped flag and the static fill mark.
 */
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Heaparea.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>


namespace DeviceWindow {

namespace {

struct Region {
    uintptr_t base;
    size_t size;
    int fd = -1;  // the memory behind both aliases, kept to find what was never written
};

std::mutex s_lock;
Config s_config;
bool s_mapped = false;
Region s_vram{kVramBase, kVramMaxSize};
Region s_static{kStaticBase, kStaticSize};
Region s_ram{kHeapBase, 0};  // both heap areas
// Bytes of the static region already handed out, padding included. It only grows, so a copy keeps
// its place for the life of the process.
size_t s_staticUsed = 0;

// One memfd mapped at the region's address and again at its uncached alias; false with why, and
// nothing of the region left mapped, when it cannot be.
bool MapRegion(Region& region, const char* name, std::string* problem) {
    uintptr_t at = region.base;
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(region.size)) == 0;
    void* mapped = nullptr;
    for (uintptr_t address : {region.base, region.base | kUncachedAlias}) {
        if (!ok) break;
        at = address;
        void* want = reinterpret_cast<void*>(address);
        // With this flag an occupied address makes the call fail instead of replacing what is
        // there. A kernel that does not know the flag takes the address as a hint, hence the
        // comparison with the wanted one.
        void* got = ::mmap(want, region.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
        ok = got == want;
        if (got != MAP_FAILED && got != want) ::munmap(got, region.size);  // a kernel that placed it elsewhere
        // Remembering the first alias is enough for the clean-up: if the second one fails, only
        // the first is left mapped.
        if (ok && mapped == nullptr) mapped = got;
    }
    if (ok) {
        region.fd = fd;
        return true;
    }
    const int error = errno;
    if (mapped != nullptr) ::munmap(mapped, region.size);
    if (fd >= 0) ::close(fd);
    char line[160];
    std::snprintf(line, sizeof line, "cannot map the device window (%s, %zu MiB at 0x%08lx): %s", name,
                  region.size >> 20, static_cast<unsigned long>(at), std::strerror(error));
    *problem = line;
    errno = error;
    return false;
}

bool InRegion(const Region& region, uintptr_t address, size_t length) {
    uintptr_t plain = address & ~kUncachedAlias;
    // The length is checked first so that size - length cannot wrap, and no sum of address and
    // length is formed that could overflow. In a region of 0x1000 bytes, a length of 0x10 fits up
    // to offset 0xFF0.
    return plain >= region.base && length <= region.size && plain - region.base <= region.size - length;
}

}  // namespace

bool Configure(const Config& config) {
    std::lock_guard guard(s_lock);
    // The mappings and the start of the second heap area follow from these sizes, so they must not
    // change afterwards.
    if (s_mapped) return false;
    s_config = config;
    return true;
}

bool Map(std::string* problem) {
    std::lock_guard guard(s_lock);
    if (s_mapped) return true;
    // Both heap areas share one region; the second begins right where the first ends.
    s_ram.size = s_config.mainHeapSize + s_config.secondHeapSize;
    Region* const regions[] = {&s_vram, &s_static, &s_ram};
    const char* const names[] = {"hux-vram", "hux-static", "hux-ram"};
    for (size_t i = 0; i < 3; ++i) {
        if (MapRegion(*regions[i], names[i], problem)) continue;
        // What was mapped goes again, so that a later try starts clean.
        for (size_t j = 0; j < i; ++j) {
            for (uintptr_t address : {regions[j]->base, regions[j]->base | kUncachedAlias})
                ::munmap(reinterpret_cast<void*>(address), regions[j]->size);
            ::close(regions[j]->fd);
            regions[j]->fd = -1;
        }
        return false;
    }
    s_mapped = true;
    return true;
}

void EnsureMapped() {
    std::string problem;
    if (Map(&problem)) return;
    std::fprintf(stderr, "hux host: %s\n", problem.c_str());
    std::abort();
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

// Clears a range without touching pages that were never written, so that zeroing a large, mostly
// unused area does not make the kernel allocate memory for it.
void Zero(void* address, size_t length) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    const Region* region = nullptr;
    if (IsMapped()) {
        for (const Region* r : {&s_vram, &s_static, &s_ram})
            if (InRegion(*r, at, length)) region = r;
    }
    // Before mapping, or when the range does not lie wholly inside one region, there is no file to
    // ask and every byte is filled.
    if (region == nullptr || region->fd < 0) {
        std::memset(address, 0, length);
        return;
    }
    // Holes of the memory file are its never-written pages: only the data between them is filled.
    const off_t start = static_cast<off_t>((at & ~kUncachedAlias) - region->base);
    const off_t end = start + static_cast<off_t>(length);
    off_t from = start;
    while (from < end) {
        const off_t data = ::lseek(region->fd, from, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing written from here to the end of the file
        if (data < 0) {  // no hole search: fill the rest
            // Offsets count from the start of the range and are added to the caller's own address,
            // so the fill goes through the alias the caller used.
            std::memset(reinterpret_cast<void*>(at + uintptr_t(from - start)), 0, size_t(end - from));
            break;
        }
        if (data >= end) break;
        off_t hole = ::lseek(region->fd, data, SEEK_HOLE);
        // Data may run on past the range. For 0x1000 to 0x5000 with data from 0x2000 to 0x9000,
        // only 0x2000 to 0x5000 is filled.
        if (hole < 0 || hole > end) hole = end;
        std::memset(reinterpret_cast<void*>(at + uintptr_t(data - start)), 0, size_t(hole - data));
        from = hole;
    }
}

void* ToHost(uint32_t deviceAddress, size_t length) {
    return Contains(deviceAddress, length) ? reinterpret_cast<void*>(uintptr_t{deviceAddress}) : nullptr;
}

void* CopyStatic(const void* data, size_t length, size_t alignment) {
    EnsureMapped();
    // Taken only after EnsureMapped, because Map locks the same non-recursive mutex and would
    // deadlock.
    std::lock_guard guard(s_lock);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // Rounds up to the alignment, which must be a power of two for the mask to work: 0x13 bytes
    // used with alignment 0x10 start the copy at 0x20.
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
    // Checked here because DeviceWindow::GetMainArea writes through both pointers unconditionally.
    if (!base || !size) return HostError::kBadArgument;
    DeviceWindow::GetMainArea(base, size);
    return 0;
}

extern "C" int qorHuxHeapareaGetSecondArea(void** base, uint32_t* size) {
    if (!base || !size) return HostError::kBadArgument;
    DeviceWindow::GetSecondArea(base, size);
    return 0;
}
