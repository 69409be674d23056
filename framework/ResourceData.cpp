// Data of pictures, models, sounds and raw entries: in memory, inside blocks, or read from the
// file on demand. Every record's place is checked against its section before use.
#include <cstring>

#include "framework/ResourceFile.h"
#include "framework/ResourceLookup.h"
#include "hux/Heap.h"
#include "hux/ResourceContainer.h"

using namespace ResourceResult;

namespace {

constexpr uint32_t kNone = ResourceNode::kNone;

// A picture or model record, or the whole of a sound.
struct Placement {
    // Every field starts at zero, so a picture or model record leaves the four channel fields at
    // 0.
    uint16_t format = 0;
    uint32_t size = 0;
    uint32_t offset = 0;  // inside the data section
    uint32_t firstSize = 0, firstOffset = 0, secondSize = 0, secondOffset = 0;  // sounds
};

// Maps a table type to the header field that holds its data section's offset; the section's size
// is the word 4 bytes after it. Types without a data section give 0, which ReadBlock turns into
// kBadTableType.
uint32_t DataSection(uint32_t tableType) {
    switch (tableType) {
        case rco::kTypePictureTable: return rco::header::kSectionPictureData;
        case rco::kTypeModelTable: return rco::header::kSectionModelData;
        case rco::kTypeSoundTable: return rco::header::kSectionSoundData;
        default: return 0;
    }
}

// Fills `p` from the record in file order and stops at the first field that can't be read. After a
// false return `p` may be partly filled, so callers must not use it.
bool ReadPlacement(const ByteReader& record, uint32_t tableType, Placement* p) {
    if (tableType != rco::kTypeSoundTable)
        return record.U16At(rco::record::kFormat, &p->format) && record.U32At(rco::record::kDataSize, &p->size) &&
               record.U32At(rco::record::kDataOffset, &p->offset);
    // A sound's total size and offset sit at the same places as a picture's size and offset (4 and
    // 8); the channel fields come after them, up to 0x1C.
    return record.U16At(rco::record::kFormat, &p->format) && record.U32At(rco::record::kSoundTotalSize, &p->size) &&
           record.U32At(rco::record::kSoundOffset, &p->offset) &&
           record.U32At(rco::record::kSoundFirstSize, &p->firstSize) &&
           record.U32At(rco::record::kSoundFirstOffset, &p->firstOffset) &&
           record.U32At(rco::record::kSoundSecondSize, &p->secondSize) &&
           record.U32At(rco::record::kSoundSecondOffset, &p->secondOffset);
}

// The sum is made in 64 bits because both values come from the file. Offset 0xFFFFFFF0 with size
// 0x20 would wrap to 0x10 in 32 bits and pass; here it is 0x100000010 and fails. An empty range
// that starts exactly at `bound` passes.
bool Inside(uint32_t offset, uint32_t size, uint64_t bound) { return uint64_t{offset} + size <= bound; }

// The outputs of a sound, addresses from the start of its section's bytes.
struct SoundOut {
    int* format;
    const void** first;
    uint32_t* firstSize;
    const void** second;
    uint32_t* secondSize;
    // Copes with null outputs because callers clear before they check Valid(), so a refused call
    // still zeroes the outputs that were given.
    void Clear() const {
        if (format != nullptr) *format = 0;
        if (first != nullptr) *first = nullptr;
        if (firstSize != nullptr) *firstSize = 0;
        if (second != nullptr) *second = nullptr;
        if (secondSize != nullptr) *secondSize = 0;
    }
    // Set() writes through all five pointers without testing them, so this must have returned true
    // first.
    bool Valid() const { return format && first && firstSize && second && secondSize; }
    // Both channels inside `bound` bytes from `base`.
    bool Set(const uint8_t* base, uint64_t bound, const Placement& p) const {
        // Both channels are checked before the first write, so a false return leaves the outputs
        // as they were.
        if (!Inside(p.firstOffset, p.firstSize, bound) || !Inside(p.secondOffset, p.secondSize, bound)) return false;
        *format = p.format;
        *first = base + p.firstOffset;
        *firstSize = p.firstSize;
        *second = base + p.secondOffset;
        *secondSize = p.secondSize;
        return true;
    }
};

// The outputs of a picture or model. It has the same Clear, Valid and Set as SoundOut, which is
// what lets the templates below take either one.
struct PlainOut {
    int* format;
    const void** data;
    uint32_t* size;
    void Clear() const {
        if (format != nullptr) *format = 0;
        if (data != nullptr) *data = nullptr;
        if (size != nullptr) *size = 0;
    }
    bool Valid() const { return format && data && size; }
    bool Set(const uint8_t* base, uint64_t bound, const Placement& p) const {
        if (!Inside(p.offset, p.size, bound)) return false;
        *format = p.format;
        *data = base + p.offset;
        *size = p.size;
        return true;
    }
};

// Data in the image of a whole-image container.
template <typename Out>
int InMemory(ResourceContainer* container, const ResourceEntry* entry, uint32_t tableType, const Out& out) {
    // Clearing comes before any check, so every error return leaves null pointers and zero sizes
    // behind.
    out.Clear();
    if (container == nullptr || !out.Valid()) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    if (c->m_mode != kResourceWholeFile) return kNotInMemory;
    // NodeOf gives kNone for an entry it can't place in this container; the test below must come
    // before Record(), which would otherwise be handed that value.
    const uint32_t node = c->NodeOf(entry);
    Placement p;
    if (node == kNone || !ReadPlacement(c->Record(node), tableType, &p)) return kNoData;
    // The record's offsets count from the start of the data section, not of the image, so both the
    // base address and the bound come from the section. With a section at 0x2000 of size 0x500, a
    // picture at offset 0x100 of size 0x80 gives m_image + 0x2100.
    const ResourceSpan section = c->SectionInImage(DataSection(tableType));
    if (!section.present || !out.Set(c->m_image + section.offset, section.size, p)) {
        out.Clear();
        return kNoData;
    }
    return kOk;
}

// Looks the name up in the table, then goes on as InMemory does. The mode is checked before the
// lookup, so a container of another mode answers kNotInMemory even when the name doesn't exist. A
// null container skips that check and gets its error code from the lookup.
template <typename Out>
int InMemoryByName(ResourceContainer* container, const char* name, uint32_t tableType, const Out& out) {
    out.Clear();
    if (container != nullptr && Impl(container)->m_mode != kResourceWholeFile) return kNotInMemory;
    ResourceEntry* entry;
    const int found = ResourceContainer::FindEntry(container, name, tableType, &entry, nullptr);
    return found != kOk ? found : InMemory(container, entry, tableType, out);
}

// Follows a reference from a data record to its entry. The reference's own type is compared before
// it is resolved, so a model reference (0x403) given to the picture getter ends in kWrongType
// rather than in a record read with the wrong layout.
template <typename Out>
int InMemoryByRef(ResourceContainer* container, const ResourceRef* ref, uint16_t refType, uint32_t tableType,
                  const Out& out) {
    out.Clear();
    uint16_t type;
    uint32_t offset;
    const int read = ResourceReadRef(ref, &type, &offset);
    if (read != kOk) return read;
    if (type != refType) return kWrongType;
    ResourceEntry* entry;
    const int resolved = ResourceContainer::ResolveRef(container, ref, &entry);
    return resolved != kOk ? resolved : InMemory(container, entry, tableType, out);
}

// Data inside a block of ReadBlock, or inside the section in memory.
template <typename Out>
int InBlock(const void* block, const ResourceEntry* entry, uint32_t tableType, const Out& out) {
    // No container is passed here; it is found from the entry. The block can be one that ReadBlock
    // registered or, for a whole-file container, the section's address inside the image.
    out.Clear();
    if (!out.Valid()) return kWrongType;
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    Placement p;
    if (c == nullptr || block == nullptr || !ReadPlacement(c->Record(node), tableType, &p)) return kNotFound;
    const uint32_t field = DataSection(tableType);
    // Only a whole-file container has its section in memory; otherwise the span stays default and
    // the block has to be a registered one.
    const ResourceSpan section = c->m_mode == kResourceWholeFile ? c->SectionInImage(field) : ResourceSpan();
    uint32_t bound = 0;
    // The address must equal the start of the section, as the record's offsets are added straight
    // to `block`. A pointer into the middle of the section doesn't match and falls through to the
    // block lookup.
    if (section.present && block == c->m_image + section.offset)
        bound = section.size;
    else if (!ResourceFindBlock(block, field, &bound))
        return kNotFound;
    // The bound is the size of the block actually held, so a record that points past its end is
    // refused instead of yielding an address outside it.
    if (!out.Set(static_cast<const uint8_t*>(block), bound, p)) {
        out.Clear();
        return kNotFound;
    }
    return kOk;
}

// The common gate of the calls that read from the file. It tells a container of the wrong mode
// (kNotOnDemand) from an on-demand one whose file has been closed (kFileClosed).
int OnDemandState(ResourceContainer* container) {
    if (container == nullptr) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    if (c->m_mode != kResourceOnDemand) return kNotOnDemand;
    if (c->m_file < 0) return kFileClosed;
    return kOk;
}

// Reads one entry's data (a sound whole) into a new buffer.
template <typename Out>
int ReadEntry(ResourceContainer* container, const ResourceEntry* entry, uint32_t tableType, void** buffer,
              const Out& out) {
    // The buffer pointer is nulled before anything can fail, so a caller may pass it to FreeData
    // only after kOk and otherwise finds null in it.
    if (buffer != nullptr) *buffer = nullptr;
    out.Clear();
    if (buffer == nullptr || !out.Valid()) return kWrongType;
    const int state = OnDemandState(container);
    if (state != kOk) return state;
    ResourceContainerImpl* c = Impl(container);
    const uint32_t node = c->NodeOf(entry);
    Placement p;
    if (node == kNone || !ReadPlacement(c->Record(node), tableType, &p)) return kNotFound;
    const uint32_t field = DataSection(tableType);
    const uint32_t sectionOffset = c->Word(field);
    const uint32_t sectionSize = c->Word(field + 4);
    // The entry must lie inside its section before its size is used for an allocation. Absent
    // sections, marked by 0 or 0xFFFFFFFF, are turned away first.
    if (sectionOffset == 0 || sectionOffset == rco::kAbsentTable || !Inside(p.offset, p.size, sectionSize))
        return kNotFound;
    // A sound is read whole: its first channel starts it and the second follows the first.
    Placement local = p;
    // The record's offsets count from the section, but the new buffer starts at the entry, so they
    // are rebased. For a sound of size 0xC0 with channels of 0x80 and 0x40, the first lands at
    // buffer + 0 and the second at buffer + 0x80, ending at 0xC0.
    local.offset = 0;
    local.firstOffset = 0;
    local.secondOffset = p.firstSize;
    void* bytes;
    // Reopen::kNo uses the handle that OnDemandState has just found open.
    const int read = ResourceFileAccess(c, ResourceFileAccess::Reopen::kNo)
                         .Read(uint64_t{sectionOffset} + p.offset, p.size, &bytes);
    if (read != kOk) return read;
    // A picture always fits here, since offset 0 plus its size equals the bound. A sound fails
    // when its channel sizes add up to more than its total size; the buffer is then freed because
    // the caller never sees it.
    if (!out.Set(static_cast<const uint8_t*>(bytes), p.size, local)) {
        qorHuxFree(bytes);
        out.Clear();
        return kNotFound;
    }
    *buffer = bytes;
    return kOk;
}

// The state is checked before the lookup, so a closed file is reported as kFileClosed whether or
// not the name exists. Missing output pointers are only noticed in ReadEntry, after the entry was
// found.
template <typename Out>
int ReadEntryByName(ResourceContainer* container, const char* name, uint32_t tableType, void** buffer,
                    const Out& out) {
    if (buffer != nullptr) *buffer = nullptr;
    out.Clear();
    const int state = OnDemandState(container);
    if (state != kOk) return state;
    ResourceEntry* entry;
    const int found = ResourceContainer::FindEntry(container, name, tableType, &entry, nullptr);
    return found != kOk ? found : ReadEntry(container, entry, tableType, buffer, out);
}

}  // namespace

