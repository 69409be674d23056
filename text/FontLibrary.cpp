// The font library object: creation from the registry's installed-font list, font matching,
// opening and closing handles over shared font data, font information and unit conversions.
#include "text/FontLibrary.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/Registry.h"

using namespace hux::font;

namespace {

constexpr uint16_t kDefaultAlternate = 0x5F;  // "_"
constexpr float kDefaultResolution = 128.0f;
constexpr uint32_t kRegistryModeRead = 2;
constexpr uint32_t kNumericKeyLimit = 4;
constexpr uint32_t kStringKeyLimit = kFontNameLength;
// A record that has reached this count is no longer shared. SameFont turns it down, so the next
// open of the same font loads a second record in another slot.
constexpr uint8_t kMaxReferences = 255;
constexpr uint32_t kFallbackGlyphSize = 36;
constexpr float kPointsPerInch = 72.0f;

// Program-wide state shared by every library.
struct FontGlobals {
    char directory[kFontNameLength + 1] = {};  // with room for a terminator
    // Counts live libraries. The fallback font is activated when this leaves zero and deactivated
    // when it returns to zero.
    uint32_t libraries = 0;
    uint32_t nextCacheId = 1;
};
FontGlobals s_globals;

// Names may fill their field completely without a terminator, so lengths stop at kFontNameLength
// and do not rely on a closing zero.
size_t BoundedLength(const char* text) { return strnlen(text, kFontNameLength); }

bool NamesEqual(const char* a, const char* b) { return std::strncmp(a, b, kFontNameLength) == 0; }

// ---- registry ----

// An open registry and category, closed on every way out.
class RegistryCategory {
public:
    // Failure is kept rather than reported: m_open stays false, and Read and Has then return
    // false. Callers that must tell a missing category from a missing key ask Open().
    explicit RegistryCategory(const char* path) {
        QorRegParam param{};
        param.regtype = 1;
        if (qorRegOpenRegistry(&param, kRegistryModeRead, &m_registry) != 0) return;
        m_registryOpen = true;
        m_open = qorRegOpenCategory(m_registry, path, kRegistryModeRead, &m_category) == 0;
    }
    // The category goes first because it was opened through the registry handle. The two flags are
    // separate so that a registry whose category failed to open is still closed.
    ~RegistryCategory() {
        if (m_open) qorRegCloseCategory(m_category);
        if (m_registryOpen) qorRegCloseRegistry(m_registry);
    }
    // A copy would close the same handles a second time.
    RegistryCategory(const RegistryCategory&) = delete;
    RegistryCategory& operator=(const RegistryCategory&) = delete;
    bool Open() const { return m_open; }

