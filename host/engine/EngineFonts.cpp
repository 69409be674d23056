#include "EngineFonts.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(HUX_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace EngineFonts {

namespace {

// fontconfig ranks at most this many files for a family list; the rest cover nothing new here.
constexpr size_t kMaxCandidates = 32;
// Family lists remembered across pages; a page of many distinct lists only costs lookups.
constexpr size_t kMaxRememberedLists = 256;
// Complex text is ordered and shaped in pieces of this many characters, so that laying out the
// start of a huge word costs the start only.
constexpr size_t kComplexPiece = 4096;
// Coverage kept per page before the bitmap caches start again.
constexpr size_t kMaxBitmapBytes = 16 * 1024 * 1024;
// Code points below this are looked up in a table rather than a map (Latin to Arabic).
constexpr uint32_t kDirectChars = 0x700;

constexpr const char* kLastResortFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The next code point of UTF-8 text; malformed bytes read as U+FFFD, one byte each.
uint32_t NextCodePoint(const unsigned char*& at, const unsigned char* end) {
    uint32_t c = *at++;
    int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && more == 0) return 0xFFFD;
    if (more) c &= 0x3F >> more;
    for (int i = 0; i < more; ++i) {
        if (at == end || (*at & 0xC0) != 0x80) return 0xFFFD;
        c = c << 6 | (*at++ & 0x3F);
    }
    return c;
}

// Characters drawn one glyph each, left to right, with no shaping: most of Latin, Greek and
// Cyrillic, and common punctuation.
bool Simple(uint32_t c) {
    return c < 0x0300 || (c >= 0x0370 && c < 0x0483) || (c >= 0x048A && c < 0x0590) ||
           (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E);
}

// Characters that belong with the one before them: marks, joiners, selectors.
bool Attached(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05C7) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

std::string Lower(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// CSS family names as fontconfig knows them, generic families mapped to its three.
std::vector<std::string> FamilyNames(const std::string& families) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= families.size()) {
        size_t comma = families.find(',', start);
        if (comma == std::string::npos) comma = families.size();
        std::string name = families.substr(start, comma - start);
        start = comma + 1;
        auto unwanted = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\''; };
        while (!name.empty() && unwanted(name.back())) name.pop_back();
        size_t first = 0;
        while (first < name.size() && unwanted(name[first])) ++first;
        name.erase(0, first);
        if (name.empty()) continue;
        const std::string lower = Lower(name);
        if (lower == "sans-serif" || lower == "sans" || lower == "system-ui" || lower == "ui-sans-serif" ||
            lower == "cursive" || lower == "fantasy" || lower == "ui-rounded" || lower == "-apple-system")
            name = "sans-serif";
        else if (lower == "serif" || lower == "ui-serif")
            name = "serif";
        else if (lower == "monospace" || lower == "ui-monospace")
            name = "monospace";
        names.push_back(name);
    }
    names.push_back("sans-serif");
    return names;
}

}  // namespace

struct Candidates {
    struct File {
        std::string path;
        int index;
        FcCharSet* charset;  // null: ask the face
    };
    std::vector<File> files;
    ~Candidates() {
        for (File& file : files)
            if (file.charset) FcCharSetDestroy(file.charset);
    }
};

namespace {

std::mutex s_fontconfigLock;

// fontconfig keeps what it read of its configuration for the life of the process, part of it
// where no pointer the leak checker can see refers to it.
bool Initialised() {
#if defined(HUX_ASAN)
    __lsan_disable();
#endif
    const bool initialised = FcInit();
#if defined(HUX_ASAN)
    __lsan_enable();
#endif
    return initialised;
}
std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const Candidates>> s_lists;

std::shared_ptr<const Candidates> Find(const std::string& families, int weight, bool italic) {
    std::lock_guard guard(s_fontconfigLock);
    auto key = std::make_tuple(families, weight, italic);
    auto found = s_lists.find(key);
    if (found != s_lists.end()) return found->second;
    auto candidates = std::make_shared<Candidates>();
    static const bool initialised = Initialised();
    if (initialised) {
        FcPattern* pattern = FcPatternCreate();
        for (const std::string& name : FamilyNames(families))
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(double(std::clamp(weight, 1, 1000))));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        for (int i = 0; set && i < set->nfont && candidates->files.size() < kMaxCandidates; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            FcCharSet* charset = nullptr;
            FcBool scalable = FcTrue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable);
            if (!scalable) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset);
            candidates->files.push_back({reinterpret_cast<const char*>(file), index,
                                         charset ? FcCharSetCopy(charset) : nullptr});
        }
        if (set) FcFontSetDestroy(set);
        FcPatternDestroy(pattern);
    }
    if (candidates->files.empty()) candidates->files.push_back({kLastResortFile, 0, nullptr});
    if (s_lists.size() >= kMaxRememberedLists) s_lists.clear();
    s_lists.emplace(key, candidates);
    return candidates;
}

