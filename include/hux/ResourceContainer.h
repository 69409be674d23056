// Resource containers (.rco): a tree of typed entries with name hashes, texts in up to twelve
// languages and three data sections that may stay in the file until asked for.
//
// Ownership: a container owns its image unless it wraps a caller's memory image (OpenImage),
// which is used in place, never written and never freed. Entries are addresses inside the image
// and live as long as the container. Blocks and data buffers handed out belong to the caller,
// who returns them with FreeBlock and FreeData. Failures clear every out-parameter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"

// Result codes of the container calls.
namespace ResourceResult {
constexpr int kOk = 0;
constexpr int kOpenFailed = -1;        // the file does not open, or a seek fails
constexpr int kReadFailed = -2;        // status, read or size mismatch
constexpr int kNoMemory = -3;
constexpr int kBadRoot = -100;
constexpr int kBadTableType = -101;
constexpr int kNoData = -102;          // table absent, or entry without data
constexpr int kNoChild = -103;
constexpr int kNoNext = -104;
constexpr int kNotFound = -105;        // name, language block or data
constexpr int kBadIndex = -106;
constexpr int kNullRef = -107;
constexpr int kEmptyRef = -108;
constexpr int kBadLanguage = -109;
constexpr int kEventTextRef = -111;
constexpr int kNoTextTable = -112;
constexpr int kNoScript = -113;
constexpr int kWrongType = -114;       // reference of the wrong type; container or image missing
constexpr int kNoParent = -116;
constexpr int kNoPrevious = -117;
constexpr int kNotInMemory = -118;
constexpr int kFileClosed = -119;
constexpr int kNotOnDemand = -120;
constexpr int kTextsTooLarge = -121;
constexpr int kBadArgument = -999;
}  // namespace ResourceResult

// Opening modes.
constexpr int kResourceWholeFile = 0;
constexpr int kResourceOnDemand = 1;

// A reference inside a data record: {u16 type, u16, u32 offset}, read byte-wise.
struct ResourceRef {
    uint16_t type;
    uint16_t unused;
    uint32_t offset;
};
static_assert(sizeof(ResourceRef) == 8);

class ResourceContainer;

// A node of a container's entry tree: an address inside the container's image. Calls on an
// address that is not an entry of an open container answer "none".
struct ResourceEntry {
    ResourceEntry() = delete;

    HUX_EXPORT static int GetFirstChild(const ResourceEntry* entry, ResourceEntry** out);
    HUX_EXPORT static int GetNextSibling(const ResourceEntry* entry, ResourceEntry** out);
    HUX_EXPORT static int GetPrevSibling(const ResourceEntry* entry, ResourceEntry** out);
    HUX_EXPORT static int GetParent(const ResourceEntry* entry, ResourceEntry** out);
    HUX_EXPORT static int GetLastChild(const ResourceEntry* entry, ResourceEntry** out);
    HUX_EXPORT static uint16_t GetType(const ResourceEntry* entry);
    // The data record, null when the entry has none.
    HUX_EXPORT static const void* GetData(const ResourceEntry* entry);
    // The entry's slot for the object the framework makes from it (page scene, widget,
    // texture, model, owning plug-in); null for an address that is not an entry.
    HUX_EXPORT static void** GetAttachedObject(const ResourceEntry* entry);
    HUX_EXPORT static uint32_t GetChildCount(const ResourceEntry* entry);
    HUX_EXPORT static int HasChildren(const ResourceEntry* entry);
};

class ResourceContainer {
public:
    // Opening and closing. `prefixed` 1 opens through "cph:" and hands the file driver its key.
    HUX_EXPORT static int Open(const char* path, int mode, int prefixed, int language, ResourceContainer** out,
                               uint32_t* loadedSize);
    // The image must be complete and uncompressed: readable from `image` up to the furthest
    // table entry, section end and hash end its header declares, and at least up to the end of
    // the root entry. The reader reads nothing past that extent; offsets inside the image that
    // point beyond it are treated as damaged, never followed.
    HUX_EXPORT static int OpenImage(const void* image, int language, ResourceContainer** out);
    HUX_EXPORT static int Close(ResourceContainer* container);
    HUX_EXPORT static int CloseImage(ResourceContainer* container);
    HUX_EXPORT static int CloseFile(ResourceContainer* container);
    HUX_EXPORT static int SetLanguage(ResourceContainer* container, int language);
    HUX_EXPORT static int LoadTexts(ResourceContainer* container, int language, const void** base);

