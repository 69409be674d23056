// The model widget's draw object: keeps the model copy, maps surfaces into the model's texture
// pictures, cross-fades palettes a drawn frame at a time and draws with a fixed render state.
#include "widget/PhModelDraw.h"

#include <algorithm>
#include <cstring>

#include "models/GmoModel.h"
#include "graphics/Gum.h"
#include "hux/DebugPrint.h"
#include "hux/GimPicture.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/Widget.h"

namespace {

// The one palette format that can be faded: FadeStep blends 32-bit entries byte by byte.
constexpr int kPalette8888 = 3;
constexpr int kSwizzledLayout = 2;

// 480 gives 512 and 256 stays 256; zero or less gives 1. The value must not exceed 1 << 30, the
// largest power an int32_t can hold.
int32_t NextPowerOfTwo(int32_t value) {
    int32_t power = 1;
    while (power < value) power <<= 1;
    return power;
}

// The palette's entries, or null when it has none.
void* PaletteEntries(Palette* palette) {
    if (palette == nullptr || palette->Count() < 1) return nullptr;
    return palette->Storage();
}

// Shift is the base-two logarithm of the bits in an entry: 256 entries with a shift of 5 are 256 *
// 32 / 8 = 1024 bytes.
size_t PaletteBytes(const Palette* palette) {
    return (static_cast<size_t>(palette->Count()) << palette->Shift()) / 8;
}

}  // namespace

PhModelDraw::PhModelDraw(PhWidget* owner) : PhDrawObject(owner, DrawKind::kModel) {}

// The model references go first. The surfaces in the slots are let go only after this body, so
// pixels that the model's pictures point at stay held until then.
PhModelDraw::~PhModelDraw() {
    qorGmoModelRelease(m_model);
    qorGmoModelRelease(m_source);
    for (int slot = 0; slot < kModelSlots; ++slot) DropFade(slot);
}

// Record and tables are one block, so one call frees them. The slot is cleared because Draw steps
// each fade that is not null.
void PhModelDraw::DropFade(int slot) {
    qorHuxFree(m_fades[slot]);
    m_fades[slot] = nullptr;
}

// Setting the current model again, or the one it was copied from, changes nothing and keeps the
// textures set so far. A model that was copied right away is not remembered in m_source, so
// setting it again makes a fresh copy. Surfaces in the slots stay held but are not applied to the
// new model.
int PhModelDraw::SetModel(GmoModel* model) {
    if (model == m_model || (model != nullptr && model == m_source)) return 0;
    qorGmoModelRelease(m_model);
    qorGmoModelRelease(m_source);
    m_source = nullptr;
    // Fades write into the pictures of the model they started on.
    for (int slot = 0; slot < kModelSlots; ++slot) DropFade(slot);
    m_model = qorGmoModelClone(model, GmoClone::kCopyIfAnimated);
    // The clone call may hand back the same model, and equal pointers are how that is recognised.
    // OwnModel then copies it before the first write.
    m_sharedModel = m_model != nullptr && m_model == model;
    // The bits speak of the old model's textures; left set, they would let OwnTexture hand out
    // textures still shared with the caller.
    m_ownTextures = 0;
    SelectMotion(0);
    qorGmoModelSetMotion(m_model, 0, 0.0f);
    qorGmoModelSetRenderFlags(m_model, 2, 0);
    return 0;
}

// m_motion belongs to m_model, so this has to run again each time m_model changes, as SetModel and
// OwnModel do.
void PhModelDraw::SelectMotion(int index) {
    m_motionIndex = index;
    m_motion = qorGmoModelGetMotion(m_model, index);
}

// Turns a shared model into a copy before anything is written to it. If the copy fails, the shared
// model stays in use and the caller must not write.
bool PhModelDraw::OwnModel() {
    if (m_model == nullptr) return false;
    if (!m_sharedModel) return true;
    GmoModel* copy = qorGmoModelClone(m_model, GmoClone::kCopy);
    if (copy == nullptr) return false;
    // The reference moves to m_source instead of being released; SetModel or the destructor
    // releases it later.
    m_source = m_model;
    m_model = copy;
    m_sharedModel = false;
    SelectMotion(m_motionIndex);
    return true;
}

