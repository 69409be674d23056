/*
 * Holds a colour table either in the caller's memory or in a block from a memory pool, and loads
 * it into the graphics engine. Load fills the storage and Apply selects it for drawing; both
 * refuse to run without storage. Every palette is linked into the module's list for its whole
 * life, under the list's lock.
 */
#include <cstring>

#include "graphics/SemaGuard.h"
#include "graphics/SurfaceLayout.h"
#include "graphics/SurfaceModule.h"
#include "graphics/SurfacePlatform.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/Surface.h"

using namespace SurfaceResult;

namespace {

constexpr uint32_t kClutBlockBytes = 32;
constexpr uint32_t kPoolAlignment = 16;
// The storage size is a 16-bit field: larger tables get no storage.
constexpr uint32_t kMaxStorageBytes = 0x8000 - kClutBlockBytes;

uint32_t EntryBytes(int32_t shift, int16_t count) {
    return count > 0 ? PixelsToBytes(static_cast<uint32_t>(count), shift) : 0;
}

int16_t StorageBytes(int32_t shift, int16_t count) {
    // Rounds up to whole blocks: 20 bytes become 32, and 64 stay 64. A size of 0 marks a palette
    // without storage.
    const uint32_t bytes = (EntryBytes(shift, count) + kClutBlockBytes - 1) / kClutBlockBytes * kClutBlockBytes;
    return static_cast<int16_t>(bytes <= kMaxStorageBytes ? bytes : 0);
}

}  // namespace

Palette::Palette(int32_t format, void* entries, int16_t count)
    : PixelBuffer(format), m_count(count), m_storageSize(StorageBytes(m_shift, count)) {
    // Only the pointer is kept, so the caller's entries must outlive their use here.
    if (m_storageSize != 0) m_storage = entries;
    Insert();
}

Palette::Palette(MemoryPool* pool, int32_t format, int16_t count)
    : PixelBuffer(format), m_count(count), m_storageSize(StorageBytes(m_shift, count)) {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.paletteListLock);
    if (pool != nullptr && m_storageSize != 0) {
        m_storage = pool->Allocate(kPoolAlignment, static_cast<uint32_t>(m_storageSize));
        // m_pool is set only with a block in hand; a failed allocation still leaves a linked
        // palette, which Load and Apply refuse.
        if (m_storage != nullptr) m_pool = pool;
    }
    SurfaceModule::LinkBefore(module.palettes.next, &m_link);
}

void Palette::Insert() {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.paletteListLock);
    SurfaceModule::LinkBefore(module.palettes.next, &m_link);
}

Palette::~Palette() {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.paletteListLock);
    if (m_pool != nullptr) m_pool->Free(m_storage);
    SurfaceModule::Unlink(&m_link);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* Palette::operator new(size_t size) noexcept { return qorHuxHeap2Malloc(size); }

int Palette::Load(const void* entries) {
    if (m_storage == nullptr) return kNoStorage;
    if (entries == nullptr) return kBadArgument;
    std::memcpy(m_storage, entries, EntryBytes(m_shift, m_count));
    // The engine reads memory, not the processor's cache, so the copied entries must be written
    // back before they are loaded.
    SurfacePlatform::WriteBack(m_storage, static_cast<uint32_t>(m_storageSize));
    return kOk;
}

int Palette::Apply() {
    if (m_storage == nullptr) return kNoStorage;
    if (m_format >= SurfaceFormat::kFirstIndexed) return kWrongKind;
    qorGuClutMode(m_format, 0, 0xFF, 0);
    // The size is a multiple of 32, so the division is exact: 64 bytes load as 2 blocks.
    qorGuClutLoad(m_storageSize / static_cast<int>(kClutBlockBytes), m_storage);
    return kOk;
}
