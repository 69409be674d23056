// PhScroll, the vertical scroll bar: a total range, a page size and a position in the same
// free units, the position set at once or animated. The lists, the text box and the message
// box drive it; it takes no focus and handles no keys. Its arrows show (by opacity) only while
// there is something to scroll to in their direction.
//
// PhScrollDraw, its draw object, owns the track with its shadow, the thumb, and the start and
// end arrows with their shadows; shadows draw first, offset by (3, -3).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/Widget.h"

class PhScrollDraw;

class PhScroll : public PhWidget {
public:
    // Without a draw object the widget makes its own PhScrollDraw. The draw object is not told
    // where the thumb lies until the first SetTotal, SetPageSize, SetPosition or
    // AnimatePosition.
    HUX_EXPORT PhScroll(PhWidget* parent, PhScrollDraw* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhScroll() override;

    // 0, or -1 unless the value is positive. A total below the page size shrinks the page to
    // it; a page size above the total raises the total to it. The position stays within
    // 0..total - page size.
    HUX_EXPORT int SetTotal(float total);
    HUX_EXPORT int SetPageSize(float pageSize);
    // Clamped into 0..total - page size; stops a running animation. Always 0.
    HUX_EXPORT int SetPosition(float position);
    // Animates to the clamped position with the easing and mode word of the interpolator; a
    // duration of 0 takes the default 250 milliseconds. The arrows follow the target at once.
    // -1 for a negative duration.
    int AnimatePosition(uint32_t easing, float position, float durationMs);
    // Render parameters of the shadows; the caller keeps them alive while the widget exists.
    HUX_EXPORT int SetShadowRenderParam(RenderParam* param);

    float Total() const { return m_total; }
    float PageSize() const { return m_pageSize; }
    float Target() const { return m_target; }
    float DisplayedPosition() const { return m_displayed; }
    // Called by a PhScrollDraw of this widget that is going away.
    void ForgetDraw(const PhScrollDraw* drawObject);

private:
    PhScroll(PhWidget* parent, PhScrollDraw* drawObject, int tag);
    float Clamp(float position) const;
    // Sets the total or the page size (field) and keeps the range rules; other is the one that
    // follows when the page would exceed the total.
    int ChangeRange(float* field, float* other, float value);
    // Keeps the displayed position and a running animation's ends within the new end.
    void KeepWithin(float end);
    void ShowPosition();
    void ShowSize();
    void UpdateArrows();
    PhScrollDraw* Thumb() const;
    static int Step(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    float m_defaultDurationMs = 250.0f;
    float m_total = 100.0f;
    float m_pageSize = 100.0f;
    float m_displayed = 0.0f;
    float m_start = 0.0f;
    float m_end = 0.0f;
    float m_target = 0.0f;
    PhScrollDraw* m_thumbDraw;
};

class PhScrollDraw : public PhDrawObject {
public:
    explicit PhScrollDraw(PhWidget* owner);
    ~PhScrollDraw() override;

    int SetParamInt(int id, int32_t value) override;
    // Elements 1 track, 2 track shadow, 3 thumb, 4 both arrows, 5 both arrow shadows, 6 start
    // arrow, 7 its shadow, 8 end arrow, 9 its shadow; the base takes element 0 and answers -1
    // for the rest.
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int OnResize(const Vector4* size) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int Draw() override;

    // Store the ratio (to the total) and lay the thumb out.
    void SetThumbPosition(float ratio);
    void SetThumbSize(float ratio);
    void SetShadowRenderParam(RenderParam* param);

    float m_anchorOffset[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_anchor = 0;
    PhFramePrim m_track;
    PhFramePrim m_trackShadow;
    PhFramePrim m_thumb;
    PhPlanePrim m_startArrow;
    PhPlanePrim m_startArrowShadow;
    PhPlanePrim m_endArrow;
    PhPlanePrim m_endArrowShadow;
    float m_positionRatio = 0.0f;
    float m_sizeRatio = 0.0f;

private:
    void LayoutThumb();
    void UpdateAnchorOffset();
    // The primitives an element names (up to two); the count, 0 for none.
    int PrimsOf(int element, PhPlanePrim* prims[2]);
};
