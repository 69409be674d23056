// Materials and their layers: loading with the implicit layers, clones, the set-up of one
// layer's pass, and the colour arithmetic of materials and colour transforms.
#include <iterator>

#include "models/GmoInternal.h"
#include "graphics/Gu.h"

using namespace gmo;

namespace {

// Indexed by ColorSlot, with red in the low byte and alpha in the top byte, as PackColor lays them
// out. Slot 5 starts with alpha 0, so a material without an opacity chunk gets no implicit opacity
// layer.
constexpr uint32_t kDefaultColors[6] = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0x00FFFFFF};
constexpr float kDefaultUv[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// For the types 130 to 134 the offset from kLayerDiffuse is also the bit number in the material's
// flags: an ambient layer, 132, has bit 0x4. The literal masks in AddImplicitLayers depend on
// these values.
enum LayerType : int {
    kLayerDiffuse = 130,
    kLayerSpecular = 131,
    kLayerAmbient = 132,
    kLayerEmissive = 133,
    kLayerOpacity = 134,
    kLayerSkip1 = 135,
    kLayerSkip2 = 136,
};

// Indexes into the material's colors. The loader does not write slot 0, so it stays opaque black,
// and layers point a component there when it should contribute nothing. Its alpha of 255 also gets
// it past the zero-alpha test in qorGmoLayerApply.
enum ColorSlot : int { kSlot0, kSlot1, kSlot2, kSlot3, kSlot4, kSlot5 };

constexpr int kFactorFix = 10;  // the fixed-colour factor of qorGuBlendFunc
constexpr int kDefaultSource = 2, kDefaultDestination = 3;
constexpr uint32_t kLightModeBit = 0x10000;
constexpr uint32_t kTexMapBit = 0x20000;
constexpr uint32_t kLightingBit = 0x1;
constexpr uint32_t kLayerUvInUse = 0x1;

// Blend codes of a layer's blend chunk; codes past the table leave their side as it is.
constexpr int kBlendFactors[10] = {kFactorFix, kFactorFix, 0, 1, 0, 1, 2, 3, 4, 5};

// Render-state kinds 0-7 of a material chunk; kind 2 sets nothing.
constexpr uint32_t kStateBits[8] = {0x1, 0x2, 0, 0x8, 0x10, 0x20, 0x40, 0x80};

// Gu material components.
constexpr int kGuAmbient = 1, kGuDiffuse = 2, kGuSpecular = 4;

// A new layer already has the diffuse type; AddImplicitLayers relies on this when it puts a fresh
// layer in front without setting a type.
void InitLayer(GmoLayer* l) {
    l->refCount = 1;
    l->type = kLayerDiffuse;
    l->sourceFactor = kDefaultSource;
    l->destinationFactor = kDefaultDestination;
    l->texture = -1;
    std::memcpy(l->uvTransform, kDefaultUv, sizeof kDefaultUv);
    l->diffuseSlot = kSlot1;
}

void InitMaterial(GmoMaterial* m) {
    m->refCount = 1;
    std::memcpy(m->colors, kDefaultColors, sizeof kDefaultColors);
    m->value6 = 1.0f;
}

// Codes 0 and 1 share the fixed-colour factor and differ only in the colour, 0 or all ones. Codes
// 6 and 7 give the factors 2 and 3, the default pair. The code is unsigned, so a negative value in
// the file counts as past the table and leaves both outputs alone.
void BlendSide(uint32_t code, int32_t* factor, uint32_t* fix) {
    if (code >= std::size(kBlendFactors)) return;
    *factor = kBlendFactors[code];
    *fix = code == 0 ? 0 : 0xFFFFFFFFu;
}

// A layer from the front or the end of the material, when a slot is free.
bool AddLayer(GmoMaterial* m, GmoLayer* layer, bool front) {
    // The caller's reference is taken over either way: a full material releases the layer at once,
    // so the pointer must not be used after false.
    if (m->layerCount >= kGmoMaxLayers) {
        qorGmoLayerRelease(layer);
        return false;
    }
    if (front) {
        // The two ranges overlap, so this has to be memmove. The check above guarantees room for
        // the last pointer to move up by one.
        std::memmove(&m->layers[1], &m->layers[0], static_cast<size_t>(m->layerCount) * sizeof(GmoLayer*));
        m->layers[0] = layer;
    } else {
        m->layers[m->layerCount] = layer;
    }
    ++m->layerCount;
    return true;
}

// The implicit layers a material gets for what its file layers leave out; false when a layer
// cannot be made. Each goes only into a free slot.
bool AddImplicitLayers(GmoMaterial* m) {
    bool full = m->layerCount >= kGmoMaxLayers;
    // When the file gave no diffuse layer, a default one goes in at index 0, and
    // kMaterialImplicitFront records that it did not come from the file.
    if (!(m->flags & 0x1) && !full) {
        GmoLayer* layer = qorGmoLayerCreate(nullptr);
        if (layer == nullptr) return false;
        AddLayer(m, layer, true);
        m->flags |= 0x1 | kMaterialImplicitFront;
    }
    struct Implicit {
        uint32_t flag;
        int type;
        bool wanted;
    };
    // Ambient is wanted when slot 3 has a colour other than black, opacity when slot 5 has a
    // non-zero alpha. An opacity of 0.5 is stored as 0x7FFFFFFF, alpha 127, and asks for a layer;
    // 0.003 truncates to alpha 0 and does not.
    const Implicit implicit[] = {
        {0x4, kLayerAmbient, (m->colors[kSlot3] & 0xFFFFFF) != 0},
        {0x10, kLayerOpacity, (m->colors[kSlot5] & 0xFF000000) != 0},
    };
    for (const Implicit& i : implicit) {
        if (!i.wanted || (m->flags & i.flag) || m->layerCount >= kGmoMaxLayers) continue;
        GmoLayer* layer = qorGmoLayerCreate(nullptr);
        if (layer == nullptr) return false;
        AddLayer(m, layer, false);
        // The loop condition has already found a free slot, so AddLayer cannot have released the
        // layer and the pointer is still good here.
        qorGmoLayerSetType(layer, i.type);
        m->flags |= i.flag;
    }
    // Only the last diffuse layer takes on the colours of slots 2 and 4, and only where the file
    // has no layer for them, or they would count twice. With a specular layer present (0x2) its
    // specular is the black of slot 0 and the light mode bit is forced off; with an emissive layer
    // (0x8) its ambient is black.
    for (int i = m->layerCount - 1; i >= 0; --i) {
        GmoLayer* l = m->layers[i];
        if (l->type != kLayerDiffuse) continue;
        l->renderMask |= kLightModeBit;
        if (m->flags & 0x2) {
            l->renderBits &= ~kLightModeBit;
            l->specularSlot = kSlot0;
        } else {
            l->renderBits |= kLightModeBit;
            l->specularSlot = kSlot2;
        }
        l->ambientSlot = (m->flags & 0x8) ? kSlot0 : kSlot4;
        break;
    }
    return true;
}

uint32_t MaybeTransform(uint32_t colour, const float* transform) {
    return transform != nullptr ? TransformColor(colour, transform) : colour;
}

// A colour component in 0..1 (NaN as 0), as a byte.
uint32_t UnitByte(float c) {
    // The test is negated so that NaN takes this branch too; converting NaN to an integer is
    // undefined.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    // Truncates rather than rounds: 0.5 gives 127.5 and so 127.
    return static_cast<uint32_t>(c * 255.0f);
}

}  // namespace