GmoTexture* PhModelDraw::OwnTexture(int slot) {
    if (!OwnModel()) return nullptr;
    GmoTexture* texture = qorGmoModelGetTexture(m_model, slot);
    // The slot must be 0 to 31 for this shift, which both callers check first.
    const uint32_t bit = 1u << slot;
    if (texture == nullptr || (m_ownTextures & bit) != 0) return texture;
    // Even a copied model shares the textures that do not animate, and a texture's copy shares
    // its picture: both are copied here, the picture's pixel and palette blocks are not (they
    // are replaced, never written, until this object made them).
    GmoTexture* copy = qorGmoModelReplaceTexture(m_model, slot, texture, GmoClone::kCopy);
    if (copy == nullptr) return nullptr;
    GimPicture* shared = qorGmoTextureGetPicture(copy);
    if (shared != nullptr) {
        GimPicture* own = qorGimPictureClone(shared, 1);
        if (own == nullptr) return nullptr;
        qorGmoTextureSetPicture(copy, own, 0);
        // The texture keeps the picture alive from here, so the reference from the clone call is
        // given up.
        qorGimPictureRelease(own);
    }
    // Set only after texture and picture are both copied, so a failure on the way makes the next
    // call try again.
    m_ownTextures |= bit;
    return copy;
}

// Setters pass create as true because a null surface may have removed the picture earlier. Draw
// passes false, so stepping a fade does not bring a removed picture back.
GimPicture* PhModelDraw::PictureAt(int slot, bool create) {
    GmoTexture* texture = qorGmoModelGetTexture(m_model, slot);
    if (texture == nullptr) return nullptr;
    GimPicture* picture = qorGmoTextureGetPicture(texture);
    if (picture != nullptr || !create) return picture;
    picture = qorGimPictureCreate();
    if (picture == nullptr) return nullptr;
    qorGmoTextureSetPicture(texture, picture, 0);
    qorGimPictureRelease(picture);
    return qorGmoTextureGetPicture(texture);
}

int PhModelDraw::SetTextureImage(const SurfaceRef& texture, int slot) {
    if (!IsModelSlot(slot)) return 0;
    // Held even if a later step fails, and for as long as the slot keeps it, because the picture
    // uses the surface's pixels without copying them.
    m_textures[slot] = texture;
    GmoTexture* modelTexture = OwnTexture(slot);
    if (modelTexture == nullptr) return 0;
    if (texture.Get() == nullptr) {
        qorGmoTextureSetPicture(modelTexture, nullptr, 0);
        return 0;
    }
    GimPicture* picture = PictureAt(slot, true);
    if (picture == nullptr) return 0;
    Surface* surface = texture.Get();
    // The lock serves only to get the address, which the picture goes on using after Unlock.
    void* pixels = surface->Lock(0);
    surface->Unlock();
    // The pitch is given as the image width, so that rows padded beyond the visible width are
    // still stepped over correctly.
    if (qorGimPictureCreateImage(picture, surface->Format(), static_cast<int>(surface->PitchInPixels()),
                                 surface->Height(), 1, 1, pixels) == 0) {
        // The old image points at the pixels of the surface the slot just let go of.
        qorGmoTextureSetPicture(modelTexture, nullptr, 0);
        return 0;
    }
    if (surface->Layout() == kSwizzledLayout) qorGimPictureGetImage(picture)->order = 1;
    const int32_t width = surface->Width();
    const int32_t height = surface->Height();
    const int32_t width2 = NextPowerOfTwo(width);
    const int32_t height2 = NextPowerOfTwo(height);
    // Texture coordinates run over the power-of-two size, so the window is cut down to the part
    // the surface fills: 480 by 272 in 512 by 512 gives 0.9375 and 0.53125.
    if (width != width2 || height != height2) {
        const float window[4] = {0.0f, 0.0f, static_cast<float>(width) / static_cast<float>(width2),
                                 static_cast<float>(height) / static_cast<float>(height2)};
        qorGimPictureSetUvRect(picture, window);
    }
    return 0;
}

