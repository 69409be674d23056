/*
 * Loads symbols from packed image-font files and shares each unpacked image among the owners that
 * draw it. Open indexes the glyphs by code and set; UseGlyph then finds or loads the image for a
 * pool and glyph and counts the use for its owner, after which TakeSurface hands out the surface.
 * For each owner a frame runs BeginFrame, UseGlyph for what is drawn, then EndFrame, which gives
 * back the uses of the frame before; an image whose count falls to zero is destroyed. The indexes
 * live in one module object, and the loading and counting calls work on them under its lock.
 */
#include "text/ImageFont.h"

#include <cstring>
#include <new>

#include "graphics/SemaGuard.h"
#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/Stream.h"
#include "hux/Thread.h"
#include "runtime/Lzrc.h"
#include "text/SortedPtrArray.h"
#include "text/TextPalettes.h"

namespace {

// The built-in image font: one file of 26 symbols, pixel blocks from offset 4, then palettes.
const ImageFontGlyphRecord kBuiltInGlyphs[] = {
    {0xF8C0, 16, 16, 0x8000},
    {0xF8C1, 16, 16, 0x8000},
    {0xF8C2, 16, 16, 0x8000},
    {0xF8C3, 16, 16, 0x8000},
    {0xF8C4, 16, 16, 0x8000},
    {0xF8C5, 16, 16, 0x8000},
    {0xF8C6, 16, 16, 0x8000},
    {0xF8C7, 16, 16, 0x8000},
    {0xF8C8, 21, 16, 0x8000},
    {0xF8C9, 21, 16, 0x8000},
    {0xF8CA, 49, 16, 0x8000},
    {0xF8CB, 43, 16, 0x8000},
    {0xF8CC, 43, 16, 0x8000},
    {0xF8D1, 16, 16, 0x8000},
    {0xF8D2, 24, 16, 0x8000},
    {0xF8DA, 16, 16, 0x8000},
    {0xF8DB, 16, 16, 0x8000},
    {0xF8DC, 16, 16, 0x8000},
    {0xF8DD, 16, 16, 0x8000},
    {0xF888, 21, 16, 0x8000},
    {0xF889, 21, 16, 0x8000},
    {0xF88A, 21, 16, 0x8000},
    {0xF88B, 21, 16, 0x8000},
    {0xF88C, 21, 16, 0x8000},
    {0xF88D, 21, 16, 0x8000},
    {0xF892, 16, 15, 0x8000},
};

// Open pairs the glyph, pixel and palette tables by index, so their rows must stay in the same
// order. Each block starts where the one before it ends: 0x0004 + 219 = 0x00DF, and the last ends
// at 0x17F8, where the palettes begin.
const ImageFontPixelRecord kBuiltInPixels[] = {
    {0x0004, 219, 1, 0x00},
    {0x00DF, 218, 1, 0x00},
    {0x01B9, 203, 1, 0x00},
    {0x0284, 226, 1, 0x00},
    {0x0366, 210, 1, 0x00},
    {0x0438, 200, 1, 0x00},
    {0x0500, 216, 1, 0x00},
    {0x05D8, 220, 1, 0x00},
    {0x06B4, 218, 1, 0x83},
    {0x078E, 249, 1, 0x7C},
    {0x0887, 420, 1, 0xA4},
    {0x0A2B, 401, 1, 0xAB},
    {0x0BBC, 386, 1, 0x00},
    {0x0D3E, 107, 1, 0x00},
    {0x0DA9, 258, 1, 0x48},
    {0x0EAB, 127, 1, 0xD9},
    {0x0F2A, 125, 1, 0xD2},
    {0x0FA7, 124, 1, 0xD9},
    {0x1023, 123, 1, 0xD8},
    {0x109E, 250, 1, 0xBC},
    {0x1198, 269, 1, 0xB2},
    {0x12A5, 274, 1, 0xAD},
    {0x13B7, 278, 1, 0xAD},
    {0x14CD, 300, 1, 0x9E},
    {0x15F9, 300, 1, 0x9E},
    {0x1725, 211, 1, 0x6F},
};

// Each palette unpacks to 256 entries of 4 bytes, and DecodeBlock accepts exactly those 1024
// bytes.
const ImageFontPaletteRecord kBuiltInPalettes[] = {
    {0x17F8, 266, 256, 4},
    {0x1902, 263, 256, 4},
    {0x1A09, 256, 256, 4},
    {0x1B09, 281, 256, 4},
    {0x1C22, 250, 256, 4},
    {0x1D1C, 240, 256, 4},
    {0x1E0C, 254, 256, 4},
    {0x1F0A, 260, 256, 4},
    {0x200E, 214, 256, 4},
    {0x20E4, 241, 256, 4},
    {0x21D5, 303, 256, 4},
    {0x2304, 280, 256, 4},
    {0x241C, 232, 256, 4},
    {0x2504, 92, 256, 4},
    {0x2560, 260, 256, 4},
    {0x2664, 111, 256, 4},
    {0x26D3, 112, 256, 4},
    {0x2743, 111, 256, 4},
    {0x27B2, 108, 256, 4},
    {0x281E, 291, 256, 4},
    {0x2941, 306, 256, 4},
    {0x2A73, 311, 256, 4},
    {0x2BAA, 311, 256, 4},
    {0x2CE1, 325, 256, 4},
    {0x2E26, 326, 256, 4},
    {0x2F6C, 191, 256, 4},
};

const ImageFontInfo kBuiltInInfo = {256, 26};
// Open walks all three tables with the one glyph count, so a symbol added here needs a row in each
// of them and a new count.
static_assert(sizeof(kBuiltInGlyphs) / sizeof(kBuiltInGlyphs[0]) == 26);

}  // namespace

