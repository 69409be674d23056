// The model file: header check, chunk-tree walks, the tree check every load runs first, the
// model loader and the library's allocation hooks.
#include "models/GmoInternal.h"
#include "hux/Libc.h"
#include "huxhost/kernel/UtilService.h"

namespace gmo {
namespace {

// Loads a model out of a chunk-tree image, and holds the allocation hooks and shared chunk copies
// that the model library builds on. Both load functions check the tree below the model chunk
// first, and LoadCheckedChunk then reads payloads without size tests of its own. CheckChildren
// reads each header with ReadHeader and passes the chunk to CheckChild, which returns to
// CheckChildren for containers; one failed test rejects the model. Memory comes from two hook
// pairs, one for objects and one for data, and a block must go back through the pair it came from.
void* DefaultAllocate(size_t size) { return qorHuxMallocAlias(size); }
void DefaultRelease(void* block) { qorHuxFreeAlias(block); }

// Neither pointer is ever null: the defaults are there from the start and SetPair puts them back
// in place of null, so Allocate and Release call without a test.
struct HookPair {
    GmoAllocate allocate = DefaultAllocate;
    GmoRelease release = DefaultRelease;
};
HookPair s_objectPair;
HookPair s_dataPair;

// Each half falls back to its default separately, so custom hooks have to be passed as a matching
// pair. Null for both restores the defaults.
void SetPair(HookPair* pair, GmoAllocate allocate, GmoRelease release) {
    pair->allocate = allocate != nullptr ? allocate : DefaultAllocate;
    pair->release = release != nullptr ? release : DefaultRelease;
}
void* Allocate(const HookPair& pair, size_t size) { return size == 0 ? nullptr : pair.allocate(size); }
void Release(const HookPair& pair, void* block) {
    if (block != nullptr) pair.release(block);
}

constexpr uint32_t kFileHeader = 16;
// Covers the 16-byte file header plus a 12-byte long chunk header, so for a given size that
// passes, the subtraction in Root can't wrap.
constexpr size_t kMinFileSize = 32;
constexpr uint32_t kMagic[3] = {0x2E474D4F, 0x312E3030, 0x004C4556};  // "OMG." "00.1" "VEL\0"

// Header of a shared chunk copy; 16 bytes keep the chunk at the allocation's alignment.
struct CopyHeader {
    // Starts at 1 in CopyChunk; the block is freed when DropChunk brings it to 0.
    int32_t shares;
    uint32_t size;
    uint32_t reserved[2];
};
static_assert(sizeof(CopyHeader) == 16);
// Valid just for pointers that CopyChunk returned. A chunk inside a file image has no such header
// in front of it.
CopyHeader* HeaderOf(uint8_t* copy) { return reinterpret_cast<CopyHeader*>(copy - sizeof(CopyHeader)); }

// ---- The tree check ----

struct Header {
    uint32_t size;
    uint32_t dataOffset;
    // Equal to size when there are no children, which is how ReadHeader fills it for a short
    // chunk.
    uint32_t childOffset;
    bool isShort;
};

// A chunk with room bytes up to its parent's end: at least its header, inside the room, its
// data and children inside itself.
bool ReadHeader(const uint8_t* c, uint64_t room, Header* h) {
    // Type and size lie in the first 8 bytes, so this test has to come before either is read.
    if (room < kShortHeader) return false;
    h->isShort = IsShort(c);
    h->size = SizeOf(c);
    uint32_t header = h->isShort ? kShortHeader : kLongHeader;
    // Also guards the child offset at byte 8 below: a long chunk gets there just when 12 bytes are
    // known to be in the room. With 10 bytes left, a claimed size of 12 fails here.
    if (h->size < header || h->size > room) return false;
    if (h->isShort) {
        h->dataOffset = kShortHeader;
        h->childOffset = h->size;
        return true;
    }
    h->dataOffset = U16(c + 2);
    h->childOffset = U32(c + 8);
    // The two offsets are tested against the chunk, not against each other, so nothing here
    // requires the data to come before the children.
    return h->dataOffset >= kLongHeader && h->dataOffset <= h->size && h->childOffset >= kLongHeader &&
           h->childOffset <= h->size;
}

// A payload of a count word and that many units.
bool Counted(const uint8_t* data, uint32_t size, uint32_t unit) {
    // The 64-bit product keeps a huge count from wrapping: 0x40000001 units of 4 bytes would
    // become 4 in 32 bits and pass. A size below 4 must fail first, or size - 4 would wrap.
    return size >= 4 && uint64_t{U32(data)} * unit <= size - 4;
}

// Needed ahead of CheckChild because the two functions call each other.
bool CheckChildren(const uint8_t* c, const Header& h, uint32_t parentType);

// What each parent reads of each child type; types it does not read are not looked into.
bool CheckChild(const uint8_t* c, const Header& h, uint32_t parentType) {
    const uint8_t* data = c + h.dataOffset;
    // Counts up to the chunk's end, children included, so the tests below keep reads inside the
    // chunk but not out of its children.
    uint32_t size = h.size - h.dataOffset;
    uint32_t type = TypeOf(c);
    switch (parentType) {
        case kModel:
            switch (type) {
                case kBone:
                case kPart:
                case kMaterial:
                case kTexture:
                // The recursion follows known nesting alone, at its deepest from a model through a
                // part to a mesh or through a material to a layer, so a file can't make it go
                // deeper.
                case kMotion: return CheckChildren(c, h, type);
                case kBoundingBox: return size >= 24;
                case kVertexTransform:
                    if (size < 4) return false;
                    // The kind word is followed by 4 floats for kind 3 and 6 for kind 384, as
                    // LoadCheckedChunk reads them; change both places together. Other kinds pass
                    // here and are ignored there.
                    if (U32(data) == 3) return size >= 4 + 16;
                    if (U32(data) == 384) return size >= 4 + 24;
                    return true;
                default: return true;
            }
        case kBone:
            switch (type) {
                case kParent:
                case kVisibility:
                case kDrawPart:
                case kMorphIndex: return size >= 4;
                case kMorphWeights:
                case kBlendBones: return Counted(data, size, 4);
                case kBlendOffsets: return Counted(data, size, 64);
                case kPivot:
                case kTranslation:
                case kRotationXYZ:
                case kRotationZXY:
                case kScale:
                case kOwnScale: return size >= 12;
                case kRotationQuat: return size >= 16;
                case kLocalMatrix: return size >= 64;
                default: return true;
            }
        case kPart:
            if (type == kMesh) return CheckChildren(c, h, type);
            // Covers the 16 bytes in front of the vertices. The amount of vertex data is not
            // tested here.
            if (type == kArrays) return size >= 16;
            return true;
        case kMesh:
            // Draw commands are checked one by one when the part loads; a bad one is skipped.
            if (type == kMeshMaterial) return size >= 4;
            if (type == kBlendSubset) return Counted(data, size, 4);
            return true;
        case kMaterial:
            switch (type) {
                case kLayer: return CheckChildren(c, h, type);
                case kRenderState: return size >= 8;
                case kColor1:
                case kColor3:
                case kColor4: return size >= 16;
                case kColor2: return size >= 20;
                case kOpacity:
                case kValue6:
                case kValue7: return size >= 4;
                default: return true;
            }
        case kLayer:
            switch (type) {
                case kLayerTexture:
                case kLayerType: return size >= 4;
                case kLayerBlend: return size >= 12;
                case kLayerUv: return size >= 16;
                default: return true;
            }
        case kTexture:
            // The name needs a zero byte inside its payload, so that reading it as a C string ends
            // within the chunk.
            if (type == kTextureName) return std::memchr(data, 0, size) != nullptr;
            if (type == kTexturePicture) return Counted(data, size, 1);
            return true;
        case kMotion:
            // Curves are checked one by one when the motion loads; a bad one is not evaluated.
            if (type == kFrameRange) return size >= 8;
            if (type == kSpeed) return size >= 4;
            if (type == kAnimate) return size >= 16;
            return true;
        default: return true;
    }
}

bool CheckChildren(const uint8_t* c, const Header& h, uint32_t parentType) {
    if (h.isShort) return true;
    const uint8_t* end = c + h.size;
    // Children must fill the parent exactly: 5 stray bytes at the end are too few for a header and
    // fail the check, where a Children walk would just stop. A passed header has a size of 8 or
    // more, so the loop moves on each time.
    for (const uint8_t* at = c + h.childOffset; at < end;) {
        Header child;
        if (!ReadHeader(at, static_cast<uint64_t>(end - at), &child)) return false;
        if (!CheckChild(at, child, parentType)) return false;
        at += child.size;
    }
    return true;
}

// Root chunk of an image that has passed the header check; its room is the image's rest, or
// its own size when the image size is not given.
const uint8_t* Root(const void* image, size_t size, uint64_t* room) {
    auto* root = static_cast<const uint8_t*>(image) + kFileHeader;
    *room = size == 0 ? uint64_t{SizeOf(root)} : uint64_t{size} - kFileHeader;
    return root;
}

// The n-th model chunk of a root whose header and children headers hold; null otherwise.
const uint8_t* FindCheckedModel(const uint8_t* root, uint64_t room, int n) {
    Header h;
    if (n < 0 || !ReadHeader(root, room, &h) || h.isShort) return nullptr;
    const uint8_t* end = root + h.size;
    for (const uint8_t* at = root + h.childOffset; at < end;) {
        Header child;
        if (!ReadHeader(at, static_cast<uint64_t>(end - at), &child)) return nullptr;
        // n goes down for model chunks alone: among texture, model, model, n = 1 gives the second
        // model. Headers after the wanted model are not looked at.
        if (TypeOf(at) == kModel && n-- == 0) return at;
        at += child.size;
    }
    return nullptr;
}

// Needs a chunk that CheckModelTree has passed. The old content is cleared first, so it is lost
// even when loading fails, and a failed load leaves the model partly filled.
bool LoadCheckedChunk(GmoModel* model, const uint8_t* chunk) {
    qorGmoModelClear(model);
    int64_t counts[5] = {};
    // The order here sets which counts entry belongs to which array below.
    constexpr uint32_t kKinds[5] = {kBone, kPart, kMaterial, kTexture, kMotion};
    Children count(chunk);
    while (const uint8_t* c = count.Next()) {
        for (int k = 0; k < 5; ++k) counts[k] += TypeOf(c) == kKinds[k];
    }
    model->bones = NewArray<GmoBone*>(counts[0]);
    model->parts = NewArray<GmoPart*>(counts[1]);
    model->materials = NewArray<GmoMaterial*>(counts[2]);
    model->textures = NewArray<GmoTexture*>(counts[3]);
    model->motions = NewArray<GmoMotion*>(counts[4]);
    // NewArray gives null both for no entries and for failed memory, so a null array is an error
    // just where its count isn't zero.
    if ((counts[0] && !model->bones) || (counts[1] && !model->parts) || (counts[2] && !model->materials) ||
        (counts[3] && !model->textures) || (counts[4] && !model->motions)) {
        return false;
    }
    Children walk(chunk);
    while (const uint8_t* c = walk.Next()) {
        const uint8_t* data = DataOf(c);
        switch (TypeOf(c)) {
            case kBone: {
                GmoBone* bone = qorGmoBoneCreate(c);
                if (!bone) return false;
                // The count rises together with the stored entry, so after a failure further on it
                // still covers exactly the objects created. The other four kinds work the same
                // way.
                model->bones[model->boneCount++] = bone;
                break;
            }
            case kPart: {
                GmoPart* part = qorGmoPartCreate(c);
                if (!part) return false;
                model->parts[model->partCount++] = part;
                break;
            }
            case kMaterial: {
                GmoMaterial* material = qorGmoMaterialCreate(c);
                if (!material) return false;
                model->materials[model->materialCount++] = material;
                break;
            }
            case kTexture: {
                GmoTexture* texture = qorGmoTextureCreate(c);
                if (!texture) return false;
                model->textures[model->textureCount++] = texture;
                break;
            }
            case kMotion: {
                GmoMotion* motion = qorGmoMotionCreate(c);
                if (!motion) return false;
                model->motions[model->motionCount++] = motion;
                break;
            }
            // A repeated chunk of this kind or the next simply overwrites the values of the one
            // before.
            case kBoundingBox:
                Floats(model->boundingBox, data, 6);
                model->flags |= GmoModelFlag::kBoundingBox;
                break;
            case kVertexTransform: {
                uint32_t kind = U32(data);
                if (kind == 3) {
                    Floats(model->uvTransform, data + 4, 4);
                    model->flags |= GmoModelFlag::kUvTransform;
                } else if (kind == 384) {
                    float v[6];
                    Floats(v, data + 4, 6);
                    Matrix4& m = model->vertexMatrix;
                    // The first three floats move and the last three scale. In row-vector order
                    // the scale acts first: with x offset 10 and x scale 2, an x of 3 becomes 3 *
                    // 2 + 10 = 16.
                    m = *Matrix4::Identity();
                    m.m[3] = {v[0], v[1], v[2], 1.0f};
                    m.m[0].x = v[3];
                    m.m[1].y = v[4];
                    m.m[2].z = v[5];
                    model->flags |= GmoModelFlag::kVertexMatrix;
                }
                break;
            }
            default: break;
        }
    }
    // Part copies hold vertex and index data that the engine reads.
    UtilService::WritebackAllDcache();
    return true;
}

}  // namespace

void* AllocObject(size_t size) { return Allocate(s_objectPair, size); }
void ReleaseObject(void* block) { Release(s_objectPair, block); }
void* AllocData(size_t size) { return Allocate(s_dataPair, size); }
void ReleaseData(void* block) { Release(s_dataPair, block); }

Children::Children(const uint8_t* chunk) {
    // Leaving m_at null makes the first Next return null, so null and short chunks act as having
    // no children.
    if (chunk == nullptr || IsShort(chunk)) return;
    uint32_t size = SizeOf(chunk);
    if (size < kLongHeader) return;
    uint32_t child = U32(chunk + 8);
    // An offset equal to the size is allowed and means an empty child list.
    if (child < kLongHeader || child > size) return;
    m_at = chunk + child;
    m_end = chunk + size;
}

const uint8_t* Children::Next() {
    if (m_at == nullptr || m_end - m_at < static_cast<ptrdiff_t>(kShortHeader)) return nullptr;
    uint32_t size = SizeOf(m_at);
    if (size < kShortHeader || size > static_cast<uint64_t>(m_end - m_at)) {
        // Makes the end final: further calls return null too, instead of reading the bad header
        // again.
        m_at = nullptr;
        return nullptr;
    }
    const uint8_t* c = m_at;
    m_at += size;
    return c;
}

// The chunk's own type is not tested; its children are checked as a model's in any case.
bool CheckModelTree(const uint8_t* chunk, uint64_t room) {
    Header h;
    return ReadHeader(chunk, room, &h) && CheckChildren(chunk, h, kModel);
}

uint8_t* CopyChunk(const uint8_t* chunk, CopyPool pool) {
    uint32_t size = SizeOf(chunk);
    // Summed in 64 bits so that a size near the 32-bit limit can't wrap to a small block that the
    // copy would overrun.
    uint64_t total = uint64_t{size} + sizeof(CopyHeader);
    if (total > 0x7FFFFFFF) return nullptr;
    void* memory = pool == CopyPool::kData ? AllocData(total) : AllocObject(total);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<CopyHeader*>(memory);
    *header = CopyHeader{1, size, {}};
    // The caller gets a pointer 16 bytes into the block, so it has to be given up through
    // DropChunk, not straight to a release function.
    uint8_t* copy = static_cast<uint8_t*>(memory) + sizeof(CopyHeader);
    std::memcpy(copy, chunk, size);
    return copy;
}

void ShareChunk(uint8_t* copy) {
    // A plain count without a lock, so two threads must not share or drop the same copy at once.
    if (copy != nullptr) ++HeaderOf(copy)->shares;
}

// The pool must be the one given to CopyChunk, since the header doesn't record it. What is
// released is the header's address, the one the allocator returned.
void DropChunk(uint8_t* copy, CopyPool pool) {
    if (copy == nullptr) return;
    CopyHeader* header = HeaderOf(copy);
    if (--header->shares > 0) return;
    if (pool == CopyPool::kData) {
        ReleaseData(header);
    } else {
        ReleaseObject(header);
    }
}

}  // namespace gmo

