/*
 * Keeps one or more equally sized pixel buffers in main memory, in VRAM or in both, and binds them
 * to the graphics engine as texture, render target or depth buffer. Pixels written through Lock
 * and Unlock or SetPixels go to main memory if the surface has any, and are then repeated into the
 * VRAM copy, which BindTexture prefers and the render and depth bindings require. Construction
 * fixes the layout and links the surface into the list in SurfaceModule. While the current display
 * surface is between BeginFrame and EndFrame, BindTexture moves surfaces ahead of the frame
 * marker, and EndFrame hands out VRAM by that order.
 */
#include "hux/Surface.h"

#include <cstring>

#include "graphics/SemaGuard.h"
#include "graphics/SurfaceLayout.h"
#include "graphics/SurfaceModule.h"
#include "graphics/SurfacePlatform.h"
#include "graphics/Swizzle.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"

using namespace SurfaceResult;

namespace {

constexpr uint32_t kMainAlignment = 1u << kMainAlignmentShift;

SurfaceShape Shape(int16_t width, int16_t height, int32_t format, int32_t layout,
                   bool renderable, int16_t bufferCount, uint32_t pitch, EdgePadding padding,
                   bool callerBuffer) {
    return SurfaceShape{width, height, format, layout, renderable, bufferCount, pitch, padding,
                        callerBuffer};
}

}  // namespace

// With a caller's buffer the surface starts idle and m_pool is not set, so the destructor does not
// free that buffer. With a null buffer the surface is VRAM-only and its storage is allocated
// during construction.
Surface::Surface(int16_t width, int16_t height, int32_t format, int32_t layout, bool renderable,
                 int16_t bufferCount, void* buffer, uint32_t pitch)
    : PixelBuffer(format), m_width(width), m_height(height), m_layout(layout),
      m_renderable(renderable), m_residency(buffer ? Residency::kIdle : Residency::kVramOnly),
      m_bufferCount(bufferCount), m_mainBuffer(buffer) {
    ApplyLayout(Shape(width, height, format, layout, renderable, bufferCount, pitch,
                      EdgePadding::kNone, buffer != nullptr));
    FinishConstruction(buffer == nullptr);
}

Surface::Surface(MemoryPool* pool, int16_t width, int16_t height, int32_t format, int32_t layout,
                 bool renderable, int16_t bufferCount)
    : PixelBuffer(format), m_width(width), m_height(height), m_layout(layout),
      m_renderable(renderable), m_residency(Residency::kIdle), m_bufferCount(bufferCount) {
    // The extra column and row take part in the size: a swizzled, non-renderable 100 by 60 surface
    // of 16-bit pixels is laid out as 101 columns and 64 rows, with a pitch of 208 and 13,312
    // bytes per buffer.
    ApplyLayout(Shape(width, height, format, layout, renderable, bufferCount, 0,
                      EdgePadding::kReplicate, false));
    if (pool != nullptr && AllBuffersBytes() != 0) {
        m_mainBuffer = pool->Allocate(kMainAlignment, AllBuffersBytes());
        // Set only when the allocation succeeded, because the destructor takes a non-null m_pool
        // to mean that the main buffer must go back to it.
        if (m_mainBuffer != nullptr) m_pool = pool;
    }
    FinishConstruction(false);
}

// The result of ComputeSurfaceLayout can be ignored because a refused shape comes back with pitch
// and bytes per buffer 0. As an example, a linear, renderable 480 by 272 surface of 32-bit pixels
// gets a pitch of 2,048, 557,056 bytes per buffer, a 512 by 512 texture size and a uScale of
// 0.9375.
void Surface::ApplyLayout(const SurfaceShape& shape) {
    SurfaceLayout layoutOut;
    ComputeSurfaceLayout(shape, &layoutOut);
    m_pitch = layoutOut.pitch;
    m_bytesPerBuffer = layoutOut.bytesPerBuffer;
    m_pow2Width = layoutOut.pow2Width;
    m_pow2Height = layoutOut.pow2Height;
    m_uScale = layoutOut.uScale;
    m_vScale = layoutOut.vScale;
    m_cost = layoutOut.cost;
    m_vramAlign = layoutOut.vramAlignShift;
}

void Surface::FinishConstruction(bool allocateVram) {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.surfaceListLock);
    if (allocateVram && AllBuffersBytes() != 0) {
        // Copies that can be made again from main memory give way first, since a VRAM-only surface
        // has nowhere else to live.
        module.Evict(Residency::kInUse, nullptr);
        module.AllocateVramCopy(this);
    }
    // Linking before the sentinel appends the surface at the tail, behind those that have been
    // bound. It is linked even if it got no storage.
    SurfaceModule::LinkBefore(&module.surfaces, &m_link);
}

