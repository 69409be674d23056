// A font file from memory and streamed through the caller's callbacks, then every glyph
// operation on characters taken from the input and a fixed list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/FontLibrary.h"
#include "text/GlyphCache.h"

namespace {

// One open handle on the input. The bytes are borrowed, and position stays at or below their size,
// which keeps the subtraction in Read from wrapping.
struct Stream {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

// A size of 0 becomes 1, so a null return means refusal or failure. Requests above 64 MiB are
// refused.
void* Alloc(void*, uint32_t size) { return size > (64u << 20) ? nullptr : std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* block) { std::free(block); }
// The path is ignored: user is the input vector, and each call makes a new Stream with its own
// position, which Close deletes.
void* Open(void* user, const char*, int32_t* error) {
    *error = 0;
    return new Stream{static_cast<const std::vector<uint8_t>*>(user), 0};
}
int32_t Close(void*, void* handle) {
    delete static_cast<Stream*>(handle);
    return 0;
}
uint32_t Read(void*, void* handle, void* buffer, uint32_t size, uint32_t count, int32_t*) {
    auto* s = static_cast<Stream*>(handle);
    uint32_t items = 0;
    // Copies whole items only. With 10 bytes left, size 4 and count 3, it copies two items,
    // returns 2 and leaves the last 2 bytes unread.
    while (items < count && size <= s->bytes->size() - s->position) {
        std::memcpy(static_cast<uint8_t*>(buffer) + size_t{items} * size, s->bytes->data() + s->position, size);
        s->position += size;
        ++items;
    }
    return items;
}
int32_t Seek(void*, void* handle, uint32_t offset) {
    auto* s = static_cast<Stream*>(handle);
    // An offset equal to the size is allowed and leaves nothing to read. A refused seek keeps the
    // old position.
    if (offset > s->bytes->size()) return -1;
    s->position = offset;
    return 0;
}

void Exercise(Font* font, const uint8_t* data, size_t size) {
    uint32_t codes[16] = {'A', '_', 0x20, 0x1F, 0x4E00, 0xFF3F, 0xFFFF, 0x10000};
    // The last eight codes are little-endian pairs taken backwards from the end of the input. With
    // 5 bytes, codes[8] uses bytes 3 and 4, codes[9] uses bytes 1 and 2, and codes[10] onwards
    // fall back to their own index.
    for (size_t i = 8; i < 16; ++i) codes[i] = size >= 2 * (i - 7) ? data[size - 2 * (i - 7)] | (data[size - 2 * (i - 7) + 1] << 8) : i;
    // Sized for the widest format: 32 rows of 128 bytes. The narrower formats use only the front
    // of it.
    std::vector<uint8_t> canvas(32 * 32 * 4);
    GlyphImage image{};
    image.bufferWidth = 32;
    image.bufferHeight = 32;
    image.buffer = canvas.data();
    FontInfo info{};
    qorHuxFontGetInfo(font, &info);
    for (uint32_t code : codes) {
        CharInfo glyph{};
        uint16_t w = 0, h = 0;
        qorHuxFontGetCharInfo(font, code, &glyph);
        qorHuxFontGetShadowInfo(font, code, &glyph);
        qorHuxFontHasGlyph(font, code);
        qorHuxFontGetCharImageRect(font, code, &w, &h);
        qorHuxFontGetShadowImageRect(font, code, &w, &h);
        for (uint32_t format : {kGlyphImage4Bit, kGlyphImage8Bit, kGlyphImage32Bit}) {
            image.pixelFormat = format;
            image.bytesPerLine = static_cast<uint16_t>(format == kGlyphImage4Bit ? 16 : format == kGlyphImage8Bit ? 32 : 128);
            // Gives -300 to 372 depending on the code, so some glyphs start at a negative x. For
            // 'A' (65) it is 65 * 7 - 300 = 155.
            image.x = static_cast<int32_t>(code % 97) * 7 - 300;
            image.y = 64 * 4;
            qorHuxFontGetCharGlyphImage(font, code, &image);
            qorHuxFontGetShadowGlyphImage(font, code, &image);
            qorHuxFontGetCharGlyphImageClip(font, code, &image, 3, 2, 20, 25);
            // This clip starts below zero and asks for 40 where the canvas has 32, unlike the one
            // above, which starts inside.
            qorHuxFontGetShadowGlyphImageClip(font, code, &image, -5, -5, 40, 40);
        }
        qorHuxFontFreeGlyph(font);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so any read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    static GlyphCacheCallbacks cacheCallbacks{[](uint32_t n) { return std::malloc(n == 0 ? 1 : n); }, std::free,
                                              [](void* d, const void* s, uint32_t n) { std::memcpy(d, s, n); }};
    GlyphCache* cache = GlyphCache::Create(&cacheCallbacks, 71);
    FontLibraryParam param{};
    // The cast only drops const to fit the field; Open restores it, and the callbacks never write
    // to the vector.
    param.userData = const_cast<std::vector<uint8_t>*>(&bytes);
    param.slotCount = 4;
    param.cacheHooks = cache != nullptr ? cache->Hooks() : nullptr;
    param.alloc = Alloc;
    param.free = Free;
    param.open = Open;
    param.close = Close;
    param.read = Read;
    param.seek = Seek;
    int32_t error = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
    if (library != nullptr) {
        // The same bytes are opened three ways, with all the fonts open at once. Only the middle
        // one goes through the stream callbacks.
        Font* fonts[] = {
            qorHuxFontOpenMemory(library, bytes.data(), static_cast<uint32_t>(bytes.size()), &error),
            qorHuxFontOpenFile(library, "fuzz", 0, &error),
            qorHuxFontOpenFallbackMemory(library, bytes.data(), static_cast<uint32_t>(bytes.size()), &error),
        };
        for (Font* font : fonts) {
            if (font == nullptr) continue;
            Exercise(font, data, size);
            qorHuxFontClose(font);
        }
        qorHuxFontDestroyLibrary(library);
    }
    // Goes last, since the library was given the cache's hooks.
    GlyphCache::Destroy(cache);
    return 0;
}