bool Has(const Candidates::File& file, uint32_t c) {
    std::lock_guard guard(s_fontconfigLock);
    return !file.charset || FcCharSetHasChar(file.charset, c);
}

// A font file mapped once for the process, read only, and shared by every face of it: each size,
// each face of a collection, each page's fonts. A face FreeType opens by its path maps the whole
// file for itself, and one collection of CJK faces is some 20 MB: a page of many sizes took
// the process's address space in copies of it.
class Mapping {
public:
    Mapping(const void* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    ~Mapping() { munmap(const_cast<void*>(m_bytes), m_size); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    const FT_Byte* Bytes() const { return static_cast<const FT_Byte*>(m_bytes); }
    FT_Long Size() const { return FT_Long(m_size); }

private:
    const void* m_bytes;
    size_t m_size;
};

std::mutex s_mappingsLock;
// By path: unmapped when the last face of it goes, mapped again when a face next asks (the
// entries are as many as the font files fontconfig lists).
std::map<std::string, std::weak_ptr<const Mapping>> s_mappings;

// The file's mapping, made when no face holds it; null when it cannot be read.
std::shared_ptr<const Mapping> Mapped(const std::string& path) {
    std::lock_guard guard(s_mappingsLock);
    auto found = s_mappings.find(path);
    if (found != s_mappings.end())
        if (std::shared_ptr<const Mapping> held = found->second.lock()) return held;
    // A FIFO or device named as a font holds no open up; only a regular file is mapped.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* bytes = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        uint64_t(status.st_size) <= uint64_t(std::numeric_limits<FT_Long>::max())) {
        size = size_t(status.st_size);
        bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    close(fd);
    if (bytes == MAP_FAILED) return nullptr;
    std::shared_ptr<const Mapping> mapping;
    try {
        mapping = std::make_shared<const Mapping>(bytes, size);
    } catch (const std::bad_alloc&) {
        munmap(bytes, size);
        throw;
    }
    s_mappings[path] = mapping;
    return mapping;
}

}  // namespace

// One face of a font file (a collection holds several) as FreeType and HarfBuzz read it, from the
// file's mapping, shared by every size a page draws it at: FreeType keeps some 1 MB for each face
// of a CJK collection it opens, and some 80 KB for each size of one.
class Source {
public:
    Source(FT_Library library, std::shared_ptr<const Mapping> file, int index) : m_file(std::move(file)) {
        if (!m_file || FT_New_Memory_Face(library, m_file->Bytes(), m_file->Size(), index, &m_ft) != 0) {
            m_ft = nullptr;
            return;
        }
        // HarfBuzz reads the tables where FreeType does, in the mapping.
        m_hb = hb_ft_face_create_referenced(m_ft);
    }
    ~Source() {
        if (m_hb) hb_face_destroy(m_hb);
        if (m_ft) FT_Done_Face(m_ft);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    FT_Face Ft() const { return m_ft; }
    hb_face_t* Hb() const { return m_hb; }

private:
    std::shared_ptr<const Mapping> m_file;  // outlives the face read from it
    FT_Face m_ft = nullptr;
    hb_face_t* m_hb = nullptr;
};

// One face at one pixel size, with what has been asked of it.
class Face {
public:
    struct Char {
        uint32_t index = 0;
        int32_t advance = 0;  // 26.6
        bool known = false;
    };

