// Font files: the header and tables read at open, the lookup of a character's glyph record, the
// bit-packed glyph header and body, run-length coded 4-bit bitmaps, composite glyphs, shadows,
// and the glyph operations on a Font handle. Every field of the file is bounded before use: a
// glyph whose record does not hold together reads as missing.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "hux/Sha1.h"
#include "huxhost/kernel/FileService.h"
#include "runtime/ByteReader.h"
#include "text/FontLibrary.h"

using namespace hux::font;

namespace {

// This first part is read alone, because the version in it decides how long the rest of the header
// is: 392 bytes in total for versions 1 and 2, 412 for version 3.
constexpr uint32_t kHeadSize = 12;
constexpr uint32_t kHeaderSizeV12 = 380;
constexpr uint32_t kHeaderSizeV3 = 400;
constexpr uint32_t kGlyphHeaderSizeV1 = 6;
constexpr uint32_t kGlyphHeaderSize = 8;
constexpr uint32_t kShadowHeaderSize = 6;
constexpr uint32_t kMetricEntrySize = 8;
constexpr uint32_t kRangeEntrySize = 4;
// Bounds the codes array in DrawGlyph and qorHuxFontGetCharImageRect; DecodeMetrics rejects a
// composite with a larger count, so those loops need no check of their own.
constexpr uint32_t kMaxComponents = 4;
constexpr uint32_t kControlLimit = 32;  // missing characters below this draw nothing
// No font section comes near this; a bigger one is a broken file, not an allocation to try.
constexpr uint64_t kMaxSectionSize = 64u << 20;

// Internal result of a glyph read whose record lies outside a memory source: the glyph is bad
// and reads as missing.
constexpr int32_t kBadGlyph = 1;

// The values are those of the 2-bit kind field in the record header, so they cannot be renumbered.
enum BitmapKind : uint32_t { kBitmapNone = 0, kBitmapRows = 1, kBitmapColumns = 2, kBitmapComposite = 3 };
// kMetrics and kBitmap read the glyph body, and only kBitmap decodes its pixels. kShadow skips the
// body and reads the shadow record behind it.
enum class LoadMode { kMetrics, kBitmap, kShadow };

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// A w-bit field (1 to 32) at bit position `bit`, lowest bit first; false when it does not lie
// wholly inside the size bytes.
bool ReadBits(const uint8_t* data, uint64_t size, uint64_t bit, uint32_t width, uint32_t* out) {
    // A width of zero, or one above 32, reads as the value 0 and succeeds. A table with zero-bit
    // entries therefore gives 0 for any index, even when it has no bytes at all.
    if (width == 0 || width > 32) {
        *out = 0;
        return true;
    }
    // Collects the bytes the field touches, highest first, then shifts the field down. For 12 bits
    // at bit 4 of the bytes A5 3C, the window is 0x3CA5 and the result 0x3CA. A 32-bit field can
    // start at bit 7 of a byte and span five bytes, hence the 64-bit window.
    const uint64_t end = bit + width;
    if (data == nullptr || (end + 7) / 8 > size) return false;
    uint64_t window = 0;
    const uint64_t first = bit / 8;
    const uint64_t last = (end - 1) / 8;
    for (uint64_t i = last + 1; i-- > first;) window = (window << 8) | data[i];
    window >>= bit % 8;
    *out = static_cast<uint32_t>(window & ((uint64_t{1} << width) - 1));
    return true;
}

// An alignment of 0 counts as 1, which avoids a division by zero on a file value. Align(13, 4) is
// 16.
uint64_t Align(uint64_t size, uint32_t alignment) {
    const uint64_t a = alignment == 0 ? 1 : alignment;
    return (size + a - 1) / a * a;
}

// ceil(count * bits / 8) rounded up to the alignment. Widths above 64 bits are taken as 64,
// which keeps the product in 64 bits; such a file fails the size cap anyway.
uint64_t SectionSize(uint64_t count, uint64_t bits, uint32_t alignment) {
    return Align((count * std::min<uint64_t>(bits, 64) + 7) / 8, alignment);
}

// Reads the glyph record bit stream of a body.
class BitStream {
public:
    BitStream(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    // The position moves only after a successful read, so a failed read leaves the stream where it
    // was.
    bool Read(uint32_t width, uint32_t* out) {
        if (!ReadBits(m_data, m_size, m_bit, width, out)) return false;
        m_bit += width;
        return true;
    }
    uint64_t Position() const { return m_bit; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint64_t m_bit = 0;
};

// The decoded bit-field header of a glyph or shadow record.
struct GlyphHeader {
    uint32_t recordSize;
    uint32_t width;
    uint32_t height;
    int32_t left;
    int32_t top;
    uint32_t kind;
    uint32_t indexFlags;  // bit 0 dimensions .. bit 3 advances
    uint32_t shadowA;
    uint32_t shadowB;
    uint32_t shadowC;
    uint32_t shadowIndex;
};

// Two's complement in 7 bits, giving -64 to 63: 0x3F is 63, 0x40 is -64 and 0x7F is -1. Higher
// bits are masked off here, so callers pass the shifted word as it is.
int32_t Signed7(uint64_t v) { return static_cast<int32_t>(v & 0x7F) - ((v & 0x40) != 0 ? 0x80 : 0); }

// The fields are packed from the lowest bit of a little-endian word. The common ones take 14 + 4 *
// 7 + 2 + 4 = 48 bits, exactly the 6-byte header of version 1 glyphs and shadows. The 8-byte
// header adds 16 bits of shadow fields, which otherwise stay zero. A bitmap is thus at most 127 x
// 127 and a record at most 16383 bytes.
GlyphHeader DecodeHeader(const uint8_t* bytes, uint32_t size) {
    uint64_t v = 0;
    for (uint32_t i = size; i-- > 0;) v = (v << 8) | bytes[i];
    GlyphHeader h{};
    h.recordSize = v & 0x3FFF;
    h.width = (v >> 14) & 0x7F;
    h.height = (v >> 21) & 0x7F;
    h.left = Signed7(v >> 28);
    h.top = Signed7(v >> 35);
    h.kind = (v >> 42) & 3;
    h.indexFlags = (v >> 44) & 0xF;
    if (size == kGlyphHeaderSize) {
        h.shadowA = (v >> 48) & 3;
        h.shadowB = (v >> 50) & 3;
        h.shadowC = (v >> 52) & 7;
        h.shadowIndex = (v >> 55) & 0x1FF;
    }
    return h;
}

// Keeps the word tricks in DecodeRuns independent of the host's byte order: on a big-endian host
// it swaps after a load and again before a store.
uint64_t LittleEndian64(uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
    return v;
}

// Eight nibbles, the first in the low bits, to eight bytes, the first in the low byte.
uint64_t SpreadNibbles(uint32_t nibbles) {
    uint64_t v = nibbles;
    // Each step doubles the spacing: halves, then bytes, then nibbles are moved apart and the
    // duplicates masked off. 0x321 goes through 0x00030021 to 0x00030201.
    v = (v | v << 16) & 0x0000FFFF0000FFFFu;
    v = (v | v << 8) & 0x00FF00FF00FF00FFu;
    return (v | v << 4) & 0x0F0F0F0F0F0F0F0Fu;
}

// Run-length decoding of width x height 4-bit pixels in the order `Kind` names; false when the
// data runs out first.
template <uint32_t Kind>
bool DecodeRuns(const uint8_t* data, uint64_t nibbles, uint64_t n, uint32_t width, uint32_t height, uint8_t* bitmap) {
    // A code nibble with bit 3 set copies the next 16 - code nibbles; otherwise the next nibble is
    // repeated code + 1 times. The nibbles 2, F, E, 3, 4 give the pixels F F F 3 4. The low nibble
    // of a byte comes first, so these are stored as F2 3E and a final low 4.
    const uint32_t total = width * height;
    auto nibble = [&](uint64_t i) -> uint8_t { return (data[i / 2] >> ((i & 1) * 4)) & 0xF; };
    uint32_t written = 0;
    uint32_t x = 0;
    uint32_t y = 0;
    // Pixels in column order move down a column, then to the top of the next.
    auto put = [&](uint8_t value) {
        bitmap[y * width + x] = value;
        if (++y == height) y = 0, ++x;
    };
    // Runs are at most eight pixels. In rows order, while eight whole pixels still fit and the
    // code with eight nibbles after it can be read, a run is written eight bytes at a time (the
    // extra bytes are written over later): a repeat as its value spread, a copy as its nibbles
    // spread, both worked out and one chosen without a branch.
    if constexpr (Kind == kBitmapRows) {
        const uint64_t bytes = nibbles / 2;
        // The first test keeps the eight-byte store inside the bitmap, the second keeps the
        // eight-byte load inside the data. After an odd start 15 nibbles are left in the word,
        // enough for a code and the longest copy of eight. Whatever fails either test is left to
        // the loop below.
        while (written + 8 <= total && n / 2 + 8 <= bytes) {
            uint64_t word;
            std::memcpy(&word, data + n / 2, 8);
            word = LittleEndian64(word) >> ((n & 1) * 4);
            const auto code = static_cast<uint32_t>(word & 0xF);
            const uint64_t rest = word >> 4;
            const bool copy = (code & 8) != 0;
            const uint32_t count = copy ? 16 - code : (code & 7) + 1;
            const uint64_t pixels = copy ? SpreadNibbles(static_cast<uint32_t>(rest)) : (rest & 0xF) * 0x0101010101010101u;
            const uint64_t stored = LittleEndian64(pixels);
            std::memcpy(bitmap + written, &stored, 8);
            // A copy uses up its code and its pixels; a repeat uses its code and one value,
            // whatever its length.
            n += copy ? 1 + count : 2;
            written += count;
        }
    }
    while (written < total) {
        if (n >= nibbles) return false;
        const uint32_t code = nibble(n++);
        if ((code & 8) != 0) {
            const uint32_t run = 16 - code;
            // The whole run must be present in the data, even if the bitmap has room for just part
            // of it. Pixels beyond the bitmap are then dropped by the min with total - written,
            // which also keeps put within bounds.
            if (n + run > nibbles) return false;
            const uint32_t count = std::min(run, total - written);
            for (uint32_t i = 0; i < count; ++i) {
                if constexpr (Kind == kBitmapRows)
                    bitmap[written + i] = nibble(n + i);
                else
                    put(nibble(n + i));
            }
            written += count;
            n += run;
        } else {
            if (n >= nibbles) return false;
            const uint8_t value = nibble(n++);
            const uint32_t count = std::min((code & 7) + 1, total - written);
            if constexpr (Kind == kBitmapRows) {
                std::memset(bitmap + written, value, count);
            } else {
                for (uint32_t i = 0; i < count; ++i) put(value);
            }
            written += count;
        }
    }
    return true;
}

bool DecodeBitmap(const uint8_t* data, uint32_t size, uint64_t bit, uint32_t kind, uint32_t width, uint32_t height,
                  uint8_t* bitmap) {
    // Empty, kBitmapNone and composite images succeed without a write, leaving the zeros set by
    // AllocateBitmap. This also guarantees DecodeRuns a nonzero height, on which its column
    // stepping relies.
    if (width * height == 0 || (kind != kBitmapRows && kind != kBitmapColumns)) return true;
    // Positions count in nibbles from here on, two to a byte, so the bitmap has to begin on a
    // multiple of 4 bits.
    const uint64_t nibbles = size * uint64_t{2};
    if (bit % 4 != 0 || bit / 4 > nibbles) return false;
    return kind == kBitmapRows ? DecodeRuns<kBitmapRows>(data, nibbles, bit / 4, width, height, bitmap)
                               : DecodeRuns<kBitmapColumns>(data, nibbles, bit / 4, width, height, bitmap);
}

bool IsMemory(const FontData* d) { return d->memory != nullptr; }

// The bytes [offset, offset + size) of a memory source, or null.
const uint8_t* MemoryView(const FontData* d, uint64_t offset, uint64_t size) {
    const FontMemory* m = d->memory;
    // Comparing with the remainder after the offset avoids an overflow in offset + size. An offset
    // equal to the size passes for an empty view.
    if (m == nullptr || offset > m->size || size > m->size - offset) return nullptr;
    return m->data + offset;
}

// On success, index is the position of c counted over all ranges so far. With ranges of 0x5F
// characters from 0x20 and 0x60 from 0xA0, 0xA5 gives 95 + 5 = 100. The entry count is cut to what
// the table really holds, so a count too large for it cannot cause a read past its end.
bool InRanges(const FontData* d, FontSection section, uint32_t count, uint32_t c, uint32_t* index) {
    const uint8_t* table = d->tables[section];
    const uint32_t entries = static_cast<uint32_t>(std::min<uint64_t>(count, d->tableSizes[section] / kRangeEntrySize));
    uint32_t sum = 0;
    for (uint32_t j = 0; j < entries; ++j) {
        const uint8_t* e = table + j * kRangeEntrySize;
        const uint32_t first = e[0] | (e[1] << 8);
        const uint32_t n = e[2] | (e[3] << 8);
        // The present ranges are taken as ascending, so the search can stop early. The excluded
        // ranges are scanned to the end and may be in any order.
        if (section == kSectionPresentRanges && c < first) return false;
        if (c >= first && c < first + n) {
            *index = sum + (c - first);
            return true;
        }
        sum += n;
    }
    return false;
}

// The callers replace an excluded character with the library's alternate before they look up its
// glyph.
bool IsExcluded(const FontData* d, uint32_t c) {
    uint32_t ignored;
    return d->header.rangeCountB != 0 && InRanges(d, kSectionExcludedRanges, d->header.rangeCountB, c, &ignored);
}

// The file offset of c's glyph record, or false when the font has none.
bool Lookup(const FontData* d, uint32_t c, uint32_t* offset) {
    const FontHeader& h = d->header;
    // Two table steps: character index to glyph number, then glyph number to a pointer in units of
    // pointerUnit bytes. With firstCode 0x20, 0x41 is index 33 and reads the map at bit 330 if
    // entries have 10 bits. A pointer of 300 with a unit of 4 lies 1200 bytes into the glyph data.
    if (c < h.firstCode || c > h.lastCode) return false;
    uint32_t i = c - h.firstCode;
    // With present ranges the map has entries for listed characters alone, so the index from
    // InRanges replaces the plain distance from firstCode.
    if (h.rangeCountA != 0 && !InRanges(d, kSectionPresentRanges, h.rangeCountA, c, &i)) return false;
    if (i >= h.mapCount) return false;
    uint32_t m = 0;
    if (!ReadBits(d->tables[kSectionCharacterMap], d->tableSizes[kSectionCharacterMap], uint64_t{i} * h.mapBits,
                  h.mapBits, &m))
        return false;
    // A map entry with all bits set means no glyph, such as 1023 for 10 bits. Zero-bit maps are
    // left out of the test, since their constant 0 would match and hide every glyph.
    if (h.mapBits >= 1 && h.mapBits <= 32 && m == static_cast<uint32_t>((uint64_t{1} << h.mapBits) - 1)) return false;
    if (m >= h.glyphCount) return false;
    uint32_t p = 0;
    if (!ReadBits(d->tables[kSectionGlyphPointers], d->tableSizes[kSectionGlyphPointers], uint64_t{m} * h.pointerBits,
                  h.pointerBits, &p))
        return false;
    const uint64_t at = uint64_t{d->glyphDataOffset} + uint64_t{p} * h.pointerUnit;
    if (at > UINT32_MAX) return false;
    *offset = static_cast<uint32_t>(at);
    return true;
}

// The cache slot of a key: bytes 0, 2, 4 and 6 of its SHA-1 digest. The rest of the key is the
// font's and fixed while it is open, so each font remembers the slots of recent characters and
// digests a key only once. Fonts may be read on more than one thread: each memo word is read
// and written whole.
uint32_t SlotKey(FontData* d, uint32_t c, uint32_t shadowFlag, const uint8_t* key) {
    // A memo word holds a filled mark in bit 63, the character and shadow flag in bits 32 to 62,
    // and the slot in the low half. The mark keeps a zeroed word from matching character 0.
    // Characters of 2^30 or more would run into the mark, so they are digested every time.
    const uint64_t name = uint64_t{c} << 1 | (shadowFlag & 1);
    const bool memorable = c < (1u << 30) && shadowFlag <= 1;
    const uint64_t tag = uint64_t{1} << 63 | name << 32;
    std::atomic_ref<uint64_t> memo(d->slotMemo[(c ^ shadowFlag << 6) % kSlotMemoEntries]);
    if (memorable) {
        // Relaxed order is enough because tag and slot travel in one word. Two threads that miss
        // together compute the same slot, and an overwritten entry merely costs another digest.
        const uint64_t known = memo.load(std::memory_order_relaxed);
        if ((known & ~uint64_t{0xFFFFFFFF}) == tag) return static_cast<uint32_t>(known);
    }
    uint8_t digest[kSha1DigestSize];
    qorSha1Digest(key, kGlyphCacheKeySize, digest);
    const uint32_t slot = (uint32_t{digest[0]} << 24) | (digest[2] << 16) | (digest[4] << 8) | digest[6];
    if (memorable) memo.store(tag | slot, std::memory_order_relaxed);
    return slot;
}

// One glyph read under the cache hooks: lock, find or claim at construction, unlock at the end.
class CachedRead {
public:
    // Without streaming or hooks nothing is locked, the entry stays null and Get reads the source
    // directly. Otherwise the lock is held from here until Unlock, so a second CachedRead must not
    // be made while this one still holds it.
    CachedRead(FontData* d, uint32_t c, uint32_t shadowFlag) : m_data(d) {
        GlyphCacheHooks* hooks = d->library->param.cacheHooks;
        if (!d->streamed || hooks == nullptr) return;
        m_hooks = hooks;
        m_locked = true;
        hooks->lock(hooks->user);
        // Fonts that are not installed ones get their own id, so they never share entries.
        const bool installed = d->sourceKind == kFontSourceInstalledStream;
        // The four words go into the key low byte first whatever the host, and any key bytes after
        // these 16 stay zero. The top bit keeps ids from cacheId apart from installed indexes.
        const uint32_t words[4] = {installed ? static_cast<uint32_t>(d->installedIndex) : (0x80000000u | d->cacheId),
                                   d->header.hSize, c, shadowFlag};
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) m_key[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        const uint32_t slot = SlotKey(d, c, shadowFlag, m_key);
        int found = 0;
        m_entry = hooks->find(hooks->user, slot, m_key, &found);
        m_hit = found == 1 && m_entry != nullptr;
        // A miss needs a successful claim before anything may be stored. When the claim fails the
        // entry is dropped, and the glyph is read from the source without caching.
        if (!m_hit && (m_entry == nullptr || hooks->claim(hooks->user, m_entry, m_key) < 0)) m_entry = nullptr;
    }
    ~CachedRead() { Unlock(); }
    CachedRead(const CachedRead&) = delete;
    CachedRead& operator=(const CachedRead&) = delete;

    // Clears the flag, so the destructor does not unlock a second time after an early call.
    void Unlock() {
        if (m_locked) m_hooks->unlock(m_hooks->user);
        m_locked = false;
    }
    bool Hit() const { return m_hit; }
    bool Fresh() const { return m_entry != nullptr && !m_hit; }
    // Parts 0 and 1 are the glyph's header and body, 2 and 3 the shadow's. A glyph loaded without
    // its shadow records the last two as empty instead of leaving them unset in a newly claimed
    // entry.
    void StoreEmpty(int part) {
        static const uint8_t kNothing = 0;
        if (Fresh()) m_hooks->putPart[part](m_hooks->user, m_entry, &kNothing, 0);
    }

    // Part `part` of size bytes at the file offset: from the cache entry on a hit, else from
    // the source (stored into a fresh entry). Memory sources hand back a view without a copy.
    int32_t Get(int part, uint32_t offset, uint32_t size, uint8_t* buffer, const uint8_t** out) {
        if (m_hit) {
            // getPart is not told the size, so the buffer is zeroed first; bytes the entry does
            // not fill then read as zero and not as stale memory.
            std::memset(buffer, 0, size);
            m_hooks->getPart[part](m_hooks->user, m_entry, buffer);
            *out = buffer;
            return 0;
        }
        if (IsMemory(m_data)) {
            *out = MemoryView(m_data, offset, size);
            // Here the pointer leads into the font's memory and buffer stays untouched, so callers
            // must read through out and must not free it.
            return *out != nullptr ? 0 : kBadGlyph;
        }
        // Source errors are passed on unchanged and end the load, unlike a record outside a memory
        // source, which just makes the glyph missing.
        if (const int32_t e = SourceSeek(m_data, offset); e != 0) return e;
        if (const int32_t e = SourceRead(m_data, buffer, size); e != 0) return e;
        if (m_entry != nullptr) m_hooks->putPart[part](m_hooks->user, m_entry, buffer, size);
        *out = buffer;
        return 0;
    }

private:
    FontData* m_data;
    GlyphCacheHooks* m_hooks = nullptr;
    void* m_entry = nullptr;
    bool m_hit = false;
    bool m_locked = false;
    uint8_t m_key[kGlyphCacheKeySize] = {};
};

// The character whose glyph stands in for c: itself, the alternate, or none (false).
bool Resolve(Font* font, uint32_t c, uint32_t* resolved, uint32_t* offset) {
    // currentCharacter follows the substitution, so after a fallback it names the alternate. The
    // alternate gets a single lookup, and if that fails too the callers clear the glyph.
    FontData* d = font->data;
    font->currentCharacter = static_cast<uint16_t>(c);
    if (Lookup(d, c, offset)) {
        *resolved = c;
        return true;
    }
    if (c < kControlLimit) return false;
    c = d->library->alternateCharacter;
    font->currentCharacter = static_cast<uint16_t>(c);
    *resolved = c;
    return Lookup(d, c, offset);
}

// The pointers are nulled so that a later load or clear does not release the same buffers again.
void FreeBuffers(Font* font) {
    FontLibrary* library = font->data != nullptr ? font->data->library : nullptr;
    if (library != nullptr) {
        Release(library, font->glyphData);
        Release(library, font->bitmap);
    }
    font->glyphData = nullptr;
    font->bitmap = nullptr;
}

// Takes a body of `size` bytes into the handle: streamed bodies are copied into an owned
// buffer, memory bodies are read in place.
int32_t TakeBody(Font* font, CachedRead& read, int part, uint32_t offset, uint32_t size, const uint8_t** body) {
    // Any earlier glyphData must have been released before this call, because the pointer is
    // overwritten. A cache hit needs the buffer even for a memory font, since Get copies the
    // cached part into it.
    FontLibrary* library = font->data->library;
    if (!IsMemory(font->data) || read.Hit()) {
        font->glyphData = static_cast<uint8_t*>(Allocate(library, size));
        if (font->glyphData == nullptr) return kFontErrorNoMemory;
    }
    return read.Get(part, offset, size, font->glyphData, body);
}

int32_t AllocateBitmap(Font* font, uint32_t width, uint32_t height) {
    // An empty image leaves the bitmap null, which the draw functions take as nothing to draw. As
    // with TakeBody, the old bitmap has to be released first.
    if (width == 0 || height == 0) return 0;
    font->bitmap = static_cast<uint8_t*>(Allocate(font->data->library, uint64_t{width} * height));
    if (font->bitmap == nullptr) return kFontErrorNoMemory;
    // The zeros matter: images of kind none, composites and loads for metrics leave the bitmap
    // unwritten.
    std::memset(font->bitmap, 0, uint64_t{width} * height);
    return 0;
}

// Reads the shadow record that follows a glyph record into the handle's bitmap.
int32_t ReadShadowRecord(Font* font, CachedRead& read, uint32_t shadowOffset, bool* bad) {
    // Two kinds of failure leave here: a returned code ends the load, while bad marks a record
    // that contradicts itself and makes the caller clear the glyph. Only the four bitmap fields of
    // font->glyph are set, so the metrics already there survive.
    uint8_t headerBytes[kShadowHeaderSize];
    const uint8_t* bytes = nullptr;
    if (const int32_t e = read.Get(2, shadowOffset, kShadowHeaderSize, headerBytes, &bytes); e != 0) return e;
    const GlyphHeader s = DecodeHeader(bytes, kShadowHeaderSize);
    // recordSize includes the header, so a smaller value would make the body size below wrap
    // around.
    if (s.recordSize < kShadowHeaderSize) {
        *bad = true;
        return 0;
    }
    const uint8_t* body = nullptr;
    if (const int32_t e = TakeBody(font, read, 3, shadowOffset + kShadowHeaderSize, s.recordSize - kShadowHeaderSize, &body);
        e != 0)
        return e;
    if (const int32_t e = AllocateBitmap(font, s.width, s.height); e != 0) return e;
    font->glyph.bitmapWidth = s.width;
    font->glyph.bitmapHeight = s.height;
    font->glyph.bitmapLeft = s.left;
    font->glyph.bitmapTop = s.top;
    // A shadow body has no metric groups in front, so its pixels start at bit 0.
    if (!DecodeBitmap(body, s.recordSize - kShadowHeaderSize, 0, s.kind, s.width, s.height, font->bitmap)) *bad = true;
    return 0;
}

// Decodes the metric groups (and component codes) of a glyph body; false for a bad body.
bool DecodeMetrics(Font* font, const GlyphHeader& h, const uint8_t* body, uint32_t size, uint64_t* bitmapBit) {
    FontData* d = font->data;
    // The body begins with four groups, each two 32-bit values: dimensions, X bearings, Y bearings
    // and advances. A set bit in indexFlags replaces the pair by an 8-bit index into that group's
    // table. With all four indexed the bitmap starts at bit 32, with none at bit 256; composite
    // codes move it on by 16 bits each.
    BitStream bits(body, size);
    uint32_t values[4][2];
    for (int group = 0; group < 4; ++group) {
        if ((h.indexFlags >> group) & 1) {
            uint32_t index;
            // ReadHeaderAndTables sizes each metric table as tableCounts times 8 bytes, so an
            // index below the count lies wholly inside it.
            if (!bits.Read(8, &index) || index >= d->header.tableCounts[group]) return false;
            const uint8_t* entry = d->tables[group] + index * kMetricEntrySize;
            values[group][0] = Le32(entry);
            values[group][1] = Le32(entry + 4);
        } else if (!bits.Read(32, &values[group][0]) || !bits.Read(32, &values[group][1])) {
            return false;
        }
    }
    CharInfo& g = font->glyph;
    g.bitmapWidth = h.width;
    g.bitmapHeight = h.height;
    g.bitmapLeft = h.left;
    g.bitmapTop = h.top;
    g.width = values[0][0];
    g.height = values[0][1];
    g.horizontalBearingX = static_cast<int32_t>(values[1][0]);
    g.verticalBearingX = static_cast<int32_t>(values[1][1]);
    g.horizontalBearingY = static_cast<int32_t>(values[2][0]);
    g.verticalBearingY = static_cast<int32_t>(values[2][1]);
    g.horizontalAdvance = static_cast<int32_t>(values[3][0]);
    g.verticalAdvance = static_cast<int32_t>(values[3][1]);
    g.ascender = g.horizontalBearingY;
    // Subtracted as unsigned so that extreme file values wrap instead of overflowing a signed
    // type. A bearing of 1152 and a height of 1216 give -64.
    g.descender = static_cast<int32_t>(static_cast<uint32_t>(g.horizontalBearingY) - g.height);
    // Packs 2, 2 and 3 bits into one byte: values 1, 2 and 3 give 32 + 16 + 3 = 51.
    g.shadowFlags = static_cast<uint8_t>((h.shadowA << 5) | (h.shadowB << 3) | h.shadowC);
    g.reserved = 0;
    g.shadowIndex = static_cast<uint16_t>(h.shadowIndex);
    // This flag and the component codes live in the FontData, not in the handle, so the next load
    // on the same data replaces them. Callers that go on to load components copy the codes first.
    d->composite = h.kind == kBitmapComposite;
    if (d->composite) {
        const uint32_t count = d->header.componentCount;
        if (count > kMaxComponents) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t code;
            if (!bits.Read(16, &code)) return false;
            d->componentCodes[i] = static_cast<uint16_t>(code);
        }
    }
    *bitmapBit = bits.Position();
    return true;
}

// Loads character c (or its stand-in) into the handle. `shadowFlag` goes into the cache key.
int32_t LoadGlyphRecord(Font* font, uint32_t c, LoadMode mode, uint32_t shadowFlag) {
    // Runs in a fixed order: resolve the character, read the header, drop the old buffers, then
    // read either the body or the shadow. A missing or malformed glyph ends as a cleared handle
    // with a return of 0, so a nonzero result means the source, the allocator or a bad memory
    // record.
    FontData* d = font->data;
    uint32_t offset = 0;
    if (!Resolve(font, c, &c, &offset)) {
        ClearGlyph(font);
        return 0;
    }
    const uint32_t headerSize = d->version == 1 ? kGlyphHeaderSizeV1 : kGlyphHeaderSize;
    CachedRead read(d, c, shadowFlag);
    uint8_t headerBytes[kGlyphHeaderSize];
    const uint8_t* bytes = nullptr;
    if (const int32_t e = read.Get(0, offset, headerSize, headerBytes, &bytes); e != 0) return e;
    const GlyphHeader h = DecodeHeader(bytes, headerSize);
    // Comes after the header read, so a failure up to there leaves the previous glyph in the
    // handle. TakeBody and AllocateBitmap rely on the pointers being null from here on.
    FreeBuffers(font);
    bool bad = h.recordSize < headerSize;
    if (!bad && mode == LoadMode::kShadow) {
        // The shadow record starts right where the glyph record ends; its offset needs the size
        // from the glyph header, which is why that header is read in this mode too.
        if (const int32_t e = ReadShadowRecord(font, read, offset + h.recordSize, &bad); e != 0) return e;
    } else if (!bad) {
        const uint32_t bodySize = h.recordSize - headerSize;
        const uint8_t* body = nullptr;
        if (const int32_t e = TakeBody(font, read, 1, offset + headerSize, bodySize, &body); e != 0) return e;
        // The bitmap is allocated for kMetrics as well, but stays zeroed because the pixels are
        // not decoded.
        if (const int32_t e = AllocateBitmap(font, h.width, h.height); e != 0) return e;
        uint64_t bitmapBit = 0;
        bad = !DecodeMetrics(font, h, body, bodySize, &bitmapBit);
        if (!bad && !d->composite && mode == LoadMode::kBitmap)
            bad = !DecodeBitmap(body, bodySize, bitmapBit, h.kind, h.width, h.height, font->bitmap);
        read.StoreEmpty(2);
        read.StoreEmpty(3);
    }
    if (bad) ClearGlyph(font);
    return 0;
}

// The one place where a glyph record outside a memory source becomes an ordinary missing glyph.
int32_t LoadGlyph(Font* font, uint32_t c, LoadMode mode, uint32_t shadowFlag) {
    const int32_t e = LoadGlyphRecord(font, c, mode, shadowFlag);
    if (e != kBadGlyph) return e;
    ClearGlyph(font);
    return 0;
}

// The shadow of character c into the handle (zeros for a font without shadows).
int32_t LoadShadowRecord(Font* font, uint32_t c) {
    // Reads the glyph's own record first for its metrics and shadowIndex, then maps that index to
    // the character whose record carries the shadow. Several characters can share one shadow this
    // way. The result keeps the metrics of c and takes the bitmap and its placement from the
    // shadow.
    FontData* d = font->data;
    if (d->header.shadowCount == 0) {
        ClearGlyph(font);
        return 0;
    }
    if (IsExcluded(d, c)) c = d->library->alternateCharacter;
    uint32_t offset = 0;
    if (!Resolve(font, c, &c, &offset)) {
        ClearGlyph(font);
        return 0;
    }
    const uint32_t headerSize = d->version == 1 ? kGlyphHeaderSizeV1 : kGlyphHeaderSize;
    CachedRead read(d, c, 1);
    uint8_t headerBytes[kGlyphHeaderSize];
    const uint8_t* bytes = nullptr;
    if (const int32_t e = read.Get(0, offset, headerSize, headerBytes, &bytes); e != 0) return e;
    const GlyphHeader h = DecodeHeader(bytes, headerSize);
    FreeBuffers(font);
    if (h.recordSize < headerSize) {
        ClearGlyph(font);
        return 0;
    }
    const uint32_t bodySize = h.recordSize - headerSize;
    const uint8_t* body = nullptr;
    if (const int32_t e = TakeBody(font, read, 1, offset + headerSize, bodySize, &body); e != 0) return e;
    uint64_t bitmapBit = 0;
    if (!DecodeMetrics(font, h, body, bodySize, &bitmapBit)) {
        ClearGlyph(font);
        return 0;
    }
    // Unlike a malformed record, an index beyond the shadow table is reported to the caller as an
    // error.
    if (h.shadowIndex >= d->header.shadowCount) return kFontErrorNoData;
    uint32_t shared = 0;
    if (!ReadBits(d->tables[kSectionShadowMap], d->tableSizes[kSectionShadowMap],
                  uint64_t{h.shadowIndex} * d->header.shadowBits, d->header.shadowBits, &shared)) {
        ClearGlyph(font);
        return 0;
    }
    if (shared != c) {
        read.StoreEmpty(2);
        read.StoreEmpty(3);
        // The lock must be given up here, because LoadGlyph makes its own CachedRead and would
        // lock again while this one still held it.
        read.Unlock();
        // Loading the other character overwrites or clears font->glyph, so the metrics of c are
        // saved and put back around the call.
        const CharInfo kept = font->glyph;
        const int32_t e = LoadGlyph(font, shared, LoadMode::kShadow, 1);
        const CharInfo shadow = font->glyph;
        font->glyph = kept;
        font->glyph.bitmapWidth = shadow.bitmapWidth;
        font->glyph.bitmapHeight = shadow.bitmapHeight;
        font->glyph.bitmapLeft = shadow.bitmapLeft;
        font->glyph.bitmapTop = shadow.bitmapTop;
        // With no bitmap there is nothing to describe, so the size is forced to zero to match.
        if (font->bitmap == nullptr) font->glyph.bitmapWidth = font->glyph.bitmapHeight = 0;
        return e;
    }
    // The body was needed just for the metrics. It is released because ReadShadowRecord stores a
    // new buffer in the same pointer; the bitmap is still null at this point.
    Release(d->library, font->glyphData);
    font->glyphData = nullptr;
    bool bad = false;
    if (const int32_t e = ReadShadowRecord(font, read, offset + h.recordSize, &bad); e != 0) return e;
    if (bad) ClearGlyph(font);
    return 0;
}

// Does for shadows what LoadGlyph does for glyphs: a record outside a memory source turns into a
// cleared handle and success.
int32_t LoadShadow(Font* font, uint32_t c) {
    const int32_t e = LoadShadowRecord(font, c);
    if (e != kBadGlyph) return e;
    ClearGlyph(font);
    return 0;
}

// Catches empty clips, clips starting past the right or bottom edge, and clips ending exactly on
// the left or top one, such as x = -10 with width 10. Other clips are left to qorHuxFontBlitGlyph.
bool ClipDrawsNothing(const GlyphImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    return w == 0 || h == 0 || x + w == 0 || y + h == 0 || x >= image->bufferWidth || y >= image->bufferHeight;
}

int32_t DrawGlyph(Font* font, uint32_t c, GlyphImage* image, int32_t cx, int32_t cy, int32_t cw, int32_t ch) {
    FontData* d = font->data;
    if (d->fallback) return FallbackDrawGlyph(font, c, image, cx, cy, cw, ch);
    if (IsExcluded(d, c)) c = d->library->alternateCharacter;
    // The load comes before the clip test, so the handle describes this character and load errors
    // are returned even if no pixel would be drawn.
    if (const int32_t e = LoadGlyph(font, c, LoadMode::kBitmap, 0); e != 0) return e;
    if (ClipDrawsNothing(image, cx, cy, cw, ch)) return 0;
    if (!d->composite) {
        if (font->bitmap == nullptr) return 0;
        return qorHuxFontBlitGlyph(font->bitmap, font->glyph.bitmapWidth, font->glyph.bitmapHeight, image, cx, cy, cw, ch,
                                   0, 0);
    }
    // Loading a component overwrites the composite's fields: keep what the offsets need.
    const int32_t left = font->glyph.bitmapLeft;
    const int32_t top = font->glyph.bitmapTop;
    uint16_t codes[kMaxComponents];
    const uint32_t count = d->header.componentCount;
    std::memcpy(codes, d->componentCodes, sizeof codes);
    for (uint32_t i = 0; i < count; ++i) {
        if (const int32_t e = LoadGlyph(font, codes[i], LoadMode::kBitmap, 0); e != 0) return e;
        // A component that is missing has a null bitmap and is skipped; the others are still
        // drawn.
        if (d->composite || font->bitmap == nullptr) continue;  // no nesting
        // The offset is the component's position relative to the composite's, times 64. With left
        // 1 and top 12 for the composite, a component at left 3 and top 10 moves 128 right and 128
        // down. Afterwards the handle holds the last component, not the composite.
        qorHuxFontBlitGlyph(font->bitmap, font->glyph.bitmapWidth, font->glyph.bitmapHeight, image, cx, cy, cw, ch,
                            (font->glyph.bitmapLeft - left) * 64, (top - font->glyph.bitmapTop) * 64);
    }
    return 0;
}

int32_t DrawShadow(Font* font, uint32_t c, GlyphImage* image, int32_t cx, int32_t cy, int32_t cw, int32_t ch) {
    FontData* d = font->data;
    if (d->fallback) return FallbackDrawShadow(font, c, image, cx, cy, cw, ch);
    // LoadShadow replaces excluded characters itself, so no check is made here as in DrawGlyph. A
    // font without shadows comes back with a null bitmap and draws nothing.
    if (const int32_t e = LoadShadow(font, c); e != 0) return e;
    if (font->bitmap == nullptr || ClipDrawsNothing(image, cx, cy, cw, ch)) return 0;
    return qorHuxFontBlitGlyph(font->bitmap, font->glyph.bitmapWidth, font->glyph.bitmapHeight, image, cx, cy, cw, ch, 0,
                               0);
}

// Guards the public calls that read glyphs; the functions behind it use font->data without a
// check.
bool Usable(const Font* font) { return font != nullptr && font->open && font->data != nullptr; }

}  // namespace

namespace hux::font {

int32_t SourceSeek(FontData* d, uint32_t offset) {
    if (IsMemory(d)) {
        // Seeking to the very end is allowed; a later read of one or more bytes then fails in
        // SourceRead.
        if (offset > d->memory->size) return kFontErrorSeek;
        d->memory->position = offset;
        return 0;
    }
    FontLibrary* library = d->library;
    if (d->sourceKind == kFontSourceCallerStream) {
        if (library->param.seek == nullptr || library->param.seek(library->param.userData, d->callerHandle, offset) != 0)
            return kFontErrorSeek;
        return 0;
    }
    return FileService::Seek(d->fd, offset, 0) < 0 ? kFontErrorSeek : 0;
}

int32_t SourceRead(FontData* d, void* buffer, uint32_t size) {
    if (size == 0) return 0;
    if (IsMemory(d)) {
        FontMemory* m = d->memory;
        // Tests the position first, so the subtraction cannot wrap and the copy stays inside the
        // memory block.
        if (m->position > m->size || size > m->size - m->position) return kFontErrorRead;
        std::memcpy(buffer, m->data + m->position, size);
        m->position += size;
        return 0;
    }
    FontLibrary* library = d->library;
    if (d->sourceKind == kFontSourceCallerStream) {
        int32_t error = 0;
        if (library->param.read == nullptr ||
            library->param.read(library->param.userData, d->callerHandle, buffer, 1, size, &error) != size)
            return kFontErrorRead;
        return 0;
    }
    uint32_t done = 0;
    // The file service may return fewer bytes than asked, so reading goes on until all have come.
    // Zero, the end of the file, counts as a failure like a negative result.
    while (done < size) {
        const int n = FileService::Read(d->fd, static_cast<uint8_t*>(buffer) + done, size - done);
        if (n <= 0) return kFontErrorRead;
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

int32_t ReadHeaderAndTables(FontData* d) {
    uint8_t bytes[kHeadSize + kHeaderSizeV3] = {};
    if (const int32_t e = SourceSeek(d, 0); e != 0) return e;
    if (const int32_t e = SourceRead(d, bytes, kHeadSize); e != 0) return e;
    const uint32_t version = bytes[8] | (bytes[9] << 8);
    if (version < 1 || version > 3) return kFontErrorVersion;
    const uint32_t headerSize = version == 3 ? kHeaderSizeV3 : kHeaderSizeV12;
    // Continues where the first read stopped, without a seek, and appends to the same array.
    // Offsets in the reads below therefore count from the start of the file.
    if (const int32_t e = SourceRead(d, bytes + kHeadSize, headerSize); e != 0) return e;
    d->version = version;
    d->headerEnd = kHeadSize + headerSize;

    const ByteReader r(bytes, kHeadSize + headerSize);
    FontHeader& h = d->header;
    h = FontHeader{};
    uint16_t u16 = 0;
    uint8_t u8 = 0;
    r.U32At(16, &h.mapCount);
    r.U32At(20, &h.glyphCount);
    r.U32At(24, &h.mapBits);
    r.U32At(28, &h.pointerBits);
    r.U8At(32, &h.mapAlignment);
    r.U8At(33, &h.pointerAlignment);
    r.U8At(34, &h.depth);
    r.U32At(36, &h.hSize);
    r.U32At(40, &h.vSize);
    r.U32At(44, &h.hResolution);
    r.U32At(48, &h.vResolution);
    r.U16At(182, &h.firstCode);
    r.U16At(184, &h.lastCode);
    // The file keeps metrics 2 to 9 first, at 212 to 243, and metrics 0 and 1 behind them at 244
    // and 248.
    for (int i = 0; i < 8; ++i) r.U32At(212 + 4 * i, reinterpret_cast<uint32_t*>(&h.metrics[2 + i]));
    r.U32At(244, reinterpret_cast<uint32_t*>(&h.metrics[0]));
    r.U32At(248, reinterpret_cast<uint32_t*>(&h.metrics[1]));
    r.S16At(252, &h.maxBitmapWidth);
    r.U16At(254, &h.maxBitmapHeight);
    r.U16At(256, &h.pointerUnit);
    for (int i = 0; i < 4; ++i) r.U8At(258 + i, &h.tableCounts[i]);
    r.U32At(364, &h.shadowCount);
    r.U32At(368, &h.shadowBits);
    r.U8At(372, &h.shadowAlignment);
    r.U32At(376, &h.shadowValueA);
    r.U32At(380, &h.shadowValueB);
    r.U32At(384, &h.shadowXExtent);
    r.U32At(388, &h.shadowYExtent);
    // These defaults replace whatever the file holds in fields that have no meaning without
    // shadows, so the section size below comes out as 0.
    if (h.shadowCount == 0) {
        h.shadowBits = 0;
        h.shadowAlignment = 1;
        h.shadowValueA = 32;
        h.shadowValueB = 32;
        h.shadowXExtent = 64;
        h.shadowYExtent = 64;
    }
    // Version 1 glyph headers have no shadow index, so the count is forced to 0 and
    // LoadShadowRecord stops before using one.
    if (version == 1) h.shadowCount = 0;
    if (version == 3) {
        r.U32At(392, &h.rangeBitsA);
        r.U16At(396, &u16), h.rangeCountA = u16;
        r.U8At(398, &u8), h.rangeAlignmentA = u8;
        r.U32At(400, &h.rangeBitsB);
        r.U16At(404, &u16), h.rangeCountB = u16;
        r.U8At(406, &u8), h.rangeAlignmentB = u8;
        r.U16At(408, &h.componentCount);
    }

    uint64_t sizes[kSectionCount] = {};
    for (int i = 0; i < 4; ++i) sizes[i] = uint64_t{h.tableCounts[i]} * kMetricEntrySize;
    if (version >= 2) sizes[kSectionShadowMap] = SectionSize(h.shadowCount, h.shadowBits, h.shadowAlignment);
    if (version == 3) {
        // Each range is two 16-bit fields: twice the bytes of the count's bit width.
        sizes[kSectionPresentRanges] = Align((uint64_t{h.rangeBitsA} * h.rangeCountA + 7) / 8 * 2, h.rangeAlignmentA);
        sizes[kSectionExcludedRanges] = Align((uint64_t{h.rangeBitsB} * h.rangeCountB + 7) / 8 * 2, h.rangeAlignmentB);
    }
    sizes[kSectionCharacterMap] = SectionSize(h.mapCount, h.mapBits, h.mapAlignment);
    sizes[kSectionGlyphPointers] = SectionSize(h.glyphCount, h.pointerBits, h.pointerAlignment);

    // Sections follow the header without gaps, in the numeric order of the section constants, so
    // that order is part of the file format. For version 3 with just a 120-byte map and 192 bytes
    // of pointers, the glyph data starts at 412 + 312 = 724.
    uint64_t offset = d->headerEnd;
    for (int s = 0; s < kSectionCount; ++s) {
        // Tested before the size is narrowed to 32 bits, so an oversized value cannot be cut down
        // to a plausible one.
        if (sizes[s] > kMaxSectionSize) {
            FreeTables(d);
            return kFontErrorRead;
        }
        d->tableSizes[s] = static_cast<uint32_t>(sizes[s]);
        if (sizes[s] != 0) {
            if (IsMemory(d)) {
                // A memory font keeps a view into its source and not a copy, so the memory must
                // stay in place as long as the tables are used.
                d->tables[s] = MemoryView(d, offset, sizes[s]);
                if (d->tables[s] == nullptr) {
                    FreeTables(d);
                    return kFontErrorRead;
                }
            } else {
                auto* table = static_cast<uint8_t*>(Allocate(d->library, sizes[s]));
                if (table == nullptr) {
                    FreeTables(d);
                    return kFontErrorNoMemory;
                }
                // Stored before it is filled, so that FreeTables releases it when the seek or read
                // fails.
                d->tables[s] = table;
                int32_t e = SourceSeek(d, static_cast<uint32_t>(offset));
                if (e == 0) e = SourceRead(d, table, static_cast<uint32_t>(sizes[s]));
                if (e != 0) {
                    FreeTables(d);
                    return e;
                }
            }
        }
        offset += sizes[s];
    }
    if (offset > UINT32_MAX) {
        FreeTables(d);
        return kFontErrorRead;
    }
    d->glyphDataOffset = static_cast<uint32_t>(offset);
    return 0;
}

void FreeTables(FontData* d) {
    for (int s = 0; s < kSectionCount; ++s) {
        // Views into a memory source are not owned and must not be released. Since IsMemory
        // decides this, d->memory has to stay set until the tables are freed.
        if (!IsMemory(d) && d->tables[s] != nullptr) Release(d->library, const_cast<uint8_t*>(d->tables[s]));
        d->tables[s] = nullptr;
        d->tableSizes[s] = 0;
    }
}

// Leaves the state that means a missing glyph: no buffers, zero metrics and no composite flag.
// Readers then report an empty glyph with success.
void ClearGlyph(Font* font) {
    FreeBuffers(font);
    std::memset(&font->glyph, 0, sizeof font->glyph);
    if (font->data != nullptr) font->data->composite = 0;
}

}  // namespace hux::font

extern "C" {

int32_t qorHuxFontGetCharInfo(Font* font, uint32_t character, CharInfo* info) {
    if (!Usable(font) || info == nullptr) return kFontErrorArgument;
    FontData* d = font->data;
    if (d->fallback) return FallbackCharInfo(info);
    // The substitution happens before the load, so the info returned for an excluded character is
    // that of the alternate.
    if (IsExcluded(d, character)) character = d->library->alternateCharacter;
    const int32_t e = LoadGlyph(font, character, LoadMode::kMetrics, 0);
    if (e == 0) *info = font->glyph;
    return e;
}

int32_t qorHuxFontGetShadowInfo(Font* font, uint32_t character, CharInfo* info) {
    if (!Usable(font) || info == nullptr) return kFontErrorArgument;
    if (font->data->fallback) return FallbackShadowInfo(info);
    const int32_t e = LoadShadow(font, character);
    if (e == 0) *info = font->glyph;
    return e;
}

int32_t qorHuxFontGetCharGlyphImage(Font* font, uint32_t character, GlyphImage* image) {
    if (!Usable(font) || image == nullptr) return kFontErrorArgument;
    // The clip is the whole target buffer, starting at its top left corner.
    return DrawGlyph(font, character, image, 0, 0, image->bufferWidth, image->bufferHeight);
}

int32_t qorHuxFontGetCharGlyphImageClip(Font* font, uint32_t character, GlyphImage* image, int32_t clipX,
                                        int32_t clipY, int32_t clipWidth, int32_t clipHeight) {
    if (!Usable(font) || image == nullptr) return kFontErrorArgument;
    return DrawGlyph(font, character, image, clipX, clipY, clipWidth, clipHeight);
}

int32_t qorHuxFontGetShadowGlyphImage(Font* font, uint32_t character, GlyphImage* image) {
    if (!Usable(font) || image == nullptr) return kFontErrorArgument;
    return DrawShadow(font, character, image, 0, 0, image->bufferWidth, image->bufferHeight);
}

int32_t qorHuxFontGetShadowGlyphImageClip(Font* font, uint32_t character, GlyphImage* image, int32_t clipX,
                                          int32_t clipY, int32_t clipWidth, int32_t clipHeight) {
    if (!Usable(font) || image == nullptr) return kFontErrorArgument;
    return DrawShadow(font, character, image, clipX, clipY, clipWidth, clipHeight);
}

int32_t qorHuxFontGetCharImageRect(Font* font, uint32_t character, uint16_t* width, uint16_t* height) {
    if (!Usable(font) || width == nullptr || height == nullptr) return kFontErrorArgument;
    FontData* d = font->data;
    if (d->fallback) {
        *width = 16;
        *height = 19;
        return 0;
    }
    if (IsExcluded(d, character)) character = d->library->alternateCharacter;
    if (const int32_t e = LoadGlyph(font, character, LoadMode::kMetrics, 0); e != 0) return e;
    if (!d->composite) {
        *width = static_cast<uint16_t>(font->glyph.bitmapWidth);
        *height = static_cast<uint16_t>(font->glyph.bitmapHeight);
        return 0;
    }
    // The codes are copied for the same reason as in DrawGlyph: loading the first component may
    // overwrite them in the FontData.
    uint16_t codes[kMaxComponents];
    std::memcpy(codes, d->componentCodes, sizeof codes);
    const uint32_t count = d->header.componentCount;
    // The result is the smallest box around all components. Y grows downwards here, so a top edge
    // is -bitmapTop. Boxes with left 0, width 10, top 12, height 12 and left 8, width 6, top 4,
    // height 6 span 0 to 14 across and -12 to 2 down, giving 14 x 14. With no components the
    // extremes stay unset, so zero is returned without subtracting them.
    int32_t minLeft = INT32_MAX, maxRight = INT32_MIN, minTop = INT32_MAX, maxBottom = INT32_MIN;
    for (uint32_t i = 0; i < count; ++i) {
        if (const int32_t e = LoadGlyph(font, codes[i], LoadMode::kMetrics, 0); e != 0) return e;
        const CharInfo& g = font->glyph;
        minLeft = std::min(minLeft, g.bitmapLeft);
        maxRight = std::max(maxRight, g.bitmapLeft + static_cast<int32_t>(g.bitmapWidth));
        minTop = std::min(minTop, -g.bitmapTop);
        maxBottom = std::max(maxBottom, static_cast<int32_t>(g.bitmapHeight) - g.bitmapTop);
    }
    *width = count == 0 ? 0 : static_cast<uint16_t>(std::max(0, maxRight - minLeft));
    *height = count == 0 ? 0 : static_cast<uint16_t>(std::max(0, maxBottom - minTop));
    return 0;
}

int32_t qorHuxFontGetShadowImageRect(Font* font, uint32_t character, uint16_t* width, uint16_t* height) {
    if (!Usable(font) || width == nullptr || height == nullptr) return kFontErrorArgument;
    if (font->data->fallback) {
        *width = 13;
        *height = 15;
        return 0;
    }
    if (const int32_t e = LoadShadow(font, character); e != 0) return e;
    *width = static_cast<uint16_t>(font->glyph.bitmapWidth);
    *height = static_cast<uint16_t>(font->glyph.bitmapHeight);
    return 0;
}

int32_t qorHuxFontHasGlyph(Font* font, uint32_t character) {
    // A handle that cannot be used counts as having no glyph, since this function answers 0 or 1
    // and has no error result.
    if (!Usable(font) || character == 0xFFFF) return 0;
    if (font->data->fallback) {
        uint32_t offset = 0, second = 0;
        return qorHuxFontFallbackLookup(character, &offset, &second) == 0 ? 1 : 0;
    }
    font->currentCharacter = static_cast<uint16_t>(character);
    uint32_t offset = 0;
    // The alternate is not tried either, so a 1 means the font has a record for this very
    // character. No glyph is loaded, but currentCharacter has changed.
    return Lookup(font->data, character, &offset) ? 1 : 0;
}

int32_t qorHuxFontFreeGlyph(Font* font) {
    // Needs neither an open font nor its data, because ClearGlyph copes with a null font->data.
    if (font == nullptr) return kFontErrorArgument;
    ClearGlyph(font);
    return 0;
}

}  // extern "C"
