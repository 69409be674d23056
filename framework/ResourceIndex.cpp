// The entry index built at open and the registry of open images and handed-out blocks.
#include "framework/ResourceIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hux/Heap.h"

namespace {

// Pages hold widgets that hold widgets; nothing real comes near this, and it keeps a crafted
// chain of first children from exhausting the stack.
constexpr uint32_t kMaxDepth = 64;

// A growable array of plain values, on the framework heap unless it is process-wide.
template <typename T, bool kProcessWide = false>
struct GrowArray {
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    // Returns false and leaves data, count and capacity as they were when memory runs out. Growth
    // may move the array, so a pointer or reference into data must not be kept across a call;
    // callers hold indexes instead. Nothing here frees data: whoever takes the pointer has to.
    bool Push(const T& value) {
        if (count == capacity) {
            // Capacity runs 64, 128, 256 and so on, so adding n values costs few reallocations.
            // The bytes are moved by realloc, which is why T has to be a plain value.
            const uint32_t grown = capacity == 0 ? 64 : capacity * 2;
            const size_t bytes = static_cast<size_t>(grown) * sizeof(T);
            void* bigger = kProcessWide ? std::realloc(data, bytes) : qorHuxRealloc(data, bytes);
            if (bigger == nullptr) return false;
            data = static_cast<T*>(bigger);
            capacity = grown;
        }
        data[count++] = value;
        return true;
    }
};

// Working state of one BuildIndex call. Nodes are appended in the order the walk finds them and
// refer to each other by index, since the arrays move as they grow.
struct Builder {
    ResourceContainerImpl* c;
    GrowArray<ResourceNode> nodes;
    GrowArray<uint32_t> children;
    uint8_t* visited;  // one bit per image offset

    // Claims an offset and answers false if it was claimed before. Offset 21, for instance, is bit
    // 5 of byte 2. The caller has to check Fits first, because the bitmap only covers the image.
    bool Visit(uint64_t offset) {
        const uint8_t bit = static_cast<uint8_t>(1u << (offset & 7));
        if (visited[offset >> 3] & bit) return false;
        visited[offset >> 3] |= bit;
        return true;
    }
    // Compares before subtracting, so an offset past the end cannot wrap the unsigned difference
    // into a large remainder.
    bool Fits(uint64_t offset) const { return offset <= c->m_imageSize && c->m_imageSize - offset >= rco::entry::kSize; }

    // A node for the entry at `offset`, its name and record checked.
    bool AddNode(uint32_t offset, uint32_t owner, uint32_t parent, uint32_t previous) {
        const ByteReader image = c->Image();
        ResourceNode node{};
        node.offset = offset;
        node.owner = owner;
        node.parent = parent;
        node.previous = previous;
        node.next = ResourceNode::kNone;
        node.name = ResourceNode::kNone;
        node.data = ResourceNode::kNone;
        uint16_t type = 0;
        uint32_t name = 0, data = 0;
        // The caller has already established that a whole entry fits at this offset.
        image.U16At(offset + rco::entry::kType, &type);
        image.U32At(offset + rco::entry::kName, &name);
        image.U32At(offset + rco::entry::kData, &data);
        const ResourceSpan& labels = c->m_labels;
        // The name is relative to the labels section and counts only if its terminating zero also
        // lies inside that section, so readers can use it as a C string without a length.
        if (labels.present && name < labels.size &&
            std::memchr(c->m_image + labels.offset + name, 0, labels.size - name) != nullptr)
            node.name = labels.offset + name;
        // Zero means no record; any other value is a distance from the entry itself. The record is
        // kept only if the smallest size for its type lies in the image: an entry at 200 with data
        // 40 needs that many bytes from 240 on.
        if (data != 0) {
            const uint64_t at = static_cast<uint64_t>(offset) + data;
            uint64_t least = rco::record::kInlineData;
            if (type == rco::kTypePicture || type == rco::kTypeModel) least = rco::record::kPictureSize;
            if (type == rco::kTypeSound) least = rco::record::kSoundSize;
            if (image.Contains(at, least)) node.data = static_cast<uint32_t>(at);
        }
        return nodes.Push(node);
    }

