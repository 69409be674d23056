/*
 * Decides which surfaces hold a copy in VRAM and keeps the circular lists through which surfaces
 * and palettes are found. Surfaces bound during a frame stand ahead of the marker, and
 * ResidencyPass walks them from the front, copying them into VRAM while space and time last, then
 * takes the copies of surfaces no longer used. The vramFreed flag carries over from one pass to
 * the next whether trying to allocate is worthwhile. Code that walks or changes the surface list
 * must hold surfaceListLock.
 */
#include "graphics/SurfaceModule.h"

#include <cstring>

#include "graphics/SemaGuard.h"
#include "graphics/SurfacePlatform.h"
#include "graphics/VramHeap.h"
#include "hux/Export.h"

namespace {

// The residency pass stops copying once more than this has passed since it began.
constexpr uint32_t kResidencyBudgetMicroseconds = 4000;

// The marker stands for no surface, so callers must rule it out before using this.
Surface* AsSurface(PixelBufferLink* link) { return static_cast<Surface*>(link->owner); }

}  // namespace

SurfaceModule::SurfaceModule()
    : surfaceListLock(GraphicsLock::Create()),
      lockStateLock(GraphicsLock::Create()),
      paletteListLock(GraphicsLock::Create()) {
    // An empty list is a sentinel pointing at itself, which spares linking and walking any null
    // checks.
    surfaces.prev = surfaces.next = &surfaces;
    palettes.prev = palettes.next = &palettes;
}

SurfaceModule& SurfaceModule::Get() {
    // Built on the first call, so surfaces created during static initialisation find it ready.
    static SurfaceModule module;
    return module;
}

// The node must not be in a list already. Passing the sentinel appends at the tail; passing the
// sentinel's next inserts at the front.
void SurfaceModule::LinkBefore(PixelBufferLink* position, PixelBufferLink* node) {
    node->next = position;
    node->prev = position->prev;
    position->prev->next = node;
    position->prev = node;
}

void SurfaceModule::Unlink(PixelBufferLink* node) {
    if (node->next == nullptr) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Null links mean "not in a list": MarkerLinked tests for them, and a second Unlink returns at
    // once.
    node->prev = node->next = nullptr;
}

void SurfaceModule::FreeVramCopy(Surface* surface) {
    if (surface->m_vramCopy == nullptr) return;
    GlobalVramHeap().Free(reinterpret_cast<uintptr_t>(surface->m_vramCopy), surface->AllBuffersBytes());
    surface->m_vramCopy = nullptr;
    // Tells the next residency pass that an allocation may succeed again.
    vramFreed = true;
}

// Overwrites m_vramCopy, so the surface must not hold a copy yet. On failure the pointer is null.
bool SurfaceModule::AllocateVramCopy(Surface* surface) {
    const uintptr_t block =
        GlobalVramHeap().Allocate(1u << surface->m_vramAlign, surface->AllBuffersBytes());
    surface->m_vramCopy = reinterpret_cast<void*>(block);
    return block != 0;
}

// A null start means the whole list. Surfaces stay linked and lose only their copy, so the walk
// can go on; a start equal to the sentinel evicts nothing.
void SurfaceModule::Evict(int32_t level, PixelBufferLink* start) {
    for (PixelBufferLink* node = start ? start : surfaces.next; node != &surfaces; node = node->next) {
        if (node == &marker) continue;
        Surface* surface = AsSurface(node);
        if (surface->m_residency >= level) FreeVramCopy(surface);
    }
}

