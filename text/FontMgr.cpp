/*
 * Keeps one shared record per open font for every FontSet, and picks which slot's font draws a
 * character. A set turns each slot into a font id, then takes the record the map holds for that id
 * or creates one, and reference counts decide when a font closes. Measuring and drawing choose a
 * slot from the character code, the language and the glyphs present, then pass the call to the
 * library. The manager's single semaphore guards the map, the library and the glyph cache. Init
 * must succeed before sets can draw; sets may outlive Term and get fonts again when reopened after
 * a new start.
 */
#include "text/FontMgr.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/Map.h"
#include "hux/Stream.h"
#include "huxhost/shell/TzoBridge.h"
#include "text/GlyphCache.h"

// Failure bits collect here with |= and are zeroed when a start begins, so a value may combine
// several failures. Calling Init while the library is running leaves it alone.
uint32_t qorHuxFontError = 0;

namespace {

constexpr uint32_t kGlyphCacheEntries = 71;
constexpr uint32_t kLibrarySlotCount = 1620;  // the library takes it as 9
constexpr uint32_t kDefaultFontId = 5;
constexpr int kOpenWhole = 1;
constexpr int kOpenStream = 0;
constexpr float kDefaultPoints = 14.0f;
// Characters below this are controls: no font is asked about them.
constexpr uint32_t kFirstDrawnCharacter = 32;
// Shadow extents are 26.6 and include one pixel of the glyph itself.
constexpr uint32_t kShadowExtentBase = 64;
// Installed-font languages that the matching queries ask for.
constexpr uint16_t kLanguageSlot0 = 2;
// Slots 3 and 4 send the same query, so without font images they resolve to one id and share one
// record.
constexpr uint16_t kLanguageSlots3And4 = 3;
// System languages with their own ideograph rules.
constexpr uint32_t kLanguageIdeographSlot2 = 9;
// Bounds are inclusive. Under language 9 ideographs go directly to slot 2, so for them the
// preference this range gives in SlotForLocked matters only under 10 and 11.
constexpr uint32_t kLanguageOwnVariantsLow = 9;
constexpr uint32_t kLanguageOwnVariantsHigh = 11;

// Only the pointer is stored, so the memory must stay valid for as long as a slot may be opened
// from it.
struct FontImage {
    const void* data;
    uint32_t size;
};

// State for the whole process. Teardown resets the heap, cache, library and map, but the images,
// language and shell flag carry over to the next start.
struct Manager {
    void* heapBlock = nullptr;
    Heap* heap = nullptr;
    GlyphCache* cache = nullptr;
    FontLibraryParam param{};
    FontLibrary* library = nullptr;
    CachedFont** defaultFont = nullptr;
    // Maps a font id to its record without holding a reference: the last Release removes the
    // entry.
    Map<uint32_t, CachedFont*> fonts;
    int semaphore;
    FontImage images[kFontSlots] = {};
    // Atomic because qorHuxFontMgrSlotOf reads this and shellFlag without taking the semaphore.
    std::atomic<uint32_t> language{0};
    std::atomic<uint32_t> shellFlag{0};
    // How many fonts may still be read whole into memory; one per start, and zeroed when such an
    // open reports an error.
    uint32_t preloadBudget = 1;

