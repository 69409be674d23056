// Motions: loading into a shared chunk copy, clones, frame advance, the cross-fade between
// a model's motions, and curve evaluation (constant, linear, hermite, cubic, spherical).
#include "models/GmoInternal.h"
#include "hux/Math.h"

using namespace gmo;

namespace {

// Advances a motion's frame, evaluates the curves named by its animate entries and adds the
// results, scaled by the motion's weight, to bones and materials. Loading only builds pointer
// tables into the chunk copy; values are read from the raw keys at each evaluation. Model
// animation settles the cross-fade weights first, then runs the motions and last the textures.
// CurveUsable guards both loading and evaluation, so the key reader needs no bounds checks of its
// own. Frame, speed, range and weight belong to one motion record, while clones share the chunk.
enum CurveKind : uint32_t { kConstant, kLinear, kHermite, kCubic, kSpherical, kCurveKinds };

// Floats stored per value in a key, after the key's frame. Hermite keeps the value, incoming
// handle and outgoing handle; cubic keeps the value, then a frame and value offset for the
// incoming side and the same for the outgoing side.
constexpr uint32_t kGroupFloats[kCurveKinds] = {1, 1, 3, 5, 1};
constexpr uint32_t kMaxValues = 16;      // the value buffer of one entry
constexpr uint32_t kQuaternionValues = 4;
constexpr uint32_t kCurveHeader = 16;
constexpr uint32_t kTargetBone = 4;
constexpr uint32_t kTargetMaterial = 8;
constexpr uint32_t kClampFlag = 0x1;
constexpr float kRangeLimit = 1000000.0f;
constexpr float kDefaultSpeed = 60.0f;

// A curve the evaluator can read whole: a known kind, at least one key, at most 16 values
// (quaternions for spherical curves), and every key inside the chunk.
bool CurveUsable(const uint8_t* curve) {
    uint32_t size = DataSize(curve);
    if (size < kCurveHeader) return false;
    const uint8_t* d = DataOf(curve);
    uint32_t kind = U32(d), n = U32(d + 4), keys = U32(d + 8);
    if (kind >= kCurveKinds || keys == 0 || n > kMaxValues) return false;
    if (kind == kSpherical && n != kQuaternionValues) return false;
    // A key is its frame plus n groups: a hermite curve of 3 values takes (1 + 3 * 3) * 4 = 40
    // bytes. The 64-bit product cannot wrap, so a huge key count fails the comparison instead of
    // passing it.
    uint64_t keyBytes = (1 + uint64_t{n} * kGroupFloats[kind]) * 4;
    return uint64_t{keys} * keyBytes <= size - kCurveHeader;
}

// Values that hold unless the motion chunk brings its own frame range or speed. At 60 frames per
// time unit, a step of 0.5 moves 30 frames.
void InitMotion(GmoMotion* m) {
    m->refCount = 1;
    m->frameRange[0] = -kRangeLimit;
    m->frameRange[1] = kRangeLimit;
    m->speed = kDefaultSpeed;
}

template <class T>
T* CopyTable(const T* from, int32_t count) {
    T* to = NewArray<T>(count);
    if (to != nullptr) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(T));
    return to;
}

}  // namespace