// Without a linked marker the first loop covers the whole list and no surface goes idle.
void SurfaceModule::ResidencyPass() {
    VramHeap& heap = GlobalVramHeap();
    const uint32_t started = SurfacePlatform::Microseconds();
    const bool freedAtStart = vramFreed;
    bool allocationFailed = false;
    bool stop = false;

    PixelBufferLink* node = surfaces.next;
    for (; node != &surfaces && node != &marker; node = node->next) {
        Surface* surface = AsSurface(node);
        if (surface->m_residency != Residency::kVramOnly) surface->m_residency = Residency::kInUse;
        const uint32_t bytes = surface->AllBuffersBytes();
        // A surface is passed over if it already has a copy, has no main memory to copy from, or
        // has its main buffer inside VRAM. After stop is set the loop still runs on, because the
        // remaining surfaces must be marked as in use.
        if (stop || surface->m_residency != Residency::kInUse || surface->m_vramCopy != nullptr ||
            !vramFreed || surface->m_mainBuffer == nullptr || bytes == 0 ||
            heap.Contains(reinterpret_cast<uintptr_t>(surface->m_mainBuffer)) ||
            heap.FreeBytes() < bytes) {
            continue;
        }
        if (!AllocateVramCopy(surface)) {
            // Cheaper surfaces later in the list give way to this one.
            Evict(Residency::kInUse, node->next);
            if (!AllocateVramCopy(surface)) allocationFailed = true;
        }
        if (surface->m_vramCopy != nullptr) {
            qorHuxCopyToVram(surface, surface->m_vramCopy, surface->m_mainBuffer, bytes);
        }
        // Checked after each attempt, so one copy can overrun the budget.
        if (SurfacePlatform::Microseconds() - started > kResidencyBudgetMicroseconds) stop = true;
    }

    const bool markerWasLinked = node == &marker;
    // Read before Unlink, which clears the marker's links.
    PixelBufferLink* rest = markerWasLinked ? marker.next : &surfaces;
    Unlink(&marker);
    // After a failed allocation later passes do not try again until some VRAM is freed. This is
    // set before the loop below, whose frees may raise the flag again.
    vramFreed = allocationFailed ? false : freedAtStart;

    // Surfaces used last frame but not in this one go idle and give their VRAM back.
    for (; rest != &surfaces; rest = rest->next) {
        Surface* surface = AsSurface(rest);
        if (surface->m_residency == Residency::kIdle) break;
        if (surface->m_residency == Residency::kInUse) {
            surface->m_residency = Residency::kIdle;
            FreeVramCopy(surface);
        }
    }
}

extern "C" void qorHuxCopyToVram(Surface*, void* destination, const void* source, uint32_t length) {
    const SurfaceModule& module = SurfaceModule::Get();
    // Combining the three values with OR tests them together: a length of 24 leaves remainder 8
    // and forces the memcpy path.
    const bool aligned = (reinterpret_cast<uintptr_t>(destination) | reinterpret_cast<uintptr_t>(source) |
                          length) % 16 == 0;
    if (module.dmaOption != 0 && aligned) {
        // DMA bypasses the cache, so the source must reach memory first, and stale cached lines of
        // the destination must be dropped so that they cannot hide or overwrite the copied bytes.
        SurfacePlatform::WriteBack(source, length);
        SurfacePlatform::Invalidate(destination, length);
        SurfacePlatform::DmaCopy(destination, source, length);
    } else {
        std::memcpy(destination, source, length);
        SurfacePlatform::WriteBack(destination, length);
    }
    SurfacePlatform::NotifyCopy(length);
}

extern "C" void qorHuxSetVramRegion(uintptr_t base, uint32_t size) {
    GlobalVramHeap().SetRegion(base, size);
    SurfaceModule::Get().vramFreed = true;
}

HUX_C_EXPORT uintptr_t qorHuxAllocVram(uint32_t alignment, uint32_t size) {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.surfaceListLock);
    // Surface copies make room for the caller's block; later residency passes can restore them.
    module.Evict(Residency::kInUse, nullptr);
    return GlobalVramHeap().Allocate(alignment, size);
}

HUX_C_EXPORT void qorHuxFreeVram(uintptr_t address, uint32_t size) {
    if (address != 0) GlobalVramHeap().Free(address, size);
}

HUX_C_EXPORT int qorHuxSetSurfaceOption(int32_t option, int32_t value) {
    // Other options are ignored, and the value is cut to 8 bits, so 256 switches DMA off.
    if (option == 0) SurfaceModule::Get().dmaOption = static_cast<uint8_t>(value);
    return 0;
}

// Takes no lock itself; the caller must hold surfaceListLock.
extern "C" void qorHuxEvictVram(int32_t level, PixelBufferLink* start) {
    SurfaceModule::Get().Evict(level, start);
}

// The surfaces outlive the pool but are left without storage, so GetBuffer returns null and their
// destructors return nothing to the pool. The pool must not be null, since surfaces on a caller's
// buffer would match it.
void qorHuxDetachPoolSurfaces(MemoryPool* pool) {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.surfaceListLock);
    for (PixelBufferLink* node = module.surfaces.next; node != &module.surfaces; node = node->next) {
        if (node == &module.marker) continue;
        Surface* surface = AsSurface(node);
        if (surface->m_pool != pool) continue;
        module.FreeVramCopy(surface);
        surface->m_pool = nullptr;
        surface->m_mainBuffer = nullptr;
    }
}

void qorHuxDetachPoolPalettes(MemoryPool* pool) {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.paletteListLock);
    for (PixelBufferLink* node = module.palettes.next; node != &module.palettes; node = node->next) {
        // This list holds no marker, so each node has a palette as its owner.
        Palette* palette = static_cast<Palette*>(node->owner);
        if (palette->m_pool != pool) continue;
        palette->m_pool = nullptr;
        palette->m_storage = nullptr;
    }
}
