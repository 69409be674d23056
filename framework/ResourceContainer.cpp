// Opening and closing containers, language selection and text loading.
#include "hux/ResourceContainer.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "framework/ResourceFile.h"
#include "framework/ResourceIndex.h"
#include "hux/Heap.h"
#include "huxhost/kernel/FileService.h"
#include "runtime/Inflate.h"
#include "runtime/Lzrc.h"

using namespace ResourceResult;

namespace {

// The first read has to reach the flags word, which decides how much more of the header is needed.
constexpr uint32_t kPeekSize = 16;

// The limit is tested before the size is narrowed: otherwise 0x100000010 would be cut to 16 and a
// 16-byte read would pass as complete. A short read counts as failure.
bool ReadExactly(int file, void* buffer, uint64_t size) {
    return size <= kMaxResourceAllocation &&
           FileService::Read(file, buffer, static_cast<uint32_t>(size)) == static_cast<int>(size);
}

// Unpacks `source` into exactly `size` bytes; false for damaged data or any other length. zlib
// data must also match its check value, as zlib's own uncompress demands.
bool Unpack(ResourceCompression kind, uint8_t* destination, uint32_t size, const uint8_t* source,
            uint32_t sourceSize) {
    // LZRC data is judged by its unpacked length alone; no check value is compared on this path.
    if (kind == ResourceCompression::kLzrc) {
        const int n = qorHuxDecompressLzrcBounded(destination, size, source, sourceSize, nullptr);
        return n >= 0 && static_cast<uint32_t>(n) == size;
    }
    uint32_t trailer = 0;
    const int n = qorGzipDecompressBounded(destination, size, source, sourceSize, &trailer);
    // The length is tested first, so the checksum runs only over bytes that were really written.
    // zlib stores its Adler-32 high byte first, hence the byte swap, and adler32 with a null
    // buffer gives the starting value.
    return n >= 0 && static_cast<uint32_t>(n) == size &&
           __builtin_bswap32(trailer) == adler32(adler32(0, nullptr, 0), destination, size);
}

// What an open has made so far; released unless the open succeeds.
struct Opening {
    char* name = nullptr;
    int file = -1;
    uint8_t* image = nullptr;
    uint8_t* textBuffer = nullptr;
    uint8_t* packed = nullptr;
    // Runs on every return from Open. Whatever the container has taken over must be cleared from
    // these fields first, or it would be released twice.
    ~Opening() {
        if (file >= 0) FileService::Close(file);
        qorHuxFree(name);
        qorHuxFree(image);
        qorHuxFree(textBuffer);
        qorHuxFree(packed);
    }
};

// The reader is sized to end exactly behind the word, so it cannot catch a short buffer: the
// caller must know that offset + 4 bytes are there.
uint32_t WordAt(const uint8_t* bytes, uint32_t offset) {
    uint32_t v = 0;
    ByteReader(bytes, offset + 4).U32At(offset, &v);
    return v;
}

// The container leaves the register before anything is freed, so it cannot be found there half
// torn down. It was built by placement new in heap memory, which is why the destructor is called
// by hand before the block is freed.
void FreeContainer(ResourceContainerImpl* c) {
    ResourceUnregister(c);
    if (c->m_file >= 0) FileService::Close(c->m_file);
    if (c->m_ownsImage) qorHuxFree(const_cast<uint8_t*>(c->m_image));
    qorHuxFree(c->m_textBuffer);
    qorHuxFree(c->m_path);
    c->FreeIndex();
    c->~ResourceContainerImpl();
    qorHuxFree(c);
}

// A container over `image`, indexed and registered; null when memory runs out (the image is
// then still the caller's).
ResourceContainerImpl* MakeContainer(const uint8_t* image, uint64_t size) {
    void* memory = qorHuxMalloc(sizeof(ResourceContainerImpl));
    if (memory == nullptr) return nullptr;
    auto* c = new (memory) ResourceContainerImpl();
    c->m_image = image;
    c->m_imageSize = size;
    // FreeIndex covers both failures, an index built only in part and a finished one whose
    // registration failed. m_ownsImage is not set here, so the image is left alone.
    if (!c->BuildIndex() || !ResourceRegister(c)) {
        c->FreeIndex();
        c->~ResourceContainerImpl();
        qorHuxFree(c);
        return nullptr;
    }
    return c;
}

}  // namespace

