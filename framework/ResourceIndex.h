// The reader's state behind a ResourceContainer handle: the image, its file, its texts and the
// index of the entry tree built once at open. Every entry that navigation, references and name
// lookups hand out is an indexed one, so its links, name and record have been checked.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework/ResourceFormat.h"
#include "hux/ResourceContainer.h"
#include "runtime/ByteReader.h"

// A part of the image, by offset; absent when size is 0 and offset is kNone.
struct ResourceSpan {
    uint32_t offset = 0;
    uint32_t size = 0;
    bool present = false;
};

struct ResourceNode {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t offset;      // of the entry in the image
    uint32_t parent;      // node indexes; kNone where the file's own link does not agree
    uint32_t owner;       // the node whose children hold this one (kNone for the root)
    uint32_t previous;
    uint32_t next;
    uint32_t firstChild;  // position in the children array
    uint32_t childCount;  // children reached by the links, at most the stated count
    uint32_t allChildren; // children reached by the links
    uint32_t name;        // image offset of a zero-terminated name inside section 0xF002
    uint32_t data;        // image offset of the data record
};

enum class ResourceCompression : uint8_t { kNone = 0, kZlib = 1, kLzrc = 2 };

class ResourceContainerImpl : public ResourceContainer {
public:
    int m_mode = kResourceWholeFile;
    int m_file = -1;
    uint64_t m_fileSize = 0;
    const uint8_t* m_image = nullptr;
    uint64_t m_imageSize = 0;
    bool m_ownsImage = false;
    bool m_prefixed = false;
    ResourceCompression m_compression = ResourceCompression::kNone;
    int m_language = -1;
    uint8_t* m_textBuffer = nullptr;
    uint32_t m_textBufferSize = 0;
    uint32_t m_textLength = 0;  // bytes of the current language in the text buffer
    char* m_path = nullptr;

    // Sections inside the image (labels, events, and texts of an uncompressed container).
    ResourceSpan m_labels, m_events, m_texts;

    ResourceNode* m_nodes = nullptr;
    uint32_t m_nodeCount = 0;
    uint32_t* m_children = nullptr;  // node indexes, each parent's children together
    uint32_t* m_byOffset = nullptr;  // node indexes sorted by entry offset
    void** m_attached = nullptr;     // one slot per node

    ByteReader Image() const { return ByteReader(m_image, static_cast<size_t>(m_imageSize)); }
    uint32_t Word(uint32_t offset) const {
        uint32_t v = 0;
        Image().U32At(offset, &v);
        return v;
    }
    ResourceEntry* EntryAt(uint32_t node) const {
        return reinterpret_cast<ResourceEntry*>(const_cast<uint8_t*>(m_image) + m_nodes[node].offset);
    }
    // The node of an entry address, or kNone.
    uint32_t NodeOf(const void* entry) const;
    uint32_t NodeAtOffset(uint64_t offset) const;
    const char* NameOf(uint32_t node) const {
        return m_nodes[node].name == ResourceNode::kNone ? nullptr
                                                          : reinterpret_cast<const char*>(m_image + m_nodes[node].name);
    }
    // The record of a node with the image bytes that follow it; empty without one.
    ByteReader Record(uint32_t node) const {
        const uint32_t at = m_nodes[node].data;
        return at == ResourceNode::kNone ? ByteReader() : Image().Sub(at, m_imageSize - at);
    }
    // A section of the header inside the image; not present when absent or out of bounds.
    ResourceSpan SectionInImage(uint32_t headerField) const;
    // Builds the index of the tree; false when memory runs out.
    bool BuildIndex();
    void FreeIndex();
};

inline ResourceContainerImpl* Impl(ResourceContainer* container) {
    return static_cast<ResourceContainerImpl*>(container);
}

// The furthest byte the header of an image declares (tables, sections, hashes, the root).
uint64_t ResourceImageExtent(const uint8_t* header);
// OpenImage over `size` bytes of memory: -2 when the header, or anything it declares, lies
// past them. Every walk stays inside those bytes. Internal callers that know the size use it.
int ResourceOpenImage(const void* image, uint64_t size, int language, ResourceContainer** out);

// Open images by address, so entry-only calls find their container.
bool ResourceRegister(ResourceContainerImpl* container);
void ResourceUnregister(ResourceContainerImpl* container);
// The container holding an entry address and the entry's node; null when none does.
ResourceContainerImpl* ResourceFind(const void* entry, uint32_t* node);
// Blocks handed out by ReadBlock, with their size and section.
bool ResourceAddBlock(const void* block, uint32_t size, uint32_t section);
bool ResourceFindBlock(const void* block, uint32_t section, uint32_t* size);
bool ResourceRemoveBlock(const void* block);

// Whether an entry is a widget's: below the page table (pages included), as the index holds it.
bool ResourceIsWidgetEntry(const ResourceEntry* entry);
// Whether an entry is a child of that table, as the index holds it (what sounds, pictures,
// models and animations are).
bool ResourceIsTableChild(const ResourceEntry* entry, uint32_t tableType);
// Calls `visit` on the entry and every entry the index holds below it, parents before their
// children, until it answers 0; returns 0 then, else 1 (also for an entry of no open image).
int ResourceWalk(ResourceEntry* entry, int (*visit)(ResourceEntry*, void*), void* user);

// The data record of an entry with the bytes that follow it in its image, for the readers of
// records; empty for an address that is not an indexed entry or an entry without a record.
ByteReader ResourceRecord(const ResourceEntry* entry);