    // Reads a key of at most `limit` bytes; the buffer holds `limit` bytes and is zeroed first.
    bool Read(const char* name, void* buffer, uint32_t limit) {
        std::memset(buffer, 0, limit);
        QorRegHandle key = 0;
        int32_t type = 0;
        uint32_t size = 0;
        // A value larger than the limit is refused, not cut. The buffer then holds only the zeros
        // written above, so a caller that ignores the result still sees an empty value.
        if (!m_open || qorRegGetKeyInfo(m_category, name, &key, &type, &size) != 0 || size > limit) return false;
        return qorRegGetKeyValue(m_category, key, buffer, size) == 0;
    }
    // Tests for presence alone, whatever the size or type of the key. A key can therefore exist
    // here and still fail in Read because it is too large.
    bool Has(const char* name) {
        QorRegHandle key = 0;
        int32_t type = 0;
        uint32_t size = 0;
        return m_open && qorRegGetKeyInfo(m_category, name, &key, &type, &size) == 0;
    }
    // Assembles the value from little-endian bytes, independent of the host's byte order. A key
    // shorter than four bytes works too, since Read has zeroed the rest: the single byte 40 hex
    // gives 64.
    bool ReadU32(const char* name, uint32_t* value) {
        uint8_t bytes[kNumericKeyLimit];
        if (!Read(name, bytes, sizeof bytes)) return false;
        *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        return true;
    }

private:
    QorRegHandle m_registry = 0;
    QorRegHandle m_category = 0;
    bool m_registryOpen = false;
    bool m_open = false;
};

// The font directory and the display resolution, read at the first creation.
void ReadDirectoryAndResolution(float* horizontal, float* vertical) {
    {
        // The inner scope closes this registry handle before the next category opens its own.
        RegistryCategory fonts("/DATA/FONT");
        char path[kFontNameLength];
        // The value may lack a terminator. The directory field is one byte longer and starts
        // zeroed, so the copy stays terminated even at full length.
        if (fonts.Read("path_name", path, sizeof path)) std::memcpy(s_globals.directory, path, BoundedLength(path));
    }
    RegistryCategory resolution("/SYSPROFILE/RESOLUTION");
    uint32_t value = 0;
    *horizontal = 0;
    *vertical = 0;
    // The registry holds 64ths, and the shift drops any fraction: 8192 becomes 128, and 8200 does
    // as well. A zero left here makes the creator fall back to kDefaultResolution.
    if (resolution.ReadU32("horizontal", &value)) *horizontal = static_cast<float>(value >> 6);
    // A missing vertical key resets both axes; a vertical value that cannot be read only its own.
    if (!resolution.Has("vertical")) {
        *horizontal = 0;
        return;
    }
    if (resolution.ReadU32("vertical", &value)) *vertical = static_cast<float>(value >> 6);
}

// Fills one style from the numbered registry category, so index 3 reads /DATA/FONT/PROPERTY/INFO3.
// Every key is required. The chain stops at the first one that fails and leaves the fields read
// before it already written, so the style is valid only when this returns true.
bool ReadStyle(int32_t index, FontStyle* style) {
    char path[48];
    std::snprintf(path, sizeof path, "/DATA/FONT/PROPERTY/INFO%d", static_cast<int>(index));
    RegistryCategory category(path);
    if (!category.Open()) return false;
    // Fractional values are stored in 64ths. Unlike the display resolution, the fraction is kept
    // here: 672 gives 10.5.
    auto scaled = [&](const char* name, float* out) {
        uint32_t v;
        if (!category.ReadU32(name, &v)) return false;
        *out = static_cast<float>(v) / 64.0f;
        return true;
    };
    // Codes are stored as 32-bit keys but kept in 16 bits; the upper half is dropped.
    auto code = [&](const char* name, uint16_t* out) {
        uint32_t v;
        if (!category.ReadU32(name, &v)) return false;
        *out = static_cast<uint16_t>(v);
        return true;
    };
    return scaled("h_size", &style->hSize) && scaled("v_size", &style->vSize) &&
           scaled("h_resolution", &style->hResolution) && scaled("v_resolution", &style->vResolution) &&
           scaled("weight", &style->weight) && code("family_code", &style->familyCode) &&
           code("style", &style->style) && code("sub_style", &style->subStyle) &&
           code("language_code", &style->languageCode) && code("region_code", &style->regionCode) &&
           code("country_code", &style->countryCode) &&
           category.Read("font_name", style->fontName, kStringKeyLimit) &&
           category.Read("file_name", style->fileName, kStringKeyLimit) &&
           scaled("extra_attributes", &style->extraAttributes) && scaled("expire_date", &style->expireDate);
}

// ---- matching ----

bool ApproximatelyEqual(float a, float b) {
    const float low = a < b ? a : b;
    const float high = a < b ? b : a;
    return low > 0.999f * high;
}

// A search request broken down into the criteria the caller really gave. It keeps a reference to
// the caller's style, so that style must outlive the query. Sizes are prepared here as targets but
// compared by the two find functions, which treat them differently.
struct Query {
    const FontStyle& style;
    bool hSize, vSize, weight, family, styleCode, subStyle, language, region, country, fontName, fileName;
    float hTarget = 0;
    float vTarget = 0;

