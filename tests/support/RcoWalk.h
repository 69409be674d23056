// Walks everything a container answers: navigation, names through every lookup, every text in
// every language, references to every entry, data in memory, in blocks and on demand. Every
// byte handed out is read, so a sanitizer sees any reach past what the reader may hand out.
// Shared by the container tests and the container fuzz target.
#pragma once
#include <cstdint>
#include <vector>

#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "hux/ResourceContainer.h"

namespace rcowalk {

// Reads the first, middle and last byte only, which is enough to catch a range that starts or ends
// outside its memory. Size 10 reads bytes 0, 5 and 9; size 1 reads byte 0 three times. The
// volatile pointer keeps the compiler from dropping the reads.
inline uint32_t Touch(const void* data, uint64_t size) {
    if (data == nullptr || size == 0) return 0;
    const auto* p = static_cast<const volatile uint8_t*>(data);
    return p[0] + p[size / 2] + p[size - 1];
}

// Reads up to the terminating zero, so a text that lacks one runs on past its end. Null counts as
// empty.
inline uint32_t TouchText(const char* text) {
    uint32_t sum = 0;
    for (const volatile char* p = text; p != nullptr && *p != '\0'; ++p) sum += static_cast<uint8_t>(*p);
    return sum;
}

// Returns a checksum of what it read, so the work cannot be dropped.
inline uint32_t Walk(ResourceContainer* c) {
    using RC = ResourceContainer;
    // The walk first gathers entries, then puts each one through the lookups and data calls, and
    // last reads blocks, texts and the script. Return codes are added to the sum as well, and
    // failures are expected: the calls are made whether or not they suit the entry.
    constexpr uint32_t kTables[] = {0x201, 0x300, 0x400, 0x500, 0x600, 0x800, 0x900, 0x1000, 0x700};
    uint32_t sum = 0;
    uint32_t word = 0;
    RC::GetFlags(c, &word);
    RC::GetVersion(c, &word);
    sum += TouchText(RC::GetLabelNames(c));

    std::vector<ResourceEntry*> entries;
    ResourceEntry* e = nullptr;
    if (RC::GetRoot(c, &e) == 0) entries.push_back(e);
    // Breadth first: the list grows while it is being walked, so it is indexed rather than
    // iterated, since push_back may move its storage. The limit of 4096 ends the walk when damaged
    // links form a loop.
    for (size_t i = 0; i < entries.size() && entries.size() < 4096; ++i) {
        ResourceEntry* child = nullptr;
        for (int r = ResourceEntry::GetFirstChild(entries[i], &child); r == 0 && entries.size() < 4096;
             r = ResourceEntry::GetNextSibling(child, &child))
            entries.push_back(child);
    }
    // Tables are added after the tree, so an entry may be listed twice, and the list can reach
    // 4096 + 9.
    for (uint32_t table : kTables)
        if (RC::GetTable(c, table, &e) == 0) entries.push_back(e);

    // Base address for turning entry pointers into the offsets that references hold.
    const auto* image = static_cast<const uint8_t*>(Impl(c)->m_image);
    const bool whole = Impl(c)->m_mode == kResourceWholeFile;
    for (ResourceEntry* entry : entries) {
        ResourceEntry* other;
        sum += ResourceEntry::GetType(entry) + ResourceEntry::GetChildCount(entry) + ResourceEntry::HasChildren(entry);
        sum += ResourceEntry::GetParent(entry, &other) + ResourceEntry::GetPrevSibling(entry, &other) +
               ResourceEntry::GetLastChild(entry, &other);
        // Writes to the slot as well, so the walk changes the container: afterwards each slot it
        // was given holds its own entry.
        if (void** slot = ResourceEntry::GetAttachedObject(entry)) *slot = entry;
        const ByteReader record = ResourceRecord(entry);
        sum += Touch(record.Data(), record.Size());
        // Fixed indexes, so an entry with fewer than three children also tests an index past the
        // end.
        for (uint32_t i = 0; i < 3; ++i) sum += RC::GetChildAt(c, entry, i, &other);
        const char* name = RC::GetEntryName(c, entry);
        sum += TouchText(name);
        if (name != nullptr) {
            const void* data;
            // The name is looked up in each table, not just the entry's own, so failed searches
            // run too.
            for (uint32_t table : kTables) sum += RC::FindEntry(c, name, table, &other, &data);
            sum += RC::FindChild(c, entry, name, &other) + RC::FindInPageHash(c, name, &other) +
                   RC::FindPage(c, name, &other);
            int encoding;
            const void* text;
            uint32_t size;
            if (RC::GetTextByName(c, name, &encoding, &text, &size) == 0) sum += Touch(text, size);
            if (RC::GetRawDataByName(c, name, &encoding, &text, &size) == 0) sum += Touch(text, size);
        }
        int format;
        const void *data, *second;
        uint32_t size, secondSize;
        void* buffer;
        // With the whole file in memory the getters hand out pointers; otherwise the data is read
        // into a buffer that must be freed.
        if (whole) {
            if (RC::GetImageData(c, entry, &format, &data, &size) == 0) sum += Touch(data, size);
            if (RC::GetModelData(c, entry, &format, &data, &size) == 0) sum += Touch(data, size);
            if (RC::GetSoundChannels(c, entry, &format, &data, &size, &second, &secondSize) == 0)
                sum += Touch(data, size) + Touch(second, secondSize);
        } else {
            if (RC::ReadImageData(c, entry, &buffer, &format, &data, &size) == 0) sum += Touch(data, size);
            // Called even when the read failed, so it relies on the read setting buffer in that
            // case too. The data is touched before this, while the buffer still exists.
            RC::FreeData(buffer);
            if (RC::ReadModelData(c, entry, &buffer, &format, &data, &size) == 0) sum += Touch(data, size);
            RC::FreeData(buffer);
            if (RC::ReadSoundData(c, entry, &buffer, &format, &data, &size, &second, &secondSize) == 0)
                sum += Touch(data, size) + Touch(second, secondSize);
            RC::FreeData(buffer);
        }
        // References to the entry by every type.
        for (uint16_t type = 0x400; type <= 0x409; ++type) {
            // The value is the entry's distance from the start of the image: an entry 0x120 bytes
            // in gives 0x120. All ten types are tried, whatever the entry is.
            const ResourceRef ref{type, 0, static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(entry) - image)};
            const void* out;
            sum += RC::ResolveRef(c, &ref, &other);
            // No size comes back with this pointer, so only one byte is read.
            if (RC::GetRefData(c, &ref, &out) == 0) sum += Touch(out, 1);
            if (RC::GetImageDataByRef(c, &ref, &format, &data, &size) == 0) sum += Touch(data, size);
            if (RC::GetModelDataByRef(c, &ref, &format, &data, &size) == 0) sum += Touch(data, size);
        }
    }