    Face(const Source& source, int size) {
        if (!source.Ft() || FT_New_Size(source.Ft(), &m_size) != 0) {
            m_size = nullptr;
            return;
        }
        if (FT_Activate_Size(m_size) != 0 || FT_Set_Pixel_Sizes(source.Ft(), 0, FT_UInt(size)) != 0) {
            FT_Done_Size(m_size);
            m_size = nullptr;
            return;
        }
        // HarfBuzz's own font functions at its own scale: the face's active size is no concern
        // of its.
        m_hb = hb_font_create(source.Hb());
        hb_font_set_scale(m_hb, size * 64, size * 64);
        hb_font_set_ppem(m_hb, unsigned(size), unsigned(size));
    }
    ~Face() {
        if (m_hb) hb_font_destroy(m_hb);
        if (m_size) FT_Done_Size(m_size);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // FreeType's face at this size: the face serves every size of it, each made the active one
    // as it is asked for. Null when the file could not be read.
    FT_Face Ft() {
        if (!m_size) return nullptr;
        FT_Activate_Size(m_size);
        return m_size->face;
    }
    hb_font_t* Hb() const { return m_hb; }

    const Char& CharOf(uint32_t c) {
        Char& slot = c < kDirectChars ? m_direct[c] : m_chars[c];
        if (!slot.known) {
            slot.known = true;
            FT_Face ft = Ft();
            slot.index = ft ? FT_Get_Char_Index(ft, c) : 0;
            slot.advance = Advance(slot.index);
        }
        return slot;
    }

    int32_t Advance(uint32_t index) {
        auto found = m_advances.find(index);
        if (found != m_advances.end()) return found->second;
        FT_Face ft = Ft();
        int32_t advance = ft && FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT) == 0 ? int32_t(ft->glyph->advance.x) : 0;
        m_advances.emplace(index, advance);
        return advance;
    }

    // The cached coverage; rendered when first asked. Adds the bytes it kept to *kept.
    const Bitmap* Render(uint32_t index, uint64_t* renders, size_t* kept) {
        auto found = m_bitmaps.find(index);
        if (found != m_bitmaps.end()) return found->second.width > 0 ? &found->second : nullptr;
        Bitmap& bitmap = m_bitmaps[index];
        FT_Face ft = Ft();
        if (!ft || FT_Load_Glyph(ft, index, FT_LOAD_RENDER) != 0) return nullptr;
        ++*renders;
        const FT_Bitmap& source = ft->glyph->bitmap;
        const bool gray = source.pixel_mode == FT_PIXEL_MODE_GRAY, mono = source.pixel_mode == FT_PIXEL_MODE_MONO;
        if ((!gray && !mono) || source.width == 0 || source.rows == 0) return nullptr;
        bitmap.left = ft->glyph->bitmap_left;
        bitmap.top = ft->glyph->bitmap_top;
        bitmap.width = int(source.width);
        bitmap.rows = int(source.rows);
        bitmap.stride = int((source.width + 3) & ~3u);
        bitmap.coverage.assign(size_t(bitmap.stride) * source.rows, 0);
        for (unsigned row = 0; row < source.rows; ++row) {
            const unsigned char* from = source.buffer + ptrdiff_t(row) * source.pitch;
            uint8_t* to = &bitmap.coverage[size_t(row) * size_t(bitmap.stride)];
            if (gray) std::memcpy(to, from, source.width);
            else
                for (unsigned x = 0; x < source.width; ++x) to[x] = (from[x / 8] >> (7 - x % 8) & 1) ? 0xFF : 0;
        }
        *kept += bitmap.coverage.size() + sizeof(Bitmap);
        return &bitmap;
    }