// The returned address points into the container's image and nothing is copied, so it must not be
// freed and is good only as long as the image is.
int ResourceContainer::GetImageData(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                    const void** data, uint32_t* size) {
    return InMemory(container, entry, rco::kTypePictureTable, PlainOut{format, data, size});
}

int ResourceContainer::GetModelData(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                    const void** data, uint32_t* size) {
    return InMemory(container, entry, rco::kTypeModelTable, PlainOut{format, data, size});
}

// The channels are two separate ranges of the sound section, each checked on its own; the sound's
// total size and offset play no part here.
int ResourceContainer::GetSoundChannels(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                        const void** first, uint32_t* firstSize, const void** second,
                                        uint32_t* secondSize) {
    return InMemory(container, entry, rco::kTypeSoundTable, SoundOut{format, first, firstSize, second, secondSize});
}

int ResourceContainer::GetImageDataByName(ResourceContainer* container, const char* name, int* format,
                                          const void** data, uint32_t* size) {
    return InMemoryByName(container, name, rco::kTypePictureTable, PlainOut{format, data, size});
}

int ResourceContainer::GetModelDataByName(ResourceContainer* container, const char* name, int* format,
                                          const void** data, uint32_t* size) {
    return InMemoryByName(container, name, rco::kTypeModelTable, PlainOut{format, data, size});
}