Surface::~Surface() {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.surfaceListLock);
    // Runs while the surface's size fields are still intact, because the heap is given the block's
    // size along with its address.
    module.FreeVramCopy(this);
    if (m_pool != nullptr) m_pool->Free(m_mainBuffer);
    SurfaceModule::Unlink(&m_link);
    if (module.currentTexture == this) module.currentTexture = nullptr;
    if (module.currentRenderTarget == this) module.currentRenderTarget = nullptr;
    // A display surface that dies mid-frame takes its frame marker with it.
    if (module.currentDisplay == this) {
        module.currentDisplay = nullptr;
        SurfaceModule::Unlink(&module.marker);
    }
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers must test the pointer.
void* Surface::operator new(size_t size) noexcept { return qorHuxHeap2Malloc(size); }

// Maps numbers outside 0 to 7 to -1, which includes the depth format 100.
int32_t Surface::GetGuFormat(int32_t format) {
    return format >= 0 && format <= SurfaceFormat::kLastGuFormat ? format : -1;
}

int Surface::Activate() { return kUnsupported; }

int Surface::Flip() {
    AdvanceBuffers();
    return kOk;
}

int Surface::BeginFrame() {
    if (!m_renderable) return kWrongKind;
    SurfaceModule& module = SurfaceModule::Get();
    // Other renderable surfaces may call this too, but only the current display surface opens a
    // frame.
    if (module.currentDisplay != this) return kOk;
    GraphicsLock::Guard guard(module.surfaceListLock);
    // The marker goes to the front of the list, so at first no surface counts as bound this frame.
    // A repeated BeginFrame must leave it where it is, as linking a linked node would break the
    // list.
    if (!module.MarkerLinked()) SurfaceModule::LinkBefore(module.surfaces.next, &module.marker);
    return kOk;
}

int Surface::EndFrame() {
    if (!m_renderable) return kWrongKind;
    SurfaceModule& module = SurfaceModule::Get();
    if (module.currentDisplay != this) return kOk;
    GraphicsLock::Guard guard(module.surfaceListLock);
    module.ResidencyPass();
    return kOk;
}

uint32_t Surface::PixelsToBytes(uint32_t pixels) const { return ::PixelsToBytes(pixels, m_shift); }

uint32_t Surface::RowBytes() const {
    return ::PixelsToBytes(m_width > 0 ? static_cast<uint32_t>(m_width) : 0, m_shift);
}

// For 16-bit pixels (shift 4) a pitch of 1,024 bytes gives 8,192 >> 4 = 512 pixels.
uint32_t Surface::PitchInPixels() const { return (m_pitch * 8) >> m_shift; }

void* Surface::GetBuffer(int n) const {
    if (n < 0 || n >= m_bufferCount) return nullptr;
    // Main memory comes first because it is the master that the VRAM copy is refreshed from.
    uint8_t* base = static_cast<uint8_t*>(m_mainBuffer ? m_mainBuffer : m_vramCopy);
    return base ? base + size_t{m_bytesPerBuffer} * n : nullptr;
}

// One lock covers the whole surface, whichever buffer is asked for. A second Lock returns null at
// once instead of waiting, and a failed GetBuffer leaves the surface unlocked.
void* Surface::Lock(int n) {
    GraphicsLock::Guard guard(SurfaceModule::Get().lockStateLock);
    if (m_locked) return nullptr;
    void* buffer = GetBuffer(n);
    if (buffer != nullptr) m_locked = true;
    return buffer;
}

void Surface::Unlock() {
    GraphicsLock::Guard guard(SurfaceModule::Get().lockStateLock);
    if (!m_locked) return;
    m_dirty = true;
    m_locked = false;
    // Lock does not record which buffer it handed out, so all of them are written back and copied.
    if (void* first = GetBuffer(0)) SurfacePlatform::WriteBack(first, AllBuffersBytes());
    if (m_mainBuffer != nullptr && m_vramCopy != nullptr) {
        qorHuxCopyToVram(this, m_vramCopy, m_mainBuffer, AllBuffersBytes());
    }
}