int PhModelDraw::SetTexturePalette(const SurfaceRef& texture, int slot, float fadeTime) {
    if (!IsModelSlot(slot)) return 0;
    m_palettes[slot] = texture;
    // Dropping a running fade leaves its half-blended colours in the picture, and a new fade
    // starts from those without a jump.
    DropFade(slot);
    // One countdown serves all slots. Taking the larger value keeps a short fade from cutting off
    // a longer one in another slot.
    m_fadeTime = std::max(m_fadeTime, fadeTime);

    if (texture.Get() == nullptr) return 0;
    PaletteRef palette = texture->GetPalette();
    void* entries = PaletteEntries(palette.Get());
    if (entries == nullptr || OwnTexture(slot) == nullptr) return 0;
    GimPicture* picture = PictureAt(slot, true);
    if (picture == nullptr) return 0;

    const int count = palette->Count();
    const int format = palette->Format();
    const GimBlock* current = qorGimPictureGetPalette(picture);
    void* currentEntries = qorGimPictureGetPaletteData(picture, 0, 0);
    // Blending goes entry by entry, so both palettes need the same count and the 32-bit format.
    // Otherwise the new palette is set at once.
    if (current == nullptr || currentEntries == nullptr || current->width != count || current->format != format ||
        format != kPalette8888) {
        if (fadeTime > 0.0f) qorHuxPrintf("PhModel::SetTexturePalette : format does not match.\n");
        fadeTime = 0.0f;
    }

    if (fadeTime <= 0.0f) {
        // The picture keeps its own copy: the surface may change or drop its palette later.
        if (qorGimPictureCreatePalette(picture, format, count, 1, 1, nullptr) == 0) return 0;
        void* own = qorGimPictureGetPaletteData(picture, 0, 0);
        if (own != nullptr) std::memcpy(own, entries, PaletteBytes(palette.Get()));
        return 0;
    }

    const size_t tableBytes = static_cast<size_t>(count) * sizeof(uint32_t);
    // One block holds the record, then both tables. With 256 entries each table takes 1024 bytes
    // and to starts 256 entries after from.
    auto* fade = static_cast<PaletteFade*>(qorHuxMalloc(sizeof(PaletteFade) + 2 * tableBytes));
    if (fade == nullptr) return 0;
    fade->remaining = fadeTime;
    fade->total = fadeTime;
    fade->entries = count;
    fade->from = reinterpret_cast<uint32_t*>(fade + 1);
    fade->to = fade->from + count;
    // The current colours must be saved before the palette is created anew below, since
    // currentEntries points into the one being replaced.
    std::memcpy(fade->from, currentEntries, tableBytes);
    std::memcpy(fade->to, entries, tableBytes);
    // A new block is needed even though the size is the same: the old one may still be shared with
    // the caller's model, and FadeStep writes into it.
    if (qorGimPictureCreatePalette(picture, format, count, 1, 1, nullptr) == 0) {
        qorHuxFree(fade);
        return 0;
    }
    // Until the first step the picture shows where the fade starts.
    void* own = qorGimPictureGetPaletteData(picture, 0, 0);
    if (own != nullptr) std::memcpy(own, fade->from, tableBytes);
    m_fades[slot] = fade;
    return 0;
}