int ResourceContainer::GetSoundDataByName(ResourceContainer* container, const char* name, int* format,
                                          const void** first, uint32_t* firstSize, const void** second,
                                          uint32_t* secondSize) {
    return InMemoryByName(container, name, rco::kTypeSoundTable,
                          SoundOut{format, first, firstSize, second, secondSize});
}

// The reference type (0x402) and the table type (0x400) are separate numberings: the first is
// matched against the reference, the second picks the record layout and the data section.
int ResourceContainer::GetImageDataByRef(ResourceContainer* container, const ResourceRef* ref, int* format,
                                         const void** data, uint32_t* size) {
    return InMemoryByRef(container, ref, rco::ref::kPicture, rco::kTypePictureTable, PlainOut{format, data, size});
}

int ResourceContainer::GetModelDataByRef(ResourceContainer* container, const ResourceRef* ref, int* format,
                                         const void** data, uint32_t* size) {
    return InMemoryByRef(container, ref, rco::ref::kModel, rco::kTypeModelTable, PlainOut{format, data, size});
}

// Raw data lives in its record, so both modes have it.
int ResourceContainer::GetRawDataByName(ResourceContainer* container, const char* name, int* format,
                                        const void** data, uint32_t* size) {
    const PlainOut out{format, data, size};
    out.Clear();
    if (!out.Valid()) return kWrongType;
    ResourceEntry* entry;
    const int found = FindEntry(container, name, rco::kTypeRawTable, &entry, nullptr);
    if (found != kOk) return found;
    // The bytes follow an 8-byte head inside the record, so there is no data section to look up
    // and no file to read, and the result points into the record itself.
    const ByteReader record = ResourceRecord(entry);
    uint16_t kind = 0;
    uint32_t length = 0;
    // The size field is checked against the record's extent before any output is written, so a
    // length that runs past the record gives kNoData with cleared outputs.
    if (!record.U16At(rco::record::kFormat, &kind) || !record.U32At(rco::record::kInlineSize, &length) ||
        !record.Contains(rco::record::kInlineData, length))
        return kNoData;
    *format = kind;
    *data = record.Data() + rco::record::kInlineData;
    *size = length;
    return kOk;
}