namespace gmo {

uint32_t PackColor(const float* rgba) {
    return UnitByte(rgba[0]) | UnitByte(rgba[1]) << 8 | UnitByte(rgba[2]) << 16 | UnitByte(rgba[3]) << 24;
}

void UnpackColor(float* rgba, uint32_t colour) {
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) * (1.0f / 255.0f);
}

// Blends each byte on its own. The ends return a or b unchanged, and NaN counts as 0. In between
// the result cannot leave the range of the two bytes, so nothing spills into the next component:
// 10 to 20 at 0.25 is 12.5, stored as 12.
uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    if (t >= 1.0f) return b;
    if (!(t > 0.0f)) return a;
    uint32_t out = 0;
    for (int i = 0; i < 32; i += 8) {
        float x = static_cast<float>((a >> i) & 0xFF), y = static_cast<float>((b >> i) & 0xFF);
        out |= static_cast<uint32_t>(x + (y - x) * t) << i;
    }
    return out;
}

// The transform holds four offsets in 0..1 units, then four scales, in the same order as the
// colour's bytes from the lowest up. A byte of 100 with scale 0.5 and offset 0.25 becomes 50 +
// 63.75, stored as 113. Results are clamped to 0..255, with NaN as 0.
uint32_t TransformColor(uint32_t colour, const float* t) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        float v = static_cast<float>((colour >> (8 * i)) & 0xFF) * t[4 + i] + t[i] * 255.0f;
        uint32_t byte = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : static_cast<uint32_t>(v));
        out |= byte << (8 * i);
    }
    return out;
}

}  // namespace gmo

