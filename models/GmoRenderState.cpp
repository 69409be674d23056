// The render state of model drawing: render bits with their allowed and applied sets, the
// texture-coordinate transform slots, texture binding and the colour transform slots.
#include "models/GmoInternal.h"
#include "graphics/Gu.h"

namespace gmo {

// Keeps a record of what the drawing library was last sent for a model, so that only changes are
// sent. RenderReset starts a draw from the model's own bits and locks, the setters and
// qorGmoRenderSetBits then adjust the state, and RenderFinish puts the library back to fixed
// values. All of them work on the one s_render, so two models' draws cannot be interleaved. Its
// flags word holds both the UV slots in use and the colour slots in use.
RenderState s_render;

namespace {

// Marks the applied word as unknown. RenderReset keeps this bit out of requested and allowed, so a
// newly computed state can never equal the marker, and the first qorGmoRenderSetBits after a reset
// sends every table bit.
constexpr uint32_t kNothingApplied = 1u << 31;
constexpr uint32_t kAllRenderBits = 0x1FFFF;
constexpr uint32_t kModelBits = 0xFFFF;
constexpr uint32_t kLightMode = 0x10000;
constexpr uint32_t kTexMap = 0x20000;
constexpr uint32_t kTextureBit = 0x4;
constexpr uint32_t kAlphaWritesMasked = 0xFF000000;
constexpr uint32_t kSlotInUse[3] = {0x1, 0x2, 0x4};  // patch, layer, texture
constexpr float kNoUv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr int kColorSlots = 4;

enum UvSlot { kUvA, kUvPatch, kUvB, kUvLayer, kUvC, kUvTexture };

// Library states of the render bits that are on/off switches.
struct Switch {
    uint32_t bit;
    int state;
};
constexpr Switch kSwitches[] = {{0x1, 10}, {0x2, 7}, {0x4, 9}, {0x8, 5}, {0x40, 0}};

void Apply(uint32_t bit, bool on) {
    for (const Switch& s : kSwitches) {
        if (s.bit == bit) {
            if (on) {
                qorGuEnable(s.state);
            } else {
                qorGuDisable(s.state);
            }
            return;
        }
    }
    switch (bit) {
        case 0x80: qorGuPixelMask(on ? 0 : kAlphaWritesMasked); break;
        case kLightMode: qorGuLightMode(on ? 1 : 0); break;
        case kTexMap:
            if (on) {
                qorGuTexMapMode(2, 2, 3);
            } else {
                qorGuTexMapMode(0, 0, 0);
            }
            break;
        default: break;
    }
}

constexpr uint32_t kTableBits[] = {0x1, 0x2, 0x4, 0x8, 0x40, 0x80, kLightMode, kTexMap};

// Chains three offset-and-scale pairs, the first applied innermost. In u, with offset 0.5 scale 2,
// then offset 0 scale 0.5, then offset 0.25 scale 1, the scale sent is 1 and the offset is (0.5 *
// 0.5 + 0) * 1 + 0.25 = 0.5.
void SendUv() {
    RenderState& s = s_render;
    const float* first = s.uv[(s.flags & kSlotInUse[0]) ? kUvPatch : kUvA];
    const float* second = s.uv[(s.flags & kSlotInUse[1]) ? kUvLayer : kUvB];
    const float* third = s.uv[(s.flags & kSlotInUse[2]) ? kUvTexture : kUvC];
    qorGuTexScale(first[2] * second[2] * third[2], first[3] * second[3] * third[3]);
    qorGuTexOffset((first[0] * second[2] + second[0]) * third[2] + third[0],
                   (first[1] * second[3] + second[1]) * third[3] + third[1]);
}

// Only stores the value. It reaches the library at the next SendUv, and only if the slot that
// overrides it is not in use.
void SetPlainUv(UvSlot slot, const float* uv) { std::memcpy(s_render.uv[slot], uv ? uv : kNoUv, sizeof kNoUv); }

// Slot A', B' or C': a value is used and sent; null stops using it, sent only when it was used.
void SetInUseUv(int which, UvSlot slot, const float* uv) {
    RenderState& s = s_render;
    if (uv != nullptr) {
        std::memcpy(s.uv[slot], uv, sizeof kNoUv);
        s.flags |= kSlotInUse[which];
    } else {
        if (!(s.flags & kSlotInUse[which])) return;
        s.flags &= ~kSlotInUse[which];
    }
    SendUv();
}

}  // namespace

void RenderReset(GmoModel* model) {
    RenderState& s = s_render;
    s = RenderState{};
    // The overriding slots start in use with identity values, so the first null given to one is a
    // real change: it clears the flag and sends the plain slot.
    s.flags = kSlotInUse[0] | kSlotInUse[1] | kSlotInUse[2];
    s.applied = kNothingApplied;
    for (float* uv : s.uv) std::memcpy(uv, kNoUv, sizeof kNoUv);
    s.requested = (model->renderBits & kModelBits) | kLightMode;
    // Locks cover the low 16 bits only, so light mode and texture mapping stay changeable for
    // every model.
    s.allowed = ~kNothingApplied & ~(model->renderLock & kModelBits);
    // Nothing is textured until a layer binds a texture of this model: the one an earlier draw
    // left bound may be gone, and a mesh without a material would read it.
    Apply(kTextureBit, false);
}

void RenderFinish() {
    RenderState& s = s_render;
    for (uint32_t bit : kTableBits) {
        // Switches on whatever is off or unknown. The applied word is not updated here, so the
        // next draw has to begin with RenderReset.
        if ((bit & kAllRenderBits) && ((s.applied & kNothingApplied) || !(s.applied & bit))) Apply(bit, true);
    }
    if (s.applied & kTexMap) Apply(kTexMap, false);
    qorGuTexOffset(0.0f, 0.0f);
    qorGuTexScale(1.0f, 1.0f);
    qorGuMaterial(2, 0xFFFFFFFF);
    qorGuMaterial(1, 0xFFFFFFFF);
    qorGuMaterial(4, 0);
    qorGuSpecular(0.0f);
    qorGuBlendFunc(0, 2, 3, 0, 0);
}

}  // namespace gmo