// Lets a caller load all pictures with one ReadBlock and then find each one in it without further
// file access. The result points into the block and dies with it.
int ResourceContainer::GetImageDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                           const void** data, uint32_t* size) {
    return InBlock(block, entry, rco::kTypePictureTable, PlainOut{format, data, size});
}

int ResourceContainer::GetModelDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                           const void** data, uint32_t* size) {
    return InBlock(block, entry, rco::kTypeModelTable, PlainOut{format, data, size});
}

int ResourceContainer::GetSoundDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                           const void** first, uint32_t* firstSize, const void** second,
                                           uint32_t* secondSize) {
    return InBlock(block, entry, rco::kTypeSoundTable, SoundOut{format, first, firstSize, second, secondSize});
}

// Reads a whole data section into a new heap block and registers it with its size and header
// field, which InBlock later asks for. The caller owns the block and gives it back through
// FreeBlock.
int ResourceContainer::ReadBlock(ResourceContainer* container, uint32_t tableType, void** block, uint32_t* size) {
    if (block != nullptr) *block = nullptr;
    if (size != nullptr) *size = 0;
    if (block == nullptr || size == nullptr) return kWrongType;
    const int state = OnDemandState(container);
    if (state != kOk) return state;
    const uint32_t field = DataSection(tableType);
    if (field == 0) return kBadTableType;
    ResourceContainerImpl* c = Impl(container);
    const uint32_t offset = c->Word(field);
    const uint32_t length = c->Word(field + 4);
    // A section offset of 0 means absent as much as 0xFFFFFFFF does.
    if (offset == 0 || offset == rco::kAbsentTable) return kNoData;
    // Checked in 64 bits and before the read, so a damaged section size larger than the file
    // doesn't cause an allocation of that size.
    if (uint64_t{offset} + length > c->m_fileSize) return kReadFailed;
    void* bytes;
    const int read = ResourceFileAccess(c, ResourceFileAccess::Reopen::kNo).Read(offset, length, &bytes);
    if (read != kOk) return read;
    // An unregistered block would be useless to the InBlock getters and FreeBlock would not
    // release it, so it is freed here and the call fails.
    if (!ResourceAddBlock(bytes, length, field)) {
        qorHuxFree(bytes);
        return kNoMemory;
    }
    *block = bytes;
    *size = length;
    return kOk;
}