// Replaces the whole of buffer n, converting between linear and swizzled as needed. A sourcePitch
// of 0 means rows packed without gaps. An unsupported pair of layouts returns before the buffer is
// touched.
int Surface::SetPixels(int n, const void* source, int32_t sourceLayout, uint32_t sourcePitch) {
    if (n < 0 || n >= m_bufferCount || source == nullptr) return kBadArgument;
    uint8_t* buffer = static_cast<uint8_t*>(GetBuffer(n));
    if (buffer == nullptr) return kNoStorage;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    const uint32_t rowBytes = RowBytes();
    const uint32_t rows = m_height > 0 ? static_cast<uint32_t>(m_height) : 0;
    if (sourcePitch == 0) sourcePitch = rowBytes;
    const bool linear = m_layout == SurfaceLayoutKind::kLinear;
    const bool swizzled = m_layout == SurfaceLayoutKind::kSwizzled;
    const bool fromLinear = sourceLayout == SurfaceLayoutKind::kLinear;
    const bool fromSwizzled = sourceLayout == SurfaceLayoutKind::kSwizzled;

    if (rows != 0) {
        if (linear && fromLinear) {
            if (sourcePitch == m_pitch) {
                // One copy, but no further than the source's last row reaches.
                std::memcpy(buffer, from, size_t{m_pitch} * (rows - 1) + rowBytes);
            } else {
                for (uint32_t y = 0; y < rows; ++y) {
                    std::memcpy(buffer + size_t{y} * m_pitch, from + size_t{y} * sourcePitch, rowBytes);
                }
            }
        } else if (swizzled && fromLinear) {
            Swizzle::LinearToSwizzled(buffer, m_pitch, from, sourcePitch, rowBytes, rows);
        } else if (swizzled && fromSwizzled) {
            Swizzle::SwizzledToSwizzled(buffer, m_pitch, from, sourcePitch, rows);
        } else if (linear && fromSwizzled) {
            Swizzle::SwizzledToLinear(buffer, m_pitch, from, sourcePitch, rowBytes, rows);
        } else {
            return kUnsupported;
        }
    }
    // Only pool surfaces are laid out with room for the replicated edge; in other buffers these
    // writes could land past the end.
    if (m_pool != nullptr) {
        Swizzle::ReplicateEdges(buffer, m_pitch, swizzled, m_shift, m_width > 0 ? m_width : 0, rows);
    }
    // The engine reads memory and not the CPU's cache, so the new pixels must leave the cache even
    // when the buffer is itself in VRAM.
    SurfacePlatform::WriteBack(buffer, m_bytesPerBuffer);
    if (m_mainBuffer != nullptr && m_vramCopy != nullptr) {
        qorHuxCopyToVram(this, static_cast<uint8_t*>(m_vramCopy) + size_t{m_bytesPerBuffer} * n, buffer,
                         m_bytesPerBuffer);
    }
    m_dirty = true;
    return kOk;
}

// Format and size must match, but the layouts may differ, since SetPixels is told the source's
// layout and pitch. It also checks n.
int Surface::CopyFrom(int n, const SurfaceRef& source, int m) {
    Surface* from = source.Get();
    if (m < 0 || from == nullptr || m >= from->m_bufferCount) return kBadArgument;
    if (from->m_format != m_format || from->m_width != m_width || from->m_height != m_height) {
        return kUnsupported;
    }
    const void* pixels = from->GetBuffer(m);
    if (pixels == nullptr) return kNoStorage;
    return SetPixels(n, pixels, from->m_layout, from->m_pitch);
}

// Both indexes step together, so their distance stays the same: with two buffers, display 0 and
// draw 1 become display 1 and draw 0.
void Surface::AdvanceBuffers() {
    if (m_bufferCount <= 0) return;
    m_displayIndex = static_cast<int16_t>((m_displayIndex + 1) % m_bufferCount);
    m_drawIndex = static_cast<int16_t>((m_drawIndex + 1) % m_bufferCount);
}

int Surface::SetBufferIndex(int which, int index) {
    if (index < 0 || index >= m_bufferCount) return kBadArgument;
    SurfaceModule& module = SurfaceModule::Get();
    if (which == kDisplay) {
        m_displayIndex = static_cast<int16_t>(index);
        // A bound texture reads the display buffer, so the engine needs the new address. The
        // rebind uses offset 0 and scale 1 in place of the values last passed to BindTexture.
        if (module.currentTexture == this) BindTexture(0.0f, 0.0f, 1.0f, 1.0f);
    } else if (which == kDraw) {
        m_drawIndex = static_cast<int16_t>(index);
        if (module.currentRenderTarget == this) BindRenderTarget();
    }
    return kOk;
}

int Surface::GetBufferIndex(int which) const { return which == kDraw ? m_drawIndex : m_displayIndex; }

