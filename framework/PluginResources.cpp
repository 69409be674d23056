// What a plug-in reaches of its container: texts, textures, models, sounds and widgets, and the
// native function and interface tables it keeps.
#include <cstring>

#include "framework/PageBuild.h"
#include "framework/PluginInternal.h"
#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "models/GmoModel.h"
#include "hux/DebugPrint.h"
#include "hux/Framework.h"
#include "hux/Heap.h"
#include "hux/Image.h"
#include "hux/Plugin.h"
#include "runtime/Inflate.h"
#include "runtime/Lzrc.h"

namespace {

// Formats of a picture record.
constexpr uint16_t kPictureLastDecoded = 4;  // 0 PNG, 1 JPEG, 2 TIFF, 3 GIF, 4 BMP: decoder format + 1
// Native pictures are the only ones that pass through Unpack; the decoded formats are handed to
// the image decoder as they are.
constexpr uint16_t kPictureNative = 5;
constexpr uint16_t kModelGmo = 0;
constexpr uint32_t kModelFileMinSize = 32;  // file header and root chunk header
constexpr uint16_t kSoundWave = 1;

// Packing of native pictures and models, with the unpacked size.
constexpr uint32_t kRecordPacking = 0x02;
// Byte offset of a 32-bit field in the entry's record, read only when the packing field names a
// known packing.
constexpr uint32_t kRecordUnpackedSize = 0x0C;
constexpr uint16_t kPackingZlib = 1;
constexpr uint16_t kPackingLzrc = 2;
// An unpacked size comes from the file; nothing a plug-in draws is larger.
constexpr uint32_t kMaxUnpackedBytes = 32u << 20;
constexpr uint32_t kUnpackAlignment = 16;

// Offset of a one-byte field in a sound's record. Pictures and models keep their packing at the
// same offset, so the entry's type decides how it is read.
constexpr uint32_t kSoundChannelCount = 0x02;
// Each channel starts with a header the voices do not play.
constexpr uint32_t kSoundChannelHeader = 48;

constexpr int32_t kSurfaceLayoutSwizzled = 2;
// Static storage, so the pointer GetString returns on a miss stays valid and must not be freed.
constexpr char16_t kEmptyText[1] = {0};

using InImage = int (*)(ResourceContainer*, const ResourceEntry*, int*, const void**, uint32_t*);
using InBlock = int (*)(const void*, const ResourceEntry*, int*, const void**, uint32_t*);
using ReadNow = int (*)(ResourceContainer*, const ResourceEntry*, void**, int*, const void**, uint32_t*);

// Where the data of one kind of entry comes from.
struct DataSource {
    // Used when the whole container lies in memory.
    InImage inImage;
    // Takes the table block read earlier in place of the container.
    InBlock inBlock;
    // Reads a single entry from the file and hands back a buffer that the caller has to free;
    // EntryData does so.
    ReadNow read;
};
constexpr DataSource kPictures{&ResourceContainer::GetImageData, &ResourceContainer::GetImageDataInBlock,
                               &ResourceContainer::ReadImageData};
constexpr DataSource kModels{&ResourceContainer::GetModelData, &ResourceContainer::GetModelDataInBlock,
                             &ResourceContainer::ReadModelData};

// The data of an entry for one call; a buffer read from the file goes with it.
struct EntryData {
    EntryData() = default;
    // Copying is barred because two copies would free the same buffers.
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;
    ~EntryData() {
        // The two buffers come from different allocators: this one from the container's read call,
        // the unpacked one from qorHuxMemalign.
        if (buffer != nullptr) ResourceContainer::FreeData(buffer);
        qorHuxFree(unpacked);
    }
    int format = 0;
    // Borrowed: points into the image, the table block, buffer or unpacked, and is not valid after
    // this object is gone.
    const void* data = nullptr;
    uint32_t size = 0;
    void* buffer = nullptr;
    void* unpacked = nullptr;
};

bool Fetch(ResourceContainer* container, const void* image, const void* block, const ResourceEntry* entry,
           const DataSource& source, EntryData* out) {
    // The sources are tried in order of cost: memory image, table block, then a read from the
    // file. Only the last one fills out->buffer.
    int result;
    if (image != nullptr)
        result = source.inImage(container, entry, &out->format, &out->data, &out->size);
    else if (block != nullptr)
        result = source.inBlock(block, entry, &out->format, &out->data, &out->size);
    else
        result = source.read(container, entry, &out->buffer, &out->format, &out->data, &out->size);
    // Success with a null data pointer counts as a failure, so callers need not test the pointer.
    return result == ResourceResult::kOk && out->data != nullptr;
}

// Unpacks packed data in place of the packed bytes; false when it is packed and does not unpack.
bool Unpack(const ResourceEntry* entry, EntryData* d, bool reportSize) {
    const ByteReader record = ResourceRecord(entry);
    uint16_t packing = 0;
    record.U16At(kRecordPacking, &packing);
    // Data with any other packing value is left untouched and counts as success, so callers can
    // pass unpacked entries too.
    if (packing != kPackingZlib && packing != kPackingLzrc) return true;
    uint32_t size = 0;
    // The limit is 32 * 1,048,576 = 33,554,432 bytes: that size passes, one byte more is refused
    // before anything is allocated.
    if (!record.U32At(kRecordUnpackedSize, &size) || size == 0 || size > kMaxUnpackedBytes) return false;
    if (reportSize) qorHuxPrintf("gzip_decompress_buffer_size = %d", static_cast<int>(size));
    // Stored in d at once, so the destructor frees it even when unpacking fails below.
    d->unpacked = qorHuxMemalign(kUnpackAlignment, size);
    if (d->unpacked == nullptr) return false;
    const int produced = packing == kPackingZlib
                             ? qorGzipDecompressBounded(d->unpacked, size, d->data, d->size, nullptr)
                             : qorHuxDecompressLzrcBounded(d->unpacked, size, d->data, d->size, nullptr);
    if (produced <= 0) return false;
    d->data = d->unpacked;
    // The size becomes the number of bytes produced, which can be less than the size the record
    // announced.
    d->size = static_cast<uint32_t>(produced);
    return true;
}

// The surface of a decoded image: every frame's pixels, and the palette of an indexed one.
SurfaceRef MakeSurface(Image* image, MemoryPool* pool) {
    const TextureFormat& f = image->m_format;
    if (image->GetPixels(0).data == nullptr) return {};
    const int32_t frames = image->m_pixels.m_frames;
    // Width, height and frame count are narrowed to 16 bits below. 32,767 still fits, while 32,768
    // would turn negative.
    if (f.width <= 0 || f.height <= 0 || f.width > INT16_MAX || f.height > INT16_MAX || frames <= 0 ||
        frames > INT16_MAX)
        return {};
    SurfaceRef surface = new Surface(pool, static_cast<int16_t>(f.width), static_cast<int16_t>(f.height),
                                     f.pixelFormat, kSurfaceLayoutSwizzled, false, static_cast<int16_t>(frames));
    if (!surface) return {};
    const uint64_t pitch = f.RowBytes(0);
    // Worked out in 64 bits so that the product cannot wrap. With rows of 2,048 bytes and a height
    // of 256, need is 524,288, and a plane of 524,287 bytes is refused.
    const uint64_t need = pitch * static_cast<uint64_t>(f.height);
    for (int32_t frame = 0; frame < frames; ++frame) {
        // GetPixels is not told the frame, so the position has to be moved before each call.
        image->SetPixelPosition({0, frame});
        const PlaneEntry plane = image->GetPixels(0);
        // One bad frame rejects the whole image; the surface built so far is released with its
        // reference.
        if (plane.data == nullptr || plane.size < need ||
            surface->SetPixels(frame, plane.data, f.pixelOrder, static_cast<uint32_t>(pitch)) != 0)
            return {};
    }
    // The range test relies on the indexed formats being neighbours in PixelFormat. An indexed
    // image without palette data still yields a surface, just with no palette set.
    if (f.pixelFormat >= PixelFormat::kIndex4 && f.pixelFormat <= PixelFormat::kIndex32) {
        const PlaneEntry plane = image->GetPalette(0);
        if (plane.data != nullptr) {
            // An entry takes 4 bytes in 8888 and 2 in the other formats, so 1,024 bytes make 256
            // or 512 entries.
            const uint32_t count = plane.size / (f.paletteFormat == PixelFormat::k8888 ? 4 : 2);
            if (count == 0 || count > INT16_MAX) return {};
            PaletteRef palette = new Palette(pool, f.paletteFormat, static_cast<int16_t>(count));
            if (!palette || palette->Load(plane.data) != 0) return {};
            surface->SetPalette(palette);
        }
    }
    return surface;
}

}  // namespace