// Open stores pointers into these tables in the glyphs, so a descriptor's tables must outlive the
// open font.
const ImageFontDescriptor qorHuxImageFontDescriptors[] = {
    {"flash0:/font/imagefont.bin", kImageFontGlyphSet, &kBuiltInInfo, kBuiltInGlyphs, kBuiltInPalettes,
     kBuiltInPixels},
};
const uint32_t qorHuxImageFontDescriptorCount = 1;

namespace {

constexpr int32_t kSurfaceFormatIndex8 = 5;
constexpr int32_t kLayoutLinear = 1;
constexpr int32_t kLayoutSwizzled = 2;
constexpr int32_t kPaletteFormat8888 = 3;
constexpr uint32_t kPaletteEntryBytes = 4;  // of format 8888
// An 8-bit pixel can select no more than 256 entries.
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kOwnerStaticSlots = 16;

// The sign comes from comparisons, since a difference of two addresses might not fit an int.
int Order(uintptr_t a, uintptr_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int Order(const void* a, const void* b) { return Order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b)); }

int CompareGlyphs(const void* key, const void* element) {
    const auto* a = static_cast<const ImageFontGlyph*>(key);
    const auto* b = static_cast<const ImageFontGlyph*>(element);
    if (a->code != b->code) return a->code < b->code ? -1 : 1;
    // The set is ordered as a signed 16-bit value, so 0xFFFF sorts before 0. Insert and Find share
    // this order, which keeps the lookup consistent.
    const auto setA = static_cast<int16_t>(a->glyphSet), setB = static_cast<int16_t>(b->glyphSet);
    return setA < setB ? -1 : (setA > setB ? 1 : 0);
}

// Pools and glyphs compare as whole addresses.
int CompareImages(const void* key, const void* element) {
    const auto* a = static_cast<const ImageFontImage*>(key);
    const auto* b = static_cast<const ImageFontImage*>(element);
    const int byPool = Order(a->pool, b->pool);
    return byPool != 0 ? byPool : Order(a->glyph, b->glyph);
}

// One owner's uses of one image, kept apart by frame. Both counts are also contained in the
// image's useCount, so they must be given back there before the record goes.
struct ImageFontUse {
    MemoryPool* pool;
    ImageFontGlyph* glyph;
    uint32_t current;
    uint32_t previous;
};