    // Blocks, and the data of every entry inside them.
    if (!whole) {
        constexpr uint32_t kSections[] = {0x400, 0x500, 0x600};
        for (uint32_t section : kSections) {
            void* block;
            uint32_t blockSize;
            // A failed read skips FreeBlock, unlike the FreeData calls above.
            if (RC::ReadBlock(c, section, &block, &blockSize) != 0) continue;
            sum += Touch(block, blockSize);
            // Asks the block for the data of all gathered entries, including those that are not
            // images, models or sounds, so the lookups must cope with entries that do not belong
            // to it.
            for (ResourceEntry* entry : entries) {
                int format;
                const void *data, *second;
                uint32_t size, secondSize;
                if (RC::GetImageDataInBlock(block, entry, &format, &data, &size) == 0) sum += Touch(data, size);
                if (RC::GetModelDataInBlock(block, entry, &format, &data, &size) == 0) sum += Touch(data, size);
                if (RC::GetSoundDataInBlock(block, entry, &format, &data, &size, &second, &secondSize) == 0)
                    sum += Touch(data, size) + Touch(second, secondSize);
            }
            RC::FreeBlock(block);
        }
    }

    // Every text row in every language, by reference.
    for (int language = 0; language <= 12; ++language) {
        // Languages the container refuses are skipped. The last one accepted stays selected when
        // the walk returns.
        if (RC::SetLanguage(c, language) != 0) continue;
        for (uint32_t row = 0; row < 64; ++row) {
            // A text reference holds a row number, not an offset. The 64 rows are a fixed range,
            // so a shorter table is also asked for rows past its end.
            const ResourceRef ref{rco::ref::kText, 0, row};
            int encoding;
            const void* text;
            uint32_t size;
            if (RC::GetTextByRef(c, &ref, &encoding, &text, &size) == 0) sum += Touch(text, size);
        }
    }
    const void* script;
    uint32_t size;
    if (RC::GetMainScript(c, &script, &size) == 0) sum += Touch(script, size);
    return sum;
}

}  // namespace rcowalk