    void DropBitmaps() { m_bitmaps.clear(); }

private:
    FT_Size m_size = nullptr;
    hb_font_t* m_hb = nullptr;
    std::array<Char, kDirectChars> m_direct{};
    std::unordered_map<uint32_t, Char> m_chars;
    std::unordered_map<uint32_t, int32_t> m_advances;
    std::unordered_map<uint32_t, Bitmap> m_bitmaps;
};

Fonts::Fonts() {
    if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
}

Fonts::~Fonts() {
    m_fonts.clear();
    m_faces.clear();
    m_sources.clear();
    if (m_library) FT_Done_FreeType(m_library);
}

Face* Fonts::FaceAt(Font& font, int candidate) {
    Face*& face = font.faces[size_t(candidate)];
    if (face) return face;
    const Candidates::File& file = font.candidates->files[size_t(candidate)];
    auto key = std::make_tuple(file.path, file.index, font.size);
    auto found = m_faces.find(key);
    if (found == m_faces.end()) {
        std::unique_ptr<Source>& source = m_sources[std::make_pair(file.path, file.index)];
        if (!source) source = std::make_unique<Source>(m_library, Mapped(file.path), file.index);
        found = m_faces.emplace(key, std::make_unique<Face>(*source, font.size)).first;
    }
    face = found->second.get();
    return face;
}

Font* Fonts::Create(const std::string& families, int size, int weight, bool italic) {
    auto font = std::make_unique<Font>();
    font->size = std::clamp(size, 1, 256);
    font->weight = weight;
    font->italic = italic;
    font->candidates = Find(families, weight, italic);
    font->faces.assign(font->candidates->files.size(), nullptr);
    FT_Face primary = m_library ? FaceAt(*font, 0)->Ft() : nullptr;
    if (primary) {
        const FT_Size_Metrics& metrics = primary->size->metrics;
        font->ascent = int((metrics.ascender + 63) >> 6);
        font->descent = int((-metrics.descender + 63) >> 6);
        font->height = int((metrics.height + 63) >> 6);
        // The face's own x-height, else the height of its "x".
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(primary, FT_SFNT_OS2));
        if (os2 && os2->version >= 2 && os2->sxHeight > 0 && primary->units_per_EM > 0)
            font->xHeightEm = double(os2->sxHeight) / primary->units_per_EM;
        else if (FT_Load_Char(primary, 'x', FT_LOAD_NO_HINTING) == 0 && primary->glyph->metrics.horiBearingY > 0)
            font->xHeightEm = double(primary->glyph->metrics.horiBearingY) / (64.0 * font->size);
        font->xHeight = int(font->xHeightEm * font->size + 0.5);
    } else {
        font->ascent = font->size * 4 / 5;
        font->descent = font->size - font->ascent;
        font->height = font->size;
    }
    if (font->xHeight <= 0) font->xHeight = std::max(1, font->size / 2);
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

int Fonts::CandidateFor(Font& font, uint32_t c) {
    Face* primary = FaceAt(font, 0);
    if (primary->Ft() && primary->CharOf(c).index != 0) return 0;
    auto found = font.fallback.find(c);
    if (found != font.fallback.end()) return found->second;
    int chosen = -1;
    for (size_t i = 1; i < font.candidates->files.size() && chosen < 0; ++i) {
        if (!Has(font.candidates->files[i], c)) continue;
        Face* face = FaceAt(font, int(i));
        if (face->Ft() && face->CharOf(c).index != 0) chosen = int(i);
    }
    font.fallback.emplace(c, chosen);
    return chosen;
}

int64_t Fonts::LayoutSimple(Font& font, std::string_view text, const GlyphVisitor& visit, bool* simple) {
    Face* face = FaceAt(font, 0);
    *simple = false;
    if (!face->Ft()) return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    // Measured only (every word, as layout places it): the advances are summed in the one pass.
    int64_t width = 0;
    for (const unsigned char* at = begin; at < end;) {
        uint32_t c = NextCodePoint(at, end);
        if (!Simple(c)) return 0;
        if (c < 0x20) continue;
        const Face::Char& glyph = face->CharOf(c);
        if (glyph.index == 0) return 0;
        width += glyph.advance;
    }
    *simple = true;
    if (!visit) return width;
    int64_t pen = 0;
    for (const unsigned char* at = begin; at < end;) {
        const uint32_t c = NextCodePoint(at, end);
        if (c < 0x20) continue;  // controls take no room and draw nothing
        const Face::Char& glyph = face->CharOf(c);
        if (visit && !visit(Glyph{face, glyph.index, pen, 0, glyph.advance})) break;
        pen += glyph.advance;
    }
    return pen;
}

int64_t Fonts::LayoutComplex(Font& font, std::u32string_view text, int64_t pen, const GlyphVisitor& visit, bool* stop) {
    const size_t length = text.size();
    // The file each character is drawn from; marks and joiners stay with their base.
    std::vector<int> from(length);
    for (size_t i = 0; i < length; ++i) {
        int candidate = -1;
        if (i > 0 && Attached(text[i])) {
            Face* before = from[i - 1] >= 0 ? FaceAt(font, from[i - 1]) : nullptr;
            if (before && before->Ft() && (before->CharOf(text[i]).index != 0 || text[i] >= 0x200B)) candidate = from[i - 1];
        }
        if (candidate < 0) candidate = CandidateFor(font, text[i]);
        from[i] = candidate < 0 ? 0 : candidate;
    }
    // Embedding levels, the direction taken from the first strong character.
    std::vector<FriBidiCharType> types(length);
    std::vector<FriBidiBracketType> brackets(length);
    std::vector<FriBidiLevel> levels(length);
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    fribidi_get_bidi_types(chars, FriBidiStrIndex(length), types.data());
    fribidi_get_bracket_types(chars, FriBidiStrIndex(length), types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(length), &direction,
                                             levels.data()))
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));

    struct Run {
        size_t start, length;
        FriBidiLevel level;
        int candidate;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < length; ++i) {
        if (!runs.empty() && runs.back().level == levels[i] && runs.back().candidate == from[i]) ++runs.back().length;
        else runs.push_back({i, 1, levels[i], from[i]});
    }
    // Visual order: from the highest level down to the lowest odd one, reverse each stretch of
    // runs at that level or above.
    FriBidiLevel highest = 0, lowestOdd = 255;
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2) lowestOdd = std::min(lowestOdd, run.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
            i = j;
        }
    }

    hb_buffer_t* buffer = hb_buffer_create();
    for (const Run& run : runs) {
        Face* face = FaceAt(font, run.candidate);
        if (!face->Ft()) continue;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(length),
                            unsigned(run.start), int(run.length));
        hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->Hb(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        for (unsigned i = 0; i < count; ++i) {
            const Glyph glyph{face, infos[i].codepoint, pen + positions[i].x_offset, positions[i].y_offset,
                              positions[i].x_advance};
            if (visit && !visit(glyph)) {
                *stop = true;
                hb_buffer_destroy(buffer);
                return pen;
            }
            pen += positions[i].x_advance;
        }
    }
    hb_buffer_destroy(buffer);
    return pen;
}