// Frees only what the block register gives up. Buffers from the Read...Data calls were never
// registered and belong to FreeData instead.
void ResourceContainer::FreeBlock(void* block) {
    if (ResourceRemoveBlock(block)) qorHuxFree(block);
}

// On success `*buffer` owns the memory and `*data` points into it; release `*buffer` with FreeData
// once the data is no longer needed.
int ResourceContainer::ReadImageData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                     int* format, const void** data, uint32_t* size) {
    return ReadEntry(container, entry, rco::kTypePictureTable, buffer, PlainOut{format, data, size});
}

int ResourceContainer::ReadModelData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                     int* format, const void** data, uint32_t* size) {
    return ReadEntry(container, entry, rco::kTypeModelTable, buffer, PlainOut{format, data, size});
}

// One buffer holds both channels, so `*first` and `*second` stay valid until that one buffer is
// freed and are never freed themselves.
int ResourceContainer::ReadSoundData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                     int* format, const void** first, uint32_t* firstSize, const void** second,
                                     uint32_t* secondSize) {
    return ReadEntry(container, entry, rco::kTypeSoundTable, buffer,
                     SoundOut{format, first, firstSize, second, secondSize});
}

int ResourceContainer::ReadImageDataByName(ResourceContainer* container, const char* name, void** buffer,
                                           int* format, const void** data, uint32_t* size) {
    return ReadEntryByName(container, name, rco::kTypePictureTable, buffer, PlainOut{format, data, size});
}

int ResourceContainer::ReadModelDataByName(ResourceContainer* container, const char* name, void** buffer,
                                           int* format, const void** data, uint32_t* size) {
    return ReadEntryByName(container, name, rco::kTypeModelTable, buffer, PlainOut{format, data, size});
}

int ResourceContainer::ReadSoundDataByName(ResourceContainer* container, const char* name, void** buffer,
                                           int* format, const void** first, uint32_t* firstSize,
                                           const void** second, uint32_t* secondSize) {
    return ReadEntryByName(container, name, rco::kTypeSoundTable, buffer,
                           SoundOut{format, first, firstSize, second, secondSize});
}

// For the buffers of the Read...Data calls only. A block from ReadBlock has to go through
// FreeBlock, or its entry in the block register would outlive the memory.
void ResourceContainer::FreeData(void* buffer) { qorHuxFree(buffer); }
