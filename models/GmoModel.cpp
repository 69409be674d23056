// Model objects: creation, release, clones, the model-wide state and the per-frame update.
#include "models/GmoInternal.h"

using namespace gmo;

namespace {

constexpr float kDefaultUv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// Four offsets of 0 and four scales of 1, the layout TransformColor reads, so colours pass
// unchanged.
constexpr float kDefaultColorTransform[8] = {0, 0, 0, 0, 1, 1, 1, 1};
constexpr uint32_t kDefaultRenderBits = 0xFFFF;

// The transforms start as identities, but the getters for the UV, colour and vertex transforms
// still return null until the matching flag is set. A motion index of -1 marks that none was
// selected yet.
void InitModel(GmoModel* m) {
    m->refCount = 1;
    m->selectedMotion = -1;
    m->blendTime = -1.0f;
    m->matrix = *Matrix4::Identity();
    m->renderBits = kDefaultRenderBits;
    m->vertexMatrix = *Matrix4::Identity();
    std::memcpy(m->uvTransform, kDefaultUv, sizeof kDefaultUv);
    std::memcpy(m->colorTransform, kDefaultColorTransform, sizeof kDefaultColorTransform);
}

// The pointer and count are references to the model's own fields, so the model is left empty and
// can be cleared again. Entries may be null after a failed clone, so each release function has to
// accept null.
template <class T, class Release>
void ReleaseAll(T**& array, int32_t& count, Release release) {
    for (int32_t i = 0; i < count; ++i) release(array[i]);
    ReleaseObject(array);
    array = nullptr;
    count = 0;
}

// Clones every entry of a source array into a fresh one of the same length; false when an
// entry failed (the array keeps what was made).
template <class T, class Clone>
bool CloneAll(T** to, T* const* from, int32_t count, uint32_t flags, Clone clone) {
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        to[i] = from[i] != nullptr ? clone(from[i], flags) : nullptr;
        ok &= to[i] != nullptr || from[i] == nullptr;
    }
    return ok;
}

bool AnyTextureAnimated(const GmoModel* model) {
    for (int32_t i = 0; i < model->textureCount; ++i) {
        if (qorGmoTextureIsAnimated(model->textures[i])) return true;
    }
    return false;
}

// The bits of the index outside kIndexMask are ignored before the range check. The slot takes its
// own reference through clone, so the caller keeps the one it passed in; the returned pointer
// belongs to the slot.
template <class T, class Clone, class Release>
T* Replace(T** array, int32_t count, int index, T* object, uint32_t flags, Clone clone, Release release) {
    uint32_t i = static_cast<uint32_t>(index) & kIndexMask;
    if (static_cast<int32_t>(i) >= count) return nullptr;
    // Clone before release: when the object is already the one in this slot and is only shared,
    // releasing first could free it. A failed clone leaves the slot as it was.
    T* copy = clone(object, flags);
    if (copy == nullptr) return nullptr;
    release(array[i]);
    array[i] = copy;
    return copy;
}

}  // namespace