void Plugin::SetLanguage(int language) {
    if (m_container == nullptr) return;
    // A negative language stands for the framework's current one, or 0 when there is no framework.
    if (language < 0) language = m_framework != nullptr ? m_framework->Language() : 0;
    CriticalScope lock(m_lock);
    ResourceContainer::SetLanguage(m_container, language);
}

// Encoding and size are looked up but not passed on, so the caller has to know how the text is
// encoded. A miss returns an empty text rather than null.
const void* Plugin::GetString(const char* name) {
    int encoding;
    const void* text;
    uint32_t size;
    CriticalScope lock(m_lock);
    if (m_container == nullptr ||
        ResourceContainer::GetTextByName(m_container, name, &encoding, &text, &size) != ResourceResult::kOk) {
        qorHuxPrintf("Error: string '%s' not found.", name != nullptr ? name : "");
        return kEmptyText;
    }
    return text;
}

SurfaceRef Plugin::GetTexture(ResourceEntry* entry) {
    // Only the picture table's entries hold textures: a picture-typed entry elsewhere (under a
    // page) would leave one where widgets are attached.
    if (entry == nullptr || ResourceEntry::GetType(entry) != rco::kTypePicture ||
        !ResourceIsTableChild(entry, rco::kTypePictureTable))
        return {};
    // Held from the slot test to the slot's filling, so two threads cannot both decode and cache
    // the same picture.
    CriticalScope lock(m_lock);
    void** slot = ResourceEntry::GetAttachedObject(entry);
    if (slot != nullptr && *slot != nullptr) return SurfaceRef(static_cast<Surface*>(*slot));

    EntryData d;
    if (!Fetch(m_container, m_image, m_pictureBlock, entry, kPictures, &d)) return {};
    Image* image = nullptr;
    if (d.format <= kPictureLastDecoded) {
        // The image calls take a signed 32-bit size, so anything larger is refused before the
        // cast.
        if (d.size > INT32_MAX) return {};
        // The decoder numbers its formats from 1: a record's 0 is passed as 1, and its 4 as 5.
        image = Image::CreateFromMemory(d.data, static_cast<int32_t>(d.size), nullptr, d.format + 1);
    } else if (d.format == kPictureNative) {
        if (!Unpack(entry, &d, false) || d.size > INT32_MAX) return {};
        image = Image::CreateInPlace(d.data, static_cast<int32_t>(d.size));
    } else {
        qorHuxPrintf("Error: texture : unknown file type.");
        return {};
    }
    if (image == nullptr) return {};
    SurfaceRef texture = MakeSurface(image, m_pool);
    // Deleted while d still holds the source bytes, since the image may refer to them, and only
    // after MakeSurface has read its planes.
    delete image;
    // Without the flag or a slot nothing is kept, and each call decodes the picture again.
    if (texture && (m_flags & PluginLoadParam::kCacheTextures) != 0 && slot != nullptr) {
        *slot = texture.Get();
        texture.AddRef();  // the cache's own, dropped when the plug-in is destroyed
    }
    return texture;
}

