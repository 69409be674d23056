// PhDrawObject, the drawing half of a widget: it holds the widget's drawing state (primitives,
// textures, text) and draws it with its owner's colour, alpha, size and matrices. The base
// holds one set of render parameters and routes every parameter id to them; derived draw
// objects intercept the ids of their primitives first. A widget owns exactly one draw object.
// Draw objects live in framework memory (FrameworkAllocated).
#pragma once
#include <cstdint>

#include "hux/FrameworkMemory.h"
#include "hux/RenderParam.h"
#include "hux/String.h"
#include "hux/Surface.h"
#include "hux/VectorMath.h"

class PhWidget;

// The kinds of draw object their widgets drive directly. A caller may give a widget a draw
// object of another kind (SetDrawObject), so such a widget checks the kind before each use. A
// derived class keeps the kind of its base.
enum class DrawKind : uint8_t {
    kOther,
    kLabelText,
    kText,
    kModel,
    kMicon,
};

class PhDrawObject : public FrameworkAllocated {
public:
    explicit PhDrawObject(PhWidget* owner = nullptr);
    PhDrawObject(const PhDrawObject&) = delete;
    PhDrawObject& operator=(const PhDrawObject&) = delete;
    virtual ~PhDrawObject();

    virtual int SetOwner(PhWidget* owner);

    // Routing of each parameter kind; the base sends every id to the render parameters.
    virtual int DoSetParamByte(int id, uint8_t value);
    virtual int DoSetParamInt(int id, int32_t value);
    virtual int DoSetParamFloat(int id, float value);
    virtual int DoSetParamVector(int id, const Vector4* value);
    // Element 0 is the draw object itself; the base refuses others with -1.
    virtual int DoSetElementParamByte(int element, int id, uint8_t value);
    virtual int DoSetElementParamInt(int element, int id, int32_t value);
    virtual int DoSetElementParamFloat(int element, int id, float value);
    virtual int DoSetElementParamVector(int element, int id, const Vector4* value);

    // Public setters: a derived class intercepts an id here before the routing above.
    virtual int SetParamByte(int id, uint8_t value);
    virtual int SetParamInt(int id, int32_t value);
    virtual int SetParamFloat(int id, float value);
    virtual int SetParamVector(int id, const Vector4* value);
    virtual int SetElementParamByte(int element, int id, uint8_t value);
    virtual int SetElementParamInt(int element, int id, int32_t value);
    virtual int SetElementParamFloat(int element, int id, float value);
    virtual int SetElementParamVector(int element, int id, const Vector4* value);

    virtual int GetParamByte(int id, uint8_t* out);
    virtual int GetParamInt(int id, int32_t* out);
    virtual int GetParamFloat(int id, float* out);
    virtual int GetParamVector(int id, Vector4* out);
    virtual int GetElementParamByte(int element, int id, uint8_t* out);
    virtual int GetElementParamInt(int element, int id, int32_t* out);
    virtual int GetElementParamFloat(int element, int id, float* out);
    virtual int GetElementParamVector(int element, int id, Vector4* out);

    virtual int OnResize(const Vector4* size);
    // Textures and strings: -1 in the base.
    virtual int SetTexture(const SurfaceRef& texture, int element);
    virtual int GetTexture(SurfaceRef* out, int element);
    virtual int SetString(const String16& text, int element);
    virtual int GetString(String16* out, int element);
    virtual int ReservedSlot();
    // Animation of a draw object's own parameters (ids above the widget's); 0 in the base.
    virtual int AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                             float delayMs);
    // 1 when the draw object has what it needs to draw (a texture, laid-out text).
    virtual int IsReady();
    virtual int Draw();

    PhWidget* Owner() const { return m_owner; }
    RenderParam* Params() { return &m_params; }
    DrawKind Kind() const { return m_kind; }

protected:
    PhDrawObject(PhWidget* owner, DrawKind kind);

    PhWidget* m_owner;
    RenderParam m_params;

private:
    DrawKind m_kind;
};