    // A zero number or an empty name means that the field does not matter.
    Query(const FontLibrary* library, const FontStyle& q)
        : style(q),
          hSize(q.hSize > 0),
          vSize(q.vSize > 0),
          weight(q.weight > 0),
          family(q.familyCode != 0),
          styleCode(q.style != 0),
          subStyle(q.subStyle != 0),
          language(q.languageCode != 0),
          region(q.regionCode != 0),
          country(q.countryCode != 0),
          fontName(q.fontName[0] != 0),
          fileName(q.fileName[0] != 0) {
        // Sizes are compared as size times resolution, so fonts made for different resolutions
        // become comparable. A size of 10 without a resolution, in a library at 128, gives a
        // target of 1280. A resolution in the query takes precedence over the library's.
        if (hSize) hTarget = (q.hResolution > 0 ? q.hResolution : library->hResolution) * q.hSize;
        if (vSize) vTarget = (q.vResolution > 0 ? q.vResolution : library->vResolution) * q.vSize;
    }
    // A resolution on its own counts as a criterion here, although Passes does not filter by it.
    bool Any() const {
        return hSize || vSize || style.hResolution > 0 || style.vResolution > 0 || weight || family || styleCode ||
               subStyle || language || region || country || fontName || fileName;
    }
    // The same test as Any without the language. FindBest uses it to decide whether a search by
    // language alone would be any wider than the one that failed.
    bool OthersThanLanguage() const {
        return hSize || vSize || style.hResolution > 0 || style.vResolution > 0 || weight || family || styleCode ||
               subStyle || region || country || fontName || fileName;
    }
    // Checks everything except size and resolution. A criterion that was not given passes, so a
    // query with only sizes accepts each candidate at this stage.
    bool Passes(const FontStyle& c) const {
        return (!weight || ApproximatelyEqual(style.weight, c.weight)) && (!family || style.familyCode == c.familyCode) &&
               (!styleCode || style.style == c.style) && (!subStyle || style.subStyle == c.subStyle) &&
               (!language || style.languageCode == c.languageCode) && (!region || style.regionCode == c.regionCode) &&
               (!country || style.countryCode == c.countryCode) && (!fontName || NamesEqual(style.fontName, c.fontName)) &&
               (!fileName || NamesEqual(style.fileName, c.fileName));
    }
};

// ---- sources ----

int32_t OpenSource(FontData* data, const char* path) {
    FontLibrary* library = data->library;
    switch (data->sourceKind) {
        case kFontSourceInstalledStream: {
            const int fd = FileService::Open(path, FileService::kOpenRead, 0);
            if (fd < 0) return kFontErrorOpen;
            data->fd = fd;
            return 0;
        }
        case kFontSourceCallerStream: {
            if (library->param.open == nullptr) return kFontErrorOpen;
            int32_t error = 0;
            void* handle = library->param.open(library->param.userData, path, &error);
            if (handle == nullptr || error != 0) return kFontErrorOpen;
            data->callerHandle = handle;
            return 0;
        }
        case kFontSourceInstalledWhole:
        case kFontSourceCallerWhole: {
            FileService::FileStatus status{};
            // The record stores the size in 32 bits, so files of 4 GiB or more are refused. One
            // just below that limit can still fail in Allocate, once the record header is added to
            // the size.
            if (FileService::GetStatus(path, &status) < 0 || status.size >= (uint64_t{1} << 32)) return kFontErrorOpen;
            // Header and file bytes share one block, with the bytes directly behind the header. A
            // single Release therefore frees both.
            auto* memory = static_cast<FontMemory*>(Allocate(library, sizeof(FontMemory) + status.size));
            if (memory == nullptr) return kFontErrorOpen;
            auto* bytes = reinterpret_cast<uint8_t*>(memory + 1);
            *memory = FontMemory{static_cast<uint32_t>(status.size), 0, bytes};
            const int fd = FileService::Open(path, FileService::kOpenRead, 0);
            bool ok = fd >= 0;
            uint64_t done = 0;
            while (ok && done < status.size) {
                // A read may deliver less than was asked for, so the loop continues from the bytes
                // already received. Zero before the expected size means the file ended early and
                // counts as a failure.
                const int n = FileService::Read(fd, bytes + done, static_cast<uint32_t>(status.size - done));
                if (n <= 0) ok = false;
                else done += static_cast<uint32_t>(n);
            }
            if (fd >= 0 && FileService::Close(fd) < 0) ok = false;
            if (!ok) {
                Release(library, memory);
                return kFontErrorOpen;
            }
            data->memory = memory;
            return 0;
        }
        default: return kFontErrorOpen;
    }
}

// Closes the source; memory records go back through the free callback.
int32_t CloseSource(FontData* data) {
    FontLibrary* library = data->library;
    int32_t result = 0;
    switch (data->sourceKind) {
        case kFontSourceInstalledStream:
            if (data->fd >= 0 && FileService::Close(data->fd) < 0) result = kFontErrorClose;
            data->fd = -1;
            break;
        case kFontSourceCallerStream:
            if (data->callerHandle != nullptr &&
                (library->param.close == nullptr || library->param.close(library->param.userData, data->callerHandle) != 0))
                result = kFontErrorClose;
            data->callerHandle = nullptr;
            break;
        default:
            // For a whole file this frees the bytes along with the record. For a font opened from
            // memory it frees only the small record, and the bytes stay with the caller.
            Release(library, data->memory);
            data->memory = nullptr;
            break;
    }
    return result;
}

// Gives back one reference. Tables and source go only with the last one, because other handles may
// still use the same record. A null or already closed record counts as success.
int32_t ReleaseFontData(FontData* data) {
    if (data == nullptr || !data->open) return 0;
    if (data->references > 1) {
        --data->references;
        return 0;
    }
    FreeTables(data);
    const int32_t result = CloseSource(data);
    // The slot becomes available even when closing the source failed; the error is only passed
    // back as the result.
    data->open = 0;
    data->references = 0;
    data->loaded = 0;
    --data->library->loadedFontData;
    return result;
}

void ResetFontData(FontData* data) {
    std::memset(data, 0, sizeof *data);
    // Zero is a valid descriptor, so an unused one must be negative. Otherwise CloseSource would
    // close a file this record does not own.
    data->fd = -1;
}

// Decides whether an open record can serve a new request. The source kind must agree, so the same
// file opened streamed and whole uses two records. After that, memory fonts compare by address,
// fallback and caller files by name, and installed fonts by index.
bool SameFont(const FontData& d, uint32_t kind, uint32_t fallback, int32_t index, const char* name, const void* bytes) {
    if (!d.open || d.sourceKind != kind || d.fallback != fallback || d.references >= kMaxReferences) return false;
    if (kind == kFontSourceMemory) return d.memory != nullptr && d.memory->data == bytes;
    if (fallback || kind == kFontSourceCallerStream || kind == kFontSourceCallerWhole) return NamesEqual(d.name, name);
    return d.installedIndex == index;
}

// What to open, with the fields used depending on the kind: bytes and size for memory, path for
// caller files and for the fallback font from a file, and index for installed fonts.
struct OpenRequest {
    uint32_t kind;
    uint32_t fallback;
    int32_t index;
    const char* path;
    const void* bytes;
    uint32_t size;
};

// Finds or loads the shared record for a request. It checks the arguments, tries to share an open
// record, and otherwise takes a free slot, opens the source and reads the tables. The open flag is
// set last, so a failure at any step leaves the slot free for the next request.
int32_t OpenFontData(FontLibrary* library, const OpenRequest& request, FontData** out) {
    // The fallback font borrows the installed kinds for its way of reading, but it comes from a
    // path. It therefore has no index and must skip the range check below.
    const bool installed = !request.fallback &&
                           (request.kind == kFontSourceInstalledStream || request.kind == kFontSourceInstalledWhole);
    if (installed) {
        int32_t error = 0;
        const int32_t count = qorHuxFontGetFontCount(library, &error);
        if (error != 0) return error;
        if (request.index < 0 || request.index >= count) return kFontErrorArgument;
    }
    // The bitmap font from memory has no name: its bytes are its source, as any font's in memory.
    const bool named = (request.fallback && request.kind != kFontSourceMemory) ||
                       request.kind == kFontSourceCallerStream || request.kind == kFontSourceCallerWhole;
    // A longer path would be cut to the name field and could open another file.
    if (named && (request.path == nullptr || BoundedLength(request.path) >= kFontNameLength)) return kFontErrorArgument;
    if (request.kind == kFontSourceMemory && (request.bytes == nullptr || request.size == 0)) return kFontErrorArgument;

    const uint32_t slots = library->param.slotCount;
    // Sharing is tried before a free slot is sought, so a font that is already open can get
    // another handle while all records are in use.
    for (uint32_t i = 0; i < slots; ++i) {
        FontData& d = library->fontData[i];
        if (SameFont(d, request.kind, request.fallback, request.index, request.path, request.bytes)) {
            ++d.references;
            *out = &d;
            return 0;
        }
    }
    FontData* data = nullptr;
    for (uint32_t i = 0; i < slots && data == nullptr; ++i)
        if (!library->fontData[i].open) data = &library->fontData[i];
    if (data == nullptr) return kFontErrorNoSlot;

    char path[kFontNameLength + 1] = {};
    if (installed) {
        const FontStyle& style = library->installed[request.index];
        const size_t directoryLength = BoundedLength(s_globals.directory);
        const size_t fileLength = BoundedLength(style.fileName);
        // The sum must stay below the name length. The directory already ends in a slash, so the
        // two parts are joined without a separator.
        if (directoryLength + fileLength >= kFontNameLength) return kFontErrorPathTooLong;
        std::memcpy(path, s_globals.directory, directoryLength);
        std::memcpy(path + directoryLength, style.fileName, fileLength);
    } else if (named) {
        std::memcpy(path, request.path, BoundedLength(request.path));
    }

    // Clears whatever the slot's previous font left behind before the source is opened.
    ResetFontData(data);
    data->library = library;
    data->sourceKind = request.kind;
    data->fallback = request.fallback;
    if (request.kind == kFontSourceMemory) {
        auto* memory = static_cast<FontMemory*>(Allocate(library, sizeof(FontMemory)));
        if (memory == nullptr) return kFontErrorOpen;
        *memory = FontMemory{request.size, 0, static_cast<const uint8_t*>(request.bytes)};
        data->memory = memory;
    } else if (const int32_t error = OpenSource(data, path); error != 0) {
        ResetFontData(data);
        return error;
    }
    // The name is kept for SameFont. Installed fonts are recognised by index, so theirs stays
    // empty.
    if (named) std::memcpy(data->name, path, kFontNameLength);
    data->installedIndex = installed ? request.index : 0;
    data->streamed = request.kind == kFontSourceInstalledStream || request.kind == kFontSourceCallerStream;
    data->cacheId = s_globals.nextCacheId++;
    // Zero is skipped when the counter wraps around, so no record is given the id 0.
    if (s_globals.nextCacheId == 0) s_globals.nextCacheId = 1;
    // The fallback font does not go through ReadHeaderAndTables, so its header stays zeroed. Code
    // that reads the header must test the fallback flag first, as qorHuxFontGetInfo does.
    if (request.fallback) {
        FallbackSetShadowValues(data);
    } else if (const int32_t error = ReadHeaderAndTables(data); error != 0) {
        CloseSource(data);
        ResetFontData(data);
        return error;
    }
    data->open = 1;
    data->loaded = 1;
    data->references = 1;
    ++library->loadedFontData;
    *out = data;
    return 0;
}

// Common path of all the open functions. It reserves a handle slot, then lets OpenFontData find or
// load the record behind it. Several handles may point to one record, but each takes a slot of its
// own, so slotCount limits handles as well as records.
Font* OpenFont(FontLibrary* library, const OpenRequest& request, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (library == nullptr) {
        *error = kFontErrorNoLibrary;
        return nullptr;
    }
    if (library->openFonts >= library->param.slotCount) {
        *error = kFontErrorNoSlot;
        return nullptr;
    }
    Font* font = nullptr;
    for (uint32_t i = 0; i < library->param.slotCount && font == nullptr; ++i)
        if (!library->fonts[i].open) font = &library->fonts[i];
    if (font == nullptr) {
        *error = kFontErrorNoSlot;
        return nullptr;
    }
    std::memset(font, 0, sizeof *font);
    FontData* data = nullptr;
    *error = OpenFontData(library, request, &data);
    if (*error != 0) return nullptr;
    font->data = data;
    // Set only after the data is in place, so a failed open leaves the slot free and openFonts
    // unchanged.
    font->open = 1;
    ++library->openFonts;
    return font;
}

FontLibrary* LibraryOf(const Font* font) { return font->data != nullptr ? font->data->library : nullptr; }

// Converts with 72 points to the inch. At a resolution of 128, 64 pixels give 36 points, and 36
// points give 64 pixels again. Only the direction that divides has to refuse a zero resolution.
float Convert(FontLibrary* library, int32_t* error, float value, float resolution, bool toPoints) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (library == nullptr) {
        *error = kFontErrorNoLibrary;
        return 0.0f;
    }
    if (toPoints) {
        if (resolution == 0.0f) {
            *error = kFontErrorResolution;
            return 0.0f;
        }
        return value / resolution * kPointsPerInch;
    }
    return value * resolution * (1.0f / kPointsPerInch);
}

}  // namespace