// The counts take no part in the order, so a key with zero counts finds the record and the counts
// may change while it is in the array.
int CompareUses(const void* key, const void* element) {
    const auto* a = static_cast<const ImageFontUse*>(key);
    const auto* b = static_cast<const ImageFontUse*>(element);
    const int byPool = Order(a->pool, b->pool);
    return byPool != 0 ? byPool : Order(a->glyph, b->glyph);
}

// The array of uses starts out in inlineUses, inside this same object, so a record must not be
// copied or moved.
struct ImageFontOwner {
    const void* key;
    SortedPtrArray uses;
    void* inlineUses[4];
};

// Owners are told apart by address alone; the object behind the address is not read.
int CompareOwners(const void* key, const void* element) {
    return Order(static_cast<const ImageFontOwner*>(key)->key, static_cast<const ImageFontOwner*>(element)->key);
}

// The indexes hold pointers only. The glyphs they point to lie in the glyphs array, while images
// and owner records are separate allocations.
struct Module {
    ImageFontFile* files = nullptr;
    uint32_t fileCount = 0;
    ImageFontGlyph* glyphs = nullptr;
    SortedPtrArray glyphIndex;
    SortedPtrArray imageIndex;
    SortedPtrArray ownerIndex;
    void* ownerSlots[kOwnerStaticSlots];
    QorCriticalSection lock;

    Module() {
        glyphIndex.Init(nullptr, 0, 0, 16, CompareGlyphs);
        imageIndex.Init(nullptr, 0, 24, 8, CompareImages);
        ownerIndex.Init(ownerSlots, 0, kOwnerStaticSlots, 8, CompareOwners);
    }
    ~Module() {
        qorHuxImageFontClose();
        glyphIndex.Clear();
        imageIndex.Clear();
        ownerIndex.Clear();
    }
};

// The module is built on first use, so it does not depend on the order in which other static
// objects are set up.
Module& Mod() {
    static Module module;
    return module;
}