SurfaceRef Plugin::GetTextureByName(const char* name) {
    ResourceEntry* entry;
    if (m_container == nullptr || ResourceContainer::FindImage(m_container, name, &entry) != ResourceResult::kOk) {
        qorHuxPrintf("Error: texture '%s' not found.", name != nullptr ? name : "");
        return {};
    }
    return GetTexture(entry);
}

// Returns a borrowed pointer: the plug-in owns the model through the entry's slot and releases it
// in its destructor, so callers must not release it.
GmoModel* Plugin::GetModel(ResourceEntry* entry) {
    if (entry == nullptr || ResourceEntry::GetType(entry) != rco::kTypeModel ||
        !ResourceIsTableChild(entry, rco::kTypeModelTable))
        return nullptr;
    CriticalScope lock(m_lock);
    void** slot = ResourceEntry::GetAttachedObject(entry);
    // Unlike a texture, a model cannot be returned uncached, because without a slot nothing would
    // own it.
    if (slot == nullptr) return nullptr;
    if (*slot != nullptr) return static_cast<GmoModel*>(*slot);

    EntryData d;
    if (!Fetch(m_container, m_image, m_modelBlock, entry, kModels, &d)) return nullptr;
    if (d.format != kModelGmo) {
        qorHuxPrintf("Error: model : unknown file type.");
        return nullptr;
    }
    if (!Unpack(entry, &d, true)) return nullptr;
    // A size of 0 means "not given" to the loader, which would then trust the file's own sizes.
    if (d.size < kModelFileMinSize) return nullptr;
    GmoModel* model = qorGmoModelCreate(nullptr);
    if (model == nullptr) return nullptr;
    // The bytes in d may be freed when this method returns, so the loaded model must not depend on
    // them. After a failure the slot stays null and the next call tries again.
    if (!qorGmoModelLoad(model, d.data, d.size, 0)) {
        qorGmoModelRelease(model);
        return nullptr;
    }
    *slot = model;
    return model;
}