namespace hux::font {

// The caller's callback takes a 32-bit size. Larger requests fail here instead of being cut to a
// smaller block. The memory is not cleared.
void* Allocate(FontLibrary* library, uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return library->param.alloc(library->param.userData, static_cast<uint32_t>(size));
}

// Null is accepted, so cleanup paths can release blocks without knowing which allocation failed.
void Release(FontLibrary* library, void* block) {
    if (block != nullptr) library->param.free(library->param.userData, block);
}

}  // namespace hux::font

extern "C" {

// Builds a library in memory from the caller's callbacks: the object, then the handle and record
// arrays, then the list of installed fonts. Running out of memory releases what was allocated so
// far and returns null. A font list that cannot be read only sets the error, and the library is
// still returned, so callers must check both.
FontLibrary* qorHuxFontCreateLibrary(const FontLibraryParam* param, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    float horizontal = 0;
    float vertical = 0;
    // The directory doubles as the mark that the registry has been read. Even when no path was
    // found, the slash added below makes it non-empty, so later creations skip this block and
    // start with kDefaultResolution.
    if (s_globals.directory[0] == 0) {
        ReadDirectoryAndResolution(&horizontal, &vertical);
        const size_t length = BoundedLength(s_globals.directory);
        // Ends the directory with a slash so that file names can be appended directly.
        if (length < kFontNameLength) s_globals.directory[length] = '/';
    }
    *error = 0;
    if (param == nullptr || param->alloc == nullptr || param->free == nullptr) {
        *error = kFontErrorArgument;
        return nullptr;
    }
    auto* library = static_cast<FontLibrary*>(param->alloc(param->userData, sizeof(FontLibrary)));
    if (library == nullptr) {
        *error = kFontErrorNoMemory;
        return nullptr;
    }
    // Clears the pointers too: a library without installed fonts keeps a null list, which Release
    // accepts on destruction.
    std::memset(library, 0, sizeof *library);
    library->param = *param;
    // The limit applies to the library's own copy, and every later loop uses that copy rather than
    // the caller's structure.
    if (library->param.slotCount > kFontMaxSlots) library->param.slotCount = kFontMaxSlots;
    const uint32_t slots = library->param.slotCount;
    library->fonts = static_cast<Font*>(Allocate(library, uint64_t{sizeof(Font)} * slots));
    library->fontData = static_cast<FontData*>(Allocate(library, uint64_t{sizeof(FontData)} * slots));
    if (library->fonts == nullptr || library->fontData == nullptr) {
        Release(library, library->fonts);
        Release(library, library->fontData);
        param->free(param->userData, library);
        *error = kFontErrorNoMemory;
        return nullptr;
    }
    library->hResolution = horizontal != 0 ? horizontal : kDefaultResolution;
    library->vResolution = vertical != 0 ? vertical : kDefaultResolution;
    library->alternateCharacter = kDefaultAlternate;
    // A negative count means not read yet. The call below must find it so, or it would return the
    // zero from the memset and no font would be listed.
    library->installedCount = -1;
    const int32_t count = qorHuxFontGetFontCount(library, nullptr);
    if (count > 0) {
        library->installed = static_cast<FontStyle*>(Allocate(library, uint64_t{sizeof(FontStyle)} * static_cast<uint32_t>(count)));
        if (library->installed == nullptr) {
            Release(library, library->fonts);
            Release(library, library->fontData);
            param->free(param->userData, library);
            *error = kFontErrorNoMemory;
            return nullptr;
        }
        std::memset(library->installed, 0, sizeof(FontStyle) * static_cast<uint32_t>(count));
        *error = qorHuxFontGetFontList(library, library->installed, count);
    }
    // The arrays come uncleared from the caller's allocator. Opening searches for clear open
    // flags, and destruction closes whatever is marked open.
    for (uint32_t i = 0; i < slots; ++i) {
        std::memset(&library->fonts[i], 0, sizeof(Font));
        ResetFontData(&library->fontData[i]);
    }
    if (s_globals.libraries == 0) qorHuxFontFallbackActivate(kFallbackGlyphSize);
    // Counted only once nothing can fail any more, so a creation that returned null needs no
    // matching destruction.
    ++s_globals.libraries;
    ConvertShadowImageOnce();
    return library;
}

// Closes all handles still open, which also releases their records, before the arrays go. Font
// pointers from this library are invalid afterwards.
int32_t qorHuxFontDestroyLibrary(FontLibrary* library) {
    if (library == nullptr) return kFontErrorNoLibrary;
    for (uint32_t i = 0; i < library->param.slotCount; ++i) qorHuxFontClose(&library->fonts[i]);
    Release(library, library->installed);
    if (s_globals.libraries > 0 && --s_globals.libraries == 0) qorHuxFontFallbackDeactivate();
    // The callbacks live inside the block that is freed last, so they are copied out first.
    const FontLibraryParam param = library->param;
    param.free(param.userData, library->fonts);
    param.free(param.userData, library->fontData);
    param.free(param.userData, library);
    return 0;
}

Font* qorHuxFontOpenFile(FontLibrary* library, const char* path, int mode, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    // A null library passes through, and OpenFont reports it as kFontErrorNoLibrary.
    if (library != nullptr) {
        const FontLibraryParam& p = library->param;
        // Streaming needs all four callbacks. In mode 1 the whole file is read through
        // FileService, so none of them is required.
        const bool callbacks = p.open != nullptr && p.close != nullptr && p.read != nullptr && p.seek != nullptr;
        if (path == nullptr || (mode != 1 && !callbacks)) {
            *error = kFontErrorArgument;
            return nullptr;
        }
    }
    const uint32_t kind = mode == 1 ? kFontSourceCallerWhole : kFontSourceCallerStream;
    return OpenFont(library, OpenRequest{kind, 0, 0, path, nullptr, 0}, error);
}

// The index is checked in OpenFontData against the number of installed fonts. Mode 1 loads the
// whole file; other modes stream it.
Font* qorHuxFontOpenIndex(FontLibrary* library, int32_t index, int mode, int32_t* error) {
    const uint32_t kind = mode == 1 ? kFontSourceInstalledWhole : kFontSourceInstalledStream;
    return OpenFont(library, OpenRequest{kind, 0, index, nullptr, nullptr, 0}, error);
}

// The bytes are not copied, so they must stay valid and unchanged until the last handle on them is
// closed. Opening the same address again shares the record, and the size given the second time is
// not compared.
Font* qorHuxFontOpenMemory(FontLibrary* library, const void* data, uint32_t size, int32_t* error) {
    return OpenFont(library, OpenRequest{kFontSourceMemory, 0, 0, nullptr, data, size}, error);
}

// The second parameter is ignored: there is a single fallback path, and the mode only chooses
// between loading it whole and streaming it.
Font* qorHuxFontOpenFallback(FontLibrary* library, int32_t, int mode, int32_t* error) {
    const uint32_t kind = mode == 1 ? kFontSourceInstalledWhole : kFontSourceInstalledStream;
    return OpenFont(library, OpenRequest{kind, 1, 0, kFallbackFontPath, nullptr, 0}, error);
}

Font* qorHuxFontOpenFallbackMemory(FontLibrary* library, const void* data, uint32_t size, int32_t* error) {
    return OpenFont(library, OpenRequest{kFontSourceMemory, 1, 0, nullptr, data, size}, error);
}

// Closing a handle that is already closed succeeds without effect, which lets
// qorHuxFontDestroyLibrary call this for every slot.
int32_t qorHuxFontClose(Font* font) {
    if (font == nullptr) return kFontErrorArgument;
    if (!font->open) return 0;
    // Fetched first, because the way to the library leads through the data pointer that is cleared
    // below.
    FontLibrary* library = LibraryOf(font);
    font->open = 0;
    --library->openFonts;
    ClearGlyph(font);
    // A failing close of the source is not the caller's concern: the record is free either way.
    ReleaseFontData(font->data);
    font->data = nullptr;
    return 0;
}

// Reads the count from the registry once and keeps it in the library, so fonts installed later are
// not noticed by this library.
int32_t qorHuxFontGetFontCount(FontLibrary* library, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (library == nullptr) {
        *error = kFontErrorNoLibrary;
        return 0;
    }
    if (library->installedCount < 0) {
        RegistryCategory fonts("/DATA/FONT");
        uint32_t count = 0;
        // A missing key and a value of 2^31 or more both count as no fonts. This also keeps the
        // stored count from staying negative and being read again.
        if (!fonts.ReadU32("num_fonts", &count) || static_cast<int32_t>(count) < 0) count = 0;
        library->installedCount = static_cast<int32_t>(count);
    }
    return library->installedCount;
}

// Reads the styles afresh from the registry rather than copying the library's list, because
// creation uses this to fill that list. It writes at most count entries and stops at the first
// unreadable one, leaving the earlier ones filled.
int32_t qorHuxFontGetFontList(FontLibrary* library, FontStyle* list, int32_t count) {
    if (library == nullptr) return kFontErrorNoLibrary;
    if (list == nullptr) return kFontErrorArgument;
    const int32_t installed = qorHuxFontGetFontCount(library, nullptr);
    const int32_t n = count < installed ? count : installed;
    for (int32_t i = 0; i < n; ++i)
        if (!ReadStyle(i, &list[i])) return kFontErrorRegistry;
    return 0;
}

int32_t qorHuxFontGetStyle(FontLibrary* library, FontStyle* style, int32_t index) {
    if (library == nullptr) return kFontErrorNoLibrary;
    if (style == nullptr || index < 0 || index >= library->installedCount || library->installed == nullptr)
        return kFontErrorArgument;
    *style = library->installed[index];
    return 0;
}

// Returns the index of the closest installed font. The result is 0 for an empty query, for a
// failed search and on errors alike, so 0 alone does not prove a match and the error must be
// checked.
int32_t qorHuxFontFindBest(FontLibrary* library, const FontStyle* query, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (library == nullptr) {
        *error = kFontErrorNoLibrary;
        return 0;
    }
    if (query == nullptr) {
        *error = kFontErrorArgument;
        return 0;
    }
    const Query q(library, *query);
    if (!q.Any()) return 0;
    if (library->installedCount > 0 && library->installed == nullptr) {
        *error = kFontErrorRegistry;
        return 0;
    }
    int32_t result = -1;
    // Starting distance, 2^32. A candidate must come closer than this to be taken at all.
    float best = 4294967296.0f;
    for (int32_t i = 0; i < library->installedCount; ++i) {
        const FontStyle& c = library->installed[i];
        if (!q.Passes(c)) continue;
        if (!q.hSize && !q.vSize) {
            // Without a size there is nothing to rank by, so the search runs on and the last font
            // that passes wins.
            result = i;
            continue;
        }
        const float targets[2] = {q.hTarget, q.vTarget};
        const float products[2] = {c.hResolution * c.hSize, c.vResolution * c.vSize};
        const bool given[2] = {q.hSize, q.vSize};
        for (int axis = 0; axis < 2; ++axis) {
            if (!given[axis]) continue;
            // A match on one given axis is enough to end the search, even if the other axis
            // differs.
            if (ApproximatelyEqual(targets[axis], products[axis])) return i;
            const float difference = std::fabs(targets[axis] - products[axis]);
            // Both axes compete for the same smallest distance. For a target of 1280, a product of
            // 1200 is 80 away and one of 1300 is 20 away, so the second wins. On a tie the earlier
            // font stays.
            if (difference < best) {
                best = difference;
                result = i;
            }
        }
    }
    if (result >= 0) return result;
    // Nothing passed, so the search is repeated with the language alone. That query has no other
    // criteria, so this condition is false the second time and the recursion ends after one step.
    if (q.language && q.OthersThanLanguage()) {
        FontStyle languageOnly{};
        languageOnly.languageCode = query->languageCode;
        return qorHuxFontFindBest(library, &languageOnly, error);
    }
    return 0;
}

// Unlike qorHuxFontFindBest, this needs every given criterion to match, both axes included, and
// returns the first such font. No match and errors give -1, but an empty query still gives 0.
int32_t qorHuxFontFindExact(FontLibrary* library, const FontStyle* query, int32_t* error) {
    int32_t ignored;
    if (error == nullptr) error = &ignored;
    *error = 0;
    if (library == nullptr) {
        *error = kFontErrorNoLibrary;
        return -1;
    }
    if (query == nullptr) {
        *error = kFontErrorArgument;
        return -1;
    }
    const Query q(library, *query);
    if (!q.Any()) return 0;
    if (library->installedCount > 0 && library->installed == nullptr) {
        *error = kFontErrorRegistry;
        return -1;
    }
    for (int32_t i = 0; i < library->installedCount; ++i) {
        const FontStyle& c = library->installed[i];
        if (!q.Passes(c)) continue;
        if (q.hSize && !ApproximatelyEqual(q.hTarget, c.hResolution * c.hSize)) continue;
        if (q.vSize && !ApproximatelyEqual(q.vTarget, c.vResolution * c.vSize)) continue;
        return i;
    }
    return -1;
}

int32_t qorHuxFontSetResolution(FontLibrary* library, float horizontal, float vertical) {
    if (library == nullptr) return kFontErrorNoLibrary;
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    // Neither axis changes unless both are valid.
    if (!(horizontal > 0) || !(vertical > 0)) return kFontErrorArgument;
    library->hResolution = horizontal;
    library->vResolution = vertical;
    return 0;
}

int32_t qorHuxFontSetAltChar(FontLibrary* library, uint32_t character) {
    if (library == nullptr) return kFontErrorNoLibrary;
    // Only the low 16 bits are kept, so a character above FFFF hex is stored as a different one.
    library->alternateCharacter = static_cast<uint16_t>(character);
    return 0;
}

float qorHuxFontPixelToPointH(FontLibrary* library, int32_t* error, float pixels) {
    // The zero for a null library is a placeholder; Convert reports the missing library before it
    // looks at the resolution.
    return Convert(library, error, pixels, library != nullptr ? library->hResolution : 0, true);
}
float qorHuxFontPixelToPointV(FontLibrary* library, int32_t* error, float pixels) {
    return Convert(library, error, pixels, library != nullptr ? library->vResolution : 0, true);
}
float qorHuxFontPointToPixelH(FontLibrary* library, int32_t* error, float points) {
    return Convert(library, error, points, library != nullptr ? library->hResolution : 0, false);
}
float qorHuxFontPointToPixelV(FontLibrary* library, int32_t* error, float points) {
    return Convert(library, error, points, library != nullptr ? library->vResolution : 0, false);
}

// Combines two sources: measurements from the font's own header, and names and codes from the
// installed list. Fonts opened from a caller's file or from memory have no list entry, so those
// fields stay zero for them.
int32_t qorHuxFontGetInfo(Font* font, FontInfo* info) {
    if (font == nullptr || info == nullptr) return kFontErrorArgument;
    const FontData* data = font->data;
    if (data == nullptr) return kFontErrorNoData;
    std::memset(info, 0, sizeof *info);
    if (data->fallback) {
        FallbackFontInfo(info);
        return 0;
    }
    const FontHeader& h = data->header;
    for (int i = 0; i < 10; ++i) {
        info->metrics[i] = h.metrics[i];
        // The first two metrics are converted as unsigned values and the other eight as they are
        // stored. All are in 64ths, so 96 becomes 1.5 pixels.
        info->metricsPixels[i] = (i < 2 ? static_cast<float>(static_cast<uint32_t>(h.metrics[i]))
                                        : static_cast<float>(h.metrics[i])) / 64.0f;
    }
    info->maxBitmapWidth = h.maxBitmapWidth;
    info->maxBitmapHeight = h.maxBitmapHeight;
    info->glyphCount = h.glyphCount;
    info->hSize = static_cast<float>(h.hSize) / 64.0f;
    info->vSize = static_cast<float>(h.vSize) / 64.0f;
    info->hResolution = static_cast<float>(h.hResolution) / 64.0f;
    info->vResolution = static_cast<float>(h.vResolution) / 64.0f;
    info->depth = h.depth;
    if (data->sourceKind == kFontSourceInstalledStream || data->sourceKind == kFontSourceInstalledWhole) {
        const FontLibrary* library = data->library;
        // The measurements above are already written when this fails, so after an error the
        // structure is only partly filled.
        if (data->installedIndex < 0 || data->installedIndex >= library->installedCount || library->installed == nullptr)
            return kFontErrorArgument;
        const FontStyle& s = library->installed[data->installedIndex];
        info->weight = s.weight;
        info->familyCode = s.familyCode;
        info->style = s.style;
        info->subStyle = s.subStyle;
        info->languageCode = s.languageCode;
        info->regionCode = s.regionCode;
        info->countryCode = s.countryCode;
        std::memcpy(info->fontName, s.fontName, kFontNameLength);
        std::memcpy(info->fileName, s.fileName, kFontNameLength);
        info->extraAttributes = s.extraAttributes;
        info->expireDate = s.expireDate;
    }
    return 0;
}

}  // extern "C"