PaletteFade* PhModelDraw::FadeStep(PaletteFade* fade, GimPicture* picture) {
    if (fade == nullptr) return nullptr;
    fade->remaining = std::max(fade->remaining - kModelFrameStep, 0.0f);
    // The weight is the share of the old palette left, in 4096ths. After the first step of a 0.5
    // second fade, 0.4833 * 4096 / 0.5 gives 3959. The total is above zero because only a positive
    // fade time creates a record.
    const auto weight = static_cast<int32_t>(fade->remaining * static_cast<float>(kFadeSteps) / fade->total);
    const GimBlock* palette = qorGimPictureGetPalette(picture);
    auto* out = static_cast<uint8_t*>(qorGimPictureGetPaletteData(picture, 0, 0));
    // The picture's palette may have been replaced since the fade began: write only what both hold.
    if (palette != nullptr && out != nullptr && palette->format == kPalette8888) {
        const int32_t count = std::min<int32_t>(fade->entries, palette->width);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t entry = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto from = static_cast<int32_t>((fade->from[i] >> shift) & 0xFF);
                const auto to = static_cast<int32_t>((fade->to[i] >> shift) & 0xFF);
                // With weight 3959, a channel going from 255 to 0 becomes 3959 * 255 / 4096 = 246.
                // At weight 0 it is exactly the new value.
                const int32_t value = to + weight * (from - to) / kFadeSteps;
                entry |= static_cast<uint32_t>(value & 0xFF) << shift;
            }
            std::memcpy(out + static_cast<size_t>(i) * 4, &entry, 4);
        }
    }
    // The fade ends on the weight, not the time, so the last step has written the exact new
    // colours before the tables are freed.
    if (weight != 0) return fade;
    qorHuxFree(fade);
    return nullptr;
}

// The fade time of 0 sets the palette at once and leaves the countdown of other slots' fades
// alone. A null surface removes the picture and ends the slot's fade.
int PhModelDraw::SetTexture(const SurfaceRef& texture, int element) {
    SetTextureImage(texture, element);
    SetTexturePalette(texture, element, 0.0f);
    return 0;
}

int PhModelDraw::GetTexture(SurfaceRef* out, int element) {
    if (out == nullptr || !IsModelSlot(element)) return -1;
    *out = m_textures[element];
    return 0;
}

int PhModelDraw::Draw() {
    if (m_owner == nullptr) return 0;
    // The countdown spares the walk over the slots when nothing fades. It falls once per drawn
    // frame, so a 0.5 second fade takes about 30 draws and stands still while the widget is not
    // drawn.
    if (m_fadeTime > 0.0f) {
        m_fadeTime -= kModelFrameStep;
        for (int slot = 0; slot < kModelSlots; ++slot) {
            // FadeStep frees a finished fade and returns null, so its result must be stored back.
            if (m_fades[slot] != nullptr) m_fades[slot] = FadeStep(m_fades[slot], PictureAt(slot, false));
        }
    }

    qorGuPatchDivide(m_patchDivide, m_patchDivide);
    qorGuEnable(5);
    qorGuFrontFace(1);
    qorGuDepthFunc(7);
    qorGuAlphaFunc(7, 0, 255);

    Matrix4 world;
    qorGumStoreMatrix(&world);
    qorGmoModelSetMatrix(m_model, &world);
    // Animation goes on even when the model turns out too faint to draw below, so it does not lag
    // behind when it reappears.
    qorGmoModelAnimate(m_model, kModelFrameStep);
    qorGmoModelUpdate(m_model);

    // Red, green and blue squared; alpha squared times the widget's alpha.
    const Vector4 colour = m_owner->Colour();
    Vector4 faded = colour;
    faded.w *= m_owner->Alpha();
    Vector4 product;
    Vector4::Mul(&product, &colour, &faded);
    // A colour alpha of 0.5 under a widget alpha of 0.5 gives 0.5 * 0.5 * 0.5 = 0.125 and is
    // drawn; a colour alpha of 0.05 gives at most 0.0025 at full widget alpha and is skipped.
    if (product.w > 0.01f) {
        if (product.x < 0.99f || product.y < 0.99f || product.z < 0.99f || product.w < 0.99f) {
            const float transform[8] = {0.0f, 0.0f, 0.0f, 0.0f, product.x, product.y, product.z, product.w};
            qorGmoModelSetColorTransform(m_model, transform);
        } else {
            // An almost white, opaque product needs no tint. Null is passed so that one from an
            // earlier draw does not stay on the model.
            qorGmoModelSetColorTransform(m_model, nullptr);
        }
        qorGmoModelDraw(m_model);
    }

    // Runs whether or not the model was drawn, so what follows finds the same render state either
    // way.
    qorGuDisable(10);
    qorGuDisable(7);
    qorGuDisable(5);
    qorGuDisable(1);
    qorGuDepthMask(0);
    qorGuDisable(0);
    qorGuPixelMask(0);
    return 0;
}
