// PhModel, the 3D model widget: draws a model with the widget's world matrix, colour and alpha
// through its draw object, which holds its own copy of the model (a shared reference when the
// model does not animate), 32 texture slots, 32 palette slots and the palette cross-fades.
// Slots count from 0; slots outside 0-31 are ignored.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Surface.h"
#include "hux/Widget.h"

struct GmoModel;
class PhModelDraw;

class PhModel : public PhWidget {
public:
    // A null draw object gives a PhModelDraw owned by this widget.
    HUX_EXPORT PhModel(PhWidget* parent, PhDrawObject* drawObject);
    ~PhModel() override;
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;

    // The selection is not read.
    HUX_EXPORT int SetModel(GmoModel* model, int selection);
    GmoModel* GetModel() const;

    // The surface's pixels become the picture of the model's texture at the slot.
    HUX_EXPORT int SetTexture(const SurfaceRef& texture, int slot) override;
    // 0, out holding the slot's surface.
    HUX_EXPORT int GetTexture(SurfaceRef* out, int slot) override;
    // The surface's palette becomes the slot's palette, cross-faded over fadeTime seconds of
    // drawn frames when both are 32-bit palettes of the same size.
    HUX_EXPORT int SetTexturePalette(const SurfaceRef& texture, int slot, float fadeTime);
    HUX_EXPORT int GetTexturePalette(SurfaceRef* out, int slot);

    HUX_EXPORT int GetMotionCount();
    HUX_EXPORT int SetMotion(int index, float blendTime);
    HUX_EXPORT int GetCurrentMotion();
    HUX_EXPORT int SetMotionFrame(float frame);
    HUX_EXPORT float GetMotionFrame();
    int SetMotionSpeed(float speed);
    float GetMotionSpeed();
    int SetMotionFrameRange(float start, float end);
    // 0, start and end of the current motion's range (0 without a motion).
    int GetMotionFrameRange(float* start, float* end);
    int SetMotionLoop(bool loop);
    bool GetMotionLoop();
    int SetPatchDivide(int32_t divide);
    int32_t GetPatchDivide();

private:
    // The draw object while it is a model's; the operations do nothing with any other.
    PhModelDraw* ModelDraw() const;
};
