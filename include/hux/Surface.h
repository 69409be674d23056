// Surfaces and palettes: the framework's pixel buffers (textures, render targets, depth
// buffers, the screen) and the colour tables of indexed surfaces, with their VRAM residency.
//
// Ownership: a surface or palette is born with reference count 0 and belongs to the
// SurfaceRef/PaletteRef that take it; the last release destroys it. Storage is the caller's
// buffer (never freed here), a MemoryPool block, or a VRAM copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/Heap.h"
#include "hux/RefPtr.h"

class MemoryPool;
class Surface;
class Palette;
class PixelBuffer;
struct SurfaceShape;

using SurfaceRef = RefPtr<Surface>;
using PaletteRef = RefPtr<Palette>;

// Result codes of the surface and palette operations.
namespace SurfaceResult {
constexpr int kOk = 0;
constexpr int kNoStorage = 100;
constexpr int kWrongKind = 101;
constexpr int kBadArgument = 102;
constexpr int kUnsupported = 103;
}  // namespace SurfaceResult

// Residency of a surface's pixels.
namespace Residency {
constexpr int32_t kVramOnly = 0;  // storage is VRAM; never evicted
constexpr int32_t kInUse = 1;     // bound in this or the previous frame: keep the VRAM copy
constexpr int32_t kIdle = 2;      // main-memory buffer, no VRAM copy wanted
}  // namespace Residency

// A node of the surface list or the palette list; owner is null for the sentinel and the
// frame marker.
struct PixelBufferLink {
    PixelBufferLink* prev = nullptr;
    PixelBufferLink* next = nullptr;
    PixelBuffer* owner = nullptr;
};

class PixelBufferBase {
public:
    virtual ~PixelBufferBase() = default;
};

class PixelBuffer : public PixelBufferBase {
public:
    int32_t m_refCount = 0;  // first in the object after the class table: RefPtr counts here
    int32_t Format() const { return m_format; }
    int32_t Shift() const { return m_shift; }

protected:
    PixelBuffer(int32_t format);
    int32_t m_format;
    int32_t m_shift;  // log2 bits per pixel
    PixelBufferLink m_link;

    friend struct SurfaceModule;
};

class Palette : public PixelBuffer {
public:
    // Over the caller's entries (not copied, never freed).
    HUX_EXPORT Palette(int32_t format, void* entries, int16_t count);
    // Storage from the pool, or none without one.
    HUX_EXPORT Palette(MemoryPool* pool, int32_t format, int16_t count);
    ~Palette() override;

    // On the second heap; null when it cannot serve. Delete is inline, so that a new-expression
    // outside the framework reaches only exported names.
    HUX_EXPORT static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept { qorHuxHeap2Free(block); }

    HUX_EXPORT int Load(const void* entries);
    int Apply();

    int16_t Count() const { return m_count; }
    int16_t StorageSize() const { return m_storageSize; }
    void* Storage() const { return m_storage; }
    MemoryPool* Pool() const { return m_pool; }

private:
    void Insert();

    int16_t m_count;
    int16_t m_storageSize;  // the entries' bytes rounded up to 32
    MemoryPool* m_pool = nullptr;
    void* m_storage = nullptr;

    friend struct SurfaceModule;
    friend void qorHuxDetachPoolPalettes(MemoryPool* pool);
};

class Surface : public PixelBuffer {
public:
    HUX_EXPORT Surface(int16_t width, int16_t height, int32_t format, int32_t layout,
                       bool renderable, int16_t bufferCount, void* buffer, uint32_t pitch);
    HUX_EXPORT Surface(MemoryPool* pool, int16_t width, int16_t height, int32_t format,
                       int32_t layout, bool renderable, int16_t bufferCount);
    ~Surface() override;

    // On the second heap; null when it cannot serve. Delete is inline, so that a new-expression
    // outside the framework reaches only exported names.
    HUX_EXPORT static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept { qorHuxHeap2Free(block); }

    // A plain surface cannot be the display: 103.
    virtual int Activate();
    // Advances the display and draw buffers.
    virtual int Flip();
    // Frame protocol of the current display surface; 101 when not renderable.
    virtual int BeginFrame();
    virtual int EndFrame();

    HUX_EXPORT uint32_t PixelsToBytes(uint32_t pixels) const;
    // The engine's pixel-format number of a format: 0 to 7 are their own, anything else -1.
    static int32_t GetGuFormat(int32_t format);
    HUX_EXPORT int BindTexture(float uOffset, float vOffset, float uScale, float vScale);
    HUX_EXPORT int BindRenderTarget();
    int BindDepthBuffer();
    int SetDepthSurface(const SurfaceRef& depth);
    HUX_EXPORT int SetPalette(const PaletteRef& palette);
    void ResetDepthSurface();
    void ResetPalette();