// Three ways lead to an image: the whole file, a header plus unpacked body, or just the leading
// part of an uncompressed file. All end in MakeContainer, after which ownership passes from
// Opening to the container. loadedSize stays 0 for the compressed way.
int ResourceContainer::Open(const char* path, int mode, int prefixed, int language, ResourceContainer** out,
                            uint32_t* loadedSize) {
    if (out != nullptr) *out = nullptr;
    if (loadedSize != nullptr) *loadedSize = 0;
    // Both outputs have been cleared by now, so a refused call never leaves an old pointer in out.
    if (path == nullptr || out == nullptr || mode < 0 || mode > 1 || prefixed < 0 || prefixed > 1) return kBadArgument;

    Opening o;
    o.name = ResourceFileName(path, prefixed == 1);
    if (o.name == nullptr) return kNoMemory;
    o.file = ResourceOpenFile(o.name, prefixed == 1);
    if (o.file < 0) {
        o.file = -1;
        return kOpenFailed;
    }
    FileService::FileStatus status;
    uint8_t header[rco::header::kSize + rco::packing::kSize];
    if (FileService::GetStatus(o.name, &status) < 0 || !ReadExactly(o.file, header, kPeekSize)) return kReadFailed;
    const uint64_t fileSize = status.size;
    const uint32_t flags = WordAt(header, rco::header::kFlags);
    const bool compressed = (flags & (rco::kFlagZlib | rco::kFlagLzrc)) != 0;

    uint64_t imageSize = 0;
    uint32_t loaded = 0;
    uint32_t textBufferSize = 0;
    ResourceCompression kind = ResourceCompression::kNone;
    if (mode == kResourceWholeFile) {
        if (flags & rco::kFlagsRefusedWhole) return kBadArgument;
        if (fileSize > kMaxResourceAllocation) return kNoMemory;
        o.image = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(fileSize)));
        if (o.image == nullptr) return kNoMemory;
        // The peek has moved the file position, so the read has to start again from the beginning.
        if (FileService::Seek(o.file, 0, 0) < 0) return kOpenFailed;
        if (!ReadExactly(o.file, o.image, fileSize)) return kReadFailed;
        // Everything is in memory, so the file is closed at once and the container is given -1 as
        // its handle.
        FileService::Close(o.file);
        o.file = -1;
        imageSize = fileSize;
        loaded = static_cast<uint32_t>(fileSize);
    } else if (compressed) {
        // Reading goes on where the peek stopped. The header and the packing record behind it fill
        // one array, which leaves the file positioned at the packed data for the read further
        // down.
        if (!ReadExactly(o.file, header + kPeekSize, sizeof header - kPeekSize)) return kReadFailed;
        kind = (flags & rco::kFlagLzrc) ? ResourceCompression::kLzrc : ResourceCompression::kZlib;
        const uint32_t packedSize = WordAt(header, rco::header::kSize + rco::packing::kPackedSize);
        const uint32_t unpackedSize = WordAt(header, rco::header::kSize + rco::packing::kUnpackedSize);
        textBufferSize = WordAt(header, rco::header::kSize + rco::packing::kTextBufferSize);
        // Computed wide: the stated sizes come from the file and would wrap in 32 bits.
        imageSize = uint64_t{rco::header::kSize} + unpackedSize;
        if (imageSize > kMaxResourceAllocation || textBufferSize > kMaxResourceAllocation) return kNoMemory;
        if (packedSize > fileSize - sizeof header) return kReadFailed;  // more than the file holds
        o.image = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(imageSize)));
        // Empty sizes still ask for one byte, because malloc(0) may return null and would then be
        // taken for lack of memory.
        o.textBuffer = static_cast<uint8_t*>(qorHuxMalloc(textBufferSize != 0 ? textBufferSize : 1));
        o.packed = static_cast<uint8_t*>(qorHuxMalloc(packedSize != 0 ? packedSize : 1));
        if (o.image == nullptr || o.textBuffer == nullptr || o.packed == nullptr) return kNoMemory;
        if (!ReadExactly(o.file, o.packed, packedSize)) return kReadFailed;
        // The header is kept in front of the unpacked body, so the image has the header at offset
        // 0 as in an uncompressed file.
        std::memcpy(o.image, header, rco::header::kSize);
        if (!Unpack(kind, o.image + rco::header::kSize, unpackedSize, o.packed, packedSize)) return kReadFailed;
        // Freed now and not at the end, so the packed copy does not take up memory while the index
        // is built.
        qorHuxFree(o.packed);
        o.packed = nullptr;
    } else {
        if (!ReadExactly(o.file, header + kPeekSize, rco::header::kSize - kPeekSize)) return kReadFailed;
        if (FileService::Seek(o.file, 0, 0) < 0) return kOpenFailed;
        // Only what comes up to the end of the event texts stays in memory.
        const uint32_t events = WordAt(header, rco::header::kSectionEvents);
        // Offset and size are added in 64 bits so that large values cannot wrap. An events section
        // at 4096 with 512 bytes gives an end of 4608; without that section the end is 0.
        const uint64_t end =
            rco::SectionPresent(events) ? uint64_t{events} + WordAt(header, rco::header::kSectionEvents + 4) : 0;
        // The header is kept in any case, since the container reads its words later.
        imageSize = end > rco::header::kSize ? end : rco::header::kSize;
        // A section said to reach beyond the file is rejected before any memory is asked for.
        if (imageSize > fileSize) return kReadFailed;
        if (imageSize > kMaxResourceAllocation) return kNoMemory;
        o.image = static_cast<uint8_t*>(qorHuxMalloc(static_cast<size_t>(imageSize)));
        if (o.image == nullptr) return kNoMemory;
        if (!ReadExactly(o.file, o.image, imageSize)) return kReadFailed;
        if (FileService::Seek(o.file, 0, 0) < 0) return kOpenFailed;
        loaded = static_cast<uint32_t>(imageSize);
    }

    ResourceContainerImpl* c = MakeContainer(o.image, imageSize);
    if (c == nullptr) return kNoMemory;
    // Set only once MakeContainer has succeeded; until then Opening alone is responsible for the
    // image.
    c->m_ownsImage = true;
    c->m_mode = mode;
    c->m_file = o.file;
    c->m_fileSize = fileSize;
    c->m_prefixed = prefixed == 1;
    c->m_compression = kind;
    c->m_textBuffer = o.textBuffer;
    c->m_textBufferSize = textBufferSize;
    // The texts of an uncompressed container are in the image, or not there at all.
    if (kind == ResourceCompression::kNone) c->m_texts = c->SectionInImage(rco::header::kSectionTexts);
    c->m_path = ResourceFileName(path, false);
    // The container now holds these, so they are cleared before the path check: FreeContainer
    // would otherwise free them and Opening would free them again.
    o.image = nullptr;
    o.textBuffer = nullptr;
    o.file = -1;
    if (c->m_path == nullptr) {
        FreeContainer(c);
        return kNoMemory;
    }
    // The result is not passed on: the container is handed out even if the texts of this language
    // could not be loaded. ResourceOpenImage, by contrast, fails in that case.
    SetLanguage(c, language);
    *out = c;
    if (loadedSize != nullptr) *loadedSize = loaded;
    return kOk;
}

