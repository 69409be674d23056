// Surfaces, palettes and memory pools, made with the classes' exported operator new and
// constructors and held by the inline reference pointers.
#include "PluginCheck.h"
#include "hux/Heap.h"
#include "hux/Libc.h"
#include "hux/MemoryPool.h"
#include "hux/Surface.h"

// Builds a memory pool over an aligned block and makes surfaces and a palette from it, checking
// pixel upload, locking, copying and palette rules. Ownership is nested: the references go first,
// at the end of the inner scope, then the pool, then the block beneath it.
PLUGIN_FAMILY(Surfaces) {
    const uint32_t areaSize = 256 * 1024;
    void* area = qorHuxMemalign(64, areaSize);
    auto* pool = new MemoryPool(area, areaSize, "plugin");
    void* block = pool->Allocate(64, 100);
    EXPECT_TRUE(block != nullptr && reinterpret_cast<uintptr_t>(block) % 64 == 0);
    pool->Free(block);

    EXPECT_TRUE(qorHuxCalcSurfaceSize(16, 16, 3, 1) >= 16 * 16 * 4);
    {
        SurfaceRef picture(new Surface(pool, 16, 16, 3, 1, false, 2));
        EXPECT_TRUE(picture && picture->PixelsToBytes(16) == 64 && picture->GetBufferIndex(Surface::kDisplay) == 0);
        uint32_t pixels[16 * 16];
        for (uint32_t i = 0; i < 256; ++i) pixels[i] = 0xFF000000u | i;
        EXPECT_TRUE(picture->SetPixels(1, pixels, 1, 64) == SurfaceResult::kOk);
        auto* locked = static_cast<uint32_t*>(picture->Lock(1));
        // A row is 64 bytes, 16 pixels of 4 bytes, so index 17 is the second pixel of the second
        // row; it matches only if the rows were stored without a gap.
        EXPECT_TRUE(locked != nullptr && locked[17] == (0xFF000000u | 17));
        picture->Unlock();

        SurfaceRef copy(new Surface(pool, 16, 16, 3, 1, false, 1));
        EXPECT_TRUE(copy->CopyFrom(0, picture, 1) == SurfaceResult::kOk);
        EXPECT_TRUE(qorHuxMemcmp(copy->Lock(0), pixels, sizeof pixels) == 0);
        copy->Unlock();
        SurfaceRef other(new Surface(pool, 8, 8, 3, 1, false, 1));
        // An 8 by 8 surface cannot take a 16 by 16 picture; the copy is refused, not scaled or
        // cut.
        EXPECT_TRUE(other->CopyFrom(0, picture, 0) == SurfaceResult::kUnsupported);

        uint32_t entries[16];
        // A grey ramp: entry 1 is 0xFF111111 and entry 15 is 0xFFFFFFFF.
        for (uint32_t i = 0; i < 16; ++i) entries[i] = 0xFF000000u | i * 0x111111u;
        PaletteRef palette(new Palette(pool, 3, 16));
        EXPECT_TRUE(palette->Load(entries) == SurfaceResult::kOk);
        SurfaceRef indexed(new Surface(pool, 32, 8, 4, 1, false, 1));
        EXPECT_TRUE(indexed->SetPalette(palette) == SurfaceResult::kOk);
        EXPECT_TRUE(picture->SetPalette(PaletteRef()) == SurfaceResult::kBadArgument);

        // A surface over the module's own buffer.
        SurfaceRef over(new Surface(16, 4, 3, 1, false, 1, pixels, 64));
        // Lock must return the caller's own array, which is declared earlier in this scope and so
        // outlives the surface.
        EXPECT_TRUE(over->Lock(0) == pixels);
        over->Unlock();
    }
    delete pool;
    qorHuxFree(area);
}
