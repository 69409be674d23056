// The model library: GMO model files loaded into reference-counted models with bones, parts,
// materials, textures and motions, animated, blended and drawn through the display-list
// library. Used inside the framework only (the model widget, model resources); nothing here is
// exported.
//
// Ownership: every record holds one reference; a model holds one reference of each of its
// sub-objects. Parts and motions keep their own copy of their chunk, shared by their clones;
// meshes, vertex arrays, animate entries and curves point into those copies.
//
// Every operation accepts a null object and then does nothing and answers null, 0 or false.
// A file is checked whole when it is loaded (every chunk inside its parent and the image, every
// payload and count inside its chunk); the per-object chunk loaders take chunks of a checked tree.
// Drawing uses one process-wide render state: models are drawn from one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/GimPicture.h"
#include "hux/VectorMath.h"

using GmoAllocate = void* (*)(size_t size);
using GmoRelease = void (*)(void* block);
// Asked for a picture a texture chunk does not embed; the picture stays the caller's.
using GmoPictureLookup = GimPicture* (*)(const char* name);
// Told of an embedded picture after it loaded; the texture keeps it.
using GmoPictureRegister = void (*)(const char* name, GimPicture* picture);

// First fields of every model, bone, part, material, texture and motion record.
struct GmoOwnerLink {
    GmoOwnerLink* owned;  // first object this one owns
    GmoOwnerLink* next;   // next in the owner's list
    GmoOwnerLink* owner;  // the owner's own link (the owner object), or null
};

struct GmoBone;
struct GmoPart;
struct GmoMaterial;
struct GmoTexture;
struct GmoMotion;
struct GmoMesh;
struct GmoLayer;

// Model flag bits.
namespace GmoModelFlag {
constexpr uint32_t kBoundingBox = 0x1;
constexpr uint32_t kVertexMatrix = 0x2;
constexpr uint32_t kUvTransform = 0x4;
constexpr uint32_t kColorTransform = 0x8;
}  // namespace GmoModelFlag

// Clone flag bits.
namespace GmoClone {
constexpr uint32_t kCopy = 0x1;
constexpr uint32_t kCopyIfAnimated = 0x2;
constexpr uint32_t kBones = 0x10;
constexpr uint32_t kMaterials = 0x100;
constexpr uint32_t kLayers = 0x200;
constexpr uint32_t kTextures = 0x400;
constexpr uint32_t kMotions = 0x800;
}  // namespace GmoClone

struct GmoModel {
    GmoOwnerLink link;
    int32_t refCount;
    uint32_t flags;
    GmoBone** bones;
    GmoPart** parts;
    GmoMaterial** materials;
    GmoTexture** textures;
    GmoMotion** motions;
    int32_t boneCount, partCount, materialCount, textureCount, motionCount;
    int32_t selectedMotion;
    float blendTime;            // time left of a cross-fade; negative: none
    Matrix4 matrix;             // parent of the root bones
    uint32_t renderBits;
    uint32_t renderLock;        // bits materials may not change
    float boundingBox[6];
    Matrix4 vertexMatrix;
    float uvTransform[4];       // offset u, v, scale u, v
    float colorTransform[8];    // add r, g, b, a, multiply r, g, b, a
};

// Bone flag bits.
namespace GmoBoneFlag {
constexpr uint32_t kPivot = 0x1;
constexpr uint32_t kLocalMatrix = 0x2;
constexpr uint32_t kTranslation = 0x4;
constexpr uint32_t kRotation = 0x8;
constexpr uint32_t kScale = 0x10;
constexpr uint32_t kOwnScale = 0x20;     // non-inherited scale
constexpr uint32_t kMorph = 0x40;
constexpr uint32_t kVisibility = 0x80;
constexpr uint32_t kDrawStale = 1u << 29;
constexpr uint32_t kLocalStale = 1u << 30;
constexpr uint32_t kAccumulated = 1u << 31;
}  // namespace GmoBoneFlag

struct GmoBone {
    GmoOwnerLink link;
    GmoBone* rest;              // copy taken when loading ended; one reference
    int32_t refCount;
    uint32_t flags;
    int32_t parent;
    uint32_t visibility;        // bit i (mod 32) enables draw-part entry i
    float pivot[3];
    float translation[3];
    Quaternion rotation;
    float scale[3];
    Matrix4 local;
    Matrix4 world;
    float accumulatedScale[3];
    Matrix4 draw;
    int32_t* drawParts;
    float* morphWeights;
    int32_t* blendBones;
    Matrix4* blendMatrices;
    int32_t drawPartCount, morphCount, blendBoneCount, blendMatrixCount;
    uint32_t blendBits;
    float blendSums[5];         // matrix, translation, rotation, scale, morph
    float* colorTransform;      // owned 8 floats, or null
};

