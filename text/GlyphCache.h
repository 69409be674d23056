// The glyph cache: a direct-mapped table of entries, each one 16-byte key and up to four data
// parts (glyph header and body, shadow header and body). The font library drives it through
// the hooks the object begins with; the cache neither makes keys nor decides what to keep.
#pragma once
#include <cstdint>

#include "text/FontLibrary.h"

struct GlyphCacheCallbacks {
    void* (*alloc)(uint32_t size);  // must return a block for size 0 too
    void (*free)(void* block);
    void (*copy)(void* destination, const void* source, uint32_t size);
};

class GlyphCache {
public:
    static constexpr int kParts = 4;

    // Null when a callback is missing or an allocation fails.
    static GlyphCache* Create(const GlyphCacheCallbacks* callbacks, uint32_t entryCount);
    static void Destroy(GlyphCache* cache);

    // The hooks to hand to a font library (the cache's own address).
    GlyphCacheHooks* Hooks() { return &m_hooks; }

    // Empties every entry but the last touched one; -1 when not already locked and busy.
    int Flush(bool alreadyLocked);

    static int Lock(void* user);
    static int Unlock(void* user);
    static void* Find(void* user, uint32_t slotKey, const void* key, int* found);
    static int Claim(void* user, void* entry, const void* key);
    template <int Part>
    static int PutPart(void* user, void* entry, const void* data, uint32_t size);
    template <int Part>
    static int GetPart(void* user, void* entry, void* destination);

    uint32_t UseCounter() const { return m_useCounter; }

private:
    struct Entry {
        uint32_t stamp;
        uint8_t key[kGlyphCacheKeySize];
        struct {
            uint32_t size;
            void* data;
        } parts[kParts];
    };

    GlyphCache() = default;
    void Empty(Entry* entry);
    int Put(Entry* entry, int part, const void* data, uint32_t size);
    int Get(Entry* entry, int part, void* destination);

    GlyphCacheHooks m_hooks;  // first: the cache's address is its hook table
    GlyphCacheCallbacks m_callbacks;
    uint32_t m_useCounter;
    uint32_t m_entryCount;
    uint32_t m_busy;
    Entry* m_entries;
    Entry* m_lastTouched;
};
