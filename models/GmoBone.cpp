// Bones: loading, clones, the local, world and draw matrices, and the rotation arithmetic
// their chunks and channels share.
#include <algorithm>

#include "models/GmoInternal.h"
#include "hux/Math.h"

using namespace gmo;

namespace {

constexpr int kMorphIndexTop = 6;  // the highest k of a weight pair k, k + 1

// The starting transform is the identity. A parent of -1 means none, in which case WorldMatrix
// builds on the model's matrix.
void InitBone(GmoBone* b) {
    b->refCount = 1;
    b->parent = -1;
    b->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    b->scale[0] = b->scale[1] = b->scale[2] = 1.0f;
    b->accumulatedScale[0] = b->accumulatedScale[1] = b->accumulatedScale[2] = 1.0f;
    b->local = b->world = b->draw = *Matrix4::Identity();
}

// The four arrays and the colour transform, no longer held (released or the source's).
void ForgetArrays(GmoBone* b) {
    b->drawParts = nullptr;
    b->morphWeights = nullptr;
    b->blendBones = nullptr;
    b->blendMatrices = nullptr;
    b->colorTransform = nullptr;
    // The counts fall to zero together with the pointers, so loops over the arrays never outrun
    // them.
    b->drawPartCount = b->morphCount = b->blendBoneCount = b->blendMatrixCount = 0;
}

template <class T>
bool CopyArray(T** to, const T* from, int32_t count) {
    *to = nullptr;
    // An empty source is a success with a null result. False is kept for a failed allocation.
    if (count <= 0 || from == nullptr) return true;
    *to = NewArray<T>(count);
    if (*to == nullptr) return false;
    std::memcpy(*to, from, static_cast<size_t>(count) * sizeof(T));
    return true;
}

void LocalMatrix(GmoBone* b) {
    b->flags &= ~GmoBoneFlag::kLocalStale;
    // A matrix given outright takes precedence, and any rotation, scale and translation are then
    // ignored.
    if (b->flags & GmoBoneFlag::kLocalMatrix) return;
    if (b->flags & GmoBoneFlag::kRotation) {
        RotationRows(&b->local, b->rotation);
    } else {
        b->local = *Matrix4::Identity();
    }
    // Scaling the rows after the rotation is built applies the scale before the rotation for row
    // vectors. kOwnScale is absent here because WorldMatrix keeps it apart in accumulatedScale.
    if (b->flags & GmoBoneFlag::kScale) {
        Vector4::ScaleAssign(&b->local.m[0], b->scale[0]);
        Vector4::ScaleAssign(&b->local.m[1], b->scale[1]);
        Vector4::ScaleAssign(&b->local.m[2], b->scale[2]);
    }
    if (b->flags & GmoBoneFlag::kTranslation) {
        b->local.m[3].x = b->translation[0];
        b->local.m[3].y = b->translation[1];
        b->local.m[3].z = b->translation[2];
    }
}

void WorldMatrix(GmoBone* b, GmoModel* model) {
    // The parent's world matrix and accumulated scale are read as they stand, so parents must be
    // updated before their children.
    GmoBone* parent = b->parent >= 0 && model != nullptr ? Lookup(model->bones, model->boneCount, b->parent) : nullptr;
    Matrix4 w = b->local;
    bool inherited = parent != nullptr && (parent->flags & GmoBoneFlag::kAccumulated);
    // The parent's world matrix leaves out its accumulated scale, so the child's offset has to be
    // scaled here. With a parent scale of 2, an offset of 3 becomes 6. Only the copy in w changes,
    // not b->local.
    if (inherited) {
        std::memcpy(b->accumulatedScale, parent->accumulatedScale, sizeof b->accumulatedScale);
        b->flags |= GmoBoneFlag::kAccumulated;
        w.m[3].x *= b->accumulatedScale[0];
        w.m[3].y *= b->accumulatedScale[1];
        w.m[3].z *= b->accumulatedScale[2];
    }
    if (b->flags & GmoBoneFlag::kPivot) {
        float p[3] = {b->pivot[0], b->pivot[1], b->pivot[2]};
        if (inherited) {
            for (int i = 0; i < 3; ++i) p[i] *= b->accumulatedScale[i];
        }
        Matrix4 to, back;
        Matrix4::Translation(&to, -p[0], -p[1], -p[2]);
        Matrix4::Translation(&back, p[0], p[1], p[2]);
        // Moving the pivot to the origin, applying the local matrix and moving back makes the bone
        // turn and scale about its pivot.
        w = Then(Then(to, w), back);
    }
    b->world = Then(w, parent != nullptr ? parent->world : (model != nullptr ? model->matrix : *Matrix4::Identity()));
    // A bone's own scale is added only after its world matrix is made. It therefore reaches the
    // draw matrix and the children's offsets but not this bone's own position. An inherited 2 and
    // an own 1.5 accumulate to 3.
    if (b->flags & GmoBoneFlag::kOwnScale) {
        for (int i = 0; i < 3; ++i) b->accumulatedScale[i] = inherited ? b->accumulatedScale[i] * b->scale[i] : b->scale[i];
        b->flags |= GmoBoneFlag::kAccumulated;
    }
    b->flags |= GmoBoneFlag::kDrawStale;
}

}  // namespace