struct GmoMesh {
    const uint8_t* chunk;       // inside the part's copy
    int32_t refCount;
    int32_t material;
    const uint8_t* blendSubset; // 32-bit words, from chunk 98
    int32_t blendSubsetCount;
};

struct GmoPart {
    GmoOwnerLink link;
    uint8_t* chunk;             // shared copy of the part chunk (data allocator)
    int32_t refCount;
    GmoMesh** meshes;
    const uint8_t** arrays;     // vertex array chunks inside the copy
    int32_t meshCount, arrayCount;
};

constexpr int kGmoMaxLayers = 8;

struct GmoLayer {
    GmoLayer* rest;
    int32_t refCount;
    uint32_t flags;             // bit 0: UV transform in use
    int32_t type;
    int32_t blendOperation;
    int32_t sourceFactor, destinationFactor;
    uint32_t sourceFix, destinationFix;
    int32_t texture;
    float uvTransform[4];
    uint32_t renderMask, renderBits;
    int32_t diffuseSlot, specularSlot, ambientSlot;
};

struct GmoMaterial {
    GmoOwnerLink link;
    GmoMaterial* rest;
    int32_t refCount;
    uint32_t flags;
    GmoLayer* layers[kGmoMaxLayers];
    int32_t layerCount;
    uint32_t renderMask, renderBits;
    uint32_t colors[6];
    float specularPower;
    float value6, value7;
    uint32_t blendBits;
    float blendSums[5];
};

struct GmoTexture {
    GmoOwnerLink link;
    GimPicture* picture;
    int32_t refCount;
};

struct GmoMotion {
    GmoOwnerLink link;
    uint8_t* chunk;             // shared copy of the motion chunk (object allocator)
    int32_t refCount;
    uint32_t flags;             // bit 0: clamp at the frame range
    const uint8_t** entries;
    const uint8_t** curves;     // null where the curve failed its check
    int32_t entryCount, curveCount;
    float frameRange[2];
    float speed;                // frames per time unit
    float frame;
    float weight;
};