extern "C" {

GmoMaterial* qorGmoMaterialCreate(const void* chunk) {
    return CreateObject(chunk, InitMaterial, qorGmoMaterialLoadChunk, qorGmoMaterialRelease);
}

void qorGmoMaterialRelease(GmoMaterial* material) { ReleaseLinked(material, qorGmoMaterialClear); }

void qorGmoMaterialClear(GmoMaterial* material) {
    if (material == nullptr) return;
    // The rest copy was cloned while this material's own rest was null, so it has none itself and
    // the release goes one level deep.
    qorGmoMaterialRelease(material->rest);
    material->rest = nullptr;
    for (int i = 0; i < material->layerCount; ++i) qorGmoLayerRelease(material->layers[i]);
    std::memset(material->layers, 0, sizeof material->layers);
    material->layerCount = 0;
}

GmoMaterial* qorGmoMaterialClone(GmoMaterial* material, uint32_t flags) {
    if (material == nullptr) return nullptr;
    // Without one of these flags the clone is the same object with one more reference, so a change
    // through either pointer shows in both.
    if (!(flags & (GmoClone::kCopy | GmoClone::kMaterials | GmoClone::kLayers))) {
        ++material->refCount;
        return material;
    }
    GmoMaterial* copy = NewObject<GmoMaterial>();
    if (copy == nullptr) return nullptr;
    *copy = *material;
    // The struct assignment also copied the link, the count and the layer pointers, which belong
    // to the source. They are reset before anything can fail, so that releasing the copy drops
    // only references it holds; rest stays shared and therefore gains one.
    copy->link = {};
    copy->refCount = 1;
    copy->layerCount = 0;
    std::memset(copy->layers, 0, sizeof copy->layers);
    if (copy->rest != nullptr) ++copy->rest->refCount;
    SetOwner(&copy->link, material->link.owner);
    // kCopy stops at this level. With kCopy alone the layers get only kCopyIfAnimated, which
    // qorGmoLayerClone answers by sharing them; kLayers is what makes them separate.
    uint32_t child = (flags & ~GmoClone::kCopy) | GmoClone::kCopyIfAnimated;
    for (int i = 0; i < material->layerCount; ++i) {
        GmoLayer* layer = qorGmoLayerClone(material->layers[i], child);
        if (layer == nullptr && material->layers[i] != nullptr) {
            qorGmoMaterialRelease(copy);
            return nullptr;
        }
        copy->layers[copy->layerCount++] = layer;
    }
    return copy;
}

bool qorGmoMaterialLoadChunk(GmoMaterial* material, const void* chunk) {
    if (material == nullptr || chunk == nullptr) return false;
    qorGmoMaterialClear(material);
    Children walk(static_cast<const uint8_t*>(chunk));
    while (const uint8_t* c = walk.Next()) {
        const uint8_t* d = DataOf(c);
        float rgba[4];
        switch (TypeOf(c)) {
            case kLayer: {
                GmoLayer* layer = qorGmoLayerCreate(c);
                if (layer == nullptr) return false;
                // Read before AddLayer, which may release the layer when the material is full.
                int type = layer->type;
                if (type == kLayerSkip1 || type == kLayerSkip2) {
                    qorGmoLayerRelease(layer);
                    break;
                }
                // Layers past the eighth are dropped.
                if (AddLayer(material, layer, false) && type >= kLayerDiffuse && type <= kLayerOpacity) {
                    // The range check keeps the shift valid, since the type comes unchecked from
                    // the file.
                    material->flags |= 1u << (type - kLayerDiffuse);
                }
                break;
            }
            case kRenderState: {
                uint32_t kind = U32(d);
                uint32_t bit = kind < std::size(kStateBits) ? kStateBits[kind] : 0;
                // The mask records that the material decides this state, the bit which way; a kind
                // with value 0 therefore switches the state off instead of leaving it open.
                material->renderMask |= bit;
                if (U32(d + 4) != 0) material->renderBits |= bit;
                break;
            }
            case kColor1:
            case kColor2:
            case kColor3:
            case kColor4:
                Floats(rgba, d, 4);
                // Maps the four colour chunks to slots 1 to 4, which needs their type codes to be
                // consecutive. kColor2 carries a fifth float after the colour, the specular power.
                material->colors[TypeOf(c) - kColor1 + 1] = PackColor(rgba);
                if (TypeOf(c) == kColor2) material->specularPower = F32(d + 16);
                if (TypeOf(c) == kColor4) material->flags |= kMaterialColor4Given;
                break;
            case kOpacity: material->colors[kSlot5] = UnitByte(F32(d)) << 24 | 0x00FFFFFF; break;
            case kValue6: material->value6 = F32(d); break;
            case kValue7: material->value7 = F32(d); break;
            default: break;
        }
    }
    // Done after the walk, because kColor1 may come at any place among the children.
    if (!(material->flags & kMaterialColor4Given)) material->colors[kSlot4] = material->colors[kSlot1];
    if (!AddImplicitLayers(material)) return false;
    // Must stay last, so that rest captures the finished colours, states and implicit layers.
    // kMaterials alone copies the material but shares its layers.
    material->rest = qorGmoMaterialClone(material, GmoClone::kMaterials);
    return material->rest != nullptr;
}

int qorGmoMaterialGetLayerCount(GmoMaterial* material) { return material ? material->layerCount : 0; }

GmoLayer* qorGmoMaterialGetLayer(GmoMaterial* material, int index) {
    return material ? Lookup(material->layers, material->layerCount, index) : nullptr;
}

// Returns the layer's type when its pass was set up, and 0 when there is no such layer or its
// ambient colour has alpha 0.
int qorGmoMaterialSetupLayer(GmoMaterial* material, GmoModel* model, int index, const float* transform) {
    if (material == nullptr || index < 0 || index >= material->layerCount) return 0;
    return qorGmoLayerApply(material->layers[index], OwnerOr(material->link, model), material, transform);
}

GmoLayer* qorGmoLayerCreate(const void* chunk) {
    return CreateObject(chunk, InitLayer, qorGmoLayerLoadChunk, qorGmoLayerRelease);
}

void qorGmoLayerRelease(GmoLayer* layer) {
    if (layer == nullptr || --layer->refCount > 0) return;
    // Rest was cloned before the layer had one, so this recursion ends after one step. It has to
    // come before the layer's own memory goes.
    qorGmoLayerRelease(layer->rest);
    ReleaseObject(layer);
}

GmoLayer* qorGmoLayerClone(GmoLayer* layer, uint32_t flags) {
    if (layer == nullptr) return nullptr;
    if (!(flags & (GmoClone::kCopy | GmoClone::kLayers))) {
        ++layer->refCount;
        return layer;
    }
    GmoLayer* copy = NewObject<GmoLayer>();
    if (copy == nullptr) return nullptr;
    *copy = *layer;
    copy->refCount = 1;
    if (copy->rest != nullptr) ++copy->rest->refCount;
    return copy;
}

bool qorGmoLayerLoadChunk(GmoLayer* layer, const void* chunk) {
    if (layer == nullptr || chunk == nullptr) return false;
    // Dropped first so that the clone at the end starts without a rest of its own; otherwise each
    // reload would chain another copy.
    qorGmoLayerRelease(layer->rest);
    layer->rest = nullptr;
    Children walk(static_cast<const uint8_t*>(chunk));
    while (const uint8_t* c = walk.Next()) {
        const uint8_t* d = DataOf(c);
        switch (TypeOf(c)) {
            case kLayerTexture: layer->texture = I32(d); break;
            // Setting the type resets the blend settings, so a blend chunk takes effect only if it
            // comes after the type chunk.
            case kLayerType: qorGmoLayerSetType(layer, I32(d)); break;
            case kLayerBlend:
                layer->blendOperation = I32(d);
                BlendSide(U32(d + 4), &layer->sourceFactor, &layer->sourceFix);
                BlendSide(U32(d + 8), &layer->destinationFactor, &layer->destinationFix);
                break;
            case kLayerUv: {
                float uv[4];
                Floats(uv, d, 4);
                qorGmoLayerSetUvTransform(layer, uv);
                break;
            }
            default: break;
        }
    }
    layer->rest = qorGmoLayerClone(layer, GmoClone::kLayers);
    return layer->rest != nullptr;
}

// Resets blending, render state and colour slots to those of the type, leaving texture and UV
// alone. Calling it on a loaded diffuse layer also undoes what AddImplicitLayers gave it, the
// light mode and the slots for specular and ambient.
void qorGmoLayerSetType(GmoLayer* layer, int type) {
    if (layer == nullptr) return;
    layer->type = type;
    layer->blendOperation = 0;
    layer->sourceFactor = kDefaultSource;
    layer->destinationFactor = kDefaultDestination;
    layer->sourceFix = layer->destinationFix = 0xFFFFFFFFu;
    // A bit in the mask but not in renderBits is forced off, so light mode is off for each type
    // until AddImplicitLayers turns it on.
    layer->renderMask = kLightModeBit;
    layer->renderBits = 0;
    layer->diffuseSlot = layer->specularSlot = layer->ambientSlot = kSlot0;
    switch (type) {
        case kLayerDiffuse: layer->diffuseSlot = kSlot1; break;
        case kLayerSpecular:
            layer->specularSlot = kSlot2;
            // The destination is multiplied by the all-ones colour set above, so the pass adds to
            // what is already drawn.
            layer->destinationFactor = kFactorFix;
            break;
        case kLayerAmbient:
            layer->sourceFactor = layer->destinationFactor = kFactorFix;
            layer->renderMask = kLightModeBit | kLightingBit;
            layer->ambientSlot = kSlot3;
            break;
        case kLayerEmissive:
            layer->destinationFactor = kFactorFix;
            layer->ambientSlot = kSlot4;
            break;
        case kLayerOpacity:
            layer->renderMask = kTexMapBit | kLightModeBit | kLightingBit;
            layer->renderBits = kTexMapBit;
            layer->ambientSlot = kSlot5;
            break;
        default: break;
    }
}

int qorGmoLayerGetType(GmoLayer* layer) { return layer ? layer->type : 0; }

// Null only switches the transform off; the four stored floats stay.
void qorGmoLayerSetUvTransform(GmoLayer* layer, const float* uv) {
    if (layer == nullptr) return;
    if (uv != nullptr) {
        std::memcpy(layer->uvTransform, uv, sizeof layer->uvTransform);
        layer->flags |= kLayerUvInUse;
    } else {
        layer->flags &= ~kLayerUvInUse;
    }
}

const float* qorGmoLayerGetUvTransform(GmoLayer* layer) {
    return layer != nullptr && (layer->flags & kLayerUvInUse) ? layer->uvTransform : nullptr;
}

int qorGmoLayerApply(GmoLayer* layer, GmoModel* model, GmoMaterial* material, const float* transform) {
    if (layer == nullptr || material == nullptr) return 0;
    uint32_t ambient = material->colors[layer->ambientSlot];
    // Tested before any register is touched and before the colour transform, so a transform cannot
    // bring back a layer whose own alpha is 0.
    if ((ambient >> 24) == 0) return 0;
    qorGmoRenderBindTexture(model ? Lookup(model->textures, model->textureCount, layer->texture) : nullptr, model);
    qorGmoRenderSetLayerUv(qorGmoLayerGetUvTransform(layer));
    // The layer wins where both decide a state. An opacity layer has mask 0x30001 and bits
    // 0x20000; a material that turns 0x1 on is overruled, and the result stays 0x20000.
    qorGmoRenderSetBits(layer->renderMask | material->renderMask,
                        layer->renderBits | (material->renderBits & ~layer->renderMask));
    qorGuMaterial(kGuDiffuse, MaybeTransform(material->colors[layer->diffuseSlot], transform));
    qorGuMaterial(kGuSpecular, MaybeTransform(material->colors[layer->specularSlot], transform));
    qorGuMaterial(kGuAmbient, MaybeTransform(ambient, transform));
    qorGuSpecular(material->specularPower);
    qorGuBlendFunc(layer->blendOperation, layer->sourceFactor, layer->destinationFactor, layer->sourceFix,
                   layer->destinationFix);
    return layer->type;
}

}  // extern "C"