using namespace gmo;

extern "C" {

// Blocks don't remember their hooks, and a release uses the pair set at that moment. Change hooks
// while no block from the old ones is still in use.
void qorGmoSetAllocator(GmoAllocate allocate, GmoRelease release) {
    SetPair(&s_objectPair, allocate, release);
    SetPair(&s_dataPair, allocate, release);
}

// Call this after qorGmoSetAllocator, which overwrites the data pair as well.
void qorGmoSetDataAllocator(GmoAllocate allocate, GmoRelease release) { SetPair(&s_dataPair, allocate, release); }

bool qorGmoCheckHeader(const void* image, size_t size) {
    // Size 0 means the size is unknown and skips the length test; the caller then vouches that the
    // 12 bytes compared below can be read.
    if (image == nullptr || (size != 0 && size < kMinFileSize)) return false;
    auto* bytes = static_cast<const uint8_t*>(image);
    return U32(bytes) == kMagic[0] && U32(bytes + 4) == kMagic[1] && U32(bytes + 8) == kMagic[2];
}

// The header words are not tested here, so run qorGmoCheckHeader on the image first.
int qorGmoCountModels(const void* image) { return image ? qorGmoCountChunks(static_cast<const uint8_t*>(image) + kFileHeader, kModel) : 0; }

const void* qorGmoFindModel(const void* image, int n) {
    return image ? qorGmoFindChunk(static_cast<const uint8_t*>(image) + kFileHeader, kModel, n) : nullptr;
}

// Type 0 counts children of every type. The walk is bounded by the chunk's own size field, so that
// many bytes must be in memory.
int qorGmoCountChunks(const void* chunk, int type) {
    int count = 0;
    Children walk(static_cast<const uint8_t*>(chunk));
    while (const uint8_t* c = walk.Next()) count += type == 0 || TypeOf(c) == static_cast<uint32_t>(type);
    return count;
}

const void* qorGmoFindChunk(const void* chunk, int type, int n) {
    if (n < 0) return nullptr;
    Children walk(static_cast<const uint8_t*>(chunk));
    while (const uint8_t* c = walk.Next()) {
        // n drops on matching chunks alone, so it numbers the matches from 0 and not the children.
        if ((type == 0 || TypeOf(c) == static_cast<uint32_t>(type)) && n-- == 0) return c;
    }
    return nullptr;
}

bool qorGmoModelLoad(GmoModel* model, const void* image, size_t size, int n) {
    if (model == nullptr || !qorGmoCheckHeader(image, size)) return false;
    uint64_t room;
    const uint8_t* root = Root(image, size, &room);
    const uint8_t* chunk = FindCheckedModel(root, room, n);
    if (chunk == nullptr) return false;
    auto end = reinterpret_cast<uintptr_t>(root) + room;
    // The room reaches from the model chunk to the image's end. Up to here a failure leaves the
    // model untouched; after this its old content is gone.
    if (!CheckModelTree(chunk, end - reinterpret_cast<uintptr_t>(chunk))) return false;
    return LoadCheckedChunk(model, chunk);
}

bool qorGmoModelLoadChunk(GmoModel* model, const void* chunk) {
    if (model == nullptr || chunk == nullptr) return false;
    auto* c = static_cast<const uint8_t*>(chunk);
    // The chunk's own size serves as its room, as no outer limit is known, so the caller must make
    // sure that many bytes are there.
    if (!CheckModelTree(c, SizeOf(c))) return false;
    return LoadCheckedChunk(model, c);
}

}  // extern "C"