    // Navigation.
    HUX_EXPORT static int GetRoot(ResourceContainer* container, ResourceEntry** out);
    HUX_EXPORT static int GetTable(ResourceContainer* container, uint32_t tableType, ResourceEntry** out);
    HUX_EXPORT static const char* GetEntryName(ResourceContainer* container, const ResourceEntry* entry);
    HUX_EXPORT static const char* GetLabelNames(ResourceContainer* container);
    HUX_EXPORT static int GetChildAt(ResourceContainer* container, const ResourceEntry* entry, uint32_t index,
                                     ResourceEntry** out);
    HUX_EXPORT static int FindEntry(ResourceContainer* container, const char* name, uint32_t tableType,
                                    ResourceEntry** out, const void** data);
    HUX_EXPORT static int FindChild(ResourceContainer* container, const ResourceEntry* entry, const char* name,
                                    ResourceEntry** out);
    HUX_EXPORT static int FindInPageHash(ResourceContainer* container, const char* name, ResourceEntry** out);
    HUX_EXPORT static int FindImage(ResourceContainer* container, const char* name, ResourceEntry** out);
    HUX_EXPORT static int FindModel(ResourceContainer* container, const char* name, ResourceEntry** out);
    HUX_EXPORT static int FindSound(ResourceContainer* container, const char* name, ResourceEntry** out);
    HUX_EXPORT static int FindPage(ResourceContainer* container, const char* name, ResourceEntry** out);
    HUX_EXPORT static int GetFirstPage(ResourceContainer* container, ResourceEntry** out);
    HUX_EXPORT static int GetPageAt(ResourceContainer* container, uint32_t index, ResourceEntry** out);
    HUX_EXPORT static int GetFlags(ResourceContainer* container, uint32_t* out);
    HUX_EXPORT static int GetVersion(ResourceContainer* container, uint32_t* out);

    // References and texts. Texts come in the current language: encoding, address, byte size.
    HUX_EXPORT static int ResolveRef(ResourceContainer* container, const ResourceRef* ref, ResourceEntry** out);
    HUX_EXPORT static int GetRefData(ResourceContainer* container, const ResourceRef* ref, const void** out);
    HUX_EXPORT static int GetTextByRef(ResourceContainer* container, const ResourceRef* ref, int* encoding,
                                       const void** text, uint32_t* size);
    HUX_EXPORT static int GetTextByName(ResourceContainer* container, const char* name, int* encoding,
                                        const void** text, uint32_t* size);
    HUX_EXPORT static int GetMainScript(ResourceContainer* container, const void** data, uint32_t* size);

    // Data of a whole-image container: the address inside the section, the u16 format, the size.
    HUX_EXPORT static int GetImageDataByName(ResourceContainer* container, const char* name, int* format,
                                             const void** data, uint32_t* size);
    HUX_EXPORT static int GetModelDataByName(ResourceContainer* container, const char* name, int* format,
                                             const void** data, uint32_t* size);
    HUX_EXPORT static int GetSoundDataByName(ResourceContainer* container, const char* name, int* format,
                                             const void** first, uint32_t* firstSize, const void** second,
                                             uint32_t* secondSize);
    HUX_EXPORT static int GetRawDataByName(ResourceContainer* container, const char* name, int* format,
                                           const void** data, uint32_t* size);
    HUX_EXPORT static int GetImageData(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                       const void** data, uint32_t* size);
    HUX_EXPORT static int GetModelData(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                       const void** data, uint32_t* size);
    HUX_EXPORT static int GetSoundChannels(ResourceContainer* container, const ResourceEntry* entry, int* format,
                                           const void** first, uint32_t* firstSize, const void** second,
                                           uint32_t* secondSize);
    HUX_EXPORT static int GetImageDataByRef(ResourceContainer* container, const ResourceRef* ref, int* format,
                                            const void** data, uint32_t* size);
    HUX_EXPORT static int GetModelDataByRef(ResourceContainer* container, const ResourceRef* ref, int* format,
                                            const void** data, uint32_t* size);

    // Addresses inside a block from ReadBlock, or inside the section in memory.
    HUX_EXPORT static int GetImageDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                              const void** data, uint32_t* size);
    HUX_EXPORT static int GetModelDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                              const void** data, uint32_t* size);
    HUX_EXPORT static int GetSoundDataInBlock(const void* block, const ResourceEntry* entry, int* format,
                                              const void** first, uint32_t* firstSize, const void** second,
                                              uint32_t* secondSize);

    // On-demand reads. Every read leaves the file at offset 0.
    HUX_EXPORT static int ReadBlock(ResourceContainer* container, uint32_t tableType, void** block,
                                    uint32_t* size);
    HUX_EXPORT static void FreeBlock(void* block);
    HUX_EXPORT static int ReadImageData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                        int* format, const void** data, uint32_t* size);
    HUX_EXPORT static int ReadModelData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                        int* format, const void** data, uint32_t* size);
    HUX_EXPORT static int ReadSoundData(ResourceContainer* container, const ResourceEntry* entry, void** buffer,
                                        int* format, const void** first, uint32_t* firstSize,
                                        const void** second, uint32_t* secondSize);
    HUX_EXPORT static int ReadImageDataByName(ResourceContainer* container, const char* name, void** buffer,
                                              int* format, const void** data, uint32_t* size);
    HUX_EXPORT static int ReadModelDataByName(ResourceContainer* container, const char* name, void** buffer,
                                              int* format, const void** data, uint32_t* size);
    HUX_EXPORT static int ReadSoundDataByName(ResourceContainer* container, const char* name, void** buffer,
                                              int* format, const void** first, uint32_t* firstSize,
                                              const void** second, uint32_t* secondSize);
    HUX_EXPORT static void FreeData(void* buffer);

protected:
    ResourceContainer() = default;  // made only by Open and OpenImage
};
