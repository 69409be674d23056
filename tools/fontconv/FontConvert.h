// Converts fonts installed by Debian packages into the console's font formats with FreeType:
// scalable faces into the glyph font format (16 pt at 128 dpi, 4-bit coverage, blurred
// half-resolution shadows), GNU Unifont into the 1-bit fallback bitmap font.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FontWriter.h"

namespace hux::fontconv {

inline constexpr uint32_t kPointSize = 16;
inline constexpr uint32_t kResolution = 128;

struct Face {
    std::string path;
    int index = 0;  // face of a collection
};

// The glyphs of one face, rendered once and reusable by several fonts.
struct GlyphSet {
    std::map<uint32_t, fontwriter::Glyph> glyphs;
    int32_t ascender = 0;  // 26.6
    int32_t descender = 0;
};

// Renders the given characters of a face (those it has). False with a message on failure.
bool RenderFace(const Face& face, const std::vector<uint32_t>& codes, GlyphSet* set, std::string* error);

// The face of a collection whose family name ends with `suffix` (" JP", " KR").
bool FindFace(const std::string& path, const std::string& suffix, Face* out);

// Every character of the basic plane that the face maps to a glyph.
bool FaceCharacters(const Face& face, std::vector<uint32_t>* codes, std::string* error);

// A version 3 font from glyph sets in priority order: each character from the first set
// having it. Shadows are own records, shared by glyphs of the same box once the 511 the
// format can index are taken.
std::vector<uint8_t> BuildFont(const std::vector<const GlyphSet*>& sets);

// Bytes of a whole fallback font file: every glyph the framework looks up lies inside it.
size_t FallbackFontBytes();
// The fallback bitmap font from Unifont's 16-pixel glyphs, numbered by the fallback table.
bool BuildFallbackFont(const Face& unifont, std::vector<uint8_t>* out, std::string* error);

// A face's own 8-bit rendering of one character at the converter's size (for comparison).
struct Rendering {
    uint32_t width = 0, height = 0;
    int32_t left = 0, top = 0;
    std::vector<uint8_t> pixels;
};
bool RenderReference(const Face& face, uint32_t code, Rendering* out);

}  // namespace hux::fontconv
