// PhButton, the toolkit's push button: a focusable widget that turns the enter, back and 0x1C
// keys into callbacks of its own, tells by which direction focus left it (for a focus sound),
// and pulses its focus highlight while it has the focus.
//
// PhButtonDraw, its default draw object, draws a background (a plane, or a 9-slice frame),
// a focus highlight and a label text; the highlight and the label are made on first use.
// PhImageButtonDraw adds two copies of one image, the lower one offset by (3, -3).
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"

// Callback ids a button fires.
namespace PhButtonCallback {
constexpr uint32_t kPush = 0x80001;           // enter, first press and every repeat
constexpr uint32_t kContextMenu = 0x80002;    // 0x1C, first press and every repeat
constexpr uint32_t kPushSound = 0x80003;      // enter, first press only (before kPush)
constexpr uint32_t kCancelSound = 0x80004;    // back, first press only
constexpr uint32_t kFocusUpDown = 0x80005;    // focus left by an up or down move
constexpr uint32_t kFocusLeftRight = 0x80006;  // focus left by a left or right move
}  // namespace PhButtonCallback

// Elements of the button draw objects.
namespace PhButtonElement {
constexpr int kMain = 0;
constexpr int kLabel = 1;
constexpr int kHighlight = 2;
constexpr int kImages = 3;      // image buttons: both image planes (reads: the lower one)
constexpr int kUpperImage = 4;  // image buttons: the upper image plane
}  // namespace PhButtonElement

// The highlight pulse of a focused button.
constexpr uint32_t kPhButtonPulseAnim = 0x1000009;

class PhButton : public PhWidget {
public:
    // A null draw object gives a PhButtonDraw.
    HUX_EXPORT PhButton(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    HUX_EXPORT ~PhButton() override;
    HUX_EXPORT int OnKeyEvent(PhEvent* event) override;
    HUX_EXPORT int OnFocusMove(PhEvent* event) override;
    HUX_EXPORT int OnFocusOut(PhEvent* event) override;
    // Starts the highlight pulse when element 2 has a texture, then activates.
    HUX_EXPORT int Activate(PhEvent* event, int force) override;

    // 0 none, 1 vertical, 2 horizontal: set only while a focus move out of the button runs.
    uint8_t FocusMoveKind() const { return m_focusMoveKind; }

protected:
    uint8_t m_focusMoveKind = 0;
};

class PhButtonDraw : public PhDrawObject {
public:
    explicit PhButtonDraw(PhWidget* owner);
    ~PhButtonDraw() override;

    int DoSetParamByte(int id, uint8_t value) override;
    int DoSetParamInt(int id, int32_t value) override;
    int DoSetParamFloat(int id, float value) override;
    int DoSetParamVector(int id, const Vector4* value) override;
    int DoSetElementParamByte(int element, int id, uint8_t value) override;
    int DoSetElementParamInt(int element, int id, int32_t value) override;
    int DoSetElementParamFloat(int element, int id, float value) override;
    int DoSetElementParamVector(int element, int id, const Vector4* value) override;
    // The whole object's vector parameters are the main primitive's.
    int GetParamVector(int id, Vector4* out) override;
    int GetElementParamByte(int element, int id, uint8_t* out) override;
    int GetElementParamInt(int element, int id, int32_t* out) override;
    int GetElementParamFloat(int element, int id, float* out) override;
    int GetElementParamVector(int element, int id, Vector4* out) override;
    int OnResize(const Vector4* size) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    // An empty string hides the label; another one shows it (made if missing).
    int SetString(const String16& text, int element) override;
    int IsReady() override;
    int Draw() override;

    // Mode 0 makes the main primitive a plane, another mode a 9-slice frame of that edge
    // mode, keeping its state: 0 when already in force, 1 when switched, -1 without memory.
    virtual int SetFrameMode(int32_t mode);
    // 0 when the highlight exists, 1 when made, -1 without memory.
    virtual int CreateHighlight();

    PhPlanePrim* Main() const { return m_main; }
    PhPlanePrim* Highlight() const { return m_highlight; }
    PhTextPrim* Label() const { return m_label; }

protected:
    // The image planes of an image button (0 lower, 1 upper); none here.
    virtual PhPlanePrim* ImagePlane(int) { return nullptr; }
    bool CreateLabel();
    // Stores a new highlight with the main primitive's size and anchor, hidden.
    void AdoptHighlight(PhPlanePrim* highlight);
    void DrawParts(const Vector4& colour, const Vector4& labelColour);
    void FitHighlightToLabel();

    template <class T>
    int SetWhole(int id, T value);
    template <class T>
    int SetElement(int element, int id, T value);
    template <class T>
    int GetElement(int element, int id, T* out);

    PhTextPrim* m_label = nullptr;
    PhPlanePrim* m_highlight = nullptr;
    PhPlanePrim* m_main = nullptr;
};

class PhImageButtonDraw : public PhButtonDraw {
public:
    HUX_EXPORT explicit PhImageButtonDraw(PhWidget* owner);
    ~PhImageButtonDraw() override;

    // Elements 3 and 4: id 6 is the blend mode the two image planes share.
    int SetElementParamInt(int element, int id, int32_t value) override;
    int OnResize(const Vector4* size) override;
    // Always 0.
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    // Both images, the highlight, the main primitive and the label; no fitting, no dimming.
    int Draw() override;
    // A plane, without frame settings.
    int CreateHighlight() override;

protected:
    PhPlanePrim* ImagePlane(int i) override { return i == 0 ? &m_lower : &m_upper; }

    PhPlanePrim m_lower;
    PhPlanePrim m_upper;
    RenderParam m_imageParams;  // shared by the two image planes
};
