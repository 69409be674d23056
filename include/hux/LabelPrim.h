// PhLabelPrim and PhLabelPrimDiv: two small widgets that draw one textured primitive with the
// widget's transform, colour and alpha and take no focus. PhLabelPrim draws a plane (an image
// cell); PhLabelPrimDiv draws a 9-slice frame (the highlight bar of the lists, the cursor frame
// of the spin boxes), whose integer parameter 26 chooses which thirds of the texture keep
// their size.
//
// Their draw objects hand every parameter to the primitive, so ids below 13 reach the render
// parameters the primitive draws with: the draw object's own, or those given by SetRenderParam.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Prim.h"
#include "hux/Widget.h"

// The draw object of both widgets: one primitive that takes every parameter of the widget.
template <class PrimType>
class PhLabelDrawOf : public PhDrawObject {
public:
    explicit PhLabelDrawOf(PhWidget* owner = nullptr);
    ~PhLabelDrawOf() override;

    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int GetParamInt(int id, int32_t* out) override;
    int GetParamFloat(int id, float* out) override;
    int GetParamVector(int id, Vector4* out) override;
    int OnResize(const Vector4* size) override;
    // Any element; the old texture is released and a size taken from the texture recomputed.
    int SetTexture(const SurfaceRef& texture, int element) override;
    // 0, out holding the texture (empty without one); -1 for a null out.
    int GetTexture(SurfaceRef* out, int element) override;
    // 0 without a texture (nothing drawn), else the primitive's result.
    int Draw() override;

    // The primitive draws with param from now on; null gives it the draw object's own again.
    // Not owned: param must outlive its use here.
    void UseRenderParam(RenderParam* param) { m_prim.m_param = param != nullptr ? param : &m_params; }
    PrimType* Prim() { return &m_prim; }

protected:
    PrimType m_prim;
};

extern template class PhLabelDrawOf<PhPlanePrim>;
extern template class PhLabelDrawOf<PhFramePrim>;

class PhLabelPrimDraw : public PhLabelDrawOf<PhPlanePrim> {
public:
    using PhLabelDrawOf::PhLabelDrawOf;
};

class PhLabelPrimDivDraw : public PhLabelDrawOf<PhFramePrim> {
public:
    using PhLabelDrawOf::PhLabelDrawOf;
};

class PhLabelPrim : public PhWidget {
public:
    // A null draw object gives a new one.
    PhLabelPrim(PhWidget* parent, PhLabelPrimDraw* drawObject);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhLabelPrim() override;

    // The plane draws with param (not owned) instead of the draw object's render parameters;
    // null returns to those. Nothing happens once SetDrawObject has replaced the draw object.
    void SetRenderParam(RenderParam* param);

private:
    PhLabelPrim(PhWidget* parent, PhLabelPrimDraw* drawObject, int);

    PhLabelPrimDraw* m_labelDraw;
};

class PhLabelPrimDiv : public PhWidget {
public:
    // A null draw object gives a new one.
    PhLabelPrimDiv(PhWidget* parent, PhLabelPrimDivDraw* drawObject);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhLabelPrimDiv() override;

    // As PhLabelPrim::SetRenderParam, for the frame.
    void SetRenderParam(RenderParam* param);

private:
    PhLabelPrimDiv(PhWidget* parent, PhLabelPrimDivDraw* drawObject, int);

    PhLabelPrimDivDraw* m_labelDraw;
};