extern "C" {

GmoModel* qorGmoModelCreate(const void* chunk) {
    return CreateObject(chunk, InitModel, qorGmoModelLoadChunk, qorGmoModelRelease);
}

void qorGmoModelRelease(GmoModel* model) { ReleaseLinked(model, qorGmoModelClear); }

void qorGmoModelClear(GmoModel* model) {
    if (model == nullptr) return;
    ReleaseAll(model->bones, model->boneCount, qorGmoBoneRelease);
    ReleaseAll(model->parts, model->partCount, qorGmoPartRelease);
    ReleaseAll(model->materials, model->materialCount, qorGmoMaterialRelease);
    ReleaseAll(model->textures, model->textureCount, qorGmoTextureRelease);
    ReleaseAll(model->motions, model->motionCount, qorGmoMotionRelease);
    // With the flags gone, the getters for the bounding box and the optional transforms return
    // null again, although the stored values stay.
    model->flags = 0;
}

GmoModel* qorGmoModelClone(GmoModel* model, uint32_t flags) {
    if (model == nullptr) return nullptr;
    // Settles the conditional flag first: a model with motions or an animated texture is copied,
    // another one keeps only its remaining flags. With kCopyIfAnimated alone and nothing animated,
    // flags becomes 0 and the model is shared.
    if (flags & GmoClone::kCopyIfAnimated) {
        flags &= ~GmoClone::kCopyIfAnimated;
        if (model->motionCount > 0 || AnyTextureAnimated(model)) flags |= GmoClone::kCopy;
    }
    if (flags == 0) {
        ++model->refCount;
        return model;
    }
    GmoModel* copy = qorGmoModelCreate(nullptr);
    if (copy == nullptr) return nullptr;
    SetOwner(&copy->link, model->link.owner);
    copy->bones = NewArray<GmoBone*>(model->boneCount);
    copy->parts = NewArray<GmoPart*>(model->partCount);
    copy->materials = NewArray<GmoMaterial*>(model->materialCount);
    copy->textures = NewArray<GmoTexture*>(model->textureCount);
    copy->motions = NewArray<GmoMotion*>(model->motionCount);
    // A null array counts as a failure only when the source has entries; an empty list may stay
    // null.
    if ((model->boneCount > 0 && !copy->bones) || (model->partCount > 0 && !copy->parts) ||
        (model->materialCount > 0 && !copy->materials) || (model->textureCount > 0 && !copy->textures) ||
        (model->motionCount > 0 && !copy->motions)) {
        qorGmoModelRelease(copy);
        return nullptr;
    }
    // The counts follow each array as it fills, so a release after a failure frees what was made.
    copy->boneCount = copy->bones ? model->boneCount : 0;
    copy->partCount = copy->parts ? model->partCount : 0;
    copy->materialCount = copy->materials ? model->materialCount : 0;
    copy->textureCount = copy->textures ? model->textureCount : 0;
    copy->motionCount = copy->motions ? model->motionCount : 0;
    // Children do not inherit kCopy. A model cloned with kCopy alone still shares its materials,
    // because qorGmoMaterialClone copies only for kCopy, kMaterials or kLayers.
    uint32_t child = (flags & ~GmoClone::kCopy) | GmoClone::kCopyIfAnimated;
    bool ok = CloneAll(copy->bones, model->bones, copy->boneCount, child, qorGmoBoneClone);
    // The non-short-circuit &= is needed: all counts are already set, so each array must be filled
    // even after an earlier one failed, before a release walks it. Parts go through
    // qorGmoPartRetain where the other lists use a clone function.
    ok &= CloneAll(copy->parts, model->parts, copy->partCount, child, qorGmoPartRetain);
    ok &= CloneAll(copy->materials, model->materials, copy->materialCount, child, qorGmoMaterialClone);
    ok &= CloneAll(copy->textures, model->textures, copy->textureCount, child, qorGmoTextureClone);
    ok &= CloneAll(copy->motions, model->motions, copy->motionCount, child, qorGmoMotionClone);
    if (!ok) {
        qorGmoModelRelease(copy);
        return nullptr;
    }
    // The flags have to come along with the values below, or the copy's getters would report its
    // transforms and bounding box as absent.
    copy->flags = model->flags;
    copy->selectedMotion = model->selectedMotion;
    copy->blendTime = model->blendTime;
    copy->matrix = model->matrix;
    copy->renderBits = model->renderBits;
    copy->renderLock = model->renderLock;
    std::memcpy(copy->boundingBox, model->boundingBox, sizeof copy->boundingBox);
    copy->vertexMatrix = model->vertexMatrix;
    std::memcpy(copy->uvTransform, model->uvTransform, sizeof copy->uvTransform);
    std::memcpy(copy->colorTransform, model->colorTransform, sizeof copy->colorTransform);
    return copy;
}

// Bones are updated before materials are settled. Material entries can be null, since a clone
// keeps the empty slots of its source.
void qorGmoModelUpdate(GmoModel* model) {
    if (model == nullptr) return;
    for (int32_t i = 0; i < model->boneCount; ++i) qorGmoBoneUpdate(model->bones[i], model);
    for (int32_t i = 0; i < model->materialCount; ++i) {
        if (model->materials[i] != nullptr) SettleMaterial(model->materials[i]);
    }
}

// Null resets the matrix to identity.
void qorGmoModelSetMatrix(GmoModel* model, const Matrix4* matrix) {
    if (model != nullptr) model->matrix = matrix != nullptr ? *matrix : *Matrix4::Identity();
}

const Matrix4* qorGmoModelGetMatrix(GmoModel* model) { return model != nullptr ? &model->matrix : nullptr; }

// Selects a motion and rewinds it to frame 0. The index is stored as given, without a range check,
// so qorGmoModelGetCurrentMotion can return one that has no motion.
void qorGmoModelSetMotion(GmoModel* model, int index, float blendTime) {
    if (model == nullptr) return;
    model->blendTime = blendTime;
    model->selectedMotion = index;
    qorGmoMotionSetFrame(qorGmoModelGetMotion(model, index), 0.0f);
}

// A model with no motion selected yet gives -1, a null model gives 0.
int qorGmoModelGetCurrentMotion(GmoModel* model) { return model != nullptr ? model->selectedMotion : 0; }

// Copies the eight floats, so the caller's array need not outlive the call. Null switches the
// transform off and keeps the stored values.
void qorGmoModelSetColorTransform(GmoModel* model, const float* transform) {
    if (model == nullptr) return;
    if (transform != nullptr) {
        std::memcpy(model->colorTransform, transform, sizeof model->colorTransform);
        model->flags |= GmoModelFlag::kColorTransform;
    } else {
        model->flags &= ~GmoModelFlag::kColorTransform;
    }
}

// Null means no transform, the same meaning it has as the transform argument of
// qorGmoMaterialSetupLayer.
const float* qorGmoModelGetColorTransform(GmoModel* model) {
    return model != nullptr && (model->flags & GmoModelFlag::kColorTransform) ? model->colorTransform : nullptr;
}

// Changes only the bits in mask: from the default 0xFFFF, mask 0x3 with bits 0x1 gives 0xFFFD. The
// render lock is not consulted here.
void qorGmoModelSetRenderFlags(GmoModel* model, uint32_t mask, uint32_t bits) {
    if (model != nullptr) model->renderBits = (bits & mask) | (model->renderBits & ~mask);
}

uint32_t qorGmoModelGetRenderFlags(GmoModel* model) { return model != nullptr ? model->renderBits : 0; }

// Merges like qorGmoModelSetRenderFlags but into a separate word; bits already in renderBits do
// not change.
void qorGmoModelSetRenderLock(GmoModel* model, uint32_t mask, uint32_t bits) {
    if (model != nullptr) model->renderLock = (bits & mask) | (model->renderLock & ~mask);
}

uint32_t qorGmoModelGetRenderLock(GmoModel* model) { return model != nullptr ? model->renderLock : 0; }

// Null also when the model has no bounding box, so callers must check even with a valid model. The
// two getters below work the same way.
const float* qorGmoModelGetBoundingBox(GmoModel* model) {
    return model != nullptr && (model->flags & GmoModelFlag::kBoundingBox) ? model->boundingBox : nullptr;
}

const Matrix4* qorGmoModelGetVertexMatrix(GmoModel* model) {
    return model != nullptr && (model->flags & GmoModelFlag::kVertexMatrix) ? &model->vertexMatrix : nullptr;
}

const float* qorGmoModelGetUvTransform(GmoModel* model) {
    return model != nullptr && (model->flags & GmoModelFlag::kUvTransform) ? model->uvTransform : nullptr;
}

int qorGmoModelGetBoneCount(GmoModel* model) { return model ? model->boneCount : 0; }
int qorGmoModelGetPartCount(GmoModel* model) { return model ? model->partCount : 0; }
int qorGmoModelGetMaterialCount(GmoModel* model) { return model ? model->materialCount : 0; }
int qorGmoModelGetTextureCount(GmoModel* model) { return model ? model->textureCount : 0; }
int qorGmoModelGetMotionCount(GmoModel* model) { return model ? model->motionCount : 0; }

GmoBone* qorGmoModelGetBone(GmoModel* model, int index) {
    return model ? Lookup(model->bones, model->boneCount, index) : nullptr;
}
GmoPart* qorGmoModelGetPart(GmoModel* model, int index) {
    return model ? Lookup(model->parts, model->partCount, index) : nullptr;
}
GmoMaterial* qorGmoModelGetMaterial(GmoModel* model, int index) {
    return model ? Lookup(model->materials, model->materialCount, index) : nullptr;
}
GmoTexture* qorGmoModelGetTexture(GmoModel* model, int index) {
    return model ? Lookup(model->textures, model->textureCount, index) : nullptr;
}
GmoMotion* qorGmoModelGetMotion(GmoModel* model, int index) {
    return model ? Lookup(model->motions, model->motionCount, index) : nullptr;
}

// The Replace functions return what now sits in the slot, which is a different object from the
// argument when the flags ask for a copy. Null means a missing model, an index out of range or a
// failed clone.
GmoBone* qorGmoModelReplaceBone(GmoModel* model, int index, GmoBone* bone, uint32_t flags) {
    return model ? Replace(model->bones, model->boneCount, index, bone, flags, qorGmoBoneClone, qorGmoBoneRelease)
                 : nullptr;
}
GmoPart* qorGmoModelReplacePart(GmoModel* model, int index, GmoPart* part, uint32_t flags) {
    return model ? Replace(model->parts, model->partCount, index, part, flags, qorGmoPartRetain, qorGmoPartRelease)
                 : nullptr;
}
// With flags 0 the material is shared, so later changes to it show in this model too. A copy keeps
// the owner of the material it was made from, not this model.
GmoMaterial* qorGmoModelReplaceMaterial(GmoModel* model, int index, GmoMaterial* material, uint32_t flags) {
    return model ? Replace(model->materials, model->materialCount, index, material, flags, qorGmoMaterialClone,
                           qorGmoMaterialRelease)
                 : nullptr;
}
// Layers name their texture by index, so later passes of each layer that looks up this slot in
// this model bind the new texture.
GmoTexture* qorGmoModelReplaceTexture(GmoModel* model, int index, GmoTexture* texture, uint32_t flags) {
    return model ? Replace(model->textures, model->textureCount, index, texture, flags, qorGmoTextureClone,
                           qorGmoTextureRelease)
                 : nullptr;
}
GmoMotion* qorGmoModelReplaceMotion(GmoModel* model, int index, GmoMotion* motion, uint32_t flags) {
    return model ? Replace(model->motions, model->motionCount, index, motion, flags, qorGmoMotionClone,
                           qorGmoMotionRelease)
                 : nullptr;
}

}  // extern "C"