    Manager() : semaphore(GraphicsLock::Create()) {}
    ~Manager() { GraphicsLock::Delete(semaphore); }
};

// Built on first use, so the semaphore exists before any Lock can ask for it.
Manager& Mgr() {
    static Manager manager;
    return manager;
}

class Lock : public GraphicsLock::Guard {
public:
    Lock() : GraphicsLock::Guard(Mgr().semaphore) {}
};

// Uses the private heap when there is one, else the general allocator. HeapFree makes the same
// test, so m.heap must not change while blocks are outstanding; Init sets it before the cache and
// library, and Teardown clears it after both.
void* HeapAlloc(uint32_t size) {
    Manager& m = Mgr();
    return m.heap != nullptr ? qorHuxMallocHeap(m.heap, 0, size) : qorHuxMalloc(size);
}

void HeapFree(void* block) {
    Manager& m = Mgr();
    if (m.heap != nullptr) {
        qorHuxFreeHeap(m.heap, 0, block);
    } else {
        qorHuxFree(block);
    }
}

// Library callbacks.
void* LibraryAlloc(void*, uint32_t size) {
    void* block = HeapAlloc(size);
    if (block == nullptr && Mgr().cache != nullptr) {
        // The library is inside a glyph read and holds the cache: empty it and try once more.
        Mgr().cache->Flush(true);
        block = HeapAlloc(size);
    }
    return block;
}

void LibraryFree(void*, void* block) { HeapFree(block); }

void* LibraryOpen(void*, const char* path, int32_t* error) {
    FileStream* stream = qorHuxFopen(path, "r");
    *error = stream != nullptr ? 0 : kFontErrorOpen;
    return stream;
}

int32_t LibraryClose(void*, void* handle) {
    return qorHuxFclose(static_cast<FileStream*>(handle)) != 0 ? kFontErrorClose : 0;
}

// A short read counts as a failure even when some items arrived. *error is written only then, so
// the caller must clear it first.
uint32_t LibraryRead(void*, void* handle, void* buffer, uint32_t itemSize, uint32_t itemCount, int32_t* error) {
    const size_t read = qorHuxFread(buffer, itemSize, itemCount, static_cast<FileStream*>(handle));
    if (read < itemCount) *error = kFontErrorRead;
    return static_cast<uint32_t>(read);
}

int32_t LibrarySeek(void*, void* handle, uint32_t offset) {
    return qorHuxFseek(static_cast<FileStream*>(handle), static_cast<int32_t>(offset), 0) != 0 ? kFontErrorSeek : 0;
}

// The glyph cache's own callbacks: no retry.
void* CacheAlloc(uint32_t size) { return HeapAlloc(size == 0 ? 1 : size); }
void CacheCopy(void* destination, const void* source, uint32_t size) { std::memcpy(destination, source, size); }

bool HasGlyph(const CachedFont* cached, uint32_t character) {
    return cached != nullptr && cached->font != nullptr && qorHuxFontHasGlyph(cached->font, character) != 0;
}

// The map's record for the id is this one (a record left behind by an end of the manager, or
// replaced by a newer open of its id, is no longer shared).
bool IsShared(const CachedFont* cached) {
    auto* node = Mgr().fonts.Find(cached->id);
    return node != nullptr && node != Mgr().fonts.End() && node->value == cached;
}

// Gives the shadow's reach on one side, in 26.6. An extent of 192 (3 pixels) gives (192 - 64) / 2
// = 64, one pixel per side. The comparison keeps extents under 64 from wrapping below zero.
uint32_t Overhang(uint32_t extent) {
    return extent > kShadowExtentBase ? (extent - kShadowExtentBase) / 2 : 0;
}

// Wraps a library conversion with the lock; the result is 0 when no library is running or the
// conversion reports an error.
template <float (*Convert)(FontLibrary*, int32_t*, float)>
float ConvertUnits(float value) {
    Lock lock;
    FontLibrary* library = Mgr().library;
    if (library == nullptr) return 0.0f;
    int32_t error = 0;
    const float result = Convert(library, &error, value);
    return error != 0 ? 0.0f : result;
}

}  // namespace

// CachedFont

uint32_t CachedFont::IdFor(const FontSet* set, int slot, float size) {
    Manager& m = Mgr();
    if (m.images[slot].data != nullptr) return kFontIdImageBase + static_cast<uint32_t>(slot);
    if (slot == 1) return 0;
    if (slot == 2) return kFontIdFallback;
    FontStyle query{};
    query.hSize = size;
    query.familyCode = set->family;
    query.style = set->style;
    query.languageCode = slot == 0 ? kLanguageSlot0 : kLanguageSlots3And4;
    int32_t error = 0;
    const int32_t best = qorHuxFontFindBest(m.library, &query, &error);
    return error != 0 || best < 0 ? 0 : static_cast<uint32_t>(best);
}

