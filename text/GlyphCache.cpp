// Direct-mapped glyph cache: a key lives only in its slot, and a different key that maps to the
// same slot evicts it at the next find.
#include "text/GlyphCache.h"

#include <cstring>
#include <new>

// Takes its memory from the caller's callbacks alone and returns null for missing callbacks, zero
// entries or a failed allocation. A zero count has to be refused because Find divides by it.
GlyphCache* GlyphCache::Create(const GlyphCacheCallbacks* callbacks, uint32_t entryCount) {
    if (callbacks == nullptr || callbacks->alloc == nullptr || callbacks->free == nullptr || callbacks->copy == nullptr ||
        entryCount == 0)
        return nullptr;
    void* block = callbacks->alloc(sizeof(GlyphCache));
    if (block == nullptr) return nullptr;
    auto* cache = new (block) GlyphCache();
    cache->m_busy = 1;
    cache->m_callbacks = *callbacks;
    cache->m_useCounter = 0;
    cache->m_entryCount = entryCount;
    // The product is formed in 64 bits because the alloc callback takes a 32-bit size; a table too
    // large for that is treated like a failed allocation instead of being cut short.
    const uint64_t bytes = uint64_t{sizeof(Entry)} * entryCount;
    cache->m_entries = bytes <= UINT32_MAX ? static_cast<Entry*>(callbacks->alloc(static_cast<uint32_t>(bytes))) : nullptr;
    if (cache->m_entries == nullptr) {
        callbacks->free(block);
        return nullptr;
    }
    // Zeroed entries are valid empty ones: stamp 0 and null parts.
    std::memset(cache->m_entries, 0, static_cast<size_t>(bytes));
    // The hooks are static functions, so the cache's own address goes in with them and comes back
    // as their user argument.
    cache->m_hooks = GlyphCacheHooks{cache,        Lock,         Unlock,       Find,         Claim,
                                     {PutPart<0>, PutPart<1>, PutPart<2>, PutPart<3>},
                                     {GetPart<0>, GetPart<1>, GetPart<2>, GetPart<3>}};
    cache->m_lastTouched = nullptr;
    cache->m_busy = 0;
    return cache;
}

void GlyphCache::Destroy(GlyphCache* cache) {
    if (cache == nullptr) return;
    for (uint32_t i = 0; i < cache->m_entryCount; ++i) cache->Empty(&cache->m_entries[i]);
    // The callbacks are copied out first because they live inside the block that the last call
    // frees.
    const GlyphCacheCallbacks callbacks = cache->m_callbacks;
    callbacks.free(cache->m_entries);
    callbacks.free(cache);
}

void GlyphCache::Empty(Entry* entry) {
    for (auto& part : entry->parts) {
        if (part.data != nullptr) m_callbacks.free(part.data);
        part = {0, nullptr};
    }
    entry->stamp = 0;
    std::memset(entry->key, 0, sizeof entry->key);
}

// Pass true only while holding the lock; otherwise it takes the lock itself and returns -1 if the
// cache is busy. The entry last touched survives, so a pointer Find has just handed out keeps its
// contents.
int GlyphCache::Flush(bool alreadyLocked) {
    if (!alreadyLocked) {
        if (m_busy) return -1;
        m_busy = 1;
    }
    for (uint32_t i = 0; i < m_entryCount; ++i)
        if (&m_entries[i] != m_lastTouched) Empty(&m_entries[i]);
    if (!alreadyLocked) m_busy = 0;
    return 0;
}

// Doesn't wait: a cache already locked gives -1, to its current holder too.
int GlyphCache::Lock(void* user) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (cache == nullptr || cache->m_busy) return -1;
    cache->m_busy = 1;
    return 0;
}

int GlyphCache::Unlock(void* user) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (cache == nullptr || !cache->m_busy) return -1;
    cache->m_busy = 0;
    return 0;
}

// On a miss it still returns the entry, emptied and with found at 0, ready for Claim and the puts.
void* GlyphCache::Find(void* user, uint32_t slotKey, const void* key, int* found) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (found == nullptr || cache == nullptr || key == nullptr) return nullptr;
    *found = 0;
    // With 8 entries, slot keys 3 and 11 both land in entry 3, so the full key has to be compared
    // below.
    Entry* entry = &cache->m_entries[slotKey % cache->m_entryCount];
    cache->m_lastTouched = entry;
    if (entry->stamp == 0) return entry;
    bool complete = true;
    // An entry claimed but not yet given every part counts as a miss.
    for (const auto& part : entry->parts) complete = complete && part.data != nullptr;
    if (complete && std::memcmp(entry->key, key, kGlyphCacheKeySize) == 0) {
        *found = 1;
        entry->stamp = ++cache->m_useCounter;
        return entry;
    }
    cache->Empty(entry);
    return entry;
}

// Sets key and stamp but leaves the parts alone; it relies on Find having emptied them.
int GlyphCache::Claim(void* user, void* entry, const void* key) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (cache == nullptr || entry == nullptr || key == nullptr) return -1;
    auto* e = static_cast<Entry*>(entry);
    cache->m_lastTouched = e;
    std::memcpy(e->key, key, kGlyphCacheKeySize);
    e->stamp = ++cache->m_useCounter;
    return 0;
}

int GlyphCache::Put(Entry* entry, int part, const void* data, uint32_t size) {
    m_lastTouched = entry;
    auto& slot = entry->parts[part];
    if (slot.data != nullptr) m_callbacks.free(slot.data);
    // Cleared before the allocation, so that Empty on the failure path can't free the old block
    // twice.
    slot = {0, nullptr};
    void* block = m_callbacks.alloc(size);
    if (block == nullptr) {
        Empty(entry);
        return -1;
    }
    // An empty part still keeps its block, since a non-null pointer is what marks it as present.
    if (size != 0) m_callbacks.copy(block, data, size);
    slot = {size, block};
    entry->stamp = ++m_useCounter;
    return 0;
}

// The size isn't reported, so the destination must have room for all the bytes stored by Put.
int GlyphCache::Get(Entry* entry, int part, void* destination) {
    m_lastTouched = entry;
    const auto& slot = entry->parts[part];
    if (entry->stamp == 0 || slot.data == nullptr) return -1;
    if (slot.size != 0) m_callbacks.copy(destination, slot.data, slot.size);
    entry->stamp = ++m_useCounter;
    return 0;
}

// The part number is fixed at compile time because the hook's arguments carry none.
template <int Part>
int GlyphCache::PutPart(void* user, void* entry, const void* data, uint32_t size) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (cache == nullptr || entry == nullptr || (data == nullptr && size != 0)) return -1;
    return cache->Put(static_cast<Entry*>(entry), Part, data, size);
}

template <int Part>
int GlyphCache::GetPart(void* user, void* entry, void* destination) {
    auto* cache = static_cast<GlyphCache*>(user);
    if (cache == nullptr || entry == nullptr || destination == nullptr) return -1;
    return cache->Get(static_cast<Entry*>(entry), Part, destination);
}