extern "C" {

GmoMotion* qorGmoMotionCreate(const void* chunk) {
    return CreateObject(chunk, InitMotion, qorGmoMotionLoadChunk, qorGmoMotionRelease);
}

void qorGmoMotionRelease(GmoMotion* motion) { ReleaseLinked(motion, qorGmoMotionClear); }

// Entries and curves point into the chunk, so the tables go together with it. Frame, range, speed,
// weight, owner and reference count stay as they are.
void qorGmoMotionClear(GmoMotion* motion) {
    if (motion == nullptr) return;
    DropChunk(motion->chunk, CopyPool::kObject);
    motion->chunk = nullptr;
    ReleaseObject(motion->entries);
    ReleaseObject(motion->curves);
    motion->entries = nullptr;
    motion->curves = nullptr;
    motion->entryCount = motion->curveCount = 0;
}

GmoMotion* qorGmoMotionClone(GmoMotion* motion, uint32_t flags) {
    if (motion == nullptr) return nullptr;
    // Without a copy flag the caller gets another reference to the same record, so frame and
    // weight changes show through both.
    if (!(flags & (GmoClone::kCopy | GmoClone::kCopyIfAnimated | GmoClone::kMotions))) {
        ++motion->refCount;
        return motion;
    }
    GmoMotion* copy = NewObject<GmoMotion>();
    if (copy == nullptr) return nullptr;
    *copy = *motion;
    copy->link = {};
    copy->refCount = 1;
    // The struct assignment also copied the source's table pointers. They are cleared before
    // anything can fail, or releasing a half-built copy would free the source's tables.
    copy->entries = nullptr;
    copy->curves = nullptr;
    copy->entryCount = copy->curveCount = 0;
    // The copied table entries stay valid because both motions hold the same chunk bytes. The
    // share is taken before the failure path, which gives it back through the release.
    ShareChunk(copy->chunk);
    SetOwner(&copy->link, motion->link.owner);
    copy->entries = CopyTable(motion->entries, motion->entryCount);
    copy->curves = CopyTable(motion->curves, motion->curveCount);
    copy->entryCount = copy->entries ? motion->entryCount : 0;
    copy->curveCount = copy->curves ? motion->curveCount : 0;
    // A table that could not be allocated shows as a count of 0 against a larger source count; an
    // empty source table matches and is no failure.
    if (copy->entryCount != motion->entryCount || copy->curveCount != motion->curveCount) {
        qorGmoMotionRelease(copy);
        return nullptr;
    }
    return copy;
}

bool qorGmoMotionLoadChunk(GmoMotion* motion, const void* chunk) {
    if (motion == nullptr || chunk == nullptr) return false;
    qorGmoMotionClear(motion);
    motion->chunk = CopyChunk(static_cast<const uint8_t*>(chunk), CopyPool::kObject);
    if (motion->chunk == nullptr) return false;
    // Counting first gives the exact table sizes, as the walk below appends without a bounds test.
    // The pointers are taken from the copy, not from the caller's chunk.
    int entries = qorGmoCountChunks(motion->chunk, kAnimate);
    int curves = qorGmoCountChunks(motion->chunk, kCurve);
    motion->entries = NewArray<const uint8_t*>(entries);
    motion->curves = NewArray<const uint8_t*>(curves);
    if ((entries > 0 && motion->entries == nullptr) || (curves > 0 && motion->curves == nullptr)) return false;
    Children walk(motion->chunk);
    while (const uint8_t* c = walk.Next()) {
        const uint8_t* d = DataOf(c);
        switch (TypeOf(c)) {
            case kFrameRange: Floats(motion->frameRange, d, 2); break;
            case kSpeed: motion->speed = F32(d); break;
            case kAnimate: motion->entries[motion->entryCount++] = c; break;
            // A curve that fails its check keeps its index and is never evaluated.
            case kCurve: motion->curves[motion->curveCount++] = CurveUsable(c) ? c : nullptr; break;
            default: break;
        }
    }
    return true;
}

void qorGmoMotionAnimate(GmoMotion* motion, GmoModel* model, float step) {
    // A motion of weight 0 is skipped entirely, so its frame stands still until it gets weight
    // again.
    if (motion == nullptr || motion->weight == 0.0f) return;
    float start = motion->frameRange[0], end = motion->frameRange[1];
    float frame = motion->frame;
    float f = frame + motion->speed * step;
    bool clamp = (motion->flags & kClampFlag) != 0;
    // Tests whether this step crosses a limit. When looping, the overshoot is dropped: with range
    // 0 to 30, frame 29.5 and a move of 1, f is 30.5 and becomes 0, not 0.5. The second branch
    // does the same for backward play, jumping from start to end.
    if (end <= f && frame < end) {
        f = clamp ? end : start;
    } else if (f < start && start <= frame) {
        f = clamp ? start : end;
    }
    motion->frame = f;
    // The new frame is already stored, so a motion without any model still advances.
    GmoModel* m = OwnerOr(motion->link, model);
    if (m == nullptr) return;
    float values[kMaxValues];
    for (int32_t i = 0; i < motion->entryCount; ++i) {
        const uint8_t* entry = DataOf(motion->entries[i]);
        // The fourth word of an entry names the curve, the first the target, the second the
        // channel; the third is passed on for materials only.
        const uint8_t* curve = Lookup(motion->curves, motion->curveCount, U32(entry + 12));
        if (curve == nullptr) continue;
        int n = qorGmoEvalFcurve(curve, values, f);
        uint32_t target = U32(entry);
        // Bits 16 to 30 give the target kind: 0x00040002 yields 4, a bone. The top bit is masked
        // off.
        uint32_t kind = (target >> 16) & 0x7FFF;
        if (kind == kTargetBone) {
            if (GmoBone* bone = Lookup(m->bones, m->boneCount, target)) {
                ApplyBoneChannel(bone, U32(entry + 4), values, n, motion->weight);
            }
        } else if (kind == kTargetMaterial) {
            if (GmoMaterial* material = Lookup(m->materials, m->materialCount, target)) {
                ApplyMaterialChannel(material, U32(entry + 4), U32(entry + 8), values, n, motion->weight);
            }
        }
    }
}

void qorGmoModelAnimate(GmoModel* model, float step) {
    if (model == nullptr) return;
    float blend = model->blendTime;
    if (blend >= 0.0f) {
        float d = qorHuxFabsf(step);
        // The fade runs on the step's size, so it also finishes under backward play. A blend time
        // of 0 leaves r at or below 0 and snaps the weights at once, which also keeps the
        // divisions below away from zero.
        float r = blend - d;
        for (int32_t i = 0; i < model->motionCount; ++i) {
            GmoMotion* motion = model->motions[i];
            if (motion == nullptr) continue;
            float w = motion->weight;
            bool selected = i == model->selectedMotion;
            if (r > 0.0f) {
                // Scaling by the time left makes the fade linear over several calls. With blend 1
                // and steps of 0.25, a selected motion goes 0, 0.25, 0.5 while another goes 1,
                // 0.75, 0.5.
                qorGmoMotionSetWeight(motion, selected ? w + (1.0f - w) * d / blend : w * r / blend);
            } else {
                qorGmoMotionSetWeight(motion, selected ? 1.0f : 0.0f);
            }
        }
        model->blendTime = r > 0.0f ? r : -1.0f;
    }
    // Runs after the weights are set, so a motion selected from weight 0 already moves and
    // contributes in this call.
    for (int32_t i = 0; i < model->motionCount; ++i) qorGmoMotionAnimate(model->motions[i], model, step);
    for (int32_t i = 0; i < model->textureCount; ++i) qorGmoTextureAnimate(model->textures[i], step);
}

void qorGmoMotionSetFrameRange(GmoMotion* motion, float start, float end) {
    if (motion == nullptr) return;
    motion->frameRange[0] = start;
    motion->frameRange[1] = end;
}
const float* qorGmoMotionGetFrameRange(GmoMotion* motion) { return motion ? motion->frameRange : nullptr; }
void qorGmoMotionSetSpeed(GmoMotion* motion, float speed) {
    if (motion) motion->speed = speed;
}
float qorGmoMotionGetSpeed(GmoMotion* motion) { return motion ? motion->speed : 0.0f; }
void qorGmoMotionSetLoop(GmoMotion* motion, bool loop) {
    if (motion) motion->flags = loop ? motion->flags & ~kClampFlag : motion->flags | kClampFlag;
}
bool qorGmoMotionGetLoop(GmoMotion* motion) { return motion && !(motion->flags & kClampFlag); }
// Stores the frame without fitting it to the range. Animating with a step of 0 then applies
// exactly this frame.
void qorGmoMotionSetFrame(GmoMotion* motion, float frame) {
    if (motion) motion->frame = frame;
}
float qorGmoMotionGetFrame(GmoMotion* motion) { return motion ? motion->frame : 0.0f; }
void qorGmoMotionSetWeight(GmoMotion* motion, float weight) {
    // Negative weights become 0, which stops the motion; weights above 1 are kept.
    if (motion) motion->weight = weight < 0.0f ? 0.0f : weight;
}
float qorGmoMotionGetWeight(GmoMotion* motion) { return motion ? motion->weight : 0.0f; }
int qorGmoMotionGetEntryCount(GmoMotion* motion) { return motion ? motion->entryCount : 0; }
int qorGmoMotionGetCurveCount(GmoMotion* motion) { return motion ? motion->curveCount : 0; }
const void* qorGmoMotionGetEntry(GmoMotion* motion, int index) {
    return motion ? Lookup(motion->entries, motion->entryCount, index) : nullptr;
}
// Null can also mean a curve that failed its check at loading, not only a bad index.
const void* qorGmoMotionGetCurve(GmoMotion* motion, int index) {
    return motion ? Lookup(motion->curves, motion->curveCount, index) : nullptr;
}

int qorGmoEvalFcurve(const void* chunk, float* out, float x) {
    auto* curve = static_cast<const uint8_t*>(chunk);
    if (curve == nullptr || out == nullptr || !CurveUsable(curve)) return 0;
    const uint8_t* d = DataOf(curve);
    uint32_t kind = U32(d), n = U32(d + 4), keys = U32(d + 8);
    uint32_t group = kGroupFloats[kind];
    uint32_t stride = 1 + n * group;
    const uint8_t* base = d + kCurveHeader;
    auto key = [&](uint32_t k) { return base + uint64_t{k} * stride * 4; };
    uint32_t lo = 0, hi = keys - 1;
    // Narrows to two neighbouring keys, with lo at or before x once it has moved. A frame equal to
    // a key's goes to lo: keys 0, 10, 20 and x = 10 end with lo at 10 and t = 0.
    while (hi - lo >= 2) {
        uint32_t mid = (lo + hi) / 2;
        if (x < F32(key(mid))) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    float f = F32(key(lo)), g = F32(key(hi));
    // A single key, or two keys on the same frame, would divide by zero; t = 0 takes the lower key
    // instead.
    float t = g == f ? 0.0f : (x - f) / (g - f);
    const uint8_t* a = key(lo) + 4;
    const uint8_t* b = key(hi) + 4;
    auto value = [&](const uint8_t* k, uint32_t i, uint32_t field) { return F32(k + (i * group + field) * 4); };
    // Frames before the first key or after the last hold that key's value, as nothing is
    // extrapolated.
    if (t <= 0.0f || t >= 1.0f) {
        const uint8_t* from = t <= 0.0f ? a : b;
        for (uint32_t i = 0; i < n; ++i) out[i] = value(from, i, 0);
        return static_cast<int>(n);
    }
    switch (kind) {
        case kConstant:
            for (uint32_t i = 0; i < n; ++i) out[i] = value(a, i, 0);
            break;
        case kLinear:
            for (uint32_t i = 0; i < n; ++i) {
                float p = value(a, i, 0), q = value(b, i, 0);
                out[i] = p + (q - p) * t;
            }
            break;
        case kHermite:
        case kCubic:
            for (uint32_t i = 0; i < n; ++i) {
                float u = t, po, qi;
                if (kind == kHermite) {
                    po = value(a, i, 2);
                    qi = value(b, i, 1);
                } else {
                    // Cubic handles also shift along the frame axis, so t is not the curve
                    // parameter. It is solved for each value, since each has its own handles.
                    u = qorGmoSolveBezier(f, f + value(a, i, 3), g + value(b, i, 1), g, x);
                    po = value(a, i, 4);
                    qi = value(b, i, 2);
                }
                float p = value(a, i, 0), q = value(b, i, 0);
                float v = 1.0f - u;
                float b0 = v * v * v, b1 = 3.0f * u * v * v, b2 = 3.0f * u * u * v, b3 = u * u * u;
                // This is a Bezier with control points p, p + po, q + qi and q: the handles are
                // offsets from their key's value, which is why p and q each collect two weights.
                out[i] = p * (b0 + b1) + po * b1 + qi * b2 + q * (b3 + b2);
            }
            break;
        case kSpherical: {
            float q0[4], q1[4];
            Floats(q0, a, 4);
            Floats(q1, b, 4);
            qorGmoSlerp(out, q0, q1, t);
            break;
        }
        default: break;
    }
    return static_cast<int>(n);
}

// Finds the parameter where a one-dimensional Bezier reaches x. It halves the curve up to 8 times,
// keeping the half that holds x, then solves the remaining piece as a quadratic. Choosing the half
// by its midpoint relies on the control values rising from p0 to p3.
float qorGmoSolveBezier(float p0, float p1, float p2, float p3, float x) {
    float lo = 0.0f, hi = 1.0f;
    float e = 0.01f * (p3 - p0);
    // The stop width is 1% of the span but at least 0.0001. The negated test also catches a NaN.
    if (!(e >= 0.0001f)) e = 0.0001f;
    for (int i = 0; i < 8; ++i) {
        float d = p3 - p0;
        if (-e < d && d < e) break;
        // The cubic term is d - 3 * (p2 - p1), so it vanishes when the inner points lie a third of
        // the span apart, and the quadratic below is then accurate.
        float r = (p2 - p1) / d - 1.0f / 3.0f;
        if (-0.01f < r && r < 0.01f) break;
        float m = (p0 + 3.0f * p1 + 3.0f * p2 + p3) * 0.125f;
        float a = (p0 + p1) * 0.5f, b = (p1 + p2) * 0.5f, c = (p2 + p3) * 0.5f;
        if (x < m) {
            p1 = a;
            p2 = (a + b) * 0.5f;
            p3 = m;
            hi = (lo + hi) * 0.5f;
        } else {
            p0 = m;
            p1 = (b + c) * 0.5f;
            p2 = c;
            lo = (lo + hi) * 0.5f;
        }
    }
    // The quadratic keeps both ends and the starting slope. For 0, 0, 1, 3 and x = 0.75: b = 0, a
    // = 3, disc = 9, r = 3, so s = 0.5.
    float b = 3.0f * (p1 - p0);
    float a = (p3 - p0) - b;
    float c = p0 - x;
    float s;
    if (a == 0.0f) {
        s = b == 0.0f ? 0.5f : -c / b;
    } else {
        float disc = b * b - 4.0f * a * c;
        float r = qorHuxSqrtf(disc > 0.0f ? disc : 0.0f);
        // The slope at the root equals r, so its sign must follow the segment's direction, a + b =
        // p3 - p0.
        if (a + b < 0.0f) r = -r;
        s = (r - b) / (2.0f * a);
    }
    return lo + (hi - lo) * s;
}

void qorGmoSlerp(float* out, const float* q0, const float* q1, float t) {
    if (out == nullptr || q0 == nullptr || q1 == nullptr) return;
    float result[4];
    if (t >= 1.0f) {
        std::memcpy(result, q1, sizeof result);
    } else if (t <= 0.0f) {
        std::memcpy(result, q0, sizeof result);
    } else {
        float c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
        float sign = 1.0f;
        // A quaternion and its negative are the same rotation, so a negative dot product flips q1
        // to take the shorter arc.
        if (c < 0.0f) {
            sign = -1.0f;
            c = -c;
        }
        // Stands as the answer when rounding brings c to 1 or the sine to 0, where the division
        // would fail and both rotations are practically equal.
        std::memcpy(result, q1, sizeof result);
        if (c < 1.0f) {
            float theta = qorHuxAcosf(c);
            float s = qorHuxSinf(theta);
            if (s != 0.0f) {
                float a = qorHuxSinf((1.0f - t) * theta) / s;
                float b = sign * qorHuxSinf(t * theta) / s;
                for (int i = 0; i < 4; ++i) result[i] = q0[i] * a + q1[i] * b;
            }
        }
    }
    // Going through a local buffer lets out be the same array as q0 or q1.
    std::memcpy(out, result, sizeof result);
}

}  // extern "C"