// Returns a record with one reference, owned by the caller. A failed open still yields a record,
// with a null font, and it is entered in the map, so other sets share the failure instead of
// retrying while it is held. Null comes back only when the record itself can't be allocated.
CachedFont* CachedFont::Create(int slot, uint32_t id, Preload preload) {
    Manager& m = Mgr();
    // Taken from the general allocator, not the private heap, because sets may hold records after
    // Teardown has deleted that heap.
    auto* cached = static_cast<CachedFont*>(qorHuxMalloc(sizeof(CachedFont)));
    if (cached == nullptr) return nullptr;
    cached->font = nullptr;
    cached->id = id;
    cached->references = 1;

    const bool fallbackSlot = slot == 2;
    int32_t error = 0;
    const FontImage& image = m.images[slot];
    if (image.data != nullptr) {
        // Slot 2 takes the bitmap font, or a font of the glyph format in its place (a shell's
        // font for a language whose characters slot 2 draws, at the size the other slots draw).
        cached->font = qorHuxFontOpenMemory(m.library, image.data, image.size, &error);
        if (cached->font == nullptr && fallbackSlot) {
            // Cleared so that the first attempt's error does not make the check below close a font
            // the second attempt opened.
            error = 0;
            cached->font = qorHuxFontOpenFallbackMemory(m.library, image.data, image.size, &error);
        }
    } else {
        const auto open = fallbackSlot ? qorHuxFontOpenFallback : qorHuxFontOpenIndex;
        // Only slot 0 with a real match may be read whole. Id 0 is excluded because it also stands
        // for a failed match.
        if (m.preloadBudget > 0 && slot == 0 && preload == Preload::kAllowed && id > 0) {
            cached->font = open(m.library, static_cast<int32_t>(id), kOpenWhole, &error);
            if (error != 0) {
                // One failure ends whole reads until the next start; the stream open below then
                // serves this font.
                m.preloadBudget = 0;
                if (cached->font != nullptr) qorHuxFontClose(cached->font);
                cached->font = nullptr;
            } else if (cached->font != nullptr) {
                --m.preloadBudget;
            }
        }
        if (cached->font == nullptr) {
            error = 0;
            cached->font = open(m.library, static_cast<int32_t>(id), kOpenStream, &error);
            if (cached->font == nullptr) qorHuxFontError |= kFontMgrErrorOpen;
        }
    }
    if (error != 0 && cached->font != nullptr) {
        qorHuxFontClose(cached->font);
        cached->font = nullptr;
    }
    auto inserted = m.fonts.Insert(id, cached);
    // Points the entry at this record even if the id was already present; IsShared then reports
    // the older record as no longer shared.
    if (inserted.node != nullptr) inserted.node->value = cached;
    return cached;
}

// The caller holds the semaphore and must drop its pointer afterwards, as the last reference frees
// the record.
void CachedFont::Release() {
    if (--references != 0) return;
    if (font != nullptr) qorHuxFontClose(font);
    // Without this test, a record left from before a Teardown could erase the entry of a newer
    // record with the same id.
    if (IsShared(this)) Mgr().fonts.EraseKey(id);
    qorHuxFree(this);
}

// FontSet

void FontSet::Init() {
    std::fill(std::begin(slots), std::end(slots), nullptr);
    family = 0;
    style = 0;
    extra = 0;
    size = kDefaultPoints;
    Reopen();
}

void FontSet::SetSize(float points) {
    size = points;
    Reopen();
}

// The low 16 bits carry the family and the high 16 the style: 0x00020001 gives family 1, style 2.
void FontSet::SetStyle(const FontSetStyle& request) {
    family = static_cast<uint16_t>(request.familyAndStyle);
    style = static_cast<uint16_t>(request.familyAndStyle >> 16);
    extra = request.extra;
    size = request.size;
    Reopen();
}

void FontSet::ReleaseAll() {
    Lock lock;
    for (CachedFont*& cached : slots) {
        if (cached != nullptr) cached->Release();
        cached = nullptr;
    }
}

// Takes no lock and adds no reference: the handle is good only until the slot is reopened or
// released, or the manager ends.
Font* FontSet::GetFont(uint32_t slot) const {
    if (slot >= kFontSlots || slots[slot] == nullptr) return nullptr;
    return slots[slot]->font;
}

// Needs the semaphore held. Afterwards the slot holds one reference to the record for its id, or
// null if allocation failed.
void FontSet::OpenSlot(int slot, float points) {
    Manager& m = Mgr();
    const uint32_t id = CachedFont::IdFor(this, slot, points);
    CachedFont*& held = slots[slot];
    // A resize that still matches the same font keeps its record. The IsShared test makes a set
    // left over from an earlier start drop its emptied record and open again.
    if (held != nullptr && held->id == id && IsShared(held)) return;
    // Released before the new open, so a font that only this set used is closed first.
    if (held != nullptr) held->Release();
    held = nullptr;
    auto* node = m.fonts.Find(id);
    if (node != nullptr && node != m.fonts.End()) {
        held = node->value;
        ++held->references;
    } else {
        held = CachedFont::Create(slot, id, CachedFont::Preload::kAllowed);
    }
}