    // Indexes the children of node `parent` and below them.
    bool Walk(uint32_t parent, uint32_t depth) {
        const uint32_t offset = nodes.data[parent].offset;
        const uint32_t link = c->Word(offset + rco::entry::kFirstChild);
        // Set before any child is pushed, so it is the position the first child will take. An
        // entry without children, or one at the depth limit, keeps the zero counts it was created
        // with.
        nodes.data[parent].firstChild = children.count;
        if (link == 0 || depth >= kMaxDepth) return true;

        // Held in 64 bits so that adding 32-bit links cannot wrap back into the image; the loop
        // test then stops at the first link that leaves it.
        uint64_t at = static_cast<uint64_t>(offset) + link;
        uint32_t previous = ResourceNode::kNone;
        uint32_t count = 0;
        // An entry reachable by two paths is indexed only under the parent that gets there first,
        // and the second sibling list ends at that point. This keeps node offsets unique, which
        // the lookup by offset relies on.
        while (Fits(at) && Visit(at)) {
            const uint32_t here = static_cast<uint32_t>(at);
            // Backward links count only where they name the neighbour the forward links found.
            const uint32_t up = c->Word(here + rco::entry::kParent);
            const uint32_t back = c->Word(here + rco::entry::kPrevious);
            // Backward links are stored as distances. With the parent at 200, a first child at 300
            // and the next at 360, the second child agrees if its parent link is 160 and its
            // previous link is 60.
            const bool parentAgrees = up != 0 && up == here - offset;
            const bool previousAgrees =
                previous != ResourceNode::kNone && back != 0 && back == here - nodes.data[previous].offset;
            const uint32_t index = nodes.count;
            if (!AddNode(here, parent, parentAgrees ? parent : ResourceNode::kNone,
                         previousAgrees ? previous : ResourceNode::kNone) ||
                !children.Push(index))
                return false;
            if (previous != ResourceNode::kNone) nodes.data[previous].next = index;
            previous = index;
            ++count;
            const uint32_t next = c->Word(here + rco::entry::kNext);
            if (next == 0) break;
            at += next;
        }
        // The stated count can lower childCount but not raise it: stated 5 with 3 found gives 3,
        // stated 2 with 3 found gives 2. allChildren stays 3 in both cases, and all three are
        // descended into below.
        const uint32_t stated = c->Word(offset + rco::entry::kChildCount);
        nodes.data[parent].allChildren = count;
        nodes.data[parent].childCount = std::min(stated, count);
        const uint32_t first = nodes.data[parent].firstChild;
        // Descends only after the whole sibling list is stored, so each parent's children stay
        // contiguous. A root with children A and B, where A has child C, gives the children array
        // A, B, C.
        for (uint32_t i = 0; i < count; ++i)
            if (!Walk(children.data[first + i], depth + 1)) return false;
        return true;
    }
};

// Guards both registries below. It is not recursive, so no function holding it may call another
// that takes it.
std::mutex s_lock;
struct Registered {
    ResourceContainerImpl* container;
};
struct Block {
    const void* block;
    uint32_t size;
    uint32_t section;
};
// The registry lives as long as the process, outside the framework heaps, so that those hold
// nothing of a container once it is closed.
GrowArray<Registered, true> s_images;
GrowArray<Block, true> s_blocks;

}  // namespace

// Reads a pair of header words, offset then size, and returns a default span with present false
// unless the whole section lies in the image.
ResourceSpan ResourceContainerImpl::SectionInImage(uint32_t headerField) const {
    const uint32_t offset = Word(headerField);
    const uint32_t size = Word(headerField + 4);
    ResourceSpan span;
    if (!rco::SectionPresent(offset) || !Image().Contains(offset, size)) return span;
    span.offset = offset;
    span.size = size;
    span.present = true;
    return span;
}

bool ResourceContainerImpl::BuildIndex() {
    // The labels have to be located before the walk, since AddNode resolves names against them.
    m_labels = SectionInImage(rco::header::kSectionLabels);
    m_events = SectionInImage(rco::header::kSectionEvents);
    if (m_imageSize < rco::header::kSize + rco::entry::kSize) return true;  // no root: an empty index

    Builder b{this, {}, {}, static_cast<uint8_t*>(qorHuxCalloc(static_cast<size_t>(m_imageSize / 8 + 1), 1))};
    bool ok = b.visited != nullptr;
    if (ok) {
        b.Visit(rco::header::kSize);
        // The root becomes node 0, with no owner, parent or siblings, and the walk starts from it.
        ok = b.AddNode(rco::header::kSize, ResourceNode::kNone, ResourceNode::kNone, ResourceNode::kNone) && b.Walk(0, 0);
    }
    qorHuxFree(b.visited);
    if (ok) {
        m_byOffset = static_cast<uint32_t*>(qorHuxMalloc(static_cast<size_t>(b.nodes.count) * sizeof(uint32_t)));
        m_attached = static_cast<void**>(qorHuxCalloc(b.nodes.count, sizeof(void*)));
        ok = m_byOffset != nullptr && m_attached != nullptr;
    }
    // Ownership of the arrays passes to the container even after a failure, so that FreeIndex can
    // release whatever was built.
    m_nodes = b.nodes.data;
    m_nodeCount = b.nodes.count;
    m_children = b.children.data;
    if (!ok) {
        FreeIndex();
        return false;
    }
    for (uint32_t i = 0; i < m_nodeCount; ++i) m_byOffset[i] = i;
    // Nodes at offsets 200, 500 and 300 give the order 0, 2, 1. The nodes themselves stay put,
    // because links and children refer to them by index.
    std::sort(m_byOffset, m_byOffset + m_nodeCount,
              [this](uint32_t a, uint32_t b) { return m_nodes[a].offset < m_nodes[b].offset; });
    return true;
}