GmoModel* Plugin::GetModelByName(const char* name) {
    ResourceEntry* entry;
    if (m_container == nullptr || ResourceContainer::FindModel(m_container, name, &entry) != ResourceResult::kOk) {
        qorHuxPrintf("Error: model data '%s' not found.", name != nullptr ? name : "");
        return nullptr;
    }
    return GetModel(entry);
}

// Shared by PlaySoundByName and StopSoundByName; the message is printed here, so they only test
// for null.
ResourceEntry* Plugin::FindSound(const char* name) {
    ResourceEntry* entry;
    if (m_container == nullptr || ResourceContainer::FindSound(m_container, name, &entry) != ResourceResult::kOk) {
        qorHuxPrintf("Error: sound '%s' not found.", name != nullptr ? name : "");
        return nullptr;
    }
    return entry;
}

// Returns 2 when a channel is missing or shorter than its header, and 0 in the other cases,
// whether or not a sound was started.
int Plugin::PlaySound(ResourceEntry* entry) {
    if (m_soundEnabled == 0 || m_container == nullptr || m_framework == nullptr) return 0;
    int format;
    const void* channel[2];
    uint32_t size[2];
    {
        // Covers the lookup only; the lock is released before the framework is called.
        CriticalScope lock(m_lock);
        int result;
        if (m_image != nullptr)
            result = ResourceContainer::GetSoundChannels(m_container, entry, &format, &channel[0], &size[0],
                                                         &channel[1], &size[1]);
        else if (m_soundBlock != nullptr)
            result = ResourceContainer::GetSoundDataInBlock(m_soundBlock, entry, &format, &channel[0], &size[0],
                                                            &channel[1], &size[1]);
        else
            return 0;
        if (result != ResourceResult::kOk) return 0;
    }
    if (format != kSoundWave) {
        qorHuxPrintf("unknown sound data type.");
        return 0;
    }
    uint8_t channels = 0;
    ResourceRecord(entry).U8At(kSoundChannelCount, &channels);
    // Only 1 and 2 fit the two-element arrays above, so this test must come before the loop that
    // indexes them.
    if (channels != 1 && channels != 2) {
        qorHuxPrintf("invalid num of sound data.");
        return 0;
    }
    // A channel too short for its header has nothing to play.
    for (int i = 0; i < channels; ++i)
        if (channel[i] == nullptr || size[i] < kSoundChannelHeader) return 2;
    // The header is skipped and not counted: a channel of 4,144 bytes plays 4,096 from offset 48.
    // One of exactly 48 bytes passes the test with a length of 0.
    const auto* left = static_cast<const uint8_t*>(channel[0]) + kSoundChannelHeader;
    const auto leftSize = static_cast<int32_t>(size[0] - kSoundChannelHeader);
    if (channels == 1) {
        // The data is passed by pointer, so it has to stay in place while the voice plays. The
        // entry identifies the voice for StopSound and CutSound.
        m_framework->PlaySound(entry, left, leftSize);
    } else {
        m_framework->PlaySoundStereo(entry, left, leftSize,
                                     static_cast<const uint8_t*>(channel[1]) + kSoundChannelHeader,
                                     static_cast<int32_t>(size[1] - kSoundChannelHeader));
    }
    return 0;
}