// Opens the slots for the current size and style, then gathers maxima over the fonts that opened,
// so layout can allow for whichever slot draws. Slots without a font are skipped.
void FontSet::Reopen() {
    Lock lock;
    largestMetric2 = 0;
    largestBitmapHeight = 0;
    shadowOverhangX = 0;
    shadowOverhangY = 0;
    float largest = size;
    static constexpr int kOrder[] = {1, 2, 3, 0, 4};
    // Slot 4 comes last in kOrder so that a count of 4 leaves out just that slot; characters are
    // routed to it only when the shell flag is 1.
    const int count = Mgr().shellFlag == 1 ? 5 : 4;
    for (int i = 0; i < count; ++i) {
        const int slot = kOrder[i];
        OpenSlot(slot, size);
        const CachedFont* cached = slots[slot];
        FontInfo info;
        if (cached == nullptr || cached->font == nullptr || qorHuxFontGetInfo(cached->font, &info) != 0) continue;
        largest = std::max(largest, info.hSize);
        largestMetric2 = std::max(largestMetric2, info.metrics[2]);
        largestBitmapHeight = std::max<uint32_t>(largestBitmapHeight, info.maxBitmapHeight);
        const FontHeader& header = cached->font->data->header;
        shadowOverhangX = std::max(shadowOverhangX, Overhang(header.shadowXExtent));
        shadowOverhangY = std::max(shadowOverhangY, Overhang(header.shadowYExtent));
    }
    // A size of 0 asks for the largest font's own size, which makes the scale 1. Otherwise size 14
    // with a largest hSize of 20 gives 0.7. If nothing opened and size is 0, the scale stays 0 and
    // the division is avoided.
    if (size == 0.0f) size = largest;
    scale = largest == 0.0f ? 0.0f : size / largest;
}

// Refines the character's slot by the glyphs really present, but only for slot 1 with a font open
// in slot 2. Under languages 9 to 11 slot 1 is kept only if it has the glyph and slot 2 lacks it.
// Under others slot 2 is used only if it has the glyph and slot 1 lacks it. The caller holds the
// semaphore.
int FontSet::SlotForLocked(uint32_t character) const {
    const int slot = qorHuxFontMgrSlotOf(character);
    if (slot != 1 || slots[2] == nullptr || slots[2]->font == nullptr) return slot;
    const uint32_t language = Mgr().language;
    if (language >= kLanguageOwnVariantsLow && language <= kLanguageOwnVariantsHigh) {
        if (HasGlyph(slots[2], character) || !HasGlyph(slots[1], character)) return 2;
    } else if (!HasGlyph(slots[1], character) && HasGlyph(slots[2], character)) {
        return 2;
    }
    return slot;
}

int FontSet::SlotFor(uint32_t character) const {
    Lock lock;
    return SlotForLocked(character);
}

// Returns 1 on success and 0 on failure, the reverse of the library's zero for success; DrawGlyph
// does the same.
int FontSet::GetGlyphInfo(int kind, uint32_t character, CharInfo* info) {
    if (kind != kGlyphKindGlyph && kind != kGlyphKindShadow) return 0;
    Lock lock;
    const CachedFont* cached = slots[SlotForLocked(character)];
    if (cached == nullptr || cached->font == nullptr || character < kFirstDrawnCharacter) return 0;
    const int32_t result = kind == kGlyphKindGlyph ? qorHuxFontGetCharInfo(cached->font, character, info)
                                                   : qorHuxFontGetShadowInfo(cached->font, character, info);
    return result == 0 ? 1 : 0;
}

// Results are in 26.6. With bitmapLeft 2, width 10 and advance 640, left is 128 and right is
// max(12 * 64, 640) = 768. An empty bitmap, such as a space, ends at its advance. The 16-bit
// outputs reach just under 512 pixels.
int FontSet::GetGlyphExtent(int kind, uint32_t character, int16_t* left, int16_t* right, int32_t* advance) {
    CharInfo info;
    if (GetGlyphInfo(kind, character, &info) == 0) return 0;
    const int32_t start = info.bitmapLeft * 64;
    const int32_t end = info.bitmapWidth == 0
                            ? info.horizontalAdvance
                            : std::max((info.bitmapLeft + static_cast<int32_t>(info.bitmapWidth)) * 64,
                                       info.horizontalAdvance);
    if (left != nullptr) *left = static_cast<int16_t>(start);
    if (right != nullptr) *right = static_cast<int16_t>(end);
    if (advance != nullptr) *advance = info.horizontalAdvance;
    return 1;
}

