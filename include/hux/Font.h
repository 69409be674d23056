// The font library: opens installed fonts (listed in the system registry), a caller's font
// files and memory images, shares one font data record among handles on the same font, and
// reports font and glyph information and draws glyphs as 4-bit coverage.
//
// The library owns no memory of its own: every allocation goes through the creator's
// callbacks. Results are 0 or one of the kFontError codes; no call throws.
#pragma once
#include <cstdint>

#include "hux/Export.h"

inline constexpr int32_t kFontErrorNoMemory = static_cast<int32_t>(0x80460001u);
inline constexpr int32_t kFontErrorNoLibrary = static_cast<int32_t>(0x80460002u);
inline constexpr int32_t kFontErrorArgument = static_cast<int32_t>(0x80460003u);
inline constexpr int32_t kFontErrorPathTooLong = static_cast<int32_t>(0x80460004u);
inline constexpr int32_t kFontErrorOpen = static_cast<int32_t>(0x80460005u);
inline constexpr int32_t kFontErrorClose = static_cast<int32_t>(0x80460006u);
inline constexpr int32_t kFontErrorRead = static_cast<int32_t>(0x80460007u);
inline constexpr int32_t kFontErrorSeek = static_cast<int32_t>(0x80460008u);
inline constexpr int32_t kFontErrorNoSlot = static_cast<int32_t>(0x80460009u);
inline constexpr int32_t kFontErrorVersion = static_cast<int32_t>(0x8046000Au);
inline constexpr int32_t kFontErrorNoData = static_cast<int32_t>(0x8046000Bu);
inline constexpr int32_t kFontErrorRegistry = static_cast<int32_t>(0x8046000Du);
inline constexpr int32_t kFontErrorResolution = static_cast<int32_t>(0x8046000Eu);

inline constexpr unsigned kFontNameLength = 64;
inline constexpr unsigned kFontMaxSlots = 9;

struct FontLibrary;
struct Font;
struct GlyphCacheHooks;

// What the creator hands to qorHuxFontCreateLibrary; copied whole. The open, close, read and
// seek callbacks serve fonts streamed from the caller's own files.
struct FontLibraryParam {
    void* userData;
    uint32_t slotCount;  // 10 or more is taken as 9
    GlyphCacheHooks* cacheHooks;  // null: no glyph caching
    void* (*alloc)(void* userData, uint32_t size);
    void (*free)(void* userData, void* block);
    void* (*open)(void* userData, const char* path, int32_t* error);  // null handle: failure
    int32_t (*close)(void* userData, void* handle);
    uint32_t (*read)(void* userData, void* handle, void* buffer, uint32_t itemSize, uint32_t itemCount,
                     int32_t* error);  // whole items read
    int32_t (*seek)(void* userData, void* handle, uint32_t offset);  // from the start
    uintptr_t reserved[2];
};

// An installed font's description, and the query of a font search.
struct FontStyle {
    float hSize;
    float vSize;
    float hResolution;
    float vResolution;
    float weight;
    uint16_t familyCode;
    uint16_t style;
    uint16_t subStyle;
    uint16_t languageCode;
    uint16_t regionCode;
    uint16_t countryCode;
    char fontName[kFontNameLength];  // not always terminated: at most 64 characters
    char fileName[kFontNameLength];
    float extraAttributes;
    float expireDate;
};

struct FontInfo {
    int32_t metrics[10];  // 26.6; metrics 0 and 1 are unsigned
    float metricsPixels[10];
    int16_t maxBitmapWidth;
    uint16_t maxBitmapHeight;
    uint32_t glyphCount;
    uint32_t reserved;
    float hSize;
    float vSize;
    float hResolution;
    float vResolution;
    float weight;
    uint16_t familyCode;
    uint16_t style;
    uint16_t subStyle;
    uint16_t languageCode;
    uint16_t regionCode;
    uint16_t countryCode;
    char fontName[kFontNameLength];
    char fileName[kFontNameLength];
    float extraAttributes;
    float expireDate;
    uint8_t depth;
};

// One character's glyph metrics; sizes in 26.6 unless named in pixels.
struct CharInfo {
    uint32_t bitmapWidth;   // pixels
    uint32_t bitmapHeight;  // pixels
    int32_t bitmapLeft;     // pixels from the pen position to the bitmap's left edge
    int32_t bitmapTop;      // pixels from the baseline up to the bitmap's top row
    uint32_t width;
    uint32_t height;
    int32_t ascender;
    int32_t descender;
    int32_t horizontalBearingX;
    int32_t horizontalBearingY;
    int32_t verticalBearingX;
    int32_t verticalBearingY;
    int32_t horizontalAdvance;
    int32_t verticalAdvance;
    uint8_t shadowFlags;
    uint8_t reserved;
    uint16_t shadowIndex;
};

// Pixel formats of a GlyphImage.
enum : uint32_t { kGlyphImage4Bit = 0, kGlyphImage8Bit = 2, kGlyphImage32Bit = 4 };

// Where a glyph is drawn: coverage is added (saturating) into the buffer.
struct GlyphImage {
    uint32_t pixelFormat;
    int32_t x;  // 26.6, the bitmap's left edge
    int32_t y;  // 26.6, the bitmap's top row
    uint16_t bufferWidth;
    uint16_t bufferHeight;
    uint16_t bytesPerLine;
    uint16_t reserved;
    void* buffer;
};

extern "C" {
HUX_EXPORT FontLibrary* qorHuxFontCreateLibrary(const FontLibraryParam* param, int32_t* error);
HUX_EXPORT int32_t qorHuxFontDestroyLibrary(FontLibrary* library);
// mode 1 reads the file whole; any other mode streams it through the caller's callbacks.
HUX_EXPORT Font* qorHuxFontOpenFile(FontLibrary* library, const char* path, int mode, int32_t* error);
HUX_EXPORT int32_t qorHuxFontClose(Font* font);
HUX_EXPORT int32_t qorHuxFontGetInfo(Font* font, FontInfo* info);
HUX_EXPORT int32_t qorHuxFontGetCharInfo(Font* font, uint32_t character, CharInfo* info);
HUX_EXPORT int32_t qorHuxFontGetCharGlyphImage(Font* font, uint32_t character, GlyphImage* image);
}
