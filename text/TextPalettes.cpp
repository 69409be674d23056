#include "text/TextPalettes.h"

#include <new>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "huxhost/kernel/UtilService.h"

const char16_t qorHuxTextEllipsis[4] = u"...";

namespace {

constexpr int32_t kPaletteFormat4444 = 2;
constexpr int16_t kEntries = 16;

// The engine reads palette entries only from framework memory: the constant tables are built
// there once and kept with their palettes until the module ends.
struct TextPalettes {
    uint16_t* entries = nullptr;
    PaletteRef glyph;
    PaletteRef shadow;

    TextPalettes() {
        entries = static_cast<uint16_t*>(qorHuxMemalign(64, sizeof(uint16_t) * kEntries * 2));
        if (entries == nullptr) return;
        uint16_t* glyphEntries = entries;
        uint16_t* shadowEntries = entries + kEntries;
        for (int i = 0; i < kEntries; ++i) {
            glyphEntries[i] = static_cast<uint16_t>(0x0FFF + i * 0x1000);  // white, alpha i / 15
            shadowEntries[i] = static_cast<uint16_t>(0xF000 + i * 0x111);  // opaque grey, level i / 15
        }
        UtilService::WritebackDcacheRange(entries, sizeof(uint16_t) * kEntries * 2);
        glyph = PaletteRef(new Palette(kPaletteFormat4444, glyphEntries, kEntries));
        shadow = PaletteRef(new Palette(kPaletteFormat4444, shadowEntries, kEntries));
    }
};

// Kept to the end of the process and never destroyed: releasing a palette takes the palette
// list's semaphore, which the host's thread services no longer serve once the process exits.
TextPalettes& Palettes() {
    alignas(TextPalettes) static unsigned char storage[sizeof(TextPalettes)];
    static TextPalettes* palettes = new (storage) TextPalettes;
    return *palettes;
}

}  // namespace

const PaletteRef& qorHuxTextGlyphPalette() { return Palettes().glyph; }
const PaletteRef& qorHuxTextShadowPalette() { return Palettes().shadow; }

int qorHuxTextStripLock() {
    static const int lock = GraphicsLock::Create();
    return lock;
}
