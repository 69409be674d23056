// The font manager: the framework's single owner of fonts. It keeps the font library, its heap
// and glyph cache, shares open fonts by id among all font sets, and decides which of a set's
// five slots draws a character.
//
// Every font-library call the manager makes, glyph drawing included, runs under its one
// semaphore: font handles and the glyph cache are shared by all sets and threads.
#pragma once
#include <cstdint>

#include "hux/FontMgr.h"
#include "hux/FontSet.h"
#include "text/FontLibrary.h"

// Glyph kinds of the set's glyph operations.
enum : int { kGlyphKindGlyph = 0, kGlyphKindShadow = 1 };

// Ids of fonts that are not an installed font's index.
inline constexpr uint32_t kFontIdImageBase = 0x10000;  // + slot
inline constexpr uint32_t kFontIdFallback = 0xFFFF;

// An open font shared through the manager's map. References are counted under the manager's
// semaphore; the last Release closes the font and frees the record.
struct CachedFont {
    Font* font;  // null when the open failed
    uint32_t id;
    uint32_t references;

    static uint32_t IdFor(const FontSet* set, int slot, float size);
    enum class Preload { kNo, kAllowed };
    static CachedFont* Create(int slot, uint32_t id, Preload preload);
    void Release();
};

// Start and end; 0 when the library cannot be created.
int qorHuxFontMgrInit(uint32_t heapSize);
void qorHuxFontMgrTerm();
void qorHuxFontMgrSetFontImage(uint32_t slot, const void* data, uint32_t size);
int qorHuxFontMgrSlotOf(uint32_t character);
int qorHuxFontMgrIsSlot0Char(uint32_t character);
int qorHuxFontMgrGetGlyphScale(const FontSet* set, int kind, int32_t* horizontal, int32_t* vertical);
float qorHuxFontMgrPixelToPointH(float value);
float qorHuxFontMgrPixelToPointV(float value);
float qorHuxFontMgrPointToPixelH(float value);
float qorHuxFontMgrPointToPixelV(float value);

namespace FontMgrTesting {
// What tests look at: the map's size, the preload budget, the library.
int32_t CachedFontCount();
uint32_t PreloadBudget();
FontLibrary* Library();
}  // namespace FontMgrTesting