int Surface::BindTexture(float uOffset, float vOffset, float uScale, float vScale) {
    if (m_mainBuffer == nullptr && m_vramCopy == nullptr) return kBadArgument;
    uint8_t* storage = static_cast<uint8_t*>(m_vramCopy ? m_vramCopy : m_mainBuffer);
    // Pixel writes only set the flag, so an unchanged texture is bound again without another cache
    // write-back.
    if (m_dirty) {
        SurfacePlatform::WriteBack(storage, AllBuffersBytes());
        m_dirty = false;
    }
    const uint8_t* address = storage + size_t{m_bytesPerBuffer} * m_displayIndex;
    qorGuTexMode(m_format, 0, 0, m_layout == SurfaceLayoutKind::kSwizzled ? 1 : 0);
    if (GetGuFormat(m_format) < 0) return kWrongKind;
    if (m_format >= SurfaceFormat::kFirstIndexed) {
        if (m_palette.Get() == nullptr) return kBadArgument;
        m_palette->Apply();  // a palette without storage still lets the texture bind
    }
    // Callers count 0 to 1 over the surface, the engine over the power-of-two texture. A width of
    // 480 in a 512 texture has m_uScale 0.9375, so a caller's 1.0 ends at the surface's edge.
    qorGuTexOffset(m_uScale * uOffset, m_vScale * vOffset);
    qorGuTexScale(m_uScale * uScale, m_vScale * vScale);
    qorGuTexImage(0, m_pow2Width, m_pow2Height, static_cast<int>(PitchInPixels()), address);
    SurfaceModule::Get().currentTexture = this;
    MoveForward();
    return kOk;
}

// Surfaces bound this frame stand before the frame marker in order of falling cost.
void Surface::MoveForward() {
    SurfaceModule& module = SurfaceModule::Get();
    GraphicsLock::Guard guard(module.surfaceListLock);
    PixelBufferLink* node = module.surfaces.next;
    for (; node != &module.surfaces; node = node->next) {
        // With costs 800, 400, marker, 600, binding the last surface stops at 400 and gives 800,
        // 600, 400, marker. Stopping at the marker keeps even the cheapest bound surface ahead of
        // it.
        if (node == &module.marker || static_cast<Surface*>(node->owner)->m_cost <= m_cost) break;
    }
    // The walk would have stopped at this surface's own link at the latest, so reaching the
    // sentinel means it is not in the list. If it stopped at its own link, the surface is already
    // in place, and relinking it before itself would corrupt the list.
    if (node == &module.surfaces || node == &m_link) return;
    SurfaceModule::Unlink(&m_link);
    SurfaceModule::LinkBefore(node, &m_link);
}

int Surface::BindRenderTarget() {
    if (!m_renderable) return kUnsupported;
    if (m_vramCopy == nullptr) return kNoStorage;
    if (m_format >= SurfaceFormat::kFirstIndexed) return kWrongKind;
    // A surface with main memory is drawn into the first buffer of its VRAM copy; only a VRAM-only
    // surface switches with the draw index.
    const int index = m_mainBuffer != nullptr ? 0 : m_drawIndex;
    qorGuDrawBuffer(m_format,
                    SurfacePlatform::VramOffset(static_cast<uint8_t*>(m_vramCopy) + size_t{m_bytesPerBuffer} * index),
                    static_cast<int>(PitchInPixels()));
    SurfaceModule::Get().currentRenderTarget = this;
    // The depth buffer follows its colour surface, and its result is returned after the render
    // target has been recorded.
    if (m_depth.Get() != nullptr) return m_depth->BindDepthBuffer();
    return kOk;
}

int Surface::BindDepthBuffer() {
    if (m_vramCopy == nullptr) return kNoStorage;
    if (m_format != SurfaceFormat::kDepth) return kWrongKind;
    const int index = m_mainBuffer != nullptr ? 0 : m_drawIndex;
    qorGuDepthBuffer(
        SurfacePlatform::VramOffset(static_cast<uint8_t*>(m_vramCopy) + size_t{m_bytesPerBuffer} * index),
        static_cast<int>(PitchInPixels()));
    return kOk;
}

int Surface::SetDepthSurface(const SurfaceRef& depth) {
    if (depth.Get() != nullptr && !depth->m_renderable) return kWrongKind;
    // If this surface is being drawn to, the new depth buffer is bound now; should that fail, the
    // previous one stays attached.
    if (depth.Get() != nullptr && SurfaceModule::Get().currentRenderTarget == this) {
        const int result = depth->BindDepthBuffer();
        if (result != kOk) return result;
    }
    m_depth = depth;
    return kOk;
}

int Surface::SetPalette(const PaletteRef& palette) {
    if (palette.Get() == nullptr) return kBadArgument;
    m_palette = palette;
    return kOk;
}

// Sends nothing to the engine; the next BindRenderTarget simply binds no depth buffer.
void Surface::ResetDepthSurface() { m_depth = nullptr; }
void Surface::ResetPalette() { m_palette = nullptr; }