int FontSet::DrawGlyph(int kind, uint32_t character, GlyphImage* image) {
    if (kind != kGlyphKindGlyph && kind != kGlyphKindShadow) return 0;
    // Held across the draw: the font handle, its glyph buffers and the glyph cache are shared
    // by every set on every thread.
    Lock lock;
    const CachedFont* cached = slots[SlotForLocked(character)];
    if (cached == nullptr || cached->font == nullptr || character < kFirstDrawnCharacter) return 0;
    const int32_t result = kind == kGlyphKindGlyph ? qorHuxFontGetCharGlyphImage(cached->font, character, image)
                                                   : qorHuxFontGetShadowGlyphImage(cached->font, character, image);
    return result == 0 ? 1 : 0;
}

float FontSet::GetPixelSize() const { return qorHuxFontMgrPointToPixelH(size); }

// The manager

namespace {
void Teardown();
}

// Returns 1 when the library is up, including when it already was. Missing heap, cache or default
// font is tolerated: allocation falls back to the general allocator, the library gets no cache
// hooks, and the default stays empty. After a failure the heap and cache remain until the next
// Init or Term.
int qorHuxFontMgrInit(uint32_t heapSize) {
    Manager& m = Mgr();
    Lock lock;
    if (m.library != nullptr) return 1;  // already running
    Teardown();  // what a failed start left
    m.preloadBudget = 1;
    qorHuxFontError = 0;

    m.heapBlock = qorHuxMemalign(16, heapSize);
    if (m.heapBlock != nullptr) m.heap = qorHuxCreateHeap(0, heapSize, m.heapBlock);

    static const GlyphCacheCallbacks cacheCallbacks = {CacheAlloc, HeapFree, CacheCopy};
    m.cache = GlyphCache::Create(&cacheCallbacks, kGlyphCacheEntries);

    m.param = FontLibraryParam{};
    m.param.slotCount = kLibrarySlotCount;
    m.param.cacheHooks = m.cache != nullptr ? m.cache->Hooks() : nullptr;
    m.param.alloc = LibraryAlloc;
    m.param.free = LibraryFree;
    m.param.open = LibraryOpen;
    m.param.close = LibraryClose;
    m.param.read = LibraryRead;
    m.param.seek = LibrarySeek;
    int32_t error = 0;
    m.library = qorHuxFontCreateLibrary(&m.param, &error);
    if (error != 0 && m.library != nullptr) {
        qorHuxFontDestroyLibrary(m.library);
        m.library = nullptr;
    }
    if (m.library == nullptr) {
        qorHuxFontError |= kFontMgrErrorNoLibrary;
        return 0;
    }

    m.defaultFont = static_cast<CachedFont**>(qorHuxMalloc(sizeof(CachedFont*)));
    // The manager's own reference keeps this font open between sets. It is opened as a stream,
    // leaving the one whole read for a set's slot 0.
    if (m.defaultFont != nullptr) *m.defaultFont = CachedFont::Create(0, kDefaultFontId, CachedFont::Preload::kNo);

    m.shellFlag = static_cast<uint32_t>(qorTzoBridgeGetFontSlotFlag());
    return 1;
}

namespace {

// Ends what a start made; the caller holds the semaphore.
void Teardown() {
    Manager& m = Mgr();
    if (m.defaultFont != nullptr) {
        if (*m.defaultFont != nullptr) (*m.defaultFont)->Release();
        qorHuxFree(m.defaultFont);
        m.defaultFont = nullptr;
    }
    // Sets may outlive the manager: their records lose their fonts before the library goes, and
    // leave the map so that a later start opens afresh.
    for (auto* node = m.fonts.Begin(); node != nullptr && node != m.fonts.End(); node = m.fonts.Next(node)) {
        if (node->value->font != nullptr) qorHuxFontClose(node->value->font);
        // Only the font is cleared; the record is freed when the last set holding it calls
        // Release, which then has nothing to close.
        node->value->font = nullptr;
    }
    m.fonts.Clear();
    if (m.library != nullptr) qorHuxFontDestroyLibrary(m.library);
    m.library = nullptr;
    if (m.cache != nullptr) GlyphCache::Destroy(m.cache);
    m.cache = nullptr;
    if (m.heap != nullptr) qorHuxDeleteHeap(m.heap);
    m.heap = nullptr;
    if (m.heapBlock != nullptr) qorHuxFree(m.heapBlock);
    m.heapBlock = nullptr;
}

}  // namespace