// Holds the module lock for a scope. Holds nest on one thread, as when UseGlyph calls AddImageUse,
// so the lock has to allow re-entry.
class Hold {
public:
    Hold() { Mod().lock.Lock(); }
    ~Hold() { Mod().lock.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// Reads and unpacks one block; the result must be exactly `size` bytes. Null on any failure.
uint8_t* DecodeBlock(FileStream* stream, uint32_t offset, uint32_t packedSize, uint64_t size) {
    // The decoder takes a 32-bit size, so a larger product of width and height is refused before
    // the cast.
    if (stream == nullptr || size == 0 || size > UINT32_MAX) return nullptr;
    auto* unpacked = static_cast<uint8_t*>(qorHuxMalloc(size));
    // One byte is requested for an empty block, so that null can only mean the allocation failed.
    auto* packed = static_cast<uint8_t*>(qorHuxMalloc(packedSize == 0 ? 1 : packedSize));
    bool ok = unpacked != nullptr && packed != nullptr;
    // The seek and the read are a pair on a stream shared by all glyphs of the file, so callers
    // must hold the module lock.
    ok = ok && qorHuxFseek(stream, static_cast<int32_t>(offset), 0) == 0;
    ok = ok && qorHuxFread(packed, packedSize, 1, stream) == 1;
    // The packed size bounds the decoder: a damaged block cannot make it read past it.
    ok = ok && qorHuxDecompressLzrcBounded(unpacked, static_cast<uint32_t>(size), packed, packedSize, nullptr) ==
                   static_cast<int>(size);
    qorHuxFree(packed);
    if (!ok) {
        qorHuxFree(unpacked);
        return nullptr;
    }
    return unpacked;
}

// A glyph's palette is shared by its images in different pools. With images in two pools the count
// is 2, and the entries are freed when the second one goes.
void DropPaletteUse(ImageFontGlyph* glyph) {
    if (glyph->paletteUses > 0 && --glyph->paletteUses == 0) {
        qorHuxFree(glyph->palette);
        glyph->palette = nullptr;
    }
}

// Frees an image's storage; its palette's entries belong to the glyph and go after it.
void DestroyImage(ImageFontImage* image) {
    {
        GraphicsLock::Guard hold(qorHuxTextStripLock());  // strips may share the surface
        image->surface = SurfaceRef();
        image->palette = PaletteRef();
    }
    qorHuxFree(image->pixels);
    delete image;
}

// Puts the unpacked indices into a linear surface and copies that to the swizzled one used for
// drawing. The image receives its surface and palette only at the end, so a failed build leaves
// both references empty.
bool BuildSurface(ImageFontImage* image) {
    const ImageFontGlyph* glyph = image->glyph;
    if (glyph->palette == nullptr || image->pixels == nullptr) return false;
    const auto width = static_cast<int16_t>(glyph->record->width);
    const auto height = static_cast<int16_t>(glyph->record->height);
    SurfaceRef surface(new Surface(image->pool, width, height, kSurfaceFormatIndex8, kLayoutSwizzled, false, 1));
    SurfaceRef scratch(new Surface(image->pool, width, height, kSurfaceFormatIndex8, kLayoutLinear, false, 1));
    PaletteRef palette(new Palette(kPaletteFormat8888, glyph->palette,
                                   static_cast<int16_t>(glyph->paletteRecord->entryCount)));
    if (surface.Get() == nullptr || scratch.Get() == nullptr || palette.Get() == nullptr) return false;
    auto* buffer = static_cast<uint8_t*>(scratch->Lock(0));
    if (buffer == nullptr || surface->GetBuffer(0) == nullptr) {
        if (buffer != nullptr) scratch->Unlock();
        return false;
    }
    const ImageFontPixelRecord* pixels = glyph->pixelRecord;
    // The fill goes in first, so that the bytes beyond the glyph's columns keep it when the rows
    // are written over it.
    if (pixels->fill != 0) std::memset(buffer, pixels->fillIndex, scratch->BytesPerBuffer());
    const uint32_t pitch = scratch->Pitch();
    const uint32_t w = glyph->record->width, h = glyph->record->height;
    // The unpacked pixels have no gaps between rows. If the pitch is wider they go row by row: for
    // a width of 21 and a pitch of 32, each row starts 32 bytes on and 11 bytes stay as padding.
    if (pitch == w) {
        std::memcpy(buffer, image->pixels, size_t{w} * h);
    } else {
        for (uint32_t y = 0; y < h; ++y) std::memcpy(buffer + size_t{y} * pitch, image->pixels + size_t{y} * w, w);
    }
    scratch->Unlock();
    if (pixels->fill != 0) {
        // The copy below moves only the glyph's columns: the padding gets the fill here.
        void* target = surface->Lock(0);
        if (target == nullptr) return false;
        std::memset(target, pixels->fillIndex, surface->BytesPerBuffer());
        surface->Unlock();
    }
    if (surface->CopyFrom(0, scratch, 0) != SurfaceResult::kOk) return false;
    surface->SetPalette(palette);
    image->surface = surface;
    image->palette = palette;
    return true;
}

// The caller holds the module lock and must keep it while using the record, because ReleaseOwner
// deletes it.
ImageFontOwner* FindOwner(const void* owner) {
    ImageFontOwner key{};
    key.key = owner;
    void** slot = Mod().ownerIndex.Find(&key);
    return slot != nullptr ? static_cast<ImageFontOwner*>(*slot) : nullptr;
}

}  // namespace

// Takes no lock, so it has to finish before other threads use the font. While files is set a
// further call changes nothing; Close must come first.
void qorHuxImageFontOpen(uint32_t count, const ImageFontDescriptor* descriptors) {
    Module& m = Mod();
    if (m.files != nullptr || count == 0 || descriptors == nullptr) return;  // open already, or nothing
    m.files = new ImageFontFile[count];
    if (m.files == nullptr) return;
    m.fileCount = count;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ImageFontFile& file = m.files[i];
        // Each slot is reset first, so a file that fails to open leaves a null stream. The loops
        // below and Close skip it, and the other files still work.
        file = ImageFontFile{};
        file.stream = qorHuxFopen(descriptors[i].path, "rb");
        if (file.stream == nullptr) {
            qorHuxPrintf("Error: unable to open file(\"%s\")\n", descriptors[i].path);
            continue;
        }
        file.info = *descriptors[i].info;
        file.glyphs = descriptors[i].glyphs;
        total += file.info.glyphCount;
    }
    if (total == 0) return;
    m.glyphs = new ImageFontGlyph[total];
    if (m.glyphs == nullptr) return;
    // The index is sized for the total, counting only files that opened.
    m.glyphIndex.Init(nullptr, 0, static_cast<uint32_t>(total), 16, CompareGlyphs);
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ImageFontFile& file = m.files[i];
        if (file.stream == nullptr) continue;
        for (uint32_t g = 0; g < file.info.glyphCount; ++g) {
            // The index and the images keep this address, so the array must not be reallocated
            // while the font is open.
            ImageFontGlyph& glyph = m.glyphs[next++];
            glyph = ImageFontGlyph{descriptors[i].glyphs[g].code,
                                   static_cast<uint16_t>(descriptors[i].glyphSet),
                                   &m.files[i],
                                   &descriptors[i].glyphs[g],
                                   0,
                                   &descriptors[i].palettes[g],
                                   &descriptors[i].pixels[g],
                                   nullptr};
            m.glyphIndex.Insert(&glyph);  // an equal (code, set) already present wins
        }
    }
}

