// The state that all surfaces and palettes share: the surface list with its frame marker,
// the palette list, their locks, the current texture, render target and display surface, the
// VRAM-freed flag and the DMA option.
#pragma once
#include <cstdint>

#include "hux/Surface.h"

struct SurfaceModule {
    PixelBufferLink surfaces;  // sentinel; the cost order lives in its front part
    PixelBufferLink marker;    // in the list only between BeginFrame and EndFrame
    PixelBufferLink palettes;  // sentinel
    int surfaceListLock;
    int lockStateLock;
    int paletteListLock;
    Surface* currentTexture = nullptr;
    Surface* currentRenderTarget = nullptr;
    Surface* currentDisplay = nullptr;
    bool vramFreed = false;
    uint8_t dmaOption = 0;

    static SurfaceModule& Get();

    static void LinkBefore(PixelBufferLink* position, PixelBufferLink* node);
    static void Unlink(PixelBufferLink* node);
    static PixelBufferLink* LinkOf(PixelBuffer* buffer) { return &buffer->m_link; }
    bool MarkerLinked() const { return marker.next != nullptr; }

    // Each runs with the surface-list lock held.
    void FreeVramCopy(Surface* surface);
    bool AllocateVramCopy(Surface* surface);
    void Evict(int32_t level, PixelBufferLink* start);
    void ResidencyPass();

private:
    SurfaceModule();
};