// The image is borrowed, not copied: the caller has to keep it in memory until the container is
// closed.
int ResourceOpenImage(const void* image, uint64_t size, int language, ResourceContainer** out) {
    if (out != nullptr) *out = nullptr;
    if (image == nullptr || out == nullptr) return kBadArgument;
    const auto* bytes = static_cast<const uint8_t*>(image);
    // This must come before the flags and the extent are read, as both are taken from the header.
    if (size < rco::header::kSize) return kReadFailed;
    // Nothing is unpacked on this path, so compressed images are refused.
    if (WordAt(bytes, rco::header::kFlags) & (rco::kFlagZlib | rco::kFlagLzrc)) return kBadArgument;
    if (ResourceImageExtent(bytes) > size) return kReadFailed;
    ResourceContainerImpl* c = MakeContainer(bytes, size);
    if (c == nullptr) return kNoMemory;
    c->m_texts = c->SectionInImage(rco::header::kSectionTexts);
    const int result = ResourceContainer::SetLanguage(c, language);
    if (result != kOk) {
        FreeContainer(c);  // a failure hands out nothing
        return result;
    }
    *out = c;
    return kOk;
}

int ResourceContainer::OpenImage(const void* image, int language, ResourceContainer** out) {
    if (out != nullptr) *out = nullptr;
    if (image == nullptr || out == nullptr) return kBadArgument;
    // Without a size the caller's memory is taken to reach as far as its header declares.
    return ResourceOpenImage(image, ResourceImageExtent(static_cast<const uint8_t*>(image)), language, out);
}

// Each close releases exactly what the container owns: a caller's memory image is never freed,
// whichever of the two is called.
int ResourceContainer::Close(ResourceContainer* container) {
    if (container == nullptr) return kOk;
    FreeContainer(Impl(container));
    return kOk;
}

int ResourceContainer::CloseImage(ResourceContainer* container) { return Close(container); }