// Takes things down in order of dependence: owner records, then images, then the palettes their
// surfaces use, and last the files and glyphs. A repeated call finds empty indexes and null
// pointers, which matters because the module's destructor calls it again.
void qorHuxImageFontClose() {
    Module& m = Mod();
    for (void* element : m.ownerIndex) {
        auto* owner = static_cast<ImageFontOwner*>(element);
        // These uses are not given back to the images, since the next loop destroys every image
        // whatever its count.
        for (void* use : owner->uses) delete static_cast<ImageFontUse*>(use);
        owner->uses.Clear();
        delete owner;
    }
    for (void* element : m.imageIndex) DestroyImage(static_cast<ImageFontImage*>(element));
    // Glyphs left out of the index as duplicates cannot be found, so they have no palette to free.
    for (void* element : m.glyphIndex) {
        auto* glyph = static_cast<ImageFontGlyph*>(element);
        glyph->paletteUses = 0;
        qorHuxFree(glyph->palette);
        glyph->palette = nullptr;
    }
    m.ownerIndex.Clear();
    m.imageIndex.Clear();
    m.glyphIndex.Clear();
    for (uint32_t i = m.fileCount; i-- > 0;)
        if (m.files[i].stream != nullptr) qorHuxFclose(m.files[i].stream);
    delete[] m.files;
    m.files = nullptr;
    m.fileCount = 0;
    delete[] m.glyphs;
    m.glyphs = nullptr;
}

ImageFontGlyph* qorHuxImageFontFindGlyph(uint32_t code, uint32_t glyphSet) {
    ImageFontGlyph key{};
    key.code = static_cast<uint16_t>(code);
    key.glyphSet = static_cast<uint16_t>(glyphSet);
    // Narrowing could turn one code into another: 0x1F8C0 would become 0xF8C0 and find the wrong
    // symbol. Comparing with the full values refuses it.
    if (key.code != code || key.glyphSet != glyphSet) return nullptr;
    void** slot = Mod().glyphIndex.Find(&key);
    return slot != nullptr ? static_cast<ImageFontGlyph*>(*slot) : nullptr;
}

namespace {
// The caller holds the module lock. The const_cast only fills the search key; the glyph is not
// changed.
ImageFontImage* FindImageLocked(MemoryPool* pool, const ImageFontGlyph* glyph) {
    ImageFontImage key{};
    key.pool = pool;
    key.glyph = const_cast<ImageFontGlyph*>(glyph);
    void** slot = Mod().imageIndex.Find(&key);
    return slot != nullptr ? static_cast<ImageFontImage*>(*slot) : nullptr;
}
}  // namespace