extern "C" {

// The file and its chunk tree. Chunk walks stay inside each chunk's own size.
void qorGmoSetAllocator(GmoAllocate allocate, GmoRelease release);
void qorGmoSetDataAllocator(GmoAllocate allocate, GmoRelease release);
bool qorGmoCheckHeader(const void* image, size_t size);
int qorGmoCountModels(const void* image);
const void* qorGmoFindModel(const void* image, int n);
int qorGmoCountChunks(const void* chunk, int type);
const void* qorGmoFindChunk(const void* chunk, int type, int n);
// Size 0: the image is as long as its root chunk says.
bool qorGmoModelLoad(GmoModel* model, const void* image, size_t size, int n);
// The chunk's own size bounds it; its tree is checked first.
bool qorGmoModelLoadChunk(GmoModel* model, const void* chunk);

// Models.
GmoModel* qorGmoModelCreate(const void* chunk);
void qorGmoModelRelease(GmoModel* model);
GmoModel* qorGmoModelClone(GmoModel* model, uint32_t flags);
void qorGmoModelClear(GmoModel* model);
void qorGmoModelAnimate(GmoModel* model, float step);
void qorGmoModelUpdate(GmoModel* model);
void qorGmoModelDraw(GmoModel* model);
void qorGmoModelSetMatrix(GmoModel* model, const Matrix4* matrix);
const Matrix4* qorGmoModelGetMatrix(GmoModel* model);
void qorGmoModelSetMotion(GmoModel* model, int index, float blendTime);
int qorGmoModelGetCurrentMotion(GmoModel* model);
void qorGmoModelSetColorTransform(GmoModel* model, const float* transform);
const float* qorGmoModelGetColorTransform(GmoModel* model);
void qorGmoModelSetRenderFlags(GmoModel* model, uint32_t mask, uint32_t bits);
uint32_t qorGmoModelGetRenderFlags(GmoModel* model);
void qorGmoModelSetRenderLock(GmoModel* model, uint32_t mask, uint32_t bits);
uint32_t qorGmoModelGetRenderLock(GmoModel* model);
const float* qorGmoModelGetBoundingBox(GmoModel* model);
const Matrix4* qorGmoModelGetVertexMatrix(GmoModel* model);
const float* qorGmoModelGetUvTransform(GmoModel* model);
int qorGmoModelGetBoneCount(GmoModel* model);
int qorGmoModelGetPartCount(GmoModel* model);
int qorGmoModelGetMaterialCount(GmoModel* model);
int qorGmoModelGetTextureCount(GmoModel* model);
int qorGmoModelGetMotionCount(GmoModel* model);
GmoBone* qorGmoModelGetBone(GmoModel* model, int index);
GmoPart* qorGmoModelGetPart(GmoModel* model, int index);
GmoMaterial* qorGmoModelGetMaterial(GmoModel* model, int index);
GmoTexture* qorGmoModelGetTexture(GmoModel* model, int index);
GmoMotion* qorGmoModelGetMotion(GmoModel* model, int index);
GmoBone* qorGmoModelReplaceBone(GmoModel* model, int index, GmoBone* bone, uint32_t flags);
GmoPart* qorGmoModelReplacePart(GmoModel* model, int index, GmoPart* part, uint32_t flags);
GmoMaterial* qorGmoModelReplaceMaterial(GmoModel* model, int index, GmoMaterial* material, uint32_t flags);
GmoTexture* qorGmoModelReplaceTexture(GmoModel* model, int index, GmoTexture* texture, uint32_t flags);
GmoMotion* qorGmoModelReplaceMotion(GmoModel* model, int index, GmoMotion* motion, uint32_t flags);

// Bones.
GmoBone* qorGmoBoneCreate(const void* chunk);
void qorGmoBoneRelease(GmoBone* bone);
GmoBone* qorGmoBoneClone(GmoBone* bone, uint32_t flags);
bool qorGmoBoneLoadChunk(GmoBone* bone, const void* chunk);
void qorGmoBoneClear(GmoBone* bone);
void qorGmoBoneUpdate(GmoBone* bone, GmoModel* model);
const Matrix4* qorGmoBoneGetDrawMatrix(GmoBone* bone);
void qorGmoBoneSetColorTransform(GmoBone* bone, const float* transform);
const float* qorGmoBoneGetColorTransform(GmoBone* bone);

// Owner links: a sub-object with an owner looks up other objects through the owner model.
void qorGmoBoneSetOwner(GmoBone* bone, GmoModel* owner);
GmoModel* qorGmoBoneGetOwner(GmoBone* bone);
void qorGmoPartSetOwner(GmoPart* part, GmoModel* owner);
GmoModel* qorGmoPartGetOwner(GmoPart* part);
void qorGmoMaterialSetOwner(GmoMaterial* material, GmoModel* owner);
GmoModel* qorGmoMaterialGetOwner(GmoMaterial* material);
void qorGmoTextureSetOwner(GmoTexture* texture, GmoModel* owner);
GmoModel* qorGmoTextureGetOwner(GmoTexture* texture);
void qorGmoMotionSetOwner(GmoMotion* motion, GmoModel* owner);
GmoModel* qorGmoMotionGetOwner(GmoMotion* motion);

// Materials, layers and textures.
void qorGmoSetTextureCallbacks(GmoPictureLookup lookup, GmoPictureRegister registerPicture);
GmoMaterial* qorGmoMaterialCreate(const void* chunk);
void qorGmoMaterialRelease(GmoMaterial* material);
GmoMaterial* qorGmoMaterialClone(GmoMaterial* material, uint32_t flags);
bool qorGmoMaterialLoadChunk(GmoMaterial* material, const void* chunk);
void qorGmoMaterialClear(GmoMaterial* material);
int qorGmoMaterialGetLayerCount(GmoMaterial* material);
GmoLayer* qorGmoMaterialGetLayer(GmoMaterial* material, int index);
// 0 when the index names no layer or the pass is not drawn; else the layer type.
int qorGmoMaterialSetupLayer(GmoMaterial* material, GmoModel* model, int index, const float* transform);
GmoLayer* qorGmoLayerCreate(const void* chunk);
void qorGmoLayerRelease(GmoLayer* layer);
GmoLayer* qorGmoLayerClone(GmoLayer* layer, uint32_t flags);
bool qorGmoLayerLoadChunk(GmoLayer* layer, const void* chunk);
void qorGmoLayerSetType(GmoLayer* layer, int type);
int qorGmoLayerGetType(GmoLayer* layer);
void qorGmoLayerSetUvTransform(GmoLayer* layer, const float* uv);
const float* qorGmoLayerGetUvTransform(GmoLayer* layer);
// The layer type when the pass is drawn, 0 when not.
int qorGmoLayerApply(GmoLayer* layer, GmoModel* model, GmoMaterial* material, const float* transform);
GmoTexture* qorGmoTextureCreate(const void* chunk);
void qorGmoTextureRelease(GmoTexture* texture);
GmoTexture* qorGmoTextureClone(GmoTexture* texture, uint32_t flags);
bool qorGmoTextureLoadChunk(GmoTexture* texture, const void* chunk);
void qorGmoTextureSetPicture(GmoTexture* texture, GimPicture* picture, uint32_t flags);
GimPicture* qorGmoTextureGetPicture(GmoTexture* texture);
bool qorGmoTextureIsAnimated(GmoTexture* texture);
void qorGmoTextureAnimate(GmoTexture* texture, float step);
void qorGmoTextureBind(GmoTexture* texture);

// Motions and curves.
GmoMotion* qorGmoMotionCreate(const void* chunk);
void qorGmoMotionRelease(GmoMotion* motion);
GmoMotion* qorGmoMotionClone(GmoMotion* motion, uint32_t flags);
bool qorGmoMotionLoadChunk(GmoMotion* motion, const void* chunk);
void qorGmoMotionClear(GmoMotion* motion);
void qorGmoMotionAnimate(GmoMotion* motion, GmoModel* model, float step);
void qorGmoMotionSetFrameRange(GmoMotion* motion, float start, float end);
const float* qorGmoMotionGetFrameRange(GmoMotion* motion);
void qorGmoMotionSetSpeed(GmoMotion* motion, float speed);
float qorGmoMotionGetSpeed(GmoMotion* motion);
void qorGmoMotionSetLoop(GmoMotion* motion, bool loop);
bool qorGmoMotionGetLoop(GmoMotion* motion);
void qorGmoMotionSetFrame(GmoMotion* motion, float frame);
float qorGmoMotionGetFrame(GmoMotion* motion);
void qorGmoMotionSetWeight(GmoMotion* motion, float weight);
float qorGmoMotionGetWeight(GmoMotion* motion);
int qorGmoMotionGetEntryCount(GmoMotion* motion);
int qorGmoMotionGetCurveCount(GmoMotion* motion);
const void* qorGmoMotionGetEntry(GmoMotion* motion, int index);
const void* qorGmoMotionGetCurve(GmoMotion* motion, int index);
// Writes the curve's values at the frame into out (room for 16); returns how many.
int qorGmoEvalFcurve(const void* curve, float* out, float frame);
float qorGmoSolveBezier(float p0, float p1, float p2, float p3, float x);
void qorGmoSlerp(float* out, const float* q0, const float* q1, float t);

// Parts and meshes.
GmoPart* qorGmoPartCreate(const void* chunk);
void qorGmoPartRelease(GmoPart* part);
GmoPart* qorGmoPartRetain(GmoPart* part, uint32_t flags);
bool qorGmoPartLoadChunk(GmoPart* part, const void* chunk);
void qorGmoPartClear(GmoPart* part);
int qorGmoPartGetMeshCount(GmoPart* part);
int qorGmoPartGetArrayCount(GmoPart* part);
GmoMesh* qorGmoPartGetMesh(GmoPart* part, int index);
const void* qorGmoPartGetArray(GmoPart* part, int index);
GmoMesh* qorGmoMeshCreate(const void* chunk);
void qorGmoMeshRelease(GmoMesh* mesh);
GmoMesh* qorGmoMeshRetain(GmoMesh* mesh);
bool qorGmoMeshLoadChunk(GmoMesh* mesh, const void* chunk);

// The render state of a model draw.
void qorGmoRenderSetBits(uint32_t mask, uint32_t bits);
void qorGmoRenderBindTexture(GmoTexture* texture, GmoModel* model);
void qorGmoRenderSetModelUv(const float* uv);
void qorGmoRenderSetUvB(const float* uv);
void qorGmoRenderSetUvC(const float* uv);
void qorGmoRenderSetPatchUv(const float* uv);
void qorGmoRenderSetLayerUv(const float* uv);
void qorGmoRenderSetTextureUv(const float* uv);
void qorGmoRenderSetColorTransform(int slot, const float* transform);
const float* qorGmoRenderGetColorTransform(void);

}  // extern "C"
