// The image font: small colour pictures that stand in text as private-use code points. Each
// glyph is two packed blocks of one file (8-bit pixel indices and a 256-colour palette), decoded
// into a swizzled indexed surface in a text primitive's memory pool when first used and freed
// when no owner used it in its latest frame of uses.
#pragma once
#include <cstdint>

#include "hux/Surface.h"

class MemoryPool;
struct FileStream;

struct ImageFontInfo {
    uint16_t reserved;  // 256, not read
    uint16_t glyphCount;
};

struct ImageFontGlyphRecord {
    uint16_t code;
    uint16_t width;
    uint16_t height;
    uint16_t flags;  // not read
};

struct ImageFontPaletteRecord {
    uint32_t offset;
    uint16_t packedSize;
    uint16_t entryCount;
    uint32_t entrySize;
};

struct ImageFontPixelRecord {
    uint32_t offset;
    uint16_t packedSize;
    uint8_t fill;
    uint8_t fillIndex;
};

struct ImageFontDescriptor {
    const char* path;
    uint32_t glyphSet;
    const ImageFontInfo* info;
    const ImageFontGlyphRecord* glyphs;
    const ImageFontPaletteRecord* palettes;
    const ImageFontPixelRecord* pixels;
};

// The built-in list and its count.
extern const ImageFontDescriptor qorHuxImageFontDescriptors[];
extern const uint32_t qorHuxImageFontDescriptorCount;
inline constexpr uint32_t kImageFontGlyphSet = 15;

struct ImageFontFile {
    FileStream* stream;
    ImageFontInfo info;
    const ImageFontGlyphRecord* glyphs;
};

struct ImageFontGlyph {
    uint16_t code;
    uint16_t glyphSet;
    ImageFontFile* file;
    const ImageFontGlyphRecord* record;
    uint32_t paletteUses;  // live images of the glyph
    const ImageFontPaletteRecord* paletteRecord;
    const ImageFontPixelRecord* pixelRecord;
    uint8_t* palette;  // decoded while paletteUses > 0
};

struct ImageFontImage {
    MemoryPool* pool;
    ImageFontGlyph* glyph;
    uint32_t useCount;
    uint8_t* pixels;
    SurfaceRef surface;
    PaletteRef palette;
};

void qorHuxImageFontOpen(uint32_t count, const ImageFontDescriptor* descriptors);
void qorHuxImageFontClose();
ImageFontGlyph* qorHuxImageFontFindGlyph(uint32_t code, uint32_t glyphSet);
ImageFontImage* qorHuxImageFontFindImage(MemoryPool* pool, const ImageFontGlyph* glyph);
// Points out at the image's surface for a strip, under the module's lock (the image may go
// meanwhile on another thread) and the strips' lock; false when there is none.
bool qorHuxImageFontTakeSurface(MemoryPool* pool, const ImageFontGlyph* glyph, SurfaceRef* out);
void qorHuxImageFontUseGlyph(const void* owner, MemoryPool* pool, ImageFontGlyph* glyph);
void qorHuxImageFontBeginFrame(const void* owner);
void qorHuxImageFontEndFrame(const void* owner);
void qorHuxImageFontReleaseOwner(const void* owner);
// The image's new use count; 0 when it could not be made.
int32_t qorHuxImageFontAddImageUse(int32_t delta, MemoryPool* pool, ImageFontGlyph* glyph);
// Called with the module's lock held.
ImageFontImage* qorHuxImageFontLoadImage(MemoryPool* pool, ImageFontGlyph* glyph);

namespace ImageFontTesting {
bool IsOpen();
uint32_t ImageCount();
uint32_t OwnerCount();
}  // namespace ImageFontTesting