using namespace gmo;

extern "C" {

void qorGmoRenderSetBits(uint32_t mask, uint32_t bits) {
    RenderState& s = s_render;
    uint32_t m = mask & s.allowed;
    // Starts from requested, not from applied, so an override lasts for one call. With requested
    // 0x10005 and nothing locked, mask 0x4 with bits 0 applies 0x10001, and a later call with mask
    // 0 returns to 0x10005.
    uint32_t next = (s.requested & ~m) | (bits & m);
    if (next == s.applied) return;
    uint32_t changed = (s.applied & kNothingApplied) ? ~0u : next ^ s.applied;
    for (uint32_t bit : kTableBits) {
        if (changed & bit) Apply(bit, (next & bit) != 0);
    }
    s.applied = next;
}

void qorGmoRenderBindTexture(GmoTexture* texture, GmoModel* model) {
    RenderState& s = s_render;
    if (s.textureSet && texture == s.texture && model == s.model) return;
    s.textureSet = true;
    s.texture = texture;
    s.model = model;
    // A texture without a picture binds no texels: texturing it would read whatever was bound before.
    uint32_t b = texture != nullptr && texture->picture != nullptr ? kTextureBit : 0;
    // Stored in requested so that later calls which do not name the texture bit keep it. A locked
    // bit stays as the model asked.
    if (s.allowed & kTextureBit) s.requested = (s.requested & ~kTextureBit) | b;
    if ((s.applied & kTextureBit) != b || (s.applied & kNothingApplied)) qorGmoRenderSetBits(kTextureBit, b);
    if (texture != nullptr) qorGmoTextureBind(texture);
}

void qorGmoRenderSetModelUv(const float* uv) { SetPlainUv(kUvA, uv); }
void qorGmoRenderSetUvB(const float* uv) { SetPlainUv(kUvB, uv); }
void qorGmoRenderSetUvC(const float* uv) { SetPlainUv(kUvC, uv); }
void qorGmoRenderSetPatchUv(const float* uv) { SetInUseUv(0, kUvPatch, uv); }
void qorGmoRenderSetLayerUv(const float* uv) { SetInUseUv(1, kUvLayer, uv); }
void qorGmoRenderSetTextureUv(const float* uv) { SetInUseUv(2, kUvTexture, uv); }

void qorGmoRenderSetColorTransform(int slot, const float* transform) {
    if (slot < 0 || slot >= kColorSlots) return;
    RenderState& s = s_render;
    uint32_t bit = 0x100u << slot;
    if (transform != nullptr) {
        std::memcpy(s.colorTransforms[slot], transform, sizeof s.colorTransforms[slot]);
        s.flags |= bit | kRenderColorStale;
    } else if (s.flags & bit) {
        s.flags = (s.flags & ~bit) | kRenderColorStale;
    }
}

// Folds the slots into four added and four multiplied values, with slot 0 outermost. Slot 0 adding
// 0.1 and multiplying by 0.5, and slot 1 adding 0.2 and multiplying by 0.5, give add 0.1 + 0.2 *
// 0.5 = 0.2 and multiply 0.25. Returns null when no slot is in use; otherwise the pointer is into
// s_render and its contents change with later recomputation or a reset.
const float* qorGmoRenderGetColorTransform(void) {
    RenderState& s = s_render;
    if (!(s.flags & 0xF00)) return nullptr;
    if (!(s.flags & kRenderColorStale)) return s.combined;
    float add[4] = {0, 0, 0, 0}, multiply[4] = {1, 1, 1, 1};
    for (int slot = 0; slot < kColorSlots; ++slot) {
        if (!(s.flags & (0x100u << slot))) continue;
        const float* t = s.colorTransforms[slot];
        for (int i = 0; i < 4; ++i) {
            add[i] = add[i] + t[i] * multiply[i];
            multiply[i] = multiply[i] * t[4 + i];
        }
    }
    std::memcpy(s.combined, add, sizeof add);
    std::memcpy(s.combined + 4, multiply, sizeof multiply);
    s.flags &= ~kRenderColorStale;
    return s.combined;
}

}  // extern "C"