// The lock ends with the call, so the pointer stays good only while the caller has a counted use
// of the image.
ImageFontImage* qorHuxImageFontFindImage(MemoryPool* pool, const ImageFontGlyph* glyph) {
    Hold hold;
    return FindImageLocked(pool, glyph);
}

bool qorHuxImageFontTakeSurface(MemoryPool* pool, const ImageFontGlyph* glyph, SurfaceRef* out) {
    Hold hold;
    const ImageFontImage* image = FindImageLocked(pool, glyph);
    if (image == nullptr || !image->surface) return false;
    // The module lock is taken before the strip lock, as it is when AddImageUse destroys an image.
    // Taking them the other way round elsewhere could deadlock.
    GraphicsLock::Guard strips(qorHuxTextStripLock());
    *out = image->surface;
    return true;
}

// Called with the module lock held. The image comes back indexed but with a useCount of 0, and
// AddImageUse adds the first use.
ImageFontImage* qorHuxImageFontLoadImage(MemoryPool* pool, ImageFontGlyph* glyph) {
    const ImageFontPaletteRecord* paletteRecord = glyph->paletteRecord;
    // The palette is read as format 8888 entries, and the surface takes 16-bit sizes.
    if (paletteRecord->entrySize != kPaletteEntryBytes || paletteRecord->entryCount > kMaxPaletteEntries ||
        glyph->record->width > INT16_MAX || glyph->record->height > INT16_MAX)
        return nullptr;
    // Only the first image of a glyph unpacks the palette; images for other pools share the
    // entries.
    if (glyph->paletteUses == 0) {
        glyph->palette = DecodeBlock(glyph->file->stream, paletteRecord->offset, paletteRecord->packedSize,
                                     uint64_t{paletteRecord->entryCount} * paletteRecord->entrySize);
        if (glyph->palette == nullptr) return nullptr;
    }
    // The palette use is counted before the image exists, so each later failure can undo it with
    // the same DropPaletteUse.
    ++glyph->paletteUses;
    auto* image = new ImageFontImage{pool, glyph, 0, nullptr, SurfaceRef(), PaletteRef()};
    if (image != nullptr) {
        const ImageFontPixelRecord* pixels = glyph->pixelRecord;
        image->pixels = DecodeBlock(glyph->file->stream, pixels->offset, pixels->packedSize,
                                    uint64_t{glyph->record->width} * glyph->record->height);
        // If the pixels could not be unpacked they are null, and BuildSurface refuses them. The
        // image enters the index only when complete, so a lookup cannot meet a half-built one.
        if (BuildSurface(image) && Mod().imageIndex.Insert(image) != nullptr) return image;
        DestroyImage(image);
    }
    DropPaletteUse(glyph);
    return nullptr;
}

// Returns the new count, or 0 when the image could not be loaded. A count of 3 with delta -2
// leaves 1; with delta -3 it reaches 0 and the image is destroyed.
int32_t qorHuxImageFontAddImageUse(int32_t delta, MemoryPool* pool, ImageFontGlyph* glyph) {
    Hold hold;
    ImageFontImage key{};
    key.pool = pool;
    key.glyph = glyph;
    void** slot = Mod().imageIndex.Find(&key);
    ImageFontImage* image = slot != nullptr ? static_cast<ImageFontImage*>(*slot) : nullptr;
    if (image == nullptr) image = qorHuxImageFontLoadImage(pool, glyph);
    if (image == nullptr) return 0;
    // The sum is made in 64 bits, so that a negative delta is not turned into a large unsigned
    // number.
    const int64_t count = int64_t{image->useCount} + delta;
    if (count > 0) {
        image->useCount = static_cast<uint32_t>(count);
        return static_cast<int32_t>(count);
    }
    // Removal comes first because the index reads the image's pool and glyph to find it. The
    // palette use is dropped last, since the image's palette refers to the glyph's entries.
    Mod().imageIndex.Remove(image);
    DestroyImage(image);
    DropPaletteUse(glyph);
    return static_cast<int32_t>(count);
}

