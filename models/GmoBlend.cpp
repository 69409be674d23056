// Motion channels written into bones and materials, weighted by each motion's blend weight,
// and the settling step that completes or restores them from the rest snapshots.
#include <algorithm>

#include "models/GmoInternal.h"

namespace gmo {
namespace {

// Indexes a bone's blendSums. Both kinds of scale use kGroupScale, because they write the same
// three floats.
enum BoneGroup { kGroupMatrix, kGroupTranslation, kGroupRotation, kGroupScale, kGroupMorph };

constexpr float kSettled = 0.99f;  // a channel with this much weight needs no rest value
// The low half of blendBits records which channels were written, and the high half records, 16
// bits up, which of them have enough weight to need no rest value.
constexpr uint32_t kLowBits = 0xFFFF;
// These masks set a channel's bit in both halves at once, because the channels are replaced rather
// than blended. 0x800080 is 0x80 together with 0x80 << 16.
constexpr uint32_t kVisibilityBits = 0x800080;
constexpr uint32_t kValue6Bits = 0x200020;
constexpr uint32_t kValue7Bits = 0x400040;
constexpr uint32_t kLayerUvBits = 0x1000100;

// The share of a contribution: w over the group's sum so far; NaN counts as none.
float Share(float* sum, float w) {
    *sum += w;
    // Dividing by the running sum turns successive blends into a weighted mean. Weights 0.25 and
    // then 0.75 give shares 1 and 0.75, so the target ends as a quarter of the first value and
    // three quarters of the second.
    float k = w / *sum;
    // Only NaN differs from itself. It arises from 0 / 0 when every weight so far is zero.
    return k == k ? k : 0.0f;
}

void Blend(float* target, const float* values, int n, float k) {
    if (k <= 0.0f) return;
    // A full share copies the value outright, so whatever an earlier frame left in the target has
    // no influence on the first weighted contribution.
    for (int i = 0; i < n; ++i) target[i] = k >= 1.0f ? values[i] : target[i] + (values[i] - target[i]) * k;
}

// The same bit serves in flags, where LocalMatrix looks for the parts it should use, and in
// blendBits, so it must lie in the low 16 bits.
void MarkBone(GmoBone* b, uint32_t bit, float sum) {
    b->flags |= bit | GmoBoneFlag::kLocalStale;
    if (sum > kSettled) b->blendBits |= bit << 16;
    b->blendBits |= bit;
}

void WeightedBone(GmoBone* b, BoneGroup group, uint32_t bit, float* target, const float* values, int n, float w) {
    // Share adds the weight to the sum, so this must come before MarkBone, which tests the updated
    // sum.
    Blend(target, values, n, Share(&b->blendSums[group], w));
    MarkBone(b, bit, b->blendSums[group]);
}

void WeightedRotation(GmoBone* b, const float* q, float w) {
    float k = Share(&b->blendSums[kGroupRotation], w);
    // Rotations are interpolated as quaternions with slerp, since blending their components one by
    // one would not keep unit length.
    if (k > 0.0f) qorGmoSlerp(&b->rotation.x, &b->rotation.x, q, k);
    MarkBone(b, GmoBoneFlag::kRotation, b->blendSums[kGroupRotation]);
}

void WeightedColor(GmoMaterial* m, int slot, uint32_t bit, const float* rgba, float w) {
    // The bit's position is the index of its sum, so 0x8 uses blendSums[3]. The bit must not be
    // zero, for which the builtin has no defined result.
    int group = __builtin_ctz(bit);
    float k = Share(&m->blendSums[group], w);
    m->colors[slot] = LerpColor(m->colors[slot], PackColor(rgba), k);
    // Bit 0x2 also carries the specular power as a fifth float, so its callers must supply five
    // values.
    if (bit == 0x2) Blend(&m->specularPower, rgba + 4, 1, k);
    if (m->blendSums[group] > kSettled) m->blendBits |= bit << 16;
    m->blendBits |= bit;
}

}  // namespace

void ApplyBoneChannel(GmoBone* b, uint32_t channel, const float* v, int n, float w) {
    switch (channel) {
        case kVisibility:
            if (n < 1) return;
            // Visibility ignores the weight, so the last motion to write it wins. Adding 0.5
            // before truncating rounds a positive value: 0.7 becomes 1.
            b->visibility = static_cast<uint32_t>(TruncToInt(v[0] + 0.5f));
            b->flags |= GmoBoneFlag::kVisibility;
            b->blendBits |= kVisibilityBits;
            return;
        case kMorphWeights:
            n = std::min(n, kMaxMorphWeights);
            // Passing null only makes room for n weights. The values are blended in afterwards,
            // not copied over.
            if (n < 1 || !SetMorphWeights(b, nullptr, n)) return;
            WeightedBone(b, kGroupMorph, GmoBoneFlag::kMorph, b->morphWeights, v, n, w);
            return;
        case kLocalMatrix:
            WeightedBone(b, kGroupMatrix, GmoBoneFlag::kLocalMatrix, &b->local.m[0].x, v, std::min(n, 16), w);
            return;
        case kTranslation:
            WeightedBone(b, kGroupTranslation, GmoBoneFlag::kTranslation, b->translation, v, std::min(n, 3), w);
            return;
        case kRotationXYZ:
        case kRotationZXY: {
            // All three angles are needed to build a quaternion. After the conversion, Euler and
            // quaternion channels blend through the same sum.
            if (n < 3) return;
            Quaternion q = channel == kRotationXYZ ? EulerXYZ(v) : EulerZXY(v);
            WeightedRotation(b, &q.x, w);
            return;
        }
        case kRotationQuat:
            if (n >= 4) WeightedRotation(b, v, w);
            return;
        case kScale:
        case kOwnScale:
            WeightedBone(b, kGroupScale, channel == kScale ? GmoBoneFlag::kScale : GmoBoneFlag::kOwnScale, b->scale, v,
                         std::min(n, 3), w);
            return;
        case kMorphIndex: {
            if (n < 1) return;
            float weights[kMaxMorphWeights];
            // A fractional index becomes a pair of weights, so 2.25 gives 0.75 to shape 2 and 0.25
            // to shape 3. All the weights are then blended, which lets shapes left by other
            // motions fade.
            MorphIndexWeights(weights, v[0]);
            if (!SetMorphWeights(b, weights, kMaxMorphWeights)) return;
            WeightedBone(b, kGroupMorph, GmoBoneFlag::kMorph, b->morphWeights, weights, kMaxMorphWeights, w);
            return;
        }
        default: return;
    }
}

void ApplyMaterialChannel(GmoMaterial* m, uint32_t channel, uint32_t subIndex, const float* v, int n, float w) {
    switch (channel) {
        case kColor1:
            if (n < 4) return;
            if (!(m->flags & kMaterialColor4Given)) ApplyMaterialChannel(m, kColor4, subIndex, v, n, w);
            WeightedColor(m, 1, 0x1, v, w);
            return;
        case kColor2:
            if (n >= 5) WeightedColor(m, 2, 0x2, v, w);
            return;
        case kColor3:
            if (n >= 4) WeightedColor(m, 3, 0x4, v, w);
            return;
        case kColor4:
            if (n < 4) return;
            m->flags |= kMaterialColor4Given;
            WeightedColor(m, 4, 0x8, v, w);
            return;
        case kOpacity: {
            if (n < 1) return;
            // Opacity travels as the alpha of a white colour in slot 5, which lets it use the same
            // weighted path as the colours.
            float rgba[4] = {1.0f, 1.0f, 1.0f, v[0]};
            WeightedColor(m, 5, 0x10, rgba, w);
            return;
        }
        case kValue6:
        case kValue7:
            // These two values are replaced and not weighted, so the last motion to write one
            // wins.
            if (n < 1) return;
            (channel == kValue6 ? m->value6 : m->value7) = v[0];
            m->blendBits |= channel == kValue6 ? kValue6Bits : kValue7Bits;
            return;
        case kLayerUv: {
            if (n < 4) return;
            // An implicit front layer occupies index 0 and moves the given indices up by one. The
            // sum is made in 64 bits so that the largest subIndex cannot wrap round to layer 0.
            uint64_t index = uint64_t{subIndex} + ((m->flags & kMaterialImplicitFront) ? 1 : 0);
            if (index >= static_cast<uint64_t>(m->layerCount)) return;
            // Added to the word: channels written before this one still settle.
            m->blendBits |= kLayerUvBits << index;
            qorGmoLayerSetUvTransform(m->layers[index], v);
            return;
        }
        default: return;
    }
}

void SettleBone(GmoBone* b) {
    uint32_t entry = b->blendBits;
    // Pending channels were written but lack full weight. For 0x00010003, bits 1 and 2 were
    // written and bit 1 is settled, which leaves 0x2.
    uint32_t pending = entry & ~(entry >> 16) & kLowBits;
    if (pending == 0 && (entry & kLowBits) == 0) return;
    uint32_t cleared = 0;
    const GmoBone* rest = b->rest;
    struct Step {
        uint32_t bit;
        uint32_t channel;
        BoneGroup group;
    };
    static constexpr Step kSteps[] = {
        {GmoBoneFlag::kLocalMatrix, kLocalMatrix, kGroupMatrix}, {GmoBoneFlag::kTranslation, kTranslation, kGroupTranslation},
        {GmoBoneFlag::kRotation, kRotationQuat, kGroupRotation}, {GmoBoneFlag::kScale, kScale, kGroupScale},
        {GmoBoneFlag::kOwnScale, kOwnScale, kGroupScale},         {GmoBoneFlag::kMorph, kMorphWeights, kGroupMorph},
    };
    for (const Step& s : kSteps) {
        if (!(pending & s.bit)) continue;
        // The rest pose supplies the missing weight. If the motions gave 0.25, it enters with
        // 0.75, the sum becomes 1, and the result is a quarter motion and three quarters rest.
        float w = 1.0f - b->blendSums[s.group];
        if (rest != nullptr) {
            switch (s.channel) {
                case kLocalMatrix: ApplyBoneChannel(b, s.channel, &rest->local.m[0].x, 16, w); break;
                case kTranslation: ApplyBoneChannel(b, s.channel, rest->translation, 3, w); break;
                case kRotationQuat: ApplyBoneChannel(b, s.channel, &rest->rotation.x, 4, w); break;
                case kScale:
                case kOwnScale: ApplyBoneChannel(b, s.channel, rest->scale, 3, w); break;
                default: {
                    // A rest pose without morph weights counts as the first shape at full weight.
                    static constexpr float kNoMorph[kMaxMorphWeights] = {1, 0, 0, 0, 0, 0, 0, 0};
                    bool has = rest->morphCount > 0;
                    ApplyBoneChannel(b, s.channel, has ? rest->morphWeights : kNoMorph,
                                     has ? rest->morphCount : kMaxMorphWeights, w);
                    break;
                }
            }
        }
        // Here w is still the weight missing before the rest value was added. Above 0.99 the
        // motions gave next to nothing, so the channel is back at rest and need not be followed
        // any further.
        if (w > kSettled || rest == nullptr) cleared |= s.bit;
    }
    if (pending & GmoBoneFlag::kVisibility) {
        if (rest != nullptr) b->visibility = rest->visibility;
        cleared |= GmoBoneFlag::kVisibility;
    }
    // Written bits that were not cleared survive without their settled half. If no motion writes
    // such a channel before the next call, it is pending with a sum of 0, so the rest value
    // replaces it fully and the bit goes.
    b->blendBits &= kLowBits & ~cleared;
    if (entry & kLowBits) {
        for (float& sum : b->blendSums) sum = 0.0f;
    }
}

void SettleMaterial(GmoMaterial* m) {
    uint32_t entry = m->blendBits;
    uint32_t pending = entry & ~(entry >> 16) & kLowBits;
    if (pending == 0 && (entry & kLowBits) == 0) return;
    uint32_t cleared = 0;
    const GmoMaterial* rest = m->rest;
    for (int i = 0; i < 5; ++i) {
        uint32_t bit = 1u << i;
        if (!(pending & bit)) continue;
        float w = 1.0f - m->blendSums[i];
        if (rest != nullptr) {
            float v[5];
            // Bit i belongs to colour slot i + 1, as in the calls that ApplyMaterialChannel makes
            // to WeightedColor.
            UnpackColor(v, rest->colors[i + 1]);
            v[4] = rest->specularPower;
            // The opacity channel reads its value from the first float, so the alpha has to be
            // moved there.
            if (bit == 0x10) v[0] = v[3];
            // This relies on kColor1 to kColor4 and kOpacity having consecutive ids in the order
            // of their bits.
            ApplyMaterialChannel(m, kColor1 + static_cast<uint32_t>(i), 0, v, 5, w);
        }
        if (w > kSettled || rest == nullptr) cleared |= bit;
    }
    if (pending & 0x20) {
        // Writing this value marks it settled, so it is pending only when a whole round has passed
        // without a write. It then returns to the rest value in one step.
        if (rest != nullptr) m->value6 = rest->value6;
        cleared |= 0x20;
    }
    if (pending & 0x40) {
        if (rest != nullptr) m->value7 = rest->value7;
        cleared |= 0x40;
    }
    for (int i = 0; i < m->layerCount; ++i) {
        uint32_t bit = 0x100u << i;
        if (!(pending & bit)) continue;
        GmoLayer* layer = m->layers[i];
        // Each layer keeps its own rest snapshot, so its transform is restored from there and not
        // from the rest material.
        if (layer != nullptr) qorGmoLayerSetUvTransform(layer, qorGmoLayerGetUvTransform(layer->rest));
        cleared |= bit;
    }
    m->blendBits &= kLowBits & ~cleared;
    if (entry & kLowBits) {
        for (float& sum : m->blendSums) sum = 0.0f;
    }
}

}  // namespace gmo