namespace gmo {

// Converting a float outside the int range is undefined in C++, so NaN and the extremes are caught
// first. 2147483520 is the largest float below 2 to the power 31.
int32_t TruncToInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483520.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Builds the quaternion from half angles for a turn about X first, then Y, then Z.
Quaternion EulerXYZ(const float* a) {
    float cx = qorHuxCosf(a[0] * 0.5f), sx = qorHuxSinf(a[0] * 0.5f);
    float cy = qorHuxCosf(a[1] * 0.5f), sy = qorHuxSinf(a[1] * 0.5f);
    float cz = qorHuxCosf(a[2] * 0.5f), sz = qorHuxSinf(a[2] * 0.5f);
    return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz};
}

// Turns about Z first, then X, then Y. The array still holds the angles in x, y, z order, so only
// the signs of the mixed terms differ from EulerXYZ.
Quaternion EulerZXY(const float* a) {
    float cx = qorHuxCosf(a[0] * 0.5f), sx = qorHuxSinf(a[0] * 0.5f);
    float cy = qorHuxCosf(a[1] * 0.5f), sy = qorHuxSinf(a[1] * 0.5f);
    float cz = qorHuxCosf(a[2] * 0.5f), sz = qorHuxSinf(a[2] * 0.5f);
    return {sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz};
}

// Each row is the image of one axis, as row vectors need. A quarter turn about z has z and w near
// 0.7071, so row 0 becomes (0, 1, 0). The quaternion must have unit length, since nothing here
// normalises it.
void RotationRows(Matrix4* out, const Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out->m[0] = {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0};
    out->m[1] = {2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0};
    out->m[2] = {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0};
    out->m[3] = {0, 0, 0, 1};
}

void MorphIndexWeights(float* weights, float x) {
    for (int i = 0; i < kMaxMorphWeights; ++i) weights[i] = 0.0f;
    // Clamped as a float first, so a huge or NaN index stays a valid pair.
    float f = qorHuxFloorf(x);
    // The negated test sends NaN to 0 along with negative values. The upper limit leaves room for
    // k + 1: an index of 7 gives k = 6, and then weight 1 for shape 7 and 0 for shape 6.
    int k = !(f >= 0.0f) ? 0 : (f > kMorphIndexTop ? kMorphIndexTop : static_cast<int>(f));
    weights[k + 1] = x - static_cast<float>(k);
    weights[k] = 1.0f - (x - static_cast<float>(k));
}

bool SetMorphWeights(GmoBone* bone, const float* weights, int n) {
    if (n > kMaxMorphWeights) n = kMaxMorphWeights;
    if (n < 0) n = 0;
    // The array only ever grows. A smaller n leaves the count and the weights past n as they were,
    // and growing drops the old weights. Null weights just reserve the room.
    if (bone->morphCount < n) {
        ReleaseObject(bone->morphWeights);
        bone->morphWeights = NewArray<float>(n);
        bone->morphCount = bone->morphWeights != nullptr ? n : 0;
        if (bone->morphWeights == nullptr) return false;
    }
    if (weights != nullptr && n > 0) std::memcpy(bone->morphWeights, weights, static_cast<size_t>(n) * sizeof(float));
    return true;
}

bool SetBlendBones(GmoBone* bone, const uint8_t* words, int n) {
    // Unlike the morph weights, this array is resized whenever the count differs, because
    // blendBoneCount also decides how many blend matrices the loader makes.
    if (n != bone->blendBoneCount) {
        ReleaseObject(bone->blendBones);
        bone->blendBones = NewArray<int32_t>(n);
        bone->blendBoneCount = bone->blendBones != nullptr ? n : 0;
        if (n > 0 && bone->blendBones == nullptr) return false;
    }
    if (n > 0) std::memcpy(bone->blendBones, words, static_cast<size_t>(n) * 4);
    return true;
}

}  // namespace gmo

