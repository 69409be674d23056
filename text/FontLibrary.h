// Internals of the font library for the text subsystem: the library, handle and shared font
// data records, the internal operations (installed fonts, matching, glyph and shadow drawing,
// the fallback font) and the glyph cache hooks. The font manager builds on these.
#pragma once
#include <cstdint>

#include "hux/Font.h"

// The hooks a glyph cache offers; a GlyphCache begins with this table. Each hook takes the
// table's user word first.
struct GlyphCacheHooks {
    void* user;
    int (*lock)(void* user);    // 0, or -1 when busy
    int (*unlock)(void* user);  // 0, or -1 when not busy
    void* (*find)(void* user, uint32_t slotKey, const void* key, int* found);
    int (*claim)(void* user, void* entry, const void* key);
    int (*putPart[4])(void* user, void* entry, const void* data, uint32_t size);
    int (*getPart[4])(void* user, void* entry, void* destination);
};

inline constexpr uint32_t kGlyphCacheKeySize = 16;

// Source kinds of a FontData.
enum : uint32_t {
    kFontSourceInstalledStream = 0,
    kFontSourceInstalledWhole = 1,
    kFontSourceCallerStream = 2,
    kFontSourceCallerWhole = 3,
    kFontSourceMemory = 4,
};

// A font read whole, or a caller's memory image: {size, position, data}.
struct FontMemory {
    uint32_t size;
    uint32_t position;
    const uint8_t* data;
};

// The header fields of a font file as the reader keeps them.
struct FontHeader {
    uint32_t mapCount;
    uint32_t glyphCount;
    uint32_t mapBits;
    uint32_t pointerBits;
    uint8_t mapAlignment;
    uint8_t pointerAlignment;
    uint8_t depth;
    uint32_t hSize;
    uint32_t vSize;
    uint32_t hResolution;
    uint32_t vResolution;
    uint16_t firstCode;
    uint16_t lastCode;
    int32_t metrics[10];
    int16_t maxBitmapWidth;
    uint16_t maxBitmapHeight;
    uint16_t pointerUnit;
    uint8_t tableCounts[4];
    uint32_t shadowCount;
    uint32_t shadowBits;
    uint8_t shadowAlignment;
    uint32_t shadowValueA;
    uint32_t shadowValueB;
    uint32_t shadowXExtent;
    uint32_t shadowYExtent;
    uint32_t rangeBitsA;
    uint16_t rangeCountA;
    uint8_t rangeAlignmentA;
    uint32_t rangeBitsB;
    uint16_t rangeCountB;
    uint8_t rangeAlignmentB;
    uint16_t componentCount;
};

// The sections after the header, in file order.
enum FontSection : int {
    kSectionDimensions,
    kSectionXBearings,
    kSectionYBearings,
    kSectionAdvances,
    kSectionShadowMap,
    kSectionPresentRanges,
    kSectionExcludedRanges,
    kSectionCharacterMap,
    kSectionGlyphPointers,
    kSectionCount,
};

constexpr uint32_t kSlotMemoEntries = 128;

struct FontData {
    char name[kFontNameLength];
    uint32_t sourceKind;
    int32_t installedIndex;
    FontLibrary* library;
    uint8_t open;
    uint8_t references;
    uint8_t loaded;
    int fd;                // kind 0
    void* callerHandle;    // kind 2
    FontMemory* memory;    // kinds 1, 3 and 4
    uint32_t version;
    uint32_t fallback;
    FontHeader header;
    const uint8_t* tables[kSectionCount];
    uint32_t tableSizes[kSectionCount];
    uint32_t glyphDataOffset;
    uint32_t streamed;
    uint32_t headerEnd;
    uint32_t composite;
    uint16_t componentCodes[4];
    // Tells this font's glyphs apart in a glyph cache from those of another font that is not an
    // installed one; unique for every open.
    uint32_t cacheId;
    // Glyph cache slot keys already digested, by character and shadow flag (bit 63 set: valid,
    // bits 32-62 the character and flag, low word the slot); cleared with the rest at open.
    uint64_t slotMemo[kSlotMemoEntries];
};

struct Font {
    uint8_t open;
    uint16_t currentCharacter;
    FontData* data;
    uint8_t* glyphData;
    uint8_t* bitmap;
    CharInfo glyph;
};

struct FontLibrary {
    FontLibraryParam param;
    Font* fonts;
    FontData* fontData;
    uint16_t openFonts;
    int16_t loadedFontData;
    float hResolution;
    float vResolution;
    int32_t installedCount;
    FontStyle* installed;
    uint16_t alternateCharacter;
};