void qorHuxFontMgrTerm() {
    Lock lock;
    Teardown();
}

// Opens nothing itself: the image is read when a record for the slot is next created. Null data
// returns the slot to its usual font.
void qorHuxFontMgrSetFontImage(uint32_t slot, const void* data, uint32_t size) {
    if (slot >= kFontSlots) return;
    Lock lock;
    Mgr().images[slot] = FontImage{data, size};
}

// Needs no reopening, since the language affects only which slot is chosen, at each lookup.
void qorHuxFontMgrSetLanguage(uint32_t language) { Mgr().language = language; }

uint32_t qorHuxFontMgrGetFontCount() {
    Lock lock;
    if (Mgr().library == nullptr) return 0;
    int32_t error = 0;
    const int32_t count = qorHuxFontGetFontCount(Mgr().library, &error);
    return error != 0 || count < 0 ? 0 : static_cast<uint32_t>(count);
}

// Routes by the low 16 bits alone, without checking that the font has the glyph; SlotForLocked
// adds that.
int qorHuxFontMgrSlotOf(uint32_t character) {
    const uint32_t c = character & 0xFFFF;
    const Manager& m = Mgr();
    if (c < 0x100) return 0;
    if (m.shellFlag == 1) {
        // Tested before the ranges because 0x5EAC and 0x7B7F are also ideographs. With the flag
        // set, 0x5EAC gives 4 under language 1, but 1 under language 10, where SlotForLocked may
        // still move it to slot 2.
        if (c == 0x3016 || c == 0x3017 || c == 0x5EAC || c == 0x7B7F) {
            const uint32_t language = m.language;
            return language >= kLanguageOwnVariantsLow && language <= kLanguageOwnVariantsHigh ? 1 : 4;
        }
        if (c == 0x277F || c == 0x33CA || (c >= 0x2155 && c <= 0x215A) || (c >= 0xE0C9 && c <= 0xE577)) return 4;
    }
    if (c >= 0x0400 && c <= 0x04FF) return 0;
    // Slot 3 takes the Hangul ranges, here and in the tests below: 0xAC00 gives 3, while an
    // unlisted code such as 0x2026 falls through to 1.
    if (c >= 0x3130 && c <= 0x318F) return 3;
    if ((c >= 0x3200 && c <= 0x321F) || (c >= 0x3260 && c <= 0x327F)) return 3;
    if ((c >= 0xFFA0 && c <= 0xFFDF) || c == 0xFFE6) return 3;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)) {
        return m.language == kLanguageIdeographSlot2 ? 2 : 1;
    }
    if (c >= 0xAC00 && c <= 0xD7AF) return 3;
    return 1;
}

int qorHuxFontMgrIsSlot0Char(uint32_t character) { return qorHuxFontMgrSlotOf(character) == 0 ? 1 : 0; }

// A shadow gets half the glyph's scale. Any other kind leaves both outputs untouched and still
// returns 1.
int qorHuxFontMgrGetGlyphScale(const FontSet*, int kind, int32_t* horizontal, int32_t* vertical) {
    if (kind == kGlyphKindGlyph) {
        *horizontal = *vertical = 64;
    } else if (kind == kGlyphKindShadow) {
        *horizontal = *vertical = 32;
    }
    return 1;
}

float qorHuxFontMgrPixelToPointH(float value) { return ConvertUnits<qorHuxFontPixelToPointH>(value); }
float qorHuxFontMgrPixelToPointV(float value) { return ConvertUnits<qorHuxFontPixelToPointV>(value); }
float qorHuxFontMgrPointToPixelH(float value) { return ConvertUnits<qorHuxFontPointToPixelH>(value); }
float qorHuxFontMgrPointToPixelV(float value) { return ConvertUnits<qorHuxFontPointToPixelV>(value); }

namespace FontMgrTesting {

// Counts records, including the default font's and those whose open failed.
int32_t CachedFontCount() {
    Lock lock;
    return Mgr().fonts.Count();
}

uint32_t PreloadBudget() { return Mgr().preloadBudget; }

FontLibrary* Library() { return Mgr().library; }

}  // namespace FontMgrTesting