void qorHuxImageFontUseGlyph(const void* owner, MemoryPool* pool, ImageFontGlyph* glyph) {
    Hold hold;
    // The image's use is counted before the owner's record is touched, so the paths that cannot
    // record it have to take it back.
    if (glyph == nullptr || qorHuxImageFontAddImageUse(1, pool, glyph) <= 0) return;
    ImageFontOwner* record = FindOwner(owner);
    if (record == nullptr) {
        record = new ImageFontOwner;
        if (record == nullptr) return;
        record->key = owner;
        record->uses.Init(record->inlineUses, 0, 4, 4, CompareUses);
        if (Mod().ownerIndex.Insert(record) == nullptr) {
            delete record;
            qorHuxImageFontAddImageUse(-1, pool, glyph);
            return;
        }
    }
    // Only the pool and glyph matter for the search. A symbol drawn three times in a frame keeps
    // one record, with current at 3.
    ImageFontUse key{pool, glyph, 0, 0};
    if (void** slot = record->uses.Find(&key)) {
        ++static_cast<ImageFontUse*>(*slot)->current;
        return;
    }
    auto* use = new ImageFontUse{pool, glyph, 1, 0};
    if (use == nullptr || record->uses.Insert(use) == nullptr) {
        delete use;
        qorHuxImageFontAddImageUse(-1, pool, glyph);  // an uncounted use must not keep the image
    }
}

// Moves the last frame's counts aside without releasing them. EndFrame must have run since the
// previous call, because previous is overwritten and its uses would no longer be given back.
void qorHuxImageFontBeginFrame(const void* owner) {
    Hold hold;
    ImageFontOwner* record = FindOwner(owner);
    if (record == nullptr) return;
    for (void* element : record->uses) {
        auto* use = static_cast<ImageFontUse*>(element);
        use->previous = use->current;
        use->current = 0;
    }
}

// Releases the old frame only after the new one has counted its uses, so a symbol drawn in both is
// not reloaded. With previous 2 and current 2 the image goes from 4 to 2; with current 0 it goes
// from 2 to 0 and is destroyed, if no other owner uses it.
void qorHuxImageFontEndFrame(const void* owner) {
    Hold hold;
    ImageFontOwner* record = FindOwner(owner);
    if (record == nullptr) return;
    // The index moves on only past a record that stays, since removing one shifts the next into
    // its place.
    for (uint32_t i = 0; i < record->uses.Count();) {
        auto* use = static_cast<ImageFontUse*>(record->uses.begin()[i]);
        if (use->previous > 0) {
            qorHuxImageFontAddImageUse(-static_cast<int32_t>(use->previous), use->pool, use->glyph);
            use->previous = 0;
        }
        if (use->current == 0) {
            record->uses.Remove(use);
            delete use;
        } else {
            ++i;
        }
    }
}

void qorHuxImageFontReleaseOwner(const void* owner) {
    Hold hold;
    ImageFontOwner* record = FindOwner(owner);
    if (record == nullptr) return;
    for (void* element : record->uses) {
        auto* use = static_cast<ImageFontUse*>(element);
        // Both counts are returned, so an owner may go away between BeginFrame and EndFrame:
        // previous 2 and current 1 give back 3.
        const uint32_t uses = use->current + use->previous;
        if (uses > 0) qorHuxImageFontAddImageUse(-static_cast<int32_t>(uses), use->pool, use->glyph);
        delete use;
    }
    record->uses.Clear();
    // The index compares the record's key, so the record must leave it before being deleted.
    Mod().ownerIndex.Remove(record);
    delete record;
}

namespace ImageFontTesting {
// True from Open until Close, even when none of the files could be opened.
bool IsOpen() { return Mod().files != nullptr; }
uint32_t ImageCount() {
    Hold hold;
    return Mod().imageIndex.Count();
}
uint32_t OwnerCount() {
    Hold hold;
    return Mod().ownerIndex.Count();
}
}  // namespace ImageFontTesting