extern "C" {
// Installed fonts and matching.
Font* qorHuxFontOpenIndex(FontLibrary* library, int32_t index, int mode, int32_t* error);
Font* qorHuxFontOpenMemory(FontLibrary* library, const void* data, uint32_t size, int32_t* error);
// The fallback bitmap font from its file (the index is ignored) or from a memory image.
Font* qorHuxFontOpenFallback(FontLibrary* library, int32_t index, int mode, int32_t* error);
Font* qorHuxFontOpenFallbackMemory(FontLibrary* library, const void* data, uint32_t size, int32_t* error);
int32_t qorHuxFontGetFontCount(FontLibrary* library, int32_t* error);
int32_t qorHuxFontGetFontList(FontLibrary* library, FontStyle* list, int32_t count);
int32_t qorHuxFontGetStyle(FontLibrary* library, FontStyle* style, int32_t index);
int32_t qorHuxFontFindBest(FontLibrary* library, const FontStyle* query, int32_t* error);
int32_t qorHuxFontFindExact(FontLibrary* library, const FontStyle* query, int32_t* error);
int32_t qorHuxFontSetResolution(FontLibrary* library, float horizontal, float vertical);
int32_t qorHuxFontSetAltChar(FontLibrary* library, uint32_t character);
float qorHuxFontPixelToPointH(FontLibrary* library, int32_t* error, float pixels);
float qorHuxFontPixelToPointV(FontLibrary* library, int32_t* error, float pixels);
float qorHuxFontPointToPixelH(FontLibrary* library, int32_t* error, float points);
float qorHuxFontPointToPixelV(FontLibrary* library, int32_t* error, float points);

// Glyph operations.
int32_t qorHuxFontHasGlyph(Font* font, uint32_t character);
int32_t qorHuxFontGetShadowInfo(Font* font, uint32_t character, CharInfo* info);
int32_t qorHuxFontGetShadowGlyphImage(Font* font, uint32_t character, GlyphImage* image);
int32_t qorHuxFontGetCharGlyphImageClip(Font* font, uint32_t character, GlyphImage* image, int32_t clipX,
                                        int32_t clipY, int32_t clipWidth, int32_t clipHeight);
int32_t qorHuxFontGetShadowGlyphImageClip(Font* font, uint32_t character, GlyphImage* image, int32_t clipX,
                                          int32_t clipY, int32_t clipWidth, int32_t clipHeight);
int32_t qorHuxFontGetCharImageRect(Font* font, uint32_t character, uint16_t* width, uint16_t* height);
int32_t qorHuxFontGetShadowImageRect(Font* font, uint32_t character, uint16_t* width, uint16_t* height);
int32_t qorHuxFontFreeGlyph(Font* font);

// Blitting and the fallback bitmap font.
int32_t qorHuxFontBlitGlyph(const uint8_t* bitmap, uint32_t width, uint32_t height, GlyphImage* image,
                            int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight, int32_t offsetX,
                            int32_t offsetY);
int32_t qorHuxFontFallbackLookup(uint32_t character, uint32_t* glyphOffset, uint32_t* second);
void qorHuxFontFallbackActivate(uint32_t glyphSize);
void qorHuxFontFallbackDeactivate();
}

// The path of the fallback bitmap font, and the file name the font manager opens it by.
inline constexpr const char* kFallbackFontPath = "flash0:/font/gb3s1518.bwfon";

namespace hux::font {

// Shared between the library and the glyph reader.
int32_t ReadHeaderAndTables(FontData* data);
void FreeTables(FontData* data);
int32_t SourceSeek(FontData* data, uint32_t offset);
int32_t SourceRead(FontData* data, void* buffer, uint32_t size);
void* Allocate(FontLibrary* library, uint64_t size);
void Release(FontLibrary* library, void* block);
void ClearGlyph(Font* font);

// The fallback font's parts of the glyph operations.
int32_t FallbackCharInfo(CharInfo* info);
int32_t FallbackShadowInfo(CharInfo* info);
void FallbackFontInfo(FontInfo* info);
void FallbackSetShadowValues(FontData* data);
int32_t FallbackDrawGlyph(Font* font, uint32_t character, GlyphImage* image, int32_t clipX, int32_t clipY,
                          int32_t clipWidth, int32_t clipHeight);
int32_t FallbackDrawShadow(Font* font, uint32_t character, GlyphImage* image, int32_t clipX, int32_t clipY,
                           int32_t clipWidth, int32_t clipHeight);
void ConvertShadowImageOnce();

}  // namespace hux::font