extern "C" {

GmoBone* qorGmoBoneCreate(const void* chunk) {
    return CreateObject(chunk, InitBone, qorGmoBoneLoadChunk, qorGmoBoneRelease);
}

void qorGmoBoneRelease(GmoBone* bone) { ReleaseLinked(bone, qorGmoBoneClear); }

// Drops the rest snapshot and the arrays but leaves the flags, parent and transform values alone.
void qorGmoBoneClear(GmoBone* bone) {
    if (bone == nullptr) return;
    qorGmoBoneRelease(bone->rest);
    bone->rest = nullptr;
    ReleaseObject(bone->drawParts);
    ReleaseObject(bone->morphWeights);
    ReleaseObject(bone->blendBones);
    ReleaseObject(bone->blendMatrices);
    ReleaseObject(bone->colorTransform);
    ForgetArrays(bone);
}

GmoBone* qorGmoBoneClone(GmoBone* bone, uint32_t flags) {
    if (bone == nullptr) return nullptr;
    // Without either flag the clone is the same bone with one more reference, so a change through
    // one holder is seen by all.
    if (!(flags & (GmoClone::kCopy | GmoClone::kBones))) {
        ++bone->refCount;
        return bone;
    }
    GmoBone* copy = NewObject<GmoBone>();
    if (copy == nullptr) return nullptr;
    *copy = *bone;
    copy->link = {};
    copy->refCount = 1;
    // The assignment above copied the source's array pointers. They must be forgotten before
    // anything can fail, or releasing the copy would free the source's arrays. The colour
    // transform is not copied afterwards, so a clone starts without one.
    ForgetArrays(copy);
    // The rest snapshot is shared and not duplicated, so it needs a reference of its own for this
    // copy.
    if (copy->rest != nullptr) ++copy->rest->refCount;
    SetOwner(&copy->link, bone->link.owner);
    if (!CopyArray(&copy->drawParts, bone->drawParts, bone->drawPartCount) ||
        !CopyArray(&copy->morphWeights, bone->morphWeights, bone->morphCount) ||
        !CopyArray(&copy->blendBones, bone->blendBones, bone->blendBoneCount) ||
        !CopyArray(&copy->blendMatrices, bone->blendMatrices, bone->blendMatrixCount)) {
        qorGmoBoneRelease(copy);
        return nullptr;
    }
    copy->drawPartCount = copy->drawParts ? bone->drawPartCount : 0;
    copy->morphCount = copy->morphWeights ? bone->morphCount : 0;
    copy->blendBoneCount = copy->blendBones ? bone->blendBoneCount : 0;
    copy->blendMatrixCount = copy->blendMatrices ? bone->blendMatrixCount : 0;
    return copy;
}

bool qorGmoBoneLoadChunk(GmoBone* bone, const void* chunk) {
    if (bone == nullptr || chunk == nullptr) return false;
    auto* c = static_cast<const uint8_t*>(chunk);
    qorGmoBoneClear(bone);
    // The draw parts are counted first so that the array is allocated once. The walk below then
    // appends to it, with drawPartCount back at zero after the clear.
    int drawParts = qorGmoCountChunks(c, kDrawPart);
    bone->drawParts = NewArray<int32_t>(drawParts);
    if (drawParts > 0 && bone->drawParts == nullptr) return false;
    const uint8_t* offsets = nullptr;
    Children walk(c);
    while (const uint8_t* child = walk.Next()) {
        const uint8_t* d = DataOf(child);
        switch (TypeOf(child)) {
            case kParent: bone->parent = I32(d); break;
            case kVisibility:
                bone->visibility = U32(d);
                bone->flags |= GmoBoneFlag::kVisibility;
                break;
            case kMorphWeights: {
                float weights[kMaxMorphWeights];
                // The count is limited while still unsigned, so a huge value cannot turn negative
                // in the conversion to int.
                int n = static_cast<int>(std::min<uint32_t>(U32(d), kMaxMorphWeights));
                Floats(weights, d + 4, n);
                if (!SetMorphWeights(bone, weights, n)) return false;
                bone->flags |= GmoBoneFlag::kMorph;
                break;
            }
            case kBlendBones:
                if (!SetBlendBones(bone, d + 4, static_cast<int>(U32(d)))) return false;
                break;
            // Only the position is noted, because the number of blend bones may not be known until
            // the walk has ended.
            case kBlendOffsets: offsets = d; break;
            case kPivot:
                Floats(bone->pivot, d, 3);
                bone->flags |= GmoBoneFlag::kPivot;
                break;
            case kLocalMatrix:
                Floats(&bone->local.m[0].x, d, 16);
                bone->flags |= GmoBoneFlag::kLocalMatrix;
                break;
            case kTranslation:
                Floats(bone->translation, d, 3);
                bone->flags |= GmoBoneFlag::kTranslation;
                break;
            case kRotationXYZ:
            case kRotationZXY: {
                float angles[3];
                Floats(angles, d, 3);
                // Euler angles are converted on loading, so the bone keeps a single form of
                // rotation whichever chunk supplied it.
                bone->rotation = TypeOf(child) == kRotationXYZ ? EulerXYZ(angles) : EulerZXY(angles);
                bone->flags |= GmoBoneFlag::kRotation;
                break;
            }
            case kRotationQuat:
                Floats(&bone->rotation.x, d, 4);
                bone->flags |= GmoBoneFlag::kRotation;
                break;
            case kScale:
            case kOwnScale:
                Floats(bone->scale, d, 3);
                bone->flags |= TypeOf(child) == kScale ? GmoBoneFlag::kScale : GmoBoneFlag::kOwnScale;
                break;
            case kDrawPart: bone->drawParts[bone->drawPartCount++] = I32(d); break;
            case kMorphIndex: {
                float weights[kMaxMorphWeights];
                MorphIndexWeights(weights, F32(d));
                if (!SetMorphWeights(bone, weights, kMaxMorphWeights)) return false;
                bone->flags |= GmoBoneFlag::kMorph;
                break;
            }
            default: break;
        }
    }
    bone->flags |= GmoBoneFlag::kLocalStale;
    // Without a visibility chunk, a bone that has draw parts gets every bit set and one without
    // gets zero.
    if (!(bone->flags & GmoBoneFlag::kVisibility)) bone->visibility = bone->drawPartCount > 0 ? 0xFFFFFFFFu : 0;
    if (bone->blendBoneCount > 0) {
        bone->blendMatrices = NewArray<Matrix4>(bone->blendBoneCount);
        if (bone->blendMatrices == nullptr) return false;
        bone->blendMatrixCount = bone->blendBoneCount;
        uint32_t given = offsets != nullptr ? U32(offsets) : 0;
        for (int32_t i = 0; i < bone->blendMatrixCount; ++i) {
            if (static_cast<uint32_t>(i) < given) {
                // The first word is the count, and each matrix takes 16 floats or 64 bytes, so
                // matrix 2 starts at byte 4 + 128 = 132. Bones beyond the given count get the
                // identity.
                Floats(&bone->blendMatrices[i].m[0].x, offsets + 4 + static_cast<size_t>(i) * 64, 16);
            } else {
                bone->blendMatrices[i] = *Matrix4::Identity();
            }
        }
    }
    // The snapshot is taken last, when every field is filled in. kBones forces a real copy, since
    // a shared one would change along with the bone. The bone's own rest is still null here, so
    // snapshots do not chain.
    bone->rest = qorGmoBoneClone(bone, GmoClone::kBones);
    return bone->rest != nullptr;
}

void qorGmoBoneUpdate(GmoBone* bone, GmoModel* model) {
    if (bone == nullptr) return;
    // Settling comes first because it may change channels and mark the local matrix stale. The
    // world matrix is rebuilt on every call, as the parent may have moved even when this bone did
    // not.
    SettleBone(bone);
    if (bone->flags & GmoBoneFlag::kLocalStale) LocalMatrix(bone);
    WorldMatrix(bone, model);
}

const Matrix4* qorGmoBoneGetDrawMatrix(GmoBone* bone) {
    if (bone == nullptr) return nullptr;
    // Without accumulated scale the world matrix already serves for drawing.
    if (!(bone->flags & GmoBoneFlag::kAccumulated)) return &bone->world;
    if (bone->flags & GmoBoneFlag::kDrawStale) {
        bone->flags &= ~GmoBoneFlag::kDrawStale;
        // The scale goes into the three axis rows only, and the position row is copied unchanged.
        // The result is kept until WorldMatrix marks it stale again.
        for (int i = 0; i < 3; ++i) Vector4::Scale(&bone->draw.m[i], &bone->world.m[i], bone->accumulatedScale[i]);
        bone->draw.m[3] = bone->world.m[3];
    }
    return &bone->draw;
}

void qorGmoBoneSetColorTransform(GmoBone* bone, const float* transform) {
    if (bone == nullptr) return;
    // Null removes the transform. Otherwise eight floats are copied into an array that is
    // allocated on first use and reused later.
    if (transform == nullptr) {
        ReleaseObject(bone->colorTransform);
        bone->colorTransform = nullptr;
        return;
    }
    if (bone->colorTransform == nullptr) bone->colorTransform = NewArray<float>(8);
    if (bone->colorTransform != nullptr) std::memcpy(bone->colorTransform, transform, 8 * sizeof(float));
}

const float* qorGmoBoneGetColorTransform(GmoBone* bone) { return bone != nullptr ? bone->colorTransform : nullptr; }

}  // extern "C"