int64_t Fonts::Layout(Font& font, std::string_view text, const GlyphVisitor& visit) {
    if (!m_library || text.empty()) return 0;
    bool simple = false;
    int64_t pen = LayoutSimple(font, text, visit, &simple);
    if (simple) return pen;
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    std::u32string piece;
    bool stop = false;
    for (const unsigned char* at = begin; at < end && !stop;) {
        piece.clear();
        while (at < end && piece.size() < kComplexPiece) piece += char32_t(NextCodePoint(at, end));
        pen = LayoutComplex(font, piece, pen, visit, &stop);
    }
    return pen;
}

const Bitmap* Fonts::Render(const Glyph& glyph) {
    if (!glyph.face) return nullptr;
    if (m_bitmapBytes > kMaxBitmapBytes) {
        for (auto& [key, face] : m_faces) face->DropBitmaps();
        m_bitmapBytes = 0;
    }
    return glyph.face->Render(glyph.index, &m_renders, &m_bitmapBytes);
}

Direction FirstStrong(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    for (const unsigned char* at = begin; at < end;) {
        // Below U+0590 (lead byte 0xD6) only left-to-right letters are strong.
        if (*at < 0x80) {
            if (std::isalpha(*at++)) return Direction::kLeftToRight;
            continue;
        }
        const FriBidiCharType type = fribidi_get_bidi_type(NextCodePoint(at, end));
        if (FRIBIDI_IS_STRONG(type)) return FRIBIDI_IS_RTL(type) ? Direction::kRightToLeft : Direction::kLeftToRight;
    }
    return Direction::kNeutral;
}

std::vector<std::string> FilesFor(const std::string& families, int weight, bool italic) {
    std::vector<std::string> files;
    for (const Candidates::File& file : Find(families, weight, italic)->files) files.push_back(file.path);
    return files;
}

}  // namespace EngineFonts