// Releases the slot array but not what the slots point to. Zeroing the count makes later offset
// lookups find nothing.
void ResourceContainerImpl::FreeIndex() {
    qorHuxFree(m_nodes);
    qorHuxFree(m_children);
    qorHuxFree(m_byOffset);
    qorHuxFree(m_attached);
    m_nodes = nullptr;
    m_children = m_byOffset = nullptr;
    m_attached = nullptr;
    m_nodeCount = 0;
}

uint32_t ResourceContainerImpl::NodeAtOffset(uint64_t offset) const {
    const uint32_t* begin = m_byOffset;
    const uint32_t* end = m_byOffset + m_nodeCount;
    const uint32_t* it =
        std::lower_bound(begin, end, offset, [this](uint32_t n, uint64_t at) { return m_nodes[n].offset < at; });
    // The search yields the first node at or after the offset, so only an exact match counts: an
    // address in the middle of an entry gives kNone.
    return it != end && m_nodes[*it].offset == offset ? *it : ResourceNode::kNone;
}

uint32_t ResourceContainerImpl::NodeOf(const void* entry) const {
    const auto* p = static_cast<const uint8_t*>(entry);
    if (p < m_image || p >= m_image + m_imageSize) return ResourceNode::kNone;
    return NodeAtOffset(static_cast<uint64_t>(p - m_image));
}

// The caller must supply at least a full header of readable bytes. Sums are 64-bit, so an offset
// of 0xFFFFFFF0 with size 0x20 gives 0x100000010 rather than a small wrapped value.
uint64_t ResourceImageExtent(const uint8_t* header) {
    const ByteReader h(header, rco::header::kSize);
    uint64_t extent = rco::header::kSize + rco::entry::kSize;
    for (uint32_t field = rco::header::kTableScript; field <= rco::header::kTableAnims; field += 4) {
        uint32_t offset = 0;
        h.U32At(field, &offset);
        // Each table in use needs room for at least its own entry.
        if (field != rco::header::kTableUnused && offset != rco::kAbsentTable) extent = std::max(extent, uint64_t{offset} + rco::entry::kSize);
    }
    for (uint32_t field = rco::header::kSectionTexts; field <= rco::header::kSectionModelData; field += 8) {
        uint32_t offset = 0, size = 0;
        h.U32At(field, &offset);
        h.U32At(field + 4, &size);
        if (rco::SectionPresent(offset)) extent = std::max(extent, uint64_t{offset} + size);
    }
    return extent;
}

bool ResourceRegister(ResourceContainerImpl* container) {
    std::lock_guard guard(s_lock);
    return s_images.Push({container});
}

void ResourceUnregister(ResourceContainerImpl* container) {
    std::lock_guard guard(s_lock);
    for (uint32_t i = 0; i < s_images.count; ++i) {
        if (s_images.data[i].container == container) {
            // The last element fills the gap, so removal does not preserve order.
            s_images.data[i] = s_images.data[--s_images.count];
            return;
        }
    }
}

ResourceContainerImpl* ResourceFind(const void* entry, uint32_t* node) {
    if (entry == nullptr) return nullptr;
    // The search reads each container's index under this lock, so a container has to be
    // unregistered before its index is freed. The lock ends on return; the caller must keep the
    // container open while using it. The node is written only on a match.
    std::lock_guard guard(s_lock);
    for (uint32_t i = 0; i < s_images.count; ++i) {
        ResourceContainerImpl* c = s_images.data[i].container;
        const uint32_t n = c->NodeOf(entry);
        if (n != ResourceNode::kNone) {
            *node = n;
            return c;
        }
    }
    return nullptr;
}

bool ResourceAddBlock(const void* block, uint32_t size, uint32_t section) {
    std::lock_guard guard(s_lock);
    return s_blocks.Push({block, size, section});
}

bool ResourceFindBlock(const void* block, uint32_t section, uint32_t* size) {
    std::lock_guard guard(s_lock);
    for (uint32_t i = 0; i < s_blocks.count; ++i) {
        // Both address and section have to match, and size is left untouched otherwise.
        if (s_blocks.data[i].block == block && s_blocks.data[i].section == section) {
            *size = s_blocks.data[i].size;
            return true;
        }
    }
    return false;
}

// Matches by address alone and drops only the registry entry; the block's memory is not released
// here.
bool ResourceRemoveBlock(const void* block) {
    std::lock_guard guard(s_lock);
    for (uint32_t i = 0; i < s_blocks.count; ++i) {
        if (s_blocks.data[i].block == block) {
            s_blocks.data[i] = s_blocks.data[--s_blocks.count];
            return true;
        }
    }
    return false;
}

ByteReader ResourceRecord(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // The node is read only when a container was found, as it is unset otherwise.
    return c != nullptr ? c->Record(node) : ByteReader();
}