int ResourceContainer::CloseFile(ResourceContainer* container) {
    if (container == nullptr) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    if (c->m_mode != kResourceOnDemand) return kNotOnDemand;
    if (c->m_file >= 0) FileService::Close(c->m_file);
    // With -1 stored, a second CloseFile does nothing and FreeContainer does not close the handle
    // again.
    c->m_file = -1;
    return kOk;
}

int ResourceContainer::SetLanguage(ResourceContainer* container, int language) {
    if (container == nullptr) return kWrongType;
    // Negative values are caught before the cast, which would turn them into huge unsigned
    // numbers.
    if (language < 0 || static_cast<uint32_t>(language) >= rco::kLanguageCount) return kBadLanguage;
    return LoadTexts(container, language, nullptr);
}

// Uncompressed containers only note the language, and base gets the start of the section with all
// languages. Compressed ones hold one language at a time in m_textBuffer, which a successful load
// overwrites, so text read through an earlier base changes with it.
int ResourceContainer::LoadTexts(ResourceContainer* container, int language, const void** base) {
    if (base != nullptr) *base = nullptr;
    if (container == nullptr) return kWrongType;
    ResourceContainerImpl* c = Impl(container);
    if (c->m_compression == ResourceCompression::kNone) {
        c->m_language = language;
        if (base != nullptr && c->m_texts.present) *base = c->m_image + c->m_texts.offset;
        return kOk;
    }
    const uint32_t sectionOffset = c->Word(rco::header::kSectionTexts);
    const uint32_t sectionSize = c->Word(rco::header::kSectionTexts + 4);
    // With no texts at all, or with this language already in the buffer, the call succeeds without
    // touching the file.
    if (!rco::SectionPresent(sectionOffset) || sectionSize == 0 || c->m_language == language) {
        if (base != nullptr) *base = c->m_textBuffer;
        return kOk;
    }

    // The section is read whole (it is small: one block per language), then searched.
    if (uint64_t{sectionOffset} + sectionSize > c->m_fileSize) return kReadFailed;
    ResourceFileAccess access(c);
    if (!access.Ready()) return kOpenFailed;
    void* copy = nullptr;
    const int read = access.Read(sectionOffset, sectionSize, &copy);
    if (read != kOk) return read;
    const ByteReader section(copy, sectionSize);

    int result = kNotFound;
    // next counts from the current block, not from the section start: from 0, a next of 64 leads
    // to 64, and another 64 to 128. A next of 0 ends the chain, so each further step moves ahead
    // and the bounds test stops a chain that runs out of the section.
    for (uint64_t at = 0; section.Contains(at, rco::textblock::kSize);) {
        uint16_t id = 0, packed = 0;
        uint32_t next = 0, packedSize = 0, unpackedSize = 0;
        section.U16At(at + rco::textblock::kLanguage, &id);
        section.U16At(at + rco::textblock::kPacked, &packed);
        section.U32At(at + rco::textblock::kNext, &next);
        section.U32At(at + rco::textblock::kPackedSize, &packedSize);
        section.U32At(at + rco::textblock::kUnpackedSize, &unpackedSize);
        if (id == language) {
            const uint64_t data = at + rco::textblock::kSize;
            // Only a packed value of 1 means compressed; otherwise the block is stored plain and
            // its unpacked size is also its stored size.
            const uint32_t stored = packed == 1 ? packedSize : unpackedSize;
            // Both size tests come before the first write, so a block that fails them leaves the
            // loaded language intact.
            if (unpackedSize > c->m_textBufferSize) {
                result = kTextsTooLarge;  // the buffer keeps the current language's texts
            } else if (!section.Contains(data, stored)) {
                result = kReadFailed;
            } else if (packed != 1) {
                std::memcpy(c->m_textBuffer, section.Data() + data, unpackedSize);
                result = kOk;
            } else if (Unpack(c->m_compression, c->m_textBuffer, unpackedSize, section.Data() + data, stored)) {
                result = kOk;
            } else {
                // Unpacking may have overwritten part of the buffer. SetLanguage never passes -1,
                // so its next call cannot take the shortcut above and has to load again.
                c->m_language = -1;  // the buffer no longer holds the language it held
                result = kReadFailed;
            }
            if (result == kOk) {
                // Noted only after success: set earlier, a failed load would look like a loaded
                // language to the next call.
                c->m_language = language;
                c->m_textLength = unpackedSize;
            }
            break;
        }
        if (next == 0) break;
        at += next;
    }
    // Each way out of the loop arrives here, so the section copy is freed for found, damaged and
    // missing languages alike.
    qorHuxFree(copy);
    if (result == kOk && base != nullptr) *base = c->m_textBuffer;
    return result;
}
