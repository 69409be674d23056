// The model widget's draw object: the model copy, the current motion, the texture and palette
// slots and the running palette cross-fades.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Surface.h"

struct GmoModel;
struct GmoMotion;
struct GmoTexture;
struct GimPicture;

// One cross-fade: both colour tables follow the record in the same block.
struct PaletteFade {
    float remaining;  // seconds
    float total;
    uint32_t* from;   // the slot's palette when the fade started
    uint32_t* to;     // the new palette
    int32_t entries;  // of each table
};

constexpr int kModelSlots = 32;
// Fade steps per unit of weight.
constexpr int32_t kFadeSteps = 4096;
// Models animate and fade by this much per drawn frame, whatever the frame took.
constexpr float kModelFrameStep = 1.0f / 60.0f;

class PhModelDraw : public PhDrawObject {
public:
    explicit PhModelDraw(PhWidget* owner = nullptr);
    ~PhModelDraw() override;

    // Any element is a slot: the surface becomes the slot's image and, at once, its palette.
    int SetTexture(const SurfaceRef& texture, int element) override;
    // 0, out holding the slot's surface; -1 for a bad slot or a null out.
    int GetTexture(SurfaceRef* out, int element) override;
    int Draw() override;

    int SetModel(GmoModel* model);
    int SetTextureImage(const SurfaceRef& texture, int slot);
    int SetTexturePalette(const SurfaceRef& texture, int slot, float fadeTime);
    // One drawn frame of a fade into the picture's palette; null once it has ended (freed).
    static PaletteFade* FadeStep(PaletteFade* fade, GimPicture* picture);

    GmoModel* Model() const { return m_model; }
    GmoMotion* CurrentMotion() const { return m_motion; }
    void SelectMotion(int index);
    // True while the model is the caller's (a model that does not animate is shared, not copied).
    bool SharesModel() const { return m_sharedModel; }
    int32_t m_patchDivide = 4;
    const SurfaceRef& TextureSlot(int slot) const { return m_textures[slot]; }
    const SurfaceRef& PaletteSlot(int slot) const { return m_palettes[slot]; }
    const PaletteFade* Fade(int slot) const { return m_fades[slot]; }
    float FadeTime() const { return m_fadeTime; }

private:
    // The picture of the model's texture at the slot, created when missing; null without one.
    GimPicture* PictureAt(int slot, bool create);
    // The model's texture at the slot as this object's own record with a picture of its own,
    // copied on first use, so that nothing written into it reaches the caller's model or another
    // widget sharing it; null without a model, such a texture, or memory.
    GmoTexture* OwnTexture(int slot);
    bool OwnModel();
    void DropFade(int slot);

    GmoModel* m_model = nullptr;
    GmoMotion* m_motion = nullptr;
    // The caller's model once its shared reference gave way to a copy: still held, so that
    // setting it again is known and keeps the copy.
    GmoModel* m_source = nullptr;
    int m_motionIndex = 0;
    bool m_sharedModel = false;
    uint32_t m_ownTextures = 0;  // one bit a slot
    static_assert(kModelSlots <= 32);
    SurfaceRef m_textures[kModelSlots];
    SurfaceRef m_palettes[kModelSlots];
    PaletteFade* m_fades[kModelSlots] = {};
    float m_fadeTime = 0.0f;
};

inline bool IsModelSlot(int slot) { return slot >= 0 && slot < kModelSlots; }