    enum BufferWhich { kDisplay = 0, kDraw = 1 };
    int SetBufferIndex(int which, int index);
    HUX_EXPORT int GetBufferIndex(int which) const;

    // Buffer n, or null for an index outside the surface or a surface without storage.
    void* GetBuffer(int n) const;
    HUX_EXPORT void* Lock(int n);
    HUX_EXPORT void Unlock();
    HUX_EXPORT int SetPixels(int n, const void* source, int32_t sourceLayout, uint32_t sourcePitch);
    HUX_EXPORT int CopyFrom(int n, const SurfaceRef& source, int m);
    void AdvanceBuffers();

    int16_t Width() const { return m_width; }
    int16_t Height() const { return m_height; }
    int32_t Layout() const { return m_layout; }
    bool Renderable() const { return m_renderable; }
    int32_t GetResidency() const { return m_residency; }
    bool Dirty() const { return m_dirty; }
    bool Locked() const { return m_locked; }
    int16_t Pow2Width() const { return m_pow2Width; }
    int16_t Pow2Height() const { return m_pow2Height; }
    float UScale() const { return m_uScale; }
    float VScale() const { return m_vScale; }
    uint32_t BytesPerBuffer() const { return m_bytesPerBuffer; }
    uint32_t Pitch() const { return m_pitch; }
    int16_t BufferCount() const { return m_bufferCount; }
    void* MainBuffer() const { return m_mainBuffer; }
    void* VramCopy() const { return m_vramCopy; }
    uint32_t Cost() const { return m_cost; }
    uint16_t VramAlignShift() const { return m_vramAlign; }
    MemoryPool* Pool() const { return m_pool; }
    const SurfaceRef& DepthSurface() const { return m_depth; }
    const PaletteRef& GetPalette() const { return m_palette; }
    uint32_t PitchInPixels() const;
    uint32_t AllBuffersBytes() const { return m_bytesPerBuffer * static_cast<uint32_t>(m_bufferCount); }

protected:
    int16_t m_width;
    int16_t m_height;
    int32_t m_layout;
    bool m_renderable;
    int32_t m_residency;
    bool m_dirty = false;
    int16_t m_pow2Width = 1;
    int16_t m_pow2Height = 1;
    float m_uScale = 0.0f;
    float m_vScale = 0.0f;
    uint32_t m_bytesPerBuffer = 0;
    uint32_t m_pitch = 0;
    int16_t m_bufferCount;
    int16_t m_displayIndex = 0;
    int16_t m_drawIndex = 0;
    bool m_locked = false;
    void* m_mainBuffer = nullptr;
    uint16_t m_mainAlign = 6;
    void* m_vramCopy = nullptr;
    uint16_t m_vramAlign = 6;
    uint32_t m_cost = 0;
    SurfaceRef m_depth;
    PaletteRef m_palette;
    MemoryPool* m_pool = nullptr;

private:
    // Takes the pitch, sizes, scales, cost and alignment the shape's layout gives.
    void ApplyLayout(const SurfaceShape& shape);
    void FinishConstruction(bool allocateVram);
    uint32_t RowBytes() const;
    void MoveForward();

    friend struct SurfaceModule;
    friend void qorHuxDetachPoolSurfaces(MemoryPool* pool);
};

// Exported interface.
// VRAM addresses (the device window keeps VRAM at its console address).
HUX_C_EXPORT uintptr_t qorHuxAllocVram(uint32_t alignment, uint32_t size);
HUX_C_EXPORT void qorHuxFreeVram(uintptr_t address, uint32_t size);
HUX_C_EXPORT uint32_t qorHuxCalcSurfaceSize(int32_t width, int32_t height, int32_t format,
                                            int32_t layout);
HUX_C_EXPORT int qorHuxSetSurfaceOption(int32_t option, int32_t value);

// Framework-internal.
extern "C" {
void qorHuxSetVramRegion(uintptr_t base, uint32_t size);
void qorHuxEvictVram(int32_t level, PixelBufferLink* start);
int32_t qorHuxPixelFormatShift(int32_t format);
void qorHuxCopyToVram(Surface* surface, void* destination, const void* source, uint32_t length);
}
void qorHuxDetachPoolSurfaces(MemoryPool* pool);
void qorHuxDetachPoolPalettes(MemoryPool* pool);
