// FreeType's cache subsystem as the benchmarks set it beside the font library: faces opened
// once, glyph bitmaps rendered once at the converter's size (16 points at 128 dpi) and kept,
// then looked up and added into the caller's 8-bit canvas as the glyph blitter adds coverage
// (saturating, clipped to the canvas).
//
// The library's memory is zero-filled as it is handed out: without that the cache reads fields
// it never set and, in a process whose heap has some history, renders glyphs again on every
// lookup.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ftcbench {

// FreeType's memory on the C heap, zero-filled as its own default allocator hands it out.
inline void* ZeroedAlloc(FT_Memory, long size) { return std::calloc(1, size_t(size)); }
inline void ZeroedFree(FT_Memory, void* block) { std::free(block); }
inline void* ZeroedRealloc(FT_Memory, long oldSize, long newSize, void* block) {
    void* grown = std::realloc(block, size_t(newSize));
    if (grown != nullptr && newSize > oldSize) std::memset(static_cast<char*>(grown) + oldSize, 0, size_t(newSize - oldSize));
    return grown;
}

class GlyphCache {
public:
    struct FaceFile {
        std::string path;
        int index;
    };

    // Faces by path and index; `points` at 128 dpi. The cache holds every glyph a benchmark
    // draws, so no lookup renders again after the first pass.
    GlyphCache(std::vector<FaceFile> faces, int points) : m_faces(std::move(faces)), m_points(points) {
        m_memory = FT_MemoryRec_{nullptr, ZeroedAlloc, ZeroedFree, ZeroedRealloc};
        m_ok = FT_New_Library(&m_memory, &m_library) == 0;
        if (m_ok) FT_Add_Default_Modules(m_library);
        m_ok = m_ok &&
               FTC_Manager_New(m_library, FT_UInt(m_faces.size()), FT_UInt(m_faces.size()), 64u << 20, &GlyphCache::Request, this, &m_manager) == 0 &&
               FTC_SBitCache_New(m_manager, &m_sbits) == 0 && FTC_CMapCache_New(m_manager, &m_cmaps) == 0;
        for (size_t i = 0; m_ok && i < m_faces.size(); ++i) {
            FT_Face face = nullptr;
            m_ok = FTC_Manager_LookupFace(m_manager, FaceId(i), &face) == 0;
        }
    }
    ~GlyphCache() {
        if (m_manager) FTC_Manager_Done(m_manager);
        if (m_library) FT_Done_Library(m_library);
    }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    bool Ok() const { return m_ok; }

    // Glyph index of the character in face i (0 when it has none).
    FT_UInt Index(size_t face, uint32_t c) { return FTC_CMapCache_Lookup(m_cmaps, FaceId(face), -1, c); }

    // The cached bitmap of glyph `index` of face i, or null.
    FTC_SBit Bitmap(size_t face, FT_UInt index) {
        FTC_ScalerRec scaler{FaceId(face), FT_UInt(m_points * 64), FT_UInt(m_points * 64), 0, 128, 128};
        FTC_SBit sbit = nullptr;
        if (FTC_SBitCache_LookupScaler(m_sbits, &scaler, FT_LOAD_DEFAULT | FT_LOAD_RENDER, index, &sbit, nullptr) != 0)
            return nullptr;
        return sbit;
    }

private:
    FTC_FaceID FaceId(size_t i) { return &m_faces[i]; }
    static FT_Error Request(FTC_FaceID id, FT_Library library, FT_Pointer, FT_Face* face) {
        const auto* file = static_cast<const FaceFile*>(id);
        return FT_New_Face(library, file->path.c_str(), file->index, face);
    }

    std::vector<FaceFile> m_faces;
    int m_points;
    bool m_ok = false;
    FT_MemoryRec_ m_memory{};
    FT_Library m_library = nullptr;
    FTC_Manager m_manager = nullptr;
    FTC_SBitCache m_sbits = nullptr;
    FTC_CMapCache m_cmaps = nullptr;
};

// Adds an 8-bit coverage bitmap into an 8-bit canvas with its top-left pixel at (x, y),
// saturating and clipped to the canvas.
inline void AddInto(const FTC_SBit sbit, int x, int y, uint8_t* canvas, int width, int height, int stride) {
    const int rowFirst = std::max(0, -y), rowLast = std::min<int>(sbit->height, height - y);
    const int colFirst = std::max(0, -x), colLast = std::min<int>(sbit->width, width - x);
    for (int r = rowFirst; r < rowLast; ++r) {
        const uint8_t* source = sbit->buffer + r * sbit->pitch;
        uint8_t* line = canvas + (y + r) * stride + x;
        for (int k = colFirst; k < colLast; ++k) line[k] = uint8_t(std::min(line[k] + source[k], 255));
    }
}

}  // namespace ftcbench
