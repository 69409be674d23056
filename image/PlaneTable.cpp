// Plane tables: the grid of plane buffers of an image, owned or borrowed.
#include <cstring>
#include <new>

#include "hux/Heap.h"
#include "hux/Image.h"

// Keeps a levels-by-frames grid of plane sizes and data pointers for an image. Dimensions are set
// first, then sizes, then either Allocate makes owned planes or MarkExternal accepts borrowed
// ones. Two flags carry the state: m_empty says that no plane data is attached, and m_owned says
// whether Release must give the data back to m_heap. Clear drops the grid as well, after which
// dimensions can be set again.
PlaneTable::PlaneTable(Heap* heap) : m_heap(heap) {}

PlaneTable::~PlaneTable() { Clear(); }

int32_t PlaneTable::SetDimensions(int32_t levels, int32_t frames) {
    // A table that has entries refuses new dimensions until Clear; a 0 by 0 table has no entries,
    // so it can still be given a size.
    if (m_entries != nullptr) return 0;
    if ((levels == 0) != (frames == 0) || levels < 0 || frames < 0) return 0;
    const int64_t count = static_cast<int64_t>(levels) * frames;
    // Tables hold a few dozen planes at most; a count beyond this comes from a broken header.
    constexpr int64_t kMaxPlanes = 1 << 16;
    if (count > kMaxPlanes) return 0;
    m_empty = 1;
    m_owned = 0;
    if (count != 0) {
        auto* entries = new (std::nothrow) PlaneEntry[count];
        if (entries == nullptr) {
            Image::SetLastError(ImageError::kAllocation);
            return 0;
        }
        for (int64_t i = 0; i < count; ++i) entries[i] = {nullptr, 0};
        m_entries = entries;
    }
    m_levels = levels;
    m_frames = frames;
    return 1;
}

PlaneEntry* PlaneTable::EntryAt(PlanePosition position) const {
    if (m_entries == nullptr || position.level < 0 || position.level >= m_levels ||
        position.frame < 0 || position.frame >= m_frames) {
        return nullptr;
    }
    // The levels of one frame lie side by side: with 3 levels, level 1 of frame 2 is entry 1 + 2 *
    // 3 = 7.
    return &m_entries[position.level + position.frame * m_levels];
}

PlaneEntry* PlaneTable::EntryAt(int32_t index) const {
    if (m_entries == nullptr || index < 0 || index >= m_levels * m_frames) return nullptr;
    return &m_entries[index];
}

int32_t PlaneTable::SetSize(PlanePosition position, uint32_t size) {
    PlaneEntry* entry = EntryAt(position);
    if (entry == nullptr) return 0;
    entry->size = size;
    return 1;
}

int32_t PlaneTable::SetSizeAt(int32_t index, uint32_t size) {
    PlaneEntry* entry = EntryAt(index);
    if (entry == nullptr) return 0;
    entry->size = size;
    return 1;
}

int32_t PlaneTable::Allocate() {
    // Overwriting the pointers of a filled table would lose the planes it holds.
    if (!m_empty) return 0;
    const int32_t count = PlaneCount();
    if (count == 0) return 1;
    for (int32_t i = 0; i < count; ++i) {
        void* data = m_entries[i].size > kMaxPlaneBytes
                         ? nullptr
                         : qorHuxMallocHeap(m_heap, 0, m_entries[i].size);
        if (data == nullptr) {
            Image::SetLastError(ImageError::kAllocation);
            // All or nothing: the planes made before this one are freed. Their sizes stay, so
            // Allocate can be tried again.
            for (int32_t j = 0; j < i; ++j) {
                qorHuxFreeHeap(m_heap, 0, m_entries[j].data);
                m_entries[j].data = nullptr;
            }
            m_empty = 1;
            m_owned = 0;
            return 0;
        }
        m_entries[i].data = data;
    }
    m_owned = 1;
    m_empty = 0;
    return 1;
}

int32_t PlaneTable::Release() {
    if (m_empty) return 1;
    const int32_t count = PlaneCount();
    for (int32_t i = 0; i < count; ++i) {
        if (m_owned && m_entries[i].data != nullptr) qorHuxFreeHeap(m_heap, 0, m_entries[i].data);
        // Sizes go with the pointers, so they must be set again before the next Allocate.
        m_entries[i] = {nullptr, 0};
    }
    m_empty = 1;
    m_owned = 0;
    return 1;
}

int32_t PlaneTable::MarkExternal() {
    if (!m_empty) return 0;
    if (PlaneCount() > 0) {
        m_empty = 0;
        m_owned = 0;
    }
    return 1;
}

int32_t PlaneTable::SetSizesFromFormat(const TextureFormat& format) {
    for (int32_t level = 0; level < m_levels && m_entries != nullptr; ++level) {
        const uint64_t bytes = format.PlaneBytes(level);
        if (bytes > kMaxPlaneBytes) {
            // Levels before this one already have their sizes; zero them so that no half-sized
            // table remains.
            for (int32_t i = 0; i < PlaneCount(); ++i) m_entries[i].size = 0;
            Image::SetLastError(ImageError::kAllocation);
            return 0;
        }
        for (int32_t frame = 0; frame < m_frames; ++frame) {
            SetSize({level, frame}, static_cast<uint32_t>(bytes));
        }
    }
    return 1;
}

int32_t PlaneTable::SetPaletteSizes(const TextureFormat& format) {
    const int64_t entries = format.paletteEntries < 0 ? 0 : format.paletteEntries;
    const uint64_t bytes =
        static_cast<uint64_t>(entries) * (TextureFormat::BitsPerPixel(format.paletteFormat) / 8);
    // 256 entries of 32 bits make 1024 bytes; a total past the limit becomes size 0 and the call
    // still returns 1.
    const uint32_t size = bytes > kMaxPlaneBytes ? 0 : static_cast<uint32_t>(bytes);
    for (int32_t i = 0; i < PlaneCount(); ++i) m_entries[i].size = size;
    return 1;
}

int32_t PlaneTable::Assign(const PlaneTable& other) {
    if (&other == this) return 1;
    // Clear must run before m_heap changes, because the old planes belong to the old heap. The
    // copy owns its planes even when the other table only borrows them.
    Clear();
    m_heap = other.m_heap;
    if (!SetDimensions(other.m_levels, other.m_frames)) return 0;
    const int32_t count = PlaneCount();
    for (int32_t i = 0; i < count; ++i) m_entries[i].size = other.m_entries[i].size;
    if (other.IsEmpty()) return 1;
    if (!Allocate()) return 0;
    for (int32_t i = 0; i < count; ++i) {
        if (other.m_entries[i].data != nullptr) {
            std::memcpy(m_entries[i].data, other.m_entries[i].data, m_entries[i].size);
        }
    }
    return 1;
}

int32_t PlaneTable::Clear() {
    // Release reads the entries, so it has to come before the delete.
    Release();
    delete[] m_entries;
    m_entries = nullptr;
    return 1;
}
