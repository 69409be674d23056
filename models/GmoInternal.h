// Helpers shared by the model library's sources: the allocation hooks, reading chunks of a
// checked tree, shared chunk copies, owner links, colour arithmetic and the channel writers
// that motions and settling share.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "models/GmoModel.h"

static_assert(std::endian::native == std::endian::little, "chunk words are read in place");

namespace gmo {

// Chunk types.
enum ChunkType : uint32_t {
    kModel = 3,
    kBone = 4,
    kPart = 5,
    kMesh = 6,
    kArrays = 7,
    kMaterial = 8,
    kLayer = 9,
    kTexture = 10,
    kMotion = 11,
    kCurve = 12,
    kTextureName = 18,
    kTexturePicture = 19,
    kBoundingBox = 20,
    kVertexTransform = 21,
    kParent = 65,
    kVisibility = 66,
    kMorphWeights = 67,
    kBlendBones = 68,
    kBlendOffsets = 69,
    kPivot = 70,
    kLocalMatrix = 71,
    kTranslation = 72,
    kRotationXYZ = 73,
    kRotationZXY = 74,
    kRotationQuat = 75,
    kScale = 76,
    kOwnScale = 77,
    kDrawPart = 78,
    kMorphIndex = 79,
    kMeshMaterial = 97,
    kBlendSubset = 98,
    kDrawArrays = 102,
    kDrawSpline = 104,
    kDrawGrid = 105,
    kDrawBezier = 106,
    kRenderState = 129,
    kColor1 = 130,
    kColor2 = 131,
    kColor3 = 132,
    kColor4 = 133,
    kOpacity = 134,
    kValue6 = 135,
    kValue7 = 136,
    kLayerTexture = 145,
    kLayerType = 146,
    kLayerBlend = 148,
    kLayerUv = 152,
    kFrameRange = 177,
    kSpeed = 178,
    kAnimate = 179,
};

constexpr uint32_t kShortBit = 0x8000;
constexpr uint32_t kTypeMask = 0x7FFF;
constexpr uint32_t kShortHeader = 8;
constexpr uint32_t kLongHeader = 12;
constexpr uint32_t kIndexMask = 0xFFF;

constexpr int kMaxMorphWeights = 8;

// Material flag bits beside the per-type layer bits 0-4.
constexpr uint32_t kMaterialColor4Given = 1u << 30;
constexpr uint32_t kMaterialImplicitFront = 1u << 31;

inline uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Floats(float* out, const uint8_t* p, int n) { std::memcpy(out, p, static_cast<size_t>(n) * 4); }

inline uint32_t TypeOf(const uint8_t* c) { return U16(c) & kTypeMask; }
inline bool IsShort(const uint8_t* c) { return (U16(c) & kShortBit) != 0; }
inline uint32_t SizeOf(const uint8_t* c) { return U32(c + 4); }
inline uint32_t DataOffset(const uint8_t* c) { return IsShort(c) ? kShortHeader : U16(c + 2); }
inline const uint8_t* DataOf(const uint8_t* c) { return c + DataOffset(c); }
// Payload bytes: from the data position to the chunk's end.
inline uint32_t DataSize(const uint8_t* c) { return SizeOf(c) - DataOffset(c); }

// Children in file order. The walk never leaves its parent and stops at a child too small to
// move it on, so it ends on any bytes; a checked tree has no such child.
class Children {
public:
    explicit Children(const uint8_t* chunk);
    const uint8_t* Next();

private:
    const uint8_t* m_at = nullptr;
    const uint8_t* m_end = nullptr;
};

// Checks a chunk tree below chunk, which has room bytes to its parent's (or the image's) end.
bool CheckModelTree(const uint8_t* chunk, uint64_t room);

// The object and data allocation pairs; 0 bytes gives null, null is not released.
void* AllocObject(size_t size);
void ReleaseObject(void* block);
void* AllocData(size_t size);
void ReleaseData(void* block);

// A record of type T with its defaults, from the object allocator.
template <class T>
T* NewObject() {
    void* memory = AllocObject(sizeof(T));
    return memory == nullptr ? nullptr : new (memory) T{};
}
// A new record with its defaults; with a chunk, loaded, or released and null when that fails.
template <class T>
T* CreateObject(const void* chunk, void (*init)(T*), bool (*load)(T*, const void*), void (*release)(T*)) {
    T* object = NewObject<T>();
    if (object == nullptr) return nullptr;
    init(object);
    if (chunk != nullptr && !load(object, chunk)) {
        release(object);
        return nullptr;
    }
    return object;
}

void Unlink(GmoOwnerLink* object);

// Drops a reference of an object with an owner link; the last one clears, unlinks and frees it.
template <class T>
void ReleaseLinked(T* object, void (*clear)(T*)) {
    if (object == nullptr || --object->refCount > 0) return;
    clear(object);
    Unlink(&object->link);
    ReleaseObject(object);
}

// An array of n zeroed entries; null for n <= 0 or on failure.
template <class T>
T* NewArray(int64_t n) {
    if (n <= 0 || static_cast<uint64_t>(n) > 0x7FFFFFFFu / sizeof(T)) return nullptr;
    void* memory = AllocObject(static_cast<size_t>(n) * sizeof(T));
    if (memory != nullptr) std::memset(memory, 0, static_cast<size_t>(n) * sizeof(T));
    return static_cast<T*>(memory);
}

// Chunk copies shared by clones: the share count lives in a header before the bytes, so the
// chunk's own fields stay as the file has them.
enum class CopyPool { kObject, kData };
uint8_t* CopyChunk(const uint8_t* chunk, CopyPool pool);
void ShareChunk(uint8_t* copy);
void DropChunk(uint8_t* copy, CopyPool pool);

// Owner links.
void SetOwner(GmoOwnerLink* object, GmoOwnerLink* owner);
// Leaves the owner and orphans what this object owns (when it is destroyed).
void Unlink(GmoOwnerLink* object);
inline GmoModel* OwnerModel(const GmoOwnerLink& link) { return reinterpret_cast<GmoModel*>(link.owner); }
inline GmoModel* OwnerOr(const GmoOwnerLink& link, GmoModel* model) {
    return link.owner != nullptr ? OwnerModel(link) : model;
}

// Entry index & 0xFFF of an array when below its count, else null.
template <class T>
T* Lookup(T* const* array, int32_t count, int64_t index) {
    uint32_t i = static_cast<uint32_t>(index) & kIndexMask;
    return static_cast<int64_t>(i) < count ? array[i] : nullptr;
}

// Float to int by truncation, saturating; NaN gives 0.
int32_t TruncToInt(float v);

// Colours: red in bits 0-7 ... alpha in bits 24-31.
uint32_t PackColor(const float* rgba);
void UnpackColor(float* rgba, uint32_t colour);
uint32_t LerpColor(uint32_t a, uint32_t b, float t);
uint32_t TransformColor(uint32_t colour, const float* transform);

// a x b in row-vector order: a first, then b.
inline Matrix4 Then(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    Matrix4::Multiply(&out, &b, &a);
    return out;
}

// Quaternions of Euler angles, and their rotation rows.
Quaternion EulerXYZ(const float* angles);
Quaternion EulerZXY(const float* angles);
void RotationRows(Matrix4* out, const Quaternion& q);
// The 8 morph weights of a morph index.
void MorphIndexWeights(float* weights, float index);

// Morph weights setter: n cut to 8; the array grows (losing old values) when short.
bool SetMorphWeights(GmoBone* bone, const float* weights, int n);
bool SetBlendBones(GmoBone* bone, const uint8_t* words, int n);

// Channel writers, weighted by w (motions and settling).
void ApplyBoneChannel(GmoBone* bone, uint32_t channel, const float* values, int n, float w);
void ApplyMaterialChannel(GmoMaterial* material, uint32_t channel, uint32_t subIndex, const float* values,
                          int n, float w);
void SettleBone(GmoBone* bone);
void SettleMaterial(GmoMaterial* material);

// The render state of one model draw: what the model library last sent, so consecutive
// meshes that share it send nothing again. Valid only inside qorGmoModelDraw.
struct RenderState {
    uint32_t flags;
    GmoModel* model;
    GmoBone* bone;
    GmoMaterial* material;
    GmoTexture* texture;
    bool textureSet;            // a null texture is set up too; "none" is neither
    int32_t layerIndex;
    int32_t layerResult;
    uint32_t allowed;
    uint32_t requested;
    uint32_t applied;
    float uv[6][4];             // A, A' (patch), B, B' (layer), C, C' (texture)
    float colorTransforms[4][8];
    float combined[8];
    GmoPart* part;
    bool arraysSelected;
    uint32_t arraysIndex;
    const uint8_t* arraysData;
};
extern RenderState s_render;

constexpr uint32_t kRenderColorStale = 1u << 15;

void RenderReset(GmoModel* model);
void RenderFinish();

}  // namespace gmo