int Plugin::PlaySoundByName(const char* name) {
    // Tested before the lookup so that an unknown name prints no message while sound is off.
    if (m_soundEnabled == 0) return 0;
    ResourceEntry* entry = FindSound(name);
    return entry != nullptr ? PlaySound(entry) : 0;
}

void Plugin::StopSound(ResourceEntry* entry) {
    // A stopped voice may still be fading out and reading its data, so this alone does not make it
    // possible to free the data; the destructor uses CutSound for that.
    if (m_framework != nullptr && entry != nullptr) m_framework->StopSound(entry);
}

void Plugin::StopSoundByName(const char* name) {
    ResourceEntry* entry = FindSound(name);
    if (entry != nullptr) StopSound(entry);
}

void Plugin::StopAllSounds() {
    ForEachTableChild(m_container, rco::kTypeSoundTable, [this](ResourceEntry* entry) { StopSound(entry); });
}

PhWidget* Plugin::GetWidget(ResourceEntry* entry) {
    // Pages open and close under the lock; what is attached elsewhere is no widget.
    HUX_HOLD_FRAMEWORK_LOCK;
    // Slots of other entries can hold a texture, a model or the plug-in itself, and the cast below
    // would be wrong for those.
    if (!ResourceIsWidgetEntry(entry)) return nullptr;
    void** slot = ResourceEntry::GetAttachedObject(entry);
    return slot != nullptr ? static_cast<PhWidget*>(*slot) : nullptr;
}

PhWidget* Plugin::FindWidgetByName(const char* name) {
    // Held across both the lookup and GetWidget, so the page cannot close between them. It is
    // released on return, so a caller that goes on using the widget should hold the lock itself.
    HUX_HOLD_FRAMEWORK_LOCK;
    ResourceEntry* entry;
    if (m_container == nullptr || ResourceContainer::FindInPageHash(m_container, name, &entry) != ResourceResult::kOk)
        return nullptr;
    return GetWidget(entry);
}

void Plugin::SetNativeFunctionTable(const NativeFunctionEntry* table) {
    CriticalScope lock(m_lock);
    // The table is kept by pointer, so it must outlive its use here. Passing null withdraws the
    // current one.
    m_nativeTable = table;
    m_nativeRowCount = 0;
    if (table == nullptr) return;
    // A row with a null name ends the table.
    for (int32_t row = 0; table[row].name != nullptr && row < INT32_MAX; ++row) {
        const auto inserted = m_nativeNames.Insert(String8(table[row].name), row);
        // When a name occurs twice, the later row wins: with the same name in rows 0 and 3,
        // FindNativeEntry returns row 3.
        if (inserted.node != nullptr) inserted.node->value = row;
        m_nativeRowCount = row + 1;
    }
}

const NativeFunctionEntry* Plugin::FindNativeEntry(const char* name) const {
    if (name == nullptr) return nullptr;
    // Locking changes m_lock, so the const of this method has to be cast away.
    CriticalScope lock(const_cast<QorCriticalSection&>(m_lock));
    const auto* node = m_nativeNames.Find(String8(name));
    if (node == nullptr || node == m_nativeNames.End()) return nullptr;
    // A name only an earlier table had keeps its old row index: it must name this row now.
    const int32_t row = node->value;
    // If an earlier table had a name in row 1 and the present one has a single row, 1 >= 1 refuses
    // it; with more rows, the name comparison does. After a null table the count is 0, so the
    // table pointer is never followed.
    if (row < 0 || row >= m_nativeRowCount || std::strcmp(m_nativeTable[row].name, name) != 0) return nullptr;
    return &m_nativeTable[row];
}

const void* Plugin::GetInterface(int32_t version) {
    {
        CriticalScope lock(m_lock);
        const auto* node = m_interfaces.Find(version);
        // A null table that was registered is returned as null without the message below.
        if (node != nullptr && node != m_interfaces.End()) return node->value;
    }
    qorHuxPrintf("Error: interface version %d not found.", version);
    return nullptr;
}

void Plugin::SetInterface(int32_t version, const void* table) {
    CriticalScope lock(m_lock);
    const auto inserted = m_interfaces.Insert(version, table);
    // Registering a version again replaces its table; only the pointer is stored.
    if (inserted.node != nullptr) inserted.node->value = table;
}
